// Engine, clutch, gearbox and brakes, and the joint force compensation.
// There is no neutral: gear 0 is first gear. The engine speed and the clutch
// wind-up are integrated here; should either stop being a number (a broken
// body pose), it starts again from rest rather than spreading.
#include "sim/drivetrain.h"
#include "sim/bike_step.h"
#include <cmath>

namespace {

// This is 60 / (2 pi), so 100 rad/s is about 955 rpm.
const float rpm_per_rad_s = 9.549296f;
const float sliding_limit2 = 4;  // (2 ft/s)^2: a tyre sliding faster counts as sliding

bool has_contact(const Wheel &w) { return w.contact.depth > 0; }

float sliding2(const Wheel &w) {
    const float *v = w.contact.velocity;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

}  // namespace

// The multiple of 2 pi is found by division, so an angle many turns out comes back in one step: 4
// gives floor(7.14 / 6.28) = 1 and returns about -2.28. Infinity and NaN return 0.
float drivetrain_wrap(float a) {
    if (!std::isfinite(a)) return 0;
    const float two_pi = (float)(2 * M_PI);
    if (a > M_PI || a < -M_PI) a -= two_pi * std::floor((a + (float)M_PI) / two_pi);
    return a;
}

// The clamp guards only the table lookup; an out-of-range bike->gear is left as it is.
float drivetrain_overall_ratio(const Bike *bike) {
    int g = bike->gear < 0 ? 0 : bike->gear > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : bike->gear;
    return bike->model.gear_ratios[g] * bike->model.primary_ratio * bike->final_ratio;
}

int drivetrain_shift_gear(const BikeModel *m, int gear, float implied_rpm) {
    int g = gear;
    if (implied_rpm < m->downshift_rpm) g = gear - 1;
    else if (implied_rpm > m->upshift_rpm) g = gear + 1;
    // Stepping down past empty ratios turns an upshift beyond the top fitted gear into no change:
    // from gear 4 with no ratio in 5, g goes 5 and back to 4. Gear 0 is returned even if its ratio
    // is missing, so callers must cope with a ratio of 0.
    g = g < 0 ? 0 : g > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : g;
    while (g > 0 && !(m->gear_ratios[g] > 0)) g--;
    return g;
}

// With a = 3000, 4000 rpm gives 0.5, or 0.3 if the lever allows only 0.3.
float drivetrain_clutch_engagement(float rpm, float a, float clutch) {
    if (rpm <= a + 2000) return std::fmin(bike_step_clamp((rpm - a) / 2000, 0, 1), clutch);
    return clutch;
}

float bike_rpm(const Bike *bike) { return bike->engine_speed * rpm_per_rad_s; }

float bike_engine_torque(const Bike *bike) {
    float t = bike_model_torque(&bike->model, bike_rpm(bike), bike->throttle);
    // Only positive torque is cut, and only with the front wheel up and the rear one down, so
    // engine braking still works in a wheelie.
    if ((bike->flags & BIKE_FLAG_WHEELIE_CUT) && !has_contact(bike->wheels[0]) && has_contact(bike->wheels[1]) &&
        t > 0) {
        dVector3 w;
        const dReal *a = dBodyGetAngularVel(bike->bodies[BODY_FRAME]);
        // The rate is needed about the frame's own x axis, whatever way the bike is heading, hence
        // the turn out of world axes.
        dBodyVectorFromWorld(bike->bodies[BODY_FRAME], a[0], a[1], a[2], w);
        // Unless the nose is already coming down.
        if (w[0] > -1.0 / 32) t = 0;
    }
    return t;
}

// Call this once per simulation step: it integrates engine speed and clutch phase by bike_dt, and
// the torques it adds pile up on the bodies until the world is stepped.
void bike_drivetrain(Bike *bike) {
    const BikeModel &m = bike->model;
    dJointID rear_axle = bike->joints[JOINT_REAR_AXLE];
    const Wheel &front = bike->wheels[0], &rear = bike->wheels[1];
    float theta = (float)dJointGetHingeAngle(rear_axle);
    float omega = (float)dJointGetHingeAngleRate(rear_axle);
    if (!std::isfinite(bike->engine_speed)) bike->engine_speed = 0;
    // Restarting at the wheel's angle means zero wind-up, so the spring gives no kick.
    if (!std::isfinite(bike->clutch_phase)) bike->clutch_phase = theta;

    // 1. Automatic shifting with the rear suspension loaded and the tyre
    // gripping.
    if ((bike->flags & BIKE_FLAG_AUTO_SHIFT) && (bike_step_race.tick & 31) == 0 &&
        dJointGetHingeAngle(bike->joints[JOINT_SWINGARM]) < -0.01 &&
        (!has_contact(rear) || sliding2(rear) <= sliding_limit2))
        bike->gear = drivetrain_shift_gear(&m, bike->gear, drivetrain_overall_ratio(bike) * omega * rpm_per_rad_s);
    // The ratio is read again because the shift above may just have changed the gear.
    float n = drivetrain_overall_ratio(bike);
    if (!(n > 0)) n = 1;  // a model without a first gear still turns

    // 2-3.
    float torque = bike_engine_torque(bike);
    float e = drivetrain_clutch_engagement(bike_rpm(bike), bike->auto_clutch_rpms, bike->clutch);
    // 4-5. The wind-up spring, with the slip damping limited.
    float phi = bike->clutch_phase - theta;
    // Both angles lie within one turn, so a single correction is enough: phase 3 and wheel -3
    // differ by 6, which becomes about -0.28.
    if (phi > M_PI) phi -= (float)(2 * M_PI);
    else if (phi < -M_PI) phi += (float)(2 * M_PI);
    float tau = m.clutch_stiffness * phi +
                bike_step_clamp((bike->engine_speed - n * omega) * m.clutch_damping, -500, 500);
    // The automatic clutch does not open under engine braking.
    if (tau < 0) e = bike->clutch;
    tau = bike_step_clamp(tau, -1000000, 1000000);
    // 6. Beyond a wind-up of e pi/4 the clutch slips.
    float slip = e * (float)M_PI / 4;
    // The phase is dragged along with the wheel so the wind-up stays at the limit; with e = 0.5
    // that is about 0.39 rad. A fully open clutch stores nothing to release later. This tick's tau
    // still comes from the wind-up before the limit.
    if (phi > slip) bike->clutch_phase = theta + slip;
    else if (phi < -slip) bike->clutch_phase = theta - slip;
    // 7.
    float transmitted = e * e * tau;
    // Wheel and frame get opposite torques; the engine feels the same torque divided by n.
    dBodyAddRelTorque(rear.body, -transmitted, 0, 0);
    dBodyAddRelTorque(bike->bodies[BODY_FRAME], transmitted, 0, 0);
    // 8-9.
    if (bike->engine_inertia > 0) bike->engine_speed += bike_dt * (torque - transmitted / n) / bike->engine_inertia;
    if (!std::isfinite(bike->engine_speed)) bike->engine_speed = 0;
    // The phase is kept at wheel scale, hence the division by n: at 500 rad/s and n = 10 it
    // advances 50 rad/s. It uses the engine speed just updated.
    bike->clutch_phase = drivetrain_wrap(bike->clutch_phase + bike_dt * bike->engine_speed / n);

    // 10-11. Brakes.
    float front_torque = bike->brake_torque * bike->front_brake;
    if ((bike->flags & BIKE_FLAG_FRONT_ANTILOCK) && has_contact(front) && sliding2(front) > sliding_limit2)
        front_torque = 0;
    if ((bike->flags & BIKE_FLAG_STOPPIE_GUARD) && has_contact(front) && !has_contact(rear)) front_torque = 0;
    // A motor aiming at zero speed with limited torque resists rotation either way and can hold
    // the wheel still. The parameters persist in the joint, so a released brake must write its
    // zero too.
    dJointSetHingeParam(bike->joints[JOINT_FRONT_AXLE], dParamVel, 0);
    dJointSetHingeParam(bike->joints[JOINT_FRONT_AXLE], dParamFMax, bike_step_clamp(front_torque, 0, 1e6f));
    float rear_torque = bike->rear_brake_torque * bike->rear_brake;
    if ((bike->flags & BIKE_FLAG_REAR_ANTILOCK) && has_contact(rear) && sliding2(rear) > sliding_limit2)
        rear_torque = 0;
    dJointSetHingeParam(rear_axle, dParamVel, 0);
    dJointSetHingeParam(rear_axle, dParamFMax, bike_step_clamp(rear_torque, 0, 1e6f));
}

// Forces between the bike's own bodies should cancel in sum. Whatever the joint feedback leaves
// over is summed about the frame's position and applied to the frame with the sign reversed.
void joint_force_compensation(Bike *bike) {
    if (bike_step_race.tick <= 1 || bike->crash_counter > 0) return;
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *c = dBodyGetPosition(frame);
    double f[3] = {0, 0, 0}, t[3] = {0, 0, 0};
    for (int k = 0; k < BIKE_JOINTS; k++) {
        dJointID j = bike->joints[k];
        dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
        if (!b1 || !b2) return;
        const dJointFeedback &fb = bike->joint_feedback[k];
        const dReal *p1 = dBodyGetPosition(b1), *p2 = dBodyGetPosition(b2);
        double r1[3] = {p1[0] - c[0], p1[1] - c[1], p1[2] - c[2]};
        double r2[3] = {p2[0] - c[0], p2[1] - c[1], p2[2] - c[2]};
        // The indices run cyclically to form the cross product r x f: for a = 0 it is r[1] * f[2]
        // - r[2] * f[1].
        for (int a = 0; a < 3; a++) {
            int b = (a + 1) % 3, d = (a + 2) % 3;
            f[a] += fb.f1[a] + fb.f2[a];
            t[a] += fb.t1[a] + fb.t2[a] + (r1[b] * fb.f1[d] - r1[d] * fb.f1[b]) + (r2[b] * fb.f2[d] - r2[d] * fb.f2[b]);
        }
    }
    // The check comes before anything is applied, so one bad feedback value skips the whole
    // correction instead of reaching the frame.
    for (int a = 0; a < 3; a++)
        if (!std::isfinite(f[a]) || !std::isfinite(t[a])) return;
    dBodyAddForce(frame, -f[0], -f[1], -f[2]);
    dBodyAddTorque(frame, -t[0], -t[1], -t[2]);
}
