// Steering and stability control. The rider does not set the steering
// angle: each tick one torque about the steering axis is made from the
// steering input and a stability controller (roll damping, leveling, roll
// limit, the lean the rider asks for), limited so that the front wheel cannot
// be turned far past its slip angle, and applied between the front wheel and
// the frame. Arcade physics rolls the bike towards the asked lean instead.
#pragma once
#include "sim/bike.h"

// The steering torque of this tick (while the rider is on the bike).
void bike_steering(Bike *bike);
// Torque t about the steering axis on the front wheel, -t on the frame.
void bike_apply_steer_torque(Bike *bike, float t);
// Slip angle of the front wheel, 0 below 1 ft/s.
float front_slip_angle(const Bike *bike);
// Steering torque command in -2/3..2/3 towards a steering head angle.
float steer_controller(const Bike *bike, float target);
// Damps every rotation of the wheel but its spin, against the frame.
void steering_damper(dBodyID wheel, dBodyID frame, float k);

// Pure laws.
// The steering lock at front wheel speed v_f: pi/4 up to the full-lock
// speed, the restricted lock from the restricted-lock speed on.
float steering_lock(float v_f, float full_lock_speed, float restricted_lock_speed, float restricted_lock);
// The lean a rider may ask for at squared speed v2 (0 at rest, the roll
// limit angle by 15 ft/s, unlimited from the maximum dab speed on); the
// exponent shapes the rise below 15 ft/s.
float steering_lean_limit(float v2, float max_dab_speed, float roll_limit_angle, int exponent);
// The stability torque s after a bike-to-bike bump: capped while the bump
// timer runs from 192 down, reversed above 192.
float steering_bump_shape(float s, float bump_timer);
