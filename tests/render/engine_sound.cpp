// The engine sound: ".braap" lines and the file search, SOUNDTABLE grids and
// their recordings with every refusal message, the comb filter taps, and
// the synthesis through the readback driver (the bytes in the streaming
// sound, its rate, volume and pan, and what the mixer makes of them).
#include "render/engine_sound.h"
#include "core/files.h"
#include "core/stream.h"
#include "platform/audio_mixer.h"
#include "platform/vexa_audio.h"
#include "platform/vexa_log.h"
#include "shell/recording.h"
#include "sim/bike.h"
#include "tests/support/audio_signal.h"
#include "tests/support/console.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the bytes of a recording: signed 16-bit samples, low byte first. For example -32768
// becomes 00 80 and 100 becomes 64 00.
std::string raw16(const std::vector<int> &samples) {
    std::string out;
    for (int v : samples) {
        out += (char)(v & 0xff);
        out += (char)((v >> 8) & 0xff);
    }
    return out;
}

// A bike record that only carries an engine class and no textures: all the
// set-up reads of a bike.
struct FakeBike {
    std::unique_ptr<Bike> bike;
    explicit FakeBike(const char *engine_class) : bike(new Bike()) { bike->model.engine_class = engine_class; }
};

class EngineSoundTest : public ::testing::Test {
protected:
    TestFolder tmp;
    std::string data;
    EngineSound *es = nullptr;
    void SetUp() override {
        // Options are cached, so the variable is set before the reset; otherwise values looked up
        // by an earlier test could still apply.
        setenv("VEXA_OPTIONS", "", 1);
        vexa_log_reset_for_tests();
        data = tmp.path + "data/";
        test_write_file(data + "readme.txt", "test root\n");
        test_use_roots(tmp.path + "xdg/", data);
        es = new EngineSound();
    }
    void TearDown() override {
        // The record goes first: its voices point into the recordings of the loaded tables and its
        // sound was made on the audio output, so both must outlast it.
        engine_sound_free(es);
        delete es;
        engine_sound_free_tables();
        if (audio) vexa_audio_close(audio);
        // `audio` is shared by the whole program. Left as it was, it would hand the next test's
        // set-up an output that is already closed.
        audio = nullptr;
        fs_reset_for_tests();
    }
    // Writes a game file and then starts the file system afresh on the same roots, so a file added
    // or replaced in the middle of a test is the one that gets read.
    void file(const std::string &name, const std::string &bytes) {
        test_write_file(data + name, bytes);
        fs_reset_for_tests();
        test_use_roots(tmp.path + "xdg/", data);
    }
    // Sets up the record from a ".braap" text under a hint of its own.
    void setup_braap(const std::string &text) {
        file("t.braap", text);
        engine_sound_setup(es, nullptr, "@t.png");
    }
    // The readback output produces a block when vexa_audio_readback_mix is called, so the tests
    // decide how far playback has moved. It has to be open before engine_sound_setup, which
    // otherwise leaves es->sound null.
    void open_readback() {
        audio = vexa_audio_open_readback(nullptr, RECORD_AUDIO_RATE, RECORD_AUDIO_FRAMES);
        ASSERT_NE(audio, nullptr);
    }
};

// --- ".braap" lines -------------------------------------------------------

int expected_delay(double length) { return 32768 - (int)std::trunc(2 * 44100 * length / 1140.63f); }

// Reading a file replaces the built-in pipe of length 5 that SetUpState sees: a file that says
// nothing about a pipe ends up with gain 0 on each tap.
TEST_F(EngineSoundTest, BraapWithoutPipeLineHasNoCombFilter) {
    setup_braap("minrpm 1500\n");
    for (int t = 0; t < ENGINE_SOUND_TAPS; t++) EXPECT_EQ(es->params.pipe_gain[t], 0) << t;
    EXPECT_EQ(es->params.minrpm, 1500);
}

TEST_F(EngineSoundTest, PipeLineFillsTheTapsItNames) {
    // The numbers on a pipe line are length, spread, gain, first tap and last tap. Those left out
    // default to 0.918207, -0.85 and the whole range 0 to 15.
    struct Case {
        const char *line;
        int first, last;      // taps set
        float length, spread, gain;
    } cases[] = {
        {"pipe 2.0\n", 0, 15, 2.0f, 0.918207f, -0.85f},
        {"pipe 3 1 -0.5 4 7\n", 4, 7, 3, 1, -0.5f},
        {"pipe 1 1 -1 9 3\n", 9, 9, 1, 1, -1},        // last before first: one tap
        {"pipe 1 0.5 -0.4 -3 99\n", 0, 15, 1, 0.5f, -0.4f},  // clamped to the 16 taps
        {"pipe2.5 0.2\n", 0, 15, 2.5f, 0.2f, -0.85f},
    };
    for (const Case &c : cases) {
        setup_braap(c.line);
        int n = c.last - c.first + 1;
        // The spread is capped at the length, so the shortest tap cannot fall below 0.
        float m = std::fmin(c.length, c.spread);
        for (int t = 0; t < ENGINE_SOUND_TAPS; t++) {
            if (t < c.first || t > c.last) {
                EXPECT_EQ(es->params.pipe_gain[t], 0) << c.line << t;
                continue;
            }
            int k = t - c.first;
            // Steps from the full length at k = 0 to length - m at the last tap, a little unevenly
            // because of the squared term. For "pipe 3 1 -0.5 4 7", n is 4: k = 1 gives 3 - (1 +
            // 1/9) / 4 = 2.722 and k = 3 gives 3 - (3 + 1) / 4 = 2. A single tap is handled apart
            // because n - 1 would be a zero divisor.
            float l = n == 1 ? c.length : c.length - m * (k + (float)(k * k) / ((n - 1) * (n - 1))) / n;
            // The gain is shared out evenly, so the taps add up to the number on the line: -0.5
            // over 4 taps is -0.125 each.
            EXPECT_FLOAT_EQ(es->params.pipe_gain[t], c.gain / n) << c.line << t;
            EXPECT_EQ(es->params.pipe_delay[t], expected_delay(l)) << c.line << t;
        }
    }
    // The taps spread from the full length down to length - spread.
    setup_braap("pipe 2.0\n");
    // A delay is stored as 32768 minus the samples of the way there and back. For length 2 that is
    // 2 * 44100 * 2 / 1140.63 = 154.65, cut to 154. The last tap has length 2 - 0.918207 =
    // 1.081793, which gives 83.65 and so 83.
    EXPECT_EQ(es->params.pipe_delay[0], 32768 - 154);
    EXPECT_EQ(es->params.pipe_delay[15], 32768 - 83);
}

TEST_F(EngineSoundTest, PipeLengthsOutsideTheRingStayInsideIt) {
    EngineSoundParams p = *engine_sound_builtin_params(nullptr);
    // Each call sets one tap of its own, so the four results can be read side by side. A length
    // that is too long is held at the longest delay, offset 1. A negative or NaN length means no
    // delay, offset 32768, and an infinite gain becomes 0.
    engine_sound_set_pipe(&p, 1e9f, 0, -1, 0, 0);
    engine_sound_set_pipe(&p, -5, 0, -1, 1, 1);
    engine_sound_set_pipe(&p, NAN, 0, -1, 2, 2);
    engine_sound_set_pipe(&p, 1, 0, INFINITY, 3, 3);
    EXPECT_EQ(p.pipe_delay[0], 1);
    EXPECT_EQ(p.pipe_delay[1], 32768);
    EXPECT_EQ(p.pipe_delay[2], 32768);
    EXPECT_EQ(p.pipe_gain[3], 0);
}

TEST_F(EngineSoundTest, ParameterLines) {
    // The defaults that show through are minrpm 1000, torques -2.5 and 2.5, bias {0} and scale
    // {1}. A list ends at the first thing that is no usable number, so "scale 1 0.5 x 2" keeps two
    // values and "bias 5 1e60 6" keeps one, as 1e60 overflows a float. Bias and scale may be
    // indented, while minrpm may not.
    struct Case {
        const char *text;
        float minrpm, low, high;
        std::vector<float> bias, scale;
    } cases[] = {
        {"minrpm 1500\nlowtorque -4\nhightorque 6.5\n", 1500, -4, 6.5f, {0}, {1}},
        {"minrpm 1500 # idle\n#minrpm 900\n", 1500, -2.5f, 2.5f, {0}, {1}},
        {"  bias 1 -2 3.5\n\tscale 1.01 0.99\n", 1000, -2.5f, 2.5f, {1, -2, 3.5f}, {1.01f, 0.99f}},
        {"biased 7\nscales 2\n bias\n", 1000, -2.5f, 2.5f, {0}, {1}},  // words run on; empty bias
        {"scale 1 0.5 x 2\n", 1000, -2.5f, 2.5f, {0}, {1, 0.5f}},
        // Nothing that is no finite decimal number reaches the parameters
        // ("0x10" reads as the number 0 followed by text).
        {"minrpm inf\nlowtorque nan\nhightorque 1e99999\nbias 5 1e60 6\nscale 0x10\n", 1000, -2.5f, 2.5f, {5}, {0}},
        {" minrpm 2000\nminrpm\n", 1000, -2.5f, 2.5f, {0}, {1}},  // must start the line
        {"minrpm 1200\r\nlowtorque -1\r\n", 1200, -1, 2.5f, {0}, {1}},
    };
    for (const Case &c : cases) {
        setup_braap(c.text);
        const EngineSoundParams &p = es->params;
        EXPECT_EQ(p.minrpm, c.minrpm) << c.text;
        EXPECT_EQ(p.lowtorque, c.low) << c.text;
        EXPECT_EQ(p.hightorque, c.high) << c.text;
        ASSERT_EQ(p.bias_count, (int)c.bias.size()) << c.text;
        ASSERT_EQ(p.scale_count, (int)c.scale.size()) << c.text;
        for (size_t i = 0; i < c.bias.size(); i++) EXPECT_FLOAT_EQ(p.bias[i], c.bias[i]) << c.text;
        for (size_t i = 0; i < c.scale.size(); i++) EXPECT_FLOAT_EQ(p.scale[i], c.scale[i]) << c.text;
    }
}

TEST_F(EngineSoundTest, BiasKeepsTheFirstHundredNumbers) {
    std::string line = "bias";
    // The number at index i is i itself, so bias[99] == 99 shows that the first hundred were kept
    // and the rest dropped. The line stays well under 1023 characters, so it is read in one piece.
    for (int i = 0; i < 120; i++) line += " " + std::to_string(i);
    setup_braap(line + "\n");
    ASSERT_EQ(es->params.bias_count, 100);
    EXPECT_EQ(es->params.bias[99], 99);
}

TEST_F(EngineSoundTest, LongLinesAreReadInPieces) {
    // 1023 characters of a comment, then the rest of the line on its own.
    setup_braap("#" + std::string(1022, 'x') + "minrpm 1700\n");
    EXPECT_EQ(es->params.minrpm, 1700);
}

// --- finding the file -----------------------------------------------------

TEST_F(EngineSoundTest, BraapSearchCutsTheNameBackAtEachDash) {
    // For "@a-b-c.png" the search tries a-b-c.braap, a-b.braap and a.braap in that order and stops
    // at the first that exists. The files in a case are listed longest name first, so 2000 means
    // that the closest match was used.
    struct Case {
        std::vector<std::string> files;  // each with "minrpm <index + 2000>"
        const char *hint;
        float minrpm;  // 1000 when no file was used
    } cases[] = {
        {{"a-b-c.braap", "a-b.braap", "a.braap"}, "@a-b-c.png", 2000},
        {{"a-b.braap", "a.braap"}, "@a-b-c.png", 2000},
        {{"a.braap"}, "@a-b-c.png", 2000},
        {{"dir-x/a.braap"}, "@dir-x/a.png", 2000},  // only after the last '/'
        {{"dir.braap"}, "@dir-x/a-b.png", 1000},  // never into the folder part
        {{"a.braap"}, "@a", 1000},                // no '.': no search
        {{}, "@a-b.png", 1000},
    };
    for (const Case &c : cases) {
        // A fresh root for each case, so that a file left by the case before cannot satisfy the
        // search.
        TestFolder root;
        data = root.path;
        test_write_file(data + "readme.txt", "x\n");
        for (size_t i = 0; i < c.files.size(); i++)
            test_write_file(data + c.files[i], "minrpm " + std::to_string(2000 + i) + "\n");
        fs_reset_for_tests();
        test_use_roots(tmp.path + "xdg/", data);
        engine_sound_setup(es, nullptr, c.hint);
        EXPECT_EQ(es->params.minrpm, c.minrpm) << c.hint;
    }
}

TEST_F(EngineSoundTest, ClassPicksTheBuiltInBlockAndTheDefaultFile) {
    file("default125.braap", "minrpm 1250\n");
    file("default450f.braap", "minrpm 1450\n");
    // The class chooses the built-in block first and a file then changes what it names. The 450f
    // hint matches no file under its own name, so the default file for the class supplies 1450.
    // Cycles per revolution is 1 for a two-stroke and 0.5 for a four-stroke, which fires every
    // second turn.
    struct Case {
        const char *engine_class;
        const char *hint;
        float cycles, high, minrpm;
    } cases[] = {
        {"125", nullptr, 1, 3.5f, 1250},
        {"450f", "@crf450-red-blue.png", 0.5f, 2.5f, 1450},
        {"80", nullptr, 1, 3.5f, 1000},  // no file of its own and no default
        {"50", nullptr, 1, 1.5f, 1000},
        {"250f", nullptr, 0.5f, 2.5f, 1000},
    };
    for (const Case &c : cases) {
        FakeBike b(c.engine_class);
        engine_sound_setup(es, b.bike.get(), c.hint);
        EXPECT_EQ(es->params.cycles_per_revolution, c.cycles) << c.engine_class;
        EXPECT_EQ(es->params.hightorque, c.high) << c.engine_class;
        EXPECT_EQ(es->params.minrpm, c.minrpm) << c.engine_class;
    }
    // The name comes from the class alone: default250.braap does not exist in this test. "450"
    // without the f has no default.
    EXPECT_STREQ(engine_sound_default_name("250"), "@default250.braap");
    EXPECT_EQ(engine_sound_default_name("450"), nullptr);
}

TEST_F(EngineSoundTest, SetUpState) {
    open_readback();
    engine_sound_setup(es, nullptr, nullptr);
    ASSERT_NE(es->sound, nullptr);
    const VexaVoice *v = (const VexaVoice *)es->sound;
    EXPECT_EQ(v->data->length, ENGINE_SOUND_RING);
    EXPECT_EQ(v->volume, 0);
    EXPECT_TRUE(v->flags & VEXA_VOICE_LOOP);
    EXPECT_TRUE(v->flags & VEXA_VOICE_PLAYING);
    // Writing starts 11025 samples, a quarter of a second at 44.1 kHz, ahead of the play position.
    EXPECT_EQ(es->write_position, 11025);
    EXPECT_EQ(es->cycle_frequency, 10);
    EXPECT_EQ(es->previous_rpm, 1000);
    EXPECT_STREQ(es->params.table->name, "default_four_stroke");
    EXPECT_EQ(es->params.pipe_delay[0], expected_delay(5.0));
    // Voices start on a real recording with gain 0, so they can be read before the first cycle
    // begins without being heard.
    for (const EngineVoice &ev : es->voices) {
        EXPECT_EQ(ev.samples, es->params.table->cells[0].samples);
        EXPECT_EQ(ev.gain, 0);
    }
    // The built-in loud four-stroke cycle, at its first and a middle sample.
    const SoundTableCell *cells = es->params.table->cells;
    // The cycle is three half-sine humps, (|sin(3 pi i / 1023 + 0.5246)| - 0.5) * 0.5. The phase
    // is close to pi / 6, where the sine is 0.5, so the cycle starts and ends near 0 and repeats
    // without a jump. Cell 0 is the same shape at a quarter of the level.
    EXPECT_NEAR(cells[1].samples[0], (std::fabs(std::sin(0.5246)) - 0.5) * 0.5, 1e-6);
    EXPECT_NEAR(cells[0].samples[0], cells[1].samples[0] * 0.25f, 1e-7);
    EXPECT_NEAR(cells[1].samples[600], (std::fabs(std::sin(3 * M_PI * 600 / 1023 + 0.5246)) - 0.5) * 0.5, 1e-6);

    // Without an audio output the record is still set up, with no sound.
    engine_sound_free(es);
    vexa_audio_close(audio);
    audio = nullptr;
    engine_sound_setup(es, nullptr, nullptr);
    EXPECT_EQ(es->sound, nullptr);
    EXPECT_EQ(es->write_position, 11025);
}

// --- SOUNDTABLE -----------------------------------------------------------

TEST_F(EngineSoundTest, SoundTableCellsKeysAndRemaps) {
    // Samples are divided by 32768, so -32768 gives exactly -1 while 32767 stays just below 1.
    file("a.raw", raw16({0, -32768, 32767, 16384}) + "\x01");  // a lone last byte is no sample
    file("b.raw", raw16({100, 200}));
    // After the size come one rpm key per row and one load key per column, then the cells row by
    // row. A cell is a list of remap numbers ended by -1, a cycle count and a recording.
    file("tab", "SOUNDTABLE 2 2\n1000 5000\n0 1\n"
                "5 7 -1 4 @a.raw\n-1 1 @b.raw\n"
                "-3 -1 2.9 @a.raw\n0 1 2 -1 1 @b.raw\n");
    // The extra blanks around the name are part of the test: the table must still be called
    // "@tab".
    setup_braap("soundtable  @tab  \n");
    const SoundTable *t = es->params.table;
    ASSERT_STREQ(t->name, "@tab");
    ASSERT_EQ(t->rows, 2);
    ASSERT_EQ(t->columns, 2);
    const SoundTableCell *c = t->cells;
    // Remap numbers are reduced modulo the cell's cycle count, so 5 and 7 with 4 cycles become 1
    // and 3. In the last cell, with 1 cycle, the numbers 0, 1 and 2 all become 0.
    EXPECT_EQ(c[0].cycles, 4);
    ASSERT_EQ(c[0].remap_count, 2);
    EXPECT_EQ(c[0].remap[0], 1);
    EXPECT_EQ(c[0].remap[1], 3);
    // A cell whose list holds just the closing -1 has no remap array at all, so code that uses one
    // must check for null.
    EXPECT_EQ(c[1].remap, nullptr);
    EXPECT_EQ(c[2].cycles, 2);         // V is used as an integer
    EXPECT_EQ(c[2].remap[0], 1);       // -3 mod 2, never negative
    EXPECT_EQ(c[3].remap_count, 3);
    EXPECT_EQ(c[3].remap[2], 0);
    EXPECT_EQ(c[2].rpm_key, 5000);
    EXPECT_EQ(c[1].load_key, 1);
    ASSERT_EQ(c[0].sample_count, 4);
    EXPECT_EQ(c[0].samples[1], -1.0f);
    EXPECT_EQ(c[0].samples[2], 32767 / 32768.0f);
    EXPECT_EQ(c[0].samples[3], 0.5f);
    // Compares pointers, not contents: two cells that name the same recording share one copy of
    // its samples, so neither cell may be treated as its sole owner.
    EXPECT_EQ(c[0].samples, c[2].samples);  // one cached recording
    // The same name again is the loaded table.
    EXPECT_EQ(sound_table_load("@tab"), t);
    EXPECT_EQ(es->voices[0].samples, c[0].samples);
}

TEST_F(EngineSoundTest, BadSoundTablesKeepThePreviousTableAndSayWhy) {
    file("a.raw", raw16({1, 2, 3, 4}));
    file("empty.raw", "");
    file("one.raw", "\x05");
    std::string big = "SOUNDTABLE 1 1\n0\n0\n";
    // One number more than a cell may hold, and no closing -1.
    for (int i = 0; i < SOUND_TABLE_MAX_REMAP + 1; i++) big += "0 ";
    // A fault inside a cell is reported with its row and column, followed by the closing line for
    // the table. A fault in the header or the keys gives the closing line alone. A cycle count of
    // 0.5 is cut to 0 and refused like 0.
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> messages;  // besides the closing one
    } cases[] = {
        {"@t1", "SOUNDTABLE 1 2\n0\n0 1\n-1 1 @a.raw\nx -1 1 @a.raw\n", {"(0, 1) Bad remap entry"}},
        {"@t2", "SOUNDTABLE 1 1\n0\n0\n-1 1 @missing.raw\n", {"(0, 0) Error reading '@missing.raw'"}},
        {"@t3", "SOUNDTABLE 1 1\n0\n0\n-1 0 @a.raw\n", {"(0, 0) Error reading '@a.raw'"}},
        {"@t4", "SOUNDTABLE 1 1\n0\n0\n-1 0.5 @a.raw\n", {"(0, 0) Error reading '@a.raw'"}},
        {"@t5", "SOUNDTABLE 1 1\n0\n0\n-1 1e12 @a.raw\n", {"(0, 0) Error reading '@a.raw'"}},
        {"@t6", "SOUNDTABLE 1 1\n0\n0\n-1 1 @empty.raw\n", {"(0, 0) Error reading '@empty.raw'"}},
        {"@t7", "SOUNDTABLE 1 1\n0\n0\n-1 1 @one.raw\n", {"(0, 0) Error reading '@one.raw'"}},
        {"@t8", "SOUNDTABLE 1 1\n0\n0\n-1\n", {"(0, 0) Error reading ''"}},
        // Recordings are game files; a real path from a file is refused.
        {"@t9", "SOUNDTABLE 1 1\n0\n0\n-1 1 " + data + "a.raw\n", {"(0, 0) Error reading '" + data + "a.raw'"}},
        {"@t10", "SOUNDTABLE 1 1\n0\n0\n-1 1 @../a.raw\n", {"(0, 0) Error reading '@../a.raw'"}},
        {"@t11", big, {"(0, 0) Bad remap entry"}},
        {"@t12", "SOUNDTABLE 0 1\n", {}},
        {"@t13", "SOUNDTABLE 100000 100000\n", {}},
        {"@t14", "SOUNDTABLE 2 1\n0\n", {}},
        {"@t15", "SOUNDTABLE 1 1\n1e99999\n0\n-1 1 @a.raw\n", {}},
        {"@t16", "SOUNDTABEL 1 1\n0\n0\n-1 1 @a.raw\n", {}},
        {"@missing", "", {}},
        {"t17", "SOUNDTABLE 1 1\n0\n0\n-1 1 @a.raw\n", {}},  // the table itself is no game file
    };
    for (const Case &c : cases) {
        std::string name = c.name;
        // On disk a game file has no "@". The table t17 is written under its plain name and does
        // exist, so its refusal comes from the name and not from a missing file.
        if (name != "@missing") file(name[0] == '@' ? name.substr(1) : name, c.text);
        // The capture begins after the file is written and lasts for one case, so the lines it
        // holds come from this set-up.
        ConsoleCapture cap;
        setup_braap("soundtable " + name + "\n");
        EXPECT_STREQ(es->params.table->name, "default_four_stroke") << name;
        std::vector<std::string> want = c.messages;
        want.push_back("Error reading '" + name + "'");
        std::vector<std::string> got = cap.lines();
        // The count is asserted first because the loop below indexes both lists by the wanted
        // length.
        ASSERT_EQ(got.size(), want.size()) << name;
        for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << name;
    }
}

TEST_F(EngineSoundTest, OverlongRecordingIsRefused) {
    // Two bytes make a sample, so this file is one sample over the limit, while ok.raw is exactly
    // at the limit and must load whole.
    file("long.raw", std::string((size_t)SOUND_SAMPLE_MAX * 2 + 2, '\0'));
    file("ok.raw", std::string((size_t)SOUND_SAMPLE_MAX * 2, '\0'));
    file("t1", "SOUNDTABLE 1 1\n0\n0\n-1 1 @long.raw\n");
    file("t2", "SOUNDTABLE 1 1\n0\n0\n-1 1 @ok.raw\n");
    EXPECT_EQ(sound_table_load("@t1"), nullptr);
    const SoundTable *t = sound_table_load("@t2");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cells[0].sample_count, SOUND_SAMPLE_MAX);
}

// --- synthesis ------------------------------------------------------------

struct Listener {
    EngineListener l;
    Listener() {
        // Zeroes the position and velocity too, so the listener is at rest at the origin until a
        // test moves it.
        memset(&l, 0, sizeof l);
        // Identity view: right axis +x.
        l.view[0] = l.view[4] = l.view[8] = 1;
    }
};

// The velocity stays zero, so a source has no Doppler shift unless the test sets one afterwards.
EngineSource source_at(float rpm, float torque, float x = 0, float y = 0, float z = 0) {
    EngineSource s;
    memset(&s, 0, sizeof s);
    s.rpm = rpm;
    s.torque = torque;
    s.position[0] = x;
    s.position[1] = y;
    s.position[2] = z;
    return s;
}

class EngineSynth : public EngineSoundTest {
protected:
    Listener listener;
    // The order matters: the base class prepares the files and the log, then the output is opened,
    // and then the record is set up, which makes a sound only when there is an output.
    void SetUp() override {
        EngineSoundTest::SetUp();
        open_readback();
        engine_sound_setup(es, nullptr, nullptr);
        ASSERT_NE(es->sound, nullptr);
    }
    const unsigned char *sound_bytes() const { return ((const VexaVoice *)es->sound)->data->samples; }
    const VexaVoice *voice() const { return (const VexaVoice *)es->sound; }
    // One frame per tick: a mixed block, then the synthesis.
    std::vector<unsigned char> run(int ticks, const EngineSource &src, float volume = 1) {
        std::vector<unsigned char> mixed;
        for (int i = 0; i < ticks; i++) {
            // Mixing comes before the synthesis, so a tick's block holds what earlier ticks wrote.
            // The play position moves on by one block before new samples are added.
            const unsigned char *b = vexa_audio_readback_mix(audio);
            mixed.insert(mixed.end(), b, b + RECORD_AUDIO_BLOCK_BYTES);
            engine_sound_synth_source(es, volume, &src, &listener.l);
        }
        return mixed;
    }
    // Sets the gain of the 16 taps to 0. It has to follow engine_sound_setup, which fills in the
    // pipe again.
    void no_pipe() { engine_sound_set_pipe(&es->params, 1, 1, 0, 0, 15); }
};

TEST_F(EngineSynth, FirstBlockIsSilentUntilTheFirstCycle) {
    EngineSource src = source_at(6000, 2.5f, 0, 0, -5);
    // Called directly and not through run(), so no block has been mixed and the play position is
    // still 0.
    engine_sound_synth_source(es, 1, &src, &listener.l);
    // The play position is 0: the block is capped at 8820 samples.
    EXPECT_EQ(es->write_position, 11025 + 8820);
    const unsigned char *b = sound_bytes();
    // K = 10 at set-up: the first cycle begins after 4411 samples.
    for (int s = 0; s <= 4410; s++) ASSERT_EQ(b[11025 + s], 127) << s;
    EXPECT_EQ(es->cycle_counter > 0, true);
    // The speed moves from 1000 to 6000 rpm across the block: the first cycle,
    // half way, runs at 3500 rpm, the last ones short of 6000.
    EXPECT_GT(es->cycle_frequency, 3500 * 0.5f / 60);
    EXPECT_LT(es->cycle_frequency, 6000 * 0.5f / 60);
    EXPECT_EQ(es->previous_rpm, 6000);
    bool sound = false;
    for (int s = 4411; s < 8820; s++) sound = sound || b[11025 + s] != 127;
    EXPECT_TRUE(sound);
    // Beyond the block the ring still holds the set-up's silence.
    EXPECT_EQ(b[11025 + 8820], 128);
}

TEST_F(EngineSynth, CycleRateFollowsTheEngineSpeed) {
    struct Case {
        const char *engine_class;
        float rpm, minrpm, k;
    } cases[] = {
        {"450f", 6000, 1000, 50},   // four-stroke: one cycle per two turns
        {"250", 6000, 1000, 100},   // two-stroke: one per turn
        {"450f", 12000, 1000, 100},
        {"450f", 500, 1000, 1000 * 0.5f / 60},  // below minrpm: the minrpm rate
        {"450f", 200, 100, 5},                  // never below 5 cycles a second
    };
    for (const Case &c : cases) {
        engine_sound_setup(es, nullptr, nullptr);
        // Replaces the parameters after the set-up, so the class rates are tested without a bike
        // or a file.
        es->params = *engine_sound_builtin_params(c.engine_class);
        es->params.minrpm = c.minrpm;
        EngineSource src = source_at(c.rpm, 0, 0, 0, -5);
        // 64 ticks are half a second, enough for cycles begun at the set-up rate to run out before
        // counting starts.
        run(64, src);  // settle
        unsigned before = es->cycle_counter;
        run(256, src);  // 2 s of play, 88320 samples written
        EXPECT_EQ(es->cycle_frequency, c.k) << c.engine_class << " " << c.rpm;
        // At 6000 rpm a four-stroke runs 6000 * 0.5 / 60 = 50 cycles a second, so about 100 in the
        // two seconds. The tolerance covers cycles cut by either end of the stretch.
        EXPECT_NEAR((double)(es->cycle_counter - before), 2.0 * c.k, 1.5) << c.engine_class << " " << c.rpm;
    }
}

// The output's period is one engine cycle: it halves when the speed doubles.
std::vector<float> ring_signal(const EngineSound *es, int count) {
    std::vector<float> out;
    // Oldest sample first, ending just before the write position. The mask wraps negative indices
    // too, which depends on the ring size being a power of two: position 100 with i = 200 gives
    // -100, which lands 100 places before the end.
    for (int i = count; i > 0; i--) out.push_back(es->ring[(es->write_position - i) & (ENGINE_SOUND_RING - 1)]);
    return out;
}

TEST_F(EngineSynth, PitchFollowsTheEngineSpeed) {
    struct Case {
        float rpm;
        // 3000 rpm gives 25 cycles a second and 44100 / 25 = 1764 samples. Doubling the speed
        // halves the period.
        int period;  // samples per engine cycle at 44.1 kHz
    } cases[] = {{3000, 1764}, {6000, 882}, {12000, 441}};
    for (const Case &c : cases) {
        engine_sound_setup(es, nullptr, nullptr);
        run(128, source_at(c.rpm, 2.5f, 0, 0, -5));
        std::vector<float> x = ring_signal(es, 8192);
        // The search covers 0.6 to 1.4 times the expected period, which leaves out half and double
        // the period, where a repeating signal could also match.
        EXPECT_NEAR(test_signal_period(x, c.period * 6 / 10, c.period * 14 / 10), c.period, 2) << c.rpm;
    }
}

TEST_F(EngineSynth, LoadBlendsTheQuietAndTheLoudCycle) {
    struct Case {
        // Load is (torque + 2.5) / 5, held between 0 and 1. At torque 0 it is 0.5, and the level
        // is 0.5 * 0.25 + 0.5 * 1 = 0.625.
        float torque, level;  // torque to load through lowtorque -2.5, hightorque 2.5
    } cases[] = {{2.5f, 1}, {40, 1}, {-10, 0.25f}, {-2.5f, 0.25f}, {0, 0.625f}};
    float loud = 0;
    for (const Case &c : cases) {
        engine_sound_setup(es, nullptr, nullptr);
        no_pipe();
        run(64, source_at(6000, c.torque, 0, 0, -5));
        float peak = 0;
        for (float v : ring_signal(es, 4410)) peak = std::fmax(peak, std::fabs(v));
        // The full-load cases have to come first in the table, since the later peaks are divided
        // by this one.
        if (c.level == 1) loud = peak;
        EXPECT_GT(peak, 0.1f) << c.torque;
        if (loud > 0) {
            EXPECT_NEAR(peak / loud, c.level, 0.01f) << c.torque;
        }
    }
    // Without the comb filter the loud cell plays as it is.
    float cell_peak = 0;
    const SoundTableCell &cell = es->params.table->cells[1];
    for (int i = 0; i < cell.sample_count; i++) cell_peak = std::fmax(cell_peak, std::fabs(cell.samples[i]));
    EXPECT_NEAR(loud, cell_peak, 0.02f);
}

TEST_F(EngineSynth, OutputStaysBoundedThroughARev) {
    std::vector<unsigned char> mixed;
    for (int i = 0; i <= 384; i++) {
        // Holds 1500 rpm, climbs by 80 a tick to 11740 at tick 256 and comes back to 1500 at tick
        // 384. The torque drops from full load to below lowtorque at the turn, so speed and load
        // change direction together.
        float rpm = i < 128 ? 1500 : i < 256 ? 1500 + (i - 128) * 80.0f : 11740 - (i - 256) * 80.0f;
        std::vector<unsigned char> m = run(1, source_at(rpm, i < 256 ? 2.5f : -5.0f, 0, 0, -5));
        mixed.insert(mixed.end(), m.begin(), m.end());
    }
    // Bounds are checked on the float ring, because a runaway value could not be told from a
    // merely loud one in 8-bit samples.
    for (int s = 0; s < ENGINE_SOUND_RING; s++) {
        ASSERT_TRUE(std::isfinite(es->ring[s]));
        ASSERT_LE(std::fabs(es->ring[s]), 16);
    }
    int moving = 0;
    for (unsigned char b : mixed) moving += b != 128;
    EXPECT_GT(moving, (int)mixed.size() / 4);
}

TEST_F(EngineSynth, GainZeroIsSilentButKeepsSynthesising) {
    es->gain = 0;
    std::vector<unsigned char> mixed = run(256, source_at(8000, 2.5f, 0, 0, -5));
    for (size_t i = 0; i < mixed.size(); i++) ASSERT_EQ(mixed[i], 128) << i;
    EXPECT_EQ(voice()->volume, 0);
    // At 8000 rpm there are 66.7 cycles a second, about 133 in these two seconds, so a count above
    // 100 shows that the cycles went on while the volume was 0.
    EXPECT_GT(es->cycle_counter, 100u);
    int moving = 0;
    // Neither 127 nor 128 is counted, as both stand for silence here.
    for (int s = 0; s < ENGINE_SOUND_RING; s++) moving += sound_bytes()[s] != 127 && sound_bytes()[s] != 128;
    EXPECT_GT(moving, 1000);
}

TEST_F(EngineSynth, ValuesThatAreNoNumberAreSilence) {
    run(128, source_at(6000, 2.5f, 0, 0, -5));
    EXPECT_GT(voice()->volume, 0);
    struct Case {
        EngineSource src;
        const char *what;
    } cases[] = {
        {source_at(NAN, 2.5f, 0, 0, -5), "rpm"},
        {source_at(INFINITY, 2.5f, 0, 0, -5), "rpm inf"},
        {source_at(6000, NAN, 0, 0, -5), "torque"},
        {source_at(6000, 2.5f, NAN, 0, -5), "position"},
        {source_at(6000, 2.5f, 0, -INFINITY, -5), "position inf"},
    };
    for (const Case &c : cases) {
        // Each case starts from a running engine, so the silence afterwards is due to the bad
        // value. It also sets previous_rpm to the 6000 that must survive it.
        run(64, source_at(6000, 2.5f, 0, 0, -5));
        unsigned cycles = es->cycle_counter;
        int w = es->write_position;
        std::vector<unsigned char> mixed = run(64, c.src);
        EXPECT_EQ(voice()->volume, 0) << c.what;
        EXPECT_EQ(voice()->pan, 0) << c.what;
        EXPECT_EQ(voice()->frequency, 44100) << c.what;
        EXPECT_EQ(es->previous_rpm, 6000) << c.what;
        for (int s = 0; s < ENGINE_SOUND_RING; s++) ASSERT_TRUE(std::isfinite(es->ring[s])) << c.what;
        // The last 32 ticks are quiet, whatever the zero-crossing rule held back.
        for (size_t i = mixed.size() / 2; i < mixed.size(); i++) ASSERT_EQ(mixed[i], 128) << c.what << " " << i;
        // A bad rpm or torque halts the cycles and writes silence into the sound. A bad position
        // affects only the placement, so the synthesis is not checked there. The choice is made on
        // the label text, so a new position case needs that word in its label.
        if (std::string(c.what).find("position") == std::string::npos) {
            EXPECT_EQ(es->cycle_counter, cycles) << c.what;
            // Right only while 64 ticks write less than one full round of the ring, since whole
            // rounds vanish in the modulo.
            int moved = (es->write_position - w + ENGINE_SOUND_RING) % ENGINE_SOUND_RING;
            for (int s = 0; s < moved; s++) ASSERT_EQ(sound_bytes()[(w + s) % ENGINE_SOUND_RING], 127) << c.what;
        }
    }
    // Good values bring the engine back.
    run(32, source_at(6000, 2.5f, 0, 0, -5));
    EXPECT_GT(voice()->volume, 0);
}

TEST_F(EngineSynth, RateVolumeAndPanReachTheSound) {
    EngineSource src = source_at(6000, 2.5f, 10, 0, 0);  // to the right of the camera
    src.velocity[0] = -114;                              // coming towards it
    run(4, src, 0.5f);
    // The expected values come from the placement function itself, given the same source and
    // listener. What is tested here is that they reach the voice; DistanceDopplerAndDirection
    // checks the numbers.
    EngineSoundPlacement p = engine_sound_place(0.5f, 1, &src, &listener.l);
    EXPECT_EQ(voice()->frequency, p.rate);
    EXPECT_EQ(voice()->volume, p.volume);
    EXPECT_EQ(voice()->pan, p.pan);
    EXPECT_GT(p.pan, 32000);
    EXPECT_GT(p.rate, 44100);
}

TEST(EngineSoundPlace, DistanceDopplerAndDirection) {
    Listener lis;
    // The volumes fit 32767 * 48 / (47 + d) for d of at least 1 ft: 10 ft gives 27593 and 49 ft
    // gives half. Approaching at 114 ft/s gives 44100 * 1140.63 / (1140.63 - 114) = 48997. A
    // source faster than sound would make the divisor negative, and the rate is held at an eighth,
    // 5513. A bad position silences the bike, while a bad velocity just drops the Doppler shift.
    struct Case {
        const char *what;
        float pos[3], vel[3], lvel[3];
        float volume, gain;
        int rate, vol, pan;
        int tolerance;
    } cases[] = {
        {"within a foot", {0, 0, -0.5f}, {0, 0, 0}, {0, 0, 0}, 1, 1, 44100, 32767, 0, 0},
        {"49 ft away: half", {0, 0, -49}, {0, 0, 0}, {0, 0, 0}, 1, 1, 44100, 16384, 0, 1},
        {"to the right", {10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 1, 44100, 27593, 32767, 1},
        {"to the left", {-10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 1, 44100, 27593, -32767, 1},
        {"approaching at 114 ft/s", {0, 0, -10}, {0, 0, 114}, {0, 0, 0}, 1, 1, 48997, 27593, 0, 2},
        {"receding at 114 ft/s", {0, 0, -10}, {0, 0, -114}, {0, 0, 0}, 1, 1, 40093, 27593, 0, 2},
        {"listener running towards it", {0, 0, -10}, {0, 0, 0}, {0, 0, -114}, 1, 1, 48507, 27593, 0, 2},
        {"faster than sound towards it", {0, 0, -10}, {0, 0, 2000}, {0, 0, 0}, 1, 1, 5513, 27593, 0, 1},
        {"at the listener", {0, 0, 0}, {0, 0, 5000}, {0, 0, 0}, 1, 1, 44100, 32767, 0, 0},
        {"quarter master volume", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.25f, 1, 44100, 8192, 0, 1},
        {"record gain 0", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 0, 44100, 0, 0, 0},
        {"master volume NaN", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, NAN, 1, 44100, 0, 0, 0},
        {"volume too loud", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1000, 1, 44100, 32767, 0, 0},
        {"bike nowhere", {NAN, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 1, 44100, 0, 0, 0},
        {"velocity NaN", {0, 0, -10}, {NAN, 0, 0}, {0, 0, 0}, 1, 1, 44100, 27593, 0, 1},
        {"velocity inf", {0, 0, -10}, {0, 0, INFINITY}, {0, 0, 0}, 1, 1, 44100, 27593, 0, 1},
        {"far beyond", {0, 0, -3e38f}, {0, 0, 0}, {0, 0, 0}, 1, 1, 44100, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EngineSource src = source_at(6000, 0, c.pos[0], c.pos[1], c.pos[2]);
        memcpy(src.velocity, c.vel, sizeof c.vel);
        // The listener is shared by the cases, so its velocity is written each time, zeros
        // included.
        memcpy(lis.l.velocity, c.lvel, sizeof c.lvel);
        EngineSoundPlacement p = engine_sound_place(c.volume, c.gain, &src, &lis.l);
        // The tolerance column is in steps of volume and pan; the rate is allowed ten times as
        // much, in Hz.
        EXPECT_NEAR(p.rate, c.rate, c.tolerance * 10) << c.what;
        EXPECT_NEAR(p.volume, c.vol, c.tolerance) << c.what;
        EXPECT_NEAR(p.pan, c.pan, c.tolerance) << c.what;
    }
    // A view that is no rotation cannot pan past the ends, or to NaN.
    EngineSource src = source_at(0, 0, 10, 0, 0);
    lis.l.velocity[2] = 0;
    // With 50 in place of 1 on the right axis, the sideways part of the direction comes out as 50,
    // far past the end of the pan range, and must be held at 32767.
    lis.l.view[0] = 50;
    EXPECT_EQ(engine_sound_place(1, 1, &src, &lis.l).pan, 32767);
    lis.l.view[0] = NAN;
    EXPECT_EQ(engine_sound_place(1, 1, &src, &lis.l).pan, 0);
}

}  // namespace
