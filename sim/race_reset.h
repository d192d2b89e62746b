// Building a race: the one place where bikes are created for a race and
// freed again. Owns the 80-entry robot roster and its shuffle, the start
// grid, the choice and (re)loading of the track, the time-trial placement
// two gates before the finish, and the teardown at exit.
#pragma once
#include <cstdint>
#include <string>

#include "sim/race.h"

// What one grid slot holds (race_reset takes 160 of them).
enum {
    GRID_EMPTY = 0,         // filled by the next demo rider when a demo plays
    GRID_LOCAL = 1,         // the player; only the first counts
    GRID_ROBOT = 2,         // the next roster entry
    GRID_ROBOT_125 = 3,     // a roster entry on a 125
    GRID_ROBOT_250 = 4,     // a roster entry on a 250
    GRID_REMOTE = 5,        // a rider of the race server
    GRID_ROBOT_NUMBER = 1000,  // + n: the robot with race number n
};

// A built-in robot: race number, auto pilot personality, bike model and the
// variant k of its riding gear, helmet and bike-and-wheels textures (0 for
// the model's own).
struct RobotRosterEntry {
    const char *number;
    const char *personality;
    const char *model;
    int gear_k, helmet_k, bike_k;
};
enum { ROBOT_ROSTER_SIZE = 80 };
extern const RobotRosterEntry robot_roster[ROBOT_ROSTER_SIZE];
// The shuffled order robots take roster entries in.
extern int roster_order[ROBOT_ROSTER_SIZE];

// The texture names of a roster entry; empty for the model's own.
std::string roster_gear_texture(const RobotRosterEntry &e);
std::string roster_helmet_texture(const RobotRosterEntry &e);
std::string roster_bike_texture(const RobotRosterEntry &e);
std::string roster_wheels_texture(const RobotRosterEntry &e);

// A permutation of the roster drawn from the random generator seeded with
// `seed` (the race clock at the reset).
void roster_shuffle(uint32_t seed);
// The roster entry the v-th robot of a reset takes for a robot grid code
// (2, 3, 4 or 1000 + n); the shuffled order is rearranged as the choice
// needs. number receives the race number it rides with.
int roster_take(int code, int v, std::string *number);

// A rider's look: race number, bike model and texture names; empty texts
// stand for the defaults.
struct RaceRiderLook {
    std::string number;
    std::string model;
    std::string gear_texture, helmet_texture, bike_texture, wheels_texture;
};
// The player's choices of the bike setup ("999" and the first bike until
// the menus set them).
extern RaceRiderLook race_player_look;
// Online riders' looks by slot; the multiplayer client fills them from its
// roster.
extern RaceRiderLook race_net_looks[RACE_SLOTS];

// The track chosen in the menus (or on the command line); online the
// server's track instead.
extern std::string race_track_choice;
extern std::string race_server_track;
// Set by the console's "forcereload": the next reset reloads the track.
extern int race_reload_requested;

// The grid spot of a slot: position on the ground plane and heading.
// `code` is the slot's grid code (online only non-local riders differ).
void race_grid_spot(int slot, int code, float *x, float *z, float *heading);
// Resets the bike to its model pose turned to `heading` and lowers it onto
// the terrain at (x, z) until it stands clear of the ground.
void race_drop_bike(Bike *bike, float x, float z, float heading);

// Builds a race. codes: 160 grid codes, or null for a time trial. Returns 0
// when the track cannot be loaded (the old bikes are gone by then).
int race_reset(const int *codes, int play_demo, int record, int duration_ticks, int laps, int skill);
// Restarts the time trial two gates before the end of the first lap.
void time_trial_place_bike();
// Everything of the race down at exit, the physics world included (the
// shell then closes the physics library).
void race_shutdown();
