// Setting up a slot's engine sound: the built-in waveforms, tables and
// parameter blocks of the engine classes, the exhaust-pipe comb filter, the
// search for a bike's ".braap" file and the streaming sound on the audio
// output.
#include "render/engine_sound.h"
#include "core/stream.h"
#include "platform/vexa_audio.h"
#include "shell/recording.h"
#include "sim/bike_controls.h"
#include <cmath>
#include <cstring>
#include <string>

// Prepares an engine sound slot for playing. engine_sound_setup starts a silent looping output,
// clears the slot's ring, copies the parameter block of the bike's engine class, and then lets a
// ".braap" file, looked for beside the texture and then among the defaults, change that copy. The
// built-in waveforms, tables and blocks live in one static object, made on first use and shared by
// the slots through pointers. The exhaust pipe is kept as up to sixteen delayed and scaled taps.
const float speed_of_sound = 1140.63f;
EngineSound engine_sounds[ENGINE_SOUND_SLOTS];

namespace {

const int builtin_wave_length = 1024;

// Blocks point at tables, tables at cells and cells at waves, all inside this one object, so a
// copied block still depends on it staying in place.
struct Builtins {
    bool made;
    float four_stroke_quiet[builtin_wave_length], four_stroke_loud[builtin_wave_length];
    float two_stroke_quiet[builtin_wave_length], two_stroke_loud[builtin_wave_length];
    SoundTableCell four_stroke_cells[2], two_stroke_cells[2];
    SoundTable four_stroke_table, two_stroke_table;
    EngineSoundParams four_stroke, two_stroke, fifty;
};
Builtins builtins;

// One row and two columns: the quiet wave at load 0 and the loud one at load 1.
void builtin_table(SoundTable *table, SoundTableCell cells[2], const char *name, const float *quiet,
                   const float *loud) {
    for (int c = 0; c < 2; c++) {
        cells[c] = SoundTableCell();
        cells[c].samples = c ? loud : quiet;
        cells[c].sample_count = builtin_wave_length;
        cells[c].cycles = 1;
        cells[c].rpm_key = 0;
        cells[c].load_key = (float)c;
    }
    table->next = nullptr;
    table->name = name;
    table->cells = cells;
    table->rows = 1;
    table->columns = 2;
}

void builtin_params(EngineSoundParams *p, const SoundTable *table, float cycles, float low, float high,
                    float throttle_gain, float pipe_length, float pipe_spread, float pipe_gain) {
    *p = EngineSoundParams();
    p->table = table;
    p->cycles_per_revolution = cycles;
    p->lowtorque = low;
    p->hightorque = high;
    p->throttle_gains[0] = throttle_gain;
    p->throttle_gains[1] = 1.0f;
    p->minrpm = 1000;
    p->bias[0] = 0;
    p->scale[0] = 1;
    p->bias_count = p->scale_count = 1;
    engine_sound_set_pipe(p, pipe_length, pipe_spread, pipe_gain, 0, 15);
}

void builtins_make() {
    Builtins &b = builtins;
    if (b.made) return;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < builtin_wave_length; i++) {
        // Dividing by 1023 puts the last of the 1024 samples at exactly x = 1.
        double x = i / 1023.0;
        double a = (std::fabs(std::sin(3 * pi * x + 0.5246)) - 0.5) * 0.5;
        double two = 0;
        // The burst fills the first quarter of the wave, two sine periods for the four-stroke and
        // one for the two-stroke. The factor 1 - 4x reaches 0 at x = 0.25, so it ends without a
        // step.
        if (x < 0.25) {
            a += std::sin(16 * pi * x) * (1 - 4 * x);
            two = std::sin(8 * pi * x) * (1 - 4 * x);
        }
        b.four_stroke_loud[i] = (float)a;
        b.four_stroke_quiet[i] = (float)a * 0.25f;
        b.two_stroke_loud[i] = (float)two;
        b.two_stroke_quiet[i] = (float)two * 0.25f;
    }
    builtin_table(&b.four_stroke_table, b.four_stroke_cells, "default_four_stroke", b.four_stroke_quiet,
                  b.four_stroke_loud);
    builtin_table(&b.two_stroke_table, b.two_stroke_cells, "default_two_stroke", b.two_stroke_quiet,
                  b.two_stroke_loud);
    builtin_params(&b.four_stroke, &b.four_stroke_table, 0.5f, -2.5f, 2.5f, 0.5f, 5.0f, 0.918207f, -0.85f);
    builtin_params(&b.two_stroke, &b.two_stroke_table, 1.0f, -3.5f, 3.5f, 0.75f, 1.75f, 0.3f, -0.75f);
    // Shares the two-stroke wave table and differs from that block only in hightorque, 1.5 against
    // 3.5.
    builtin_params(&b.fifty, &b.two_stroke_table, 1.0f, -3.5f, 1.5f, 0.75f, 1.75f, 0.3f, -0.75f);
    b.made = true;
}

Stream *open_braap(const std::string &name) { return stream_new(name.c_str(), "rb"); }

// The ".braap" beside a texture or file name: its extension replaced, then
// cut back at each '-' of the last path segment in turn.
Stream *find_braap(const char *start) {
    if (!start) return nullptr;
    std::string name = start;
    size_t slash = name.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.rfind('.');
    // A dot or dash before the last slash belongs to a folder name and does not count. A name
    // without an extension is not searched for at all.
    if (dot == std::string::npos || dot < base) return nullptr;
    name.resize(dot);
    if (Stream *s = open_braap(name + ".braap")) return s;
    for (;;) {
        size_t dash = name.rfind('-');
        if (dash == std::string::npos || dash < base) return nullptr;
        // For "a/b-c-d.png" the tries are "a/b-c-d.braap", "a/b-c.braap" and "a/b.braap". Each
        // pass shortens the name, so the loop ends.
        name.resize(dash);
        if (Stream *s = open_braap(name + ".braap")) return s;
    }
}

}  // namespace

// "50" has its own block; otherwise a final 'f' means four-stroke, as in "250f", and the rest are
// two-stroke. A null class gets the four-stroke.
const EngineSoundParams *engine_sound_builtin_params(const char *engine_class) {
    builtins_make();
    if (!engine_class) return &builtins.four_stroke;
    if (!strcmp(engine_class, "50")) return &builtins.fifty;
    size_t n = strlen(engine_class);
    if (n && engine_class[n - 1] == 'f') return &builtins.four_stroke;
    return &builtins.two_stroke;
}

// Clears just the flag. The next builtins_make refills the same storage, so table pointers held by
// slots keep their addresses.
void engine_sound_builtins_forget() { builtins.made = false; }

void engine_sound_set_pipe(EngineSoundParams *p, float length, float spread, float gain, int first, int last) {
    int f = first < 0 ? 0 : first > 15 ? 15 : first;
    int e = last < f ? f : last > 15 ? 15 : last;
    float m = std::fmin(length, spread);
    int n = e - f + 1;
    for (int i = f; i <= e; i++) {
        int k = i - f;
        float l = length;
        // The taps run from the full length down to length - m: at k = n - 1 the bracket equals n.
        // For length 5, spread 0.918207 and 16 taps the last is 4.081793. A single tap skips this,
        // as n - 1 would divide by zero.
        if (n > 1) l = length - m * ((float)k + (float)(k * k) / (float)((n - 1) * (n - 1))) / (float)n;
        // Along the pipe and back, in samples. A length that is not a
        // number or would reach past the ring reads at the ring's ends.
        double delay = std::trunc(2.0 * ENGINE_SOUND_RATE * (double)l / (double)speed_of_sound);
        if (!(delay >= 0)) delay = 0;
        if (delay > ENGINE_SOUND_RING - 1) delay = ENGINE_SOUND_RING - 1;
        // Kept as a forward offset, 1 to ENGINE_SOUND_RING, which after wrapping round the ring
        // equals going back by delay.
        p->pipe_delay[i] = ENGINE_SOUND_RING - (int)delay;
        float g = gain / (float)n;
        p->pipe_gain[i] = std::isfinite(g) ? g : 0;
    }
}

const char *engine_sound_default_name(const char *engine_class) {
    static const char *const names[][2] = {{"50", "@default50.braap"},
                                           {"125", "@default125.braap"},
                                           {"250f", "@default250f.braap"},
                                           {"250", "@default250.braap"},
                                           {"450f", "@default450f.braap"}};
    if (!engine_class) return nullptr;
    for (const auto &n : names)
        if (!strcmp(engine_class, n[0])) return n[1];
    return nullptr;
}

Stream *engine_sound_open_default(const Bike *bike) {
    const char *name = engine_sound_default_name(bike ? bike_engine_class(bike) : nullptr);
    return name ? stream_new(name, "rb") : nullptr;
}

void engine_sound_free(EngineSound *sound) {
    if (sound->sound) vexa_sound_free(sound->sound);
    sound->sound = nullptr;
}

void engine_sound_setup(EngineSound *sound, const Bike *bike, const char *hint) {
    builtins_make();
    // A record set up twice keeps only its newest sound.
    engine_sound_free(sound);
    if (audio) {
        static unsigned char silence[ENGINE_SOUND_RING];
        // 128 is the zero level of unsigned 8-bit samples.
        memset(silence, 128, sizeof silence);
        sound->sound = vexa_sound_create(audio, ENGINE_SOUND_RING, silence, 0);
        if (sound->sound) {
            vexa_sound_set_loop(sound->sound, 1);
            vexa_sound_set_volume(sound->sound, 0);
            vexa_sound_play(sound->sound);
        }
    }

    memset(sound->ring, 0, sizeof sound->ring);
    sound->cycle_frequency = 10;
    sound->gain = 1;
    sound->previous_rpm = 1000;
    sound->write_position = 11025;
    sound->phase = 0;
    sound->cycle_counter = 0;

    // A copy, so that reading a file into it leaves the shared block's own fields alone.
    sound->params = *engine_sound_builtin_params(bike ? bike_engine_class(bike) : nullptr);

    // A hint replaces the bike's texture name; if it finds nothing, the class default is tried
    // next, not the texture.
    Stream *file = find_braap(hint ? hint : bike ? bike_graphics_texture_name(bike) : nullptr);
    if (!file) file = engine_sound_open_default(bike);
    if (file) {
        engine_sound_read_braap(&sound->params, file);
        stream_delete(file);
    }

    // Taken after the file is read, since reading may change the table.
    const SoundTableCell &first = sound->params.table->cells[0];
    for (EngineVoice &v : sound->voices) {
        v.samples = first.samples;
        v.sample_count = first.sample_count;
        v.gain = 0;
        v.position = 0;
        v.step = 0;
    }
}
