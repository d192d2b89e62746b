// Racing lines: the line slots of the loaded track's storage (sized by the
// timing gates), segment numbering through the laps, the "ct03" lines files
// of the three robot skills with their reading, pruning and writing, and the
// rule that picks which line a new recording replaces. All statistics are in
// ticks of 1/128 s.
#pragma once
#include <string>

struct Stream;
struct LineSlot;
struct PathPoint;

enum {
    LINE_SKILL_NONE = -1,  // no lines file loaded yet
    LINE_SKILL_NOVICE = 0,
    LINE_SKILL_AMATEUR = 1,
    LINE_SKILL_EXPERT = 2,
    LINE_SKILL_COUNT = 3,
    LINE_FIVE_SECONDS = 640,           // trunc(5 / dt), the crash penalty in ticks
    LINE_PRUNE_LIMIT = 44,             // a first-lap segment is pruned below this
    LINE_STAT_TOTAL_MAX = 100000000,   // total1 / total2 as read are held below this
    LINE_STAT_COUNT_MAX = 65535,       // runs / crashes as read are held below this
    LINE_PICKED_NEVER = -1000000,      // last_picked after every race reset
};

// The skill of the lines loaded last (LINE_SKILL_NONE at start-up).
extern int lines_loaded_skill;

// "lines_novice", "lines_amateur", "lines_expert"; null for any other skill.
const char *lines_file_name(int skill);

// Stored segment index of segment s counted through all laps: s below the
// first-lap switch count S1, else S1 + (s - S1) mod S2. -1 when there is no
// storage or s < 0.
int lines_stored_segment(int segment);
// The 45 slots of a stored segment, null outside the storage.
LineSlot *lines_segment_slots(int stored);

// A slot made empty: points freed, count 0, times 1000000, statistics 0,
// id 0. last_picked is kept.
void line_slot_clear(LineSlot *slot);
// Every slot of the storage emptied (the id counter runs on).
void lines_clear();
// last_picked = LINE_PICKED_NEVER in every slot (after the bikes are made).
void lines_reset_picks();

// One line record from the stream: the nine numbers and the points. With
// slot null the record is read and dropped. Returns 1 when a whole record
// was read (and, with a slot, stored there with the next line id), else 0:
// the slot stays empty and the stream stands where reading stopped. A
// record without points or with a number that is not finite stores nothing.
int lines_read_line(Stream *s, LineSlot *slot);
// The whole file from an open stream into the emptied storage. Returns the
// number of lines stored; 0 for a wrong header or segment count (nothing kept).
int lines_read(Stream *s);
// Remembers `skill` as the loaded one and reads "@" + track_name + "/" + its
// file; no file, or no storage, means no lines. Returns the lines stored.
int lines_load(int skill);
// Prunes every first-lap segment that holds 44 lines or more.
void lines_prune();
// The race reset's part after the bikes are freed: lines_load, lines_prune
// and the line analysis, in that order (the caller shows "Analyzing
// lines..." on the loading screen first).
void lines_load_and_prune(int skill);
// The race reset's part before the reload (the caller shows "Remembering
// lines..." first): when a track is loaded, saves the lines of the skill
// loaded last when learning is on, then empties the storage. The shutdown
// calls it too.
void lines_remember();

// The text of a lines file for `segment_count` stored segments of 45 slots
// each: header, then per segment the count of non-empty slots and their
// lines in slot order. The saver's writer, also used by the data generator.
std::string lines_format(const LineSlot *slots, int segment_count);
// Writes the lines of the loaded track as "@" + track_name + "/" + file_name
// (the home folder) when learning ("--learn") is on. Returns 1 when written;
// 0 when learning is off, there is no storage, or the file cannot be opened
// (no message).
int lines_save(const char *file_name);

// Seen from above: c and d lie on different sides of the line through a, b.
bool lines_segments_cross(const PathPoint &a, const PathPoint &b, const PathPoint &c, const PathPoint &d);
// Estimated time of a slot in ticks (average two-segment time plus a crash
// penalty, or the recorded time2 with a margin when never run).
int line_slot_estimate(const LineSlot *slot);
// Which of the 45 slots of a segment a new recording replaces, or -1.
int line_slot_to_evict(const LineSlot *slots);
