// The generated engine sounds: every engine class of the built-in bikes has
// its ".braap" file and SOUNDTABLE, both load without a message, and a rev
// through the readback driver stays unclipped, louder on the throttle and
// higher in pitch with the engine speed. With KV_ENGINE_SOUND_RECORD set to
// a file name, the rev's mixed sound is written there (8-bit stereo at
// 88320 Hz) to be listened to or measured.
#include "render/engine_sound.h"
#include "core/files.h"
#include "platform/audio_mixer.h"
#include "platform/vexa_audio.h"
#include "platform/vexa_log.h"
#include "shell/recording.h"
#include "sim/bike.h"
#include "tests/support/audio_signal.h"
#include "tests/support/console.h"
#include "tests/support/files.h"
#include "tests/support/program.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> engine_classes() {
    std::vector<std::string> out;
    for (const BikeModel *const *m = bike_model_list(); *m; m++) {
        std::string c = (*m)->engine_class;
        bool known = false;
        for (const std::string &e : out) known = known || e == c;
        if (!known) out.push_back(c);
    }
    return out;
}

struct GeneratedSounds : ::testing::Test {
    TestFolder tmp;
    std::unique_ptr<Bike> bike{new Bike()};
    std::unique_ptr<EngineSound> es{new EngineSound()};
    void SetUp() override {
        setenv("VEXA_OPTIONS", "", 1);
        vexa_log_reset_for_tests();
        test_use_roots(tmp.path + "xdg/", program_game_dir());
    }
    void TearDown() override {
        engine_sound_free(es.get());
        engine_sound_free_tables();
        if (audio) vexa_audio_close(audio);
        audio = nullptr;
        fs_reset_for_tests();
    }
    // Set up as the race reset does for a bike of the class (no texture).
    void setup(const std::string &engine_class) {
        bike->model.engine_class = engine_class.c_str();
        engine_sound_setup(es.get(), bike.get(), nullptr);
    }
};

TEST_F(GeneratedSounds, EveryEngineClassLoadsItsTable) {
    std::vector<std::string> classes = engine_classes();
    EXPECT_EQ(classes.size(), 5u);
    for (const std::string &c : classes) {
        ASSERT_NE(engine_sound_default_name(c.c_str()), nullptr) << c;
        ConsoleCapture cap;
        setup(c);
        EXPECT_TRUE(cap.lines().empty()) << c << ": " << (cap.lines().empty() ? "" : cap.lines()[0]);
        const EngineSoundParams &p = es->params;
        ASSERT_STREQ(p.table->name, ("@sound_" + c + ".table").c_str());
        bool four = c.back() == 'f';
        EXPECT_EQ(p.cycles_per_revolution, four ? 0.5f : 1.0f) << c;
        EXPECT_GT(p.hightorque, p.lowtorque) << c;
        EXPECT_GT(p.bias_count, 1) << c;
        bool taps = false;
        for (float g : p.pipe_gain) taps = taps || g != 0;
        EXPECT_TRUE(taps) << c;
        const SoundTable *t = p.table;
        EXPECT_GE(t->rows, 4) << c;
        EXPECT_GE(t->columns, 2) << c;
        for (int r = 0; r < t->rows; r++) {
            const SoundTableCell &cell = t->cells[r * t->columns];
            if (r) {
                EXPECT_GT(cell.rpm_key, t->cells[(r - 1) * t->columns].rpm_key) << c;
            }
            // A cell holds V cycles recorded at its row's speed.
            float per_cycle = 44100 * 60 / (cell.rpm_key * p.cycles_per_revolution);
            EXPECT_NEAR(cell.sample_count / (float)cell.cycles, per_cycle, 1) << c << " row " << r;
        }
        for (int i = 0; i < t->rows * t->columns; i++) {
            const SoundTableCell &cell = t->cells[i];
            float peak = 0;
            for (int s = 0; s < cell.sample_count; s++) peak = std::fmax(peak, std::fabs(cell.samples[s]));
            EXPECT_GT(peak, 0.1f) << c << " cell " << i;
            EXPECT_LT(peak, 0.7f) << c << " cell " << i;
        }
        EXPECT_EQ(es->voices[0].samples, t->cells[0].samples);
        // The top row reaches past every model's rev limit.
        for (const BikeModel *const *m = bike_model_list(); *m; m++)
            if (c == (*m)->engine_class) {
                EXPECT_GE(t->cells[(t->rows - 1) * t->columns].rpm_key, (*m)->rev_limit_rpm) << (*m)->name;
            }
    }
}

TEST_F(GeneratedSounds, RevThroughTheReadbackDriver) {
    audio = vexa_audio_open_readback(nullptr, RECORD_AUDIO_RATE, RECORD_AUDIO_FRAMES);
    ASSERT_NE(audio, nullptr);
    const char *record = getenv("KV_ENGINE_SOUND_RECORD");
    FILE *out = record && *record ? fopen(record, "wb") : nullptr;
    for (const std::string &c : engine_classes()) {
        setup(c);
        ASSERT_NE(es->sound, nullptr);
        const EngineSoundParams &p = es->params;
        float top = p.table->cells[(p.table->rows - 1) * p.table->columns].rpm_key - 500;
        EngineListener lis;
        memset(&lis, 0, sizeof lis);
        lis.view[0] = lis.view[4] = lis.view[8] = 1;
        EngineSource src;
        memset(&src, 0, sizeof src);
        src.position[2] = -6;
        // Phases of a rev, 1 s each: idle, closed; full throttle at a steady
        // mid speed; the rev up to the limit; held at the limit; shut off.
        struct Phase {
            float rpm0, rpm1, torque;
        } phases[] = {{1800, 1800, p.lowtorque}, {6000, 6000, p.hightorque}, {1800, top, p.hightorque},
                      {top, top, p.hightorque}, {top, 2500, p.lowtorque}};
        std::vector<float> signal[5];
        long clipped = 0, bytes = 0;
        for (int ph = 0; ph < 5; ph++) {
            for (int t = 0; t < 128; t++) {
                const unsigned char *b = vexa_audio_readback_mix(audio);
                if (out) fwrite(b, 1, RECORD_AUDIO_BLOCK_BYTES, out);
                src.rpm = phases[ph].rpm0 + (phases[ph].rpm1 - phases[ph].rpm0) * t / 127.0f;
                src.torque = phases[ph].torque;
                int w = es->write_position;
                engine_sound_synth_source(es.get(), 1, &src, &lis);
                int n = (es->write_position - w + ENGINE_SOUND_RING) % ENGINE_SOUND_RING;
                const unsigned char *ring = ((const VexaVoice *)es->sound)->data->samples;
                for (int s = 0; s < n; s++) {
                    int at = (w + s) % ENGINE_SOUND_RING;
                    signal[ph].push_back(es->ring[at]);
                    clipped += ring[at] == 0 || ring[at] == 255;
                    bytes++;
                }
            }
        }
        EXPECT_LT(clipped, bytes / 200) << c;
        double idle = test_signal_rms(signal[0]), mid = test_signal_rms(signal[1]), limit = test_signal_rms(signal[3]);
        EXPECT_GT(idle, 0.015) << c;
        EXPECT_GT(mid, 1.5 * idle) << c;
        EXPECT_GT(limit, 0.05) << c;
        // One engine cycle is the period of the sound: at idle 44100 x 60 /
        // (1800 x cycles per turn), at the limit far shorter.
        int idle_period = (int)std::lround(44100 * 60 / (1800 * p.cycles_per_revolution));
        std::vector<float> tail0(signal[0].end() - 16384, signal[0].end());
        EXPECT_NEAR(test_signal_period(tail0, idle_period * 7 / 10, idle_period * 13 / 10), idle_period, idle_period / 20)
            << c;
        int top_period = (int)std::lround(44100 * 60 / (top * p.cycles_per_revolution));
        std::vector<float> tail3(signal[3].end() - 16384, signal[3].end());
        EXPECT_NEAR(test_signal_period(tail3, top_period * 7 / 10, top_period * 13 / 10), top_period, top_period / 20 + 1)
            << c;
        printf("%s: rms idle %.3f, mid %.3f, limit %.3f; period idle %d, limit %d samples\n", c.c_str(), idle,
               mid, limit, idle_period, top_period);
        engine_sound_free(es.get());
    }
    if (out) fclose(out);
}

}  // namespace
