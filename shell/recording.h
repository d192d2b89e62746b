// Sound output and the ways pictures and sound leave the running game: the
// audio output opened at start-up (live, or the readback mixer when the
// sound is recorded), numbered PNG screenshots, raw P6 frames on standard
// output with "--record-video", and the mixed sound of every tick appended
// to the "--record-audio" file.
#pragma once
#include <cstdio>

struct VexaWindow;
struct VexaAudio;
struct Stream;

// The open audio output, or null (no device, "--nosound", or closed).
extern VexaAudio *audio;
// The "--record-audio" file, or null.
extern Stream *audio_record_file;

// The recorded sound: 8-bit unsigned stereo at 88320 Hz, one block of 690
// frames (1380 bytes) per tick of 1/128 s.
enum {
    RECORD_AUDIO_RATE = 88320,
    RECORD_AUDIO_FRAMES = 690,
    RECORD_AUDIO_BLOCK_BYTES = 2 * 690,
};

// Start-up: with "--record-audio" opens its file and the readback driver,
// else (unless "--nosound") the live output. Also makes a vanishing reader
// of the video stream harmless. Returns `audio`.
VexaAudio *recording_audio_open(VexaWindow *window);
// Shutdown: closes the audio output, then the recording file.
void recording_audio_close();
// Once per frame after every engine sound got its samples.
void recording_audio_commit();
// Once per tick in which the race step ran: one mixed block to the file.
void recording_audio_tick();

// The master factor handed to the engine sounds each frame: silent while
// paused or in the editor, and under a menu while the local rider is viewed;
// a quarter under a menu while someone else is; times "Volume" x 0.1.
float recording_engine_gain(int paused, int in_editor, int menu_open, int viewed_is_local, float volume_setting);

// The number the first screenshot of a run gets from the names already
// there: one more than the largest "screenshot<N>" (1 when there is none).
int screenshot_next_number(const char *const *names);
// The "Screenshot" binding: takes the next number, and the picture of the
// next drawn frame is saved as "@screenshot%03d.png".
void screenshot_save();

// Once per drawn frame, right after the view and the HUD: saves a pending
// screenshot and, with "--record-video" while the game moves (not paused,
// not the title), writes the frame to standard output.
void recording_frame(int width, int height, int paused, int title_mode);
// One P6 image of pixels stored bottom row first; 0 when the stream failed.
int recording_write_video_frame(FILE *out, const unsigned char *pixels, int width, int height);
