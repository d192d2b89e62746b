// Demo files: the header writer and reader, the per-tick frame writing and
// reading, and closing and renaming a recording. Everything read from a demo
// is bounded by fixed limits: lines by their buffer, riders by the 160 slots,
// frames by the largest frame size, so no file can size a buffer.
#include "sim/demo.h"

#include <climits>
#include <cstring>

#include "core/stream.h"
#include "core/util.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"

DemoRider demo_riders[DEMO_SLOTS];
std::string demo_track_name;
int demo_rider_count;
int demo_version;
std::string demo_playback_name;
std::string demo_rename_to;
Stream *demo_recording;
Stream *demo_playback;

namespace {

const char default_demo[] = "@demos/default.kvdemo";
const int missing_drop_tick = (int)(14 * 128);

// Whether the open recording is the default demo (the one "namedemo" names).
bool recording_is_default;

// One line of at most `limit` bytes, its "\n" left off; true only when the
// line ended in "\n" within the limit.
bool read_line(Stream *s, std::string *line, int limit) {
    line->clear();
    while ((int)line->size() < limit) {
        int c = stream_getc(s);
        if (c < 0) return false;
        if (c == '\n') return true;
        line->push_back((char)c);
    }
    return false;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A decimal number as the formatted readers take it (leading white space, a
// sign, digits), saturated to the int range instead of overflowing.
bool parse_int(const char *&p, int *out) {
    const char *q = p;
    while (is_space(*q)) q++;
    bool negative = *q == '-';
    if (*q == '-' || *q == '+') q++;
    if (*q < '0' || *q > '9') return false;
    long long v = 0;
    while (*q >= '0' && *q <= '9') {
        if (v < (long long)INT_MAX + 1) v = v * 10 + (*q - '0');
        q++;
    }
    if (negative) v = -v;
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
    p = q;
    return true;
}

// "KV%d %d %d %d %d": how many numbers were read.
int scan_header(const char *line, int numbers[5]) {
    if (line[0] != 'K' || line[1] != 'V') return 0;
    const char *p = line + 2;
    int n = 0;
    while (n < 5) {
        if (n > 0)
            while (is_space(*p)) p++;
        if (!parse_int(p, &numbers[n])) break;
        n++;
    }
    return n;
}

const char *intern_or_null(const std::string &text, bool present) {
    return present ? string_intern(text.c_str()) : nullptr;
}

void clear_tables() {
    demo_track_name.clear();
    for (DemoRider &r : demo_riders) r = DemoRider{};
}

// A text as one header field: absent is empty, and a line end or a field
// mark inside it would break the file for the reader, so each becomes '_'.
std::string header_field(const char *text, bool field_marks) {
    std::string s = text ? text : "";
    for (char &c : s)
        if (c == '\n' || (field_marks && c == '|')) c = '_';
    return s;
}

void write_frame(const uint8_t frame[STATE_FRAME_BYTES]) {
    stream_write(demo_recording, frame, STATE_FRAME_BYTES);
}

}  // namespace

std::string demo_default_name() { return default_demo; }

std::string demo_track_file(const char *track_name, const char *file) {
    return std::string("@") + (track_name ? track_name : "") + "/" + file;
}

int demo_slot_recorded(const DemoRace *race, int slot) {
    if (slot < 0 || slot >= DEMO_SLOTS || !race->bikes[slot]) return 0;
    int kind = race->kinds[slot];
    if (!race->online) return kind == 0 || kind == 2;
    if (race->local_start_gate != 160) return kind == 0 || kind == 1 || kind == 2;
    return kind == 1 || kind == 2;
}

int demo_write_header(const DemoRace *race) {
    if (demo_recording) {
        stream_delete(demo_recording);
        demo_recording = nullptr;
    }
    std::string name = race->time_trial ? demo_track_file(race->track_name, "lastlap.kvdemo") : default_demo;
    Stream *s = stream_new(name.c_str(), "wb");
    if (!s) return 0;
    demo_recording = s;
    recording_is_default = !race->time_trial;

    int riders = 0;
    for (int slot = 0; slot < DEMO_SLOTS; slot++) riders += demo_slot_recorded(race, slot);
    stream_printf(s, "KV05 %d %d %d %d\n", riders, race->duration_ticks, race->laps, race->drop_tick);
    stream_printf(s, "%s\n", header_field(race->track_name, false).c_str());
    for (int slot = 0; slot < DEMO_SLOTS; slot++) {
        if (!demo_slot_recorded(race, slot)) continue;
        const Bike *bike = race->bikes[slot];
        const char *gear = bike_gear_texture_name(bike), *graphics = bike_graphics_texture_name(bike);
        const char *wheels = bike_wheel_texture_name(bike), *helmet = bike_helmet_texture_name(bike);
        if (race->online && race->net && race->kinds[slot] != 0) {
            const DemoNetRider &n = race->net[slot];
            gear = n.gear_texture;
            graphics = n.bike_texture;
            wheels = n.wheels_texture;
            helmet = n.helmet_texture;
        }
        stream_printf(s, "%s|%s|%s|%s|%s\n%s\n", header_field(bike_model_name(bike), true).c_str(),
                      header_field(gear, true).c_str(), header_field(graphics, true).c_str(),
                      header_field(wheels, true).c_str(), header_field(helmet, true).c_str(),
                      header_field(bike_race_number(bike), false).c_str());
    }
    stream_flush(s);
    return 1;
}

void demo_write_frames(const DemoRace *race) {
    if (!demo_recording) return;
    if (race->online) {
        demo_write_net_frames(race);
        return;
    }
    uint8_t frame[STATE_FRAME_BYTES];
    for (int slot = 0; slot < DEMO_SLOTS; slot++) {
        if (!demo_slot_recorded(race, slot)) continue;
        bike_pack_state_frame(race->bikes[slot], frame);
        write_frame(frame);
    }
    stream_flush(demo_recording);
}

void demo_write_net_frames(const DemoRace *race) {
    if (!demo_recording) return;
    long long t = (long long)race->tick - 127;
    if (t < 0) return;
    uint8_t frame[STATE_FRAME_BYTES];
    for (int slot = 0; slot < DEMO_SLOTS; slot++) {
        if (!demo_slot_recorded(race, slot)) continue;
        state_frame_history_sample(&bike_state_histories[slot], race->bikes[slot], frame, (int)t);
        // A rider the server has not heard from for a second is parked at
        // the origin without engine sound.
        if (slot != race->local_slot && race->net &&
            (long long)race->tick - race->net[slot].last_update_tick >= 128) {
            memset(frame, 0, 9);
            frame[37] = frame[38] = 0;
        }
        write_frame(frame);
    }
    stream_flush(demo_recording);
}

void demo_close_recording() {
    if (!demo_recording) return;
    stream_delete(demo_recording);
    demo_recording = nullptr;
    if (!demo_rename_to.empty()) {
        if (recording_is_default) fs_rename(default_demo, ("@demos/" + demo_rename_to).c_str());
        demo_rename_to.clear();
    }
    recording_is_default = false;
}

int demo_read_header(const char *track_name, int time_trial, int *duration_ticks, int *laps, int *drop_tick) {
    demo_close_playback();
    clear_tables();
    std::string name = !demo_playback_name.empty() ? demo_playback_name
                       : time_trial                ? demo_track_file(track_name, "fastlap.kvdemo")
                                                   : std::string(default_demo);
    demo_rider_count = 0;
    demo_version = 0;
    Stream *s = stream_new(name.c_str(), "rb");
    if (!s) return 0;

    bool ok = false;
    int numbers[5] = {0, 0, 0, 0, missing_drop_tick};
    int count = 0;
    do {
        char header[DEMO_HEADER_LINE + 1];
        if (!stream_gets(s, header, sizeof header)) break;
        count = scan_header(header, numbers);
        if (count < 3 || (numbers[0] != 4 && numbers[0] != 5)) break;
        // The riders' frames follow their blocks tick by tick, so a demo of
        // more riders than there are slots could not be played in step.
        if (numbers[1] < 0 || numbers[1] > DEMO_SLOTS) break;
        std::string line;
        if (!read_line(s, &line, DEMO_TEXT_LINE)) break;
        demo_track_name = line;
        int i = 0;
        for (; i < numbers[1]; i++) {
            if (!read_line(s, &line, DEMO_TEXT_LINE)) break;
            std::string fields[5];
            int n = 0;
            size_t start = 0;
            for (; n < 5; n++) {
                size_t bar = line.find('|', start);
                fields[n] = line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
                if (bar == std::string::npos) {
                    n++;
                    break;
                }
                start = bar + 1;
            }
            DemoRider &r = demo_riders[i];
            r.model = intern_or_null(fields[0], n > 0);
            r.gear_texture = intern_or_null(fields[1], n > 1);
            r.bike_texture = intern_or_null(fields[2], n > 2);
            r.wheels_texture = intern_or_null(fields[3], n > 3);
            r.helmet_texture = intern_or_null(fields[4], n > 4);
            if (!read_line(s, &line, DEMO_TEXT_LINE)) break;
            r.race_number = string_intern(line.substr(0, 3).c_str());
        }
        ok = i == numbers[1];
    } while (false);

    if (!ok) {
        clear_tables();
        stream_delete(s);
        return 0;
    }
    demo_playback = s;
    demo_rider_count = numbers[1];
    demo_version = numbers[0];
    if (duration_ticks) *duration_ticks = numbers[2];
    if (laps && count >= 4) *laps = numbers[3];
    if (drop_tick) *drop_tick = count >= 5 ? numbers[4] : missing_drop_tick;
    return 1;
}

int demo_read_frame(uint8_t out[STATE_FRAME_BYTES]) {
    int size = state_frame_size(demo_version);
    if (!demo_playback || size <= 0 || size > STATE_FRAME_BYTES) return 0;
    return stream_read(demo_playback, out, size) == size;
}

void demo_play_tick(const DemoRace *race, int heard[DEMO_SLOTS]) {
    for (int slot = 0; slot < DEMO_SLOTS; slot++) heard[slot] = -1;
    if (!demo_playback) return;
    int left = demo_rider_count;
    uint8_t frame[STATE_FRAME_BYTES];
    for (int slot = 0; slot < DEMO_SLOTS && left > 0; slot++) {
        Bike *bike = race->bikes[slot];
        if (!bike || race->kinds[slot] != 1) continue;
        if (demo_read_frame(frame)) {
            bike_apply_state_frame(bike, frame, demo_version, 1, race->tick);
            heard[slot] = 1;
        } else {
            heard[slot] = 0;
        }
        left--;
    }
    for (; left > 0; left--) demo_read_frame(frame);
}

void demo_close_playback() {
    if (demo_playback) stream_delete(demo_playback);
    demo_playback = nullptr;
    demo_rider_count = 0;
    demo_version = 0;
}
