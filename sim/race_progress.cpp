// Gate records, lap queries, standings and cut-track penalties. Gate
// counts come from the loaded lap lists, which may be empty or have no
// normal lap: every division and modulo by a lap length checks it first.
#include "sim/race_progress.h"

#include "sim/race.h"
#include "terrain/timing_gates.h"

#include <cstdint>

// Turns each bike's list of gate ticks into lap counts, lap times, standings and penalties. Gate
// positions are mapped onto the loaded lap lists, F first-lap entries followed by N repeating
// ones, and the lap queries build on that mapping. standings_rebuild sorts the occupied slots into
// live_standings; the finish test and the field average read that array, so it must be rebuilt
// before they are asked. A penalised entry joins the tick of a bike's last gate with its cut
// penalty, which measures the bike against the field average.
StandingsEntry live_standings[STANDINGS_MAX];
int live_standings_count = 0;
StandingsEntry final_results[STANDINGS_MAX];
int final_results_count = 0;

namespace {

// 60 seconds at 128 ticks each, 7680. It stands in when no bike gives a usable stretch, so a cut
// there still has a time to be measured against.
const int SPLIT_NONE_TICKS = 60 * 128;

int32_t *times_of(const Bike *bike) { return (int32_t *)bike->gate_times.data; }

// The stretch start..end of one bike counts when both ends are timed, every
// position between them is, and it does not run backwards.
bool stretch_ticks(const Bike *bike, int start, int end, int *out) {
    // A negative start stands for tick 0. bike_cut_penalty asks for it when the missed gates begin
    // at position 0: with gates 0 and 1 missed and gate 2 timed it passes start -1 and end 2.
    int a = start < 0 ? 0 : bike_gate_time(bike, start);
    int b = bike_gate_time(bike, end);
    if (a < 0 || b < 0) return false;
    for (int p = start + 1; p < end; p++)
        if (bike_gate_time(bike, p) == -1) return false;
    if (b - a < 0) return false;
    *out = b - a;
    return true;
}

int lap_position_tick(const Bike *bike, long long position) {
    // A far-off lap finish can exceed an int, so the range is tested before the cast; such a
    // position reads as untimed.
    if (position < 0 || position > INT32_MAX) return -1;
    return bike_gate_time(bike, (int)position);
}

}  // namespace

int race_has_timing_gates() { return timing_gates && timing_gate_count > 0; }
int lap_first_count() { return lap_sequence.entries && lap_sequence.first_count > 0 ? lap_sequence.first_count : 0; }
int lap_normal_count() { return lap_sequence.entries && lap_sequence.normal_count > 0 ? lap_sequence.normal_count : 0; }

int gate_position_entry(int position) {
    int f = lap_first_count(), n = lap_normal_count();
    if (position < 0 || !lap_sequence.entries) return -1;
    if (position < f) return lap_sequence.entries[position];
    if (n <= 0) return -1;
    // With F = 10 and N = 8, position 25 maps to entry 10 + 15 % 8 = 17.
    return lap_sequence.entries[f + (position - f) % n];
}

long long lap_finish_position(long long k) { return lap_first_count() - 1 + (long long)lap_normal_count() * (k - 1); }

int bike_gates_passed(const Bike *bike) { return bike ? bike->gates_passed : 0; }

int bike_gate_time(const Bike *bike, int i) {
    if (!bike || i < 0 || i >= bike->gate_times.count) return -1;
    return times_of(bike)[i];
}

void bike_set_gate_time(Bike *bike, int i, int tick) {
    if (!bike || i < 0) return;
    const int32_t untimed = -1;
    // Skipped positions are filled with -1 and so read as missed gates. With 3 stored times and i
    // = 5, places 3, 4 and 5 are appended, then 5 takes the tick. A failed append leaves the count
    // unchanged; the break then prevents an endless loop and the tick is dropped.
    while (i >= bike->gate_times.count) {
        int before = bike->gate_times.count;
        dynarray_append(&bike->gate_times, &untimed);
        if (bike->gate_times.count == before) break;  // could not grow
    }
    if (i < bike->gate_times.count) times_of(bike)[i] = tick;
}

void bike_reset_to_gate(Bike *bike, int n) {
    if (!bike) return;
    if (n < 0) n = 0;
    // Must run before gates_passed is overwritten. If n lies above the stored times nothing is
    // padded: those gates count as passed but read as untimed, which time_trial_place_bike relies
    // on.
    if (bike->gates_passed > n) bike->finished = 0;
    if (bike->gate_times.count > n) bike->gate_times.count = n;
    bike->gates_passed = n;
    bike->incident = 0;
}

int gates_completed_laps(int gates_passed) {
    int f = lap_first_count(), n = lap_normal_count();
    if (!race_has_timing_gates() || gates_passed < f) return 0;
    // A track with a first lap only has nothing after it.
    if (n <= 0) return 1;
    // With F = 10 and N = 8, 25 gates give 15 / 8 + 1 = 2 laps and 26 give 3.
    return (gates_passed - f) / n + 1;
}

int bike_lap_and_gate(const Bike *bike) { return bike ? gates_completed_laps(bike->gates_passed) : 0; }

int bike_lap_ticks(const Bike *bike, int n) {
    if (!bike || !race_has_timing_gates()) return 0;
    int d = bike_lap_and_gate(bike);
    if (n < 0) n = d;
    if (n <= 0 || n > d) return 0;
    // Lap 1 runs from the gate drop, later laps from the previous finish. With F = 10 and N = 8,
    // lap 3 is the tick at position 25 minus that at 17.
    int start = n == 1 ? race_state.drop_tick : lap_position_tick(bike, lap_finish_position(n - 1));
    int end = lap_position_tick(bike, lap_finish_position(n));
    if (start == -1 || end == -1) return 0;
    return end - start;
}

float bike_lap_time(const Bike *bike, int n) { return bike_lap_ticks(bike, n) * (1.0f / 128); }

int bike_check_finished(Bike *bike) {
    if (!bike) return 0;
    if (bike->finished) return 1;
    long long g = race_state.final_lap == 0 ? 0 : lap_finish_position(race_state.final_lap);
    const Bike *leader = standings_leader();
    if (!leader || leader->gates_passed <= g) return 0;
    int w = lap_position_tick(leader, g);
    if (w == -1) return 0;
    int k = bike_lap_and_gate(bike);
    long long reference = k >= 1 ? lap_finish_position(k) : 0;
    int own = lap_position_tick(bike, reference);
    // A rider is done at the first lap finish crossed at or after the leader's final one, even
    // when laps down. If the leader ended at tick 20000, a last crossing at 20500 finishes the
    // rider, while one at 19000 means riding on to the next. Equality lets the leader finish too.
    if (own >= w) {
        bike->finished = 1;
        return 1;
    }
    return 0;
}

int line_segment_of_gate(int n) {
    int f = lap_first_count(), nn = lap_normal_count();
    if (n <= 0 || !lap_sequence.entries) return 0;
    int count = 0;
    if (n < f || nn <= 0) {
        for (int p = 0; p < n && p < f; p++) count += lap_sequence.entries[p] < LAP_NO_SWITCH;
        return count;
    }
    int into = (n - f) % nn;
    // Whole laps use the stored switch totals and just the part lap is counted entry by entry.
    // With F = 10, N = 8 and n = 29 that is the first list, two normal lists and positions 26 to
    // 28.
    count = lap_sequence.first_switches + (n - f) / nn * lap_sequence.normal_switches;
    for (int p = n - into; p < n; p++) count += gate_position_entry(p) < LAP_NO_SWITCH;
    return count;
}

int standings_compare(const void *a, const void *b) {
    const StandingsEntry *x = (const StandingsEntry *)a, *y = (const StandingsEntry *)b;
    if (x->gates_passed != y->gates_passed) return x->gates_passed > y->gates_passed ? -1 : 1;
    if (x->tick != y->tick) return x->tick < y->tick ? -1 : 1;
    // The slot settles full ties, so the order does not depend on how the sort treats equal
    // entries.
    if (x->slot != y->slot) return x->slot < y->slot ? -1 : 1;
    return 0;
}

void standings_rebuild() {
    int count = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const Bike *bike = race_state.bikes[slot];
        if (!bike) continue;
        int last = bike_gate_time(bike, bike->gates_passed - 1);
        live_standings[count++] = StandingsEntry{slot, bike->gates_passed, bike->gates_passed > 0 ? last : 0};
    }
    heap_sort(live_standings, count, sizeof(StandingsEntry), standings_compare);
    live_standings_count = count;
}

Bike *standings_leader() {
    if (live_standings_count <= 0) return nullptr;
    return race_bike(live_standings[0].slot);
}

int split_time_average(int start, int end) {
    int f = lap_first_count(), n = lap_normal_count();
    long long sum = 0;
    int contributions = 0;
    bool warm_up = race_net.online && race_net.local_start_gate == RACE_NO_SLOT;
    for (int k = 0; k < live_standings_count; k++) {
        int slot = live_standings[k].slot;
        if (warm_up && slot == race_net.local_slot) continue;
        const Bike *bike = race_bike(slot);
        if (!bike) continue;
        int ticks;
        // Stretches starting in the first lap occur once per rider, so there is nothing to average
        // over laps.
        if (start < f) {
            if (stretch_ticks(bike, start, end, &ticks)) {
                sum += ticks;
                contributions++;
            }
            continue;
        }
        if (n <= 0) continue;
        long long total = 0;
        int laps = 0;
        // The stretch is moved back to the first normal lap, then tried on each lap ridden. With F
        // = 10 and N = 8, start 20 begins at 12, then 20, 28 and so on.
        for (int b = f + (start - f) % n; b + (end - start) < bike->gates_passed; b += n) {
            if (!stretch_ticks(bike, b, b + (end - start), &ticks)) continue;
            total += ticks;
            laps++;
        }
        if (laps > 0) {
            // Each rider adds one mean, so many laps weigh no more than one: means of 310 and 350
            // give 330.
            sum += total / laps;
            contributions++;
        }
    }
    return contributions > 0 ? (int)(sum / contributions) : SPLIT_NONE_TICKS;
}

int bike_penalty_best_lap(const Bike *bike) {
    int laps = bike_lap_and_gate(bike);
    if (laps < 2) return 0;
    int best = 2;
    for (int l = 3; l <= laps; l++) {
        int tb = bike_lap_ticks(bike, best), tl = bike_lap_ticks(bike, l);
        // An unknown lap time is 0 and must not win as the shortest, so it is replaced by the next
        // lap and ignored as a challenger. Equal times keep the earlier lap.
        if (tb == 0 || (tl != 0 && tl < tb)) best = l;
    }
    return best;
}

int bike_cut_penalty(const Bike *bike) {
    if (!bike) return 0;
    long long penalty = 0;
    int last = 0, untimed = 0;
    for (int m = 0; m < bike->gates_passed; m++) {
        int t = bike_gate_time(bike, m);
        if (t == -1) {
            untimed++;
            continue;
        }
        if (untimed >= 1) {
            // The missed run is charged up to the field's average plus one second. With gate 5 at
            // tick 3000, gates 6 and 7 missed, gate 8 at 3200 and an average of 400, h is 528, the
            // bike took 200 and pays 328. Missed gates with no timed gate after them are not
            // charged.
            long long h = (long long)split_time_average(m - untimed - 1, m) + 128;
            if (h > (long long)t - last) penalty += h - ((long long)t - last);
            untimed = 0;
        }
        last = t;
    }
    return penalty > INT32_MAX ? INT32_MAX : (int)penalty;
}

StandingsEntry standings_penalised_entry(const Bike *bike, int slot) {
    StandingsEntry e{slot, 0, 0};
    if (!bike) return e;
    e.gates_passed = bike->gates_passed;
    e.tick = bike->gates_passed > 0 ? bike_gate_time(bike, bike->gates_passed - 1) : 0;
    long long p = bike_cut_penalty(bike);
    int best = bike_penalty_best_lap(bike);
    int f = lap_first_count(), n = lap_normal_count();
    if (best > 0 && n > 0) {
        int a = lap_position_tick(bike, lap_finish_position(best - 1));
        int b = lap_position_tick(bike, lap_finish_position(best));
        // A lap of no length (or one with an untimed end) cannot be taken
        // off, or the loop would never shrink the penalty.
        long long lap = (a == -1 || b == -1) ? 0 : (long long)b - a;
        // A penalty of 12000 against a 5000-tick lap removes two laps and leaves 2000 ticks to
        // add. A penalty equal to the lap stays as time.
        while (lap > 0 && p > lap && e.gates_passed > f) {
            p -= lap;
            e.gates_passed -= n;
        }
    }
    long long tick = (long long)e.tick + p;
    e.tick = tick > INT32_MAX ? INT32_MAX : (int)tick;
    return e;
}
