// Demo files: a race recorded as text header lines (riders, race length,
// track, each rider's bike and appearance) followed by one state frame per
// recorded rider per tick. Owns the file names ("@demos/default.kvdemo" and
// the time trial's "lastlap.kvdemo" / "fastlap.kvdemo" in the track folder),
// the open recording and playback streams, the header writer and reader with
// the reader's rider tables, the per-tick frame writing and reading in the
// file's layout, and the closing and renaming of a recording.
#pragma once
#include <cstdint>
#include <string>

#include "sim/state_frame.h"

struct Bike;
struct Stream;

enum { DEMO_SLOTS = 160, DEMO_HEADER_LINE = 1024, DEMO_TEXT_LINE = 4096 };

// What a recording or a playback tick needs to know of the race. The race
// fills one from its own state; nothing here reaches into the race.
struct DemoNetRider {
    const char *gear_texture, *bike_texture, *wheels_texture, *helmet_texture;  // null = absent
    int last_update_tick;  // tick of the last state frame received
};

struct DemoRace {
    Bike *const *bikes;   // 160 slots, null = empty
    const int *kinds;     // 160 BikeKinds: 0 player, 1 outside frames, 2 robot
    int tick;             // the race clock
    int duration_ticks;   // 0 for a race by laps
    int laps;
    int drop_tick;
    const char *track_name;  // the track folder
    int time_trial;
    int online;              // a server connection is open
    int local_start_gate;    // online: 160 = warm-up, no race running
    int local_slot;          // online: 160 = none
    const DemoNetRider *net; // online: 160 entries (null offline)
};

// The reader's table of one demo rider; texts are interned, null when the
// header left them out.
struct DemoRider {
    const char *model;
    const char *race_number;  // at most 3 characters
    const char *gear_texture;
    const char *helmet_texture;
    const char *bike_texture;
    const char *wheels_texture;
};

extern DemoRider demo_riders[DEMO_SLOTS];
extern std::string demo_track_name;
extern int demo_rider_count;  // riders of the open playback demo, 0 when none
extern int demo_version;      // 4 or 5 while a playback demo is open
// The demo chosen for playback (menu or command line), opened unchanged;
// empty = the default or, in a time trial, the fastlap ghost.
extern std::string demo_playback_name;
// The name chosen with "namedemo" for the next closed recording; empty = none.
extern std::string demo_rename_to;

extern Stream *demo_recording;  // open for writing, null when not recording
extern Stream *demo_playback;   // open for reading, null when not playing

// "@demos/default.kvdemo", or "@" + track + "/" + file in a time trial.
std::string demo_default_name();
std::string demo_track_file(const char *track_name, const char *file);

// The recording rule: whether the slot's rider goes into the demo.
int demo_slot_recorded(const DemoRace *race, int slot);

// Opens the recording ("lastlap.kvdemo" of the track in a time trial, else
// the default demo) and writes the header. 0 (nothing recorded) when the file
// cannot be created.
int demo_write_header(const DemoRace *race);
// One tick of frames: offline the packed frame of every recorded bike,
// online demo_write_net_frames. Nothing without a recording.
void demo_write_frames(const DemoRace *race);
// Online: the frames of tick - 127 from the state histories.
void demo_write_net_frames(const DemoRace *race);
// Closes the recording; a name chosen with "namedemo" renames the default
// demo just closed to "@demos/" + name and is then forgotten.
void demo_close_recording();

// Opens the playback demo and reads its header into the rider tables. On
// success the demo decides the race: the pointers that are not null get its
// duration, laps (kept when the header has none) and drop tick (1792 when
// missing). 1 on success, 0 (nothing open, tables cleared) otherwise.
int demo_read_header(const char *track_name, int time_trial, int *duration_ticks, int *laps, int *drop_tick);
// One frame of the open demo's version into out (which holds 39 bytes);
// 1 when it was read whole.
int demo_read_frame(uint8_t out[STATE_FRAME_BYTES]);
// One tick of playback: the next frame of each demo rider goes to the kind-1
// bikes in slot order (span 1); heard[slot] becomes 1 for a rider whose frame
// was applied and 0 for one whose frames ran out (the race sets the engine
// sound's gain from it), and stays -1 elsewhere. Frames of demo riders that
// have no bike are skipped.
void demo_play_tick(const DemoRace *race, int heard[DEMO_SLOTS]);
void demo_close_playback();
