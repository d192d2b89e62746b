// The configuration file: every key read and written back unchanged, keys
// that are ignored, values clamped or refused, the graphics presets, the
// render values derived from the settings, and a write that fails without
// harming the file already there.
#include "shell/config.h"
#include "core/stream.h"
#include "core/util.h"
#include "platform/vexa_window.h"
#include "shell/bike_setup.h"
#include "shell/bindings.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "sim/bike_controls.h"
#include "sim/bike_models.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <string>
#include <sys/stat.h>

namespace {

// Follows settings from text to the values the program uses and back. Most tests write a config
// file into a folder of their own, let config_read put it into the global settings, and look at
// those or at the text written from them again; the last ones set the records directly and derive
// the render values. SetUp makes the texture files and display modes first, because texture and
// video mode choices are matched by text against options built from them. The settings are
// globals, so it also resets them, which lets a test call it again to start over.
struct ConfigTest : ::testing::Test {
    TestFolder folder;
    std::string home;
    std::string data;

    void SetUp() override {
        data = folder.path + "data/";
        // Appearance textures, so that the texture keys have options to match.
        test_write_file(data + "rider_body-red.png", "");
        // The options are the parts of the names between the dash and ".png": wheels-gold.png is
        // what lets "wheel_texture=gold" match. The files can be empty, since only the names count
        // here.
        test_write_file(data + "rider_head-blue.png", "");
        test_write_file(data + "wheels-gold.png", "");
        test_write_file(data + second_model_prefix() + "alt1.png", "");
        home = test_use_roots(folder.path + "xdg/", data);
        const VexaDisplayMode modes[] = {{1024, 768, 32}, {800, 600, 32}, {0, 0, 0}};
        video_modes_fill(modes);
        options_reset();
        config_reset_defaults();
        setup_reset_defaults();
        bindings_reset_defaults();
        setup_textures_build();
    }

    // Takes the second model and not the first, so that full_config names another bike than the
    // default; the list needs two models for this.
    static const char *second_model() { return bike_model_list()[1]->name; }
    static std::string second_model_prefix() { return setup_bike_texture_prefix(second_model()); }

    void read_text(const std::string &text) {
        test_write_file(home + "config", text);
        ASSERT_EQ(config_read(), 1);
    }
};

// A file in which every key holds a value other than its default, in the
// order the writer uses: reading it and writing again must give it back.
std::string full_config() {
    // The comparison is on the whole text, so spelling, order and number format count: settings
    // that can hold a fraction have six decimals, as in minutes=12.000000, plain integers such as
    // xres have none. A key added to the writer has to be added here at the same place.
    std::string t =
        "xres=800\nyres=600\ndraw_fps=1\ndraw_time=1\ndraw_ping=0\nspy=1\n"
        "track=tracks/mudflats\nrecord=Yes\nskill=Expert\nminutes=12.000000\nlaps=7.000000\n";
    static const char *const gates[] = {"Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)", "Empty"};
    // Neighbouring slots get different gates, so a value stored one slot off shows: slot07 has 7 %
    // 5 = 2, which is "Robot (2 stroke)". The number is padded to two digits, as the reader does
    // not take "slot5".
    for (int i = 0; i < 40; i++) {
        char line[64];
        snprintf(line, sizeof line, "slot%02d=%s\n", i, gates[i % 5]);
        t += line;
    }
    t += "ghost_fade_distance=25.000000\ntime_trial_abort=No\n";
    t += std::string("bike=") + bike_model_list()[1]->name + "\n";
    t += "name=Ada Rider\nnumber=42\nrider_texture=red\nhead_texture=blue\nbike_texture=alt1\n"
         "wheel_texture=gold\nstability=50.000000\nleveling=21.000000\nroll_damping=61.000000\n"
         "roll_limit_angle=91.000000\nroll_limit_factor=11.000000\nsteering_damping=46.000000\n"
         "steering_strength=76.000000\nmax_steering_force=405.000000\ndirect_steering=0.375000\n"
         "slow_damping_speed=41.000000\nslow_damping_factor=2.250000\nland_damping_falloff=0.062500\n"
         "land_damping_factor=1.250000\nfull_lock_speed=11.000000\nrestricted_lock_speed=51.000000\n"
         "restricted_lock=12.125000\narcade=No\nfront_brake=Normal\nrear_brake=Antilock\n"
         "stop_wheelies=Front Only\nauto_shift=No\nauto_dab=No\nsticky_dab=Yes\n"
         "reverse_steering=No\nlean_indicator=No\nauto_clutch_rpms=4200.000000\n"
         "brake_torque=300.000000\nrear_brake_torque=180.000000\nmax_dab_speed=12.000000\n"
         "front_sprocket_adjustment=-1.000000\nrear_sprocket_adjustment=2.000000\n"
         "fork_compression_adjustment=10.000000\nfork_rebound_adjustment=20.000000\n"
         "fork_spring_rate_adjustment=30.000000\nfork_preload_adjustment=40.000000\n"
         "fork_oil_level_adjustment=60.000000\nshock_compression_adjustment=70.000000\n"
         "shock_rebound_adjustment=80.000000\nshock_spring_rate_adjustment=90.000000\n"
         "shock_preload_adjustment=15.000000\nrider_yspring=25.000000\nrider_ydamping=35.000000\n"
         "rider_zspring=45.000000\nrider_zdamping=55.000000\nrider_mass_distribution=0.450000\n";
    t += "video_mode=800x600\nserver_name=race.example.org\n";
    for (int i = 0; i < 16; i++) {
        char line[64];
        snprintf(line, sizeof line, "server_name_hist%02d=host%d.example\n", i, i * 7);
        t += line;
    }
    t += "ground_detail=90.000000\nground_texture_detail=7.000000\nground_texture_dim=512x512\n"
         "ground_mipmaps=No\ntexture_compress=Always\nrender_texture=Shaders/Copy\nuse_shader=No\n"
         "roost_density=500.000000\nlens_flare=No\nreflections=No\nhide_rider=Yes\nrigid_camera=Yes\n"
         "model_detail=75.000000\nmodel_texture_detail=8.000000\nfov=90.000000\n"
         "first_person_height=0.250000\nfirst_person_angle=12.000000\nthird_person_height=7.000000\n"
         "third_person_distance=15.000000\nvolume=6.000000\nplayback_mode=Race Against\n"
         "billboard_optimize_lookahead=12\nmessage_lines=9\n";
    t += "throttle_key=(0.062500,0.937500)Joystick1 axis 2\n"
         "front_brake_key=(-0.062500,-0.937500)Joystick1 axis 1\n"
         "rear_brake_key=(k)a\nleft_key=(k)keypad 4\nright_key=(k)keypad 6\nclutch_key=(k)q\n"
         "upshift_key=(k)w\ndownshift_key=(k)e\ndab_key=(k)space\nback_up_key=(k)r\n"
         "lean_forward_key=(k)f\nlean_backward_key=(k)g\npause_key=(k)p\nstep_key=(k)o\n"
         "rewind_key=(k)i\nskip_key=(k)u\nprev_key=(k)y\nnext_key=(k)h\nconsole_key=(k)j\n"
         "screenshot_key=(k)k\n";
    return t;
}

TEST_F(ConfigTest, EveryKeyReadsAndWritesBackUnchanged) {
    const std::string text = full_config();
    read_text(text);
    std::string written;
    config_write_text(&written);
    EXPECT_EQ(written, text);
    // The readers of the plain integers see them where they look.
    EXPECT_EQ(xres, 800);
    EXPECT_EQ(messagelines, 9);
    EXPECT_EQ(video_mode_choice, 3);
    EXPECT_EQ(config_track, "tracks/mudflats");
    EXPECT_EQ(bike_sticky_sit_dab, 1);
    EXPECT_EQ(bike_reversed_steering, 0);

    // The same through the file itself, which is replaced whole.
    ASSERT_EQ(config_write(), 1);
    EXPECT_EQ(test_read_file(home + "config"), text);
    // The new text goes to config.new first, which takes the place of config at the end; none may
    // be left over.
    EXPECT_FALSE(test_file_exists(home + "config.new"));
}

TEST_F(ConfigTest, WithoutAFileEveryDefaultStays) {
    EXPECT_EQ(config_read(), 0);
    // The twelve preset settings hold the Compatibility column.
    EXPECT_EQ(config_ground_detail.value, 70);
    EXPECT_EQ(config_ground_texture_detail.value, 9);
    EXPECT_STREQ(setting_choice_text(&config_ground_texture_dim), "64x64");
    EXPECT_STREQ(setting_choice_text(&config_ground_mipmaps), "Yes");
    EXPECT_STREQ(setting_choice_text(&config_texture_compress), "No");
    EXPECT_STREQ(setting_choice_text(&config_render_texture), "Software");
    EXPECT_STREQ(setting_choice_text(&config_use_shader), "Yes");
    EXPECT_EQ(config_model_detail.value, 50);
    EXPECT_EQ(config_model_texture_detail.value, 9);
    EXPECT_EQ(config_roost_density.value, 1000);
    EXPECT_STREQ(setting_choice_text(&config_lens_flare), "Yes");
    EXPECT_STREQ(setting_choice_text(&config_reflections), "Yes");
    // Gates 18, 19, 21, 22, 23 robots, gate 20 the player.
    for (int i = 0; i < CONFIG_GATE_SLOTS; i++) {
        // The index counts from 0 and the gate from 1: index 17 is Gate 18 and index 19 is Gate
        // 20. The player is tested first because 19 lies inside the robots' 17 to 22.
        const char *want = i == 19 ? "Human" : (i >= 17 && i <= 22) ? "Robot" : "Empty";
        EXPECT_STREQ(setting_choice_text(&config_gate_slots[i]), want) << config_gate_slots[i].label;
    }
    EXPECT_STREQ(config_gate_slots[39].label, "Gate 40");
    EXPECT_STREQ(setting_choice_text(&config_video_mode), "Default Fullscreen");
    EXPECT_EQ(config_track, "rabbithill");
    EXPECT_FALSE(config_server_name.text.empty());
}

// The kind says what record points at and which of number and text is compared. The test casts by
// it without a check, so a wrong letter reads the wrong type.
struct ValueCase {
    const char *lines;
    const void *record;  // a SettingFloat or SettingChoice, or an int
    char kind;           // 'f' float, 'c' choice text, 'i' int
    double number;
    const char *text;
};

// use_fbo is a second key for the render method: No sets "Hardware/Copy", Yes sets
// "Hardware/Direct", and a render_texture line after it replaces that. Gate slots run from slot00
// to slot39, so slot40 changes nothing and does not wrap round to slot 0.
TEST_F(ConfigTest, ValuesAreClampedOrRefusedOneByOne) {
    // Numbers out of range move to the nearest limit: fov=500 gives 170, -inf gives 10, and
    // laps=1e999, which overflows to infinity, gives 50. Text without a number, or NaN, leaves the
    // default, while words after a number are passed over. Choices need the exact text, so a small
    // letter or a trailing blank is refused, but the carriage return before the newline is removed
    // first. The plain integers here are not held to a range: -3 stays, and a number too large
    // becomes INT_MAX.
    const ValueCase cases[] = {
        {"fov=500\n", &config_fov, 'f', 170, nullptr},
        {"fov=wide\n", &config_fov, 'f', 110, nullptr},
        {"fov=nan\n", &config_fov, 'f', 110, nullptr},
        {"fov=-inf\n", &config_fov, 'f', 10, nullptr},
        {"fov=95.5 degrees\n", &config_fov, 'f', 95.5, nullptr},
        {"laps=1e999\n", &config_laps, 'f', 50, nullptr},
        {"third_person_distance=1\n", &config_third_person_distance, 'f', 5, nullptr},
        {"skill=expert\n", &config_skill, 'c', 0, "Novice"},
        {"skill=Expert \n", &config_skill, 'c', 0, "Novice"},
        {"skill=Expert\r\n", &config_skill, 'c', 0, "Expert"},
        {"video_mode=640x480\n", &config_video_mode, 'c', 0, "Default Fullscreen"},
        {"slot05=Robot (2 stroke)\n", &config_gate_slots[5], 'c', 0, "Robot (2 stroke)"},
        {"slot5=Robot\n", &config_gate_slots[5], 'c', 0, "Empty"},
        {"slot40=Robot\n", &config_gate_slots[0], 'c', 0, "Empty"},
        // A blank before '=' makes another key.
        {"fov =30\n", &config_fov, 'f', 110, nullptr},
        {"fov30\n", &config_fov, 'f', 110, nullptr},
        {"use_fbo=No\n", &config_render_texture, 'c', 0, "Hardware/Copy"},
        {"use_fbo=Yes\n", &config_render_texture, 'c', 0, "Hardware/Direct"},
        {"use_fbo=No\nrender_texture=Shaders/Direct\n", &config_render_texture, 'c', 0, "Shaders/Direct"},
        {"ground_texture_distance=5\n", &config_ground_detail, 'f', 70, nullptr},
        {"xres=1280\n", &xres, 'i', 1280, nullptr},
        {"xres=wide\n", &xres, 'i', 640, nullptr},
        {"xres=99999999999\n", &xres, 'i', INT_MAX, nullptr},
        {"message_lines=-3\n", &messagelines, 'i', -3, nullptr},
        // The first '=' splits; the rest belongs to the value.
        {"skill==Expert\n", &config_skill, 'c', 0, "Novice"},
    };
    for (const ValueCase &c : cases) {
        // Every row needs the defaults back. Otherwise the 170 left by "fov=500" would still be
        // there when "fov=wide" expects the default of 110.
        SetUp();
        read_text(c.lines);
        if (c.kind == 'f')
            EXPECT_EQ(((const SettingFloat *)c.record)->value, c.number) << c.lines;
        else if (c.kind == 'c')
            EXPECT_STREQ(setting_choice_text((const SettingChoice *)c.record), c.text) << c.lines;
        else
            EXPECT_EQ(*(const int *)c.record, (int)c.number) << c.lines;
    }
}

TEST_F(ConfigTest, TextValuesAreBoundedAndNamesStayInsideTheRoots) {
    // The two server texts treat length differently: the name is cut to 127 characters, while a
    // history entry is taken whole at 126 and dropped at 127.
    std::string hist126(126, 'h'), hist127(127, 'h'), server(200, 's');
    read_text("server_name_hist00=" + hist126 + "\nserver_name_hist01=" + hist127 + "\nserver_name=" +
              server + "\ntrack=../outside\n");
    EXPECT_EQ(config_server_history[0], hist126);
    EXPECT_EQ(config_server_history[1], "");
    EXPECT_EQ(config_server_name.text, std::string(127, 's'));
    // Names leading out of the roots, by ".." here and by a leading slash below, are refused and
    // the default track stays.
    EXPECT_EQ(config_track, "rabbithill");

    read_text("track=/etc\n");
    EXPECT_EQ(config_track, "rabbithill");
}

TEST_F(ConfigTest, AnOverlongLineIsDroppedWholeAndUnknownKeysIgnored) {
    // Its tail must not be read as a line of its own.
    std::string text = "fov=20\n" "name=" + std::string(1100, 'x') + "fov=150\n" "colour=blue\n" "laps=9\n";
    // The name line is 5 + 1100 + 7 = 1112 characters long. It must change neither the name nor,
    // through the "fov=150" at its end, the fov read before it, and the lines behind it still
    // count.
    read_text(text);
    EXPECT_EQ(config_fov.value, 20);
    EXPECT_EQ(setup_name.text, "Joe Motocross");
    EXPECT_EQ(config_laps.value, 9);
    // 1023 characters are a line; 1024 are not.
    read_text("number=" + std::string(1016, '7') + "\n" "name=" + std::string(1019, 'y') + "\n");
    // The number line is 7 + 1016 = 1023 characters and is read, with the value cut to three
    // digits; the name line is 5 + 1019 = 1024 and is dropped.
    EXPECT_EQ(setup_number.text, "777");
    EXPECT_EQ(setup_name.text, "Joe Motocross");
    // The result tells whether the key is known, not whether the value was taken: a refused value
    // still gives 1.
    EXPECT_EQ(config_set_key("colour", "blue"), 0);
    EXPECT_EQ(config_set_key("stability", "x"), 1);  // a setup key, refused value
    EXPECT_EQ(config_set_key("fov", "x"), 1);
}

TEST_F(ConfigTest, LineReaderKeepsTheValueAfterTheFirstEquals) {
    // Both carriage returns at the end of the first line go, a line without '=' is passed over, an
    // empty key is handed on as it is, and the last line needs no newline.
    test_write_file(folder.path + "lines", "a=b=c\r\r\nno equals\n=empty key\nlast=unterminated");
    Stream *s = stream_new((folder.path + "lines").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    std::string k, v;
    std::vector<std::pair<std::string, std::string>> got;
    while (config_line_next(s, &k, &v)) got.push_back({k, v});
    stream_delete(s);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"a", "b=c"}, {"", "empty key"}, {"last", "unterminated"}};
    EXPECT_EQ(got, want);
}

TEST_F(ConfigTest, AFailedWriteKeepsTheOldFile) {
    test_write_file(home + "config", "fov=33\n");
    // The new file cannot be made: a folder stands in its place.
    ASSERT_EQ(mkdir((home + "config.new").c_str(), 0755), 0);
    EXPECT_EQ(config_write(), 0);
    // Since the text is not written into config directly, failing to make config.new leaves the
    // old settings in place. The caller learns of the failure from the 0 above.
    EXPECT_EQ(test_read_file(home + "config"), "fov=33\n");
}

TEST_F(ConfigTest, AWrittenValueCannotStartALineOfItsOwn) {
    // Set in memory, as a value read from a line of the file cannot contain a newline. Written out
    // as it is, the second half would be read back as a setting of its own the next time.
    config_server_name.text = "host\nfov=11";
    config_server_history[3] = "old\rxres=1";
    std::string text;
    config_write_text(&text);
    EXPECT_NE(text.find("server_name=host\n"), std::string::npos);
    EXPECT_NE(text.find("server_name_hist03=old\n"), std::string::npos);
    EXPECT_EQ(text.find("\nfov=11\n"), std::string::npos);
    EXPECT_EQ(text.find("\nxres=1\n"), std::string::npos);
}

struct PresetRow {
    int preset;
    double ground_detail, ground_levels;
    const char *dim, *mipmaps, *compress, *method, *shader;
    double model_detail, model_texture, roost;
    const char *flares, *reflections;
};

TEST_F(ConfigTest, PresetsFillTheTwelveSettings) {
    const PresetRow rows[] = {
        {GRAPHICS_PRESET_COMPATIBILITY, 70, 9, "64x64", "Yes", "No", "Software", "Yes", 50, 9, 1000, "Yes", "Yes"},
        {GRAPHICS_PRESET_HIGH_FPS, 50, 7, "64x64", "Yes", "Yes", "Hardware/Direct", "No", 25, 7, 0, "No", "No"},
        {GRAPHICS_PRESET_NORMAL, 70, 9, "128x128", "Yes", "Yes", "Shaders/Direct", "Yes", 50, 9, 1000, "Yes", "Yes"},
        {GRAPHICS_PRESET_HIGH_DETAIL, 90, 10, "256x256", "Yes", "No", "Shaders/Direct", "Yes", 75, 10, 1000, "Yes", "Yes"},
    };
    for (const PresetRow &r : rows) {
        // Another preset goes first, so a setting that the preset under test fails to fill keeps a
        // foreign value where the two differ: for Normal, the roost density would stay at the 0 of
        // High FPS instead of 1000.
        config_preset_apply(GRAPHICS_PRESET_HIGH_FPS == r.preset ? GRAPHICS_PRESET_HIGH_DETAIL : GRAPHICS_PRESET_HIGH_FPS);
        config_preset_apply(r.preset);
        EXPECT_EQ(config_ground_detail.value, r.ground_detail) << r.preset;
        EXPECT_EQ(config_ground_texture_detail.value, r.ground_levels) << r.preset;
        EXPECT_STREQ(setting_choice_text(&config_ground_texture_dim), r.dim) << r.preset;
        EXPECT_STREQ(setting_choice_text(&config_ground_mipmaps), r.mipmaps) << r.preset;
        EXPECT_STREQ(setting_choice_text(&config_texture_compress), r.compress) << r.preset;
        EXPECT_STREQ(setting_choice_text(&config_render_texture), r.method) << r.preset;
        EXPECT_STREQ(setting_choice_text(&config_use_shader), r.shader) << r.preset;
        EXPECT_EQ(config_model_detail.value, r.model_detail) << r.preset;
        EXPECT_EQ(config_model_texture_detail.value, r.model_texture) << r.preset;
        EXPECT_EQ(config_roost_density.value, r.roost) << r.preset;
        EXPECT_STREQ(setting_choice_text(&config_lens_flare), r.flares) << r.preset;
        EXPECT_STREQ(setting_choice_text(&config_reflections), r.reflections) << r.preset;
    }
}

// The first eight fields are the settings, with choices given as option indices; the rest is what
// must be derived from them.
struct DeriveRow {
    double ground_detail, ground_levels;
    int dim, compress;
    double model_detail, model_texture, roost;
    int reflections;
    // expected
    float terrain_detail;
    int ground_reduction, tile, model_reduction, compression;
    float lod_scale, lod_bias;
    int roost_frequency, reflections_on;
};

TEST_F(ConfigTest, RenderValuesFollowTheSettings) {
    // Terrain detail is 0.125 / ground detail, so 100 gives 0.00125. A texture reduction is 10
    // minus the levels, with the fraction cut off after subtracting: 10 - 3.7 = 6.3 gives 6. The
    // tile size is 32 doubled once per step of dim, so 3 gives 256.
    const DeriveRow rows[] = {
        // The Compatibility column gives what options_reset starts with.
        {70, 9, 1, 0, 50, 9, 1000, 1, 0.125f / 70, 1, 64, 1, 0, 1, 0, 1000, 1},
        {50, 7, 1, 1, 25, 7, 0, 0, 0.125f / 50, 3, 64, 3, 1, 1.5f * 1.5f * 1.5f, 12.5f, 0, 0},
        {90, 10, 3, 0, 75, 10, 1000, 1, 0.125f / 90, 0, 256, 0, 0, 0.5f, 0, 1000, 1},
        // Levels truncate towards zero; the coarsest model detail cubes its scale.
        {100, 3.7, 5, 2, 0, 0.5, 995, 1, 0.00125f, 6, 1024, 9, 2, 8, 50, 995, 1},
        {1, 0, 0, 0, 100, 10, 0, 0, 0.125f, 10, 32, 0, 0, 0, 0, 0, 0},
        {70, 9, 1, 0, 10, 9, 12.9, 1, 0.125f / 70, 1, 64, 1, 0, 1.8f * 1.8f * 1.8f, 50, 12, 1},
    };
    for (const DeriveRow &r : rows) {
        config_ground_detail.value = r.ground_detail;
        config_ground_texture_detail.value = r.ground_levels;
        config_ground_texture_dim.value = r.dim;
        config_texture_compress.value = r.compress;
        config_model_detail.value = r.model_detail;
        config_model_texture_detail.value = r.model_texture;
        config_roost_density.value = r.roost;
        config_reflections.value = r.reflections;
        config_render_values_derive();
        SCOPED_TRACE(testing::Message() << "ground " << r.ground_detail << " model " << r.model_detail);
        EXPECT_FLOAT_EQ(terrain_detail, r.terrain_detail);
        EXPECT_EQ(ground_texture_reduction, r.ground_reduction);
        EXPECT_EQ(ground_tile_size, r.tile);
        EXPECT_EQ(model_texture_reduction, r.model_reduction);
        EXPECT_EQ(texture_compression, r.compression);
        EXPECT_FLOAT_EQ(model_lod_scale, r.lod_scale);
        EXPECT_FLOAT_EQ(model_lod_bias, r.lod_bias);
        EXPECT_EQ(roost_frequency, r.roost_frequency);
        EXPECT_EQ(reflections_on, r.reflections_on);
    }
    // No ground detail at all: the coarsest terrain, not a NaN.
    config_ground_detail.value = 0;
    config_render_values_derive();
    EXPECT_TRUE(std::isinf(terrain_detail));
}

TEST_F(ConfigTest, TheCompatibilityRenderValuesAreTheInitialOnes) {
    options_reset();
    // Copies are taken because deriving overwrites the same globals. The integers are small enough
    // to fit a float exactly, so one array can hold them all.
    const float before[] = {terrain_detail, (float)ground_texture_reduction, (float)ground_tile_size,
                            (float)model_texture_reduction, (float)texture_compression, model_lod_scale,
                            model_lod_bias, (float)roost_frequency, (float)reflections_on};
    config_preset_apply(GRAPHICS_PRESET_COMPATIBILITY);
    config_render_values_derive();
    const float after[] = {terrain_detail, (float)ground_texture_reduction, (float)ground_tile_size,
                           (float)model_texture_reduction, (float)texture_compression, model_lod_scale,
                           model_lod_bias, (float)roost_frequency, (float)reflections_on};
    // Compared exactly, not nearly: the starting values in options_reset and the Compatibility
    // preset describe one state, and a change to either has to be made in both.
    for (size_t i = 0; i < sizeof before / sizeof before[0]; i++) EXPECT_EQ(before[i], after[i]) << i;
}

}  // namespace
