// Audio output and recording: opening and closing the game's audio output,
// the per-frame commit and per-tick recorded block, the engine-sound gain,
// screenshot numbering and saving, and the raw video stream.
#include "shell/recording.h"
#include "core/files.h"
#include "core/image_png.h"
#include "core/stream.h"
#include "core/util.h"
#include "platform/vexa_audio.h"
#include "shell/options.h"
#include <GL/gl.h>
#include <climits>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <vector>

VexaAudio *audio = nullptr;
Stream *audio_record_file = nullptr;

// The number of the next screenshot; 0 until the first one of the run.
static int screenshot_counter = 0;
// Screenshots asked for since the last drawn frame.
static std::vector<int> screenshots_pending;
// Set when standard output stopped taking frames: the recording ends there.
static int video_stream_failed = 0;

VexaAudio *recording_audio_open(VexaWindow *window) {
    if (!record_audio_path.empty()) {
        // Without the file the mixer still runs, so the sound positions
        // advance as they would.
        audio_record_file = stream_new(record_audio_path.c_str(), "wb");
        audio = vexa_audio_open_readback(window, RECORD_AUDIO_RATE, RECORD_AUDIO_FRAMES);
    } else if (!nosound) {
        audio = vexa_audio_open(window);
    }
    return audio;
}

void recording_audio_close() {
    if (audio)
        vexa_audio_close(audio);
    audio = nullptr;
    if (audio_record_file)
        stream_delete(audio_record_file);
    audio_record_file = nullptr;
}

void recording_audio_commit() {
    if (audio)
        vexa_audio_commit(audio);
}

void recording_audio_tick() {
    if (record_audio_path.empty() || !audio)
        return;
    const unsigned char *block = vexa_audio_readback_mix(audio);
    if (block && audio_record_file)
        stream_write(audio_record_file, block, RECORD_AUDIO_BLOCK_BYTES);
}

float recording_engine_gain(int paused, int in_editor, int menu_open, int viewed_is_local, float volume_setting) {
    float gain = 1.0f;
    if (paused || in_editor)
        gain = 0.0f;
    else if (menu_open)
        gain = viewed_is_local ? 0.0f : 0.25f;
    return gain * volume_setting * 0.1f;
}

int screenshot_next_number(const char *const *names) {
    static const char prefix[] = "screenshot";
    long long largest = 0;
    for (const char *const *n = names; n && *n; n++) {
        const char *p = *n;
        if (strncmp(p, prefix, sizeof prefix - 1) != 0)
            continue;
        p += sizeof prefix - 1;
        // Only digits make a number: "screenshots.png" or a sign do not.
        if (*p < '0' || *p > '9')
            continue;
        long long v = 0;
        for (; *p >= '0' && *p <= '9'; p++)
            if (v < INT_MAX)
                v = v * 10 + (*p - '0');
        if (v > largest)
            largest = v;
    }
    if (largest > INT_MAX - 2)
        largest = INT_MAX - 2;
    return (int)largest + 1;
}

void screenshot_save() {
    int number;
    if (screenshot_counter == 0) {
        number = screenshot_next_number(fs_list_names());
        screenshot_counter = number + 1;
    } else {
        number = screenshot_counter;
        if (screenshot_counter < INT_MAX)
            screenshot_counter++;
    }
    // Between frames the back buffer holds nothing reliable: the picture is
    // taken from the next frame as soon as its view and HUD are drawn.
    screenshots_pending.push_back(number);
}

int recording_write_video_frame(FILE *out, const unsigned char *pixels, int width, int height) {
    // A reader that goes away must end the recording, not the game.
    static const bool sigpipe_ignored = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)sigpipe_ignored;
    if (!out || !pixels || width <= 0 || height <= 0)
        return 0;
    if (fprintf(out, "P6\n%d %d\n255\n", width, height) < 0)
        return 0;
    size_t row = (size_t)width * 3;
    for (int y = height - 1; y >= 0; y--)
        if (fwrite(pixels + (size_t)y * row, 1, row, out) != row)
            return 0;
    return fflush(out) == 0;
}

void recording_frame(int width, int height, int paused, int title_mode) {
    int video = record_video && !video_stream_failed && !paused && !title_mode;
    if ((screenshots_pending.empty() && !video) || width <= 0 || height <= 0)
        return;
    unsigned char *pixels = (unsigned char *)malloc((size_t)width * (size_t)height * 3);
    if (pixels) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    }
    for (int number : screenshots_pending) {
        char name[32];
        snprintf(name, sizeof name, "@screenshot%03d.png", number);
        if (pixels)
            image_write_png_rgb_flipped(name, pixels, width, height);
        console_printf("Saved \"screenshot%03d.png\"", number);
    }
    screenshots_pending.clear();
    if (video && pixels && !recording_write_video_frame(stdout, pixels, width, height))
        video_stream_failed = 1;
    free(pixels);
}
