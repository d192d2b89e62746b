// The software mixer, through the readback driver and on small mixers of
// its own: exact bytes of mixed blocks, the level arithmetic, stepping,
// looping, the voice budget and the zero-crossing rule.
#include "platform/audio_mixer.h"
#include "platform/audio_readback.h"
#include "platform/vexa_audio.h"
#include "platform/vexa_log.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>

namespace {

// A mixer with its own buffers, mono or stereo, of any block size.
struct TestMixer {
    VexaMixer m;
    std::vector<int32_t> left, right;
    std::vector<unsigned char> out;
    // The output has room for two bytes a frame even when the mixer is mono; mix() returns only
    // the part in use.
    TestMixer(int rate, int frames, int stereo, int budget) : left(frames), right(frames), out(frames * 2) {
        vexa_mixer_init(&m, rate, frames, stereo, budget);
        // The mixer keeps raw pointers into the vectors, so they must not be resized while it is
        // in use, and a copy of a TestMixer would still mix into the buffers of the first.
        m.left_acc = left.data();
        m.right_acc = right.data();
        m.output = out.data();
    }
    std::vector<unsigned char> mix() {
        vexa_mixer_mix(&m);
        return std::vector<unsigned char>(out.begin(), out.begin() + m.frames * (m.stereo ? 2 : 1));
    }
};

// The readback driver through the front end at the game's rate.
class Readback : public ::testing::Test {
protected:
    VexaAudio *audio = nullptr;
    std::vector<VexaSound *> sounds;
    void SetUp() override {
        setenv("VEXA_OPTIONS", "", 1);
        vexa_log_reset_for_tests();
        // Blocks of 690 stereo frames are 1380 bytes, the size mix() copies, and 128 of them make
        // one second at 88320 Hz.
        audio = vexa_audio_open_readback(nullptr, 88320, 690);
        ASSERT_NE(audio, nullptr);
    }
    void TearDown() override {
        // The sounds go before the driver: once it is closed, vexa_sound_free no longer reaches it
        // and their memory would stay allocated.
        for (VexaSound *s : sounds)
            vexa_sound_free(s);
        vexa_audio_close(audio);
    }
    VexaSound *sound(const std::vector<unsigned char> &samples, int loop, int volume, int pan) {
        // With rate 0 the samples are taken as they are, one for each output frame, so the tests
        // can count positions in frames.
        VexaSound *s = vexa_sound_create(audio, (int)samples.size(), samples.data(), 0);
        EXPECT_NE(s, nullptr);
        sounds.push_back(s);
        vexa_sound_set_loop(s, loop);
        vexa_sound_set_volume(s, volume);
        vexa_sound_set_pan(s, pan);
        return s;
    }
    std::vector<unsigned char> mix() {
        const unsigned char *b = vexa_audio_readback_mix(audio);
        EXPECT_NE(b, nullptr);
        return b ? std::vector<unsigned char>(b, b + 1380) : std::vector<unsigned char>();
    }
};

}  // namespace

// The values fit level x (distance from 128, less one) / 32, cut toward zero. Byte 255 at level 31
// gives 31 x 126 / 32 = 122, and byte 0 gives 31 x 127 / 32 = 123 below the middle. Bytes 127 and
// 129 are thus silent at any level.
TEST(MixerLevels, TableEntries) {
    struct Case {
        int level, byte, value;
    } cases[] = {
        {31, 255, 122}, {31, 0, -123}, {31, 128, 0}, {31, 129, 0}, {31, 127, 0},  {31, 130, 0},
        {31, 131, 1},   {1, 255, 3},   {1, 0, -3},   {16, 0, -63}, {16, 1, -63},  {16, 200, 35},
        {16, 56, -35},  {0, 255, 0},   {0, 0, 0},    {5, 192, 9},  {5, 64, -9},   {2, 144, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vexa_mixer_level_table(c.level)[c.byte], c.value) << "level " << c.level << " byte " << c.byte;
    // Levels run from 0 to 31; the first one past the end has no table.
    EXPECT_EQ(vexa_mixer_level_table(32), nullptr);
}

// The rows fit left = volume x (0x7fff - pan) / 65536 and right = volume x (pan + 0x8000) / 65536,
// each then divided by 1024, cutting at both steps. The two factors differ by one at the centre,
// which is why 0x2000 gives 3 and 4: the left product is 0xfff and the right one 0x1000. The same
// cut puts 0x400 at hard left on level 0 and 0x401 on level 1.
TEST(MixerLevels, FromVolumeAndPan) {
    struct Case {
        int volume, pan, left, right;
    } cases[] = {
        {0x7fff, 0, 15, 15},       {0x7fff, -0x8000, 31, 0}, {0x7fff, -0x7fff, 31, 0}, {0x7fff, 0x7fff, 0, 31},
        {0x2000, 0, 3, 4},         {0x400, -0x8000, 0, 0},   {0x401, -0x8000, 1, 0},   {0, 0, 0, 0},
        {0x7fff, 0x4000, 7, 23},   {0x4000, -0x4000, 11, 4},
    };
    for (const Case &c : cases) {
        int l = -1, r = -1;
        vexa_mixer_levels(c.volume, c.pan, &l, &r);
        EXPECT_EQ(l, c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(r, c.right) << c.volume << " " << c.pan;
    }
}

TEST_F(Readback, SilenceIsAllMiddle) {
    for (int i = 0; i < 128; i++) {
        std::vector<unsigned char> b = mix();
        ASSERT_EQ(b.size(), 1380u);
        for (unsigned char x : b)
            ASSERT_EQ(x, 128);
    }
}

// The last two rows hold volumes out of range: -5 acts as 0 and 0x12345 as 0x7fff. For the centred
// full volume, level 15 gives 15 x 71 / 32 = 33, hence 161; level 31 gives 68, hence 196.
TEST_F(Readback, OneVoiceAtVolumesAndPans) {
    // A constant sample 200 (72 above the middle) shows each side's level.
    struct Case {
        int volume, pan;
        unsigned char left, right;
    } cases[] = {
        {0x7fff, 0, 161, 161},       {0x7fff, -0x7fff, 196, 128}, {0x7fff, 0x7fff, 128, 196},
        {0x2000, 0, 134, 136},       {0x7fff, 0x4000, 143, 179},  {0x400, 0, 128, 128},
        {-5, 0, 128, 128},           {0x12345, -0x7fff, 196, 128},
    };
    for (const Case &c : cases) {
        VexaSound *s = sound(std::vector<unsigned char>(2000, 200), 1, c.volume, c.pan);
        vexa_sound_play(s);
        std::vector<unsigned char> b = mix();
        for (int k = 0; k < 690; k++) {
            ASSERT_EQ(b[2 * k], c.left) << c.volume << " " << c.pan << " frame " << k;
            ASSERT_EQ(b[2 * k + 1], c.right) << c.volume << " " << c.pan << " frame " << k;
        }
        vexa_sound_free(s);
        // The sound was freed just above, so it has to leave the list, or TearDown would free it
        // again.
        sounds.pop_back();
    }
}

// A block of 690 frames is not a multiple of the four samples, so the second block starts at
// sample 2 and the third at sample 0. A voice that restarted with each block would fail in the
// second. After 2070 frames the position is 2.
TEST_F(Readback, LoopingVoiceWrapsWithoutAGap) {
    VexaSound *s = sound({200, 60, 150, 100}, 1, 0x7fff, -0x7fff);
    vexa_sound_play(s);
    const unsigned char expect[4] = {196, 64, 148, 102};
    int frame = 0;
    for (int block = 0; block < 3; block++) {
        std::vector<unsigned char> b = mix();
        for (int k = 0; k < 690; k++, frame++) {
            ASSERT_EQ(b[2 * k], expect[frame % 4]) << "frame " << frame;
            ASSERT_EQ(b[2 * k + 1], 128);
        }
    }
    EXPECT_EQ(vexa_sound_position(s), frame % 4);
}

TEST_F(Readback, OneShotPlaysEverySampleThenEnds) {
    VexaSound *s = sound(std::vector<unsigned char>(1000, 200), 0, 0x7fff, -0x7fff);
    vexa_sound_play(s);
    EXPECT_EQ(vexa_sound_position(s), 0);
    mix();
    EXPECT_EQ(vexa_sound_position(s), 690);
    std::vector<unsigned char> b = mix();
    // The last sample is played too: frames 690..999 are the sound's.
    for (int k = 0; k < 310; k++)
        ASSERT_EQ(b[2 * k], 196) << k;
    // Only 1000 - 690 = 310 samples were left for this block. The rest must be the middle value,
    // with no repeat of the sound, and the position then reads 0 and not 1000.
    for (int k = 310; k < 690; k++)
        ASSERT_EQ(b[2 * k], 128) << k;
    EXPECT_EQ(vexa_sound_position(s), 0);
    // Played again it starts from the beginning.
    vexa_sound_play(s);
    b = mix();
    EXPECT_EQ(b[0], 196);
    EXPECT_EQ(vexa_sound_position(s), 690);
}

// Each voice adds 3 x 31 / 32 = 2, so sixteen of them give 160, and a seventeenth let through
// would show as 162.
TEST(MixerBudget, SeventeenEqualVoicesOnAMonoMixer) {
    TestMixer tm(22050, 64, 0, 16);
    std::vector<unsigned char> samples(1000, 132);  // 2 at level 31
    std::vector<VexaVoice *> voices;
    for (int i = 0; i < 17; i++) {
        VexaVoice *v = vexa_mixer_sound_create(&tm.m, 1000, samples.data(), 0);
        ASSERT_NE(v, nullptr);
        vexa_mixer_sound_play(v);
        voices.push_back(v);
    }
    std::vector<unsigned char> b = tm.mix();
    for (unsigned char x : b)
        ASSERT_EQ(x, 128 + 16 * 2);
    // The one not heard still moves on with the others.
    for (VexaVoice *v : voices)
        EXPECT_EQ(vexa_mixer_sound_position(v), 64);
    for (VexaVoice *v : voices)
        vexa_mixer_sound_free(v);
}

TEST(MixerBudget, LoudestPartsFirstWhateverTheOrder) {
    struct Case {
        int quiet_first;
        int loud_count;
        int expect;
    } cases[] = {
        // 16 loud voices fill the budget and the quiet one is dropped, in
        // either order of starting; with 15 it is heard.
        {1, 16, 128 + 16 * 2},
        {0, 16, 128 + 16 * 2},
        {1, 15, 128 + 15 * 2 + 3},
    };
    // The quiet voice has the lower level but adds more to the output, so a wrong choice shows:
    // fifteen loud voices and the quiet one give 161, sixteen loud ones 160. The choice goes by
    // level and not by the size of the samples.
    std::vector<unsigned char> loud(500, 132), quiet(500, 192);  // 2 at level 31, 3 at level 2
    for (const Case &c : cases) {
        TestMixer tm(22050, 32, 0, 16);
        std::vector<VexaVoice *> voices;
        auto add_quiet = [&] {
            VexaVoice *q = vexa_mixer_sound_create(&tm.m, 500, quiet.data(), 0);
            // On a mono mixer 0x0c00 comes out as level 2, and 2 x 63 / 32 is the 3 that the
            // expected sums use.
            vexa_mixer_sound_set_volume(q, 0x0c00);
            vexa_mixer_sound_play(q);
            voices.push_back(q);
        };
        if (c.quiet_first)
            add_quiet();
        for (int i = 0; i < c.loud_count; i++) {
            VexaVoice *v = vexa_mixer_sound_create(&tm.m, 500, loud.data(), 0);
            vexa_mixer_sound_play(v);
            voices.push_back(v);
        }
        if (!c.quiet_first)
            add_quiet();
        std::vector<unsigned char> b = tm.mix();
        EXPECT_EQ(b[0], c.expect) << c.quiet_first << " " << c.loud_count;
        EXPECT_EQ(b[31], c.expect);
        for (VexaVoice *v : voices)
            vexa_mixer_sound_free(v);
    }
}

TEST_F(Readback, StereoBudgetCountsParts) {
    // Nine centred voices are eighteen parts; the budget of 16 takes eight
    // from each side.
    for (int i = 0; i < 9; i++)
        vexa_sound_play(sound(std::vector<unsigned char>(800, 136), 1, 0x7fff, 0));  // 3 at level 15
    std::vector<unsigned char> b = mix();
    // If the budget counted voices instead of parts, all nine would be heard and the byte would be
    // 128 + 27 = 155, not 152.
    EXPECT_EQ(b[0], 128 + 8 * 3);
    EXPECT_EQ(b[1], 128 + 8 * 3);
    // Byte 1378 is the left side of the last frame, 689, so the budget holds through the whole
    // block.
    EXPECT_EQ(b[1378], 128 + 8 * 3);
}

namespace {

// A looping square wave of ten samples above and ten below the middle on a
// mono mixer of 25-frame blocks, left after one block five samples before
// its next crossing.
class MixerZeroCrossing : public ::testing::Test {
protected:
    TestMixer tm{22050, 25, 0, 16};
    VexaVoice *v = nullptr;
    void SetUp() override {
        std::vector<unsigned char> wave(20, 200);
        for (int i = 10; i < 20; i++)
            wave[i] = 60;
        v = vexa_mixer_sound_create(&tm.m, 20, wave.data(), 0);
        vexa_mixer_sound_set_loop(v, 1);
        vexa_mixer_sound_play(v);
        // 25 frames are one full turn of the 20 samples and five more, which leaves the voice at
        // position 5 in the upper half of the wave.
        tm.mix();
    }
    void TearDown() override { vexa_mixer_sound_free(v); }
};

}  // namespace

TEST_F(MixerZeroCrossing, StopSoundsUntilTheNextCrossing) {
    EXPECT_EQ(vexa_mixer_sound_position(v), 5);
    // Stopping only marks the voice. Cutting the wave at 196 would be a jump to 128, heard as a
    // click, so the five samples up to the crossing are still mixed.
    vexa_mixer_sound_stop(v);
    std::vector<unsigned char> b = tm.mix();
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(b[k], 196) << k;
    for (int k = 5; k < 25; k++)
        EXPECT_EQ(b[k], 128) << k;
    // The mix that reached the crossing finishes the stop: it clears the playing flag, puts the
    // position back to 0 and clears the link of the left part.
    EXPECT_FALSE(v->flags & VEXA_VOICE_PLAYING);
    EXPECT_EQ(vexa_mixer_sound_position(v), 0);
    EXPECT_EQ(v->left.prev_next, nullptr);
}

TEST_F(MixerZeroCrossing, LevelChangeWaitsForTheCrossing) {
    vexa_mixer_sound_set_volume(v, 0x4000);  // level 15 on a mono mixer
    std::vector<unsigned char> b = tm.mix();
    // Level 31 up to the crossing, then level 15: 60 -> -(15 x 67 / 32) = -31.
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(b[k], 196) << k;
    for (int k = 5; k < 15; k++)
        EXPECT_EQ(b[k], 128 - 31) << k;
    // At frame 15 the wave has wrapped to its upper half, and 15 x 71 / 32 = 33. The new level
    // stays in force and takes no further crossing to settle.
    for (int k = 15; k < 25; k++)
        EXPECT_EQ(b[k], 128 + 33) << k;
}

// The position is the sum of the steps with its fraction cut off: 7350 Hz moves a third of a
// sample a frame, so 100 frames end at 33, and 1000000 Hz moves 45.35 samples in one. Zero and
// negative frequencies do not move at all. The sound is far longer than the furthest position,
// 200, so no case reaches its end.
TEST(MixerStepping, PositionsAfterOneBlock) {
    struct Case {
        int frequency, frames, position;
    } cases[] = {
        // Half and one and a half steps fall just short of 0.5 in 32 bits.
        {22050, 100, 100}, {44100, 100, 200}, {11025, 100, 49},  {33075, 100, 149},
        {7350, 100, 33},   {0, 100, 0},       {-40, 10, 0},      {22051, 100, 100},
        {66150, 7, 21},    {1000000, 1, 45},
    };
    std::vector<unsigned char> samples(30000, 200);
    for (const Case &c : cases) {
        // Volume 0 gives a voice that is only advanced and not mixed; it must land on the same
        // position as the one heard.
        for (int volume : {0x7fff, 0}) {
            TestMixer tm(22050, c.frames, 0, 16);
            VexaVoice *v = vexa_mixer_sound_create(&tm.m, 30000, samples.data(), 0);
            vexa_mixer_sound_set_frequency(v, c.frequency);
            vexa_mixer_sound_set_volume(v, volume);
            vexa_mixer_sound_play(v);
            tm.mix();
            EXPECT_EQ(vexa_mixer_sound_position(v), c.position) << c.frequency << " volume " << volume;
            vexa_mixer_sound_free(v);
        }
    }
}

TEST(MixerStepping, HeardAndUnheardVoicesStayInStep) {
    // A fractional step over many blocks: a voice that only advances keeps
    // the same position as one that is mixed.
    TestMixer tm(22050, 97, 0, 16);
    std::vector<unsigned char> samples(5000, 200);
    VexaVoice *heard = vexa_mixer_sound_create(&tm.m, 5000, samples.data(), 0);
    VexaVoice *silent = vexa_mixer_sound_create(&tm.m, 5000, samples.data(), 0);
    for (VexaVoice *v : {heard, silent}) {
        // A step of 30001 / 22050 = 1.3606 moves about 132 samples a block, some 26395 over the
        // 200 blocks. That passes the end of the 5000 samples five times, so an error in the
        // fraction or in the wrap has room to grow until it shows.
        vexa_mixer_sound_set_frequency(v, 30001);
        vexa_mixer_sound_set_loop(v, 1);
        vexa_mixer_sound_play(v);
    }
    vexa_mixer_sound_set_volume(silent, 0);
    for (int i = 0; i < 200; i++) {
        tm.mix();
        ASSERT_EQ(vexa_mixer_sound_position(heard), vexa_mixer_sound_position(silent)) << "block " << i;
    }
    vexa_mixer_sound_free(heard);
    vexa_mixer_sound_free(silent);
}

// A step of two picks 200, 150, 255 and 131, which come out as 196, 148, 250 and 129 at level 31.
// Eight frames use up exactly the 16 samples, so the position is back at 0.
TEST(MixerStepping, DoubleFrequencyTakesEveryOtherSample) {
    TestMixer tm(22050, 8, 0, 16);
    std::vector<unsigned char> samples = {200, 60, 150, 100, 255, 0, 131, 129, 200, 60, 150, 100, 255, 0, 131, 129};
    VexaVoice *v = vexa_mixer_sound_create(&tm.m, (int)samples.size(), samples.data(), 0);
    vexa_mixer_sound_set_frequency(v, 44100);
    vexa_mixer_sound_set_loop(v, 1);
    vexa_mixer_sound_play(v);
    std::vector<unsigned char> b = tm.mix();
    std::vector<unsigned char> expect = {196, 148, 250, 129, 196, 148, 250, 129};
    EXPECT_EQ(b, expect);
    // A looping sound shorter than the step still wraps in phase.
    EXPECT_EQ(vexa_mixer_sound_position(v), 0);
    vexa_mixer_sound_free(v);
}

TEST(MixerMono, PanHasNoEffect) {
    TestMixer tm(22050, 16, 0, 16);
    std::vector<unsigned char> samples(100, 200);
    VexaVoice *v = vexa_mixer_sound_create(&tm.m, 100, samples.data(), 0);
    EXPECT_FALSE(v->flags & VEXA_VOICE_PAN);
    for (int pan : {0x7fff, 0, -0x7fff}) {
        vexa_mixer_sound_set_pan(v, pan);
        // A mono mixer keeps the full level in the left part and leaves the right one at 0, just
        // as a hard left pan would on a stereo mixer.
        EXPECT_EQ(v->left.level, 31);
        EXPECT_EQ(v->right.level, 0);
    }
    vexa_mixer_sound_play(v);
    std::vector<unsigned char> b = tm.mix();
    for (unsigned char x : b)
        EXPECT_EQ(x, 196);
    vexa_mixer_sound_free(v);
}

TEST(MixerSounds, CreateResamplesAndRefusesEmptyResults) {
    TestMixer tm(22050, 16, 1, 16);
    const unsigned char half[3] = {10, 20, 30};
    VexaVoice *v = vexa_mixer_sound_create(&tm.m, 3, half, 11025);
    ASSERT_NE(v, nullptr);
    // Going from 11025 to 22050 Hz doubles the length, and each sample is repeated rather than
    // blended with the next.
    ASSERT_EQ(v->data->length, 6);
    const unsigned char doubled[6] = {10, 10, 20, 20, 30, 30};
    EXPECT_EQ(0, memcmp(v->data->samples, doubled, 6));
    vexa_mixer_sound_free(v);

    // Rounds to no samples at all.
    EXPECT_EQ(vexa_mixer_sound_create(&tm.m, 1, half, 96000), nullptr);
    EXPECT_EQ(vexa_mixer_sound_create(&tm.m, 0, half, 0), nullptr);
    EXPECT_EQ(vexa_mixer_sound_create(&tm.m, -4, half, 0), nullptr);

    // 24 KB at 88320 Hz: the length product needs more than 32 bits.
    TestMixer big(88320, 16, 1, 16);
    std::vector<unsigned char> samples(24576);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (unsigned char)i;
    // 24576 x 88320 is 2170552320, past the signed 32-bit limit of 2147483647. Divided by 44100 it
    // is 49218.87, cut to 49218.
    v = vexa_mixer_sound_create(&big.m, 24576, samples.data(), 44100);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data->length, 49218);
    // The last output sample, 49217, maps back to 24575.07, which is still inside the source and
    // names its last byte.
    EXPECT_EQ(v->data->samples[v->data->length - 1], samples.back());
    vexa_mixer_sound_free(v);
}

TEST(MixerSounds, WriteWrapsAndKeepsTheLastBytes) {
    TestMixer tm(22050, 16, 1, 16);
    std::vector<unsigned char> zero(8, 0);
    VexaVoice *v = vexa_mixer_sound_create(&tm.m, 8, zero.data(), 0);
    const unsigned char a[4] = {1, 2, 3, 4};
    // Bytes 1 and 2 fill places 6 and 7, and the write goes on at the start with 3 and 4.
    vexa_mixer_sound_write(v, 4, a, 6);
    const unsigned char wrapped[8] = {3, 4, 0, 0, 0, 0, 1, 2};
    EXPECT_EQ(0, memcmp(v->data->samples, wrapped, 8));
    // An offset past the end is taken modulo the length.
    vexa_mixer_sound_write(v, 1, a, 8 * 3 + 2);
    EXPECT_EQ(v->data->samples[2], 1);
    // A negative one too, never before the start.
    vexa_mixer_sound_write(v, 2, a, -3);
    EXPECT_EQ(v->data->samples[5], 1);
    EXPECT_EQ(v->data->samples[6], 2);
    // Ten bytes into eight: the last eight, as if written in turn.
    const unsigned char ten[10] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // Bytes 11 to 18 would fill the sound, then 19 and 20 go over the first two, so 11 and 12 are
    // lost and 13 stays at place 2.
    vexa_mixer_sound_write(v, 10, ten, 0);
    const unsigned char last[8] = {19, 20, 13, 14, 15, 16, 17, 18};
    EXPECT_EQ(0, memcmp(v->data->samples, last, 8));
    vexa_mixer_sound_free(v);
}

TEST(MixerSounds, DuplicatesShareSamplesAndPlayApart) {
    TestMixer tm(22050, 10, 0, 16);
    std::vector<unsigned char> samples(100, 200);
    VexaVoice *a = vexa_mixer_sound_create(&tm.m, 100, samples.data(), 0);
    vexa_mixer_sound_play(a);
    tm.mix();
    VexaVoice *b = vexa_mixer_sound_duplicate(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->data, b->data);
    EXPECT_EQ(a->data->refs, 2);
    EXPECT_FALSE(b->flags & VEXA_VOICE_PLAYING);
    // A part points to the voice that owns it. Had the duplicate kept the pointer of the original,
    // its part would lead back to a.
    EXPECT_EQ(b->left.voice, b);
    vexa_mixer_sound_play(b);
    std::vector<unsigned char> out = tm.mix();
    EXPECT_EQ(out[0], 255);  // 68 + 68, clamped
    vexa_mixer_sound_free(a);
    // Freeing one voice only drops its reference. The samples must outlast it, since b is still
    // playing from them in the next mix.
    EXPECT_EQ(b->data->refs, 1);
    out = tm.mix();
    EXPECT_EQ(out[0], 196);
    vexa_mixer_sound_free(b);
}

TEST(AudioFrontEnd, ReadbackIsExclusiveAndClosedMeansNothing) {
    setenv("VEXA_OPTIONS", "", 1);
    vexa_log_reset_for_tests();
    VexaAudio *a = vexa_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(vexa_audio_current(), &vexa_readback_driver);
    // While one driver is open, a second open of either kind is refused and the first goes on
    // working, as the commit below shows.
    EXPECT_EQ(vexa_audio_open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(vexa_audio_open(nullptr), nullptr);
    EXPECT_EQ(vexa_audio_commit(a), 1);
    unsigned char one = 200;
    VexaSound *s = vexa_sound_create(a, 1, &one, 0);
    ASSERT_NE(s, nullptr);
    vexa_audio_close(a);
    EXPECT_EQ(vexa_audio_current(), nullptr);
    // Nothing below touches the closed driver.
    EXPECT_EQ(vexa_audio_readback_mix(a), nullptr);
    EXPECT_EQ(vexa_sound_create(a, 1, &one, 0), nullptr);
    EXPECT_EQ(vexa_sound_play(s), 0);
    EXPECT_EQ(vexa_sound_position(s), 0);
    EXPECT_EQ(vexa_sound_write(s, 1, &one, 0), 0);
    // With no driver open this call leaves the sound alone. If it released the memory, the direct
    // call to the driver below would free it a second time.
    vexa_sound_free(s);
    // The driver's own free still releases the memory.
    vexa_readback_driver.sound_free(s);
    // Live drivers have no readback; bad sizes open nothing.
    EXPECT_EQ(vexa_waveout_driver.open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(vexa_dsound_driver.open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(vexa_readback_driver.open(nullptr), nullptr);
    EXPECT_EQ(vexa_audio_open_readback(nullptr, 88320, 0), nullptr);
    // The refused opens must not leave a driver behind as the current one, or the next open would
    // be turned away.
    EXPECT_EQ(vexa_audio_current(), nullptr);
}

TEST(AudioFrontEnd, NoDriverAllowedOpensNothing) {
    setenv("VEXA_OPTIONS", "[dsnd:no][waveout:no]", 1);
    vexa_log_reset_for_tests();
    EXPECT_EQ(vexa_audio_open(nullptr), nullptr);
    EXPECT_EQ(vexa_audio_current(), nullptr);
    // The environment belongs to the whole process, so the options are put back for the tests that
    // run after this one, with the same reset as before.
    setenv("VEXA_OPTIONS", "", 1);
    vexa_log_reset_for_tests();
}
