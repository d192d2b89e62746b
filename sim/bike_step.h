// The per-bike step of every tick: after the world step it sets up the
// forces, joint motors and one-step joints that act in the next one, in a
// fixed order (crash test, crash ropes and remount, back-up motor or foot
// down, rider springs, fork and shock motors, steering, drivetrain and
// brakes, steering damper, joint compensation, riding assists, free feet).
// It owns the laws of the rider springs, the fork and shock motors and the
// ropes, and the small joint and vector helpers the other bike laws share.
#pragma once
#include <ode/ode.h>
#include "sim/bike.h"

// The tick every law of the step integrates over.
const float bike_dt = 1.0f / 128;

// What the bike step needs to know of the race. The race step keeps it
// current before it steps the bikes; tests set it themselves.
struct BikeStepRace {
    int tick;            // race clock
    int drop_tick;       // the tick the start gates drop
    int laps;            // laps of the race, 0 when it has none
    const Bike *leader;  // the first of the live standings, null when none
};
extern BikeStepRace bike_step_race;

// Forces and motors for the next world step. An inactive bike (driven by
// outside state frames) only has its force accumulators cleared.
void bike_physics_step(Bike *bike, int active);

// A rope of the given length between two body points (each relative to its
// body): slack does nothing, a taut rope is a one-step joint (kp 5000,
// kd 500) whose normal is the unnormalised vector between the points.
void rope_spring(dBodyID body1, const float p1[3], dBodyID body2, const float p2[3], float length);

// The rider's fore-aft and vertical springs on the frame, and the rider
// joint's fore-aft damping.
void bike_rider_springs(Bike *bike);

// The fork motor's force at slider position x (0 extended, -fork_travel
// compressed) and rate v, and the slider motor set from it.
float bike_fork_force(const Bike *bike, float x, float v);
void bike_fork_motor(Bike *bike);
// The shock motor's torque at swingarm angle theta (0 extended,
// -swingarm_max_angle compressed) and rate omega, and the hinge motor.
float bike_shock_torque(const Bike *bike, float theta, float omega);
void bike_shock_motor(Bike *bike);

// Helpers every bike law shares.
// v limited to lo..hi; a value that is not a number gives lo.
float bike_step_clamp(float v, float lo, float hi);
// Column c of a body's rotation (its x, y or z axis in world coordinates).
void bike_step_body_axis(dBodyID body, int c, dReal out[3]);
float bike_step_speed2(dBodyID body);
// A one-step angular motor on one body about a world axis.
dJointID bike_step_body_motor(dBodyID body, const dReal axis[3], float velocity, float max_torque);
