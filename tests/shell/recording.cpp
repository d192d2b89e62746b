// Screenshots, the raw video stream and the audio recording: numbering from
// the names already there, P6 frames that parse, a reader that goes away,
// and exactly one block of 1380 bytes per tick in the audio file.
#include "shell/recording.h"
#include "core/files.h"
#include "core/stream.h"
#include "platform/vexa_audio.h"
#include "platform/vexa_log.h"
#include "shell/options.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// mkdtemp writes the final name over the X's, so the template must be a writable array and not a
// string literal. An empty result means that no folder was made.
std::string make_temp_dir() {
    char tmpl[] = "/tmp/kv_recording_XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

// Returns void because ASSERT_NE leaves by a plain return; a failure here marks the test as failed
// but ends only this helper, not its caller.
void touch(const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fputs("x", f);
    fclose(f);
}

// Gives -1 for a path that can't be examined, so a missing file differs from an empty one, which
// gives 0.
long long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

}  // namespace

TEST(ScreenshotNumber, FromTheNamesThere) {
    // The result is one above the highest number found, whatever the order or the extension: 7 and
    // 12 give 13. Leading zeros don't make a number octal, and text after the digits is ignored,
    // so "screenshot00012x.tga" counts as 12. Digits too many for an int end at 2147483646 instead
    // of wrapping round.
    struct Case {
        std::vector<const char *> names;
        int number;
    } cases[] = {
        {{"screenshot007.png", "screenshot012.ppm"}, 13},
        {{"screenshots.png"}, 1},
        {{}, 1},
        {{"screenshot999.png", "track/desc"}, 1000},
        {{"screenshot5"}, 6},
        {{"screenshot00012x.tga", "screenshot3.png"}, 13},
        // No digit right after the prefix, another folder or letter case: no number.
        {{"screenshot-3.png", "screenshot 4.png", "shots/screenshot50.png", "Screenshot9.png"}, 1},
        {{"screenshot99999999999999999999.png"}, 2147483646},
    };
    for (Case &c : cases) {
        // The list ends with a null pointer instead of carrying a count, so the table can't be
        // const. For the empty case this null becomes names[0], which the message below checks
        // for.
        c.names.push_back(nullptr);
        EXPECT_EQ(screenshot_next_number(c.names.data()), c.number) << (c.names[0] ? c.names[0] : "(none)");
    }
    EXPECT_EQ(screenshot_next_number(nullptr), 1);
}

TEST(ScreenshotNumber, SavedFilesFollowTheExistingOnes) {
    std::string home = make_temp_dir(), data = make_temp_dir();
    ASSERT_FALSE(home.empty());
    ASSERT_EQ(mkdir((home + "/Kavrix").c_str(), 0755), 0);
    touch(home + "/Kavrix/screenshot007.png");
    touch(data + "/screenshot012.ppm");
    touch(data + "/screenshots.png");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("KV_HOME", data.c_str(), 1);
    fs_reset_for_tests();
    // Names from both folders count: 7 lies in the home folder and 12 in the data folder, so the
    // next is 13 although new pictures go only to the home folder.
    EXPECT_EQ(screenshot_next_number(fs_list_names()), 13);

    // Two presses, then one drawn frame saves both (no GL context here, so
    // the pictures themselves are not checked).
    screenshot_save();
    screenshot_save();
    // Both requests are served by one frame, and the number has to move on between them, or the
    // second picture would overwrite the first.
    recording_frame(4, 2, 0, 0);
    EXPECT_GT(file_size(home + "/Kavrix/screenshot013.png"), 0);
    EXPECT_GT(file_size(home + "/Kavrix/screenshot014.png"), 0);
    EXPECT_EQ(file_size(home + "/Kavrix/screenshot015.png"), -1);
    // Nothing pending: a frame saves nothing more.
    recording_frame(4, 2, 0, 0);
    EXPECT_EQ(file_size(home + "/Kavrix/screenshot015.png"), -1);

    fs_reset_for_tests();
    std::string cmd = "rm -rf '" + home + "' '" + data + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

TEST(VideoStream, FramesParseAsP6TopRowFirst) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    // 2 x 3, rows as GL reads them: bottom row first.
    std::vector<unsigned char> a(2 * 3 * 3);
    // Every byte is its own index, so a misplaced row shows at once. A row is 2 x 3 = 6 bytes: 0
    // to 5 is the bottom row, 12 to 17 the top one.
    for (size_t i = 0; i < a.size(); i++)
        a[i] = (unsigned char)i;
    // Differs in size from the first frame, because each frame in the stream carries its own
    // header.
    std::vector<unsigned char> b(4 * 1 * 3, 77);
    ASSERT_EQ(recording_write_video_frame(f, a.data(), 2, 3), 1);
    ASSERT_EQ(recording_write_video_frame(f, b.data(), 4, 1), 1);
    // A refused frame must leave nothing in the stream either; the count of two frames below would
    // notice a stray header.
    EXPECT_EQ(recording_write_video_frame(f, nullptr, 4, 1), 0);
    rewind(f);

    struct Frame {
        int w, h;
        std::vector<unsigned char> pixels;
    };
    std::vector<Frame> frames;
    for (;;) {
        int w, h, maxval;
        char magic[3] = {0};
        // Failing to read a magic is the normal way out at the end of the stream. A frame with
        // bytes too many or too few puts the next read out of step and trips one of the checks
        // below.
        if (fscanf(f, "%2s", magic) != 1)
            break;
        ASSERT_STREQ(magic, "P6");
        ASSERT_EQ(fscanf(f, "%d %d %d", &w, &h, &maxval), 3);
        ASSERT_EQ(maxval, 255);
        // Exactly one byte separates the header from the pixels. White space in the fscanf format
        // would skip more than that: the first pixel bytes here are 12 and 13, form feed and
        // carriage return, and would be swallowed.
        ASSERT_EQ(fgetc(f), '\n');
        Frame fr{w, h, std::vector<unsigned char>((size_t)w * h * 3)};
        ASSERT_EQ(fread(fr.pixels.data(), 1, fr.pixels.size(), f), fr.pixels.size());
        frames.push_back(fr);
    }
    fclose(f);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].w, 2);
    EXPECT_EQ(frames[0].h, 3);
    // The image's top row is the buffer's last row.
    const std::vector<unsigned char> upright = {12, 13, 14, 15, 16, 17, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5};
    EXPECT_EQ(frames[0].pixels, upright);
    EXPECT_EQ(frames[1].w, 4);
    EXPECT_EQ(frames[1].pixels, b);
}

TEST(VideoStream, AReaderThatGoesAwayEndsOnlyTheStream) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With no reader left, a write to the pipe raises SIGPIPE, or fails with EPIPE when that
    // signal is ignored.
    close(fds[0]);
    FILE *w = fdopen(fds[1], "wb");
    ASSERT_NE(w, nullptr);
    std::vector<unsigned char> pixels(64 * 64 * 3, 9);
    // Without the signal ignored this would end the test program.
    EXPECT_EQ(recording_write_video_frame(w, pixels.data(), 64, 64), 0);
    // Also closes fds[1], which the FILE took over in fdopen.
    fclose(w);
}

// Options are reset both before and after each test, because record_audio_path and nosound are
// globals that would otherwise reach the next one.
class AudioRecording : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        options_reset();
        setenv("VEXA_OPTIONS", "", 1);
        vexa_log_reset_for_tests();
    }
    void TearDown() override {
        // Runs even when an ASSERT ended the test early, so the recording is closed before its
        // folder is removed. After a test that has closed the audio itself this is a second call,
        // which must do no harm.
        recording_audio_close();
        options_reset();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
};

TEST_F(AudioRecording, GrowsByOneBlockPerTick) {
    std::string path = dir + "/sound.raw";
    record_audio_path = path;
    ASSERT_NE(recording_audio_open(nullptr), nullptr);
    EXPECT_EQ(vexa_audio_current(), &vexa_readback_driver);
    ASSERT_NE(audio_record_file, nullptr);
    // Long enough to outlast the 20 ticks, as the last byte checked below still belongs to the
    // sound.
    std::vector<unsigned char> samples(100000, 200);
    VexaSound *s = vexa_sound_create(audio, (int)samples.size(), samples.data(), 0);
    ASSERT_NE(s, nullptr);
    vexa_sound_set_pan(s, 0x7fff);
    vexa_sound_play(s);
    for (int tick = 1; tick <= 20; tick++) {
        recording_audio_tick();
        recording_audio_commit();
        // The size is taken from the file on disk, so bytes still held in the stream's buffer
        // would be missed. Checking inside the loop catches a block that comes late or twice,
        // which a total at the end could hide.
        stream_flush(audio_record_file);
        ASSERT_EQ(file_size(path), 1380LL * tick) << tick;
    }
    vexa_sound_free(s);
    recording_audio_close();
    EXPECT_EQ(audio, nullptr);
    EXPECT_EQ(audio_record_file, nullptr);
    EXPECT_EQ(vexa_audio_current(), nullptr);

    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 20u * 1380u);
    // No header: the first frame is already the sound, on the right only.
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[1], 196);
    EXPECT_EQ(bytes[bytes.size() - 1], 196);
}

TEST_F(AudioRecording, UnopenableFileStillRunsTheMixer) {
    // A plain file where the folder should be.
    touch(dir + "/plain");
    // A path that leads through a plain file can't be opened, whatever rights the user running the
    // tests has.
    record_audio_path = dir + "/plain/sound.raw";
    ASSERT_NE(recording_audio_open(nullptr), nullptr);
    EXPECT_EQ(audio_record_file, nullptr);
    // Must cope with audio_record_file being null, as the mixer goes on without a recording.
    recording_audio_tick();
    recording_audio_close();
}

TEST_F(AudioRecording, NosoundOpensNothing) {
    nosound = 1;
    EXPECT_EQ(recording_audio_open(nullptr), nullptr);
    // Tick and commit are called with no audio open and have to return quietly, so a caller
    // needn't check nosound first.
    recording_audio_tick();
    recording_audio_commit();
    EXPECT_EQ(vexa_audio_current(), nullptr);
}

TEST(EngineGain, ByPauseEditorAndMenu) {
    struct Case {
        int paused, editor, menu, local;
        float volume, gain;
    } cases[] = {
        {0, 0, 0, 1, 1.0f, 0.1f},  {1, 0, 0, 1, 1.0f, 0.0f}, {0, 1, 0, 1, 1.0f, 0.0f},
        {0, 0, 1, 1, 1.0f, 0.0f},  {0, 0, 1, 0, 1.0f, 0.025f}, {0, 0, 0, 0, 0.5f, 0.05f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(recording_engine_gain(c.paused, c.editor, c.menu, c.local, c.volume), c.gain);
}
