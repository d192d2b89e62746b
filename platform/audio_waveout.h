// The "waveout" driver: the software mixer played through an SDL audio
// device in 8-bit unsigned, fed by an audio thread of our own that keeps up
// to "sound-mixahead" fragments of 1/64 s queued and mixes each one under
// the audio mutex.
#pragma once
#include "platform/audio_mixer.h"
#include "platform/vexa_audio.h"
#include <SDL.h>
#include <atomic>
#include <mutex>
#include <thread>

enum {
    VEXA_WAVEOUT_ERROR = 1,  // a queue write failed at some point
    VEXA_WAVEOUT_STOP = 2,   // set by the closer, cleared by the thread when it ends
};

// The one driver state; vexa_waveout_open hands out its address.
struct VexaWaveOut {
    SDL_AudioDeviceID device;  // 0 while closed
    std::atomic<int> fragments_written;
    int mixahead;               // fragments allowed in flight, 1..32
    int fragment_frames;        // rate / 64
    int fragment_bytes;         // frames, or 2 x frames in stereo
    unsigned char *fragments;   // 64 fragments, mixed into in turn
    std::thread *thread;
    std::mutex *mutex;          // the audio mutex, null while closed
    std::atomic<int> flags;
    VexaMixer mixer;
};

extern VexaWaveOut vexa_waveout;

VexaAudio *vexa_waveout_open(VexaWindow *window);
void vexa_waveout_close(VexaAudio *audio);

// The audio mutex (no-ops while the driver is closed).
void vexa_audio_mutex_lock();
void vexa_audio_mutex_unlock();
