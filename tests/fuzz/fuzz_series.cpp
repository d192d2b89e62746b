// Fuzzes the points-series readers: the input is a ".series" file, then
// after a line "%%" a standings file. Whatever they hold, every position
// stays inside the field, every closed round ranks each rider exactly once,
// the standings text reads back to itself, and recording an event keeps all
// of that.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/stream.h"
#include "shell/series.h"
#include "shell/startup.h"

static void fuzz_write(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

static Stream *fuzz_open(const std::string &path, const std::string &bytes) {
    fuzz_write(path, bytes);
    Stream *s = stream_new(path.c_str(), "rb");
    if (!s) abort();
    return s;
}

static void check(const Series &s) {
    int n = s.entry_count;
    if (n < 0 || n >= SERIES_SLOTS) abort();
    if (s.event_count != (int)s.events.size()) abort();
    if (s.events_done < 0 || s.events_done > s.event_count) abort();
    for (int e = 0; e < s.events_done; e++) {
        const SeriesEvent &ev = s.events[e];
        for (int r = 0; r <= n; r++)
            if (ev.positions[r] < 0 || ev.positions[r] > n) abort();
        if (ev.round_points[0] == 0) continue;
        bool seen[SERIES_SLOTS] = {};
        for (int r = 0; r <= n; r++) {
            int k = ev.ranking[r];
            if (k < 0 || k > n || seen[k]) abort();
            seen[k] = true;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir = [] {
        char name[] = "/tmp/kv_fuzz_series_XXXXXX";
        std::string d = mkdtemp(name);
        track_folders = {"hills", "dunes"};
        return d;
    }();
    std::string input((const char *)data, size);
    size_t cut = input.find("\n%%\n");
    std::string series_bytes = input.substr(0, cut);
    std::string standings = cut == std::string::npos ? "" : input.substr(cut + 4);

    Series s;
    Stream *st = fuzz_open(dir + "/f.series", series_bytes);
    int ok = series_parse(st, "f.series", &s);
    stream_delete(st);
    if (!ok) return 0;
    // Nothing is written from here: an empty path makes the write refuse.
    s.standings_path.clear();
    st = fuzz_open(dir + "/standings", standings);
    series_standings_read_stream(st, &s);
    stream_delete(st);
    check(s);

    std::string text = series_standings_text(s);
    Series again = s;
    st = fuzz_open(dir + "/standings", text);
    series_standings_read_stream(st, &again);
    stream_delete(st);
    if (again.events_done != s.events_done || series_standings_text(again) != text) abort();

    int codes[SERIES_SLOTS];
    if (s.events_done < s.event_count) {
        series_event_grid(s, codes);
        int local = 0, robots = 0;
        for (int c : codes) local += c == 1, robots += c >= 1000;
        if (local != 1 || robots != s.entry_count) abort();
    }

    // Record the next event with the roster in reverse, the player in the
    // middle.
    series_list.clear();
    series_list.push_back(s);
    series_raced = 0;
    series_raced_event = s.events_done;
    std::vector<std::string> numbers;
    for (int k = s.entry_count - 1; k >= 0; k--) numbers.push_back(std::to_string(s.entry_ids[k]));
    std::vector<SeriesFinisher> order;
    for (size_t j = 0; j < numbers.size(); j++) {
        if (j == numbers.size() / 2) order.push_back({1, (int)(size & 1), "999"});
        order.push_back({0, 0, numbers[j].c_str()});
    }
    series_record_order(order.data(), (int)order.size());
    const Series &after = series_list[0];
    if (after.events_done != s.events_done + (s.events_done < s.event_count ? 1 : 0)) abort();
    check(after);
    if (series_raced != -1 || series_raced_event != -1) abort();
    return 0;
}
