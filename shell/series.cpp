// Points series: reading the ".series" files and their standings, the start
// grid of the next event, recording an entered event's finishing order with
// its points and round rankings, and rewriting the standings file.
#include "shell/series.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/files.h"
#include "core/stream.h"
#include "core/util.h"
#include "platform/vexa_log.h"
#include "shell/config.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "sim/race.h"
#include "sim/race_progress.h"
#include "sim/race_reset.h"
#include "sim/race_results.h"

std::vector<Series> series_list;
int series_selected = 0;
int series_raced = -1;
int series_raced_event = -1;

enum { SERIES_TEXT_MAX = 1023 };

// Gates in the order riders get them, last finisher first.
static const int grid_small[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
static const int grid_large[] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,
                                 17, 2,  18, 1,  19, 0,  20, 21, 22, 23, 24, 25, 26, 27,
                                 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

static bool ends_with(const char *text, const char *suffix) {
    size_t a = strlen(text), b = strlen(suffix);
    return a >= b && strcmp(text + a - b, suffix) == 0;
}

// A double-quoted text (blanks kept) or else one word, after white space.
static int series_read_text(Stream *s, std::string *out) {
    out->clear();
    int c = stream_getc(s);
    while (c != EOF && isspace(c)) c = stream_getc(s);
    if (c == EOF) return 0;
    if (c == '"') {
        for (;;) {
            c = stream_getc(s);
            if (c == EOF) return 0;
            if (c == '"') return !out->empty();
            if ((int)out->size() == SERIES_TEXT_MAX) return 0;
            out->push_back((char)c);
        }
    }
    out->push_back((char)c);
    // The limit leaves the rest of a longer word for the next item, as the
    // formatted reader's width does.
    while ((int)out->size() < SERIES_TEXT_MAX) {
        c = stream_getc(s);
        if (c == EOF || isspace(c)) break;
        out->push_back((char)c);
    }
    return 1;
}

static int series_read_int(Stream *s, int *v) {
    return stream_scanf(s, "%d", v) == 1;
}

static int series_track_index(const std::string &folder) {
    for (size_t i = 0; i < track_folders.size(); i++)
        if (folder == track_folders[i]) return (int)i;
    return -1;
}

int series_parse(Stream *s, const char *file_name, Series *out) {
    std::string text;
    if (!series_read_text(s, &text)) return 0;
    out->name = string_intern(text.c_str());
    if (debug_level >= 1) vexa_log("series %s (%s)\n", file_name, out->name);
    out->standings_path = std::string("@") + file_name + "_standings";
    out->events.clear();
    out->events_done = 0;

    int n = 0;
    char skill[SERIES_TEXT_MAX + 1];
    if (stream_scanf(s, "%d %1023s", &n, skill) != 2) return 0;
    if (n < 0 || n >= SERIES_SLOTS) return 0;
    out->skill = strcmp(skill, "Novice") == 0    ? SERIES_NOVICE
                 : strcmp(skill, "Amateur") == 0 ? SERIES_AMATEUR
                                                 : SERIES_EXPERT;
    out->entry_count = n;
    memset(out->entry_ids, 0, sizeof out->entry_ids);
    for (int i = 0; i < n; i++) {
        // The grid gives a robot the code 1000 + id; a negative or huge id
        // would turn into another kind of slot or overflow.
        if (!series_read_int(s, &out->entry_ids[i])) return 0;
        if (out->entry_ids[i] < 0 || out->entry_ids[i] > SERIES_ID_MAX) return 0;
    }

    int count = 0;
    if (!series_read_int(s, &count) || count < 0) return 0;
    // Events are appended as they read, so memory follows the file's length
    // and not the count it claims.
    for (int e = 0; e < count; e++) {
        SeriesEvent ev;
        memset(&ev, 0, sizeof ev);
        if (!series_read_text(s, &text)) return 0;
        ev.name = string_intern(text.c_str());
        if (!series_read_text(s, &text)) return 0;
        ev.track = series_track_index(text);
        if (ev.track < 0) return 0;
        if (debug_level >= 1) vexa_log("  event %s (%s)\n", text.c_str(), ev.name);
        if (stream_scanf(s, "%d %d", &ev.minutes, &ev.laps) != 2) return 0;
        for (int i = 0; i < SERIES_TABLE_READ; i++)
            if (!series_read_int(s, &ev.points[i])) return 0;
        for (int i = 0; i < SERIES_TABLE_READ; i++)
            if (!series_read_int(s, &ev.round_points[i])) return 0;
        for (int i = 0; i < SERIES_SLOTS; i++) ev.positions[i] = n;
        out->events.push_back(ev);
    }
    out->event_count = count;
    return 1;
}

void series_rankings_compute(Series *series) {
    int riders = series->entry_count + 1;
    // Wide sums: points come from the file and may be anything an int holds.
    long long sums[SERIES_SLOTS] = {};
    for (int e = 0; e < series->events_done && e < (int)series->events.size(); e++) {
        SeriesEvent &ev = series->events[e];
        for (int r = 0; r < riders; r++) sums[r] += ev.points[ev.positions[r]];
        if (ev.round_points[0] == 0) continue;
        // A taken flag instead of a very low sum: negative points could
        // otherwise sink an untaken rider below a taken one.
        bool taken[SERIES_SLOTS] = {};
        for (int k = 0; k < riders; k++) {
            int best = -1;
            for (int r = 0; r < riders; r++) {
                if (taken[r]) continue;
                if (best < 0 || sums[r] > sums[best] ||
                    (sums[r] == sums[best] && ev.positions[r] < ev.positions[best]))
                    best = r;
            }
            ev.ranking[best] = k;
            taken[best] = true;
        }
        // The next round starts afresh.
        for (int r = 0; r < riders; r++) sums[r] = 0;
    }
}

void series_standings_read_stream(Stream *s, Series *series) {
    int n = series->entry_count;
    series->events_done = 0;
    while (series->events_done < series->event_count) {
        int read[SERIES_SLOTS];
        int r = 0;
        for (; r <= n; r++)
            if (!series_read_int(s, &read[r])) break;
        if (r <= n) break;
        SeriesEvent &ev = series->events[series->events_done];
        // A position outside the field would index past the points table.
        for (int i = 0; i <= n; i++) ev.positions[i] = (read[i] >= 1 && read[i] <= n + 1) ? read[i] - 1 : n;
        series->events_done++;
    }
    series_rankings_compute(series);
}

void series_standings_read(Series *series) {
    series->events_done = 0;
    Stream *s = stream_new(series->standings_path.c_str(), "rb");
    if (!s) {
        series_rankings_compute(series);
        return;
    }
    series_standings_read_stream(s, series);
    stream_delete(s);
}

std::string series_standings_text(const Series &series) {
    std::string out;
    for (int e = 0; e < series.events_done; e++) {
        for (int i = 0; i <= series.entry_count; i++)
            config_append(&out, "%d ", series.events[e].positions[i] + 1);
        out += "\n";
    }
    return out;
}

int series_standings_write(const Series &series) {
    const std::string &path = series.standings_path;
    if (path.size() < 2 || path[0] != '@') return 0;
    return config_file_replace(path.c_str() + 1, series_standings_text(series));
}

void series_load_all() {
    series_list.clear();
    for (const char *const *name = fs_list_names(); name && *name; name++) {
        if (!ends_with(*name, ".series")) continue;
        // The standings path is built from this name and written to: an
        // archive member's name must not lead outside the home folder.
        if (!fs_name_is_safe(*name)) continue;
        std::string at = std::string("@") + *name;
        Stream *s = stream_new(at.c_str(), "rb");
        if (!s) continue;
        Series series;
        int ok = series_parse(s, *name, &series);
        stream_delete(s);
        if (!ok) continue;
        series_standings_read(&series);
        series_list.push_back(std::move(series));
    }
    series_selected = 0;
    series_raced = -1;
    series_raced_event = -1;
}

void series_event_grid(const Series &series, int codes[SERIES_SLOTS]) {
    int n = series.entry_count;
    for (int i = 0; i < SERIES_SLOTS; i++) codes[i] = GRID_EMPTY;
    int done = series.events_done;
    if (done == 0) {
        for (int i = 0; i < n; i++) codes[i] = GRID_ROBOT_NUMBER + series.entry_ids[i];
        codes[n] = GRID_LOCAL;
        return;
    }
    const SeriesEvent &prev = series.events[done - 1];
    const int *table = n <= 14 ? grid_small : grid_large;
    int table_size = n <= 14 ? (int)(sizeof grid_small / sizeof *grid_small) : (int)(sizeof grid_large / sizeof *grid_large);
    int next = 0;
    auto gate_next = [&]() {
        // Riders beyond the larger table's 40 gates line up behind it.
        int g = next < table_size ? table[next] : next;
        next++;
        return g;
    };
    for (int p = n; p >= 0; p--) {
        for (int k = 0; k < n; k++) {
            int pos = prev.positions[k] < n ? prev.positions[k] : n;
            if (pos == p) codes[gate_next()] = GRID_ROBOT_NUMBER + series.entry_ids[k];
        }
        int pos = prev.positions[n] < n ? prev.positions[n] : n;
        if (pos == p) codes[gate_next()] = GRID_LOCAL;
    }
}

int series_start_event() {
    if (series_selected < 0 || series_selected >= (int)series_list.size()) return 0;
    Series &series = series_list[series_selected];
    if (series.events_done >= series.event_count) return 0;
    const SeriesEvent &ev = series.events[series.events_done];
    int codes[SERIES_SLOTS];
    series_event_grid(series, codes);
    if (ev.track >= 0 && ev.track < (int)track_folders.size()) {
        config_track = track_folders[ev.track];
        race_track_choice = config_track;
    }
    // Minutes come from the file: keep the tick count inside an int.
    long long ticks = (long long)ev.minutes * 60 * 128;
    if (ticks < 0) ticks = 0;
    if (ticks > INT_MAX) ticks = INT_MAX;
    return race_reset(codes, 0, config_record.value, (int)ticks, ev.laps, series.skill) ? 1 : 0;
}

int series_enter_next_event() {
    int chosen = series_selected;
    if (chosen >= 0 && chosen == series_raced) return 0;
    if (!series_start_event()) return 0;
    series_raced = chosen;
    series_raced_event = series_list[chosen].events_done;
    return 1;
}

void series_reset_points(Series *series) {
    series->events_done = 0;
}

void series_record_order(const SeriesFinisher *order, int count) {
    if (series_raced < 0 || series_raced >= (int)series_list.size()) {
        series_raced = series_raced_event = -1;
        return;
    }
    Series &series = series_list[series_raced];
    if (series.events_done != series_raced_event || series.events_done >= series.event_count) {
        series_raced = series_raced_event = -1;
        return;
    }
    int n = series.entry_count;
    SeriesEvent &ev = series.events[series.events_done];
    for (int i = 0; i < SERIES_SLOTS; i++) ev.positions[i] = n;
    int place = 0;
    for (int j = 0; j < count; j++) {
        const SeriesFinisher &f = order[j];
        if (f.local) {
            if (f.placed) ev.positions[n] = place++;
            // The player's own number never places a robot of the roster.
            continue;
        }
        char id[16];
        for (int k = 0; k < n; k++) {
            // A roster entry is placed once: two bikes with its number must
            // not move it down the order.
            if (ev.positions[k] != n) continue;
            snprintf(id, sizeof id, "%d", series.entry_ids[k]);
            if (f.race_number && strcmp(id, f.race_number) == 0) {
                ev.positions[k] = place++;
                break;
            }
        }
    }
    series.events_done++;
    series_rankings_compute(&series);
    series_raced = series_raced_event = -1;
    series_standings_write(series);
}

void series_record_round() {
    if (series_raced < 0) return;
    int final_list = results_final;
    const StandingsEntry *list = final_list ? final_results : live_standings;
    int count = final_list ? final_results_count : live_standings_count;
    if (count < 0) count = 0;
    if (count > STANDINGS_MAX) count = STANDINGS_MAX;
    std::vector<SeriesFinisher> order;
    for (int j = 0; j < count; j++) {
        int slot = list[j].slot;
        Bike *bike = race_bike(slot);
        SeriesFinisher f = {0, 0, bike ? bike->race_number : nullptr};
        if (bike && race_kind(slot) == BIKE_KIND_LOCAL) {
            f.local = 1;
            // Without final results only a clean finish counts.
            f.placed = final_list || (bike_check_finished(bike) && bike_cut_penalty(bike) == 0);
        }
        order.push_back(f);
    }
    series_record_order(order.data(), (int)order.size());
}
