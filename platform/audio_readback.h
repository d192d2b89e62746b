// The readback driver: the software mixer in stereo with no device, thread or
// lock; the game asks it for one mixed block per simulation tick and writes
// the block to its recording.
#pragma once
#include "platform/audio_mixer.h"
#include "platform/vexa_audio.h"

// The one readback mixer; vexa_readback_open hands out its address.
extern VexaMixer vexa_readback_mixer;

VexaAudio *vexa_readback_open(VexaWindow *window, int rate, int frames);
void vexa_readback_close(VexaAudio *audio);
// frames x 2 bytes, left and right interleaved; null when not open.
const unsigned char *vexa_readback_mix(VexaAudio *audio);
