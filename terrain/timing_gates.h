// The track's "timing_gates" file: the starting-gate slots with their
// start-gate statues, the timing gates a lap passes, the first-lap and
// normal-lap lists with their racing-line switch points, and the racing-line
// storage those lists size. Reading, writing (also as plain text for the data
// generator, with no window and no track loaded) and freeing them.
#pragma once
#include <string>

struct Stream;

enum {
    START_GATE_SLOTS = 160,       // starting-gate slots at most
    TIMING_GATE_MAX = 256,        // timing gates at most
    LAP_ENTRY_MAX = 256,          // entries of one lap list at most
    LAP_NO_SWITCH = 100000,       // entry marker: this gate ends no line segment
    LINE_SLOTS_PER_SEGMENT = 45,  // candidate lines kept per segment
    LINE_TIME_NONE = 1000000,     // "no time yet" of a line slot
};

struct TimingGate {
    float position[3];
    float direction[3];  // a bike is past the gate on the side this points to
    float radius;        // horizontal distance within which the gate counts
    int lit;             // 0 at load; the world draw sets it for watched gates
};

// One int array: the first-lap entries, then the normal-lap entries. An entry
// is a gate index, or LAP_NO_SWITCH + index for a gate that is no racing-line
// switch point; the entries below LAP_NO_SWITCH end the segments of their lap.
struct LapSequence {
    int *entries;
    int first_count;
    int normal_count;
    int first_switches;   // first-lap entries below LAP_NO_SWITCH
    int normal_switches;  // normal-lap entries below LAP_NO_SWITCH
};

struct StartGate {
    float position[3];
    float angle;  // radians, -pi..pi
    float bar;    // 1 after a race reset, lowered by the race step
    int statue;   // index of its start-gate statue
};

// A point of a recorded line (defined with the bike record, sim/bike.h).
struct PathPoint;

// One candidate line of one segment. Times are ticks; the racing-line code
// fills and rates these, the gates file only sizes and empties them.
struct LineSlot {
    PathPoint *points;  // owned by the slot, null when empty
    int count;          // 0 marks an empty slot
    int time1, time2;   // own segment, own and next segment
    int runs;
    int best1, best2;
    int total1, total2;
    int crashes;
    int last_picked;
    int id;             // unique within the track, 0 = none
};

// The racing-line storage of the loaded gates: T = first_switches +
// normal_switches segments of LINE_SLOTS_PER_SEGMENT consecutive slots, and
// the segment table of three int arrays of T entries, back to back (the line
// analysis keeps its best chains there).
struct LineStorage {
    LineSlot *slots;      // T x 45
    int *segment_table;   // 3 x T
    int segment_count;    // T
    int next_id;          // ids handed out so far
};

extern TimingGate *timing_gates;  // null when the track has none
extern int timing_gate_count;
extern LapSequence lap_sequence;
extern StartGate start_gates[START_GATE_SLOTS];
extern int start_gate_count;
extern LineStorage line_storage;

// Reads the file at `path` (an '@' name); a missing file leaves no gates.
// Each slot gets its start-gate statue ("@startgate.qm", "@startgate.ppm",
// "@startgate.shp") through statue_add.
void timing_gates_load(const char *path);
// The same from an open stream.
void timing_gates_read(Stream *s);
// Frees the gates, the lap list and the racing-line storage; no slots.
void timing_gates_free();
// Writes "@" + track_name + "/timing_gates"; 0 after "Can't open
// 'timing_gates'\n".
int timing_gates_save();

// The file's text for the given lists (sections left out when empty): the
// saver's own writer, also used by the data generator.
std::string timing_gates_format(const StartGate *slots, int slot_count, const TimingGate *gates, int gate_count,
                                const int *first_lap, int first_count, const int *normal_lap, int normal_count);

// An angle outside -pi..pi brought into it (a - 2 pi floor((a + pi) / 2 pi)).
float timing_gate_angle_normalise(float angle);
// A lap entry as the loader stores it for `gate_count` gates: negative -> 0,
// else the marker kept and the gate index limited to gate_count - 1.
int lap_entry_normalise(int entry, int gate_count);
