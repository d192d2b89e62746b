// The "tileinfo" and "texturelist" readers and the corner codes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "tests/support/console.h"
#include "tests/support/files.h"
#include "terrain/tile_materials.h"

namespace {


// Runs a reader over a text by way of a real file and stream, leaving the parsed materials in a
// freshly reset terrain for the test to inspect.
struct Reader {
    std::unique_ptr<Terrain> t{new Terrain};
    TestFolder folder;
    // Built from folder, so it must stay declared after it.
    std::string path = folder.path + "materials";
    Reader() { terrain_reset(t.get()); }
    // Returns void because ASSERT_NE needs that. A failed assertion leaves only this method, not
    // the calling test. The reader must return 1 even for texts that cause warnings: a bad
    // statement is reported and reading continues.
    void run(const std::string &text, int (*reader)(Terrain *, Stream *) = tileinfo_read) {
        test_write_file(path, text);
        Stream *s = stream_new(path.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(reader(t.get(), s), 1);
        stream_delete(s);
    }
};

// The lowest speed a table point is stored with, 2 to the power -20, which a float holds exactly.
// Speed 0 marks an unused entry, so a point written at 0 or below is moved up to this value to
// stay distinguishable.
const float kMinSpeed = 1.0f / 1048576.0f;

// Feeds short statement texts to the reader one at a time and compares both the warnings and the
// resulting material.
TEST(Tileinfo, StatementTable)
{
    struct Case {
        const char *text;
        // The complete list of console lines in order; an empty list means that no warning may
        // appear.
        std::vector<std::string> warnings;
        // Null where the warning is all that is tested.
        std::function<void(const TileType &)> check;
    };
    const std::vector<Case> cases = {
        {"friction -1 0\n", {},
         [](const TileType &m) {
             // Negative friction is raised to 0, and speed 0 becomes kMinSpeed.
             EXPECT_EQ(m.friction[0], 0.0f);
             EXPECT_EQ(m.friction_speed[0], kMinSpeed);
             EXPECT_EQ(m.friction_speed[1], 0.0f);
             // Unused entries keep the default factor of 1.
             EXPECT_EQ(m.friction[1], 1.0f);
         }},
        {"friction 0.8 20\nfriction 0.5 40\n  \tfriction 1.2 5\r\n", {},
         [](const TileType &m) {
             // Points are kept sorted by speed whatever their order in the file: 5 arrives last,
             // goes to the front and shifts 20 and 40 back. Its line also shows that leading
             // blanks and a carriage return are ignored.
             EXPECT_EQ(m.friction_speed[0], 5.0f);
             EXPECT_EQ(m.friction[0], 1.2f);
             EXPECT_EQ(m.friction_speed[1], 20.0f);
             EXPECT_EQ(m.friction[1], 0.8f);
             EXPECT_EQ(m.friction_speed[2], 40.0f);
             EXPECT_EQ(m.friction[2], 0.5f);
             EXPECT_EQ(m.friction_speed[3], 0.0f);
         }},
        {"friction 1 1\nfriction 1 2\nfriction 1 3\nfriction 1 4\nfriction 1 5\nfriction 1 6\n"
         "friction 1 7\nfriction 1 8\nfriction 9 9\n",
         {"tileinfo warning: too many friction points\n"},
         [](const TileType &m) { EXPECT_EQ(m.friction_speed[7], 8.0f); }},
        {"friction 1\n", {"tileinfo warning: bad friction parameters\n"},
         [](const TileType &m) { EXPECT_EQ(m.friction_speed[0], 0.0f); }},
        {"friction abc 2\n", {"tileinfo warning: bad friction parameters\n"}, nullptr},
        {"friction 1e999 2\n", {"tileinfo warning: bad friction parameters\n"}, nullptr},
        {"roll_resist 4 -3 0\nroll_resist 1 2 -7\n", {},
         [](const TileType &m) {
             // 0 and -7 both become kMinSpeed, which leaves two points with equal speed.
             EXPECT_EQ(m.roll_speed[0], kMinSpeed);
             EXPECT_EQ(m.roll_speed[1], kMinSpeed);
             // The order of equal speeds is left open, so the sums are compared: 4 + 1 = 5 here,
             // and 0 + 2 = 2 below, where -3 was first raised to 0.
             EXPECT_EQ(m.roll_a[0] + m.roll_a[1], 5.0f);
             EXPECT_EQ(m.roll_b[0] + m.roll_b[1], 2.0f);
             // Entries without a point keep the defaults 5 and 15.
             EXPECT_EQ(m.roll_a[2], 5.0f);
             EXPECT_EQ(m.roll_b[2], 15.0f);
         }},
        {"roll_resist 6 7 30\nroll_resist 2 3 10\n", {},
         [](const TileType &m) {
             // Sorting moves the coefficients with their speed, so 2 and 3 come first along with
             // speed 10.
             EXPECT_EQ(m.roll_speed[0], 10.0f);
             EXPECT_EQ(m.roll_a[0], 2.0f);
             EXPECT_EQ(m.roll_b[0], 3.0f);
             EXPECT_EQ(m.roll_a[1], 6.0f);
         }},
        {"roll_resist 1 2\n", {"tileinfo warning: bad roll_resist parameters\n"}, nullptr},
        {"roost count=20 r=300 g=-4 b=7.9 fade_a=-512 fade_r=128 splash=1 texture=\"@my dirt.png\"\n", {},
         [](const TileType &m) {
             const RoostType &r = m.roost[0];
             // splash=1 gives kind 2, an ordinary roost is kind 1, and 0 marks a free slot.
             EXPECT_EQ(r.kind, 2);
             EXPECT_EQ(r.count, 20.0f);
             // Colours are limited to 0 to 255 and cut to whole numbers: 300 becomes 255, -4
             // becomes 0 and 7.9 becomes 7. The alpha was not given and stays at 255.
             EXPECT_EQ(r.colour[0], 255);
             EXPECT_EQ(r.colour[1], 0);
             EXPECT_EQ(r.colour[2], 7);
             EXPECT_EQ(r.colour[3], 255);
             // Fades are stored divided by 128: -512 gives -4, and 128 gives 1. Index 3 is alpha
             // and index 0 is red.
             EXPECT_EQ(r.fade[3], -4);
             EXPECT_EQ(r.fade[0], 1);
             // The quotes let the value contain a space and are not part of the stored name.
             EXPECT_STREQ(r.texture_name, "@my dirt.png");
             EXPECT_EQ(m.roost[1].kind, 0);
         }},
        {"roost splash=0 dig=2.5\nroost size=1\n", {},
         [](const TileType &m) {
             // Each roost line takes the next slot, and splash=0 means the same as leaving it out.
             EXPECT_EQ(m.roost[0].kind, 1);
             EXPECT_EQ(m.roost[0].dig, 2.5f);
             EXPECT_EQ(m.roost[1].kind, 1);
             EXPECT_EQ(m.roost[1].size, 1.0f);
             // The second line set only the size, so the texture and the alpha fade come from the
             // defaults.
             EXPECT_STREQ(m.roost[1].texture_name, "@roost.png");
             EXPECT_EQ(m.roost[1].fade[3], -2);
         }},
        {"roost count=x slow_angle= a=q\n",
         {"tileinfo warning: bad count\n", "tileinfo warning: bad slow_angle\n", "tileinfo warning: bad a\n"},
         [](const TileType &m) {
             // An unreadable or empty value stores 0 and does not keep the default, which is 10
             // for count and 255 for alpha.
             EXPECT_EQ(m.roost[0].count, 0.0f);
             EXPECT_EQ(m.roost[0].slow_angle, 0.0f);
             EXPECT_EQ(m.roost[0].colour[3], 0);
         }},
        {"roost bogus=1 \"quoted thing\"\n",
         {"tileinfo warning: unknown roost parameter 'bogus=1'\n",
          "tileinfo warning: unknown roost parameter 'quoted thing'\n"},
         nullptr},
        {"roost\nroost\nroost\nroost\nroost count=3\n", {"tileinfo warning: too many roost types\n"},
         [](const TileType &m) { EXPECT_EQ(m.roost[3].count, 10.0f); }},
        {"erode_radius 6\nerode_on_speed 22.5\n", {},
         [](const TileType &m) {
             EXPECT_EQ(m.erode[ERODE_RADIUS], 6.0f);
             EXPECT_EQ(m.erode[ERODE_ON_SPEED], 22.5f);
             // Statements change only the value they name; the depth keeps its default of 1.
             EXPECT_EQ(m.erode[ERODE_DEPTH], 1.0f);
         }},
        {"erode_depth x\n", {"tileinfo warning: bad erode_depth\n"},
         [](const TileType &m) { EXPECT_EQ(m.erode[ERODE_DEPTH], 1.0f); }},
        {"erode_max_slope\n", {"tileinfo warning: bad erode_max_slope\n"}, nullptr},
        {"whatever 1\n", {"tileinfo warning: Unknown identifier 'whatever'\n"}, nullptr},
        {"texture @tracks/hill/dirt.png\n", {},
         [](const TileType &m) {
             // The full name is kept for finding the picture, while kept_name holds just the part
             // after the last slash, the form in which materials are compared for corner codes.
             EXPECT_STREQ(m.texture_name, "@tracks/hill/dirt.png");
             EXPECT_STREQ(m.kept_name, "dirt.png");
         }},
        {"texture grass.png\n", {},
         [](const TileType &m) { EXPECT_STREQ(m.texture_name, "@grass.png"); }},
        {"texture ../../etc/passwd\n", {"Warning: refused file name '../../etc/passwd'"},
         [](const TileType &m) { EXPECT_EQ(m.texture_name, nullptr); }},
        {"roost texture=@a/../../x.png\n", {"Warning: refused file name '@a/../../x.png'"},
         [](const TileType &m) { EXPECT_STREQ(m.roost[0].texture_name, "@roost.png"); }},
        {"\n   \n\t\r\n", {},
         [](const TileType &m) {
             // Blank lines are no statements and cause no warning, so this case lists the defaults
             // a material starts with.
             EXPECT_EQ(m.friction[7], 1.0f);
             EXPECT_EQ(m.roll_a[0], 5.0f);
             EXPECT_EQ(m.erode[ERODE_MAX_SLOPE], 0.25f);
             EXPECT_EQ(m.roost[0].kind, 0);
             EXPECT_EQ(m.roost[0].fast_speed, 64.0f);
             EXPECT_EQ(m.texture_name, nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A new Reader for each case keeps the materials of one text out of the next.
        Reader r;
        ConsoleCapture capture;
        // The added "addtile" commits the material, without which there would be nothing to check.
        // It also shows that reading carried on past the faulty statement.
        r.run(std::string(c.text) + "addtile\n");
        // Comparing the whole list catches unexpected extra warnings as well as missing ones.
        EXPECT_EQ(capture.lines(), c.warnings);
        ASSERT_EQ(r.t->material_count, 1);
        if (c.check) c.check(r.t->materials[0]);
    }
}

TEST(Tileinfo, MaterialsCommitInOrderAndTheLastWithoutAddtileIsLost)
{
    Reader r;
    // c.png has settings but no "addtile" after it, so it is dropped and the count stays at two.
    r.run("texture a.png\nfriction 0.5 1\naddtile\ntexture b.png\naddtile\ntexture c.png\nfriction 2 2\n");
    ASSERT_EQ(r.t->material_count, 2);
    EXPECT_STREQ(r.t->materials[0].kept_name, "a.png");
    EXPECT_EQ(r.t->materials[0].friction[0], 0.5f);
    EXPECT_STREQ(r.t->materials[1].kept_name, "b.png");
    // The second material starts from the defaults again.
    EXPECT_EQ(r.t->materials[1].friction[0], 1.0f);
}

TEST(Tileinfo, StopsAt256Materials)
{
    Reader r;
    std::string text;
    // 300 is past the limit of 256, the number of materials that a one-byte tile map entry can
    // tell apart.
    for (int k = 0; k < 300; k++) text += "addtile\n";
    // The reader stops at the 256th material and never gets to this line; if it did, an unknown
    // identifier warning would break the last check.
    text += "bogus\n";
    ConsoleCapture capture;
    r.run(text);
    EXPECT_EQ(r.t->material_count, 256);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Texturelist, NumbersAndNames)
{
    Reader r;
    // The three line forms: numbers with a name, a name alone after blanks, and a negative
    // friction. The empty line between them adds no material.
    r.run("0.9 4 12 dirt.png\n\n   grass.png\r\n-1 2 3 sub/mud.png\n", texturelist_read);
    ASSERT_EQ(r.t->material_count, 3);
    const TileType &a = r.t->materials[0];
    EXPECT_EQ(a.friction[0], 0.9f);
    // The single friction value fills the whole table, but only the first entry gets a speed, so
    // it is the only point in use.
    EXPECT_EQ(a.friction[7], 0.9f);
    EXPECT_EQ(a.friction_speed[0], 1.0f);
    EXPECT_EQ(a.friction_speed[1], 0.0f);
    // The two numbers after the friction go into every roll entry as well, seen here at index 3.
    EXPECT_EQ(a.roll_a[3], 4.0f);
    EXPECT_EQ(a.roll_b[3], 12.0f);
    EXPECT_EQ(a.roll_speed[0], 1.0f);
    // This format cannot describe roosts, so a material gets one ordinary roost and the other
    // slots stay free.
    EXPECT_EQ(a.roost[0].kind, 1);
    EXPECT_EQ(a.roost[1].kind, 0);
    EXPECT_STREQ(a.texture_name, "@dirt.png");
    const TileType &b = r.t->materials[1];
    // A line with only a name takes 1 for friction, and 5 and 15 for rolling.
    EXPECT_EQ(b.friction[0], 1.0f);
    EXPECT_EQ(b.roll_a[0], 5.0f);
    EXPECT_EQ(b.roll_b[0], 15.0f);
    EXPECT_STREQ(b.texture_name, "@grass.png");
    // -1 is raised to 0, just as in tileinfo.
    EXPECT_EQ(r.t->materials[2].friction[0], 0.0f);
    EXPECT_STREQ(r.t->materials[2].kept_name, "mud.png");
}

TEST(TileCodes, TransitionsVariantsAndMissingMaterials)
{
    // The position in this list is the material number, so "dirt" is 0 and "grass" is 1 when a
    // transition name is looked up.
    const char *kept[] = {"dirt.png", "grass.png", "dirt-grass-0110.png", "dirt-alt2.png",
                          "dirt-mud-0110.png", "grass-dirt-01x0.png", "plain-thing.png", "grass-dirt"};
    const int count = 8;
    struct Case { int material; int code; };
    // A code is from * 65536 + to * 256 + corner bits. "dirt-grass-0110" gives 0 + 256 + 6 = 262,
    // its digits read as a binary number. A name without '-' or with an unknown first part gives
    // -1; a second part that is missing or unknown gives -256. Bits other than 0 and 1 count as no
    // bits, leaving only the two numbers.
    const Case cases[] = {
        {0, -1},                      // no '-'
        {2, 0 * 65536 + 1 * 256 + 6}, // dirt to grass, bits 0110
        {3, 0},                       // dirt variant
        {4, -256},                    // no mud.png
        {5, 1 * 65536 + 0 * 256},     // bits not all 0/1
        {6, -1},                      // no plain.png
        {7, -256},                    // no second '-'
    };
    for (const Case &c : cases) EXPECT_EQ(terrain_tile_code(kept[c.material], kept, count), c.code) << kept[c.material];

    // Only the terrain of this Reader is used; the names are put in by hand and no file is read.
    Reader r;
    r.t->material_count = count;
    for (int m = 0; m < count; m++) r.t->materials[m].kept_name = kept[m];
    terrain_tile_codes_set(r.t.get());
    // Where the name gives -1, the material stands for itself and its own number goes into both
    // places. Material 6 therefore gets 6 * 65536 + 6 * 256, while a real transition such as
    // material 2 keeps its 262.
    EXPECT_EQ(r.t->materials[0].corner_code, 0);
    EXPECT_EQ(r.t->materials[1].corner_code, 1 * 65536 + 1 * 256);
    EXPECT_EQ(r.t->materials[6].corner_code, 6 * 65536 + 6 * 256);
    EXPECT_EQ(r.t->materials[2].corner_code, 262);
}

}  // namespace
