// The dab assist: the dab foot, the roll-up push of a slow leaning bike,
// turning a stopped bike on the spot towards its racing line, and the late
// finish of a slow rider. The target it turns towards is on the best racing
// line of the rider's segment, else the next timing gate.
#include "sim/bike_assists.h"
#include "sim/bike_assists_track.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/race_progress.h"
#include "sim/contact.h"
#include "sim/steering.h"
#include "terrain/terrain.h"
#include <cmath>
#include <cstdint>

namespace {

bool has_contact(const Wheel &w) { return w.contact.depth > 0; }

// Completed laps of a bike: 0 before the end of the first lap.
int completed_laps(const Bike *bike) {
    int f = lap_first_count(), n = lap_normal_count();
    if (!race_has_timing_gates() || bike->gates_passed < f || n <= 0) return 0;
    return (bike->gates_passed - f) / n + 1;
}

// A slow rider who completes a lap after the winner has finished is
// finished too.
bool late_finish(const Bike *bike) {
    const Bike *leader = bike_step_race.leader;
    if (!leader) return false;
    int f = lap_first_count(), n = lap_normal_count();
    int g = bike_step_race.laps > 0 ? (bike_step_race.laps - 1) * n + f - 1 : 0;
    int leader_time = bike_gate_time(leader, g);
    if (leader->gates_passed <= g || leader_time < 0) return false;
    int k = completed_laps(bike);
    int own = k > 0 ? f - 1 + (k - 1) * n : 0;
    return bike_gate_time(bike, own) >= leader_time;
}

// Turns a stopped bike on the spot towards its target; true when it did
// the whole turn (and nothing more is to be done this tick).
bool turn_on_the_spot(Bike *bike) {
    float target[3];
    if (!ai_line_target(bike, 0, target)) return false;
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame);
    double d[3] = {target[0] - p[0], target[1] - p[1], target[2] - p[2]};
    dReal zaxis[3];
    bike_step_body_axis(frame, 2, zaxis);
    double zx = zaxis[0], zz = zaxis[2];
    double l2 = zx * zx + zz * zz;
    if (l2 <= 1.0 / 1024) return false;
    double l = std::sqrt(l2);
    zx /= l;
    zz /= l;
    double a = d[0] * zx + d[2] * zz;     // negative when the target lies ahead
    double c = zz * d[0] - zx * d[2];     // sideways
    const dReal up[3] = {0, 1, 0};
    float velocity = (float)(c >= 0 ? -M_PI / 2 : M_PI / 2);
    if (a < 0 && 0.25 * std::fabs(a) > std::fabs(c)) {
        bike_step_body_motor(frame, up, velocity, (float)(std::fabs(c / (0.25 * a)) * 320 * bike->total_mass));
        return false;
    }
    bike_step_body_motor(frame, up, velocity, 320 * bike->total_mass);
    // Carry the bike's weight so that it turns freely.
    float lift = 32 * bike->total_mass;
    if (has_contact(bike->wheels[1])) dBodyAddForce(bike->bodies[BODY_REAR_WHEEL], 0, lift, 0);
    if (has_contact(bike->wheels[0])) dBodyAddForce(bike->bodies[BODY_FRONT_WHEEL], 0, lift, 0);
    return true;
}

void roll_up(Bike *bike, float lean, float v2) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *w = dBodyGetAngularVel(frame);
    dVector3 local;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
    float roll = (float)local[2];
    float al = std::fabs(lean);
    float r = lean >= 0 ? (float)(-M_PI / 8) : (float)(M_PI / 8);
    if (al < M_PI / 16) r = 2 * al * (r > 0 ? 1 : -1);
    float t = 0;
    if (r > 0 && r > roll) t = -400;
    else if (r < 0 && r < roll) t = 400;
    if (al < M_PI / 32) t *= al * 32 / (float)M_PI;
    if (bike->pivot < 0.125f) {
        // Within the lean the rider may ask for, only as far as he steers
        // against it.
        float allowed = 1.25f * steering_lean_limit(v2, bike->max_dab_speed, bike->roll_limit_angle, 32);
        float s = r >= 0 ? -bike->steer : bike->steer;
        float k = bike_step_clamp(2 * (s - 0.5f), 0, 1);
        float g = bike_step_clamp((al - allowed) / 0.25f, 0, 1);
        t *= g + (1 - g) * k;
    }
    if (t == 0 || !std::isfinite(t)) return;
    dReal u[3];
    bike_step_body_axis(frame, 1, u);
    if (u[1] >= 0.707) {
        dBodyAddForceAtRelPos(frame, 0, 0.125 * std::fabs(t), 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(frame, t, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(t), 0, 0, 4, 0);
    }
}

}  // namespace

int ai_line_target(const Bike *bike, int depth, float out[3]) {
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const float frame[3] = {(float)p[0], (float)p[1], (float)p[2]};
    return assist_line_target(bike->autopilot.personality, bike->gates_passed, frame, depth, out);
}

void bike_dab_assist(Bike *bike) {
    // 1-2.
    if (bike->crash_counter > 0) {
        bike->dab = std::fmin(bike->dab + 8 * bike_dt, 1);
        return;
    }
    if (bike->sit == 0) return;
    dBodyID frame = bike->bodies[BODY_FRAME];
    // 3. In the air only with the ground near.
    if (!has_contact(bike->wheels[0])) {
        ContactHit hit;
        if (!current_terrain || !current_terrain->heights) return;
        const dReal *p = dBodyGetPosition(bike->bodies[BODY_RIDER]);
        const float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
        if (!sphere_terrain_deepest(current_terrain, centre, bike->model.rider_position[1] + 1, &hit)) return;
    }
    // 4-5.
    float v2 = bike_step_speed2(frame), d = bike->max_dab_speed;
    if (v2 > d * d) return;
    float lean = body_lean_angle(frame);
    if (v2 > 225 && !(has_contact(bike->wheels[0]) && has_contact(bike->wheels[1]) &&
                      std::fabs(lean) >= 3 * M_PI / 16))
        return;
    // 6-7.
    bike->dab = std::fmin(bike->dab + 8 * bike_dt, 1);
    if ((bike->flags & BIKE_FLAG_ARCADE) || bike->bump_timer > 0) return;
    // 8. Slow and leaning.
    float al = std::fabs(lean);
    if (v2 < 25 && al > M_PI / 8 && al < 1.0995574f && race_has_timing_gates() &&
        bike->gates_passed >= 1 && !bike->finished) {
        if (late_finish(bike)) bike->finished = 1;
        else if ((bike->flags & BIKE_FLAG_DAB_WHEN_STOPPED) && bike->pivot <= 0.125f && turn_on_the_spot(bike))
            return;
    }
    // 9.
    roll_up(bike, lean, v2);
}
