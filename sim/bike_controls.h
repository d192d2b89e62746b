// How the rest of the game drives and reads a bike: the nine per-tick
// controls, the clamping setters of the riding settings and assist flags,
// gearing, suspension and mass setters, getters, the two body measures the
// physics and the auto pilot use, and the setup-menu readouts of a model.
#pragma once
#include <ode/ode.h>
#include "sim/bike.h"

// The nine control values handed to a bike each tick.
struct BikeControls {
    float steer;        // -1..1
    float throttle;     // 0..1
    float front_brake;  // 0..1
    float rear_brake;   // 0..1
    float shift;        // -1 down, 0, +1 up
    float clutch_lever; // 0..1, 1 = pulled
    float sit_dab;      // 0..1
    float pivot;        // 0..1, the "Back up" binding
    float rider_lean;   // -1 forward .. +1 backward
};

// "Sticky Sit/Dab": kept for the whole program, not per bike.
struct SitDabLatch {
    float last_raw;
    float state;  // 0 or 1
};
extern SitDabLatch sit_dab_latch;
// The two control settings bike_apply_controls reads ("Reversed Steering"
// defaults to on); the shell keeps them in step with its settings.
extern int bike_reversed_steering;
extern int bike_sticky_sit_dab;

// Controls: each stores the clamped value; throttle, sit, pivot and lean
// store 0 while the rider is off the bike. A value that is not a number
// stores the low end of the range.
void bike_set_steer(Bike *bike, float v);
void bike_set_throttle(Bike *bike, float v);
void bike_set_front_brake(Bike *bike, float v);
void bike_set_rear_brake(Bike *bike, float v);
void bike_set_clutch(Bike *bike, float v);
void bike_set_sit(Bike *bike, float v);
void bike_set_pivot(Bike *bike, float v);
void bike_set_rider_lean(Bike *bike, float v);
// One gear per press (edge of direction); a missing gear lands on the
// highest present gear below it.
void bike_shift(Bike *bike, int direction);

void bike_set_leveling(Bike *bike, float v);
void bike_set_roll_damping(Bike *bike, float v);
void bike_set_roll_limit_angle(Bike *bike, float v);
void bike_set_roll_limit_factor(Bike *bike, float v);
void bike_set_steering_damping(Bike *bike, float v);
void bike_set_steering_strength(Bike *bike, float v);
void bike_set_max_steering_force(Bike *bike, float v);
void bike_set_direct_steering(Bike *bike, float v);
void bike_set_slow_damping_speed(Bike *bike, float v);
void bike_set_slow_damping_factor(Bike *bike, float v);
void bike_set_landing_damping_falloff(Bike *bike, float v);
void bike_set_landing_damping_factor(Bike *bike, float v);
void bike_set_auto_clutch_rpm(Bike *bike, float v);
void bike_set_front_brake_torque(Bike *bike, float v);
void bike_set_rear_brake_torque(Bike *bike, float v);
void bike_set_max_dab_speed(Bike *bike, float v);
void bike_set_full_lock_speed(Bike *bike, float v);
void bike_set_restricted_lock_speed(Bike *bike, float v);
void bike_set_restricted_lock_angle(Bike *bike, float v);

void bike_set_stop_wheelies(Bike *bike, int v);
void bike_set_front_antilock(Bike *bike, int v);
void bike_set_rear_antilock(Bike *bike, int v);
void bike_set_auto_shift(Bike *bike, int v);
void bike_set_dab_when_stopped(Bike *bike, int v);
void bike_set_arcade_physics(Bike *bike, int v);

void bike_set_sprockets(Bike *bike, float countershaft_offset, float rear_offset);
void bike_set_fork(Bike *bike, float compression, float rebound, float spring, float preload, float oil);
void bike_set_shock(Bike *bike, float compression, float rebound, float spring, float preload);
void bike_set_rider_springs(Bike *bike, float vertical, float forward);
void bike_set_rider_damping(Bike *bike, float vertical, float forward);
// x: the rider body's share of the rider's mass, kept within 0.01..1 so that
// neither body is left without mass.
void bike_set_rider_mass_distribution(Bike *bike, float x);

dBodyID bike_frame_body(const Bike *bike);
dBodyID bike_rider_body(const Bike *bike);
int bike_get_gear(const Bike *bike);
float bike_get_throttle(const Bike *bike);
float bike_get_clutch(const Bike *bike);
const char *bike_model_name(const Bike *bike);
const char *bike_race_number(const Bike *bike);
const char *bike_engine_class(const Bike *bike);
const char *bike_gear_texture_name(const Bike *bike);
const char *bike_helmet_texture_name(const Bike *bike);
const char *bike_graphics_texture_name(const Bike *bike);
const char *bike_wheel_texture_name(const Bike *bike);
int bike_incident_pending(const Bike *bike);

// Setup-menu readouts of a model at a setting t (0..1).
float bike_model_fork_spring_display(const BikeModel *m, float t);
float bike_model_fork_preload_display(const BikeModel *m, float t);
float bike_model_fork_oil_display(const BikeModel *m, float t);
float bike_model_shock_spring_display(const BikeModel *m, float t);
float bike_model_shock_preload_display(const BikeModel *m, float t);
float bike_model_countershaft_teeth(const BikeModel *m);
float bike_model_rear_teeth(const BikeModel *m);

// Roll of a body about its horizontal heading, -pi/2..pi/2; 0 when its
// forward axis is vertical and there is no heading.
float body_lean_angle(dBodyID body);
// Pushes the body's horizontal velocity towards target, with up to max_force.
void body_pull_horizontal_velocity(dBodyID body, float max_force, const float target[3]);

// Once per tick for the local bike.
void bike_apply_controls(Bike *bike, const BikeControls *controls);
