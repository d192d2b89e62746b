// The bike setup: the stability table between its levels, the setup keys
// with their special cases, setup files and the names they accept, the
// appearance lists from the texture files, and the setup pushed into a bike.
#include "shell/bike_setup.h"
#include "core/stream.h"
#include "core/texture.h"
#include "shell/config.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_models.h"
#include "sim/physics_world.h"
#include "tests/support/fake_gl.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// The settings are globals shared by all tests, so each test starts from a folder of its own, the
// defaults and freshly built texture lists. The texture files have to exist before
// setup_textures_build() looks for them, and test_use_roots() has to come first so that it looks
// in this folder.
struct BikeSetup : ::testing::Test {
    TestFolder folder;
    std::string home, data;
    void SetUp() override {
        data = folder.path + "data/";
        test_write_file(data + "textures/" + setup_bike_texture_prefix("crf250(2008)") + "blue.png", "");
        // With the prefix "crf250-" this is crf250-blue_norm.png, a companion of crf250-blue.png.
        // It must not turn up as a graphics option of its own, nor must the "_spec" file below.
        test_write_file(data + "textures/" + setup_bike_texture_prefix("crf250(2008)") + "blue_norm.png", "");
        test_write_file(data + "rider_body-red.png", "");
        test_write_file(data + "rider_body-red_spec.png", "");
        // The name contains ".png" but does not end with it, so "green" must stay out of the rider
        // list.
        test_write_file(data + "rider_body-green.png.txt", "");
        test_write_file(data + "rider_head-red.png", "");
        home = test_use_roots(folder.path + "xdg/", data);
        setup_reset_defaults();
        setup_textures_build();
    }
};

// The setting is held by pointer, so its value is read after the stability has been applied and
// not when the table is built.
struct StabilityCase {
    int stability;
    const SettingFloat *setting;
    double value;
};

// The blend is not one straight line from 0 to 100. Roll limit angle is 90 at 0 and 35 at 100,
// which would make 62.5 at 50, but 42.5 is expected. Direct steering is still 0.5 at 90, where a
// straight line would give 0.1.
TEST_F(BikeSetup, StabilityBlendsBetweenLevels) {
    const StabilityCase cases[] = {
        {100, &setup_roll_damping, 80},       {100, &setup_roll_limit_angle, 35},
        {100, &setup_roll_limit_factor, 32},  {100, &setup_direct_steering, 0},
        {100, &setup_restricted_lock, 5},     {100, &setup_land_damping_falloff, 0.25},
        {50, &setup_roll_damping, 65},        {50, &setup_roll_limit_angle, 42.5},
        {50, &setup_roll_limit_factor, 21},   {50, &setup_slow_damping_factor, 1.75},
        {0, &setup_direct_steering, 1},       {0, &setup_restricted_lock, 45},
        {0, &setup_roll_limit_angle, 90},     {0, &setup_land_damping_falloff, 0},
        {90, &setup_direct_steering, 0.5},    {90, &setup_roll_damping, 77.5},
        {10, &setup_restricted_lock, 30},     {30, &setup_land_damping_factor, 1.75},
        // Outside 0..100 the end levels hold.
        {-40, &setup_roll_damping, 40},       {250, &setup_roll_damping, 80},
        {100, &setup_leveling, 20},           {100, &setup_max_steering_force, 400},
    };
    for (const StabilityCase &c : cases) {
        setup_apply_stability(c.stability);
        EXPECT_NEAR(c.setting->value, c.value, 1e-5) << c.stability << " " << c.setting->label;
    }
}

TEST_F(BikeSetup, KeysAndTheirSpecialCases) {
    // A result of 0 means the key does not belong to the setup.
    EXPECT_EQ(setup_set_key("fov", "90"), 0);
    EXPECT_EQ(setup_set_key("Bike", "crf250"), 0);  // keys compare exactly

    setup_bike_texture.value = 0;
    // The short name is enough to find "crf250(2008)". Choosing the bike also refills the list of
    // graphics, here with "default" and "blue", so bike_texture can be matched only after the bike
    // is set.
    EXPECT_EQ(setup_set_key("bike", "crf250"), 1);
    EXPECT_STREQ(setting_choice_text(&setup_bike), "crf250(2008)");
    ASSERT_EQ(setup_bike_texture.count, 2);
    EXPECT_STREQ(setup_bike_texture.options[1], "blue");
    EXPECT_EQ(setup_set_key("bike_texture", "blue"), 1);
    EXPECT_EQ(setup_bike_texture.value, 1);
    // Choosing the bike again puts its graphics back to the first option.
    setup_set_key("bike", "crf250(2008)");
    EXPECT_EQ(setup_bike_texture.value, 0);
    // An unknown bike keeps the bike.
    setup_set_key("bike", "moped");
    EXPECT_STREQ(setting_choice_text(&setup_bike), "crf250(2008)");

    // Text that is too long is cut, not refused: the number to 3 characters, the name to 63.
    setup_set_key("number", "12345");
    EXPECT_EQ(setup_number.text, "123");
    setup_set_key("name", std::string(80, 'n').c_str());
    EXPECT_EQ(setup_name.text, std::string(63, 'n'));
    setup_set_key("max_dab_speed", "3");
    EXPECT_EQ(setup_max_dab_speed.value, 5);
    // NaN compares false with everything, so a plain test against a lower and an upper bound would
    // let it through.
    setup_set_key("max_dab_speed", "nan");
    EXPECT_EQ(setup_max_dab_speed.value, 5);
    // The option is spelled "Front Only", and the lower-case spelling does not select it.
    setup_set_key("stop_wheelies", "front only");
    EXPECT_STREQ(setting_choice_text(&setup_stop_wheelies), "No");

    // Stability fills the table; the handling keys written after it win.
    setup_set_key("stability", "50");
    EXPECT_EQ(setup_roll_damping.value, 65);
    setup_set_key("roll_damping", "77");
    EXPECT_EQ(setup_roll_damping.value, 77);
    // A stability that does not read leaves both alone.
    setup_set_key("stability", "high");
    EXPECT_EQ(setup_stability.value, 50);
    EXPECT_EQ(setup_roll_damping.value, 77);

    // Both keys are mirrored in globals of the bike controls. The values here are the opposite of
    // the defaults, so the checks after the reset show that it updates the globals as well as the
    // settings.
    setup_set_key("reverse_steering", "No");
    setup_set_key("sticky_dab", "Yes");
    EXPECT_EQ(bike_reversed_steering, 0);
    EXPECT_EQ(bike_sticky_sit_dab, 1);
    setup_reset_defaults();
    EXPECT_EQ(bike_reversed_steering, 1);
    EXPECT_EQ(bike_sticky_sit_dab, 0);
}

// The order matters when the text is read back. The bike comes before bike_texture because
// choosing a bike resets its graphics, and stability comes before the handling keys because it
// overwrites them.
TEST_F(BikeSetup, WritesTheFiftyTwoKeysInOrder) {
    std::string text;
    setup_write_text(&text);
    const char *const first[] = {"bike=", "name=Joe Motocross", "number=999", "rider_texture=default",
                                 "head_texture=default", "bike_texture=default", "wheel_texture=default",
                                 "stability=100.000000", "leveling=20.000000"};
    size_t at = 0;
    int lines = 0;
    // Each newline ends one counted line, so a last line without one would be missed and the count
    // would fall short of 52.
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, lines++) {
        if (lines < 9) {
            EXPECT_EQ(text.compare(at, strlen(first[lines]), first[lines]), 0) << text.substr(at, end - at);
        }
    }
    EXPECT_EQ(lines, 52);
    // The leading newline ties the match to the start of a line, and the single string requires
    // the three keys to follow each other directly.
    EXPECT_NE(text.find("\narcade=Yes\nfront_brake=Antilock\nrear_brake=Normal\n"), std::string::npos);
    EXPECT_NE(text.find("\nrider_mass_distribution=0.330000\n"), std::string::npos);
}

TEST_F(BikeSetup, SetupFilesRoundTripUnderTheirFolder) {
    setup_set_key("bike", "crf250");
    setup_set_key("bike_texture", "blue");
    setup_set_key("rider_texture", "red");
    setup_set_key("stability", "30");
    // At stability 30 the table has its own value for this key. 12.5 survives the round trip only
    // if the file's stability is applied before it.
    setup_set_key("restricted_lock", "12.5");
    setup_set_key("fork_rebound_adjustment", "80");
    std::string before;
    setup_write_text(&before);
    ASSERT_EQ(setup_file_write("race day"), 1);
    EXPECT_EQ(test_read_file(home + "setups/race day"), before);

    setup_reset_defaults();
    // The graphics list depends on the chosen bike, so it is rebuilt after the reset. Reading the
    // file then has to choose the bike again before "blue" can be selected.
    setup_bike_textures_rebuild();
    ASSERT_EQ(setup_file_read("race day"), 1);
    std::string after;
    setup_write_text(&after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(setup_file_read("missing"), 0);

    // Other keys in a setup file are ignored; lines without '=' too.
    test_write_file(home + "setups/mixed", "fov=20\nnumber=7\njust text\n");
    ASSERT_EQ(setup_file_read("mixed"), 1);
    EXPECT_EQ(setup_number.text, "7");
}

TEST_F(BikeSetup, SetupNamesStayInsideTheirFolder) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"mine", true},     {"my setup.txt", true}, {"", false},        {"..", false},
        {"../config", false}, {"a/b", false},       {"a\\b", false},    {"x..y", false},
        {std::string(1015, 's'), true}, {std::string(1016, 's'), false},
    };
    for (const Case &c : cases) {
        std::string file;
        EXPECT_EQ(setup_file_name(c.name.c_str(), &file) == 1, c.ok) << c.name.size() << " " << c.name.substr(0, 20);
        if (c.ok) {
            EXPECT_EQ(file, "@setups/" + c.name);
        }
    }
    // A real file sits where "../config" leads, so a read that left the setups folder would
    // succeed and a write would change the text compared below.
    test_write_file(home + "config", "fov=1\n");
    EXPECT_EQ(setup_file_write("../config"), 0);
    EXPECT_EQ(setup_file_read("../config"), 0);
    EXPECT_EQ(test_read_file(home + "config"), "fov=1\n");
}

TEST_F(BikeSetup, AFailedSetupWriteKeepsTheOldFile) {
    ASSERT_EQ(setup_file_write("keep"), 1);
    std::string old = test_read_file(home + "setups/keep");
    // The changed number makes the new text differ from the old, otherwise an overwritten file
    // would look the same.
    setup_set_key("number", "55");
    // A directory cannot be opened as a file for writing, so taking the name keep.new makes the
    // write fail before "keep" is replaced.
    ASSERT_EQ(mkdir((home + "setups/keep.new").c_str(), 0755), 0);
    EXPECT_EQ(setup_file_write("keep"), 0);
    EXPECT_EQ(test_read_file(home + "setups/keep"), old);
}

TEST_F(BikeSetup, AppearanceListsFromTheTextureFiles) {
    ASSERT_EQ(setup_rider_textures.names.size(), 2u);
    EXPECT_STREQ(setup_rider_textures.names[0], "default");
    // Names and paths run in parallel, and entry 0 is the built-in choice without a file.
    EXPECT_EQ(setup_rider_textures.paths[0], nullptr);
    EXPECT_STREQ(setup_rider_textures.names[1], "red");
    EXPECT_STREQ(setup_rider_textures.paths[1], "@rider_body-red.png");
    // The setting points straight into the vector's storage. Whenever the list grows or is
    // rebuilt, the pointer has to be set again or it may dangle.
    EXPECT_EQ(setup_rider_texture.options, setup_rider_textures.names.data());
    EXPECT_EQ(setup_wheel_texture.count, 1);

    TextureVariants list;
    texture_variants_list(&list, setup_bike_texture_prefix("crf250(2008)").c_str());
    ASSERT_EQ(list.names.size(), 2u);
    EXPECT_STREQ(list.names[1], "blue");
    EXPECT_EQ(std::string(list.paths[1]), "@textures/" + setup_bike_texture_prefix("crf250(2008)") + "blue.png");
    EXPECT_EQ(setup_bike_texture_prefix("no such bike"), "");
    EXPECT_EQ(setup_bike_texture_prefix("crf250(2008)"), "crf250-");
}

// The fake GL hooks and the physics world are in place before bike_create(), and TearDown frees
// the bike while both still exist.
struct BikeSetupOnABike : BikeSetup {
    Bike *bike = nullptr;
    void SetUp() override {
        BikeSetup::SetUp();
        tex_gl_hooks = &test_fake_tex_gl;
        physics_world_create();
        bike = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
    }
    void TearDown() override {
        bike_free(bike);
        physics_world_destroy();
        tex_gl_hooks = nullptr;
    }
};

TEST_F(BikeSetupOnABike, EverySettingReachesTheBikeConverted) {
    const BikeModel &m = bike->model;
    setup_set_key("roll_limit_angle", "90");
    setup_set_key("restricted_lock", "30");
    setup_set_key("max_dab_speed", "5");
    setup_set_key("stop_wheelies", "Yes");
    // Front and rear are the reverse of the defaults, Antilock and Normal, so brakes that were
    // swapped or never applied would show.
    setup_set_key("front_brake", "Normal");
    setup_set_key("rear_brake", "Antilock");
    setup_set_key("auto_shift", "No");
    setup_set_key("rear_sprocket_adjustment", "-2");
    setup_set_key("fork_compression_adjustment", "100");
    setup_set_key("fork_rebound_adjustment", "0");
    setup_set_key("fork_spring_rate_adjustment", "100");
    setup_set_key("shock_rebound_adjustment", "50");
    setup_set_key("rider_yspring", "20");
    setup_set_key("rider_zdamping", "70");
    setup_set_key("leveling", "33");
    bike_apply_setup(bike);
    EXPECT_NEAR(bike->roll_limit_angle, M_PI / 2, 1e-6);
    EXPECT_NEAR(bike->restricted_lock, M_PI / 6, 1e-6);
    // 22/15 is the ratio of feet per second to miles per hour, so 5 becomes about 7.33.
    EXPECT_NEAR(bike->max_dab_speed, 5 * 22.0 / 15, 1e-5);
    EXPECT_EQ(bike->leveling, 33);
    // "Yes" sets both bits, 2 + 4 = 6.
    EXPECT_EQ(bike->flags & (BIKE_FLAG_WHEELIE_CUT | BIKE_FLAG_STOPPIE_GUARD), 6);
    EXPECT_EQ(bike->flags & BIKE_FLAG_FRONT_ANTILOCK, 0);
    EXPECT_NE(bike->flags & BIKE_FLAG_REAR_ANTILOCK, 0);
    EXPECT_EQ(bike->flags & BIKE_FLAG_AUTO_SHIFT, 0);
    EXPECT_NE(bike->flags & BIKE_FLAG_ARCADE, 0);
    // The adjustment of -2 is counted in teeth: 48 - 2 = 46 over 13.
    EXPECT_FLOAT_EQ(bike->final_ratio, 46.0f / 13.0f);
    // Damping adjustments scale the model's value: 0 halves it, 50 keeps it and 100 doubles it.
    // The spring rate instead moves within the model's range, with 100 at its upper end.
    EXPECT_FLOAT_EQ(bike->fork_compression, 2 * m.fork_compression_damping);
    EXPECT_FLOAT_EQ(bike->fork_rebound, 0.5f * m.fork_rebound_damping);
    EXPECT_FLOAT_EQ(bike->fork_spring, m.fork_spring_range[1]);
    EXPECT_FLOAT_EQ(bike->shock_rebound, m.shock_rebound_damping);
    EXPECT_FLOAT_EQ(bike->rider_yspring, 0.2f);
    EXPECT_FLOAT_EQ(bike->rider_zdamping, 0.7f);

    // "Front Only" gives the value 2: only the second of the two bits; the
    // server can forbid arcade physics.
    setup_set_key("stop_wheelies", "Front Only");
    setup_no_arcade = 1;
    // Applying again has to clear bits as well as set them, since the wheelie cut and arcade bits
    // are still on from the first call.
    bike_apply_setup(bike);
    EXPECT_EQ(bike->flags & (BIKE_FLAG_WHEELIE_CUT | BIKE_FLAG_STOPPIE_GUARD), BIKE_FLAG_STOPPIE_GUARD);
    EXPECT_EQ(bike->flags & BIKE_FLAG_ARCADE, 0);
    // This global outlives the test, so it is put back by hand. The EXPECT checks above do not
    // return on failure, so this line is still reached.
    setup_no_arcade = 0;

    setup_set_key("max_dab_speed", "20");
    bike_apply_setup(bike);
    EXPECT_NEAR(bike->max_dab_speed, 20 * 22.0 / 15, 1e-5);
}

}  // namespace
