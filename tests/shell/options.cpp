// The command line: every option's value and clamp, the errors with their
// exact texts, "--" and the demo argument.
#include "shell/options.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace {

// Carries back only the return code and the captured text; the option values themselves stay in
// the globals, where each test reads them after the call.
struct Parsed {
    int status;
    std::string diagnostics;
};

// Resets first, so a case starts from the defaults and not from what the case before it left
// behind. The list holds no program name: its first entry is already the first argument parsed.
// The strings are taken by value because argv needs writable characters.
Parsed parse(std::vector<std::string> args) {
    options_reset();
    std::vector<char *> argv;
    // The loop variable must be a reference, since the pointers have to lead into args itself;
    // they stay good until this function returns. For an empty string &a[0] points at its
    // terminating zero, so "" arrives as a real, empty argument.
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Parsed p;
    // The count comes from args, not argv, so the closing null pointer is present but not counted.
    p.status = options_parse((int)args.size(), argv.data(), &p.diagnostics);
    return p;
}

// The message is the whole expected text, newline included, so any additional output also fails
// the case.
struct ErrorCase {
    std::vector<std::string> args;
    const char *message;
};

TEST(Options, ErrorsGoToStandardErrorWithExitCodeOne) {
    // Besides values that are no number, the table pins a few rules. An option name has to match
    // whole: "--erodeX=3" and "--debugging" are unknown options, not "--erode" or "--debug" with
    // something behind. Parsing stops at the first error, so "--bogus" followed by "--erode abc"
    // reports only "--bogus". Demo names before and after "--" are counted together, which makes
    // "one.kvdemo -- two.kvdemo" two files.
    const ErrorCase cases[] = {
        {{"--erode", "abc"}, "Bad arg for --erode\n"},
        {{"--erode"}, "Bad arg for --erode\n"},
        {{"--erode="}, "Bad arg for --erode\n"},
        {{"--detail", "fine"}, "Bad arg for --detail\n"},
        {{"--texture-detail"}, "Bad arg for --texture-detail\n"},
        {{"--ground-texture-detail", "x"}, "Bad arg for --ground-texture-detail\n"},
        {{"--roostfrequency", ""}, "Bad arg for --roostfrequency\n"},
        {{"--max-detail-distance", "far"}, "Bad arg for --max-detail-distance\n"},
        {{"--lod-scale", "-"}, "Bad arg for --lod-scale\n"},
        {{"--lod-bias", "x1"}, "Bad arg for --lod-bias\n"},
        {{"--lock-fps", "inf"}, "Bad arg for --lock-fps\n"},
        {{"--lock-fps", "-inf"}, "Bad arg for --lock-fps\n"},
        {{"--lock-fps=nan"}, "Bad arg for --lock-fps\n"},
        {{"--lock-fps", "1e39"}, "Bad arg for --lock-fps\n"},  // beyond float: infinite
        {{"--lock-fps", "sixty"}, "Bad arg for --lock-fps\n"},
        {{"--fake-lag", "soon"}, "Bad arg for --fake-lag\n"},
        {{"--fake-loss", "%"}, "Bad arg for --fake-loss\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--chase-center", "1;2;3"}, "Bad arg for --chase-center\n"},
        {{"--chase-center", "1,nan,3"}, "Bad arg for --chase-center\n"},
        {{"--track"}, "Bad arg for --track\n"},
        {{"--connect"}, "Bad arg for --connect\n"},
        {{"--width"}, "Bad arg for --width\n"},
        {{"--bogus"}, "bad option '--bogus'\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"--fugly=1"}, "bad option '--fugly=1'\n"},
        {{"--debugging"}, "bad option '--debugging'\n"},
        {{"--erodeX=3"}, "bad option '--erodeX=3'\n"},
        {{"--fugly", "--bogus", "--erode", "abc"}, "bad option '--bogus'\n"},
        {{"one.kvdemo", "two.kvdemo"}, "Too many files!\n"},
        {{"one.kvdemo", "--", "two.kvdemo"}, "Too many files!\n"},
        {{"--", "-a", "-b"}, "Too many files!\n"},
    };
    for (const ErrorCase &c : cases) {
        std::string shown;
        // The brackets show where each argument ends: "[--roostfrequency][]" has an empty value,
        // while "[--roostfrequency]" would have none at all.
        for (const std::string &a : c.args) shown += "[" + a + "]";
        Parsed p = parse(c.args);
        EXPECT_EQ(p.status, OPTIONS_FAIL) << shown;
        EXPECT_EQ(p.diagnostics, c.message) << shown;
    }
}

// The value is a function and not a number because the table is built before any case is parsed; a
// plain number would hold what the global was at that moment. Returning double lets one table
// cover int and float globals.
struct ValueCase {
    std::vector<std::string> args;
    std::function<double()> value;
    double expected;
};

TEST(Options, ValuesAreReadAndClamped) {
    // Paired rows with the same arguments check both what an option changes and what it leaves
    // alone: "--texture-detail 7" sets both reductions to 4, while "--ground-texture-detail 3"
    // leaves the model's at its starting 1. "--fake-lag" is divided by 1000 and then limited: 250
    // gives 0.25, and 5000 would give 5 but ends at 1. Some options take text that is no number
    // without an error, so "--rotate-lineup abc" gives 0 and "--depth 24bits" gives 24. Of
    // "--debug" and "--super-debug" the later one wins.
    const ValueCase cases[] = {
        {{"--texture-detail", "7"}, [] { return model_texture_reduction; }, 4},
        {{"--texture-detail", "7"}, [] { return ground_texture_reduction; }, 4},
        {{"--texture-detail=7"}, [] { return model_texture_reduction; }, 4},
        {{"--texture-detail=7"}, [] { return ground_texture_reduction; }, 4},
        {{"--texture-detail", "-3"}, [] { return model_texture_reduction; }, 0},
        {{"--texture-detail", "-3"}, [] { return ground_texture_reduction; }, 0},
        {{"--texture-detail", "99999999999999999999"}, [] { return ground_texture_reduction; }, 4},
        {{"--ground-texture-detail", "3"}, [] { return ground_texture_reduction; }, 3},
        {{"--ground-texture-detail", "3"}, [] { return model_texture_reduction; }, 1},
        {{"--roostfrequency", "5000"}, [] { return roost_frequency; }, 1000},
        {{"--roostfrequency", "-1"}, [] { return roost_frequency; }, 0},
        {{"--erode", "12.5"}, [] { return erode_amount; }, 12.5},
        {{"--erode=250"}, [] { return erode_amount; }, 100},
        {{"--erode", "-4"}, [] { return erode_amount; }, 0},
        {{"--detail", "0.25"}, [] { return terrain_detail; }, 0.25},
        {{"--max-detail-distance", "900"}, [] { return terrain_detail; }, 0.125f / 70.0f},
        {{"--lod-scale", "0"}, [] { return model_lod_scale; }, 1e-6f},
        {{"--lod-scale", "1e9"}, [] { return model_lod_scale; }, 1e6},
        {{"--lod-scale", "2"}, [] { return model_lod_scale; }, 2},
        {{"--lod-bias", "-20"}, [] { return model_lod_bias; }, -20},
        {{"--lock-fps", "30"}, [] { return lock_fps; }, 30},
        {{"--lock-fps", "0"}, [] { return lock_fps; }, 0},
        {{"--fake-lag", "250"}, [] { return fake_lag; }, 0.25},
        {{"--fake-lag", "5000"}, [] { return fake_lag; }, 1},
        {{"--fake-lag", "-10"}, [] { return fake_lag; }, 0},
        {{"--fake-loss", "150"}, [] { return fake_loss; }, 100},
        {{"--fake-loss", "12"}, [] { return fake_loss; }, 12},
        {{"--rotate-lineup", "3"}, [] { return rotate_lineup; }, 3},
        {{"--rotate-lineup", "abc"}, [] { return rotate_lineup; }, 0},
        {{"--width", "800"}, [] { return xres; }, 800},
        {{"--width", "wide"}, [] { return xres; }, 640},
        {{"--height=600"}, [] { return yres; }, 600},
        {{"--depth", "24bits"}, [] { return window_depth_flags; }, 24},
        {{"--depth", "deep"}, [] { return window_depth_flags; }, 0},
        {{"--draw-fps", "1"}, [] { return draw_fps; }, 1},
        {{"--draw-time", "2"}, [] { return draw_time; }, 2},
        {{"--draw-ping", "0"}, [] { return draw_ping; }, 0},
        {{"--draw-render-stats", "1"}, [] { return draw_render_stats; }, 1},
        {{"--debug", "--super-debug"}, [] { return debug_level; }, 2},
        {{"--super-debug", "--debug"}, [] { return debug_level; }, 1},
        {{"--learn"}, [] { return learn_lines; }, 1},
        {{"--learn", "--nolearn"}, [] { return learn_lines; }, 0},
        {{"--hidden-hud"}, [] { return show_hud; }, 0},
        {{"--hidden-pause"}, [] { return show_pause_text; }, 0},
        {{"--hidden-hud"}, [] { return show_pause_text; }, 1},
        {{"--warp"}, [] { return warp; }, 1},
        {{"--practice"}, [] { return practice_mode; }, 1},
        {{"--editor"}, [] { return editor_enabled; }, 1},
        {{"--record-video"}, [] { return record_video; }, 1},
        {{"--accurate-skip"}, [] { return accurate_skip; }, 1},
        {{"--glfinish"}, [] { return glfinish; }, 1},
        {{"--print-orientation"}, [] { return print_orientation; }, 1},
        {{"--fugly", "--nosound", "--novertexarrays"}, [] { return fugly + nosound + novertexarrays; }, 3},
        {{"--chase-center", "1,2.5,-3"}, [] { return chase_center[0]; }, 1},
        {{"--chase-center", "1,2.5,-3"}, [] { return chase_center[1]; }, 2.5},
        {{"--chase-center=1, 2.5, -3"}, [] { return chase_center[2]; }, -3},
        // Options after "--" are demo names, not options.
        {{"--", "--fugly"}, [] { return fugly; }, 0},
        // A value option takes the next argument whatever it looks like.
        {{"--track", "--fugly"}, [] { return fugly; }, 0},
    };
    for (const ValueCase &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += "[" + a + "]";
        Parsed p = parse(c.args);
        EXPECT_EQ(p.status, OPTIONS_RUN) << shown << p.diagnostics;
        // A clamped or unreadable value in this table has to pass without any message, so success
        // alone is not enough.
        EXPECT_EQ(p.diagnostics, "") << shown;
        // Both sides are narrowed to float and may differ by a few units in the last place, which
        // is why expected values such as 0.125f / 70.0f need no exact double.
        EXPECT_FLOAT_EQ(c.value(), c.expected) << shown;
    }
}

// Before any option, the render values are what the "Compatibility" preset
// derives at start-up (no configuration file changes them yet).
TEST(Options, RenderValuesStartAsTheCompatibilityPresetDerivesThem) {
    // Has to come before the table: unlike ValueCase, these rows copy the globals while the array
    // is being built.
    options_reset();
    // Each name spells out the arithmetic behind the expected number. For the bias, 40 x 0.05 is
    // 2, the clamp makes it 1, and 50 - 50 x 1 gives 0; for the tile size, 32 << 1 gives 64.
    const struct {
        const char *name;
        double value, expected;
    } cases[] = {
        {"terrain_detail = 0.125 / 70", terrain_detail, 0.125f / 70.0f},
        {"ground_texture_reduction = 10 - 9", (double)ground_texture_reduction, 1},
        {"ground_tile_size = 32 << index of 64x64", (double)ground_tile_size, 64},
        {"texture_compression = index of No", (double)texture_compression, 0},
        {"model_texture_reduction = 10 - 9", (double)model_texture_reduction, 1},
        {"model_lod_scale = (100 - 50) x 0.02", model_lod_scale, 1},
        {"model_lod_bias = 50 - 50 x clamp(40 x 0.05)", model_lod_bias, 0},
        {"roost_frequency", (double)roost_frequency, 1000},
        {"reflections_on = index of Yes", (double)reflections_on, 1},
        {"erode_amount", erode_amount, 0},
    };
    for (const auto &c : cases) EXPECT_FLOAT_EQ(c.value, c.expected) << c.name;
}

// A pointer to the global is enough here, because it is followed only after parsing; no function
// is needed as in ValueCase.
struct TextCase {
    std::vector<std::string> args;
    std::string *target;
    const char *expected;
};

TEST(Options, TextValuesAndTheDemoFile) {
    // The address loses a leading "kavrix:" but keeps its port. A value given as a separate
    // argument keeps its own equals sign, as "pw=1" shows. Options are still read after a demo
    // name, and "--" with nothing behind it leaves the name empty without being an error.
    const TextCase cases[] = {
        {{"--track", "rabbithill"}, &option_track, "rabbithill"},
        {{"--track=a b"}, &option_track, "a b"},
        {{"--track", "--fugly"}, &option_track, "--fugly"},
        {{"--connect", "kavrix:race.example:19801"}, &server_address, "race.example:19801"},
        {{"--connect=host"}, &server_address, "host"},
        {{"--password", "pw=1"}, &server_password, "pw=1"},
        {{"--record-audio", "out.raw"}, &record_audio_path, "out.raw"},
        {{"race.kvdemo"}, &demo_file, "race.kvdemo"},
        {{"race.kvdemo", "--fugly"}, &demo_file, "race.kvdemo"},
        {{"--", "-x"}, &demo_file, "-x"},
        {{"--fugly", "--", "--erode"}, &demo_file, "--erode"},
        {{"--"}, &demo_file, ""},
    };
    for (const TextCase &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += "[" + a + "]";
        Parsed p = parse(c.args);
        EXPECT_EQ(p.status, OPTIONS_RUN) << shown << p.diagnostics;
        EXPECT_EQ(*c.target, c.expected) << shown;
    }
}

// Here the null pointer comes right after "--", so looking for a demo name without checking the
// count first would read it as a string.
TEST(Options, EndOfOptionsAsLastArgumentReadsNothingMore) {
    Parsed p = parse({"--fugly", "--"});
    EXPECT_EQ(p.status, OPTIONS_RUN);
    EXPECT_EQ(fugly, 1);
    EXPECT_EQ(demo_file_given, 0);
}

// An empty demo name and no demo name both leave demo_file empty; demo_file_given is what tells
// them apart. The empty one also uses up the single place, so "x" after it is one file too many.
TEST(Options, DemoFileMayBeAnEmptyArgumentAndStillCountsAsOne) {
    EXPECT_EQ(parse({""}).status, OPTIONS_RUN);
    EXPECT_EQ(demo_file_given, 1);
    EXPECT_EQ(parse({"", "x"}).diagnostics, "Too many files!\n");
}

// The one case here where text is produced and the program still runs, so a caller can't take a
// non-empty diagnostics string as failure.
TEST(Options, BikesOnlyPrintsItsNotice) {
    Parsed p = parse({"--bikes", "4", "--fugly"});
    EXPECT_EQ(p.status, OPTIONS_RUN);
    EXPECT_EQ(p.diagnostics, "--bikes doesn't do anything anymore\n");
    EXPECT_EQ(fugly, 1);
    // Had the option not consumed its argument, "4" would have become the demo file and this would
    // be 1.
    EXPECT_EQ(demo_file_given, 0);  // "4" was its value
}

// "--bogus" stands last on purpose: reading on would turn the result into OPTIONS_FAIL with a "bad
// option" text.
TEST(Options, OpenHomeEndsParsingAtOnce) {
    Parsed p = parse({"--fugly", "--open-home", "--bogus"});
    EXPECT_EQ(p.status, OPTIONS_OPEN_HOME);
    EXPECT_EQ(p.diagnostics, "");
}

TEST(Options, NoMmxTurnsDetectedMmxOff) {
    // Not done through parse(), because the flag must be set between the reset and the parsing,
    // and parse() runs the two back to back.
    options_reset();
    mmx_enabled = 1;
    char arg[] = "--nommx";
    char *argv[] = {arg, nullptr};
    std::string diagnostics;
    EXPECT_EQ(options_parse(1, argv, &diagnostics), OPTIONS_RUN);
    EXPECT_EQ(mmx_enabled, 0);
}

TEST(Options, MatchConsumesOnlyWhatBelongsToTheOption) {
    char a0[] = "--erode", a1[] = "5", a2[] = "--", a3[] = "x";
    char *argv[] = {a0, a1, a2, a3};
    // Starts with four arguments left and the end marker not yet seen. The array has no closing
    // null, so the count alone bounds what may be read.
    OptionCursor c = {4, argv, 0};
    const char *value = nullptr;
    // A failed match must leave the cursor where it is, since the same argument is then offered to
    // the next option name.
    EXPECT_EQ(opt_match(&c, "--detail", &value), 0);
    EXPECT_EQ(c.left, 4);
    EXPECT_EQ(opt_match(&c, "--erod", nullptr), 0);  // a flag must match whole
    EXPECT_EQ(opt_match(&c, "--erod", &value), 0);   // and so must a value option
    EXPECT_EQ(c.left, 4);
    // Name and value are consumed together, taking left from 4 to 2. The steps below continue from
    // this position, hence the ASSERT.
    ASSERT_EQ(opt_match(&c, "--erode", &value), 1);
    EXPECT_STREQ(value, "5");
    EXPECT_EQ(c.left, 2);
    // "--" ends the options for the first value option that sees it.
    EXPECT_EQ(opt_match(&c, "--erode", &value), 0);
    EXPECT_EQ(c.seen_end, 1);
    // The marker itself is consumed, 2 to 1, although the call reports no match; "x" remains.
    EXPECT_EQ(c.left, 1);
    // The name is equal to the argument, yet nothing matches once seen_end is set; this is what
    // keeps "-- --fugly" from turning the option on.
    EXPECT_EQ(opt_match(&c, "x", nullptr), 0);
}

}  // namespace
