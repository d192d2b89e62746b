// Engine sound synthesis, once per drawn frame and slot: the samples that
// bring the streaming sound 0.1 s ahead of its play position, built from the
// table voices and the comb filter into the slot's ring, and the sound's
// rate, volume and pan from where the bike is against the listener.
#include "render/engine_sound.h"
#include "platform/vexa_audio.h"
#include "sim/bike_controls.h"
#include "sim/drivetrain.h"
#include <cmath>
#include <cstring>

namespace {

const int ring_mask = ENGINE_SOUND_RING - 1;
const int phase_one = 1 << 24;
// Past this an engine cycle would be shorter than four samples and the phase
// could outrun its one-cycle-per-sample wrap.
const float max_cycle_frequency = ENGINE_SOUND_RATE / 4.0f;
// Engine speeds outside this are no engine; clamping keeps the arithmetic finite.
const float max_rpm = 1e6f;

int phase_step(float k) { return (int)std::lround((double)k / ENGINE_SOUND_RATE * phase_one); }

float clamp01(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

// Index of the first key greater than x, among n keys `stride` apart.
int first_greater(const SoundTableCell *cells, int n, int stride, bool rpm, float x) {
    for (int i = 0; i < n; i++) {
        const SoundTableCell &c = cells[i * stride];
        if ((rpm ? c.rpm_key : c.load_key) > x) return i;
    }
    return n;
}

int clampi(int x, int lo, int hi) { return x < lo ? lo : x > hi ? hi : x; }

void voice_start(EngineVoice *v, const SoundTableCell &cell, float gain, unsigned counter, float k) {
    unsigned m = cell.remap ? (unsigned)cell.remap[counter % (unsigned)cell.remap_count] : counter;
    double ratio = (double)cell.sample_count / cell.cycles;
    v->samples = cell.samples;
    v->sample_count = cell.sample_count;
    v->gain = gain;
    v->position = (unsigned)std::lround((double)(m % (unsigned)cell.cycles) * ratio) * 1024u;
    v->step = (unsigned)std::lround((double)k / ENGINE_SOUND_RATE * ratio * 1024.0);
}

// A new engine cycle at engine speed r: its speed, frequency and the four
// voices over the grid cells around it.
void cycle_begin(EngineSound *es, float r, float load) {
    const EngineSoundParams &p = es->params;
    const SoundTable *t = p.table;
    unsigned c = es->cycle_counter;
    float d = (r + p.bias[c % (unsigned)p.bias_count]) * p.scale[c % (unsigned)p.scale_count];
    d = std::fmax(p.minrpm, d);
    if (!(d <= max_rpm)) d = max_rpm;

    int i = first_greater(t->cells, t->rows, t->columns, true, d);
    int r0 = clampi(i - 1, 0, t->rows - 1), r1 = clampi(i, 0, t->rows - 1);
    int j = first_greater(t->cells, t->columns, 1, false, load);
    int c0 = clampi(j - 1, 0, t->columns - 1), c1 = clampi(j, 0, t->columns - 1);

    es->cycle_counter = ++c;
    float k = std::fmax(5.0f, d * p.cycles_per_revolution / 60.0f);
    if (!(k <= max_cycle_frequency)) k = max_cycle_frequency;
    es->cycle_frequency = k;

    const SoundTableCell *cells = t->cells;
    int cols = t->columns;
    float k0 = cells[r0 * cols].rpm_key, k1 = cells[r1 * cols].rpm_key;
    float l0 = cells[c0].load_key, l1 = cells[c1].load_key;
    float u = r0 == r1 ? 1 : clamp01((d - k0) / (k1 - k0));
    float v = c0 == c1 ? 1 : clamp01((load - l0) / (l1 - l0));
    voice_start(&es->voices[0], cells[r0 * cols + c0], (1 - u) * (1 - v), c, k);
    voice_start(&es->voices[1], cells[r1 * cols + c0], u * (1 - v), c, k);
    voice_start(&es->voices[2], cells[r0 * cols + c1], (1 - u) * v, c, k);
    voice_start(&es->voices[3], cells[r1 * cols + c1], u * v, c, k);
}

// n samples into the ring from the write position on. Muted, the ring takes
// silence and the engine's own state waits.
void synth_block(EngineSound *es, int n, float rpm, float load, bool muted) {
    const EngineSoundParams &p = es->params;
    int w = es->write_position;
    if (muted) {
        for (int s = 0; s < n; s++) es->ring[(w + s) & ring_mask] = 0;
        es->write_position = (w + n) & ring_mask;
        return;
    }
    int a = phase_step(es->cycle_frequency);
    float prev = es->previous_rpm;
    for (int s = 0; s < n; s++) {
        float y = 0;
        for (int t = 0; t < ENGINE_SOUND_TAPS; t++) y += p.pipe_gain[t] * es->ring[(w + p.pipe_delay[t]) & ring_mask];
        for (EngineVoice &v : es->voices) {
            if (!v.samples || v.sample_count < 1) continue;
            unsigned at = v.position >> 10;
            y += v.gain * v.samples[at < (unsigned)v.sample_count ? at : (unsigned)v.sample_count - 1];
            v.position += v.step;
        }
        // Clamped, and a value that is no number (gains large enough to meet
        // infinities of both signs) goes back to silence.
        if (!(y <= 16)) y = y > 16 ? 16 : 0;
        if (!(y >= -16)) y = y < -16 ? -16 : 0;
        es->ring[w] = y;
        es->phase += a;
        if (es->phase > phase_one - 1) {
            es->phase -= phase_one;
            cycle_begin(es, prev + (rpm - prev) * (float)s / (float)n, load);
            a = phase_step(es->cycle_frequency);
        }
        w = (w + 1) & ring_mask;
    }
    es->write_position = w;
}

float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool finite3(const float *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

EngineSoundPlacement engine_sound_place(float volume, float record_gain, const EngineSource *src,
                                        const EngineListener *lis) {
    EngineSoundPlacement out = {ENGINE_SOUND_RATE, 0, 0};
    float d[3] = {lis->position[0] - src->position[0], lis->position[1] - src->position[1],
                  lis->position[2] - src->position[2]};
    // A bike or a listener that is nowhere cannot be heard.
    if (!finite3(d)) return out;
    float dist2 = dot3(d, d);
    float dist = std::sqrt(dist2);
    float e[3] = {0, 0, 0};
    bool directed = dist2 >= 1.0f / 1024;
    if (directed)
        for (int i = 0; i < 3; i++) e[i] = d[i] / dist;

    float f = 1;
    if (directed && finite3(lis->velocity) && finite3(src->velocity)) {
        float num = 1 - dot3(lis->velocity, e) / speed_of_sound;
        float den = 1 - dot3(src->velocity, e) / speed_of_sound;
        f = num <= 8 * den ? num / den : 0.125f;
    }
    float rate = ENGINE_SOUND_RATE * f;
    if (rate != rate) rate = ENGINE_SOUND_RATE;
    rate = rate < 100 ? 100 : rate > 1000000 ? 1000000 : rate;
    out.rate = (int)std::lround(rate);

    float att = std::fmax(1.0f, 1 + (dist - 1) / 48);
    float vol = volume * record_gain * 32767 / att;
    vol = vol > 0 ? (vol < 32767 ? vol : 32767) : 0;  // a NaN falls to 0
    out.volume = (int)std::lround(vol);

    if (directed) {
        float right[3] = {lis->view[0], lis->view[3], lis->view[6]};
        float pan = -dot3(e, right) * 32767;
        pan = pan > -32767 ? (pan < 32767 ? pan : 32767) : (pan <= -32767 ? -32767 : 0);
        out.pan = (int)std::lround(pan);
    }
    return out;
}

void engine_sound_synth_source(EngineSound *es, float volume, const EngineSource *src,
                               const EngineListener *lis) {
    if (!es->sound) return;
    const EngineSoundParams &p = es->params;
    int play = vexa_sound_position(es->sound);
    int n = (int)((((long long)play + 37178 - es->write_position) % ENGINE_SOUND_RING + ENGINE_SOUND_RING) %
                  ENGINE_SOUND_RING);
    if (n > ENGINE_SOUND_MAX_BLOCK) n = ENGINE_SOUND_MAX_BLOCK;

    // An engine speed or torque that is no number gives silence, and the
    // speed the next good block starts from stays the last good one.
    bool muted = !std::isfinite(src->rpm) || !std::isfinite(src->torque) || !p.table;
    float rpm = muted ? es->previous_rpm : std::fmax(-max_rpm, std::fmin(max_rpm, src->rpm));
    float load = 0;
    if (!muted) {
        load = (src->torque - p.lowtorque) / (p.hightorque - p.lowtorque);
        load = load > 0 ? (load < 1 ? load : 1) : (load >= 1 ? 1 : 0);
    }

    if (n > 0) {
        int old_w = es->write_position;
        synth_block(es, n, rpm, load, muted);
        if (!muted) es->previous_rpm = rpm;
        static unsigned char bytes[ENGINE_SOUND_RING];
        for (int s = 0; s < n; s++) {
            long b = std::lround(es->ring[(old_w + s) & ring_mask] * 127 + 127);
            bytes[s] = (unsigned char)(b < 0 ? 0 : b > 255 ? 255 : b);
        }
        vexa_sound_write(es->sound, n, bytes, old_w);
    }

    EngineSoundPlacement place = engine_sound_place(muted ? 0 : volume, es->gain, src, lis);
    vexa_sound_set_frequency(es->sound, place.rate);
    vexa_sound_set_volume(es->sound, place.volume);
    vexa_sound_set_pan(es->sound, place.pan);
}

void engine_sound_synth(const Bike *bike, EngineSound *es, float volume, const EngineListener *lis) {
    EngineSource src;
    src.rpm = bike_rpm(bike);
    src.torque = bike_engine_torque(bike);
    dBodyID frame = bike_frame_body(bike);
    const dReal *pos = dBodyGetPosition(frame);
    const dReal *vel = dBodyGetLinearVel(frame);
    for (int i = 0; i < 3; i++) {
        src.position[i] = (float)pos[i];
        src.velocity[i] = (float)vel[i];
    }
    engine_sound_synth_source(es, volume, &src, lis);
}
