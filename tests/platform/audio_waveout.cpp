// The waveout driver on SDL's dummy and disk audio drivers: opening with the
// options, the log lines, the audio thread's life, the timeout when the
// device stops draining, the bytes that reach the device, and sound
// operations racing the thread (run this one under ThreadSanitizer too).
#include "platform/audio_waveout.h"
#include "platform/vexa_audio.h"
#include "platform/vexa_log.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Fixture that gives a test its own temporary directory and log file, SDL's dummy driver and the
// option "[dsnd:no]". The driver keeps its state in the global vexa_waveout, so a device left open
// by one test would make the next open fail. That is why TearDown closes a leftover.
class WaveOut : public ::testing::Test {
protected:
    std::string dir, log_path;
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kv_waveout_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        log_path = dir + "/log.txt";
        setenv("VEXA_LOGFILE", log_path.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        options("[dsnd:no]");
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body at once and skips its own close. The device is
        // closed here while the log file and directory still exist.
        if (vexa_audio_current())
            vexa_audio_close((VexaAudio *)&vexa_waveout);
        unsetenv("VEXA_LOGFILE");
        vexa_log_reset_for_tests();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // The variable is set before the reset and both come before the open under test. SetUp has
    // already called this once, so a test with other options calls it again.
    void options(const char *text) {
        setenv("VEXA_OPTIONS", text, 1);
        vexa_log_reset_for_tests();
    }
    std::string log_text() {
        std::ifstream f(log_path);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Waits (bounded) for the thread to have written n fragments.
    bool wait_fragments(int n) {
        // The count is an atomic that the audio thread raises. The limit of 400 sleeps turns a
        // stalled thread into a failed test instead of a hang.
        for (int i = 0; i < 400 && vexa_waveout.fragments_written.load() < n; i++)
            vexa_sleep(0, 10000);
        // The loop ends either on success or on the limit, so the count is read again to tell the
        // two apart.
        return vexa_waveout.fragments_written.load() >= n;
    }
};

bool has(const std::string &text, const std::string &line) { return text.find(line) != std::string::npos; }

}  // namespace

TEST_F(WaveOut, OpenPlayCloseWithTheLogLines) {
    VexaAudio *a = vexa_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(vexa_audio_current(), &vexa_waveout_driver);
    // A fragment is the rate divided by 64 in whole frames: 22050 / 64 = 344.
    EXPECT_EQ(vexa_waveout.fragment_frames, 22050 / 64);
    EXPECT_EQ(vexa_waveout.mixahead, 8);

    // The sound is looped below so that the voice cannot run out while the test waits for
    // fragments.
    std::vector<unsigned char> samples(4000, 200);
    VexaSound *s = vexa_sound_create(a, (int)samples.size(), samples.data(), 0);
    ASSERT_NE(s, nullptr);
    vexa_sound_set_loop(s, 1);
    EXPECT_EQ(vexa_sound_play(s), 1);
    // The count is taken after the play call, so the 12 further fragments are ones written with
    // the voice started. Twelve is also more than the queue length of 8, so filling the queue once
    // would not be enough.
    int start = vexa_waveout.fragments_written.load();
    ASSERT_TRUE(wait_fragments(start + 12));
    EXPECT_GT(vexa_sound_position(s), 0);
    // A second open leaves the first one as it is.
    EXPECT_EQ(vexa_audio_open(nullptr), nullptr);
    // The general open and the driver's own open are both tried, because each has to refuse by
    // itself. The device id checked next shows that the refusal did not tear down the running
    // device.
    EXPECT_EQ(vexa_waveout_driver.open(nullptr), nullptr);
    EXPECT_NE(vexa_waveout.device, 0u);

    vexa_sound_free(s);
    vexa_audio_close(a);
    EXPECT_EQ(vexa_audio_current(), nullptr);
    EXPECT_EQ(vexa_waveout.device, 0u);
    EXPECT_EQ(vexa_waveout.mutex, nullptr);
    // With no current driver left, the driver's close is called directly. It must cope with a
    // closed device and accounts for the last line in the list below.
    vexa_waveout_driver.close(a);

    std::string log = log_text();
    const char *lines[] = {
        "Opening waveOut audio...\n", "Found a ",          "Waveout rate: 22050\n", "Waveout channels: 16\n",
        "Waveout mixahead: 125\n",    "Audio opened!\n",   "Audio already open\n",
        "Closing audio\n",            "Audio thread end\n", "Can't close audio, not open\n",
    };
    // Each search starts where the previous line was found, so the loop checks the order of the
    // lines and not just their presence. Other lines may stand in between.
    size_t at = 0;
    for (const char *line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    // The thread begins on its own time, but before the close.
    size_t begin = log.find("Audio thread begin\n");
    EXPECT_NE(begin, std::string::npos);
    EXPECT_LT(begin, log.find("Closing audio\n"));
    EXPECT_FALSE(has(log, "Timeout"));
    EXPECT_FALSE(has(log, "Write error"));
}

TEST_F(WaveOut, OptionsGiveRateFragmentsAndQueueLength) {
    // The expected frames are the rate over 64, so 44100 gives 689 and 96000 gives 1500. The
    // expected queue length is the logged mixahead times 64 / 1000, and at least 1: 125 gives 8,
    // 500 gives 32, and 15 gives 0.96, which becomes 1. The requests 10 and 1000 are first brought
    // to the limits 15 and 500.
    struct Case {
        const char *options;
        int frames, mixahead;
        const char *rate_line, *mixahead_line, *channels_line;
    } cases[] = {
        {"[dsnd:no][sound-rate:44100]", 689, 8, "Waveout rate: 44100\n", "Waveout mixahead: 125\n", "Waveout channels: 16\n"},
        {"[dsnd:no][sound-mixahead:10]", 344, 1, "Waveout rate: 22050\n", "Waveout mixahead: 15\n", "Waveout channels: 16\n"},
        {"[dsnd:no][sound-mixahead:1000]", 344, 32, "Waveout rate: 22050\n", "Waveout mixahead: 500\n", "Waveout channels: 16\n"},
        // Unusable rates are brought into range instead of dividing by zero.
        {"[dsnd:no][sound-rate:0]", 125, 8, "Waveout rate: 8000\n", "Waveout mixahead: 125\n", "Waveout channels: 16\n"},
        {"[dsnd:no][sound-rate:5000000][sound-channels:4]", 1500, 8, "Waveout rate: 96000\n", "Waveout mixahead: 125\n", "Waveout channels: 4\n"},
    };
    for (const Case &c : cases) {
        options(c.options);
        VexaAudio *a = vexa_audio_open(nullptr);
        ASSERT_NE(a, nullptr) << c.options;
        EXPECT_EQ(vexa_waveout.fragment_frames, c.frames) << c.options;
        EXPECT_EQ(vexa_waveout.mixahead, c.mixahead) << c.options;
        // Two fragments more than the queue length: a thread that filled the queue once and then
        // stopped would fail here. For the longest queue that means 34 fragments.
        ASSERT_TRUE(wait_fragments(c.mixahead + 2)) << c.options;
        vexa_audio_close(a);
        std::string log = log_text();
        EXPECT_TRUE(has(log, c.rate_line)) << c.options;
        EXPECT_TRUE(has(log, c.mixahead_line)) << c.options;
        EXPECT_TRUE(has(log, c.channels_line)) << c.options;
        EXPECT_TRUE(has(log, "Audio thread end\n")) << c.options;
    }
}

TEST_F(WaveOut, StuckDeviceIsResetAndCloseStillReturns) {
    // A mixahead of 50 gives 50 * 64 / 1000 = 3 fragments, a short queue that is soon full once
    // the device stops.
    options("[dsnd:no][sound-mixahead:50]");
    VexaAudio *a = vexa_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    // The device has to be seen running first, so that the timeout below comes from the pause and
    // not from a slow start.
    ASSERT_TRUE(wait_fragments(4));
    // A paused device takes nothing from its queue, like a device that
    // never finishes a fragment.
    SDL_PauseAudioDevice(vexa_waveout.device, 1);
    bool timed_out = false;
    // The log file is the place where the timeout shows, so it is read again after each sleep
    // until the line appears or 300 tries are over.
    for (int i = 0; i < 300 && !timed_out; i++) {
        vexa_sleep(0, 10000);
        timed_out = has(log_text(), "Audio thread: Timeout on fragment ");
    }
    EXPECT_TRUE(timed_out);
    // The thread goes on mixing after the reset.
    int written = vexa_waveout.fragments_written.load();
    EXPECT_TRUE(wait_fragments(written + 1));
    vexa_audio_close(a);
    std::string log = log_text();
    EXPECT_TRUE(has(log, "Audio thread end\n"));
    // The fragment count in the message is the thread's own.
    size_t at = log.find("Timeout on fragment ");
    ASSERT_NE(at, std::string::npos);
    // The offset 20 is the length of "Timeout on fragment ", so atoi starts at the number and
    // stops at the first character that is not a digit.
    EXPECT_GE(atoi(log.c_str() + at + 20), 3);
}

TEST_F(WaveOut, MixedBytesReachTheDevice) {
    std::string raw = dir + "/out.raw";
    // SDL's disk driver writes the device's bytes to a file. Both variables must be set before the
    // open, which is when SDL chooses its driver and output file. They replace the dummy driver
    // set in SetUp.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    VexaAudio *a = vexa_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    std::vector<unsigned char> samples(1000, 200);
    VexaSound *s = vexa_sound_create(a, 1000, samples.data(), 0);
    vexa_sound_set_loop(s, 1);
    // Nearly the whole negative range of the pan, which puts the voice on the left side and leaves
    // the right at the silent value.
    vexa_sound_set_pan(s, -0x7fff);
    vexa_sound_play(s);
    int start = vexa_waveout.fragments_written.load();
    ASSERT_TRUE(wait_fragments(start + 24));
    vexa_sound_free(s);
    // The close comes before the file is read, so that the device has finished with it and no
    // thread is still adding bytes.
    vexa_audio_close(a);
    unsetenv("SDL_DISKAUDIOFILE");

    std::ifstream f(raw, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 2000u);
    ASSERT_EQ(bytes.size() % 2, 0u);
    // Silence until the voice starts, then the left side at level 31 only.
    size_t k = 0;
    // Bytes alternate left and right, and 128 is silence for unsigned samples. Steps of two keep k
    // on a left byte, which the loop after this relies on.
    while (k < bytes.size() && bytes[k] == 128)
        k += 2;
    // This also fails when the voice was never heard, since k then runs to the end of the data.
    ASSERT_LT(k + 1000, bytes.size());
    // Checks 500 stereo frames. The source sample 200 lies 72 above silence and arrives as 196,
    // which is 68 above it; the right byte stays at 128.
    for (size_t i = k; i < k + 1000; i += 2) {
        ASSERT_EQ(bytes[i], 196) << i;
        ASSERT_EQ(bytes[i + 1], 128) << i;
    }
}

// The main thread changes six voices while the audio thread mixes them. The assertions are few
// because a data race shows up as a crash or a ThreadSanitizer report rather than as a wrong
// value.
TEST_F(WaveOut, SoundOperationsRaceTheAudioThread) {
    VexaAudio *a = vexa_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    std::vector<unsigned char> samples(2048, 150);
    std::vector<VexaSound *> sounds;
    for (int i = 0; i < 6; i++) {
        VexaSound *s = vexa_sound_create(a, (int)samples.size(), samples.data(), 0);
        ASSERT_NE(s, nullptr);
        // Odd voices loop and even ones may reach their end, so operations also meet voices that
        // the mixer has finished with.
        vexa_sound_set_loop(s, i & 1);
        vexa_sound_play(s);
        sounds.push_back(s);
    }
    unsigned char chunk[300];
    for (int round = 0; round < 400; round++) {
        VexaSound *s = sounds[round % sounds.size()];
        for (int i = 0; i < 300; i++)
            chunk[i] = (unsigned char)(round + i);
        int p = vexa_sound_position(s);
        // The offset lies 500 past the play position and may exceed the 2048 bytes of the sound:
        // position 1900 gives 2400. The write has to cope with that while the voice is being read.
        vexa_sound_write(s, 300, chunk, p + 500);
        vexa_sound_set_volume(s, (round * 977) & 0x7fff);
        // The mask and the subtraction keep the pan within -0x8000 to 0x7fff; round 0 gives the
        // lowest value.
        vexa_sound_set_pan(s, ((round * 4099) & 0xffff) - 0x8000);
        vexa_sound_set_frequency(s, 11025 + round * 50);
        // Neither 7 nor 11 shares a factor with the six voices, so over the rounds every voice
        // gets restarted and stopped. In rounds such as 77 both happen, play first.
        if (round % 7 == 0)
            vexa_sound_play(s);
        if (round % 11 == 0)
            vexa_sound_stop(s);
        // The copy is freed right after it is started, so a voice may leave the mixer's lists
        // while the thread is walking them.
        if (round % 50 == 0) {
            VexaSound *d = vexa_sound_duplicate(s);
            vexa_sound_play(d);
            vexa_sound_free(d);
        }
        // Without these pauses the 400 rounds could be over before the thread had mixed more than
        // a few fragments.
        if (round % 20 == 0)
            vexa_sleep(0, 2000);
    }
    for (VexaSound *s : sounds)
        vexa_sound_free(s);
    vexa_audio_close(a);
    EXPECT_FALSE(has(log_text(), "Write error"));
}

TEST_F(WaveOut, OperationsAfterCloseDoNothing) {
    VexaAudio *a = vexa_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    unsigned char one = 200;
    VexaSound *s = vexa_sound_create(a, 1, &one, 0);
    ASSERT_NE(s, nullptr);
    vexa_sound_play(s);
    // The device closes while the voice is still playing. The sound object outlives it and is
    // freed at the end of the test, so the calls in between work on a valid pointer.
    vexa_audio_close(a);
    EXPECT_EQ(vexa_sound_play(s), 0);
    // Calling the driver directly goes past the general layer, so the driver's own handling of a
    // closed device is tested too.
    EXPECT_EQ(vexa_waveout_driver.sound_play(s), 0);
    EXPECT_EQ(vexa_waveout_driver.sound_set_volume(s, 100), 0);
    EXPECT_EQ(vexa_waveout_driver.sound_create(a, 1, &one, 0), nullptr);
    // Reopening starts with empty lists; the old voice is not linked there.
    a = vexa_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(vexa_waveout.mixer.left_lists[i], nullptr);
    vexa_audio_close(a);
    // No driver is current after the second close, so the old voice is freed through the driver
    // that created it.
    vexa_waveout_driver.sound_free(s);
}

TEST_F(WaveOut, NoDeviceMeansNoAudio) {
    // ALSA with no sound card: the open fails and the game runs silent.
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    // A configuration path that does not exist keeps ALSA from finding a device even on a machine
    // that has a sound card.
    setenv("ALSA_CONFIG_PATH", "/nonexistent", 1);
    EXPECT_EQ(vexa_audio_open(nullptr), nullptr);
    EXPECT_EQ(vexa_audio_current(), nullptr);
    unsetenv("ALSA_CONFIG_PATH");
    std::string log = log_text();
    // Either line will do, because the machine decides whether the failure comes when devices are
    // looked for or when one is opened.
    EXPECT_TRUE(has(log, "No audio device\n") || has(log, "Can't open waveOut\n")) << log;
}
