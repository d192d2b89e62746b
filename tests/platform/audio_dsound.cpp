// The dsnd driver: the decibel law as tables of cases, and rendered output of
// an OpenAL loopback device: volume, pan and pitch, the play position of a
// looping sound, and streaming writes that wrap at the end of the sound.
#include "platform/audio_dsound.h"
#include "platform/vexa_audio.h"
#include "platform/vexa_log.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// OpenAL reads its backend list at its first call: only the null backend,
// so that no test probes (or races inside) the host's sound servers.
const int kNullBackend = setenv("ALSOFT_DRIVERS", "null", 1);

const float kLoud = (228 - 128) / 128.0f;  // the sample byte 228 on the output

class DSound : public ::testing::Test {
protected:
    VexaAudio *audio = nullptr;
    const VexaAudioDriver &d = vexa_dsound_driver;
    void SetUp() override {
        audio = vexa_dsound_open_loopback(22050);
        ASSERT_NE(audio, nullptr);
    }
    void TearDown() override { vexa_dsound_close(audio); }
    std::vector<float> render(int frames) {
        std::vector<float> out(2 * (size_t)frames);
        vexa_dsound_render(audio, out.data(), frames);
        return out;
    }
    // Renders in steps with a commit before each, as the game does per frame.
    std::vector<float> render_committed(int frames, int step) {
        std::vector<float> all;
        for (int done = 0; done < frames; done += step) {
            d.commit(audio);
            std::vector<float> part = render(step);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    VexaSound *constant(int n, int rate) {
        std::vector<unsigned char> samples((size_t)n, 228);
        VexaSound *s = d.sound_create(audio, n, samples.data(), rate);
        EXPECT_NE(s, nullptr);
        return s;
    }
};

int sign_changes(const std::vector<float> &stereo, int from) {
    int n = 0;
    for (size_t k = (size_t)from + 1; k < stereo.size() / 2; k++)
        n += (stereo[2 * k] > 0) != (stereo[2 * k - 2] > 0);
    return n;
}

}  // namespace

TEST(DSoundLaw, VolumeToDecibels) {
    struct Case {
        int volume, db;
    } cases[] = {
        {0x3fff, -603}, {0, -10000}, {0x7fff, 0}, {-1, -10000}, {0x8000, 0},
        {32, -6020},    {16, -8010}, {0x4000, -602}, {0x2000, -1204},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vexa_dsound_volume_to_db(c.volume), c.db) << c.volume;
}

TEST(DSoundLaw, VolumeAndPanAttenuations) {
    struct Case {
        int volume, pan, volume_db, pan_db;
    } cases[] = {
        {0x7fff, 0, -603, 0},
        {0, 0, -10000, 0},
        {0x7fff, 0x7fff, 0, 10000},
        {0x7fff, -0x7fff, 0, -10000},
        // Out of range values are clamped before they are multiplied.
        {0x7fffffff, 0, -603, 0},
        {-7, 0x7fff, -10000, 10000},
        {0x7fff, 0x12345, 0, 10000},
    };
    for (const Case &c : cases) {
        int v = 1, p = 1;
        vexa_dsound_volume_pan_db(c.volume, c.pan, &v, &p);
        EXPECT_EQ(v, c.volume_db) << c.volume << " " << c.pan;
        EXPECT_EQ(p, c.pan_db) << c.volume << " " << c.pan;
    }
    float l, r;
    vexa_dsound_side_gains(0x7fff, 0, &l, &r);
    EXPECT_NEAR(l, std::pow(10.0, -603 / 2000.0), 1e-6);
    EXPECT_FLOAT_EQ(l, r);
    vexa_dsound_side_gains(0x7fff, 0x7fff, &l, &r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_FLOAT_EQ(r, 1.0f);
}

TEST_F(DSound, VolumeAndPanSetTheSideGains) {
    struct Case {
        int volume, pan;
    } cases[] = {{0x7fff, 0}, {0x7fff, 0x7fff}, {0x7fff, -0x7fff}, {0x2000, 0x3000}, {0x6000, -0x1000}, {0, 0}};
    for (const Case &c : cases) {
        VexaSound *s = constant(2000, 0);
        d.sound_set_loop(s, 1);
        d.sound_set_volume(s, c.volume);
        d.sound_set_pan(s, c.pan);
        d.sound_play(s);
        std::vector<float> out = render(300);
        float gl, gr;
        vexa_dsound_side_gains(c.volume, c.pan, &gl, &gr);
        for (int k = 0; k < 300; k += 37) {
            EXPECT_NEAR(out[2 * k], kLoud * gl, 1e-5) << c.volume << " " << c.pan;
            EXPECT_NEAR(out[2 * k + 1], kLoud * gr, 1e-5) << c.volume << " " << c.pan;
        }
        // A change while playing reaches the output after OpenAL's short fade.
        d.sound_set_pan(s, -c.pan);
        out = render(2048);
        vexa_dsound_side_gains(c.volume, -c.pan, &gl, &gr);
        EXPECT_NEAR(out[2 * 2047], kLoud * gl, 2e-3);
        EXPECT_NEAR(out[2 * 2047 + 1], kLoud * gr, 2e-3);
        d.sound_free(s);
    }
}

TEST_F(DSound, FrequencyIsPitchOnlyWithTheDefaultRate) {
    std::vector<unsigned char> square(40);
    for (int i = 0; i < 40; i++)
        square[i] = i < 20 ? 228 : 28;
    VexaSound *s = d.sound_create(audio, 40, square.data(), 0);
    VexaSound *fixed = d.sound_create(audio, 40, square.data(), 22050);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(fixed, nullptr);
    d.sound_set_loop(s, 1);
    d.sound_play(s);
    std::vector<float> out = render(4000);
    EXPECT_NEAR(sign_changes(out, 0), 4000 / 20, 2);
    EXPECT_EQ(d.sound_set_frequency(s, 44100), 1);
    out = render(4000);
    EXPECT_NEAR(sign_changes(out, 100), 3900 / 10, 3);
    EXPECT_EQ(d.sound_set_frequency(s, 0), 1);  // taken as 1 Hz: nothing moves
    d.sound_stop(s);

    d.sound_set_loop(fixed, 1);
    d.sound_play(fixed);
    EXPECT_EQ(d.sound_set_frequency(fixed, 44100), 0);
    out = render(4000);
    EXPECT_NEAR(sign_changes(out, 0), 4000 / 20, 2);
    d.sound_free(s);
    d.sound_free(fixed);
}

TEST_F(DSound, PlayPositionOfALoopingSound) {
    VexaSound *s = constant(1000, 0);
    EXPECT_EQ(d.sound_position(s), 0);
    d.sound_set_loop(s, 1);
    d.sound_play(s);
    render(2500);
    EXPECT_EQ(d.sound_position(s), 500);
    render(600);
    EXPECT_EQ(d.sound_position(s), 100);
    d.sound_stop(s);
    EXPECT_EQ(d.sound_position(s), 0);
    // Without the loop flag it ends and reads 0.
    d.sound_set_loop(s, 0);
    d.sound_play(s);
    render(1200);
    EXPECT_EQ(d.sound_position(s), 0);
    d.sound_free(s);
}

TEST_F(DSound, StreamingWritesWrapAndAreHeard) {
    const int n = 8192;
    std::vector<unsigned char> silence(n, 128);
    VexaSound *s = d.sound_create(audio, n, silence.data(), 0);
    ASSERT_NE(s, nullptr);
    d.sound_set_loop(s, 1);
    d.sound_set_volume(s, 0x7fff);
    d.sound_set_pan(s, -0x7fff);  // left at 0 dB
    d.sound_play(s);
    std::vector<unsigned char> loud(1000, 228);
    // Past the end: 500 bytes land at the end and 500 at the start.
    d.sound_write(s, 1000, loud.data(), n - 500);
    VexaDSoundCopy *copy = ((VexaDSoundSound *)s)->copy;
    EXPECT_EQ(copy->bytes[n - 500], 228);
    EXPECT_EQ(copy->bytes[n - 501], 128);
    EXPECT_EQ(copy->bytes[499], 228);
    EXPECT_EQ(copy->bytes[500], 128);

    std::vector<float> out = render_committed(2 * n, 256);
    auto left = [&](int frame) { return out[2 * (size_t)frame]; };
    for (int t : {0, 499, n - 500, n - 1, n, n + 499, 2 * n - 500})
        EXPECT_NEAR(left(t), kLoud, 1e-5) << t;
    for (int t : {500, 2000, n - 501, n + 500, 2 * n - 501})
        EXPECT_NEAR(left(t), 0.0f, 1e-5) << t;
    for (size_t k = 1; k < out.size(); k += 2)
        ASSERT_NEAR(out[k], 0.0f, 1e-5);

    // The game writes just over 4096 bytes ahead of the play position (its
    // 0.1 s); what it writes there is heard when the position gets there.
    int p = d.sound_position(s);
    EXPECT_EQ(p, 0);
    std::vector<unsigned char> low(100, 28);
    d.sound_write(s, 100, low.data(), p + 4200);
    out = render_committed(4608, 256);
    EXPECT_NEAR(left(4199), 0.0f, 1e-5);
    EXPECT_NEAR(left(4200), (28 - 128) / 128.0f, 1e-5);
    EXPECT_NEAR(left(4299), (28 - 128) / 128.0f, 1e-5);
    EXPECT_NEAR(left(4300), 0.0f, 1e-5);
    EXPECT_GT(d.sound_position(s), 0);
    d.sound_free(s);
}

// The game keeps its data written a little ahead of the play position and
// adds to it once a frame; at a slow frame that lead drops below the chunks
// a full queue would hold. Every frame must still play what was written for
// it, never the bytes the loop held before.
TEST_F(DSound, StreamedDataAheadOfThePlayPositionIsWhatPlays) {
    const int n = 32768, lead = 4410;
    std::vector<unsigned char> silence(n, 128);
    VexaSound *s = d.sound_create(audio, n, silence.data(), 0);
    ASSERT_NE(s, nullptr);
    d.sound_set_loop(s, 1);
    d.sound_set_pan(s, -0x7fff);
    d.sound_play(s);
    struct Case {
        int frame;  // frames rendered between two writes
    };
    const Case cases[] = {{1470}, {735}, {2940}, {3000}, {256}, {1470}};
    std::vector<unsigned char> expect;  // by frame since the start
    std::vector<float> heard;
    long long written = 0;
    for (size_t k = 0; k <= sizeof cases / sizeof cases[0]; k++) {
        long long played = (long long)heard.size() / 2;
        ASSERT_EQ(d.sound_position(s), played % n) << k;
        // Each write its own level, so a stale byte shows.
        unsigned char byte = (unsigned char)(138 + 10 * k);
        std::vector<unsigned char> bytes((size_t)(played + lead - written), byte);
        d.sound_write(s, (int)bytes.size(), bytes.data(), (int)(written % n));
        expect.insert(expect.end(), bytes.begin(), bytes.end());
        written += (long long)bytes.size();
        d.commit(audio);
        if (k < sizeof cases / sizeof cases[0]) {
            std::vector<float> part = render(cases[k].frame);
            heard.insert(heard.end(), part.begin(), part.end());
        }
    }
    for (size_t t = 0; t < heard.size() / 2; t++)
        ASSERT_NEAR(heard[2 * t], (expect[t] - 128) / 128.0f, 1e-5) << "frame " << t;
    d.sound_free(s);
}

TEST_F(DSound, DuplicatesShareTheCopy) {
    VexaSound *s = constant(500, 0);
    VexaSound *t = d.sound_duplicate(s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(((VexaDSoundSound *)s)->copy, ((VexaDSoundSound *)t)->copy);
    EXPECT_EQ(((VexaDSoundSound *)s)->copy->refs, 2);
    // It starts at the original's playback rate.
    d.sound_set_frequency(s, 44100);
    VexaSound *u = d.sound_duplicate(s);
    ASSERT_NE(u, nullptr);
    ALfloat pitch = 0;
    alGetSourcef(((VexaDSoundSound *)u)->sources[1], AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 2.0f);
    d.sound_free(u);
    d.sound_free(s);
    d.sound_set_pan(t, 0x7fff);
    d.sound_play(t);
    std::vector<float> out = render(100);
    EXPECT_NEAR(out[1], kLoud, 1e-5);
    EXPECT_NEAR(out[0], 0.0f, 1e-5);
    d.sound_free(t);
}

TEST_F(DSound, SoundsAfterCloseDoNothing) {
    VexaSound *s = constant(100, 0);
    vexa_dsound_close(audio);
    EXPECT_EQ(d.sound_play(s), 0);
    EXPECT_EQ(d.sound_position(s), 0);
    unsigned char b = 1;
    EXPECT_EQ(d.sound_write(s, 1, &b, 0), 0);
    d.sound_free(s);
    audio = vexa_dsound_open_loopback(22050);
    ASSERT_NE(audio, nullptr);
}

TEST(DSoundDevice, NullBackendOpensThroughTheFrontEnd) {
    setenv("VEXA_OPTIONS", "", 1);
    vexa_log_reset_for_tests();
    VexaAudio *a = vexa_audio_open(nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(vexa_audio_current(), &vexa_dsound_driver);
    VexaSound *s = vexa_sound_create(a, 32768, nullptr, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vexa_sound_set_loop(s, 1), 1);
    EXPECT_EQ(vexa_sound_play(s), 1);
    EXPECT_EQ(vexa_audio_commit(a), 1);
    EXPECT_EQ(vexa_audio_readback_mix(a), nullptr);
    vexa_sound_free(s);
    vexa_audio_close(a);
    EXPECT_EQ(vexa_audio_current(), nullptr);
}
