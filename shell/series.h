// Points series: the ".series" files and their "_standings" files in the
// home folder, the start grid of a series event, recording the finishing
// order of an entered event, and the round rankings the standings screen
// shows.
#pragma once
#include <string>
#include <vector>

struct Stream;

enum {
    SERIES_SLOTS = 160,        // riders an event can hold (the roster stays below it)
    SERIES_TABLE_READ = 40,    // points values a file gives per table
    SERIES_ID_MAX = 999999,    // robot numbers a file may name
};

enum { SERIES_NOVICE, SERIES_AMATEUR, SERIES_EXPERT };

struct SeriesEvent {
    const char *name;   // interned
    int track;          // index into track_folders
    int minutes;        // time limit, 0 = none
    int laps;
    int points[SERIES_SLOTS];        // by finishing position; 40 from the file, the rest 0
    int round_points[SERIES_SLOTS];  // by round ranking; a non-zero first value closes a round
    // Finishing position (0-based) of roster entry 0..n-1 and of the player
    // at n; n means not placed. Always within 0..n.
    int positions[SERIES_SLOTS];
    int ranking[SERIES_SLOTS];       // round ranking of each rider when the event closes a round
};

struct Series {
    const char *name;            // interned display name
    std::string standings_path;  // "@" + the file's indexed name + "_standings"
    int event_count;
    std::vector<SeriesEvent> events;
    int events_done;             // 0..event_count
    int skill;                   // SERIES_NOVICE .. SERIES_EXPERT
    int entry_count;             // n, 0 <= n < 160
    int entry_ids[SERIES_SLOTS];
};

// Every series read at start-up, in the order of the file index.
extern std::vector<Series> series_list;
// The series shown on the series screen; the series and event being raced
// (-1 when none: nothing is recorded).
extern int series_selected;
extern int series_raced;
extern int series_raced_event;

// Start-up: reads every indexed ".series" file (a file that does not parse
// is dropped), restores each one's standings and computes its rankings;
// selected 0, nothing raced. Needs the track list.
void series_load_all();

// One ".series" file from an open stream. `file_name` is its indexed name
// (for the standings path and the debug log). 1 when it parsed, else 0 and
// `out` is not to be used.
int series_parse(Stream *s, const char *file_name, Series *out);
// The standings lines from an open stream: every event whose n + 1 numbers
// all read counts as done; a number outside 1..n+1 reads as not placed.
// Then the rankings.
void series_standings_read_stream(Stream *s, Series *series);
// The same from the series' standings file; a missing file means nothing done.
void series_standings_read(Series *series);
// The standings file's text: a line of n + 1 "%d " per done event.
std::string series_standings_text(const Series &series);
// Replaces the standings file through a new file renamed over the old one;
// 0 (and the old file whole) when it cannot be written.
int series_standings_write(const Series &series);
// Round rankings of every done event that closes a round.
void series_rankings_compute(Series *series);

// The 160 grid codes for the next event (events[events_done]); the caller
// has checked that one is left.
void series_event_grid(const Series &series, int codes[SERIES_SLOTS]);
// Starts the selected series' next event (without recording it). 1 when
// started, 0 when no event is left or the race could not be built.
int series_start_event();
// "Enter Next Event": starts the next event and, when it started, makes it
// the event being raced. 0 when the series is already being raced or did
// not start.
int series_enter_next_event();
// "Reset Points".
void series_reset_points(Series *series);

// One rider of the order handed to the recorder, best first.
struct SeriesFinisher {
    int local;                // the player's entry
    int placed;               // for the player: counts as placed
    const char *race_number;  // the bike's race number
};
// Records the event being raced from a finishing order: positions, events
// done + 1, rankings, the standings file. Clears the raced indices.
void series_record_order(const SeriesFinisher *order, int count);
// Called by the race code when the results are final, at a race reset and
// at exit: records the event being raced from the race's standings.
void series_record_round();
