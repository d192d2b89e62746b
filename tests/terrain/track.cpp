// The track folder loader: a whole folder in its order, the lighting,
// cameras and flaggers readers, the built-in lighting for a track without
// "lighting", a failed load leaving nothing behind, and names that would
// reach outside the data roots.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/overlay.h"
#include "core/texture.h"
#include "core/util.h"
#include "tests/support/console.h"
#include "tests/support/fake_gl.h"
#include "tests/support/files.h"
#include "tests/support/track_folder.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

namespace {

// Holds the colour by value, because fake_fog gets just a pointer and the tests look at the
// numbers after track_load has returned.
struct FogCall {
    float colour[4];
    float density;
};
// Kept outside the fixture, since fake_fog and fake_loading_screen are plain functions with no way
// to reach a fixture object. SetUp empties both lists, so the counts in a test start from zero.
std::vector<FogCall> fog_calls;
void fake_fog(const float colour[4], float density)
{
    FogCall c = {{colour[0], colour[1], colour[2], colour[3]}, density};
    fog_calls.push_back(c);
}
std::vector<std::string> screens;
void fake_loading_screen(const char *message) { screens.push_back(message); }

// The header announces 2 x 2 pixels of three bytes each, hence the 12 bytes that follow it, all
// with the given value.
std::string ppm(int value) { return "P6\n2 2\n255\n" + std::string(12, (char)value); }

// Members are initialised in the order of declaration, so home and data must stay above home_dir,
// whose initialiser reads their paths.
struct TrackFixture : ::testing::Test {
    TestFolder home, data;
    std::string home_dir = test_use_roots(home.path, data.path);
    // The hooks have to be in place before the first load. The tests count fog calls exactly, so
    // nothing done here may leave an entry in fog_calls.
    void SetUp() override
    {
        tex_gl_hooks = &test_fake_tex_gl;
        track_gfx.fog_apply = fake_fog;
        track_gfx.loading_screen = fake_loading_screen;
        fog_calls.clear();
        screens.clear();
        lighting_set_defaults();
    }
    // The unload and the texture reset run while the fake GL is still installed; that is why
    // tex_gl_hooks is cleared last.
    void TearDown() override
    {
        track_unload();
        track_name.clear();
        track_gfx = TrackGfx();
        tex_reset_for_tests();
        tex_gl_hooks = nullptr;
    }
    // track_load takes no argument and finds the folder through the global track_name, so the
    // files and the name must both be there before the call. The result is 1 for a loaded track
    // and 0 for a failed one. A track from an earlier call is not unloaded here, which
    // FailedLoadLeavesNothingBehind makes use of.
    int load(const std::string &name, const TestTrackFolder &folder)
    {
        folder.write(data.path, name);
        track_name = name;
        return track_load();
    }
    // The casts must match the element type of each list. Assert the list's count before reading
    // an entry, so that a short list ends the test instead of giving a bad pointer.
    static const Billboard *billboard(int i) { return (const Billboard *)dynarray_get(&track_billboards, i); }
    static const Statue *statue(int i) { return (const Statue *)dynarray_get(&track_statues, i); }
    static const TrackCamera *camera(int i) { return (const TrackCamera *)dynarray_get(&track_cameras, i); }
    static const Flare *flare(int i) { return (const Flare *)dynarray_get(&track_flares, i); }
};

// Two start positions and gates 0 to 19, at x = 100 to 290 in steps of 10. Tests rely on 19 being
// the last valid gate number and on the two starting gates adding two statues.
std::string twenty_gates()
{
    std::string s = "startinggate:\n[100 0 100] 0\n[110 0 100] 0\ncheckpoints:\n";
    for (int k = 0; k < 20; k++) s += "10 [" + std::to_string(100 + 10 * k) + " 0 200] [0 0 1]\n";
    s += "firstlap:\n0 1 2\nnormallap:\n";
    for (int k = 0; k < 20; k++) s += std::to_string(k) + " ";
    return s + "\n";
}

// Nothing of a track is left: no terrain, objects, boards, flares, cameras,
// gates, start slots or line storage.
void expect_no_track_left()
{
    EXPECT_EQ(current_terrain->heights, nullptr);
    EXPECT_EQ(track_billboards.count, 0);
    EXPECT_EQ(track_billboard_sort.count, 0);
    EXPECT_EQ(track_statues.count, 0);
    EXPECT_EQ(track_flaggers.count, 0);
    // The empty value is -1 and not 0, because 0 is a valid billboard index.
    EXPECT_EQ(flagger_boards.starter_billboard, -1);
    EXPECT_EQ(flagger_boards.lap_billboard, -1);
    EXPECT_EQ(track_flares.count, 0);
    EXPECT_EQ(track_cameras.count, 0);
    // Gates without a camera hold -1, since camera 0 is a real one. The gate number is printed
    // with a failure.
    for (int g = 0; g < CAMERA_GATE_MAP; g++) EXPECT_EQ(camera_of_gate[g], -1) << g;
    EXPECT_EQ(timing_gate_count, 0);
    EXPECT_EQ(start_gate_count, 0);
    EXPECT_EQ(line_storage.slots, nullptr);
    for (int c = 0; c < OBJECT_GRID_CELLS; c++) EXPECT_EQ(object_grid.cells[c].count, 0);
}

TEST_F(TrackFixture, WholeFolderLoadsInItsOrder)
{
    TestTrackFolder f;
    // Indented and empty lines are accepted. The sun vector is normalised: [0 3 4] has length 5
    // and becomes 0, 0.6, 0.8. Both planes are given below their smallest value and end at 1/1024,
    // and dynamic_lighting 2 is reduced to 1.
    f.files["lighting"] =
        "  sun_vector [0 3 4]\n"
        "\n"
        "\tfog [0.5 0.6 0.7] 0.002\n"
        "ambient [0.3 0.3 0.3]\n"
        "near_plane 0\n"
        "far_plane -1\n"
        "dynamic_lighting 2\n"
        "flare_element [1 2] [0.5 0.5 0.5] 0.25 flare.ppm\n"
        "flare_vector [0 1 0]\n";
    f.files["timing_gates"] = twenty_gates();
    // The order of the entries gives them their meaning: first the starter board with its end
    // position, duration and five pictures, then the lap board with four pictures, then one line
    // per flagger with four gate numbers. With 20 gates, 300 becomes the last gate, 19, and -5
    // becomes -1, while 3 and 19 stay.
    f.files["flaggers"] =
        "[10 5 10] [10 0 10] 4 3 2\nstart1.png start2.png start3.png start4.png start5.png\n"
        "[20 6 20] 3 3 lap.png halfway.png last.png finish.png\n"
        "[30 0 30] 6 2 300 -5 3 19 flagger.png alert.png\n"
        "[40 0 40] 6 2 0 1 2 3 flagger.png alert.png\n";
    f.files["billboards"] = "[50 0 50] 10 5 tree.png\n";
    f.files["statues"] = "[60 0 60] 0 bale.qm bale.ppm null\n";
    // Settings collect until an addcamera line uses them up. Camera 0 gets fov 60 and gates 3 and
    // 4; camera 1 starts again from the default fov of 90 and has no gates.
    f.files["cameras"] = "fov 60\ngate 3 4\naddcamera 1 2 3\naddcamera 4 5 6\n";
    // An unreadable map picture must not fail the load; it leaves track_map_texture at 0.
    f.files["map.png"] = "not a picture";
    test_write_file(data.path + "flare.ppm", ppm(9));
    ASSERT_EQ(load("hill", f), 1);

    EXPECT_EQ(track_name, "hill");
    EXPECT_EQ(track_long_name, "hill");  // not in the track list: the folder name
    EXPECT_EQ(screens, std::vector<std::string>{"Loading track..."});
    EXPECT_EQ(current_terrain->size, 257);

    // Lighting.
    EXPECT_FLOAT_EQ(track_lighting.sun_vector[1], 0.6f);
    EXPECT_FLOAT_EQ(track_lighting.sun_vector[2], 0.8f);
    EXPECT_EQ(track_lighting.near_plane, 1.0f / 1024);
    EXPECT_EQ(track_lighting.far_plane, 1.0f / 1024);
    EXPECT_EQ(view_near_plane, 1.0f / 1024);
    EXPECT_EQ(track_lighting.ambient[0], 0.3f);
    // The file does not set global_ambient, so the default has to survive next to the ambient
    // value that was read.
    EXPECT_EQ(track_lighting.global_ambient[0], 0.2f);
    EXPECT_EQ(track_lighting.dynamic_lighting, 1);
    EXPECT_EQ(fog_density, 0.002f);
    // One load applies the fog once. The file gives three colour values, and the hook receives a
    // fourth, 1.
    ASSERT_EQ(fog_calls.size(), 1u);
    EXPECT_EQ(fog_calls[0].density, 0.002f);
    EXPECT_EQ(fog_calls[0].colour[2], 0.7f);
    EXPECT_EQ(fog_calls[0].colour[3], 1.0f);
    ASSERT_EQ(track_flares.count, 1);
    EXPECT_EQ(flare(0)->directional, 1);
    EXPECT_EQ(flare(0)->element_count, 1);
    EXPECT_EQ(flare(0)->element_value[0], 0.25f);
    EXPECT_NE(flare(0)->element_texture[0], 0u);
    EXPECT_EQ(flare(0)->element_colour[1][0], 1.0f);  // unused elements keep their defaults

    // Gates, then the statues of the starting gates before the file's.
    EXPECT_EQ(timing_gate_count, 20);
    EXPECT_EQ(start_gate_count, 2);
    // Two statues come from the starting gates and one from the file, so the file's first statue
    // has index 2.
    ASSERT_EQ(track_statues.count, 3);
    EXPECT_EQ(first_file_statue, 2);
    EXPECT_STREQ(statue(0)->model_name, "@startgate.qm");
    EXPECT_STREQ(statue(2)->model_name, "@bale.qm");

    // Billboards: the roost particles, the two boards, the flaggers, the file's.
    EXPECT_EQ(track_roost_billboards[0], 0);
    EXPECT_EQ(track_roost_billboards[TRACK_ROOST_PARTICLES - 1], TRACK_ROOST_PARTICLES - 1);
    EXPECT_EQ(billboard(5)->texture_name, nullptr);
    EXPECT_EQ(flagger_boards.starter_billboard, TRACK_ROOST_PARTICLES);
    EXPECT_EQ(flagger_boards.lap_billboard, TRACK_ROOST_PARTICLES + 1);
    EXPECT_EQ(flagger_boards.starter_end[0], 10.0f);
    EXPECT_EQ(flagger_boards.starter_duration, 2.0f);
    const Billboard *starter = billboard(flagger_boards.starter_billboard);
    EXPECT_EQ(starter->offset, 5.0f);
    EXPECT_EQ(starter->height, 4.0f);
    EXPECT_STREQ(starter->texture_name, "@start1.png");
    ASSERT_EQ(track_flaggers.count, 2);
    const Flagger *fl = (const Flagger *)dynarray_get(&track_flaggers, 0);
    // The particles take the first TRACK_ROOST_PARTICLES indices and the two boards the next two,
    // so the flaggers stand at +2 and +3 and the file's billboard at +4, which makes the count +5.
    EXPECT_EQ(fl->billboard, TRACK_ROOST_PARTICLES + 2);
    EXPECT_EQ(fl->gates[0], 19);
    EXPECT_EQ(fl->gates[1], -1);
    EXPECT_EQ(fl->gates[2], 3);
    EXPECT_EQ(fl->gates[3], 19);
    EXPECT_EQ(first_file_billboard, TRACK_ROOST_PARTICLES + 4);
    ASSERT_EQ(track_billboards.count, TRACK_ROOST_PARTICLES + 5);
    EXPECT_STREQ(billboard(TRACK_ROOST_PARTICLES + 4)->texture_name, "@tree.png");
    EXPECT_EQ(track_map_texture, 0u);

    // Cameras.
    ASSERT_EQ(track_cameras.count, 2);
    EXPECT_EQ(camera(0)->fov, 60.0f);
    EXPECT_EQ(camera(1)->fov, 90.0f);
    EXPECT_EQ(camera(1)->position[2], 6.0f);
    EXPECT_EQ(camera_of_gate[3], 0);
    EXPECT_EQ(camera_of_gate[4], 0);
    EXPECT_EQ(camera_of_gate[5], -1);
}

TEST_F(TrackFixture, TrackWithoutLightingGetsTheBuiltInLightingNotTheLastFog)
{
    TestTrackFolder foggy;
    // Each value here differs from the built-in one, so anything carried over into the second
    // track shows up below.
    foggy.files["lighting"] = "fog [1 1 1] 0.05\nnear_plane 0.5\nfar_plane 900\nambient [0.9 0.9 0.9]\n"
                              "flare_element [1 1] [1 1 1] 1 f.png\nflare_point [1 2 3]\n";
    ASSERT_EQ(load("foggy", foggy), 1);
    ASSERT_EQ(fog_density, 0.05f);
    ASSERT_EQ(track_flares.count, 1);
    track_unload();

    TestTrackFolder plain;
    ASSERT_EQ(load("plain", plain), 1);
    EXPECT_EQ(fog_density, 0.0f);
    // One call comes from each load, and the unload between them makes none.
    ASSERT_EQ(fog_calls.size(), 2u);
    EXPECT_EQ(fog_calls[1].density, 0.0f);  // the GL fog is turned off, not left as it was
    EXPECT_EQ(track_flares.count, 0);
    EXPECT_EQ(track_lighting.near_plane, 0.25f);
    EXPECT_EQ(track_lighting.far_plane, 5000.0f);
    EXPECT_EQ(view_far_plane, 5000.0f);
    EXPECT_EQ(track_lighting.ambient[0], 0.5f);
    // The built-in sun vector is [1 1 1] normalised, so each part is 1 / sqrt(3), about 0.577.
    float s = 1 / sqrtf(3.0f);
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(track_lighting.sun_vector[k], s);
}

TEST_F(TrackFixture, DefaultSkyFacesFillWhatTheFileLeavesOpen)
{
    // The first two names are defaults looked up in the data root, while dusk.ppm is used just
    // because the lighting file names it for the east face. There is no default picture for the
    // south, so that face stays 0.
    test_write_file(data.path + "sky-n.ppm", ppm(1));
    test_write_file(data.path + "sky-env.ppm", ppm(2));
    test_write_file(data.path + "dusk.ppm", ppm(3));
    TestTrackFolder f;
    f.files["lighting"] = "sky_e dusk.ppm\n";
    ASSERT_EQ(load("sky", f), 1);
    EXPECT_NE(sky_textures[SKY_NORTH], 0u);
    EXPECT_NE(sky_textures[SKY_EAST], 0u);
    EXPECT_NE(sky_textures[SKY_EAST], sky_textures[SKY_NORTH]);
    EXPECT_EQ(sky_textures[SKY_SOUTH], 0u);
    EXPECT_NE(sky_env_texture, 0u);
}

TEST_F(TrackFixture, LightingReaderRules)
{
    TestTrackFolder f;
    std::string nine;
    // A flare keeps at most eight elements. Those numbered 0 to 7 are stored and the ninth is
    // dropped, so slot 7 holds the pair starting with 7.
    for (int k = 0; k < 9; k++) nine += "flare_element [" + std::to_string(k) + " 0] [1 1 1] 1 f.png\n";
    // Each flare_point closes a flare with the elements read since the last one, so the second
    // flare is created with none. The planes are limited at the upper end too: 2 becomes 0.875 and
    // 1e9 becomes 1048576. An unknown keyword ends the reading but does not fail the load.
    f.files["lighting"] = nine +
                          "flare_point [1 2 3]\n"
                          "flare_element [1 0] [1 1 1] 1\n"      // six values: not an element
                          "flare_point [4 5 6]\n"
                          "sun_color [nan 1 1]\n"                 // not finite: ignored
                          "near_plane 2\n"
                          "far_plane 1e9\n"
                          "sun_vector_x [1 1 1]\n"
                          "ambient [0.1 0.1 0.1]\n";
    ConsoleCapture console;
    ASSERT_EQ(load("rules", f), 1);
    ASSERT_EQ(track_flares.count, 2);
    EXPECT_EQ(flare(0)->element_count, 8);
    EXPECT_EQ(flare(0)->element_pair[7][0], 7.0f);
    EXPECT_EQ(flare(0)->directional, 0);
    EXPECT_EQ(flare(0)->position[2], 3.0f);
    EXPECT_EQ(flare(1)->element_count, 0);
    EXPECT_EQ(track_lighting.sun_colour[0], 1.0f);
    EXPECT_EQ(track_lighting.near_plane, 0.875f);
    EXPECT_EQ(track_lighting.far_plane, 1048576.0f);
    EXPECT_TRUE(console.has("Error reading lighting: Unknown identifier 'sun_vector_x'\n"));
    EXPECT_EQ(track_lighting.ambient[0], 0.5f);  // after the unknown keyword nothing is read
}

TEST_F(TrackFixture, CamerasReader)
{
    TestTrackFolder f;
    // The sign of fov is dropped. A gate list is read up to its first bad entry: 7 is kept and 8
    // is lost after 300, 9 is kept and 10 is lost after x. An unknown line is skipped and reading
    // goes on, unlike in the lighting file. The camera at inf is not added, so gates 200 and 11 go
    // to camera 1.
    f.files["cameras"] =
        "fov -45\nautofovsize 12\ngate 7 300 8\ngate 9 x 10\naddcamera 1 1 1\n"
        "something else\naddcamera inf 0 0\ngate 200\ngate\t11\naddcamera 2 2 2\n";
    ASSERT_EQ(load("cams", f), 1);
    ASSERT_EQ(track_cameras.count, 2);
    EXPECT_EQ(camera(0)->fov, 45.0f);
    EXPECT_EQ(camera(0)->auto_fov_size, 12.0f);
    EXPECT_EQ(camera(1)->fov, 90.0f);
    EXPECT_EQ(camera(1)->auto_fov_size, 0.0f);
    EXPECT_EQ(camera_of_gate[7], 0);
    EXPECT_EQ(camera_of_gate[8], -1);  // after the out-of-range 300
    EXPECT_EQ(camera_of_gate[9], 0);
    EXPECT_EQ(camera_of_gate[10], -1);
    EXPECT_EQ(camera_of_gate[200], 1);
    EXPECT_EQ(camera_of_gate[11], 1);
}

TEST_F(TrackFixture, FailedLoadLeavesNothingBehind)
{
    TestTrackFolder good;
    good.files["timing_gates"] = twenty_gates();
    good.files["statues"] = "[60 0 60] 0 bale.qm bale.ppm null\n";
    good.files["cameras"] = "addcamera 1 1 1\n";
    ASSERT_EQ(load("good", good), 1);

    // The good track is still loaded when this one starts, so the checks below cover the remains
    // of both. The lighting would set fog and add a flare, and neither may outlast the failure.
    TestTrackFolder bad = good;
    bad.files["lighting"] = "fog [1 1 1] 0.05\nflare_element [1 1] [1 1 1] 1 f.png\nflare_point [1 2 3]\n";
    bad.files["terrain.hf"] = "3 2.0 0 10\n";  // below the smallest size
    ConsoleCapture console;
    EXPECT_EQ(load("bad", bad), 0);
    EXPECT_EQ(track_name, "");
    EXPECT_EQ(track_long_name, "");
    expect_no_track_left();
    EXPECT_EQ(fog_density, 0.0f);

    // A missing terrain fails the same way.
    TestTrackFolder none = good;
    none.files.erase("terrain.hf");
    EXPECT_EQ(load("none", none), 0);
    // The '@' in the message stands in front of a path relative to the data roots.
    EXPECT_TRUE(console.has("Can't open '@none/terrain.hf'"));
    EXPECT_EQ(track_statues.count, 0);
    // And the next good load works from scratch.
    ASSERT_EQ(load("good", good), 1);
    // Two starting-gate statues and one from the file; a higher count would mean leftovers from
    // the failed loads.
    EXPECT_EQ(track_statues.count, 3);
}

TEST_F(TrackFixture, UnloadEmptiesEveryList)
{
    TestTrackFolder f;
    f.files["timing_gates"] = twenty_gates();
    f.files["cameras"] = "gate 1\naddcamera 1 1 1\n";
    // No pictures with these names are written. The load still succeeds, and the boards and the
    // flagger are there for the unload to clear.
    f.files["flaggers"] = "[10 5 10] [10 0 10] 4 3 2\na b c d e\n[20 6 20] 3 3 l h s f\n[30 0 30] 6 2 1 2 3 4 n a\n";
    ASSERT_EQ(load("u", f), 1);
    track_unload();
    expect_no_track_left();
}

TEST_F(TrackFixture, NamesReachingOutsideTheRootsAreRefused)
{
    TestTrackFolder f;
    // The names try parent folders plainly, after a leading slash, and with a backslash after '@'.
    // A refused name costs the object its picture, model or texture, but the object stays and the
    // track loads.
    f.files["lighting"] = "sky_n ../../../etc/sky.ppm\nflare_element [1 1] [1 1 1] 1 /../x.png\nflare_point [0 0 0]\n";
    f.files["flaggers"] = "[10 5 10] [10 0 10] 4 3 2\n../a.png b c d e\n";
    f.files["statues"] = "[60 0 60] 0 ../../m.qm @..\\t.ppm null\n";
    ConsoleCapture console;
    ASSERT_EQ(load("names", f), 1);
    EXPECT_TRUE(console.has("Warning: refused file name '../../../etc/sky.ppm'"));
    EXPECT_TRUE(console.has("Warning: refused file name '/../x.png'"));
    EXPECT_TRUE(console.has("Warning: refused file name '../a.png'"));
    EXPECT_TRUE(console.has("Warning: refused file name '../../m.qm'"));
    EXPECT_TRUE(console.has("Warning: refused file name '@..\\t.ppm'"));
    EXPECT_EQ(sky_textures[SKY_NORTH], 0u);
    EXPECT_EQ(billboard(flagger_boards.starter_billboard)->texture_name, nullptr);
    EXPECT_EQ(statue(0)->model_name, nullptr);
    EXPECT_EQ(statue(0)->texture_name, nullptr);
}

TEST(TrackTerrainMethod, FromTheRenderingMethodOption)
{
    // Options 3 and 4 give the same methods as 1 and 2, and a number outside the table falls back
    // to method 1.
    const int expected[5] = {1, 2, 3, 2, 3};
    for (int k = 0; k < 5; k++) EXPECT_EQ(track_terrain_method(k), expected[k]);
    EXPECT_EQ(track_terrain_method(9), 1);
}

}  // namespace
