// Billboards and statues: colour prefixes, the files read and written back,
// orientation on the ground, the object grid, and names or numbers from files
// that must not be used.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/shapes.h"
#include "core/texture.h"
#include "core/util.h"
#include "tests/support/console.h"
#include "tests/support/fake_gl.h"
#include "tests/support/files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

namespace {

// A 5 x 5 terrain of 16 ft cells (64 ft across) whose height is h(x, z),
// the track folder "trk" in a fresh data root, and empty object lists.
struct ObjectsFixture : ::testing::Test {
    TestFolder home, data;
    std::string home_dir = test_use_roots(home.path, data.path);
    std::unique_ptr<Terrain> t{new Terrain};
    // The terrain points straight into this vector. It must keep its 25 elements and its storage
    // until TearDown has put the old terrain back; ground writes in place for that reason.
    std::vector<float> heights = std::vector<float>(25, 0.0f);
    Terrain *saved = nullptr;
    // Five posts per side make four cells, and 4 x 16 ft gives the world size of 64. The terrain
    // must be current before objects are added, because their heights and orientation are taken
    // from it.
    void SetUp() override
    {
        terrain_reset(t.get());
        t->n = 1;
        t->size = 5;
        t->cell = 16;
        t->world_size = 64;
        t->heights = heights.data();
        saved = current_terrain;
        current_terrain = t.get();
        tex_gl_hooks = &test_fake_tex_gl;
        track_name = "trk";
        track_objects_create();
    }
    // The objects go first, while the test terrain is still current. The saved pointer must be
    // restored before the fixture is destroyed, or current_terrain would point at freed memory.
    void TearDown() override
    {
        track_objects_free();
        current_terrain = saved;
        tex_reset_for_tests();
        tex_gl_hooks = nullptr;
        track_name.clear();
    }
    // Posts are stored row by row: i runs along x and j along z, 16 ft apart. Objects already
    // placed do not follow until they are reseated.
    template <class F> void ground(F h)
    {
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 5; i++) heights[i + 5 * j] = h(16.0f * i, 16.0f * j);
    }
    void write(const std::string &name, const std::string &bytes) { test_write_file(data.path + name, bytes); }
    const Billboard *billboard(int i) { return (const Billboard *)dynarray_get(&track_billboards, i); }
    const Statue *statue(int i) { return (const Statue *)dynarray_get(&track_statues, i); }
    // The grid is 8 cells wide, with columns along x and rows along z. The indices are copied out,
    // so the result stays valid after a rebuild.
    std::vector<int> cell(int column, int row)
    {
        const DynArray &a = object_grid.cells[column + 8 * row];
        return std::vector<int>((int *)a.data, (int *)a.data + a.count);
    }
};

TEST(BillboardColour, PrefixNeedsHashesAtFirstAndEighthPlaceAndSixHexDigits)
{
    struct Case { const char *name; int prefix; uint8_t r, g, b; const char *rest; };
    // With five digits the second hash comes one place early and with seven one place late, and
    // both make the whole text an ordinary name. Upper and lower case digits may be mixed, and the
    // rest may be empty.
    const Case cases[] = {
        {"#ff8000#tex.png", 1, 255, 128, 0, "tex.png"},
        {"#00A0fF#@x.ppm", 1, 0, 160, 255, "@x.ppm"},
        {"#ff8000#", 1, 255, 128, 0, ""},
        {"#ff800#tex.png", 0, 0, 0, 0, nullptr},
        {"#ff80000#tex.png", 0, 0, 0, 0, nullptr},
        {"#ff80g0#tex.png", 0, 0, 0, 0, nullptr},
        {"#ff8000", 0, 0, 0, 0, nullptr},
        {"ff8000#tex.png", 0, 0, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        uint8_t rgb[3] = {1, 1, 1};
        const char *rest = nullptr;
        ASSERT_EQ(billboard_colour_prefix(c.name, rgb, &rest), c.prefix) << c.name;
        if (!c.prefix) continue;
        EXPECT_EQ(rgb[0], c.r) << c.name;
        EXPECT_EQ(rgb[1], c.g) << c.name;
        EXPECT_EQ(rgb[2], c.b) << c.name;
        EXPECT_STREQ(rest, c.rest) << c.name;
    }
}

TEST_F(ObjectsFixture, BillboardsStandOnTheGroundWithTheirColourAndTexture)
{
    // At x = 8 the ground is 2 ft high, and the offset of 2 puts the billboard at y = 4.
    ground([](float x, float) { return 0.25f * x; });
    write("board.ppm", "P6\n2 2\n255\n" + std::string(12, '\x80'));
    // The colour prefix is cut off the stored name, and a name without '@' gets one. Both lines
    // therefore name the same picture and share a texture. The second has no prefix and stays
    // white.
    write("trk/billboards", "[8 2 4] 10 6 #ff8000#board.ppm\n[16 0 16] 3 2 @board.ppm\n");
    billboards_load("@trk/billboards");
    ASSERT_EQ(track_billboards.count, 2);
    ASSERT_EQ(track_billboard_sort.count, 2);
    const Billboard *b = billboard(0);
    EXPECT_FLOAT_EQ(b->y, 0.25f * 8 + 2);
    EXPECT_EQ(b->offset, 2.0f);
    EXPECT_EQ(b->height, 10.0f);
    EXPECT_EQ(b->width, 6.0f);
    EXPECT_EQ(b->colour[0], 255);
    EXPECT_EQ(b->colour[1], 128);
    EXPECT_EQ(b->colour[2], 0);
    EXPECT_EQ(b->colour[3], 255);
    EXPECT_NE(b->texture, 0u);
    EXPECT_STREQ(b->texture_name, "@board.ppm");
    EXPECT_EQ(billboard(1)->texture, b->texture);
    EXPECT_EQ(billboard(1)->colour[2], 255);
    const int *sort = (const int *)dynarray_get(&track_billboard_sort, 1);
    EXPECT_EQ(sort[0], 0);
    EXPECT_EQ(sort[1], 0);
}

TEST_F(ObjectsFixture, BillboardsSaveFromTheFirstFileBillboardOn)
{
    // The loader's own billboards (particles, boards) come first and stay out.
    billboard_add(0, 0, 0, 1, 1, nullptr);
    billboard_add(1, 0, 1, 2, 2, "@flag.png");
    // The saver starts at this index, so it is set after the two billboards added by hand and
    // before the file is read.
    first_file_billboard = track_billboards.count;
    // The texture file is missing: the name is still written back.
    write("trk/billboards", "[8 2 4] 10 6 #ff8000#tree.png\n[1.5 0 2.5] 3 2 @bush.png\n");
    billboards_load("@trk/billboards");
    ASSERT_EQ(billboards_save(), 1);
    // The track is read from the data root but saved under the home folder. The colour prefix is
    // put back in front of the '@'.
    EXPECT_EQ(test_read_file(home_dir + "trk/billboards"),
              "[8.000000 2.000000 4.000000] 10.000000 6.000000 #ff8000#@tree.png\n"
              "[1.500000 0.000000 2.500000] 3.000000 2.000000 @bush.png\n");
}

TEST_F(ObjectsFixture, StatuesRoundTripWithNullNames)
{
    write("box.shp", "1\n0 0 0  1.5 1 1000 10\n");
    write("trk/statues", "[10 1 20] 0.5 @crate.qm @crate.ppm box.shp\n[30 0 30] 4 null null null\n");
    statues_load("@trk/statues");
    ASSERT_EQ(track_statues.count, 2);
    const Statue *a = statue(0);
    EXPECT_EQ(a->model, nullptr);  // no model file: the statue is still there
    EXPECT_EQ(a->diffuse, 0u);
    ASSERT_NE(a->shape, nullptr);
    EXPECT_STREQ(shape_get_name(a->shape), "@box.shp");
    // Loading the same name again gives a different pointer, so a change to one statue's shape
    // does not reach the others.
    EXPECT_NE(a->shape, shape_load("@box.shp"));  // a private copy
    EXPECT_EQ(a->last_contact, 0);
    const Statue *b = statue(1);
    EXPECT_EQ(b->shape, nullptr);
    EXPECT_EQ(b->model_name, nullptr);
    ASSERT_EQ(statues_save(), 1);
    // Missing names are written as the word null, which the loader reads back as no name.
    EXPECT_EQ(test_read_file(home_dir + "trk/statues"),
              "[10.000000 1.000000 20.000000] 0.500000 @crate.qm @crate.ppm @box.shp\n"
              "[30.000000 0.000000 30.000000] 4.000000 null null null\n");
}

TEST_F(ObjectsFixture, StatuesSaveFromTheFirstFileStatueOn)
{
    statue_add(5, 0, 5, 0, "@startgate.qm", "@startgate.ppm", nullptr);
    first_file_statue = 1;
    statue_add(6, 0, 7, 1, nullptr, "@a.png", nullptr);
    ASSERT_EQ(statues_save(), 1);
    EXPECT_EQ(test_read_file(home_dir + "trk/statues"),
              "[6.000000 0.000000 7.000000] 1.000000 null @a.png null\n");
}

TEST_F(ObjectsFixture, OrientationFollowsTheGroundUnlessUprightOrFacing)
{
    // Flat: the rotation by the angle about the vertical axis.
    for (float a : {0.0f, 0.7f, -2.0f, 3.0f}) {
        float m[9];
        object_orient_on_terrain(m, 20, 20, a);
        const float want[9] = {cosf(a), 0, sinf(a), 0, 1, 0, -sinf(a), 0, cosf(a)};
        for (int k = 0; k < 9; k++) EXPECT_NEAR(m[k], want[k], 1e-6) << "angle " << a << " element " << k;
    }
    // A slope rising 0.5 ft per foot along x tilts the up axis back along -x.
    ground([](float x, float) { return 0.5f * x; });
    float m[9];
    object_orient_on_terrain(m, 20, 20, 0);
    // The ground normal is (-0.5, 1, 0) divided by its length, sqrt(1.25), which gives about
    // (-0.447, 0.894, 0).
    float len = sqrtf(1.25f);
    EXPECT_NEAR(m[1], -0.5f / len, 1e-6);
    EXPECT_NEAR(m[4], 1.0f / len, 1e-6);
    EXPECT_NEAR(m[7], 0.0f, 1e-6);
    // The three columns stay orthonormal.
    for (int c = 0; c < 3; c++)
        for (int d = 0; d < 3; d++) {
            float dot = m[c] * m[d] + m[3 + c] * m[3 + d] + m[6 + c] * m[6 + d];
            EXPECT_NEAR(dot, c == d ? 1.0f : 0.0f, 1e-6);
        }
    // At -2 pi or less the statue stays upright on the slope.
    object_orient_on_terrain(m, 20, 20, -7.0f);
    EXPECT_NEAR(m[4], 1.0f, 1e-6);
    EXPECT_NEAR(m[1], 0.0f, 1e-6);
    // A facing statue: identity and 2^angle.
    int i = statue_add(20, 0, 20, 4, nullptr, nullptr, nullptr);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; k++) EXPECT_EQ(statue(i)->orientation[k], identity[k]);
    EXPECT_EQ(statue(i)->facing_distance, 16.0f);
    EXPECT_EQ(statue(statue_add(20, 0, 20, 3.0f, nullptr, nullptr, nullptr))->facing_distance, 0.0f);
}

TEST_F(ObjectsFixture, ReseatingFollowsATerrainEdit)
{
    int i = statue_add(20, 1.5f, 20, 0, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(statue(i)->y, 1.5f);
    ground([](float x, float) { return 0.5f * x; });
    // The edit alone moves nothing. After it the ground at x = 20 is 10 ft high, and with the
    // statue's own offset of 1.5 that makes 11.5.
    statue_update_height(i);
    EXPECT_FLOAT_EQ(statue(i)->y, 11.5f);
    EXPECT_LT(statue(i)->orientation[1], 0.0f);
}

TEST(ObjectGridCell, CoversTheCentralPartOfTheTerrain)
{
    const float ws = 1000;
    struct Case { float v; int cell; };
    // The eight cells span 0.125 to 0.875 of the world size, so here each is 93.75 wide from 125
    // on, with the first border at 218.75. Values outside go to the nearest end cell and NaN goes
    // to cell 0. The 0.01 steps keep the cases off the exact borders, where rounding could decide.
    // Values like 1e30 do not fit an int, so they must be limited before any conversion.
    const Case cases[] = {
        {0.05f * ws, 0}, {0.9f * ws, 7}, {-5000, 0}, {1e30f, 7}, {-1e30f, 0}, {NAN, 0}, {INFINITY, 7},
        {0.125f * ws, 0}, {0.21875f * ws + 0.01f, 1}, {0.5f * ws + 0.01f, 4}, {0.875f * ws - 0.01f, 7},
    };
    for (const Case &c : cases) EXPECT_EQ(object_grid_cell(c.v, ws), c.cell) << c.v;
    // A world size of 0 has no cell width to divide by, and cell 0 is the answer.
    EXPECT_EQ(object_grid_cell(10, 0), 0);
}

TEST_F(ObjectsFixture, GridHoldsStatuesWithShapesInEveryCellTheyTouch)
{
    write("ball.shp", "1\n0 0 0  1 1 1000 10\n");
    // World 64 ft: cells are 6 ft wide from x = 8; the border between
    // columns 3 and 4 is at x = 32.
    int straddling = statue_add(32.5f, 0, 3.2f, 0, nullptr, nullptr, "@ball.shp");
    // The grid ends at 8 + 8 x 6 = 56, so a statue at 60 falls into the last cell in both
    // directions.
    int corner = statue_add(60, 0, 60, 0, nullptr, nullptr, "@ball.shp");
    statue_add(20, 0, 20, 0, nullptr, nullptr, nullptr);  // no shape: not in the grid
    object_grid_rebuild();
    EXPECT_EQ(cell(3, 0), std::vector<int>{straddling});
    EXPECT_EQ(cell(4, 0), std::vector<int>{straddling});
    EXPECT_EQ(cell(7, 7), std::vector<int>{corner});
    int total = 0;
    for (int c = 0; c < OBJECT_GRID_CELLS; c++) total += object_grid.cells[c].count;
    // Two entries for the straddling statue and one for the corner statue.
    EXPECT_EQ(total, 3);
    // Rebuilding does not add them twice.
    object_grid_rebuild();
    EXPECT_EQ(cell(7, 7), std::vector<int>{corner});
}

TEST_F(ObjectsFixture, NamesOutsideTheRootsAndNumbersThatAreNotFiniteAreRefused)
{
    write("ball.shp", "1\n0 0 0  1 1 1000 10\n");
    // A refused name keeps its billboard without a picture, but a number that is not finite drops
    // the whole entry. 1e39 is beyond the float range and so counts as infinite. Three of the four
    // lines remain, and index 2 is the fourth line.
    write("trk/billboards",
          "[1 0 1] 2 2 ../../etc/passwd\n[1e39 0 1] 2 2 ok.png\n[2 0 2] 2 2 #ffffff#a/../../b.png\n[3 0 3] 1 1 ok.png\n");
    // The second line is dropped, so index 1 is the third line. The warning calls it 'null' after
    // its model name.
    write("trk/statues", "[1 0 1] 0 null null ../ball.shp\n[1 0 1e39] 0 null null ball.shp\n[2 0 2] 0 m.qm null ball.shp\n");
    ConsoleCapture console;
    billboards_load("@trk/billboards");
    statues_load("@trk/statues");
    ASSERT_EQ(track_billboards.count, 3);
    EXPECT_EQ(billboard(0)->texture_name, nullptr);
    EXPECT_EQ(billboard(1)->texture_name, nullptr);
    EXPECT_STREQ(billboard(2)->texture_name, "@ok.png");
    EXPECT_TRUE(console.has("Warning: refused file name '../../etc/passwd'"));
    EXPECT_TRUE(console.has("Warning: refused file name 'a/../../b.png'"));
    EXPECT_TRUE(console.has("Warning: billboard 'ok.png' dropped, its numbers are not finite"));
    ASSERT_EQ(track_statues.count, 2);
    EXPECT_EQ(statue(0)->shape, nullptr);
    EXPECT_TRUE(console.has("Warning: refused file name '../ball.shp'"));
    EXPECT_TRUE(console.has("Warning: statue 'null' dropped, its numbers are not finite"));
    EXPECT_NE(statue(1)->shape, nullptr);
    EXPECT_STREQ(statue(1)->model_name, "@m.qm");
}

TEST(ObjectFiles, FormatsAsTheSaversWrite)
{
    // White is the default colour and is written without a prefix. Other colours become two
    // lower-case hex digits per channel, so 255, 0, 16 gives ff0010.
    BillboardEntry white = {1, 0.5f, 2, 3, 4, {255, 255, 255}, "@tree.png"};
    BillboardEntry red = {0, 0, 0, 1, 1, {255, 0, 16}, "@x.png"};
    EXPECT_EQ(billboards_format({white, red}),
              "[1.000000 0.500000 2.000000] 3.000000 4.000000 @tree.png\n"
              "[0.000000 0.000000 0.000000] 1.000000 1.000000 #ff0010#@x.png\n");
    // An empty name is written as null, so the line keeps its three names when it is read again.
    StatueEntry s = {1, 2, 3, -0.25f, "@m.qm", "", "@s.shp"};
    EXPECT_EQ(statues_format({s}), "[1.000000 2.000000 3.000000] -0.250000 @m.qm null @s.shp\n");
}

}  // namespace
