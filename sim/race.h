// The race record (clock, start, laps, the 160 rider slots and what drives
// each) and the race step that advances the whole race by one tick in a
// fixed order: remote bikes, contacts against terrain, objects and other
// bikes, the physics world step, the per-bike work, the start gates, the
// clock, demo frames and the time-trial lap logic.
#pragma once
#include "sim/bike.h"

enum { RACE_SLOTS = 160, RACE_NO_SLOT = 160 };

// What drives a slot. Empty slots carry BIKE_KIND_FRAMES.
typedef int BikeKind;
enum {
    BIKE_KIND_LOCAL = 0,   // the player's controls
    BIKE_KIND_FRAMES = 1,  // outside state frames: network rider, demo rider, ghost
    BIKE_KIND_ROBOT = 2,   // the auto pilot
};

struct RaceState {
    int tick;            // ticks since the reset (38400 after a time-trial reset)
    int board_ticks;     // starter-board time, 640
    int drop_tick;       // the start gates drop
    int duration_ticks;  // timed race length, 0 for a race by laps
    int laps;
    int halfway_lap;     // 1000000 while a timed race runs
    int final_lap;       // completing it finishes a rider; 1000000 until a timed race's end fixes it
    Bike *bikes[RACE_SLOTS];
    BikeKind kinds[RACE_SLOTS];
};
extern RaceState race_state;

const int RACE_LAP_UNSET = 1000000;

extern int time_trial_mode;       // the race was reset without slot codes
extern int false_start_hold;      // ticks the local bike is still held (online)
extern float start_spot[3];       // the local frame body where the grid put it
extern float off_course_bias;     // seconds, 10 until the server says otherwise
extern float off_course_scale;    // 1.5 until the server says otherwise
extern int time_trial_best_lap;   // ticks, 0 = none
extern int time_trial_last_lap;
extern int viewed_slot;           // followed by the views, the HUD and the sound

// What the race reads of the multiplayer client; the client keeps it
// current. Offline everything stays at its initial value.
struct RaceNetLink {
    int online;             // a socket is open
    int local_slot;         // RACE_NO_SLOT for none
    int local_start_gate;   // RACE_NO_SLOT: warm-up, no race running
    int start_tick;         // the gate-drop tick the server sent
    int last_update_tick[RACE_SLOTS];  // of the last state frame received
};
extern RaceNetLink race_net;

// The slot's bike and kind; null and BIKE_KIND_FRAMES outside 0..159.
Bike *race_bike(int slot);
BikeKind race_kind(int slot);

// One tick of the whole race. Needs the physics world and its contact group
// and a reset race.
void race_step();

// heap_sort comparator over Bike pointers: the faster frame body first. A
// speed that is not a number counts as standing still.
int bike_compare_speed(const void *a, const void *b);
// The bike against the terrain, then against the statues near it; a statue
// touched is stamped with the tick.
void bike_collide_objects(Bike *bike);
// 1 when the bike has taken much longer over its current section than the
// best-placed rider ahead of it did.
int bike_is_off_course(Bike *bike);

// Frees the slot's bike (and its engine sound) and marks it empty.
void race_free_slot(int slot);
// The race as the demo writer and reader see it (valid until the next
// reset or step).
struct DemoRace;
void race_demo_view(DemoRace *out);

// Step parts, also called on their own by tests.
// Online local bike: hold it after leaving its start spot before the drop.
void race_false_start_rule(Bike *bike);
// Lowers the start-gate bars after the drop and turns their statues.
void race_start_gates_step();
// Ticks of the lap that ends at the finish of lap 1 (F - 1 to F + N - 1),
// 0 when either gate is not timed.
int time_trial_lap_ticks(const Bike *bike);
