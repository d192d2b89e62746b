// The bike's control and setup interface. Every setter clamps what it is
// given and turns a value that is not a number into the low end of its
// range, so no control can carry a NaN into the physics.
#include "sim/bike_controls.h"
#include "core/texture.h"
#include <cmath>

// Takes rider input and setup values, forces them into range and stores them on a Bike, turning
// some into gear ratios, suspension rates and ODE masses on the way. The per-tick path is
// bike_apply_controls, which applies the steering sign, the sticky latch and the clutch ramp
// before handing each value to its setter. The latch and the two switches are globals, so they act
// on whichever bike is passed in. The setup readouts run a setting through the same clamp and
// range blend as the fork and shock setters, so the menu and the physics agree.
SitDabLatch sit_dab_latch = {0, 0};
int bike_reversed_steering = 1;
int bike_sticky_sit_dab = 0;

namespace {

// The test is written as a negation because every comparison with a NaN is false: clampf(NaN, 1,
// 10) gives 1. An infinity ends at the limit on its side.
float clampf(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;  // also a NaN
    return v > hi ? hi : v;
}
// There is no upper limit here, so a positive infinity goes through unchanged.
float at_least(float v, float lo) { return v >= lo ? v : lo; }
// Does not clamp t itself; callers do. The range may also fall: {0.4166667, 0.25} at 0.5 gives
// 0.3333.
float lerp(const float r[2], float t) { return r[0] + t * (r[1] - r[0]); }
bool crashed(const Bike *bike) { return bike->crash_counter > 0; }

void set_flag(Bike *bike, unsigned char bit, int on) {
    bike->flags = (unsigned char)(on ? bike->flags | bit : bike->flags & ~bit);
}

// Id 0 means no texture and gives null, so callers of the texture getters must expect a null name.
const char *texture_name(TextureId id) { return id ? tex_name(id) : nullptr; }

}  // namespace

void bike_set_steer(Bike *bike, float v) { bike->steer = clampf(v, -1, 1); }
// A crash does not clear the stored throttle by itself; the zero is written the next time this is
// called, and the real input returns with the first call after the count has run out.
void bike_set_throttle(Bike *bike, float v) { bike->throttle = crashed(bike) ? 0 : clampf(v, 0, 1); }
// The brakes, clutch and steering do not look at the crash count, so they still act on a riderless
// bike.
void bike_set_front_brake(Bike *bike, float v) { bike->front_brake = clampf(v, 0, 1); }
void bike_set_rear_brake(Bike *bike, float v) { bike->rear_brake = clampf(v, 0, 1); }
// 1 is engaged and 0 is open, the reverse of the lever in BikeControls.
void bike_set_clutch(Bike *bike, float v) { bike->clutch = clampf(v, 0, 1); }
void bike_set_sit(Bike *bike, float v) { bike->sit = crashed(bike) ? 0 : clampf(v, 0, 1); }
void bike_set_pivot(Bike *bike, float v) { bike->pivot = crashed(bike) ? 0 : clampf(v, 0, 1); }
void bike_set_rider_lean(Bike *bike, float v) { bike->lean = crashed(bike) ? 0 : clampf(v, -1, 1); }

// shift_input remembers the last accepted direction, so a held lever shifts once and a 0 must
// arrive before the same direction counts again. During a crash it stays as it was: a lever first
// pressed then and still held afterwards counts as a new press.
void bike_shift(Bike *bike, int direction) {
    if (crashed(bike) || direction < -1 || direction > 1 || (float)direction == bike->shift_input) return;
    bike->shift_input = (float)direction;
    int gear = bike->gear + direction;
    // Gears are indexes from 0. On a five-speed, index 5 holds -1, so shifting up from 4 tries 5
    // and drops back to 4. Index 0 is accepted without looking at its ratio.
    gear = gear < 0 ? 0 : gear > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : gear;
    while (gear > 0 && !(bike->model.gear_ratios[gear] > 0)) gear--;
    bike->gear = gear;
}

void bike_set_leveling(Bike *bike, float v) { bike->leveling = clampf(v, 0, 200); }
void bike_set_roll_damping(Bike *bike, float v) { bike->roll_damping = clampf(v, 0, 200); }
void bike_set_roll_limit_angle(Bike *bike, float v) { bike->roll_limit_angle = clampf(v, 0, (float)M_PI); }
void bike_set_roll_limit_factor(Bike *bike, float v) { bike->roll_limit_factor = clampf(v, 0, 64); }
void bike_set_steering_damping(Bike *bike, float v) { bike->steering_damping = clampf(v, 0, 100); }
void bike_set_steering_strength(Bike *bike, float v) { bike->steering_strength = clampf(v, 0, 200); }
void bike_set_max_steering_force(Bike *bike, float v) { bike->max_steering_force = clampf(v, 0, 1000); }
void bike_set_direct_steering(Bike *bike, float v) { bike->direct_steering = clampf(v, 0, 1); }
void bike_set_slow_damping_speed(Bike *bike, float v) { bike->slow_damping_speed = clampf(v, 0, 100); }
void bike_set_slow_damping_factor(Bike *bike, float v) { bike->slow_damping_factor = clampf(v, 1, 10); }
void bike_set_landing_damping_falloff(Bike *bike, float v) { bike->land_damping_falloff = clampf(v, 0, 1); }
void bike_set_landing_damping_factor(Bike *bike, float v) { bike->land_damping_factor = clampf(v, 1, 3); }
void bike_set_auto_clutch_rpm(Bike *bike, float v) { bike->auto_clutch_rpms = clampf(v, 0, 5000); }
void bike_set_front_brake_torque(Bike *bike, float v) { bike->brake_torque = clampf(v, 0, 500); }
void bike_set_rear_brake_torque(Bike *bike, float v) { bike->rear_brake_torque = clampf(v, 0, 500); }
void bike_set_max_dab_speed(Bike *bike, float v) { bike->max_dab_speed = clampf(v, 7, 15 + 15); }
void bike_set_full_lock_speed(Bike *bike, float v) { bike->full_lock_speed = at_least(v, 1); }
void bike_set_restricted_lock_speed(Bike *bike, float v) { bike->restricted_lock_speed = at_least(v, 1); }
// Keeps any finite angle of either sign; a NaN or an infinity stores 0.
void bike_set_restricted_lock_angle(Bike *bike, float v) { bike->restricted_lock = std::isfinite(v) ? v : 0; }

// Holds a value of 0..3 in bits 1 and 2. Both bits are cleared first so the old value cannot mix
// with the new one: v = 2 sets bit 2 only.
void bike_set_stop_wheelies(Bike *bike, int v) {
    bike->flags = (unsigned char)((bike->flags & ~6) | ((v & 3) << 1));
}
void bike_set_front_antilock(Bike *bike, int v) { set_flag(bike, BIKE_FLAG_FRONT_ANTILOCK, v); }
void bike_set_rear_antilock(Bike *bike, int v) { set_flag(bike, BIKE_FLAG_REAR_ANTILOCK, v); }
void bike_set_auto_shift(Bike *bike, int v) { set_flag(bike, BIKE_FLAG_AUTO_SHIFT, v); }
void bike_set_dab_when_stopped(Bike *bike, int v) { set_flag(bike, BIKE_FLAG_DAB_WHEN_STOPPED, v); }
void bike_set_arcade_physics(Bike *bike, int v) { set_flag(bike, BIKE_FLAG_ARCADE, v); }

// Works from the model's own teeth each time, so repeated calls do not add up. With 13 and 48
// teeth and a countershaft offset of 1, the ratio goes from 3.69 to 3.43.
void bike_set_sprockets(Bike *bike, float countershaft_offset, float rear_offset) {
    float rear = bike->model.rear_sprocket_teeth + (std::isfinite(rear_offset) ? rear_offset : 0);
    float front = bike->model.countershaft_teeth + (std::isfinite(countershaft_offset) ? countershaft_offset : 0);
    // The floor of 3 teeth keeps large negative offsets from giving a zero, negative or infinite
    // ratio.
    bike->final_ratio = fmaxf(rear, 3) / fmaxf(front, 3);
}

// The damping settings multiply the model's value, so 1 leaves it as built: 1.5 on a base of 60
// stores 90. Spring, preload and oil instead pick a point between the two ends of the model's
// range.
void bike_set_fork(Bike *bike, float compression, float rebound, float spring, float preload, float oil) {
    const BikeModel &m = bike->model;
    bike->fork_compression = clampf(compression, 0, 2) * m.fork_compression_damping;
    bike->fork_rebound = clampf(rebound, 0, 2) * m.fork_rebound_damping;
    bike->fork_spring = lerp(m.fork_spring_range, clampf(spring, 0, 1));
    bike->fork_preload = lerp(m.fork_preload_range, clampf(preload, 0, 1));
    bike->fork_air_gap = lerp(m.fork_air_gap_range, clampf(oil, 0, 1));
}

void bike_set_shock(Bike *bike, float compression, float rebound, float spring, float preload) {
    const BikeModel &m = bike->model;
    bike->shock_compression = clampf(compression, 0, 2) * m.shock_compression_damping;
    bike->shock_rebound = clampf(rebound, 0, 2) * m.shock_rebound_damping;
    bike->shock_spring = lerp(m.shock_spring_range, clampf(spring, 0, 1));
    bike->shock_preload = lerp(m.shock_preload_range, clampf(preload, 0, 1));
}

void bike_set_rider_springs(Bike *bike, float vertical, float forward) {
    bike->rider_yspring = clampf(vertical, 0, 1);
    bike->rider_zspring = clampf(forward, 0, 1);
}

void bike_set_rider_damping(Bike *bike, float vertical, float forward) {
    bike->rider_ydamping = clampf(vertical, 0, 1);
    bike->rider_zdamping = clampf(forward, 0, 1);
}

// Moves mass between the two bodies while the total stays the same. With a rider of 5.46875 and a
// frame of 4.735, x = 0.6 gives 3.28125 on the rider body and 6.9225 on the frame.
void bike_set_rider_mass_distribution(Bike *bike, float x) {
    const BikeModel &m = bike->model;
    x = clampf(x, 0.01f, 1);
    dMass mass;
    dMassSetBoxTotal(&mass, (1 - x) * m.rider_mass + m.frame_mass, m.frame_box[0], m.frame_box[1], m.frame_box[2]);
    dBodySetMass(bike->bodies[BODY_FRAME], &mass);
    // The rider counts as a sphere of radius 1, so his inertia depends on his share of the mass
    // alone.
    dMassSetSphereTotal(&mass, x * m.rider_mass, 1);
    dBodySetMass(bike->bodies[BODY_RIDER], &mass);
}

dBodyID bike_frame_body(const Bike *bike) { return bike->bodies[BODY_FRAME]; }
dBodyID bike_rider_body(const Bike *bike) { return bike->bodies[BODY_RIDER]; }
int bike_get_gear(const Bike *bike) { return bike->gear; }
float bike_get_throttle(const Bike *bike) { return bike->throttle; }
float bike_get_clutch(const Bike *bike) { return bike->clutch; }
const char *bike_model_name(const Bike *bike) { return bike->model.name; }
const char *bike_race_number(const Bike *bike) { return bike->race_number; }
const char *bike_engine_class(const Bike *bike) { return bike->model.engine_class; }
const char *bike_gear_texture_name(const Bike *bike) { return texture_name(bike->gear_texture); }
const char *bike_helmet_texture_name(const Bike *bike) { return texture_name(bike->helmet_texture); }
const char *bike_graphics_texture_name(const Bike *bike) { return texture_name(bike->bike_texture); }
const char *bike_wheel_texture_name(const Bike *bike) { return texture_name(bike->wheels_texture); }
int bike_incident_pending(const Bike *bike) { return bike->incident && !bike->finished; }

// For the 450F family the readout runs from 0.28 at t = 0 to 0.68 at t = 1.
float bike_model_fork_spring_display(const BikeModel *m, float t) {
    return lerp(m->fork_spring_range, clampf(t, 0, 1)) * 0.0007440819724087572f;
}
float bike_model_fork_preload_display(const BikeModel *m, float t) {
    return lerp(m->fork_preload_range, clampf(t, 0, 1)) * 304.8f;
}
// The range falls, so the readout goes down as t goes up, from 127 to 76.2.
float bike_model_fork_oil_display(const BikeModel *m, float t) {
    return lerp(m->fork_air_gap_range, clampf(t, 0, 1)) * 304.8f;
}
float bike_model_shock_spring_display(const BikeModel *m, float t) {
    return lerp(m->shock_spring_range, clampf(t, 0, 1)) * 0.0014881639448175144f;
}
float bike_model_shock_preload_display(const BikeModel *m, float t) {
    return lerp(m->shock_preload_range, clampf(t, 0, 1)) * 304.8f;
}
float bike_model_countershaft_teeth(const BikeModel *m) { return m->countershaft_teeth; }
float bike_model_rear_teeth(const BikeModel *m) { return m->rear_sprocket_teeth; }

// Measures how far the body's up axis tips to the side of its level heading; pitch does not count
// as lean. Negative is a lean to the right: facing -z with the up axis 30 degrees towards +x, c is
// 0.5 and the result is -pi/6.
float body_lean_angle(dBodyID body) {
    // The body's axes are the columns of its rotation (rows of 4).
    const dReal *r = dBodyGetRotation(body);
    double ux = r[1], uz = r[9];            // body +y
    double wx = -r[2], wz = -r[10];         // body -z, forward
    double h = std::sqrt(wx * wx + wz * wz);
    if (!(h > 1e-12)) return 0;
    double fx = wx / h, fz = wz / h;
    double c = uz * fx - ux * fz;
    // Rounding can push c just past 1 or -1, where acos would return a NaN.
    if (c >= 1) c = 1;
    if (!(c > -1)) c = -1;
    return (float)(std::acos(c) - M_PI / 2);
}

// Differences below 0.25 are left alone. Above that the force grows evenly and reaches max_force
// at 1.5: a purely horizontal difference of 1 gives k = 0.6.
void body_pull_horizontal_velocity(dBodyID body, float max_force, const float target[3]) {
    const dReal *v = dBodyGetLinearVel(body);
    double e[3] = {v[0] - target[0], v[1] - target[1], v[2] - target[2]};
    double e2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    if (!(e2 >= 0.0625)) return;
    double len = std::sqrt(e2);
    double k = (len - 0.25) * 0.8;
    k = k < 0 ? 0 : k > 1 ? 1 : k;
    // len includes the vertical difference though no vertical force is applied, so vertical motion
    // reduces the horizontal push.
    double s = k * max_force / len;
    dBodyAddForce(body, -s * e[0], 0, -s * e[2]);
}

void bike_apply_controls(Bike *bike, const BikeControls *c) {
    bike_set_steer(bike, bike_reversed_steering ? -c->steer : c->steer);
    bike_set_front_brake(bike, c->front_brake);
    bike_set_rear_brake(bike, c->rear_brake);
    bike_set_throttle(bike, c->throttle);
    float sit = c->sit_dab;
    if (bike_sticky_sit_dab) {
        // Toggles only as the input rises through 0.5, so holding or releasing the control changes
        // nothing. This runs in a crash too, although bike_set_sit then stores 0.
        if (sit_dab_latch.last_raw < 0.5f && c->sit_dab >= 0.5f) sit_dab_latch.state = 1 - sit_dab_latch.state;
        sit_dab_latch.last_raw = c->sit_dab;
        sit = sit_dab_latch.state;
    }
    bike_set_sit(bike, sit);
    bike_set_pivot(bike, c->pivot);
    bike_set_rider_lean(bike, c->rider_lean);
    // A lever pulled past 7/8 opens the clutch fully; letting go engages it
    // at 4 per second, pulling opens it at once.
    float target = clampf(1 - c->clutch_lever * 8.0f / 7.0f, 0, 1);
    // One step is 1/32, so going from open to fully engaged takes 32 ticks. A step may pass the
    // target slightly, and the next tick then sets it exactly.
    bike_set_clutch(bike, bike->clutch < target ? bike->clutch + 4.0f / 128.0f : target);
    // The 0 has to be passed on as well, because it re-arms bike_shift.
    bike_shift(bike, c->shift > 0.5f ? 1 : c->shift < -0.5f ? -1 : 0);
}
