// The readback driver: opening the offline stereo mixer, one block per mix
// call, and the sound operations straight on the mixer (game thread only).
#include "platform/audio_readback.h"
#include "platform/vexa_log.h"
#include <cstdlib>

// Runs the stereo mixer into plain memory at the caller's pace: nothing is mixed until
// vexa_readback_mix is called, and each call yields one block. A single malloc holds both
// accumulators and the output, and readback_block doubles as the open flag. Open must succeed
// before sounds can be created, and close unlinks the voices before it frees the block. The sound
// operations cast the VexaSound handle back to a VexaVoice and pass it to the mixer.
VexaMixer vexa_readback_mixer;
// Left accumulator, right accumulator, then the output block: 10 bytes a frame.
static unsigned char *readback_block = nullptr;

VexaAudio *vexa_readback_open(VexaWindow *, int rate, int frames) {
    vexa_log("Opening readback audio...\n");
    if (readback_block) {
        vexa_log("Audio already open\n");
        return nullptr;
    }
    if (rate < 1 || rate > 1000000 || frames < 1 || frames > (1 << 20))
        return nullptr;
    VexaMixer *m = &vexa_readback_mixer;
    vexa_mixer_init(m, rate, frames, 1, vexa_option_int("sound-channels", 16));
    readback_block = (unsigned char *)malloc((size_t)frames * 10);
    if (!readback_block) {
        vexa_log("Malloc failed\n");
        return nullptr;
    }
    // The 32-bit accumulators go first so that they keep malloc's alignment, and the byte output
    // fills the rest. With 344 frames, left starts at 0, right at 1376 and output at 2752, for
    // 3440 bytes in all.
    m->left_acc = (int32_t *)readback_block;
    m->right_acc = (int32_t *)(readback_block + (size_t)frames * 4);
    m->output = readback_block + (size_t)frames * 8;
    vexa_log("Audio opened!\n");
    return (VexaAudio *)m;
}

// A second call returns at once because the block is already null. The mixer is a global that
// lives on to the next open, so its pointers into the freed block are nulled as well.
void vexa_readback_close(VexaAudio *) {
    if (!readback_block)
        return;
    vexa_mixer_release_voices(&vexa_readback_mixer);
    free(readback_block);
    readback_block = nullptr;
    vexa_readback_mixer.left_acc = vexa_readback_mixer.right_acc = nullptr;
    vexa_readback_mixer.output = nullptr;
}

// The same buffer comes back each time, so a block must be used or copied before the next mix
// overwrites it or close frees it.
const unsigned char *vexa_readback_mix(VexaAudio *) {
    if (!readback_block)
        return nullptr;
    vexa_mixer_mix(&vexa_readback_mixer);
    return vexa_readback_mixer.output;
}

static VexaAudio *vexa_readback_open_live(VexaWindow *) { return nullptr; }
static int vexa_readback_commit(VexaAudio *) { return 1; }

// The sound operations do nothing while the driver is closed, except free.
static VexaVoice *as_voice(VexaSound *s) { return readback_block ? (VexaVoice *)s : nullptr; }

static VexaSound *vexa_readback_sound_create(VexaAudio *, int n, const unsigned char *samples, int rate) {
    if (!readback_block)
        return nullptr;
    return (VexaSound *)vexa_mixer_sound_create(&vexa_readback_mixer, n, samples, rate);
}
static VexaSound *vexa_readback_sound_duplicate(VexaSound *s) {
    VexaVoice *v = as_voice(s);
    return v ? (VexaSound *)vexa_mixer_sound_duplicate(v) : nullptr;
}
// Casts directly rather than through as_voice, which gives null after close and would leave the
// voice's memory unreleased.
static void vexa_readback_sound_free(VexaSound *s) {
    if (s)
        vexa_mixer_sound_free((VexaVoice *)s);
}
static int vexa_readback_sound_play(VexaSound *s) {
    VexaVoice *v = as_voice(s);
    return v ? vexa_mixer_sound_play(v) : 0;
}
static void vexa_readback_sound_stop(VexaSound *s) {
    if (VexaVoice *v = as_voice(s))
        vexa_mixer_sound_stop(v);
}
static int vexa_readback_sound_set_frequency(VexaSound *s, int hz) {
    VexaVoice *v = as_voice(s);
    return v ? vexa_mixer_sound_set_frequency(v, hz) : 0;
}
static int vexa_readback_sound_set_volume(VexaSound *s, int x) {
    VexaVoice *v = as_voice(s);
    return v ? vexa_mixer_sound_set_volume(v, x) : 0;
}
static int vexa_readback_sound_set_pan(VexaSound *s, int p) {
    VexaVoice *v = as_voice(s);
    return v ? vexa_mixer_sound_set_pan(v, p) : 0;
}
static int vexa_readback_sound_set_loop(VexaSound *s, int flag) {
    VexaVoice *v = as_voice(s);
    return v ? vexa_mixer_sound_set_loop(v, flag) : 0;
}
static int vexa_readback_sound_position(VexaSound *s) {
    VexaVoice *v = as_voice(s);
    return v ? vexa_mixer_sound_position(v) : 0;
}
static int vexa_readback_sound_write(VexaSound *s, int n, const void *bytes, int offset) {
    VexaVoice *v = as_voice(s);
    return v ? vexa_mixer_sound_write(v, n, bytes, offset) : 0;
}

const VexaAudioDriver vexa_readback_driver = {
    vexa_readback_open_live,
    vexa_readback_open,
    vexa_readback_close,
    vexa_readback_commit,
    vexa_readback_mix,
    vexa_readback_sound_create,
    vexa_readback_sound_duplicate,
    vexa_readback_sound_free,
    vexa_readback_sound_play,
    vexa_readback_sound_stop,
    vexa_readback_sound_set_frequency,
    vexa_readback_sound_set_volume,
    vexa_readback_sound_set_pan,
    vexa_readback_sound_set_loop,
    vexa_readback_sound_position,
    vexa_readback_sound_write,
};
