// The race reset, the robot roster and start grid, the time-trial
// placement and the race teardown. The reset's steps run in a fixed order:
// the old race is taken down completely (lines remembered, demos closed,
// bikes freed) before the track is chosen, and every bike is created and
// standing before demos, results and the viewed slot are set up.
#include "sim/race_reset.h"

#include "core/model.h"
#include "core/random.h"
#include "core/stream.h"
#include "core/texture.h"
#include "platform/vexa_log.h"
#include "sim/bike_models.h"
#include "sim/contact.h"
#include "sim/demo.h"
#include "sim/lines.h"
#include "sim/physics_world.h"
#include "sim/race_progress.h"
#include "sim/race_results.h"
#include "sim/state_frame.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Builds a race from nothing and takes it down again. race_reset shuffles the robot roster, clears
// the old race, picks the track, settles who rides and who is watched, then creates the bikes slot
// by slot. For each slot a grid code selects the rider's look and what drives the bike, a spot is
// computed, and the bike is raised there until it clears the terrain. The time trial then moves
// its single bike to a gate shortly before the lap finish. Most steps write race_state, and
// roster_order is shared between the shuffle and the robots that draw from it.
const RobotRosterEntry robot_roster[ROBOT_ROSTER_SIZE] = {
    {"20", "brevin", "kx125", 1, 1, 0},
    {"21", "brevin", "kx125", 2, 2, 0},
    {"22", "brevin", "kx125", 3, 3, 0},
    {"23", "brevin", "kx125", 1, 0, 1},
    {"24", "brevin", "kx125", 1, 0, 0},
    {"25", "brevin", "yz125", 2, 1, 0},
    {"26", "brevin", "yz125", 3, 2, 0},
    {"27", "brevin", "yz125", 1, 2, 1},
    {"28", "brevin", "yz125", 1, 3, 0},
    {"29", "brevin", "yz125", 2, 1, 0},
    {"30", "brevin", "cr125", 3, 0, 0},
    {"31", "brevin", "cr125", 1, 1, 1},
    {"32", "brevin", "cr125", 1, 2, 0},
    {"33", "brevin", "cr125", 2, 3, 0},
    {"34", "brevin", "cr125", 3, 1, 0},
    {"35", "brevin", "rm125", 1, 0, 1},
    {"36", "brevin", "rm125", 1, 1, 0},
    {"37", "brevin", "rm125", 2, 2, 0},
    {"38", "brevin", "rm125", 3, 3, 0},
    {"39", "brevin", "rm125", 0, 1, 0},
    {"40", "olvar", "crf250", 1, 1, 0},
    {"41", "olvar", "crf250", 2, 2, 0},
    {"42", "olvar", "crf250", 3, 3, 0},
    {"43", "olvar", "crf250", 0, 0, 0},
    {"44", "olvar", "crf250", 1, 2, 0},
    {"45", "olvar", "kx250f", 2, 3, 0},
    {"46", "olvar", "kx250f", 3, 1, 0},
    {"47", "olvar", "kx250f", 0, 1, 0},
    {"48", "olvar", "kx250f", 1, 3, 0},
    {"49", "olvar", "kx250f", 2, 1, 0},
    {"50", "olvar", "rmz250", 3, 2, 0},
    {"51", "olvar", "rmz250", 0, 0, 0},
    {"52", "olvar", "rmz250", 1, 1, 0},
    {"53", "olvar", "rmz250", 2, 2, 0},
    {"54", "olvar", "yz250f", 3, 3, 0},
    {"55", "olvar", "yz250f", 0, 1, 0},
    {"56", "olvar", "yz250f", 1, 2, 0},
    {"57", "olvar", "yz250f", 2, 3, 0},
    {"58", "olvar", "yz250f", 3, 1, 0},
    {"59", "olvar", "yz250f_se(2006)", 0, 0, 0},
    {"60", "brevin", "crf250", 1, 3, 0},
    {"61", "brevin", "crf250", 2, 1, 0},
    {"62", "brevin", "crf250", 3, 2, 0},
    {"63", "brevin", "crf250", 0, 1, 0},
    {"64", "brevin", "crf250", 1, 1, 0},
    {"65", "brevin", "kx250f", 2, 2, 0},
    {"66", "brevin", "kx250f", 3, 3, 0},
    {"67", "brevin", "kx250f", 0, 0, 0},
    {"68", "brevin", "kx250f", 1, 2, 0},
    {"69", "brevin", "kx250f", 2, 3, 0},
    {"70", "brevin", "rmz250", 3, 1, 0},
    {"71", "brevin", "rmz250", 0, 1, 0},
    {"72", "brevin", "rmz250", 1, 3, 0},
    {"73", "brevin", "rmz250", 2, 1, 0},
    {"74", "brevin", "rmz250", 3, 2, 0},
    {"75", "brevin", "yz250f", 0, 0, 0},
    {"76", "brevin", "yz250f", 1, 1, 0},
    {"77", "brevin", "yz250f", 2, 2, 0},
    {"78", "brevin", "yz250f", 3, 3, 0},
    {"79", "brevin", "yz250f_se(2006)", 0, 0, 0},
    {"80", "tamsen", "crf250", 1, 1, 1},
    {"81", "tamsen", "crf250", 2, 2, 2},
    {"82", "tamsen", "crf250", 1, 1, 1},
    {"83", "tamsen", "crf250", 2, 2, 2},
    {"84", "tamsen", "crf250", 1, 1, 1},
    {"85", "tamsen", "kx250f", 2, 2, 2},
    {"86", "tamsen", "kx250f", 1, 1, 1},
    {"87", "tamsen", "kx250f", 2, 2, 2},
    {"88", "tamsen", "kx250f", 1, 1, 1},
    {"89", "tamsen", "kx250f", 2, 2, 2},
    {"90", "tamsen", "yz250f", 1, 1, 1},
    {"91", "tamsen", "yz250f", 2, 2, 2},
    {"92", "tamsen", "yz250f", 1, 1, 1},
    {"93", "tamsen", "yz250f", 2, 2, 2},
    {"94", "tamsen", "yz250f", 1, 1, 1},
    {"95", "tamsen", "rmz250", 2, 2, 2},
    {"96", "tamsen", "rmz250", 1, 1, 1},
    {"97", "tamsen", "rmz250", 2, 2, 2},
    {"98", "tamsen", "rmz250", 1, 1, 1},
    {"99", "tamsen", "rmz250", 2, 2, 2},
};

// A permutation of roster indices. roster_shuffle fills it and roster_take swaps places in it, so
// every index stays present once.
int roster_order[ROBOT_ROSTER_SIZE];
RaceRiderLook race_player_look = {"999", "", "", "", "", ""};
RaceRiderLook race_net_looks[RACE_SLOTS];
std::string race_track_choice;
std::string race_server_track;
// Forces a reload even when the wanted track is already in memory; race_choose_track clears it as
// the reload begins.
int race_reload_requested = 0;

namespace {

// 5 seconds at 128 ticks each.
const int BOARD_TICKS = 640;
// 38400 ticks, five minutes. The offline drop tick is drawn below 1920, so a time trial starts
// with its clock well past it.
const int TIME_TRIAL_START_TICK = 300 * 128;
const float GRID_ROW_SPACING = 10.0f;  // ft between rows behind a start gate
const float DROP_STEP = 0.25f;         // ft the bike is raised per try
// Tries before a bike is left where it is: 1024 ft above its first height,
// far above anything a track holds (a terrain that is not a number would
// report contact for ever).
const int DROP_TRIES = 4096;

void loading(const char *message) {
    if (track_gfx.loading_screen) track_gfx.loading_screen(message);
}

std::string variant(const char *stem, int k) {
    // 0 means the standard texture, returned as an empty string that or_null later turns into a
    // null pointer. variant("wheels", 2) gives "@wheels-alt2.png". The stem is cut at 60
    // characters so that the suffix still fits the buffer.
    if (k <= 0) return std::string();
    char text[96];
    snprintf(text, sizeof text, "@%.60s-alt%d.png", stem, k);
    return text;
}

// The pointer belongs to the string and lasts as long as it does, so the caller must keep the
// string alive across the call that uses it.
const char *or_null(const std::string &s) { return s.empty() ? nullptr : s.c_str(); }

// The height sample nearest (x, z) as the grid stores it, clamped to the grid.
float grid_height(float x, float z) {
    const Terrain *t = current_terrain;
    // Written as a negated test so that a cell size that is not a number is rejected along with
    // zero and negatives.
    if (!t->heights || t->size <= 0 || !(t->cell > 0)) return 0;
    auto index = [&](float v) {
        // Truncation picks the sample at or below v: with a cell of 2, 7.9 gives index 3. Negative
        // and not-a-number values fail the first test and give 0. The upper limit is applied while
        // i is still a float, because casting an out-of-range float to int is undefined.
        float i = std::trunc(v / t->cell);
        if (!(i >= 0)) return 0;
        if (i > t->size - 1) return t->size - 1;
        return (int)i;
    };
    float h = t->heights[index(x) + t->size * index(z)];
    return std::isfinite(h) ? h : 0;
}

void race_demo_frames_of_tick() {
    DemoRace view;
    race_demo_view(&view);
    if (demo_recording) demo_write_frames(&view);
    if (demo_playback) {
        int heard[DEMO_SLOTS];
        demo_play_tick(&view, heard);
        // The engine sound of each slot takes gain heard[slot] here.
    }
}

void free_all_bikes() {
    vexa_log("Deallocating bikes\n");
    for (int slot = 0; slot < RACE_SLOTS; slot++) race_free_slot(slot);
    // Without this the standings would still list slots whose bikes are gone, and standings_leader
    // would look them up.
    live_standings_count = 0;
    vexa_log("Finished deallocating bikes\n");
}

// Step 7: the track of the race, loaded when it is not the one in memory.
int race_choose_track(int play_demo) {
    RaceState &r = race_state;
    std::string want = race_net.online ? race_server_track : race_track_choice;
    // The demo header fills in duration, laps and drop tick, so race_reset must have set its own
    // values before this call or they would overwrite the demo's. The demo's track replaces the
    // wanted one just when the header could be read.
    if (play_demo && demo_read_header(want.c_str(), time_trial_mode, &r.duration_ticks, &r.laps, &r.drop_tick))
        want = demo_track_name;
    bool loaded = current_terrain->heights != nullptr;
    // The same track is kept between races to save the load. Online, a terrain modified since it
    // was loaded is loaded again even under the same name.
    if (!loaded || want != track_name || race_reload_requested || (race_net.online && current_terrain->modified)) {
        race_reload_requested = 0;
        if (loaded) track_unload();
        asset_generation++;
        model_generation++;
        // Counting restarts with the new track, so the figure printed at the end of the reset
        // covers what was loaded from here on.
        texture_memory = 0;
        track_name = want;
        // On failure the old track is already unloaded and the bikes are freed, so the caller has
        // to stop the reset here.
        if (!track_load()) return 0;
    }
    if (race_net.online) current_terrain->edit_lock = 1;
    return 1;
}

// Step 9: who is watched, and only one player.
void race_choose_viewed(int grid[RACE_SLOTS]) {
    int j = RACE_NO_SLOT;
    for (int m = 0; m < RACE_SLOTS && j == RACE_NO_SLOT; m++)
        if (grid[m] != GRID_EMPTY) j = m;
    // Demo riders are put into empty slots later, so an empty grid is fine during a demo and no
    // robot is added.
    if (demo_rider_count > 0) {
        viewed_slot = j == RACE_NO_SLOT ? 0 : j;
    } else if (j == RACE_NO_SLOT) {
        grid[0] = GRID_ROBOT;  // a lone robot rides
        viewed_slot = 0;
    } else {
        viewed_slot = j;
    }
    // The first local slot wins and takes the view; further ones are emptied. With a robot in 3
    // and local codes in 5 and 9, the view moves from 3 to 5 and 9 is cleared. This has to happen
    // before placement, as start_spot and false_start_hold hold the state of one local bike.
    bool seen = false;
    for (int m = 0; m < RACE_SLOTS; m++) {
        if (grid[m] != GRID_LOCAL) continue;
        if (seen) {
            grid[m] = GRID_EMPTY;
        } else {
            viewed_slot = m;
            seen = true;
        }
    }
}

bool robot_code(int code) {
    // Codes from GRID_ROBOT_NUMBER up carry a race number as their offset, so the last test is a
    // range and not an equality.
    return code == GRID_ROBOT || code == GRID_ROBOT_125 || code == GRID_ROBOT_250 || code >= GRID_ROBOT_NUMBER;
}

// Step 11 for one slot.
void race_place_slot(int m, int code, int *robots, int *demo_next) {
    RaceState &r = race_state;
    RaceRiderLook look;
    // Network and demo riders keep this default; the local and robot branches replace it.
    BikeKind kind = BIKE_KIND_FRAMES;
    if (code == GRID_LOCAL) {
        kind = BIKE_KIND_LOCAL;
        look = race_net.online ? race_net_looks[m] : race_player_look;
    } else if (robot_code(code)) {
        kind = BIKE_KIND_ROBOT;
        // *robots counts the robots placed so far and serves as the place in roster_order, which
        // gives each new robot the next entry.
        const RobotRosterEntry &e = robot_roster[roster_take(code, *robots, &look.number)];
        look.model = e.model;
        look.gear_texture = roster_gear_texture(e);
        look.helmet_texture = roster_helmet_texture(e);
        look.bike_texture = roster_bike_texture(e);
        look.wheels_texture = roster_wheels_texture(e);
    } else if (code == GRID_REMOTE) {
        // A remote rider's look comes from race_net_looks, which must be filled in for this slot
        // before the reset.
        look = race_net_looks[m];
    } else if (code == GRID_EMPTY && *demo_next < demo_rider_count && *demo_next < DEMO_SLOTS) {
        // Demo riders fill the empty slots in order, one per slot. The shared counter carries the
        // position from slot to slot.
        const DemoRider &d = demo_riders[(*demo_next)++];
        // A std::string must not be built from a null pointer, so absent demo strings become empty
        // ones.
        look = RaceRiderLook{d.race_number ? d.race_number : "", d.model ? d.model : "",
                             d.gear_texture ? d.gear_texture : "", d.helmet_texture ? d.helmet_texture : "",
                             d.bike_texture ? d.bike_texture : "", d.wheels_texture ? d.wheels_texture : ""};
    } else {
        // An empty slot, or a code no grid knows.
        r.kinds[m] = BIKE_KIND_FRAMES;
        return;
    }
    r.kinds[m] = kind;
    // Riders without a model name get the first listed model, so the list must not be empty.
    if (look.model.empty()) look.model = bike_model_list()[0]->name;

    float x, z, heading;
    race_grid_spot(m, code, &x, &z, &heading);
    // The number and texture pointers refer to strings in look, which stays in scope until the
    // slot is done.
    Bike *bike = bike_create(bike_model_alias_resolve(look.model.c_str()), m, look.number.c_str(),
                             or_null(look.gear_texture), or_null(look.helmet_texture), or_null(look.bike_texture),
                             or_null(look.wheels_texture));
    r.bikes[m] = bike;
    // The slot's engine sound is set up here, with the bike texture as its
    // hint (engine_sound_setup).
    race_drop_bike(bike, x, z, heading);
    if (kind == BIKE_KIND_LOCAL) {
        false_start_hold = 0;
        // Read after the drop, so start_spot is where the bike really stands and not the computed
        // grid point. The false-start rule measures from it.
        const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        for (int k = 0; k < 3; k++) start_spot[k] = (float)p[k];
    }
    // A bike fed by outside state frames gets its bodies disabled; the ones driven here, by the
    // player or the auto pilot, get theirs enabled.
    if (kind == BIKE_KIND_FRAMES)
        bike_disable_bodies(bike);
    else
        bike_enable_bodies(bike);
    if (kind == BIKE_KIND_ROBOT) {
        // The auto pilot personality is chosen here: "tester" under
        // "--practice", else the roster entry's (bike_set_personality).
        (*robots)++;
    }
}

}  // namespace

std::string roster_gear_texture(const RobotRosterEntry &e) { return variant("rider_body", e.gear_k); }
std::string roster_helmet_texture(const RobotRosterEntry &e) { return variant("rider_head", e.helmet_k); }
// The stem is the model name itself, so a crf250 with variant 1 uses "@crf250-alt1.png". The
// wheels take the same variant number as the bike.
std::string roster_bike_texture(const RobotRosterEntry &e) { return variant(e.model, e.bike_k); }
std::string roster_wheels_texture(const RobotRosterEntry &e) { return variant("wheels", e.bike_k); }

// The order depends on the seed alone, so the same seed gives the same order. The generator is
// left seeded, and race_reset later draws the gate-drop time from it.
void roster_shuffle(uint32_t seed) {
    for (int i = 0; i < ROBOT_ROSTER_SIZE; i++) roster_order[i] = i;
    mt_seed(seed);
    for (int i = ROBOT_ROSTER_SIZE - 1; i >= 1; i--) {
        // The modulus is i and not i + 1, so j is below i and each step really swaps two places.
        // The result is a single cycle in which no entry keeps its original place. Starting the
        // countdown at the last index and stopping at 1 also keeps the modulus from being zero.
        int j = (int)((mt_rand() >> 16) % (uint32_t)i);
        int t = roster_order[i];
        roster_order[i] = roster_order[j];
        roster_order[j] = t;
    }
}

int roster_take(int code, int v, std::string *number) {
    // More robots than roster entries ride the roster round again.
    int at = ((v % ROBOT_ROSTER_SIZE) + ROBOT_ROSTER_SIZE) % ROBOT_ROSTER_SIZE;
    // Swapping rather than overwriting keeps roster_order a permutation. Places before at are left
    // alone, so during the first round no entry is handed out twice.
    auto swap_in = [&](int k) {
        int t = roster_order[k];
        roster_order[k] = roster_order[at];
        roster_order[at] = t;
    };
    char wanted[16] = "";
    if (code >= GRID_ROBOT_NUMBER) snprintf(wanted, sizeof wanted, "%d", code - GRID_ROBOT_NUMBER);
    // Looks behind the current place for an entry that fits the code and brings it forward. The
    // entry at the current place is not tested: if it is the sole match it simply stays. A plain
    // GRID_ROBOT matches nothing here and takes whatever the shuffle put there.
    for (int k = ROBOT_ROSTER_SIZE - 1; k > at; k--) {
        const RobotRosterEntry &e = robot_roster[roster_order[k]];
        bool hit = (code == GRID_ROBOT_125 && strstr(e.model, "125")) ||
                   (code == GRID_ROBOT_250 && strstr(e.model, "250")) ||
                   (code >= GRID_ROBOT_NUMBER && strcmp(e.number, wanted) == 0);
        if (hit) {
            swap_in(k);
            break;
        }
    }
    int entry = roster_order[at];
    // A requested number is kept even when no roster entry has it: asking for 150 gives the look
    // of the entry at this place with "150" on the bike.
    if (number) *number = code >= GRID_ROBOT_NUMBER ? wanted : robot_roster[entry].number;
    return entry;
}

void race_grid_spot(int slot, int code, float *x, float *z, float *heading) {
    *heading = 0;
    if (race_net.online && code != GRID_LOCAL) {
        *x = 25.0f * (slot + 1);
        *z = 25.0f;
        return;
    }
    int s = slot;
    bool warm_up = false;
    if (race_net.online) {
        // Online the start gate assigned to the local rider replaces the slot number. A value
        // outside the gate range counts as warm-up and uses the first gate.
        s = race_net.local_start_gate;
        if (s < 0 || s >= START_GATE_SLOTS) {
            s = 0;
            warm_up = true;
        }
    }
    float half = current_terrain->world_size / 2;
    int count = start_gate_count < START_GATE_SLOTS ? start_gate_count : START_GATE_SLOTS;
    if (count > 0) {
        const StartGate &gate = start_gates[s % count];
        // Riders beyond the last gate line up in further rows. With 40 gates, s = 45 gets gate 5
        // in row 1, 10 * (1 + 1/16) = 10.625 ft back. The sixteenth keeps even the first row 0.625
        // ft behind its gate. s / count must stay an integer division, since it is the row number.
        float back = GRID_ROW_SPACING * (s / count + 1.0f / 16);
        float a = std::isfinite(gate.angle) ? gate.angle : 0.0f;
        *x = gate.position[0] + back * std::sin(a);
        *z = gate.position[2] + back * std::cos(a);
        *heading = a;
    } else {
        *x = warm_up ? half : half + 5.0f * s;
        *z = half;
    }
}

void race_drop_bike(Bike *bike, float x, float z, float heading) {
    // A position that is not finite would spoil the height lookup and the bodies, so the bike goes
    // to the middle of the terrain instead.
    if (!std::isfinite(x) || !std::isfinite(z)) x = z = current_terrain->world_size / 2;
    if (!std::isfinite(heading)) heading = 0;
    float h = grid_height(x, z);
    for (int k = 0; k < DROP_TRIES; k++) {
        // Each try starts from a fresh pose, so the turn and move of an earlier try do not pile
        // up. From a ground height of 12 ft, contact at 12 and 12.25 and none at 12.5 leaves the
        // bike at 12.5.
        bike_reset(bike);
        bike_set_orientation(bike, 0, 1, 0, heading);
        bike_translate(bike, x, h, z);
        h += DROP_STEP;
        if (!bike_collide_terrain(bike)) break;
    }
}

// A null codes pointer asks for a time trial; otherwise it must point to RACE_SLOTS codes. Returns
// 1 when the race is ready and 0 when the track could not be loaded, in which case the old bikes
// are already gone. Both exits log the NOFLUSH line that pairs with the FLUSH at the top, and a
// new early return must do the same.
int race_reset(const int *codes, int play_demo, int record, int duration_ticks, int laps, int skill) {
    RaceState &r = race_state;
    // 1
    vexa_log("\x13" "FLUSH");
    // The points series records the event being raced here (series_record_round).
    loading("Resetting...");
    // 2
    roster_shuffle((uint32_t)r.tick);
    // 3
    loading("Remembering lines...");
    // Runs while the old bikes and track still exist, before the steps that free or replace them.
    lines_remember();
    // 4
    demo_close_playback();
    demo_close_recording();
    // 5
    loading("Cleaning up...");
    free_all_bikes();
    // 6
    r.tick = 0;
    // The old tick has already served as the shuffle's seed, so clearing the clock must stay after
    // that step.
    r.duration_ticks = duration_ticks;
    r.laps = laps;
    r.board_ticks = BOARD_TICKS;
    // The mask keeps 31 bits, so u lies in 0 up to but not including 1 and the gates drop 13 to 15
    // seconds in: u = 0.5 gives 14 * 128 = 1792. Online the server's tick replaces the draw.
    double u = (mt_rand() & 0x7fffffff) * (1.0 / 2147483648.0);
    r.drop_tick = (int)((13 + 2 * u) * 128);
    if (race_net.online) r.drop_tick = race_net.start_tick;
    // Set before the track is chosen because the demo header is read with this mode.
    time_trial_mode = codes == nullptr;
    // 7
    if (!race_choose_track(play_demo)) {
        vexa_log("\x13" "NOFLUSH");
        return 0;
    }
    // 8
    int grid[RACE_SLOTS] = {0};
    if (time_trial_mode) {
        time_trial_best_lap = time_trial_last_lap = 0;
        grid[0] = GRID_LOCAL;
        r.tick = TIME_TRIAL_START_TICK;
    } else {
        // The codes are copied because race_choose_viewed edits the grid, and the caller's array
        // must stay as it was.
        memcpy(grid, codes, sizeof grid);
    }
    // 9
    race_choose_viewed(grid);
    // 10
    if (skill < LINE_SKILL_NOVICE) skill = LINE_SKILL_NOVICE;
    if (skill > LINE_SKILL_EXPERT) skill = LINE_SKILL_EXPERT;
    loading("Analyzing lines...");
    lines_load_and_prune(skill);
    // 11
    loading("Loading bikes...");
    // Both counters run across all slots: robots walks the roster and demo_next the demo's riders.
    int robots = 0, demo_next = 0;
    for (int m = 0; m < RACE_SLOTS; m++) race_place_slot(m, grid[m], &robots, &demo_next);
    // 12
    if (record) {
        DemoRace view;
        race_demo_view(&view);
        demo_write_header(&view);
    }
    // 13: the roost particle pool is emptied here.
    // 14
    lines_reset_picks();
    // 15
    console_printf("%d MB texture memory used\n", (int)(texture_memory >> 20));
    // Purging waits until the track and all the bikes have been loaded.
    tex_purge();
    model_purge();
    // 16
    if (r.duration_ticks != 0) {
        // Tests r.duration_ticks and not the argument, since a demo header may have changed it.
        r.halfway_lap = r.final_lap = RACE_LAP_UNSET;
    } else {
        // Rounded up: 5 laps give halfway lap 3, 4 laps give 2.
        r.halfway_lap = (r.laps + 1) / 2;
        r.final_lap = r.laps;
    }
    // 17
    for (int i = 0; i < start_gate_count && i < START_GATE_SLOTS; i++) start_gates[i].bar = 1.0f;
    // 18
    if (time_trial_mode) time_trial_place_bike();
    // 19
    race_demo_frames_of_tick();
    // 20
    results_final = 0;
    final_results_count = 0;
    // The live standings are rebuilt while the results are not final, so the flag must be cleared
    // first. The viewed slot's fallback below reads the fresh list.
    race_update_results();
    // 21
    if (!race_bike(viewed_slot) && live_standings_count > 0) viewed_slot = live_standings[0].slot;
    // 22
    dJointGroupEmpty(physics_contacts);
    // 23: the bike setup is applied to the viewed bike here when it is the
    // player's (bike_apply_setup).
    // 24: the free TV camera is put 5 ft above the viewed bike here.
    // 25
    mem_set_working_set();
    // Matches the FLUSH line logged at the start of the reset.
    vexa_log("\x13" "NOFLUSH");
    return 1;
}

void time_trial_place_bike() {
    RaceState &r = race_state;
    demo_close_playback();
    demo_close_recording();
    // The time trial is ridden by slot 0 alone.
    for (int slot = 1; slot < RACE_SLOTS; slot++) race_free_slot(slot);
    Bike *bike = r.bikes[0];
    if (!bike || !race_has_timing_gates()) return;
    // Two positions before F is one gate ahead of the lap 1 finish, which gives a run-up to the
    // timed lap. With F = 10 and N = 8 the bike starts at position 8 and the lap is timed from 9
    // to 17. Lists shorter than two entries start at 0.
    int p = lap_first_count() - 2;
    if (p < 0) p = 0;
    int entry = gate_position_entry(p);
    // Removes the switch marker, leaving a plain index into timing_gates that is then checked
    // against the gate count.
    if (entry >= LAP_NO_SWITCH) entry -= LAP_NO_SWITCH;
    if (entry < 0 || entry >= timing_gate_count) return;
    const TimingGate &gate = timing_gates[entry];
    // Both components are negated because heading 0 faces along negative z, the convention
    // race_grid_spot uses when it adds cos a to z to move back. A gate direction of (0, 0, -1)
    // thus gives heading 0.
    race_drop_bike(bike, gate.position[0], gate.position[2], std::atan2(-gate.direction[0], -gate.direction[2]));
    // Drops any contact joints left from finding the height, so they do not act in the next
    // physics step.
    dJointGroupEmpty(physics_contacts);
    // The earlier gates now count as passed without having times, so the next gate expected is the
    // one the bike stands at.
    bike_reset_to_gate(bike, p);
    time_trial_last_lap = 0;
    race_update_results();
}

void race_shutdown() {
    // The points series records the event being raced here (series_record_round).
    lines_remember();
    // The contact joints go first, then the bikes, and the world last, because the joints and
    // bodies live in it. Clearing both pointers makes a second call skip the destroyed objects.
    if (physics_contacts) dJointGroupDestroy(physics_contacts);
    physics_contacts = nullptr;
    free_all_bikes();
    demo_close_playback();
    demo_close_recording();
    track_unload();
    if (physics_world) dWorldDestroy(physics_world);
    physics_world = nullptr;
}
