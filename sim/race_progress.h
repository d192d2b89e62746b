// A rider's progress in timing-gate positions: the per-bike gate record and
// the queries on it (completed laps, lap times, the finish test, the racing
// line segment of a gate count), the standings entry with its order, the
// live standings, the field's average time over a stretch of gates, and the
// cut-track penalty charged for gates a rider missed.
//
// Gate positions run through the first-lap list (F entries), then the
// normal-lap list (N entries) for every further lap; position F - 1 is the
// finish of lap 1 and F - 1 + N (k - 1) that of lap k.
#pragma once
#include "sim/bike.h"

struct StandingsEntry {
    int slot;
    int gates_passed;
    int tick;  // of the last gate passed, 0 for none; the final list adds the penalty
};

enum { STANDINGS_MAX = 160 };

// Rebuilt by race_update_results until the results are final.
extern StandingsEntry live_standings[STANDINGS_MAX];
extern int live_standings_count;
// Made once, when every rider has finished.
extern StandingsEntry final_results[STANDINGS_MAX];
extern int final_results_count;

// Lengths of the loaded lap lists; 0 without timing gates.
int lap_first_count();
int lap_normal_count();
int race_has_timing_gates();
// The lap-list entry a gate position maps to (its switch marker kept);
// -1 for a position before the start or past a track with no normal lap.
int gate_position_entry(int position);
// Position of the finish of lap k (k >= 1), as a wide number: a timed race's
// final lap of 1000000 must not overflow.
long long lap_finish_position(long long k);

int bike_gates_passed(const Bike *bike);
// Tick of gate position i, -1 when outside the stored times or untimed.
int bike_gate_time(const Bike *bike, int i);
// Pads with -1 up to i, then stores tick at i; gates passed is unchanged.
void bike_set_gate_time(Bike *bike, int i, int tick);
// Rewinds the record to n gates: times cut to at most n, finished cleared
// when the bike had passed more, incident cleared.
void bike_reset_to_gate(Bike *bike, int n);
// Completed laps: 0 before the first-lap count, else (gates - F) / N + 1.
int gates_completed_laps(int gates_passed);
int bike_lap_and_gate(const Bike *bike);
// Seconds of lap n (n < 0: the last completed lap); 0 when not known.
float bike_lap_time(const Bike *bike, int n);
// Ticks from the start of lap n to its end, 0 when either is not known.
int bike_lap_ticks(const Bike *bike, int n);
// The finish test against the leader of the live standings; sets the flag.
int bike_check_finished(Bike *bike);
// Racing-line segment of a rider who has passed n gates.
int line_segment_of_gate(int n);

// heap_sort comparator: more gates first, then the earlier tick, then the
// lower slot.
int standings_compare(const void *a, const void *b);
// The live standings from every occupied slot, sorted.
void standings_rebuild();
// The bike of the first live entry, null when none.
Bike *standings_leader();
// Average ticks the live field took from gate position start to end; 7680
// when nobody rode the stretch cleanly.
int split_time_average(int start, int end);

// The best lap (>= 2) used to turn penalty time into laps; 0 with fewer
// than two completed laps.
int bike_penalty_best_lap(const Bike *bike);
// Ticks charged for the gates the bike missed.
int bike_cut_penalty(const Bike *bike);
// A final entry of the bike with the penalty applied: whole best laps of
// penalty cost a lap each (the first lap is always kept), the rest is time.
StandingsEntry standings_penalised_entry(const Bike *bike, int slot);
