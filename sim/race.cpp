// The race record and the per-tick race step. The order of the step is
// fixed: every contact joint of a tick is made before the one world step
// and emptied right after it, and each bike's own laws run after the step
// so that what they set acts in the next one.
#include "sim/race.h"

#include "core/stream.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/contact.h"
#include "sim/demo.h"
#include "sim/physics_world.h"
#include "sim/race_progress.h"
#include "sim/race_results.h"
#include "sim/state_frame.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

#include <cmath>
#include <cstdint>
#include <vector>

RaceState race_state;
int time_trial_mode = 0;
int false_start_hold = 0;
float start_spot[3] = {0, 0, 0};
float off_course_bias = 10.0f;
float off_course_scale = 1.5f;
int time_trial_best_lap = 0;
int time_trial_last_lap = 0;
int viewed_slot = 0;
RaceNetLink race_net = {0, RACE_NO_SLOT, RACE_NO_SLOT, 0, {0}};

namespace {

const float TICK = 1.0f / 128;
// Frames of a remote bike older than this (ticks) are not extrapolated further.
const int EXTRAPOLATE_MAX = 64;
// The history delay of remote bikes in warm-up.
const int WARM_UP_DELAY = 127;
const float OBJECT_REACH = 6.0f;   // ft either side of a bike searched for statues
const float BAR_DROP_RATE = 8.0f;  // bar state per second
const float BAR_ANGLE = 3.0f * (float)M_PI / 16;
const int FALSE_START_TICKS = 15 * 128;

// Scratch lists for merging object-grid cells; they keep their storage.
std::vector<int> merge_a, merge_b;
Bike *contact_list[RACE_SLOTS];
DemoNetRider demo_net_riders[RACE_SLOTS];

bool finite3(const dReal *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A bike whose pose is no longer a number would carry the fault into every
// body it touches: it is kept out of contacts and out of the world step.
bool bike_pose_finite(const Bike *bike) {
    return finite3(dBodyGetPosition(bike->bodies[BODY_FRAME])) &&
           finite3(dBodyGetLinearVel(bike->bodies[BODY_FRAME])) &&
           finite3(dBodyGetPosition(bike->bodies[BODY_RIDER]));
}

float frame_speed(const Bike *bike) {
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    double s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::isfinite(s) ? (float)s : 0.0f;
}

bool remote_fresh(int slot) { return (race_state.tick - race_net.last_update_tick[slot]) * TICK < 1.0f; }

bool local_slot_valid() { return race_net.local_slot >= 0 && race_net.local_slot < RACE_SLOTS; }

bool racing_online() { return race_net.local_start_gate != RACE_NO_SLOT; }

// The sorted statue indices of the grid cells within reach of (x, z).
const std::vector<int> &statues_near(float x, float z) {
    float size = current_terrain->world_size;
    int c0 = object_grid_cell(x - OBJECT_REACH, size), c1 = object_grid_cell(x + OBJECT_REACH, size);
    int r0 = object_grid_cell(z - OBJECT_REACH, size), r1 = object_grid_cell(z + OBJECT_REACH, size);
    merge_a.clear();
    for (int r = r0; r <= r1; r++) {
        for (int c = c0; c <= c1; c++) {
            const DynArray &cell = object_grid.cells[c + OBJECT_GRID_SIDE * r];
            const int *list = (const int *)cell.data;
            merge_b.clear();
            size_t i = 0;
            int j = 0;
            while (i < merge_a.size() || j < cell.count) {
                int next;
                if (j >= cell.count || (i < merge_a.size() && merge_a[i] < list[j]))
                    next = merge_a[i++];
                else if (i >= merge_a.size() || list[j] < merge_a[i])
                    next = list[j++];
                else
                    next = merge_a[i++], j++;
                if (merge_b.empty() || merge_b.back() != next) merge_b.push_back(next);
            }
            merge_a.swap(merge_b);
        }
    }
    return merge_a;
}

void kind_zero_controls_held(Bike *bike) {
    bike_set_front_brake(bike, 1);
    bike_set_rear_brake(bike, 1);
    bike_set_pivot(bike, 0);
    bike_set_clutch(bike, 0);
    bike_set_throttle(bike, 0);
    bike_set_sit(bike, 1);
}

// Step 1: online, the bikes that outside frames drive.
void race_move_remote_bikes() {
    RaceState &r = race_state;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        Bike *bike = r.bikes[slot];
        if (!bike || r.kinds[slot] != BIKE_KIND_FRAMES) continue;
        if (!racing_online()) {
            uint8_t frame[STATE_FRAME_BYTES];
            state_frame_history_sample(&bike_state_histories[slot], bike, frame, r.tick - WARM_UP_DELAY);
            bike_apply_state_frame(bike, frame, 5, 1, r.tick);
        } else {
            int n = r.tick - race_net.last_update_tick[slot];
            if (n > 0) bike_extrapolate(bike, n < EXTRAPOLATE_MAX ? n : EXTRAPOLATE_MAX);
        }
    }
}

// Step 3 offline: every bike that is not replayed, fastest first.
void race_contacts_offline() {
    RaceState &r = race_state;
    int n = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        Bike *bike = r.bikes[slot];
        if (!bike || r.kinds[slot] == BIKE_KIND_FRAMES || !bike_pose_finite(bike)) continue;
        bike_collide_objects(bike);
        contact_list[n++] = bike;
    }
    heap_sort(contact_list, n, sizeof(Bike *), bike_compare_speed);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) bikes_collide(contact_list[i], contact_list[j], 0, r.tick);
}

// Step 3 online: only the local bike touches anything.
void race_contacts_online() {
    RaceState &r = race_state;
    Bike *local = local_slot_valid() ? r.bikes[race_net.local_slot] : nullptr;
    if (local && !bike_pose_finite(local)) local = nullptr;
    int local_off = local ? bike_is_off_course(local) : 0;
    int n = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        Bike *bike = r.bikes[slot];
        if (!bike || r.kinds[slot] != BIKE_KIND_FRAMES || !bike_pose_finite(bike)) continue;
        if (!local || (remote_fresh(slot) && (local_off || !bike_is_off_course(bike)))) contact_list[n++] = bike;
    }
    if (!local) return;
    bike_collide_objects(local);
    if (!racing_online()) return;
    heap_sort(contact_list, n, sizeof(Bike *), bike_compare_speed);
    for (int k = 0; k < n; k++) bikes_collide(local, contact_list[k], 1, r.tick);
}

// Step 9: each bike's own work after the world step.
void race_step_bikes() {
    RaceState &r = race_state;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        Bike *bike = r.bikes[slot];
        if (!bike) continue;
        BikeKind kind = r.kinds[slot];
        if (!bike_pose_finite(bike)) {
            bike_disable_bodies(bike);
            continue;
        }
        // A robot's auto pilot drives it here (autopilot_step).
        if (race_net.online && kind == BIKE_KIND_FRAMES) bike_disable_bodies(bike);
        if (race_net.online && kind == BIKE_KIND_LOCAL) race_false_start_rule(bike);
        bike_physics_step(bike, kind != BIKE_KIND_FRAMES);
        // Gate passing, lap results and line recording join here
        // (bike_gates_and_lines): offline for every bike, online for the
        // local one.
    }
}

// Step 14: the next frame of every demo rider.
void race_play_demo() {
    if (!demo_playback) return;
    DemoRace view;
    race_demo_view(&view);
    int heard[DEMO_SLOTS];
    demo_play_tick(&view, heard);
    // The engine sound of each slot takes gain heard[slot] here (1 heard,
    // 0 silent, -1 unchanged).
}

// Copies the lap just ridden over the ghost's file.
void time_trial_keep_lap() {
    std::string from = demo_track_file(track_name.c_str(), "lastlap.kvdemo");
    std::string to = demo_track_file(track_name.c_str(), "fastlap.kvdemo");
    Stream *in = stream_new(from.c_str(), "rb");
    if (!in) return;
    Stream *out = stream_new(to.c_str(), "wb");
    if (out) {
        char block[1024];
        int n;
        while ((n = stream_read(in, block, sizeof block)) > 0)
            if (stream_write(out, block, n) != n) break;
        stream_delete(out);
    }
    stream_delete(in);
}

// Step 15: the ghost completing a lap may set the best time.
void time_trial_ghost_lap(int before) {
    Bike *ghost = race_state.bikes[1];
    if (!ghost || bike_lap_and_gate(ghost) == before) return;
    int t = time_trial_lap_ticks(ghost);
    if (t > 0 && (t < time_trial_best_lap || time_trial_best_lap == 0)) time_trial_best_lap = t;
}

// Step 16: the player completing a lap starts the next one against the
// fastest lap so far.
void time_trial_player_lap(int before) {
    RaceState &r = race_state;
    Bike *player = r.bikes[0];
    if (!player || bike_lap_and_gate(player) == before) return;
    int player_gates = player->gates_passed;
    int ghost_gates = r.bikes[1] ? r.bikes[1]->gates_passed : -1;
    if (demo_playback) demo_close_playback();
    demo_close_recording();
    for (int slot = 1; slot < RACE_SLOTS; slot++) race_free_slot(slot);
    if (!race_has_timing_gates()) return;

    std::string fastlap = demo_track_file(track_name.c_str(), "fastlap.kvdemo");
    Stream *probe = stream_new(fastlap.c_str(), "rb");
    bool had_fastlap = probe != nullptr;
    if (probe) stream_delete(probe);
    int t = time_trial_lap_ticks(player);
    time_trial_last_lap = t;
    if (t > 0 && (t < time_trial_best_lap || time_trial_best_lap == 0)) time_trial_best_lap = t;
    if (!had_fastlap || (player_gates > ghost_gates && t > 0)) time_trial_keep_lap();

    demo_read_header(track_name.c_str(), 1, &r.duration_ticks, &r.laps, &r.drop_tick);
    DemoRace view;
    race_demo_view(&view);
    demo_write_header(&view);

    int g = lap_first_count() - 1;
    if (g < 0) g = 0;
    int riders = demo_rider_count < RACE_SLOTS - 1 ? demo_rider_count : RACE_SLOTS - 1;
    for (int i = 0; i < riders; i++) {
        const DemoRider &d = demo_riders[i];
        Bike *ghost = bike_create(bike_model_alias_resolve(d.model ? d.model : ""), i + 1,
                                  d.race_number ? d.race_number : "", d.gear_texture, d.helmet_texture,
                                  d.bike_texture, d.wheels_texture);
        r.bikes[i + 1] = ghost;
        r.kinds[i + 1] = BIKE_KIND_FRAMES;
        // The ghost's engine sound is set up here (engine_sound_setup).
        bike_disable_bodies(ghost);
        bike_reset_to_gate(ghost, g);
    }
    bike_reset_to_gate(player, g);
    // The player stands on the finish line: the gate passing
    // (bike_gates_and_lines) registers the crossing again here, so that the
    // next lap starts now.
    race_update_results();
}

}  // namespace

Bike *race_bike(int slot) { return slot >= 0 && slot < RACE_SLOTS ? race_state.bikes[slot] : nullptr; }

BikeKind race_kind(int slot) { return slot >= 0 && slot < RACE_SLOTS ? race_state.kinds[slot] : BIKE_KIND_FRAMES; }

void race_free_slot(int slot) {
    if (slot < 0 || slot >= RACE_SLOTS) return;
    // The slot's engine sound is freed here.
    if (race_state.bikes[slot]) bike_free(race_state.bikes[slot]);
    race_state.bikes[slot] = nullptr;
    race_state.kinds[slot] = BIKE_KIND_FRAMES;
}

void race_demo_view(DemoRace *out) {
    const RaceState &r = race_state;
    out->bikes = r.bikes;
    out->kinds = r.kinds;
    out->tick = r.tick;
    out->duration_ticks = r.duration_ticks;
    out->laps = r.laps;
    out->drop_tick = r.drop_tick;
    out->track_name = track_name.c_str();
    out->time_trial = time_trial_mode;
    out->online = race_net.online;
    out->local_start_gate = race_net.local_start_gate;
    out->local_slot = race_net.local_slot;
    out->net = nullptr;
    if (race_net.online) {
        // The rider appearance texts come from the multiplayer roster.
        for (int slot = 0; slot < RACE_SLOTS; slot++)
            demo_net_riders[slot] = DemoNetRider{nullptr, nullptr, nullptr, nullptr, race_net.last_update_tick[slot]};
        out->net = demo_net_riders;
    }
}

int bike_compare_speed(const void *a, const void *b) {
    float sa = frame_speed(*(Bike *const *)a), sb = frame_speed(*(Bike *const *)b);
    if (sa > sb) return -1;
    if (sa < sb) return 1;
    return 0;
}

void bike_collide_objects(Bike *bike) {
    bike_collide_terrain(bike);
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    if (!std::isfinite(p[0]) || !std::isfinite(p[2]) || !track_statues.data) return;
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<int> &near = statues_near((float)p[0], (float)p[2]);
    for (int index : near) {
        if (index < 0 || index >= track_statues.count) continue;
        Statue *s = (Statue *)dynarray_get(&track_statues, index);
        if (!s->shape) continue;
        const float position[3] = {s->x, s->y, s->z};
        const float *rotation = s->angle >= STATUE_FACING_ANGLE ? identity : s->orientation;
        if (bike_collide_one_object(bike, s->shape, nullptr, position, rotation)) s->last_contact = race_state.tick;
    }
}

int bike_is_off_course(Bike *bike) {
    const RaceState &r = race_state;
    int a = bike->gates_passed;
    int b = a == 0 ? r.drop_tick : bike_gate_time(bike, a - 1);
    float now = r.tick * TICK;
    if (b * TICK + off_course_bias > now) return 0;
    if (bike_check_finished(bike)) return 1;
    if (live_standings_count <= 1) return 0;
    for (int k = 0; k < live_standings_count; k++) {
        const Bike *other = race_bike(live_standings[k].slot);
        if (!other) continue;
        if (other->gates_passed <= a) return 0;
        int t0 = bike_gate_time(other, a - 1), t1 = bike_gate_time(other, a);
        if (t0 == -1 || t1 == -1) continue;
        return b * TICK + (t1 - t0) * TICK * off_course_scale + off_course_bias <= now;
    }
    return 0;
}

void race_false_start_rule(Bike *bike) {
    const RaceState &r = race_state;
    if (false_start_hold > 0) {
        false_start_hold--;
        kind_zero_controls_held(bike);
        return;
    }
    if (r.tick > r.drop_tick) return;
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    double dx = p[0] - start_spot[0], dy = p[1] - start_spot[1], dz = p[2] - start_spot[2];
    double d2 = dx * dx + dy * dy + dz * dz;
    // A pose that is not a number has left its spot too.
    if (d2 >= 9.0 || !std::isfinite(d2)) {
        false_start_hold = FALSE_START_TICKS + (r.drop_tick - r.tick);
        console_print("15 second false start penalty");
    }
}

void race_start_gates_step() {
    const RaceState &r = race_state;
    if (r.tick * TICK > r.drop_tick * TICK + 10.0f) return;
    for (int i = 0; i < start_gate_count && i < START_GATE_SLOTS; i++) {
        StartGate &gate = start_gates[i];
        if (gate.statue < 0 || gate.statue >= track_statues.count || !(gate.bar > 0)) continue;
        Statue *s = (Statue *)dynarray_get(&track_statues, gate.statue);
        if (r.tick > r.drop_tick && s->last_contact != r.tick) {
            gate.bar -= BAR_DROP_RATE * TICK;
            if (gate.bar < 0) gate.bar = 0;
        }
        float base[9];
        object_orient_on_terrain(base, s->x, s->z, s->angle);
        float a = gate.bar * BAR_ANGLE, c = std::cos(a), sn = std::sin(a);
        const float turn[9] = {1, 0, 0, 0, c, sn, 0, -sn, c};
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++) {
                float v = 0;
                for (int k = 0; k < 3; k++) v += base[3 * row + k] * turn[3 * k + col];
                s->orientation[3 * row + col] = v;
            }
    }
}

int time_trial_lap_ticks(const Bike *bike) {
    int f = lap_first_count(), n = lap_normal_count();
    if (!bike || f < 1 || n < 1) return 0;
    for (int p = f - 1; p <= f + n - 1; p++)
        if (bike_gate_time(bike, p) == -1) return 0;
    return bike_gate_time(bike, f + n - 1) - bike_gate_time(bike, f - 1);
}

void race_step() {
    RaceState &r = race_state;
    bike_step_race.tick = r.tick;
    bike_step_race.drop_tick = r.drop_tick;
    bike_step_race.laps = r.final_lap;
    bike_step_race.leader = standings_leader();

    // 1
    if (race_net.online) race_move_remote_bikes();
    // 2
    int player_laps = bike_lap_and_gate(r.bikes[0]), ghost_laps = bike_lap_and_gate(r.bikes[1]);
    // 3
    if (race_net.online)
        race_contacts_online();
    else
        race_contacts_offline();
    // 4: roost is thrown here, every occupied slot in turn from tick mod n
    // (bike_emit_roost).
    // 5-7
    if (race_net.online)
        for (int slot = 0; slot < RACE_SLOTS; slot++)
            if (r.bikes[slot] && r.kinds[slot] == BIKE_KIND_FRAMES) bike_save_velocities(r.bikes[slot]);
    dWorldStep(physics_world, TICK);
    dJointGroupEmpty(physics_contacts);
    if (race_net.online)
        for (int slot = 0; slot < RACE_SLOTS; slot++)
            if (r.bikes[slot] && r.kinds[slot] == BIKE_KIND_FRAMES) bike_restore_velocities(r.bikes[slot]);
    // 8: wheel ruts are laid here when "--erode" is set (bike_apply_ruts).
    // 9
    race_step_bikes();
    // 10: the roost particles move here (roost_update).
    // 11
    race_start_gates_step();
    // 12
    r.tick++;
    if (race_net.online && r.tick % 512 == 511) race_update_results();
    // 13
    if (demo_recording) {
        DemoRace view;
        race_demo_view(&view);
        demo_write_frames(&view);
    }
    // 14
    race_play_demo();
    // 15, 16
    if (time_trial_mode) {
        time_trial_ghost_lap(ghost_laps);
        time_trial_player_lap(player_laps);
    }
}
