// Crashing and remounting and the rider's feet. A crash releases the rider
// joint, turns the two feet into free points and starts the crash count of
// 512 ticks; while it runs down the remount ropes pull the rider back into
// his seat. The feet of a rider on the bike sit on the pegs or, while
// dabbing, on the ground; the drawing, the state frames and the free feet
// all take them from rider_feet_targets.
#pragma once
#include <ode/ode.h>
#include "sim/bike.h"

enum { BIKE_CRASH_TICKS = 512 };

// Throws the rider off: the common crash action of the crash tests and the
// contact model.
void bike_rider_eject(Bike *bike);
// The separation and impact tests of a riding rider.
void bike_check_crash(Bike *bike);
// The remount pull while the crash count runs down.
void rider_remount(Bike *bike);
// The two feet in world coordinates and how far each is planted (0 on the
// peg, 1 on the ground or free); either weight may be null.
void rider_feet_targets(const Bike *bike, float left[3], float *left_weight, float right[3], float *right_weight);
// Per tick: the dab foot's retraction and the free feet's motion.
void rider_feet_step(Bike *bike);
// Keeps a free foot within reach of its hip.
void rider_foot_limit_reach(dBodyID rider, const float hip[3], float reach, float foot[3], float velocity[3]);
// Keeps a free foot on the positive side of a plane.
void rider_foot_limit_plane(dBodyID rider, const float point[3], const float normal[3], float foot[3],
                            float velocity[3]);
