// The "dsnd" driver over OpenAL Soft: every sound keeps its own copy of its
// samples (shared by duplicates) and plays through two sources, one feeding
// only the left output and one only the right, whose gains follow the
// hundredths-of-a-decibel volume and pan law; frequency is pitch; a sound
// that is written to streams its copy in short chunks queued just ahead of
// the play position.
#pragma once
#include "platform/vexa_audio.h"
#include <AL/al.h>
#include <AL/alc.h>

enum {
    VEXA_DSOUND_CHUNK = 512,  // frames per streamed chunk
    VEXA_DSOUND_CHUNKS = 8,   // chunks queued at most, 4096 frames ahead
    VEXA_DSOUND_MIN_LEAD = 1024,  // frames always queued past the play position
};

struct VexaDSoundSound;

// The device record.
struct VexaDSound {
    ALCdevice *device;
    ALCcontext *context;
    int loopback;
    VexaDSoundSound *sounds;  // every live sound, for commit and close
};

// The driver's own copy of a sound's samples, shared by duplicates.
struct VexaDSoundCopy {
    int refs;
    int length;
    int rate;
    int written;               // streamed into: plays from chunks from then on
    ALuint static_buffers[2];  // the whole sound, left-only and right-only
    unsigned char *bytes;
};

struct VexaDSoundSound {
    VexaDSound *owner;  // null once the device is closed
    ALuint sources[2];  // left, right
    VexaDSoundCopy *copy;
    int volume;         // 0..0x7fff
    int pan;            // -0x7fff..0x7fff
    int flags;          // bit 0 loop
    int freq_control;   // made with the default rate
    // Streaming state.
    int streaming;
    int playing;
    int play_loop;  // the loop flag as it was at play
    ALuint chunk_buffers[2][VEXA_DSOUND_CHUNKS];
    int free_chunks[VEXA_DSOUND_CHUNKS];
    int free_count;
    int fifo_chunk[VEXA_DSOUND_CHUNKS];
    int fifo_size[VEXA_DSOUND_CHUNKS];
    int fifo_head;
    int fifo_count;
    long long head_start;  // offset in the copy of the first queued chunk
    long long next_start;  // offset in the copy of the next chunk to queue
    // Frames counted from the start of the stream: the first queued chunk,
    // the next one to queue, and the end of the last write.
    long long head_abs;
    long long next_abs;
    long long write_end_abs;
    VexaDSoundSound *next;
    VexaDSoundSound **prev_next;
};

VexaAudio *vexa_dsound_open(VexaWindow *window);
void vexa_dsound_close(VexaAudio *audio);
// The same driver on an OpenAL loopback device (stereo float at rate), whose
// output is rendered on request instead of played: for exact checks.
VexaAudio *vexa_dsound_open_loopback(int rate);
void vexa_dsound_render(VexaAudio *audio, float *stereo_out, int frames);

// Linear 0..0x7fff to hundredths of a decibel, -10000..0.
int vexa_dsound_volume_to_db(int volume);
// The volume and pan attenuations that a volume and pan give.
void vexa_dsound_volume_pan_db(int volume, int pan, int *volume_db, int *pan_db);
// The linear gain of each output side for a volume and pan.
void vexa_dsound_side_gains(int volume, int pan, float *left, float *right);
