// The per-bike step in its fixed order, the rider springs, the fork and
// shock motors and the ropes. Every joint made here lives in the contact
// group for one world step. Nothing that is not a finite number is handed to
// the physics: such a joint is not made, and a motor limit that is not a
// number holds nothing.
#include "sim/bike_step.h"
#include "sim/bike_assists.h"
#include "sim/bike_controls.h"
#include "sim/bike_crash.h"
#include "sim/contact.h"
#include "sim/drivetrain.h"
#include "sim/physics_world.h"
#include "sim/steering.h"
#include "core/shapes.h"
#include <cmath>

BikeStepRace bike_step_race = {0, 0, 0, nullptr};

namespace {

// A frictionless one-step spring between two bodies at a world point.
void spring_joint(dBodyID first, dBodyID second, float kp, float kd, const dReal point[3], const dReal normal[3],
                  double depth) {
    const float p[3] = {(float)point[0], (float)point[1], (float)point[2]};
    const float n[3] = {(float)normal[0], (float)normal[1], (float)normal[2]};
    contact_joint_make(first, second, CONTACT_SPRING_MODE, 0, kp, kd, p, n, (float)depth, nullptr);
}

double dot3(const dReal *a, const dReal *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool finite3(const dReal *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A motor limit the physics can take: NaN holds nothing.
float motor_limit(float f) { return std::isfinite(f) ? std::fabs(f) : 0; }

// The world point of the rider's rest position on the frame.
void rider_rest_point(const Bike *bike, dVector3 out) {
    const BikeModel &m = bike->model;
    dBodyGetRelPointPos(bike->bodies[BODY_FRAME], (double)m.rider_position[0] - m.frame_position[0],
                        (double)m.rider_position[1] - m.frame_position[1],
                        (double)m.rider_position[2] - m.frame_position[2], out);
}

void zero_forces(Bike *bike) {
    for (dBodyID b : bike->bodies) {
        dBodySetForce(b, 0, 0, 0);
        dBodySetTorque(b, 0, 0, 0);
    }
}

// The ticks before the first multiple of 128 after the gate drop hold the
// back-up pulse off whenever bit 7 or 8 of the tick is set.
float pivot_pulse(int tick, int drop_tick) {
    int phase = tick & 127;
    float w = (float)((1 - std::cos(phase * 2 * M_PI / 127)) * 0.5);
    int first = (drop_tick >= 0 ? drop_tick / 128 : -((-drop_tick + 127) / 128)) * 128 + 128;
    if (tick < first && (tick & 0x180) != 0) w = 0;
    return w;
}

// Ropes from the thrown rider to the handlebar, and the rider's shape
// against the frame and the fork.
void crash_ropes(Bike *bike) {
    const BikeModel &m = bike->model;
    dBodyID rider = bike->bodies[BODY_RIDER], steering = bike->bodies[BODY_STEERING];
    float arm = 0.875f * (m.upper_arm_length + m.forearm_length);
    rope_spring(rider, m.left_shoulder, steering, m.left_grip, arm);
    rope_spring(rider, m.right_shoulder, steering, m.right_grip, arm);
    if (bike->crash_counter == BIKE_CRASH_TICKS) {
        const float hip[3] = {0, m.right_hip[1], m.right_hip[2]};
        const float grip[3] = {0, m.right_grip[1], m.right_grip[2] + 10};
        rope_spring(rider, hip, steering, grip, 8);
    }
    if (bike->rider_shape) {
        float rp[3], rr[9], fp[3], fr[9], sp[3], sr[9];
        contact_body_pose(rider, rp, rr);
        contact_body_pose(bike->bodies[BODY_FRAME], fp, fr);
        contact_body_pose(steering, sp, sr);
        if (bike->frame_shape)
            shape_shape_collide(bike->rider_shape, rider, rp, rr, bike->frame_shape, bike->bodies[BODY_FRAME], fp, fr,
                                CONTACT_JOINT);
        if (bike->fork_upper_shape)
            shape_shape_collide(bike->rider_shape, rider, rp, rr, bike->fork_upper_shape, steering, sp, sr,
                                CONTACT_JOINT);
    }
}

void rider_reseat(Bike *bike) {
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    dVector3 seat;
    rider_rest_point(bike, seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointAttach(bike->joints[JOINT_RIDER], rider, frame);
}

// Step 6: the thrown rider.
void crashed_rider(Bike *bike) {
    if (bike_step_speed2(bike->bodies[BODY_RIDER]) >= 4) crash_ropes(bike);
    else bike->crash_counter--;
    if (bike->crash_counter < BIKE_CRASH_TICKS) rider_remount(bike);
    if (bike->crash_counter <= 0) {
        bike->crash_counter = 0;
        rider_reseat(bike);
    }
}

// Step 7: the back-up motor, or the foot put down by itself when stopped.
void pivot_or_foot_down(Bike *bike) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    float s2 = bike_step_speed2(frame);
    bool crashed = bike->crash_counter > 0;
    if (bike->pivot > 0 && s2 < 25) {
        float w = pivot_pulse(bike_step_race.tick, bike_step_race.drop_tick);
        bike->sit = crashed ? 0 : 1;
        dReal z[3];
        bike_step_body_axis(frame, 2, z);
        const float target[3] = {(float)(4 * w * z[0]), (float)(4 * w * z[1]), (float)(4 * w * z[2])};
        body_pull_horizontal_velocity(frame, 2000, target);
        const dReal up[3] = {0, 1, 0};
        bike_step_body_motor(frame, up, (float)(-bike->steer * w * M_PI / 2), 2000);
        return;
    }
    float d = bike->max_dab_speed;
    if (!(bike->flags & BIKE_FLAG_DAB_WHEN_STOPPED) || !(s2 <= d * d)) return;
    bool shut = bike->throttle == 0 || bike->clutch == 0;
    if (!(shut || s2 < 25 || std::fabs(body_lean_angle(frame)) > M_PI / 16)) return;
    float q = bike_step_clamp((std::sqrt(s2) - d) / (0 - d), 0, 1);
    bike->sit = crashed ? 0 : bike_step_clamp(std::fmax(q, bike->sit), 0, 1);
    if (s2 < 25 && shut && bike->wheels[0].contact.depth > 0 && bike->wheels[1].contact.depth > 0) {
        bike->front_brake = bike->rear_brake = 1;
        const float still[3] = {0, 0, 0};
        body_pull_horizontal_velocity(frame, 1000, still);
    }
}

}  // namespace

float bike_step_clamp(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

void bike_step_body_axis(dBodyID body, int c, dReal out[3]) {
    const dReal *r = dBodyGetRotation(body);
    out[0] = r[c];
    out[1] = r[4 + c];
    out[2] = r[8 + c];
}

float bike_step_speed2(dBodyID body) {
    const dReal *v = dBodyGetLinearVel(body);
    return (float)dot3(v, v);
}

dJointID bike_step_body_motor(dBodyID body, const dReal axis[3], float velocity, float max_torque) {
    if (!finite3(axis) || !std::isfinite(velocity) || !std::isfinite(max_torque)) return nullptr;
    dJointID j = dJointCreateAMotor(physics_world, physics_contacts);
    dJointAttach(j, body, nullptr);
    dJointSetAMotorNumAxes(j, 1);
    dJointSetAMotorAxis(j, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(j, dParamVel, velocity);
    dJointSetAMotorParam(j, dParamFMax, max_torque);
    return j;
}

void rope_spring(dBodyID body1, const float p1[3], dBodyID body2, const float p2[3], float length) {
    dVector3 a, b;
    dBodyGetRelPointPos(body1, p1[0], p1[1], p1[2], a);
    dBodyGetRelPointPos(body2, p2[0], p2[1], p2[2], b);
    dReal d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double d2 = dot3(d, d);
    if (d2 <= (double)length * length) return;
    // The normal is the vector between the points as it is, not a unit one:
    // a longer stretch pulls harder.
    spring_joint(body1, body2, 5000, 500, a, d, std::sqrt(d2) - length);
}

void bike_rider_springs(Bike *bike) {
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    dReal u[3], b[3];
    bike_step_body_axis(frame, 1, u);
    bike_step_body_axis(frame, 2, b);
    dVector3 w;
    rider_rest_point(bike, w);
    const dReal *p = dBodyGetPosition(rider);
    dReal e[3] = {w[0] - p[0], w[1] - p[1], w[2] - p[2]};
    float ev = (float)dot3(e, u), eb = (float)dot3(e, b);
    float m = bike->model.rider_mass / 4.6875f;

    // Fore and aft: soft within the rider's travel, stiff and damped beyond.
    float a = bike_step_clamp((0.5f * bike->sit + 0.5f) * ev - bike->lean, -0.75f, 0.75f);
    float d = eb - a;
    float kp, kd;
    if (eb < -0.75f || eb >= 0.75f) kp = kd = 2500 * m;
    else {
        kp = (600 * bike->rider_zspring + 100 * std::fabs(d)) * m;
        kd = 0;
    }
    if (kp + kd > 0) {
        dReal n[3] = {d >= 0 ? b[0] : -b[0], d >= 0 ? b[1] : -b[1], d >= 0 ? b[2] : -b[2]};
        spring_joint(rider, frame, kp, kd, p, n, std::fabs(d));
    }

    // Up and down: sitting lowers the rider's rest height.
    d = ev + 0.125f - 0.5f * bike->sit;
    if (ev > 0.5f || ev < -0.75f) kp = kd = 2500 * m;
    else {
        kp = 400 * bike->rider_yspring * m;
        kd = 100 * bike->rider_ydamping * m;
    }
    if (kp + kd > 0) {
        dReal n[3] = {d >= 0 ? u[0] : -u[0], d >= 0 ? u[1] : -u[1], d >= 0 ? u[2] : -u[2]};
        spring_joint(rider, frame, kp, kd, p, n, std::fabs(d));
    }

    // Fore-aft damping through the rider joint's suspension.
    float damping = (30 * bike->rider_zdamping + 5) * m;
    dJointSetHinge2Param(bike->joints[JOINT_RIDER], dParamSuspensionERP, 0);
    if (damping > 0) dJointSetHinge2Param(bike->joints[JOINT_RIDER], dParamSuspensionCFM, 1 / damping);
}

float bike_fork_force(const Bike *bike, float x, float v) {
    float travel = bike->model.fork_travel;
    if (!(travel > 0)) return 0;
    float c = v >= 0 ? bike->fork_rebound : bike->fork_compression;
    float y = bike_step_clamp(-x, 0, travel);
    float l = travel + bike->fork_air_gap;
    // The trapped air stiffens towards full compression; a fork without an
    // air gap bottoms on a very stiff but finite spring.
    float room = std::fmax(l - y, 1e-4f * travel);
    float air = 82.46169f * (std::pow(l / room, 1.4f) - 1);
    float f = air + (bike->fork_preload - x) * bike->fork_spring - v * c;
    // Near full extension the force fades in over the last 1/32 of travel.
    float r = 32 * (-x) / travel;
    if (r < 0) f = 0;
    else if (r <= 1) f *= r;
    return f;
}

void bike_fork_motor(Bike *bike) {
    dJointID j = bike->joints[JOINT_FORK];
    float f = bike_fork_force(bike, (float)dJointGetSliderPosition(j), (float)dJointGetSliderPositionRate(j));
    dJointSetSliderParam(j, dParamVel, f >= 0 ? 100 : 0);
    dJointSetSliderParam(j, dParamFMax, motor_limit(f));
}

float bike_shock_torque(const Bike *bike, float theta, float omega) {
    const BikeModel &m = bike->model;
    if (!(m.swingarm_max_angle > 0)) return 0;
    float s = -theta / m.swingarm_max_angle;
    float g = (m.linkage_ratio_compressed - m.linkage_ratio_extended) / m.swingarm_max_angle;
    float r = m.linkage_ratio_extended + g * s;
    // The shock's travel from the swingarm's fraction of its travel.
    float z = m.linkage_ratio_extended * s + 0.5f * g * s * s;
    float damping = omega >= 0 ? -omega * bike->shock_rebound : -omega * bike->shock_compression;
    return (damping * r * r + (z + bike->shock_preload) * bike->shock_spring * r) * bike_step_clamp(32 * s, 0, 1);
}

void bike_shock_motor(Bike *bike) {
    dJointID j = bike->joints[JOINT_SWINGARM];
    float t = bike_shock_torque(bike, (float)dJointGetHingeAngle(j), (float)dJointGetHingeAngleRate(j));
    dJointSetHingeParam(j, dParamVel, t >= 0 ? 100 : 0);
    dJointSetHingeParam(j, dParamFMax, motor_limit(t));
}

void bike_physics_step(Bike *bike, int active) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    const BikeStepRace &race = bike_step_race;

    // 1. A bike standing still after the start is an incident.
    if (!bike->incident && race.tick * bike_dt > race.drop_tick * bike_dt + 2 && bike_step_speed2(frame) < 25)
        bike->incident = 1;
    // 2.
    if (!active) {
        zero_forces(bike);
        return;
    }
    // 3.
    if (bike->bump_timer > 1) bike->bump_timer -= 1;
    else if (bike->bump_timer > -1) bike->bump_timer = 0;
    // 4-5.
    bike_check_crash(bike);
    float sit = bike->sit, front_brake = bike->front_brake, rear_brake = bike->rear_brake;
    // 6.
    if (bike->crash_counter > 0) crashed_rider(bike);
    // 7.
    pivot_or_foot_down(bike);
    // 8. Also while crashed: the springs draw a thrown rider towards his seat
    // (stiffly once he is out of his travel), so that he comes to rest and
    // the crash count runs down.
    bike_rider_springs(bike);
    // 9.
    bike_fork_motor(bike);
    bike_shock_motor(bike);
    // 10-14.
    if (bike->crash_counter <= 0) bike_steering(bike);
    bike_drivetrain(bike);
    steering_damper(bike->bodies[BODY_FRONT_WHEEL], frame, bike->steering_damping);
    joint_force_compensation(bike);
    bike_dab_assist(bike);
    // 15. The assists' inputs hold for this tick only.
    bike->sit = sit;
    bike->front_brake = front_brake;
    bike->rear_brake = rear_brake;
    // 16-17.
    rider_feet_step(bike);
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
    float *track = bike->rider_track[race.tick & (BIKE_RIDER_TRACK - 1)];
    for (int k = 0; k < 3; k++) track[k] = (float)v[k];
}
