// The engine, clutch, gearbox and brakes. The engine is one rotating inertia
// driven by the throttle through the model's two torque curves and coupled
// to the rear wheel by a torsional clutch spring whose wind-up is integrated
// every tick; the coupling torque acts on the rear wheel and, as reaction, on
// the frame. Brakes are the axle hinges' motors. Also the removal of the net
// force and torque that the bike's own joints put on it.
#pragma once
#include "sim/bike.h"

// Engine speed in rpm.
float bike_rpm(const Bike *bike);
// Engine torque at the current speed and throttle (lbf ft), with the drive
// cut in a wheelie when "Stop Wheelies" asks for it.
float bike_engine_torque(const Bike *bike);
// Automatic shifting, clutch, engine speed, wheel torque and brakes.
void bike_drivetrain(Bike *bike);
// Takes away whatever net force and torque the six joints produced.
void joint_force_compensation(Bike *bike);

// Pure laws.
// Gear ratio x primary x final ratio of the current gear.
float drivetrain_overall_ratio(const Bike *bike);
// The gear automatic shifting picks from the engine speed the rear wheel
// implies: one down below downshift_rpm, one up above upshift_rpm, never
// into a missing gear.
int drivetrain_shift_gear(const BikeModel *model, int gear, float implied_rpm);
// How far the clutch is engaged at an engine speed: the automatic clutch
// slips fully below auto_clutch_rpm and closes over the next 2000 rpm, never
// further than the lever allows.
float drivetrain_clutch_engagement(float rpm, float auto_clutch_rpm, float clutch);
// An angle brought into -pi..pi.
float drivetrain_wrap(float angle);
