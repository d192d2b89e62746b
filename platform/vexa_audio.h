// The audio driver table and its front end: one of three drivers (OpenAL as
// "dsnd", the SDL device fed by our own mixing thread as "waveout", and the
// offline readback mixer) is current while audio is open, and every sound
// operation goes to it.
#pragma once

struct VexaWindow;
// A driver's device handle and a driver's sound; each driver keeps its own
// records behind these.
struct VexaAudio;
struct VexaSound;

// The 16 operations, in slot order. A driver that cannot do one answers with
// a fixed value (none, or 1 for commit).
struct VexaAudioDriver {
    VexaAudio *(*open)(VexaWindow *window);
    VexaAudio *(*open_readback)(VexaWindow *window, int rate, int frames);
    void (*close)(VexaAudio *audio);
    int (*commit)(VexaAudio *audio);
    // One block of frames x 2 bytes (8-bit unsigned, left and right).
    const unsigned char *(*readback_mix)(VexaAudio *audio);
    // 8-bit unsigned mono samples; rate 0 means the driver's default rate.
    VexaSound *(*sound_create)(VexaAudio *audio, int length, const unsigned char *samples, int rate);
    VexaSound *(*sound_duplicate)(VexaSound *sound);
    void (*sound_free)(VexaSound *sound);
    int (*sound_play)(VexaSound *sound);
    void (*sound_stop)(VexaSound *sound);
    int (*sound_set_frequency)(VexaSound *sound, int hz);
    // 0..0x7fff, linear.
    int (*sound_set_volume)(VexaSound *sound, int volume);
    // -0x7fff full left .. 0 centre .. 0x7fff full right.
    int (*sound_set_pan)(VexaSound *sound, int pan);
    int (*sound_set_loop)(VexaSound *sound, int flag);
    // Play position in bytes, 0 when not playing.
    int (*sound_position)(VexaSound *sound);
    // Copies bytes into the sound at offset, wrapping at its length.
    int (*sound_write)(VexaSound *sound, int length, const void *bytes, int offset);
};

extern const VexaAudioDriver vexa_dsound_driver;
extern const VexaAudioDriver vexa_waveout_driver;
extern const VexaAudioDriver vexa_readback_driver;

// Live audio: "dsnd" first, then "waveout" (platform options). Null when a
// driver is open already or none opens.
VexaAudio *vexa_audio_open(VexaWindow *window);
// The offline mixer: stereo blocks of frames at rate, one per readback mix.
VexaAudio *vexa_audio_open_readback(VexaWindow *window, int rate, int frames);
// Closes the current driver; afterwards every operation below does nothing.
void vexa_audio_close(VexaAudio *audio);
int vexa_audio_commit(VexaAudio *audio);
const unsigned char *vexa_audio_readback_mix(VexaAudio *audio);
// The driver that is open, or null.
const VexaAudioDriver *vexa_audio_current();
// The write rule of every driver's sound samples: n bytes into a ring of
// length bytes at offset (any int, taken modulo the length), wrapping at its
// end; of more than length bytes only the last length are kept, at the place
// they would have reached. Returns the ring offset where the kept bytes
// start, and *kept their number.
int vexa_audio_ring_write(unsigned char *ring, int length, const void *bytes, int n, int offset,
                          int *kept);

VexaSound *vexa_sound_create(VexaAudio *audio, int length, const unsigned char *samples, int rate);
VexaSound *vexa_sound_duplicate(VexaSound *sound);
void vexa_sound_free(VexaSound *sound);
int vexa_sound_play(VexaSound *sound);
void vexa_sound_stop(VexaSound *sound);
int vexa_sound_set_frequency(VexaSound *sound, int hz);
int vexa_sound_set_volume(VexaSound *sound, int volume);
int vexa_sound_set_pan(VexaSound *sound, int pan);
int vexa_sound_set_loop(VexaSound *sound, int flag);
int vexa_sound_position(VexaSound *sound);
int vexa_sound_write(VexaSound *sound, int length, const void *bytes, int offset);
