// The software mixer shared by the waveout and readback drivers: 8-bit
// unsigned voices mixed into 8-bit unsigned mono or stereo blocks with
// integer arithmetic, a 5-bit level per side, the loudest voices first up to
// a budget, level changes held back to the next zero crossing, and
// fixed-point stepping at any playback frequency.
#pragma once
#include <cstdint>

struct VexaVoice;
struct VexaMixer;

// One side of a voice as it sits in a loudness list.
struct VexaVoicePart {
    VexaVoice *voice;
    VexaVoicePart *next;
    VexaVoicePart **prev_next;  // null while not linked
    uint32_t pos;               // index of the next sample
    uint32_t fraction;          // 32-bit fraction of a sample past pos
    int level;                  // 0..31
    int last_level;             // the level the last block was mixed with
};

// The samples, shared by duplicates.
struct VexaVoiceData {
    int refs;
    int length;
    unsigned char *samples;  // 128 = silence
};

enum {
    VEXA_VOICE_LOOP = 1,
    VEXA_VOICE_PLAYING = 2,   // linked into the lists
    VEXA_VOICE_PAN = 4,       // the mixer is stereo
    VEXA_VOICE_RESTART = 8,
    VEXA_VOICE_FINISHED = 16,
};

struct VexaVoice {
    VexaVoicePart left;
    VexaVoicePart right;  // linked only when the voice may pan
    VexaMixer *mixer;
    int data_rate;        // the rate the samples are at (the output rate)
    int frequency;        // playback rate, at least 1
    int volume;           // 0..0x7fff
    int pan;              // -0x8000..0x7fff
    int flags;
    VexaVoiceData *data;
};

struct VexaMixer {
    unsigned char *output;  // frames bytes, or 2 x frames interleaved left, right
    int32_t *left_acc;      // frames ints
    int32_t *right_acc;     // frames ints, stereo only
    int budget;             // parts mixed audibly per block
    int stereo;
    int rate;
    int frames;
    // Loudness lists by level; a playing voice's parts sit in the list of
    // their level, newest first.
    VexaVoicePart *left_lists[32];
    VexaVoicePart *right_lists[32];
};

// Sets the mixer's format and empties its lists (the buffers are the
// driver's). Voices still linked to it must be released first.
void vexa_mixer_init(VexaMixer *mixer, int rate, int frames, int stereo, int budget);
// Stops every voice at once and empties the lists; the voices stay valid and
// can be played again or freed. Used when a driver closes.
void vexa_mixer_release_voices(VexaMixer *mixer);

// The level table of a level 0..31: 256 signed values, one per sample byte.
const signed char *vexa_mixer_level_table(int level);
// The side levels of a volume and pan, each 0..31.
void vexa_mixer_levels(int volume, int pan, int *left, int *right);

// Null when the length is not positive, the resampled length is 0 or too
// long, or memory runs out. A rate of 0 takes the samples as output-rate ones.
VexaVoice *vexa_mixer_sound_create(VexaMixer *mixer, int length, const unsigned char *samples, int rate);
VexaVoice *vexa_mixer_sound_duplicate(VexaVoice *voice);
void vexa_mixer_sound_free(VexaVoice *voice);
int vexa_mixer_sound_play(VexaVoice *voice);
void vexa_mixer_sound_stop(VexaVoice *voice);
int vexa_mixer_sound_set_frequency(VexaVoice *voice, int hz);
int vexa_mixer_sound_set_volume(VexaVoice *voice, int volume);
int vexa_mixer_sound_set_pan(VexaVoice *voice, int pan);
int vexa_mixer_sound_set_loop(VexaVoice *voice, int flag);
int vexa_mixer_sound_position(VexaVoice *voice);
int vexa_mixer_sound_write(VexaVoice *voice, int length, const void *bytes, int offset);
// Mixes one block of mixer->frames into mixer->output.
void vexa_mixer_mix(VexaMixer *mixer);
