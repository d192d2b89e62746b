// Crash tests, the rider ejection, the remount pull and the rider's feet:
// the pegs, the dab feet on the ground, and the free feet of a thrown rider
// that fall, stop on the ground and stay within reach of the hips.
#include "sim/bike_crash.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "terrain/terrain.h"
#include <cmath>

namespace {

// Decides when the rider comes off, pulls him back to the seat and works out where his feet are.
// bike_check_crash compares his velocity with the frame's and with his own a few ticks earlier,
// and bike_rider_eject then frees the joint, places the free feet and starts crash_counter. That
// counter steers the rest: rider_remount shortens its ropes by it, rider_feet_targets blends
// between pegs and free feet by it, and rider_feet_step moves the free feet only while it is above
// zero.
void to_float(const dReal *v, float out[3]) {
    for (int k = 0; k < 3; k++) out[k] = (float)v[k];
}

void world_point(dBodyID body, const float p[3], float out[3]) {
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    to_float(w, out);
}

bool have_terrain() { return current_terrain && current_terrain->heights; }

// The fallback decides what missing terrain means: a dabbing foot passes its own height, a free
// foot passes a huge negative one and so has no floor.
float ground_height(float x, float z, float fallback) {
    return have_terrain() ? terrain_height(current_terrain, x, z) : fallback;
}

// The velocity's component along unit n replaced by that of the rider body's
// velocity at the foot.
void match_velocity(dBodyID rider, const float foot[3], const float n[3], float velocity[3]) {
    // Only the part along n changes, so sliding across it is kept. n must have length 1.
    dVector3 pv;
    dBodyGetPointVel(rider, foot[0], foot[1], foot[2], pv);
    float own = velocity[0] * n[0] + velocity[1] * n[1] + velocity[2] * n[2];
    float body = (float)(pv[0] * n[0] + pv[1] * n[1] + pv[2] * n[2]);
    for (int k = 0; k < 3; k++) velocity[k] += (body - own) * n[k];
}

}  // namespace

// The counter is set last on purpose. At 512 rider_feet_targets would return the stored free feet
// themselves, so on a riding bike the old contents would stand in for the pose at the moment of
// the crash.
void bike_rider_eject(Bike *bike) {
    dJointAttach(bike->joints[JOINT_RIDER], nullptr, nullptr);
    float *left = bike->free_feet[0][0], *right = bike->free_feet[1][0];
    rider_feet_targets(bike, left, nullptr, right, nullptr);
    for (int f = 0; f < 2; f++) {
        const float *p = bike->free_feet[f][0];
        dVector3 v;
        // Each foot starts with the rider body's velocity at that point, spin included, so it
        // carries on with him.
        dBodyGetPointVel(bike->bodies[BODY_RIDER], p[0], p[1], p[2], v);
        to_float(v, bike->free_feet[f][1]);
    }
    bike->crash_counter = BIKE_CRASH_TICKS;
}

void bike_check_crash(Bike *bike) {
    if (bike->crash_counter != 0) return;
    dBodyID rider = bike->bodies[BODY_RIDER];
    const dReal *p = dBodyGetPosition(rider), *v = dBodyGetLinearVel(rider);
    // Torn off the bike.
    dVector3 fv;
    // The frame's velocity is taken at the rider's position, so a turning frame does not count as
    // separation. The limit is a speed of 31, compared as its square, 961.
    dBodyGetPointVel(bike->bodies[BODY_FRAME], p[0], p[1], p[2], fv);
    double s[3] = {v[0] - fv[0], v[1] - fv[1], v[2] - fv[2]};
    if (s[0] * s[0] + s[1] * s[1] + s[2] * s[2] > 961) bike_rider_eject(bike);
    // A hard knock: the change of velocity over four ticks, gravity taken out.
    const float *old = bike->rider_track[bike_step_race.tick & (BIKE_RIDER_TRACK - 1)];
    // Four ticks are 1/32 second, hence the factor. A rider in free fall gets -32 + 32 = 0, and a
    // sideways change of 43 reaches 1376, the root of the limit below.
    double a[3] = {(v[0] - old[0]) * 32, (v[1] - old[1]) * 32 + 32, (v[2] - old[2]) * 32};
    if (a[0] * a[0] + a[1] * a[1] + a[2] * a[2] > 1893376 && bike->crash_counter == 0) bike_rider_eject(bike);
}

void rider_remount(Bike *bike) {
    const BikeModel &m = bike->model;
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    // The ropes shorten from 5 ft at the crash to nothing at 128 ticks.
    float k = 5 * bike_step_clamp((bike->crash_counter - 128) / 384.0f, 0, 1);
    float seat[3];
    // The seat in the frame's coordinates; both model positions must share one origin.
    for (int i = 0; i < 3; i++) seat[i] = m.rider_position[i] - m.frame_position[i];
    const float centre[3] = {0, 0, 0};
    rope_spring(frame, seat, rider, centre, k);
    // Two more from high above either side turn him upright and forward.
    for (int side = -1; side <= 1; side += 2) {
        const float above[3] = {seat[0] + side * 5.0f, seat[1] + 10, seat[2]};
        // The same offset as on the frame side, so these ropes are at rest only when the rider
        // sits in the seat and is turned as the frame is.
        const float own[3] = {side * 5.0f, 10, 0};
        rope_spring(frame, above, rider, own, k);
    }
    if (bike->crash_counter >= 320) return;
    // One foot is guided back to its peg.
    float lean = body_lean_angle(frame);
    // A negative lean is to the right, so this picks the foot on the raised side.
    const float *peg = lean < 0 ? m.left_peg : m.right_peg;
    float *foot = bike->free_feet[lean < 0 ? 0 : 1][0], *velocity = bike->free_feet[lean < 0 ? 0 : 1][1];
    const float above_peg[3] = {peg[0], peg[1] + 3, peg[2] + 1};
    float target[3];
    world_point(frame, above_peg, target);
    float d[3], len2 = 0;
    for (int i = 0; i < 3; i++) {
        // Speed is 4 until the foot is 1/32 from the target and then falls with distance: at 1/64,
        // d is 0.5 and the speed 2.
        d[i] = (target[i] - foot[i]) * 32;
        len2 += d[i] * d[i];
    }
    if (len2 == 0 || !std::isfinite(len2)) return;
    float len = std::sqrt(len2);
    for (int i = 0; i < 3; i++) velocity[i] = 4 * (len > 1 ? d[i] / len : d[i]);
}

// Starts at the pegs, moves towards the ground for a dab, then towards the free feet in a crash.
// The results stay in locals until the end, so the outputs may point into bike->free_feet, as they
// do in bike_rider_eject.
void rider_feet_targets(const Bike *bike, float left[3], float *left_weight, float right[3], float *right_weight) {
    const BikeModel &m = bike->model;
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    float l[3] = {m.left_peg[0], m.left_peg[1], m.left_peg[2]};
    float r[3] = {m.right_peg[0], m.right_peg[1], m.right_peg[2]};
    int counter = bike->crash_counter;
    if (counter > 0) {
        // Thrown: the feet leave the pegs outwards, up and back.
        float f = bike_step_clamp((float)counter, 1, 128) / 128;
        // As the count falls the sideways offset goes first: at 64 s is 0 while t is still 1.75,
        // and at 32 t is 0.875.
        float s = 0.5f * bike_step_clamp(2 * f - 1, 0, 1);
        float t = 1.75f * bike_step_clamp(2 * f, 0, 1);
        float u = bike_step_clamp(4 * f / 3, 0, 1);
        l[0] -= s;
        r[0] += s;
        l[1] += t;
        r[1] += t;
        l[2] += u;
        r[2] += u;
    }
    float lw[3], rw[3], a = 0, b = 0;
    world_point(frame, l, lw);
    world_point(frame, r, rw);

    if (bike->dab > 0 && counter < 128) {
        float hl[3], hr[3], h[3];
        world_point(rider, m.left_hip, hl);
        world_point(rider, m.right_hip, hr);
        for (int k = 0; k < 3; k++) h[k] = hr[k] - hl[k];
        dReal z[3];
        bike_step_body_axis(frame, 2, z);
        const dReal *v = dBodyGetLinearVel(frame);
        float forward[3] = {(float)-z[0], (float)-z[1], (float)-z[2]};
        float sigma = bike_step_clamp((float)(forward[0] * v[0] + forward[1] * v[1] + forward[2] * v[2]) / 15, 0, 1);
        float lean = body_lean_angle(frame);
        float g = bike_step_clamp(std::fabs(lean) * 4 / (float)M_PI, 0, 1);
        // At full lean the foot goes 0.625 behind at a standstill and 2.5 ahead at a forward speed
        // of 15. Upright there is no shift.
        float shift = (1.25f * sigma - 0.25f) * g * 2.5f;
        if (lean > -0.1f) {
            float p[3];
            // Upright, the foot lands half a hip width outside the hip; from 45 degrees of lean it
            // is level with the hip.
            for (int k = 0; k < 3; k++) p[k] = hl[k] + h[k] * (0.5f * g - 0.5f) + forward[k] * shift;
            p[1] = ground_height(p[0], p[2], p[1]) + 0.125f;
            a = 1 - bike_step_clamp((lean + 0.5f) * 2.5f, 0, 1) * (1 - bike->dab);
            for (int k = 0; k < 3; k++) lw[k] += (p[k] - lw[k]) * a;
        }
        if (lean < 0.1f) {
            float p[3];
            for (int k = 0; k < 3; k++) p[k] = hr[k] + h[k] * (0.5f - 0.5f * g) + forward[k] * shift;
            p[1] = ground_height(p[0], p[2], p[1]) + 0.125f;
            b = 1 - bike_step_clamp((0.5f - lean) * 2.5f, 0, 1) * (1 - bike->dab);
            for (int k = 0; k < 3; k++) rw[k] += (p[k] - rw[k]) * b;
        }
    }
    if (counter > 0) {
        // The free feet take over as the crash goes on.
        float mix = bike_step_clamp((float)(2 * counter - 128), 1, 128) / 128;
        for (int k = 0; k < 3; k++) {
            lw[k] += (bike->free_feet[0][0][k] - lw[k]) * mix;
            rw[k] += (bike->free_feet[1][0][k] - rw[k]) * mix;
        }
        a = b = 1;
    }
    for (int k = 0; k < 3; k++) {
        left[k] = lw[k];
        right[k] = rw[k];
    }
    if (left_weight) *left_weight = a;
    if (right_weight) *right_weight = b;
}

void rider_foot_limit_reach(dBodyID rider, const float hip[3], float reach, float foot[3], float velocity[3]) {
    float d[3], len2 = 0;
    for (int k = 0; k < 3; k++) {
        d[k] = foot[k] - hip[k];
        len2 += d[k] * d[k];
    }
    // The second test prevents a division by zero when the foot is exactly on the hip.
    if (!(len2 >= reach * reach) || !(len2 > 0)) return;
    float len = std::sqrt(len2);
    float n[3] = {d[0] / len, d[1] / len, d[2] / len};
    for (int k = 0; k < 3; k++) foot[k] = hip[k] + reach * n[k];
    match_velocity(rider, foot, n, velocity);
}

void rider_foot_limit_plane(dBodyID rider, const float point[3], const float normal[3], float foot[3],
                            float velocity[3]) {
    float s = 0;
    // s is the signed distance, so normal must have length 1. At s = -0.2 the foot moves 0.2 along
    // it.
    for (int k = 0; k < 3; k++) s += (foot[k] - point[k]) * normal[k];
    if (!(s < 0)) return;
    for (int k = 0; k < 3; k++) foot[k] -= s * normal[k];
    match_velocity(rider, foot, normal, velocity);
}

void rider_feet_step(Bike *bike) {
    // A full dab retracts in a quarter of a second, in a crash as well.
    bike->dab = std::fmax(bike->dab - 4 * bike_dt, 0);
    if (bike->crash_counter <= 0) return;
    const BikeModel &m = bike->model;
    dBodyID rider = bike->bodies[BODY_RIDER];
    float hips[2][3];
    world_point(rider, m.left_hip, hips[0]);
    world_point(rider, m.right_hip, hips[1]);
    dReal y[3];
    bike_step_body_axis(rider, 1, y);
    const float down[3] = {(float)-y[0], (float)-y[1], (float)-y[2]};
    // The plane lies one unit below the hips along the rider's own down axis, so his feet stay on
    // the leg side even when he is upside down.
    const float plane[3] = {hips[0][0] + down[0], hips[0][1] + down[1], hips[0][2] + down[2]};
    for (int f = 0; f < 2; f++) {
        float *p = bike->free_feet[f][0], *v = bike->free_feet[f][1];
        // A foot that is no number (a rider thrown by a contact before his
        // feet were placed) starts again at its hip.
        if (!std::isfinite(p[0] + p[1] + p[2] + v[0] + v[1] + v[2]))
            for (int k = 0; k < 3; k++) p[k] = hips[f][k], v[k] = 0;
        for (int k = 0; k < 3; k++) p[k] += v[k] * bike_dt;
        v[1] -= 32 * bike_dt;
        float ground = ground_height(p[0], p[2], -1e30f) + 0.25f;
        if (p[1] < ground) {
            p[1] = ground;
            v[0] = v[1] = v[2] = 0;
        }
        for (int k = 0; k < 3; k++) v[k] *= 0.9375f;
        rider_foot_limit_reach(rider, hips[f], m.thigh_length + m.shin_length, p, v);
        // This limit comes last, so it wins over the ground and the reach when they disagree.
        rider_foot_limit_plane(rider, plane, down, p, v);
    }
}
