// The audio front end: which driver is current, the choice of a live driver
// from the platform options, and the forwarding of every operation to the
// current driver. With no driver current every operation does nothing.
#include "platform/vexa_audio.h"
#include "platform/vexa_log.h"
#include <cstring>

// Holds one current driver and routes the audio and sound calls through its function table, so
// callers deal only in VexaAudio and VexaSound handles. A successful open, live or readback, sets
// the driver; close clears it, and until then a second open returns null. A sound handle goes to
// whichever driver is current, so it must have come from that one. The ring writer at the end
// touches no driver.
static const VexaAudioDriver *audio_current = nullptr;

const VexaAudioDriver *vexa_audio_current() { return audio_current; }

// The order is the preference: vexa_waveout_driver is tried when vexa_dsound_driver is switched
// off or its open returns null. audio_current changes only after a success, so a failed call can
// be repeated.
VexaAudio *vexa_audio_open(VexaWindow *window) {
    if (audio_current)
        return nullptr;
    if (vexa_option_bool("dsnd", 1)) {
        if (VexaAudio *a = vexa_dsound_driver.open(window)) {
            audio_current = &vexa_dsound_driver;
            return a;
        }
    }
    if (vexa_option_bool("waveout", 1)) {
        if (VexaAudio *a = vexa_waveout_driver.open(window)) {
            audio_current = &vexa_waveout_driver;
            return a;
        }
    }
    return nullptr;
}

VexaAudio *vexa_audio_open_readback(VexaWindow *window, int rate, int frames) {
    if (audio_current)
        return nullptr;
    VexaAudio *a = vexa_readback_driver.open_readback(window, rate, frames);
    if (a)
        audio_current = &vexa_readback_driver;
    return a;
}

void vexa_audio_close(VexaAudio *audio) {
    if (!audio_current || !audio)
        return;
    // The driver is cleared before its close runs, so operations called from then on do nothing;
    // the local copy keeps the table reachable.
    const VexaAudioDriver *d = audio_current;
    audio_current = nullptr;
    d->close(audio);
}

int vexa_audio_commit(VexaAudio *audio) {
    return audio_current && audio ? audio_current->commit(audio) : 1;
}

const unsigned char *vexa_audio_readback_mix(VexaAudio *audio) {
    return audio_current && audio ? audio_current->readback_mix(audio) : nullptr;
}

VexaSound *vexa_sound_create(VexaAudio *audio, int length, const unsigned char *samples, int rate) {
    return audio_current && audio ? audio_current->sound_create(audio, length, samples, rate) : nullptr;
}

VexaSound *vexa_sound_duplicate(VexaSound *sound) {
    return audio_current && sound ? audio_current->sound_duplicate(sound) : nullptr;
}

void vexa_sound_free(VexaSound *sound) {
    if (audio_current && sound)
        audio_current->sound_free(sound);
}

int vexa_sound_play(VexaSound *sound) {
    return audio_current && sound ? audio_current->sound_play(sound) : 0;
}

void vexa_sound_stop(VexaSound *sound) {
    if (audio_current && sound)
        audio_current->sound_stop(sound);
}

int vexa_sound_set_frequency(VexaSound *sound, int hz) {
    return audio_current && sound ? audio_current->sound_set_frequency(sound, hz) : 0;
}

int vexa_sound_set_volume(VexaSound *sound, int volume) {
    return audio_current && sound ? audio_current->sound_set_volume(sound, volume) : 0;
}

int vexa_sound_set_pan(VexaSound *sound, int pan) {
    return audio_current && sound ? audio_current->sound_set_pan(sound, pan) : 0;
}

int vexa_sound_set_loop(VexaSound *sound, int flag) {
    return audio_current && sound ? audio_current->sound_set_loop(sound, flag) : 0;
}

int vexa_sound_position(VexaSound *sound) {
    return audio_current && sound ? audio_current->sound_position(sound) : 0;
}

int vexa_sound_write(VexaSound *sound, int length, const void *bytes, int offset) {
    return audio_current && sound ? audio_current->sound_write(sound, length, bytes, offset) : 0;
}

// An overlong write keeps its last length bytes, placed where a byte-by-byte write would leave
// them. With length 4, n 6 and offset 1, two bytes are skipped, one goes to index 3 and three go
// to 0..2. The start index is returned, and kept tells a write at 0 from a refused one.
int vexa_audio_ring_write(unsigned char *ring, int length, const void *bytes, int n, int offset,
                          int *kept) {
    *kept = 0;
    if (!ring || !bytes || length <= 0 || n <= 0)
        return 0;
    const unsigned char *src = (const unsigned char *)bytes;
    long long at = offset;
    if (n > length) {
        src += n - length;
        at += n - length;
        n = length;
    }
    // In C++ the remainder keeps the sign, so a negative offset is brought back into range: -3 in
    // a ring of 10 becomes 7.
    at %= length;
    if (at < 0)
        at += length;
    long long first = length - at < n ? length - at : n;
    memcpy(ring + at, src, (size_t)first);
    memcpy(ring, src + first, (size_t)(n - first));
    *kept = n;
    return (int)at;
}
