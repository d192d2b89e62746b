// The "waveout" driver over an SDL audio device: opening and closing the
// device, the audio thread that mixes fragments ahead of the speaker and
// resets a device that stops draining, and the sound operations, each one
// taken under the audio mutex against the thread's mixing.
#include "platform/audio_waveout.h"
#include "platform/vexa_log.h"
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

// Plays the mixer's output by queueing short fragments to SDL from a thread that runs ahead of the
// device. Open clamps the options, opens the device paused, then builds buffers, mutex and thread
// in that order; close undoes whatever part of this exists, so failures after the device is open
// go through it too. The thread and the game's calls share the mixer and its voices, and one mutex
// covers both. A null mutex means closed to the sound operations.
VexaWaveOut vexa_waveout;

enum { FRAGMENT_COUNT = 64 };

void vexa_audio_mutex_lock() {
    if (vexa_waveout.mutex)
        vexa_waveout.mutex->lock();
}

void vexa_audio_mutex_unlock() {
    if (vexa_waveout.mutex)
        vexa_waveout.mutex->unlock();
}

// The fragment written mixahead fragments ago has played once no more than
// the ones written after it are still queued.
static bool waveout_oldest_done(VexaWaveOut *w) {
    // With 688-byte fragments and a mixahead of 8, the limit is 7 x 688 = 4816 bytes: a queue of
    // 5504 has to lose one fragment before this turns true. At a mixahead of 1 the limit is 0, so
    // the queue must drain completely.
    Uint32 queued = SDL_GetQueuedAudioSize(w->device);
    return queued <= (Uint32)((w->mixahead - 1) * w->fragment_bytes);
}

static void vexa_waveout_audio_thread(VexaWaveOut *w) {
    vexa_log("Audio thread begin\n");
    int b = 0;
    while (!(w->flags.load() & VEXA_WAVEOUT_STOP)) {
        int written = ++w->fragments_written;
        unsigned char *fragment = w->fragments + (size_t)b * (size_t)w->fragment_bytes;
        // Only the mix is under the mutex. Queueing and waiting happen without it, so game calls
        // are not held up for the time the device takes to drain.
        w->mutex->lock();
        w->mixer.output = fragment;
        vexa_mixer_mix(&w->mixer);
        w->mutex->unlock();
        if (SDL_QueueAudio(w->device, fragment, (Uint32)w->fragment_bytes) != 0) {
            vexa_log("Audio thread: Write error\n");
            w->flags |= VEXA_WAVEOUT_ERROR;
        }
        b = (b + 1) % FRAGMENT_COUNT;
        // The first mixahead - 1 fragments go out without waiting, which fills the queue; with a
        // mixahead of 8 the waiting starts at the eighth.
        if (written < w->mixahead)
            continue;
        // Each pass takes off 15, so 985 falls below zero on the 66th pass (985 - 990 = -5). The
        // queue is then tested once more, and if it is still too full it is emptied, which lets
        // the outer loop mix on instead of waiting for a device that has stopped.
        int countdown = 985;
        // A stop request also ends the wait, so that closing a stuck device
        // does not take another second.
        while (!waveout_oldest_done(w) && !(w->flags.load() & VEXA_WAVEOUT_STOP)) {
            vexa_sleep(0, 15000);
            countdown -= 15;
            if (countdown < 0 && !waveout_oldest_done(w)) {
                SDL_ClearQueuedAudio(w->device);
                vexa_log("Audio thread: Timeout on fragment %d\n", written);
                countdown = 1000;
            }
        }
    }
    vexa_log("Audio thread end\n");
    w->flags &= ~VEXA_WAVEOUT_STOP;
}

// Frees nothing, so close has to release the pointers before this drops them. It also clears the
// error flag, which otherwise stays set after a failed write.
static void waveout_reset_state(VexaWaveOut *w) {
    w->device = 0;
    w->fragments_written = 0;
    w->mixahead = 0;
    w->fragment_frames = 0;
    w->fragment_bytes = 0;
    w->fragments = nullptr;
    w->thread = nullptr;
    w->mutex = nullptr;
    w->flags = 0;
    w->mixer.output = nullptr;
    w->mixer.left_acc = nullptr;
    w->mixer.right_acc = nullptr;
}

// The name and channel count of the default output, or 0 when there is none.
static int waveout_query_device(char *name, size_t size, int *channels) {
    char *info_name = nullptr;
    SDL_AudioSpec spec;
    memset(&spec, 0, sizeof spec);
    *channels = 0;
    if (SDL_GetDefaultAudioInfo(&info_name, &spec, 0) == 0) {
        snprintf(name, size, "%s", info_name ? info_name : "default audio device");
        SDL_free(info_name);
        *channels = spec.channels;
        return 1;
    }
    if (SDL_GetNumAudioDevices(0) <= 0)
        return 0;
    const char *dev = SDL_GetAudioDeviceName(0, 0);
    snprintf(name, size, "%s", dev ? dev : "default audio device");
    if (SDL_GetAudioDeviceSpec(0, 0, &spec) == 0)
        *channels = spec.channels;
    return 1;
}

VexaAudio *vexa_waveout_open(VexaWindow *) {
    VexaWaveOut *w = &vexa_waveout;
    vexa_log("Opening waveOut audio...\n");
    if (w->device) {
        vexa_log("Audio already open\n");
        return nullptr;
    }
    waveout_reset_state(w);

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        vexa_log("No audio device\n");
        return nullptr;
    }
    char name[256];
    int channels;
    if (!waveout_query_device(name, sizeof name, &channels)) {
        vexa_log("No audio device\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    vexa_log("Found a %s\n", name);

    int budget = vexa_option_int("sound-channels", 16);
    // Below 8000 Hz a fragment is all but empty, and 0 would divide by zero.
    int rate = vexa_option_int("sound-rate", 22050);
    rate = rate < 8000 ? 8000 : rate > 96000 ? 96000 : rate;
    int frames = rate / 64;
    // Milliseconds become fragments: 125 x 64 / 1000 = 8. The division rounds down, so 100 gives
    // 6, which the log below shows as 93. The long long keeps a huge option value from overflowing
    // before the clamp.
    int mixahead = (int)((long long)vexa_option_int("sound-mixahead", 125) * 64 / 1000);
    mixahead = mixahead < 1 ? 1 : mixahead > 32 ? 32 : mixahead;
    // A device without a stereo pair still gets stereo: SDL folds it down.
    int stereo = channels == 0 || channels >= 2;

    vexa_log("Waveout rate: %d\n", rate);
    vexa_log("Waveout channels: %d\n", budget);
    vexa_log("Waveout mixahead: %d\n", mixahead * 1000 / 64);

    SDL_AudioSpec want, have;
    memset(&want, 0, sizeof want);
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)(stereo ? 2 : 1);
    want.samples = 64;
    // Ends on the largest power of two that fits in a fragment: 344 frames give 256, and the 1500
    // frames of 96000 Hz give 1024.
    while (want.samples * 2 <= frames)
        want.samples = (Uint16)(want.samples * 2);
    // With 0 as the allowed changes, SDL converts to the device's own format itself, so the mixer
    // can rely on the requested rate, format and channels. No callback is set, which is what makes
    // SDL_QueueAudio usable.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        vexa_log("Can't open waveOut\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // Once the device is stored, vexa_waveout_close can clean up. The failures above quit the
    // subsystem themselves, since close returns early while device is 0.
    w->device = device;
    w->mixahead = mixahead;
    w->fragment_frames = frames;
    w->fragment_bytes = frames * (stereo ? 2 : 1);
    vexa_mixer_init(&w->mixer, rate, frames, stereo, budget);

    w->fragments = (unsigned char *)calloc(FRAGMENT_COUNT, (size_t)w->fragment_bytes);
    if (!w->fragments) {
        vexa_log("GlobalAlloc() failed\n");
        vexa_waveout_close((VexaAudio *)w);
        return nullptr;
    }
    w->mixer.left_acc = (int32_t *)calloc((size_t)frames, sizeof(int32_t));
    w->mixer.right_acc = stereo ? (int32_t *)calloc((size_t)frames, sizeof(int32_t)) : nullptr;
    if (!w->mixer.left_acc || (stereo && !w->mixer.right_acc)) {
        vexa_log("malloc() failed\n");
        vexa_waveout_close((VexaAudio *)w);
        return nullptr;
    }
    w->mutex = new (std::nothrow) std::mutex;
    if (!w->mutex) {
        vexa_log("Can't create mutex\n");
        vexa_waveout_close((VexaAudio *)w);
        return nullptr;
    }
    try {
        w->thread = new std::thread(vexa_waveout_audio_thread, w);
    } catch (const std::exception &) {
        w->thread = nullptr;
        vexa_log("Can't create thread\n");
        vexa_waveout_close((VexaAudio *)w);
        return nullptr;
    }
    SDL_PauseAudioDevice(device, 0);
    vexa_log("Audio opened!\n");
    return (VexaAudio *)w;
}

void vexa_waveout_close(VexaAudio *) {
    VexaWaveOut *w = &vexa_waveout;
    if (!w->device) {
        vexa_log("Can't close audio, not open\n");
        return;
    }
    vexa_log("Closing audio\n");
    if (w->thread) {
        // The flag ends both the mixing loop and the wait inside it. The join has to come before
        // the mutex and the fragments are released, since the thread uses them until it returns.
        w->flags |= VEXA_WAVEOUT_STOP;
        w->thread->join();
        delete w->thread;
        w->thread = nullptr;
    }
    delete w->mutex;
    w->mutex = nullptr;
    SDL_ClearQueuedAudio(w->device);
    SDL_CloseAudioDevice(w->device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    free(w->fragments);
    free(w->mixer.left_acc);
    free(w->mixer.right_acc);
    // The voices outlive the driver; they must not stay linked to lists
    // that the next open clears.
    vexa_mixer_release_voices(&w->mixer);
    waveout_reset_state(w);
}

static VexaAudio *vexa_waveout_open_readback(VexaWindow *, int, int) { return nullptr; }
static int vexa_waveout_commit(VexaAudio *) { return 1; }
static const unsigned char *vexa_waveout_readback_mix(VexaAudio *) { return nullptr; }

// Every operation below runs under the audio mutex, and does nothing once
// the driver is closed (free still releases the memory).
namespace {
// Notes whether the driver is open before taking the lock, and the destructor unlocks on every
// return path.
struct AudioLock {
    bool open;
    AudioLock() : open(vexa_waveout.mutex != nullptr) { vexa_audio_mutex_lock(); }
    ~AudioLock() { vexa_audio_mutex_unlock(); }
};
}  // namespace

static VexaVoice *as_voice(VexaSound *s) { return (VexaVoice *)s; }

// The types in A are deduced from both the mixer function and the arguments, so a wrapper must
// pass the exact parameter types. The result is 0 when the driver is closed or the sound is null.
template <typename... A>
static int locked(int (*op)(VexaVoice *, A...), VexaSound *s, A... args) {
    AudioLock lock;
    return lock.open && s ? op(as_voice(s), args...) : 0;
}

static VexaSound *vexa_waveout_sound_create(VexaAudio *, int length, const unsigned char *samples, int rate) {
    AudioLock lock;
    if (!lock.open)
        return nullptr;
    return (VexaSound *)vexa_mixer_sound_create(&vexa_waveout.mixer, length, samples, rate);
}

static VexaSound *vexa_waveout_sound_duplicate(VexaSound *s) {
    AudioLock lock;
    return lock.open && s ? (VexaSound *)vexa_mixer_sound_duplicate(as_voice(s)) : nullptr;
}

// Skips the open test because close unlinks the voices but leaves their memory to be freed through
// here.
static void vexa_waveout_sound_free(VexaSound *s) {
    AudioLock lock;
    if (s)
        vexa_mixer_sound_free(as_voice(s));
}

static int vexa_waveout_sound_play(VexaSound *s) { return locked(vexa_mixer_sound_play, s); }

static void vexa_waveout_sound_stop(VexaSound *s) {
    AudioLock lock;
    if (lock.open && s)
        vexa_mixer_sound_stop(as_voice(s));
}

static int vexa_waveout_sound_set_frequency(VexaSound *s, int hz) {
    return locked(vexa_mixer_sound_set_frequency, s, hz);
}

static int vexa_waveout_sound_set_volume(VexaSound *s, int v) { return locked(vexa_mixer_sound_set_volume, s, v); }

static int vexa_waveout_sound_set_pan(VexaSound *s, int p) { return locked(vexa_mixer_sound_set_pan, s, p); }

static int vexa_waveout_sound_set_loop(VexaSound *s, int flag) { return locked(vexa_mixer_sound_set_loop, s, flag); }

static int vexa_waveout_sound_position(VexaSound *s) { return locked(vexa_mixer_sound_position, s); }

// The lock is held for the whole write, so the thread cannot mix from samples that are half
// replaced.
static int vexa_waveout_sound_write(VexaSound *s, int n, const void *bytes, int offset) {
    return locked(vexa_mixer_sound_write, s, n, bytes, offset);
}

const VexaAudioDriver vexa_waveout_driver = {
    vexa_waveout_open,
    vexa_waveout_open_readback,
    vexa_waveout_close,
    vexa_waveout_commit,
    vexa_waveout_readback_mix,
    vexa_waveout_sound_create,
    vexa_waveout_sound_duplicate,
    vexa_waveout_sound_free,
    vexa_waveout_sound_play,
    vexa_waveout_sound_stop,
    vexa_waveout_sound_set_frequency,
    vexa_waveout_sound_set_volume,
    vexa_waveout_sound_set_pan,
    vexa_waveout_sound_set_loop,
    vexa_waveout_sound_position,
    vexa_waveout_sound_write,
};
