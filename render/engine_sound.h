// The engine sound of every rider slot: one looping 8-bit streaming sound
// kept filled ahead of its play position with a signal built at 44.1 kHz
// from recorded engine cycles (a SOUNDTABLE grid over engine speed and
// load, four voices blended bilinearly) through an exhaust-pipe comb
// filter, with Doppler, distance and direction from the listener. Owns the
// per-slot records, the built-in waveforms and parameter blocks, the ".braap"
// and SOUNDTABLE readers and the cache of loaded tables and recordings.
#pragma once

struct Bike;
struct Stream;
struct VexaSound;

enum {
    ENGINE_SOUND_SLOTS = 160,
    ENGINE_SOUND_RATE = 44100,
    ENGINE_SOUND_RING = 32768,  // samples of the ring and bytes of the streaming sound
    ENGINE_SOUND_TAPS = 16,
    ENGINE_SOUND_STEPS = 100,   // bias and scale entries
    ENGINE_SOUND_VOICES = 4,
    ENGINE_SOUND_MAX_BLOCK = 8820,  // 0.2 s
    ENGINE_SOUND_LINE = 1024,       // ".braap" line buffer: 1023 characters and the end
};

// What a file may ask for. A table or recording past these is a bad file:
// the reader refuses it instead of sizing memory by what the file claims.
enum {
    SOUND_TABLE_MAX_ROWS = 64,
    SOUND_TABLE_MAX_COLUMNS = 64,
    SOUND_TABLE_MAX_REMAP = 1024,     // remap entries of one cell
    SOUND_TABLE_MAX_CYCLES = 65536,   // V of one cell
    SOUND_SAMPLE_MAX = 1 << 21,       // samples of one recording (47 s); keeps voice positions in 32 bits
};

extern const float speed_of_sound;  // ft/s

struct SoundTableCell {
    const float *samples;  // the recording, owned by the sample cache
    int sample_count;
    int cycles;            // V, engine cycles in the recording, at least 1
    int *remap;            // cycle order, each 0..V-1; null when none
    int remap_count;
    float rpm_key;         // the row's
    float load_key;        // the column's
};

struct SoundTable {
    SoundTable *next;  // the list of loaded tables
    const char *name;  // interned
    SoundTableCell *cells;  // rows x columns, row by row
    int rows, columns;
};

struct EngineSoundParams {
    const SoundTable *table;
    float cycles_per_revolution;  // 0.5 four-stroke, 1 two-stroke
    float lowtorque, hightorque;  // engine torque of load 0 and load 1
    float throttle_gains[2];      // kept with the parameters, unused by the synthesis
    float minrpm;
    int pipe_delay[ENGINE_SOUND_TAPS];  // 32768 minus the delay in samples
    float pipe_gain[ENGINE_SOUND_TAPS];
    float bias[ENGINE_SOUND_STEPS];
    float scale[ENGINE_SOUND_STEPS];
    int bias_count, scale_count;
};

struct EngineVoice {
    const float *samples;
    int sample_count;  // reads past the end give the last sample
    float gain;
    unsigned position, step;  // sample index x 1024
};

struct EngineSound {
    VexaSound *sound;  // owned; null without an audio output
    EngineSoundParams params;
    float ring[ENGINE_SOUND_RING];
    float cycle_frequency;  // K, engine cycles per second
    float gain;             // 0 mutes a replayed bike whose frame is missing
    float previous_rpm;
    int write_position;     // 0..32767
    int phase;              // units of 2^-24 engine cycle
    unsigned cycle_counter;
    EngineVoice voices[ENGINE_SOUND_VOICES];
};

extern EngineSound engine_sounds[ENGINE_SOUND_SLOTS];

// The listener of the drawn frame, as the scene camera publishes it: world
// position, velocity (ft/s) and the 3 x 3 world-to-camera rotation (element
// 3c + r is row r, column c; elements 0, 3, 6 are the camera's right axis).
struct EngineListener {
    float position[3];
    float velocity[3];
    float view[9];
};

// What the synthesis reads of a bike.
struct EngineSource {
    float rpm;
    float torque;       // lbf ft
    float position[3];  // frame body
    float velocity[3];
};

// Sets up one slot: the streaming sound on the open audio output (none
// without one), the state, the parameter block of the bike's engine class
// (four-stroke without a bike) and the ".braap" file found from the hint
// or the bike's graphics texture name.
void engine_sound_setup(EngineSound *sound, const Bike *bike, const char *hint);
// Frees the slot's streaming sound (race reset, shutdown).
void engine_sound_free(EngineSound *sound);
// The exhaust comb filter taps first..last (clamped to 0..15).
void engine_sound_set_pipe(EngineSoundParams *params, float length, float spread, float gain, int first,
                           int last);
// The built-in ".braap" of the bike's engine class, opened "rb"; null when
// the class has none or it cannot be opened.
Stream *engine_sound_open_default(const Bike *bike);
// "@default<class>.braap" for the five known classes, else null.
const char *engine_sound_default_name(const char *engine_class);
// The built-in parameter block of an engine class (null: four-stroke).
const EngineSoundParams *engine_sound_builtin_params(const char *engine_class);
// Reads the lines of an opened ".braap" file into params (taps reset first).
void engine_sound_read_braap(EngineSoundParams *params, Stream *file);
// The loaded table of that exact name, else reads it; null (with the
// messages) when it cannot be read. Loaded tables stay for the run.
const SoundTable *sound_table_load(const char *name);
// Shutdown, after every slot's sound is freed: the loaded tables, the
// recordings and the built-ins.
void engine_sound_free_tables();
// Part of the above: the next set-up makes the built-ins again.
void engine_sound_builtins_forget();

// Once per drawn frame for every slot with a bike and a streaming sound:
// keeps the sound filled 0.1 s ahead and sets its rate, volume and pan.
// volume is the main loop's master factor.
void engine_sound_synth(const Bike *bike, EngineSound *sound, float volume, const EngineListener *listener);
// The same from values instead of a bike.
void engine_sound_synth_source(EngineSound *sound, float volume, const EngineSource *source,
                               const EngineListener *listener);

// The driver settings of one call, from where the bike is: rate in Hz,
// volume 0..32767 and pan -32767..32767. Non-finite input gives rate 44100,
// pan 0 and volume 0 (position) or no Doppler (velocity).
struct EngineSoundPlacement {
    int rate, volume, pan;
};
EngineSoundPlacement engine_sound_place(float volume, float record_gain, const EngineSource *source,
                                        const EngineListener *listener);
