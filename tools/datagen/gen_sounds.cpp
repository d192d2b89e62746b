// The engine sounds: for every engine class the built-in bikes name, a
// ".braap" parameter file and a SOUNDTABLE grid over engine speed and load
// whose cells are synthesised recordings of four engine cycles each (raw
// signed 16-bit mono at 44.1 kHz). A cycle is one firing pulse ringing in
// the exhaust, with valve and intake noise for a four-stroke and a sharper,
// buzzier expansion-chamber ring (and the odd misfire off the throttle) for
// a two-stroke. Everything is deterministic.
#include "sim/bike_models.h"
#include "tools/datagen/datagen.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int sample_rate = 44100;
const int cycles_per_cell = 4;
const int rpm_rows = 6;
const float load_keys[] = {0.0f, 0.5f, 1.0f};
const int load_columns = 3;
const double pi = 3.14159265358979323846;

struct EngineClass {
    std::string name;
    bool four_stroke;
    float top_rpm;      // the highest rev limit of its models
    float peak_torque;  // the lowest full-throttle peak of its models
    float displacement; // cc, from the class name: shapes the exhaust note
};

// A small fixed generator: the same noise on every machine.
struct Noise {
    uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return (float)((state >> 8) & 0xffff) / 32768.0f - 1.0f;
    }
};

uint32_t seed_of(const std::string &text, int row, int column) {
    uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ (unsigned char)c) * 16777619u;
    return h ^ (uint32_t)(row * 7919 + column * 104729 + 1);
}

std::vector<EngineClass> engine_classes() {
    std::vector<EngineClass> out;
    for (const BikeModel *const *m = bike_model_list(); *m; m++) {
        const BikeModel &b = **m;
        float peak = 0;
        for (int r = 0; r <= 20000; r += 250) peak = std::fmax(peak, bike_model_torque(&b, (float)r, 1));
        EngineClass *c = nullptr;
        for (EngineClass &e : out)
            if (e.name == b.engine_class) c = &e;
        if (!c) {
            EngineClass e;
            e.name = b.engine_class;
            e.four_stroke = !e.name.empty() && e.name.back() == 'f';
            e.top_rpm = 0;
            e.peak_torque = peak;
            e.displacement = (float)atof(e.name.c_str());
            if (e.displacement <= 0) e.displacement = 250;
            out.push_back(e);
            c = &out.back();
        }
        c->top_rpm = std::fmax(c->top_rpm, b.rev_limit_rpm);
        c->peak_torque = std::fmin(c->peak_torque, peak);
    }
    return out;
}

float row_rpm(const EngineClass &c, int row) {
    // From a fast idle to just past the rev limit, closer together low down.
    float low = c.four_stroke ? 1400.0f : 1800.0f;
    float high = c.top_rpm + 500;
    float t = (float)row / (rpm_rows - 1);
    return low * std::pow(high / low, t);
}

// One firing pulse at time t (s) after ignition.
float pulse(const EngineClass &c, float t, float load, float strength, Noise &noise) {
    if (t < 0) return 0;
    float size = std::sqrt(c.displacement / 250.0f);
    if (c.four_stroke) {
        // Blow-down: a low thump and the pipe's ring, both dying quickly.
        float ring_hz = 210.0f / size + 60.0f * load;
        float tau = 0.0045f * size;
        float thump = std::exp(-t / (tau * 2.2f)) * std::sin(2 * (float)pi * 85.0f / size * t);
        float ring = std::exp(-t / tau) * (std::sin(2 * (float)pi * ring_hz * t) +
                                          0.35f * load * std::sin(2 * (float)pi * 2.7f * ring_hz * t));
        float rasp = std::exp(-t / (tau * 0.6f)) * noise.next() * (0.15f + 0.35f * load);
        return strength * (0.7f * thump + ring + rasp);
    }
    // Expansion chamber: a sharp, bright ring with a buzz on top.
    float ring_hz = 420.0f / size + 120.0f * load;
    float tau = 0.0028f * size;
    float e = std::exp(-t / tau);
    float ring = e * (std::sin(2 * (float)pi * ring_hz * t) + 0.5f * std::sin(4 * (float)pi * ring_hz * t) +
                      0.25f * std::sin(6 * (float)pi * ring_hz * t));
    float buzz = std::exp(-t / (tau * 1.5f)) * noise.next() * (0.25f + 0.4f * load);
    return strength * (ring + buzz);
}

// Four engine cycles at the row's speed as one seamless loop: each pulse's
// tail runs on into the next cycles and wraps from the end to the start.
std::vector<int16_t> cell_recording(const EngineClass &c, int row, int column) {
    float rpm = row_rpm(c, row);
    float load = load_keys[column];
    float cycles_per_rev = c.four_stroke ? 0.5f : 1.0f;
    int per_cycle = (int)std::lround(sample_rate * 60.0 / (rpm * cycles_per_rev));
    int n = per_cycle * cycles_per_cell;
    std::vector<float> sig((size_t)n, 0.0f);
    Noise noise{seed_of(c.name, row, column)};
    int tail = (int)(0.04f * sample_rate);  // a pulse has died away after 40 ms
    for (int k = 0; k < cycles_per_cell; k++) {
        // Cycle to cycle the burn varies; off the throttle a two-stroke
        // fires weakly every other cycle.
        float strength = 1.0f + 0.12f * noise.next();
        if (!c.four_stroke && load < 0.25f && (k & 1)) strength *= 0.3f;
        int start = k * per_cycle + (int)(noise.next() * 0.01f * per_cycle);
        for (int s = 0; s < tail; s++) {
            int at = ((start + s) % n + n) % n;
            sig[(size_t)at] += pulse(c, (float)s / sample_rate, load, strength, noise);
        }
        if (c.four_stroke) {
            // Valve clatter, twice a cycle, louder as the engine spins up.
            float tick = 0.03f + 0.05f * (float)row / (rpm_rows - 1);
            for (int v = 0; v < 2; v++) {
                int at0 = start + per_cycle / 4 + v * per_cycle / 2;
                for (int s = 0; s < 90; s++) {
                    int at = ((at0 + s) % n + n) % n;
                    sig[(size_t)at] += tick * std::exp(-s / 18.0f) * noise.next();
                }
            }
        }
    }
    // Intake roar under load.
    for (int s = 0; s < n; s++) sig[(size_t)s] += 0.04f * load * noise.next();

    float peak = 0;
    for (float v : sig) peak = std::fmax(peak, std::fabs(v));
    float target = 0.3f + 0.35f * load;  // leaves room for the pipe filter
    float g = peak > 0 ? target / peak : 0;
    std::vector<int16_t> out((size_t)n);
    for (int s = 0; s < n; s++) out[(size_t)s] = (int16_t)std::lround(sig[(size_t)s] * g * 32767.0f);
    return out;
}

std::string raw_bytes(const std::vector<int16_t> &samples) {
    std::string out;
    out.reserve(samples.size() * 2);
    for (int16_t v : samples) {
        uint16_t u = (uint16_t)v;
        out += (char)(u & 0xff);
        out += (char)(u >> 8);
    }
    return out;
}

std::string fmt(const char *format, double v) {
    char b[64];
    snprintf(b, sizeof b, format, v);
    return b;
}

std::string recording_name(const EngineClass &c, int row, int column) {
    return "sound_" + c.name + "_r" + std::to_string(row) + "c" + std::to_string(column) + ".raw";
}

std::string table_text(const EngineClass &c) {
    std::string t = "SOUNDTABLE " + std::to_string(rpm_rows) + " " + std::to_string(load_columns) + "\n";
    for (int r = 0; r < rpm_rows; r++) t += fmt("%.0f", row_rpm(c, r)) + (r + 1 < rpm_rows ? " " : "\n");
    for (int l = 0; l < load_columns; l++) t += fmt("%.2f", load_keys[l]) + (l + 1 < load_columns ? " " : "\n");
    for (int r = 0; r < rpm_rows; r++) {
        for (int l = 0; l < load_columns; l++) {
            // At idle the cycles come in a lumpy order rather than round and round.
            std::string remap = r == 0 ? "0 2 1 3 2 0 3 1 -1" : "-1";
            t += remap + " " + std::to_string(cycles_per_cell) + " @" + recording_name(c, r, l) + "\n";
        }
    }
    return t;
}

std::string braap_text(const EngineClass &c) {
    std::string t = "# Kavrix engine sound, class " + c.name + (c.four_stroke ? ": four-stroke\n" : ": two-stroke\n");
    // A short pipe for a two-stroke's chamber, a longer header for a thumper.
    if (c.four_stroke) t += "pipe 3.5 1.2 -0.4 0 15\n";
    else t += "pipe 1.6 0.4 -0.35 0 15\n";
    t += "minrpm " + fmt("%.0f", c.four_stroke ? 1300.0 : 1600.0) + "\n";
    t += "lowtorque -3\n";
    t += "hightorque " + fmt("%.2f", std::fmax(1.0f, 0.5f * c.peak_torque)) + "\n";
    t += "bias 0 30 -20 12 -35 18 -8 25 -15 5\n";
    t += "scale 1 1.004 0.997 1.002 0.998\n";
    t += "soundtable @sound_" + c.name + ".table\n";
    return t;
}

}  // namespace

void gen_sounds(DataGen &g) {
    std::vector<EngineClass> classes = engine_classes();
    // Small text members first; the recordings, the bulk, go last.
    for (const EngineClass &c : classes) {
        datagen_archive_add(g, "default" + c.name + ".braap", braap_text(c));
        datagen_archive_add(g, "sound_" + c.name + ".table", table_text(c));
    }
    for (const EngineClass &c : classes)
        for (int r = 0; r < rpm_rows; r++)
            for (int l = 0; l < load_columns; l++)
                datagen_archive_add(g, recording_name(c, r, l), raw_bytes(cell_recording(c, r, l)));
}
