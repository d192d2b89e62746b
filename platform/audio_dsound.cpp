// The "dsnd" driver over OpenAL Soft: the device and context, the decibel
// table and the volume and pan law, static sounds, streamed sounds and their
// chunk queue, and the driver table.
//
// OpenAL pans a mono source along a curve of its own, so each sound plays
// through two sources with stereo buffers that carry the samples on one
// channel only, sent straight to the output channels; the two source gains
// are then exactly the two side gains of the law.
#define AL_ALEXT_PROTOTYPES
#include "platform/audio_dsound.h"
#include <AL/alext.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

static VexaDSound *dsound_open_device = nullptr;

// ---------------------------------------------------------------------------
// Volume and pan law

static short dsound_db_table[1025];

static const short *dsound_db() {
    static const bool built = [] {
        dsound_db_table[0] = -10000;
        for (int k = 1; k < 1024; k++)
            dsound_db_table[k] = (short)std::trunc(2000.0 * std::log10(k * 100000.0 / 1024.0) - 10000.0);
        dsound_db_table[1024] = 0;
        return true;
    }();
    (void)built;
    return dsound_db_table;
}

int vexa_dsound_volume_to_db(int v) {
    if (v < 0)
        return -10000;
    if (v > 0x7fff)
        return 0;
    const short *t = dsound_db();
    int k = v >> 5, f = v & 31;
    return t[k] + (((t[k + 1] - t[k]) * f) >> 5);
}

void vexa_dsound_volume_pan_db(int volume, int pan, int *volume_db, int *pan_db) {
    int v = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
    int p = pan < -0x7fff ? -0x7fff : pan > 0x7fff ? 0x7fff : pan;
    int a;
    if (p < 0) {
        *pan_db = vexa_dsound_volume_to_db(p + 0x7fff);
        a = -p;
    } else {
        *pan_db = -vexa_dsound_volume_to_db(0x7fff - p);
        a = p;
    }
    // Pan only attenuates the far side, so a centred sound plays at half the
    // amplitude of a fully panned one.
    *volume_db = vexa_dsound_volume_to_db((a / 2 + 0x4000) * v / 0x8000);
}

static float db_gain(int hundredths) {
    if (hundredths <= -10000)
        return 0.0f;
    return (float)std::pow(10.0, hundredths / 2000.0);
}

void vexa_dsound_side_gains(int volume, int pan, float *left, float *right) {
    int vol, pn;
    vexa_dsound_volume_pan_db(volume, pan, &vol, &pn);
    // A positive pan attenuates the left side, a negative one the right.
    *left = db_gain(vol + (pn > 0 ? -pn : 0));
    *right = db_gain(vol + (pn < 0 ? pn : 0));
}

// ---------------------------------------------------------------------------
// Device

static VexaAudio *dsound_open_on(ALCdevice *device, const ALCint *attrs, int loopback) {
    if (!device)
        return nullptr;
    ALCcontext *context = alcCreateContext(device, attrs);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    // Without the straight-to-output channels the side gains cannot be
    // exact; then the waveout driver is the better choice.
    if (!alIsExtensionPresent("AL_SOFT_direct_channels") || !alIsExtensionPresent("AL_SOFT_deferred_updates")) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    VexaDSound *d = (VexaDSound *)calloc(1, sizeof(VexaDSound));
    if (!d) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    d->device = device;
    d->context = context;
    d->loopback = loopback;
    dsound_open_device = d;
    return (VexaAudio *)d;
}

// Two sources per sound: raise the default limit of 256.
static const ALCint kSourceAttrs[] = {ALC_MONO_SOURCES, 256, ALC_STEREO_SOURCES, 512, 0};

VexaAudio *vexa_dsound_open(VexaWindow *) {
    if (dsound_open_device)
        return nullptr;
    return dsound_open_on(alcOpenDevice(nullptr), kSourceAttrs, 0);
}

VexaAudio *vexa_dsound_open_loopback(int rate) {
    if (dsound_open_device || rate < 1)
        return nullptr;
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, rate, ALC_MONO_SOURCES, 256, ALC_STEREO_SOURCES, 512, 0};
    return dsound_open_on(alcLoopbackOpenDeviceSOFT(nullptr), attrs, 1);
}

void vexa_dsound_render(VexaAudio *audio, float *out, int frames) {
    VexaDSound *d = (VexaDSound *)audio;
    if (d && d->loopback && frames > 0)
        alcRenderSamplesSOFT(d->device, out, frames);
}

static void sound_release_al(VexaDSoundSound *s);

void vexa_dsound_close(VexaAudio *audio) {
    VexaDSound *d = (VexaDSound *)audio;
    if (!d || d != dsound_open_device)
        return;
    // The sounds outlive the device; they let go of their OpenAL objects now
    // and do nothing from here on but free their memory.
    while (VexaDSoundSound *s = d->sounds) {
        sound_release_al(s);
        if (s->copy->static_buffers[0]) {
            alDeleteBuffers(2, s->copy->static_buffers);
            s->copy->static_buffers[0] = s->copy->static_buffers[1] = 0;
        }
        d->sounds = s->next;
        s->next = nullptr;
        s->prev_next = nullptr;
        s->owner = nullptr;
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(d->context);
    alcCloseDevice(d->device);
    free(d);
    dsound_open_device = nullptr;
}

static VexaAudio *vexa_dsound_open_readback(VexaWindow *, int, int) { return nullptr; }
static const unsigned char *vexa_dsound_readback_mix(VexaAudio *) { return nullptr; }

// ---------------------------------------------------------------------------
// Sounds

static void sound_link(VexaDSound *d, VexaDSoundSound *s) {
    s->owner = d;
    s->next = d->sounds;
    s->prev_next = &d->sounds;
    if (d->sounds)
        d->sounds->prev_next = &s->next;
    d->sounds = s;
}

static void sound_unlink(VexaDSoundSound *s) {
    if (!s->prev_next)
        return;
    *s->prev_next = s->next;
    if (s->next)
        s->next->prev_next = s->prev_next;
    s->next = nullptr;
    s->prev_next = nullptr;
}

static void sound_release_al(VexaDSoundSound *s) {
    if (s->sources[0]) {
        alSourceStopv(2, s->sources);
        alSourcei(s->sources[0], AL_BUFFER, 0);
        alSourcei(s->sources[1], AL_BUFFER, 0);
        alDeleteSources(2, s->sources);
        s->sources[0] = s->sources[1] = 0;
    }
    if (s->chunk_buffers[0][0]) {
        alDeleteBuffers(VEXA_DSOUND_CHUNKS, s->chunk_buffers[0]);
        alDeleteBuffers(VEXA_DSOUND_CHUNKS, s->chunk_buffers[1]);
        memset(s->chunk_buffers, 0, sizeof s->chunk_buffers);
    }
}

static void copy_release(VexaDSoundCopy *c) {
    if (--c->refs > 0)
        return;
    if (c->static_buffers[0])
        alDeleteBuffers(2, c->static_buffers);
    free(c->bytes);
    free(c);
}

// The one-sided stereo frames of n bytes of the copy from offset on.
static void copy_side_frames(const VexaDSoundCopy *c, long long offset, int n, unsigned char *left,
                             unsigned char *right) {
    for (int j = 0; j < n; j++) {
        unsigned char b = c->bytes[(offset + j) % c->length];
        left[2 * j] = b;
        left[2 * j + 1] = 128;
        right[2 * j] = 128;
        right[2 * j + 1] = b;
    }
}

static int copy_upload_static(VexaDSoundCopy *c) {
    alGetError();
    alGenBuffers(2, c->static_buffers);
    if (alGetError() != AL_NO_ERROR) {
        c->static_buffers[0] = c->static_buffers[1] = 0;
        return 0;
    }
    size_t n = (size_t)c->length;
    unsigned char *left = (unsigned char *)malloc(4 * n);
    if (!left)
        return 0;
    unsigned char *right = left + 2 * n;
    copy_side_frames(c, 0, c->length, left, right);
    alBufferData(c->static_buffers[0], AL_FORMAT_STEREO8, left, (ALsizei)(2 * n), c->rate);
    alBufferData(c->static_buffers[1], AL_FORMAT_STEREO8, right, (ALsizei)(2 * n), c->rate);
    free(left);
    return alGetError() == AL_NO_ERROR;
}

static int sound_make_sources(VexaDSoundSound *s) {
    alGetError();
    alGenSources(2, s->sources);
    if (alGetError() != AL_NO_ERROR) {
        s->sources[0] = s->sources[1] = 0;
        return 0;
    }
    for (ALuint src : s->sources) {
        alSourcei(src, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(src, AL_ROLLOFF_FACTOR, 0.0f);
        alSource3f(src, AL_POSITION, 0.0f, 0.0f, 0.0f);
    }
    return alGetError() == AL_NO_ERROR;
}

static int sound_apply_volume_pan(VexaDSoundSound *s) {
    float l, r;
    vexa_dsound_side_gains(s->volume, s->pan, &l, &r);
    alGetError();
    // Both sides change in the same mixing update.
    alDeferUpdatesSOFT();
    alSourcef(s->sources[0], AL_GAIN, l);
    alSourcef(s->sources[1], AL_GAIN, r);
    alProcessUpdatesSOFT();
    return alGetError() == AL_NO_ERROR;
}

static VexaDSoundSound *sound_new(VexaDSound *d, VexaDSoundCopy *c) {
    VexaDSoundSound *s = (VexaDSoundSound *)calloc(1, sizeof(VexaDSoundSound));
    if (!s)
        return nullptr;
    s->copy = c;
    s->volume = 0x7fff;
    s->pan = 0;
    if (!sound_make_sources(s)) {
        free(s);
        return nullptr;
    }
    sound_link(d, s);
    return s;
}

static VexaSound *vexa_dsound_sound_create(VexaAudio *audio, int n, const unsigned char *samples, int rate) {
    VexaDSound *d = (VexaDSound *)audio;
    if (!d || d != dsound_open_device || n <= 0 || rate < 0)
        return nullptr;
    VexaDSoundCopy *c = (VexaDSoundCopy *)calloc(1, sizeof(VexaDSoundCopy));
    unsigned char *bytes = (unsigned char *)malloc((size_t)n);
    if (!c || !bytes) {
        free(c);
        free(bytes);
        return nullptr;
    }
    c->refs = 1;
    c->length = n;
    c->rate = rate ? rate : 22050;
    c->bytes = bytes;
    if (samples)
        memcpy(bytes, samples, (size_t)n);
    else
        memset(bytes, 128, (size_t)n);
    if (!copy_upload_static(c)) {
        copy_release(c);
        return nullptr;
    }
    VexaDSoundSound *s = sound_new(d, c);
    if (!s) {
        copy_release(c);
        return nullptr;
    }
    s->freq_control = rate == 0;
    sound_apply_volume_pan(s);
    return (VexaSound *)s;
}

static VexaSound *vexa_dsound_sound_duplicate(VexaSound *sound) {
    VexaDSoundSound *o = (VexaDSoundSound *)sound;
    if (!o || !o->owner)
        return nullptr;
    VexaDSoundSound *s = sound_new(o->owner, o->copy);
    if (!s)
        return nullptr;
    o->copy->refs++;
    s->flags = o->flags;
    s->freq_control = o->freq_control;
    s->volume = o->volume;
    s->pan = o->pan;
    sound_apply_volume_pan(s);
    // A duplicate starts with the original's playback rate too.
    ALfloat pitch = 1.0f;
    alGetSourcef(o->sources[0], AL_PITCH, &pitch);
    alSourcef(s->sources[0], AL_PITCH, pitch);
    alSourcef(s->sources[1], AL_PITCH, pitch);
    return (VexaSound *)s;
}

static void vexa_dsound_sound_free(VexaSound *sound) {
    VexaDSoundSound *s = (VexaDSoundSound *)sound;
    if (!s)
        return;
    if (s->owner) {
        sound_release_al(s);
        sound_unlink(s);
    }
    copy_release(s->copy);
    free(s);
}

// --- Streaming --------------------------------------------------------------

// Frames of the stream played so far: the first queued chunk's start plus
// the source's offset into it.
static long long stream_play_abs(VexaDSoundSound *s) {
    ALint state = 0, off = 0;
    alGetSourcei(s->sources[0], AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED)
        alGetSourcei(s->sources[0], AL_SAMPLE_OFFSET, &off);
    return s->head_abs + off;
}

// Queues chunks from the copy. A queued chunk keeps the bytes it had when it
// was queued, so while the game keeps data written ahead of the play
// position (the engine sound's 0.1 s) nothing past its last write is queued
// beyond a short minimum; once the play position has passed the last write,
// the queue runs full on what the copy holds, as a looping buffer would.
static void stream_fill(VexaDSoundSound *s) {
    VexaDSoundCopy *c = s->copy;
    unsigned char left[2 * VEXA_DSOUND_CHUNK], right[2 * VEXA_DSOUND_CHUNK];
    long long play = stream_play_abs(s);
    bool fed = s->write_end_abs > play;
    while (s->free_count > 0) {
        long long size = VEXA_DSOUND_CHUNK;
        if (fed && s->next_abs >= play + VEXA_DSOUND_MIN_LEAD) {
            if (s->next_abs >= s->write_end_abs)
                break;
            if (s->write_end_abs - s->next_abs < size)
                size = s->write_end_abs - s->next_abs;
        }
        if (!s->play_loop) {
            if (s->next_start >= c->length)
                break;
            long long rest = c->length - s->next_start;
            if (rest < size)
                size = rest;
        }
        int idx = s->free_chunks[--s->free_count];
        copy_side_frames(c, s->next_start, (int)size, left, right);
        alBufferData(s->chunk_buffers[0][idx], AL_FORMAT_STEREO8, left, (ALsizei)(2 * size), c->rate);
        alBufferData(s->chunk_buffers[1][idx], AL_FORMAT_STEREO8, right, (ALsizei)(2 * size), c->rate);
        alSourceQueueBuffers(s->sources[0], 1, &s->chunk_buffers[0][idx]);
        alSourceQueueBuffers(s->sources[1], 1, &s->chunk_buffers[1][idx]);
        int at = (s->fifo_head + s->fifo_count) % VEXA_DSOUND_CHUNKS;
        s->fifo_chunk[at] = idx;
        s->fifo_size[at] = (int)size;
        s->fifo_count++;
        s->next_start += size;
        s->next_abs += size;
        if (s->play_loop)
            s->next_start %= c->length;
    }
}

// Starts the chunk queue at an offset of the copy, with the game's data
// written up to fed frames past it (0: nothing ahead).
static int stream_start(VexaDSoundSound *s, long long offset, long long fed) {
    alSourceStopv(2, s->sources);
    alSourcei(s->sources[0], AL_BUFFER, 0);
    alSourcei(s->sources[1], AL_BUFFER, 0);
    alSourcei(s->sources[0], AL_LOOPING, AL_FALSE);
    alSourcei(s->sources[1], AL_LOOPING, AL_FALSE);
    if (!s->chunk_buffers[0][0]) {
        alGetError();
        alGenBuffers(VEXA_DSOUND_CHUNKS, s->chunk_buffers[0]);
        alGenBuffers(VEXA_DSOUND_CHUNKS, s->chunk_buffers[1]);
        if (alGetError() != AL_NO_ERROR)
            return 0;
    }
    for (int i = 0; i < VEXA_DSOUND_CHUNKS; i++)
        s->free_chunks[i] = VEXA_DSOUND_CHUNKS - 1 - i;
    s->free_count = VEXA_DSOUND_CHUNKS;
    s->fifo_head = 0;
    s->fifo_count = 0;
    s->head_start = s->next_start = offset;
    s->head_abs = s->next_abs = 0;
    s->write_end_abs = fed;
    s->streaming = 1;
    s->playing = 1;
    stream_fill(s);
    if (s->fifo_count)
        alSourcePlayv(2, s->sources);
    return 1;
}

// Takes back the chunks that have played, queues fresh ones from the copy,
// and restarts a stream that ran dry between two calls.
static void stream_pump(VexaDSoundSound *s) {
    if (!s->streaming || !s->playing)
        return;
    ALint state = 0;
    alGetSourcei(s->sources[0], AL_SOURCE_STATE, &state);
    ALint p0 = 0, p1 = 0;
    alGetSourcei(s->sources[0], AL_BUFFERS_PROCESSED, &p0);
    alGetSourcei(s->sources[1], AL_BUFFERS_PROCESSED, &p1);
    int done = p0 < p1 ? p0 : p1;
    for (int i = 0; i < done && s->fifo_count > 0; i++) {
        int idx = s->fifo_chunk[s->fifo_head];
        ALuint b0 = s->chunk_buffers[0][idx], b1 = s->chunk_buffers[1][idx];
        alSourceUnqueueBuffers(s->sources[0], 1, &b0);
        alSourceUnqueueBuffers(s->sources[1], 1, &b1);
        s->head_start += s->fifo_size[s->fifo_head];
        s->head_abs += s->fifo_size[s->fifo_head];
        if (s->play_loop)
            s->head_start %= s->copy->length;
        s->fifo_head = (s->fifo_head + 1) % VEXA_DSOUND_CHUNKS;
        s->fifo_count--;
        s->free_chunks[s->free_count++] = idx;
    }
    stream_fill(s);
    if (state != AL_PLAYING) {
        // Stopped on its own: every chunk had played. Fresh ones restart it;
        // with none left a sound that does not loop has ended.
        if (s->fifo_count > 0)
            alSourcePlayv(2, s->sources);
        else
            s->playing = 0;
    }
}

static int vexa_dsound_sound_play(VexaSound *sound) {
    VexaDSoundSound *s = (VexaDSoundSound *)sound;
    if (!s || !s->owner)
        return 0;
    s->play_loop = s->flags & 1;
    alGetError();
    if (s->copy->written)
        return stream_start(s, 0, 0) && alGetError() == AL_NO_ERROR;
    s->streaming = 0;
    s->playing = 1;
    alSourceStopv(2, s->sources);
    alSourcei(s->sources[0], AL_BUFFER, (ALint)s->copy->static_buffers[0]);
    alSourcei(s->sources[1], AL_BUFFER, (ALint)s->copy->static_buffers[1]);
    alSourcei(s->sources[0], AL_LOOPING, s->play_loop ? AL_TRUE : AL_FALSE);
    alSourcei(s->sources[1], AL_LOOPING, s->play_loop ? AL_TRUE : AL_FALSE);
    alSourceRewindv(2, s->sources);
    alSourcePlayv(2, s->sources);
    return alGetError() == AL_NO_ERROR;
}

static void vexa_dsound_sound_stop(VexaSound *sound) {
    VexaDSoundSound *s = (VexaDSoundSound *)sound;
    if (!s || !s->owner)
        return;
    s->playing = 0;
    alSourceStopv(2, s->sources);
}

static int vexa_dsound_sound_set_frequency(VexaSound *sound, int hz) {
    VexaDSoundSound *s = (VexaDSoundSound *)sound;
    // Only sounds made at the default rate have a frequency control.
    if (!s || !s->owner || !s->freq_control)
        return 0;
    if (hz < 1)
        hz = 1;
    float pitch = (float)hz / (float)s->copy->rate;
    alGetError();
    alDeferUpdatesSOFT();
    alSourcef(s->sources[0], AL_PITCH, pitch);
    alSourcef(s->sources[1], AL_PITCH, pitch);
    alProcessUpdatesSOFT();
    return alGetError() == AL_NO_ERROR;
}

static int vexa_dsound_sound_set_volume(VexaSound *sound, int v) {
    VexaDSoundSound *s = (VexaDSoundSound *)sound;
    if (!s || !s->owner)
        return 0;
    s->volume = v < 0 ? 0 : v > 0x7fff ? 0x7fff : v;
    return sound_apply_volume_pan(s);
}

static int vexa_dsound_sound_set_pan(VexaSound *sound, int p) {
    VexaDSoundSound *s = (VexaDSoundSound *)sound;
    if (!s || !s->owner)
        return 0;
    s->pan = p < -0x7fff ? -0x7fff : p > 0x7fff ? 0x7fff : p;
    return sound_apply_volume_pan(s);
}

static int vexa_dsound_sound_set_loop(VexaSound *sound, int flag) {
    VexaDSoundSound *s = (VexaDSoundSound *)sound;
    if (!s || !s->owner)
        return 0;
    s->flags = (s->flags & ~1) | (flag & 1);
    return 1;
}

static int source_offset(VexaDSoundSound *s, int *offset) {
    ALint state = 0, off = 0;
    alGetSourcei(s->sources[0], AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
        return 0;
    alGetSourcei(s->sources[0], AL_SAMPLE_OFFSET, &off);
    *offset = off;
    return 1;
}

static int vexa_dsound_sound_position(VexaSound *sound) {
    VexaDSoundSound *s = (VexaDSoundSound *)sound;
    if (!s || !s->owner || !s->playing)
        return 0;
    int off;
    if (s->streaming) {
        stream_pump(s);
        if (!source_offset(s, &off))
            return 0;
        return (int)((s->head_start + off) % s->copy->length);
    }
    if (!source_offset(s, &off))
        return 0;
    return off % s->copy->length;
}

static int vexa_dsound_sound_write(VexaSound *sound, int n, const void *bytes, int offset) {
    VexaDSoundSound *s = (VexaDSoundSound *)sound;
    if (!s || !s->owner || !bytes || n <= 0)
        return 0;
    VexaDSoundCopy *c = s->copy;
    long long len = c->length;
    int kept;
    long long at = vexa_audio_ring_write(c->bytes, c->length, bytes, n, offset, &kept);
    n = kept;
    c->written = 1;
    // How far past the play position the game's data now reaches (a write
    // that ends right at it fills a whole turn of the loop).
    auto fed_from = [&](long long play_ring) {
        long long dist = ((at + n - play_ring) % len + len) % len;
        return dist ? dist : len;
    };
    if (s->playing && !s->streaming) {
        // A static buffer cannot change while it plays: go on from the same
        // place through the chunk queue.
        int off = 0;
        if (!source_offset(s, &off)) {
            s->playing = 0;
            return 1;
        }
        return stream_start(s, off % len, fed_from(off % len));
    }
    if (s->streaming && s->playing) {
        long long play = stream_play_abs(s);
        s->write_end_abs = play + fed_from((s->head_start + (play - s->head_abs)) % len);
    }
    stream_pump(s);
    return 1;
}

static int vexa_dsound_commit(VexaAudio *audio) {
    VexaDSound *d = (VexaDSound *)audio;
    if (d && d == dsound_open_device)
        for (VexaDSoundSound *s = d->sounds; s; s = s->next)
            stream_pump(s);
    return 1;
}

const VexaAudioDriver vexa_dsound_driver = {
    vexa_dsound_open,
    vexa_dsound_open_readback,
    vexa_dsound_close,
    vexa_dsound_commit,
    vexa_dsound_readback_mix,
    vexa_dsound_sound_create,
    vexa_dsound_sound_duplicate,
    vexa_dsound_sound_free,
    vexa_dsound_sound_play,
    vexa_dsound_sound_stop,
    vexa_dsound_sound_set_frequency,
    vexa_dsound_sound_set_volume,
    vexa_dsound_sound_set_pan,
    vexa_dsound_sound_set_loop,
    vexa_dsound_sound_position,
    vexa_dsound_sound_write,
};
