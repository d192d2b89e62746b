// Live standings, timed-race laps, the end of the race and the final
// results with their file. The file is binary-exact ("\r\n" endings) so
// that it reads the same everywhere.
#include "sim/race_results.h"

#include "core/stream.h"
#include "sim/bike_controls.h"
#include "sim/race.h"
#include "sim/race_progress.h"
#include "terrain/track.h"

#include <cstdint>
#include <ctime>

// Keeps the live standings and the lap targets of a timed race current until the race is over,
// then fixes the final order once and writes it to a file. race_update_results drives everything:
// it rebuilds the live list, which the lap targets and the finish test then read, and when that
// test holds it sorts penalised entries into final_results. The text builder reads that sorted
// list, so the list must be filled first. Finish and gate times are held in ticks of 1/128 second
// and counted from the drop when printed.
int results_final = 0;

namespace {

// A state update this old (ticks) means the rider has gone quiet.
const int SILENT_TICKS = 128;

// Minutes, seconds and milliseconds as "%3d:%02d.%03d"; a time before the
// drop (only from inconsistent gate data) shows as zero.
void append_time(std::string *out, long long ms) {
    if (ms < 0) ms = 0;
    if (ms > INT32_MAX) ms = INT32_MAX;
    track_text_appendf(out, "%3d:%02d.%03d", (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000));
}

// Truncates to whole milliseconds: one tick is 7.8125 ms and gives 7.
long long ticks_to_ms(long long ticks) { return (long long)(ticks * (1.0 / 128) * 1000); }

// Which lap a gate position belongs to: 0 for the first lap.
long long lap_of_position(int p) {
    int f = lap_first_count(), n = lap_normal_count();
    if (p < f || n <= 0) return 0;
    // With 12 gates in the first lap and 10 in a normal one, positions 12 to 21 give lap 1 and 22
    // gives lap 2.
    return 1 + (p - f) / n;
}

void results_halfway_and_final() {
    RaceState &r = race_state;
    const Bike *leader = standings_leader();
    int leader_laps = bike_lap_and_gate(leader);
    if (r.halfway_lap == RACE_LAP_UNSET && r.tick >= r.duration_ticks / 2) r.halfway_lap = leader_laps + 1;
    if (r.tick < r.duration_ticks) return;
    if (r.final_lap == RACE_LAP_UNSET) {
        // Set on the first call after time runs out: with the leader on 5 completed laps and 2
        // extra laps, the final lap is 8.
        r.final_lap = leader_laps + r.laps + 1;
        return;
    }
    if (r.final_lap == r.laps) return;
    long long g = lap_finish_position((long long)r.final_lap - r.laps);
    for (int k = 0; k < live_standings_count; k++) {
        const Bike *bike = race_bike(live_standings[k].slot);
        if (!bike || g < 0 || g > INT32_MAX) continue;
        // A gate time from before the expiry can still turn up after final_lap was set. It shows
        // that the lap had already ended in time, so the target moves on, by at most one lap per
        // call.
        int t = bike_gate_time(bike, (int)g);
        if (t > 0 && t < r.duration_ticks) {
            r.final_lap++;
            break;
        }
    }
}

bool results_race_over() {
    for (int k = 0; k < live_standings_count; k++) {
        int slot = live_standings[k].slot;
        Bike *bike = race_bike(slot);
        if (!bike || bike_check_finished(bike)) continue;
        if (!race_net.online) return false;
        // Online, another rider quiet for a full second no longer holds up the end; the local slot
        // gets no such exemption.
        if (race_kind(slot) != BIKE_KIND_LOCAL) {
            bool silent = race_state.tick - race_net.last_update_tick[slot] >= SILENT_TICKS;
            if (slot != race_net.local_slot && silent) continue;
            return false;
        }
        if (race_net.local_start_gate == RACE_NO_SLOT) continue;
        return false;
    }
    return true;
}

void results_write_file() {
    std::string text = race_results_text((long)time(nullptr));
    Stream *s = stream_new("@results.txt", "wb");
    if (!s) return;
    stream_write(s, text.data(), (int)text.size());
    stream_delete(s);
}

}  // namespace

std::string race_results_text(long date) {
    const RaceState &r = race_state;
    std::string out;
    track_text_appendf(&out, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", r.duration_ticks * (1.0 / 128), r.laps,
                       track_name.c_str(), date);
    track_text_appendf(&out, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
                       "Best Time");
    for (int k = 0; k < final_results_count; k++) {
        const StandingsEntry &e = final_results[k];
        const Bike *bike = race_bike(e.slot);
        if (!bike || !bike->finished) continue;
        track_text_appendf(&out, "%4s | %12s | %4d | ", bike_race_number(bike), bike_model_name(bike),
                           gates_completed_laps(e.gates_passed));
        append_time(&out, ticks_to_ms((long long)e.tick - r.drop_tick));
        int best = bike_penalty_best_lap(bike);
        track_text_appendf(&out, " | %4d | ", best);
        append_time(&out, (long long)(bike_lap_time(bike, best) * 1000));
        out += "\r\n";
    }
    for (int k = 0; k < final_results_count; k++) {
        const Bike *bike = race_bike(final_results[k].slot);
        if (!bike || !bike->finished) continue;
        track_text_appendf(&out, "\r\n%d\r\n", bike->gates_passed);
        for (int p = 0; p < bike->gates_passed; p++) {
            int t = bike_gate_time(bike, p);
            if (t == -1)
                track_text_appendf(&out, "%8d", -1);
            else
                track_text_appendf(&out, "%8.3f", ((long long)t - r.drop_tick) * (1.0 / 128));
            // The break after the last gate of a lap puts each lap on a line of its own.
            bool same_lap = p + 1 < bike->gates_passed && lap_of_position(p + 1) == lap_of_position(p);
            out += same_lap ? " " : "\r\n";
        }
    }
    return out;
}

void race_update_results() {
    if (results_final) return;
    // The rebuild comes first because the leader and the loops below depend on the live list.
    standings_rebuild();
    results_halfway_and_final();
    if (!results_race_over()) return;

    int count = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const Bike *bike = race_state.bikes[slot];
        if (bike) final_results[count++] = standings_penalised_entry(bike, slot);
    }
    heap_sort(final_results, count, sizeof(StandingsEntry), standings_compare);
    final_results_count = count;

    const Bike *first = count > 0 ? race_bike(final_results[0].slot) : nullptr;
    // Unfinished bikes are in the final list too, so the file is written only if the top entry
    // really finished.
    if (live_standings_count > 0 && first && first->finished) results_write_file();
    results_final = 1;
    // The points series records its round here (series_record_round).
}
