// Steering torque and the stability controller, the lock that keeps the
// front wheel from being turned far past its slip angle, arcade rolling, and
// the steering damper. Angles in radians; the lean is negative when the bike
// leans to its right.
#include "sim/steering.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "terrain/terrain.h"
#include <cmath>

namespace {

// Serves three purposes: the widest steering lock, the arcade lean per unit of steer, and the axle
// rate in rad/s below which stability control is off. Changing it moves all three.
const float quarter_pi = (float)(M_PI / 4);

// Towards 0 by `by`, 0 inside +-by.
float shrink(float v, float by) {
    if (v > by) return v - by;
    if (v < -by) return v + by;
    return 0;
}

// The unit steering axis in model coordinates.
void steering_axis_model(const Bike *bike, double s[3]) {
    const BikeModel &m = bike->model;
    double len = 0;
    for (int k = 0; k < 3; k++) {
        s[k] = (double)m.steering_position[k] - m.fork_lower_position[k];
        len += s[k] * s[k];
    }
    len = std::sqrt(len);
    // If the two fork points coincide, the axis falls back to model up (0, 1, 0) instead of
    // dividing by zero.
    for (int k = 0; k < 3; k++) s[k] = len > 0 ? s[k] / len : (k == 1);
}

// The roll rate: the z component of the frame's angular velocity in frame
// coordinates.
float roll_rate(const Bike *bike) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *w = dBodyGetAngularVel(frame);
    dVector3 r;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], r);
    return (float)r[2];
}

float frame_speed(const Bike *bike) { return std::sqrt(bike_step_speed2(bike->bodies[BODY_FRAME])); }

// Steers towards a lean of -pi/4 * steer by giving the frame a roll rate directly. The rate is
// proportional to the lean error up to 1/16 rad, then constant: 1.5 rad/s at a roll damping of 40
// or less, 1 rad/s at 80 or more.
void arcade_steering(Bike *bike, float lean) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    float f = bike_step_clamp((bike->roll_damping - 40) * 0.025f, 0, 1);
    float delta = lean + quarter_pi * bike->steer;
    float w = (1.5f - 0.5f * f) * 16 * std::fmin(std::fabs(delta), 0.0625f);
    if (lean >= -quarter_pi * bike->steer) w = -w;
    dReal z[3];
    bike_step_body_axis(frame, 2, z);
    bike_step_body_motor(frame, z, w, 1000);
    float t = steer_controller(bike, front_slip_angle(bike) - 0.5f * bike->steer) * bike->steering_strength;
    bike_apply_steer_torque(bike, t);
    // A damper 20 ft behind the bike keeps its tail from swinging out.
    dVector3 v;
    dBodyGetRelPointVel(frame, 0, 0, 20, v);
    // The force acts at the point whose velocity was read, so a sideways swing meets a yaw torque
    // with a 20 ft arm. It opposes forward motion too.
    dBodyAddForceAtRelPos(frame, -0.25 * v[0], -0.25 * v[1], -0.25 * v[2], 0, 0, 20);
}

}  // namespace

float steering_lock(float v_f, float full_lock_speed, float restricted_lock_speed, float restricted_lock) {
    float full = std::fmax(full_lock_speed, 1);
    float v = std::fmax(v_f, 1);
    // Keeping r at least 1 above full keeps the divisor below from reaching zero, even when both
    // speeds are set equal.
    float r = std::fmax(full + 1, restricted_lock_speed);
    // The blend is linear in 1/v, not in v. With full 20 and restricted 60, a speed of 30 gives
    // (1/30 - 1/60) / (1/20 - 1/60) = 0.5, halfway between the locks.
    float u = bike_step_clamp((1 / v - 1 / r) / (1 / full - 1 / r), 0, 1);
    return restricted_lock + (quarter_pi - restricted_lock) * u;
}

float steering_lean_limit(float v2, float max_dab_speed, float a, int exponent) {
    float d2 = max_dab_speed * max_dab_speed;
    if (!(v2 > 0)) return 0;
    if (v2 <= 225) {
        float q = 1 - bike_step_clamp(v2 / d2, 0, 1);
        return (1 - std::pow(q, (float)exponent)) * a;
    }
    // Reached only with v2 above 225, so d2 exceeds 225 here and the division is sound. The result
    // of 2 pi above d2 amounts to no limit.
    if (v2 < d2) return a + (float)(2 * M_PI - a) * bike_step_clamp((v2 - 225) / (d2 - 225), 0, 1);
    return (float)(2 * M_PI);
}

float steering_bump_shape(float s, float t) {
    if (t > 0 && t <= 192) {
        // The cap grows from 0 at 192 through 100 at 96 towards 200 as the timer runs out. Above
        // 192 the reversal starts from 0 as well and is complete at 256, so the torque does not
        // jump at 192.
        float b = 200 * (192 - t) / 192;
        return bike_step_clamp(s, -b, b);
    }
    if (t > 192) return -bike_step_clamp((t - 192) / 64, 0, 1) * s;
    return s;
}

void bike_apply_steer_torque(Bike *bike, float t) {
    // A NaN or infinite torque would spread through both bodies' motion, so it is dropped.
    if (!std::isfinite(t)) return;
    double s[3];
    steering_axis_model(bike, s);
    dVector3 k;
    dBodyVectorToWorld(bike->bodies[BODY_FRAME], s[0], s[1], s[2], k);
    dBodyAddTorque(bike->bodies[BODY_FRONT_WHEEL], t * k[0], t * k[1], t * k[2]);
    dBodyAddTorque(bike->bodies[BODY_FRAME], -t * k[0], -t * k[1], -t * k[2]);
}

float front_slip_angle(const Bike *bike) {
    double s[3];
    steering_axis_model(bike, s);
    // This is the x axis crossed with the steering axis, which points backwards; hence -b below is
    // the forward speed. Taking the velocity in the steering body's coordinates makes the angle
    // include how far the bars are turned.
    double f[3] = {0, -s[2], s[1]};
    const dReal *w = dBodyGetLinearVel(bike->bodies[BODY_FRONT_WHEEL]);
    dVector3 v;
    dBodyVectorFromWorld(bike->bodies[BODY_STEERING], w[0], w[1], w[2], v);
    double a = v[0], b = v[0] * f[0] + v[1] * f[1] + v[2] * f[2];
    if (!(a * a + b * b > 1)) return 0;
    return (float)-std::atan2(a, -b);
}

float steer_controller(const Bike *bike, float target) {
    dJointID head = bike->joints[JOINT_STEERING];
    float phi = (float)dJointGetHingeAngle(head), rate = (float)dJointGetHingeAngleRate(head);
    // Within 1/32 rad of the target the position term vanishes and only the rate is damped. At
    // rest, an error of 0.1 gives e = 0.069 and an output of about 0.27.
    float e = shrink(bike_step_clamp(target - phi, -0.25f, 0.25f), 1.0f / 32);
    float x = shrink(8 * e - rate, 1.0f / 2400);
    return bike_step_clamp(0.5f * x, -2.0f / 3, 2.0f / 3);
}

void steering_damper(dBodyID wheel, dBodyID frame, float k) {
    const dReal *w = dBodyGetAngularVel(wheel);
    dReal a[3];
    bike_step_body_axis(wheel, 0, a);
    double spin = a[0] * w[0] + a[1] * w[1] + a[2] * w[2];
    double t[3];
    // Subtracting the whole rotation and adding back the part along the axle leaves the spin
    // undamped.
    for (int i = 0; i < 3; i++) t[i] = k * (a[i] * spin - w[i]);
    if (!std::isfinite(t[0]) || !std::isfinite(t[1]) || !std::isfinite(t[2])) return;
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    dBodyAddTorque(frame, -t[0], -t[1], -t[2]);
}

void bike_steering(Bike *bike) {
    dBodyID frame = bike->bodies[BODY_FRAME], front = bike->bodies[BODY_FRONT_WHEEL];
    float lean = body_lean_angle(frame);
    if (bike->flags & BIKE_FLAG_ARCADE) {
        arcade_steering(bike, lean);
        return;
    }
    const BikeModel &m = bike->model;
    // 1-3.
    float t_max = bike->max_steering_force, t_min = -bike->max_steering_force;
    float t_direct = bike->steering_strength * bike->steer * bike->direct_steering;
    float axle_rate = (float)dJointGetHingeAngleRate(bike->joints[JOINT_FRONT_AXLE]);
    // Tread speed comes from the wheel's spin, not its travel: a front wheel that stops turning
    // counts as slow, which gives full lock and skips the torque limit below.
    float v_f = (m.front_wheel.ring_radius + m.front_wheel.tube_radius) * axle_rate;
    float slip = front_slip_angle(bike);
    // 4.
    float lock = steering_lock(v_f, bike->full_lock_speed, bike->restricted_lock_speed, bike->restricted_lock);
    // 5. Near the ground the torque that would turn the wheel further past
    // its slip angle fades out and turns into a quarter of the other bound.
    const dReal *p = dBodyGetPosition(front);
    float h = current_terrain && current_terrain->heights
                  ? (float)p[1] - terrain_height(current_terrain, (float)p[0], (float)p[2]) -
                        m.front_wheel.ring_radius - m.front_wheel.tube_radius
                  : 1e9f;
    if (v_f > 1 && h < 0.5f) {
        float l = lock + (quarter_pi - lock) * bike_step_clamp(2 * h, 0, 1);
        float c = 1.125f * l + 0.015f;
        // The factor falls from 1 at slip l to -0.25 at c. With l = 0.4, c is 0.465 and a slip of
        // 0.4325 gives 0.375. Once it is negative, t_min is positive and forces the wheel back.
        if (slip > l) t_min = (1.25f * bike_step_clamp((slip - c) / (l - c), 0, 1) - 0.25f) * t_min;
        if (slip < -l) t_max = (1.25f * bike_step_clamp((slip + c) / (c - l), 0, 1) - 0.25f) * t_max;
    }
    // 6. Stability.
    float s, command;
    if (!(bike->wheels[0].contact.depth > 0) || !(axle_rate > quarter_pi)) {
        // Rearmed each tick without grip, so the next landing starts with the full extra roll
        // damping.
        bike->land_damping_now = bike->land_damping_factor;
        s = -50 * (float)dJointGetHingeAngle(bike->joints[JOINT_STEERING]);
        command = (bike->flags & BIKE_FLAG_AIR_STEERING) ? t_direct : 0;
    } else {
        float rho = roll_rate(bike);
        float d = rho * bike->roll_damping * bike->land_damping_now;
        if (bike->land_damping_now > 1) {
            if (bike->land_damping_falloff == 0) bike->land_damping_now = 1;
            else
                bike->land_damping_now = std::fmax(
                    bike->land_damping_now - (bike->land_damping_factor - 1) * bike_dt / bike->land_damping_falloff,
                    1);
        }
        float lv = bike->leveling * lean;
        float v = frame_speed(bike);
        if (v < bike->slow_damping_speed) {
            float k = bike->slow_damping_factor +
                      (1 - bike->slow_damping_factor) * bike_step_clamp(v / bike->slow_damping_speed, 0, 1);
            lv *= k;
            d *= k;
        }
        bool leaning_on = (rho < 0 && lean < 0) || (rho >= 0 && lean >= 0);
        // Only a roll away from upright is stiffened past the limit angle; rolling back up keeps
        // normal damping.
        if (leaning_on && std::fabs(lean) > bike->roll_limit_angle)
            d *= 1 + (std::fabs(lean) - bike->roll_limit_angle) * bike->roll_limit_factor;
        s = d + lv;
        if (bike->direct_steering < 1) {
            float limit = steering_lean_limit(v * v, bike->max_dab_speed, bike->roll_limit_angle, 4);
            float r = (-bike->steer * limit - lean) * 2.5f;
            bool back_up = (lean >= 0 && r < 0) || (lean < 0 && r >= 0);
            // The roll rate asked for may reach about 9.8 rad/s when returning to upright, but
            // only 3.9 when leaning further.
            float cap = back_up ? (float)(25 * M_PI / 8) : (float)(5 * M_PI / 4);
            r = bike_step_clamp(r, -cap, cap);
            // Roll rate errors within 0.125 rad/s are ignored and the response saturates at 0.375;
            // an error of 0.25 gives 0.5.
            float q = bike_step_clamp(4 * (rho - r + bike_step_clamp(r - rho, -0.125f, 0.125f)), -1, 1);
            float t_indirect = bike->steering_strength * q;
            command = t_direct * bike->direct_steering + t_indirect * (1 - bike->direct_steering);
        } else {
            command = t_direct;
        }
    }
    // 7-8.
    s = steering_bump_shape(s, bike->bump_timer);
    float t = (command + s) * 1.5f;
    if (!std::isfinite(t)) t = 0;
    // The clamp comes last so that a reversed bound still pushes the wheel back when t is 0.
    bike_apply_steer_torque(bike, bike_step_clamp(t, t_min, t_max));
}
