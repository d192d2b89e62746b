// Loading and saving the terrain files of a track folder: round trips, the
// shading-file rules, the header checks and the material and tile-map rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/image_png.h"
#include "core/util.h"
#include "tests/support/console.h"
#include "tests/support/files.h"
#include "terrain/terrain_files.h"

namespace {

// The smallest exponent the loader accepts, as HeaderChecks shows by refusing 6, so the test grids
// stay as small as they can be. The header texts below spell the 7 out by hand and must change
// together with this constant.
const int kN = 7;
// Height samples along one side: two cells for each tile, plus the closing sample, so 2 * 128 + 1.
// Shading and shadow pictures must have exactly this width and height.
const int kS = (1 << (kN + 1)) + 1;  // 257
// Tiles along one side, 128, which makes a full tile map 128 * 128 = 16384 bytes, one byte for
// each tile.
const int kTiles = 1 << kN;

// A track folder in a fresh temporary directory.
struct Folder {
    TestFolder folder;
    // Drops the last character, the trailing slash, because the loader and write() join names with
    // their own "/". It reads folder, so folder has to stay declared before it.
    std::string dir = folder.path.substr(0, folder.path.size() - 1);
    std::unique_ptr<Terrain> t{new Terrain};
    Folder() { terrain_reset(t.get()); }
    // The destructor body runs before the members are destroyed, so the terrain's contents are
    // released while the struct still exists and before the temporary folder goes.
    ~Folder() { terrain_free(t.get()); }
    void write(const std::string &name, const std::string &bytes) { test_write_file(dir + "/" + name, bytes); }
    // The leading :: picks the C library function; without it the name would find this method
    // instead.
    void remove(const std::string &name) { ::remove((dir + "/" + name).c_str()); }
    // Builds a binary picture whose samples all hold one value. The caller must match channels to
    // the magic: 3 for "P6", 1 for "P5". The maximum of 255 means one byte for each sample.
    static std::string pnm(const char *magic, int w, int h, int channels, int value) {
        return std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
               std::string((size_t)w * h * channels, (char)value);
    }
    // Header only, shading, two materials and a tile map: everything but heights.
    void basic(const std::string &header = "7 2.0 -10 30\n") {
        write("terrain.hf", header);
        // Shading of 100 differs from what the plain shading.ppm files in the tests would give by
        // default, so a check on the byte tells which file was read.
        write("shadingx2.ppm", pnm("P6", kS, kS, 3, 100));
        // Each "addtile" commits one material, so dirt becomes number 0 and grass number 1.
        write("tileinfo", "texture dirt.png\nfriction 0.9 10\naddtile\ntexture grass.png\naddtile\n");
        // Every tile uses material 1, which is in range only because tileinfo defines two
        // materials.
        write("tilemap", std::string((size_t)kTiles * kTiles, '\1'));
    }
    int load() { return terrain_load(t.get(), dir.c_str(), 1); }
};

// With no body after the header and no terrain.png, the loader has no samples to read and sets the
// heights to the header's minimum.
TEST(TerrainFiles, FlatWithoutBodyOrPicture)
{
    Folder f;
    f.basic();
    ASSERT_EQ(f.load(), 1);
    Terrain *t = f.t.get();
    EXPECT_EQ(t->n, kN);
    EXPECT_EQ(t->size, kS);
    EXPECT_EQ(t->cell, 2.0f);
    // A tile spans two cells, so 2 * 2.0 = 4, and the world spans 256 cells, so 256 * 2.0 = 512.
    EXPECT_EQ(t->tile_size, 4.0f);
    EXPECT_EQ(t->world_size, 512.0f);
    EXPECT_EQ(t->change_counter, 1);
    EXPECT_EQ(t->material_count, 2);
    EXPECT_EQ(t->ground_method, 0);
    // First, middle and last sample, so that a fill that stops early shows up.
    for (int k : {0, kS * kS / 2, kS * kS - 1}) EXPECT_EQ(t->heights[k], -10.0f);
    EXPECT_EQ(t->shading[5], 100);
    // basic() writes no shadows.pgm; a missing one is allowed and leaves the shadow at 0.
    EXPECT_EQ(t->shadow[7], 0);
    EXPECT_EQ(t->tilemap[kTiles * kTiles - 1], 1);
    EXPECT_EQ(t->materials[0].corner_code, 0);
    // A plain material gets its own number in both the 65536 and the 256 place, with no corner
    // bits: 1 * 65536 + 1 * 256. For material 0 the same rule gives 0.
    EXPECT_EQ(t->materials[1].corner_code, 65536 + 256);
    EXPECT_FALSE(t->decals_present);
}

TEST(TerrainFiles, HeightBodyAndSmallPicture)
{
    Folder f;
    f.basic();
    // The range 0 to 65535 makes one step of a 16-bit sample worth exactly 1, so heights can be
    // compared with the raw samples. The colon announces that binary samples follow.
    std::string body = "7 1 0 65535 :";
    for (int j = 0; j < kS; j++)
        for (int i = 0; i < kS; i++) {
            // The mask matters in the far corner: 256 * 7 + 256 * 300 = 78592 wraps to 13056.
            int v = (i * 7 + j * 300) & 0xffff;
            // Samples are stored low byte first, row after row with i running fastest.
            body += (char)(v & 255);
            body += (char)(v >> 8);
        }
    f.write("terrain.hf", body);
    ASSERT_EQ(f.load(), 1);
    EXPECT_FLOAT_EQ(f.t->heights[3 + kS * 2], 3 * 7 + 2 * 300);
    EXPECT_FLOAT_EQ(f.t->heights[kS * kS - 1], ((kS - 1) * 7 + (kS - 1) * 300) & 0xffff);

    // A 2 x 3 picture is extended by its last column and row.
    f.write("terrain.hf", "7 1 0 65535\n");
    // Read as three rows of two: 0 and 1000, 2000 and 3000, 4000 and 65535.
    const unsigned short samples[6] = {0, 1000, 2000, 3000, 4000, 65535};
    ASSERT_EQ(image_write_png_gray16((f.dir + "/terrain.png").c_str(), samples, 2, 3), 1);
    ASSERT_EQ(f.load(), 1);
    EXPECT_EQ(f.t->heights[0], 0.0f);
    EXPECT_EQ(f.t->heights[1], 1000.0f);
    // Column 200 of row 0 lies past the picture's last column, so it repeats 1000.
    EXPECT_EQ(f.t->heights[200], 1000.0f);
    EXPECT_EQ(f.t->heights[kS * 1], 2000.0f);
    // Row 200, column 100 is outside in both directions and takes the picture's bottom right
    // sample.
    EXPECT_EQ(f.t->heights[kS * 200 + 100], 65535.0f);
}

TEST(TerrainFiles, HeaderChecks)
{
    struct Case { std::string header; std::string message; };
    // Several cases sit at the edge of float, whose largest value is about 3.4e38. 1e39 is already
    // infinite; a cell of 1e37 is finite, but 256 cells of it are not; -3e38 and 3e38 are both
    // finite, but their difference of 6e38 is not. The last case has a good header and three body
    // bytes where 257 * 257 * 2 = 132098 are needed.
    const Case cases[] = {
        {"6 2 0 10\n", "Bad height field parameters: size exponent below 7"},
        {"-3 2 0 10\n", "Bad height field parameters: size exponent below 7"},
        {"14 2 0 10\n", "Bad height field parameters: size exponent above 13 (the grid would overflow)"},
        {"40 2 0 10\n", "Bad height field parameters: size exponent above 13 (the grid would overflow)"},
        {"7 0 0 10\n", "Bad height field parameters: cell is not a finite number above 0"},
        {"7 -2 0 10\n", "Bad height field parameters: cell is not a finite number above 0"},
        {"7 1e39 0 10\n", "Bad height field parameters: cell is not a finite number above 0"},
        {"7 1e37 0 10\n", "Bad height field parameters: world size is not finite"},
        {"7 2 1e39 10\n", "Bad height field parameters: height range is not finite"},
        {"7 2 -3e38 3e38\n", "Bad height field parameters: height range is not finite"},
        {"7 2 10 9\n", "Bad height field parameters: maximum height below minimum height"},
        {"7 2 nan 9\n", "Bad height field parameters"},
        {"7 2 0\n", "Bad height field parameters"},
        {"", "Bad height field parameters"},
        {"7 2 0 10 :\x01\x02\x03", "Error reading heights"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        Folder f;
        // The other files stay valid, so only the header or body can make the load fail.
        f.basic(c.header);
        ConsoleCapture capture;
        EXPECT_EQ(f.load(), 0);
        EXPECT_TRUE(capture.has(c.message));
        // The general message is expected in addition to the specific one, for header faults as
        // well as for a short body.
        EXPECT_TRUE(capture.has("Error reading heights"));
        // A failed load must leave nothing half filled: no heights, and no materials either.
        EXPECT_EQ(f.t->heights, nullptr);
        EXPECT_EQ(f.t->material_count, 0);
    }
}

TEST(TerrainFiles, ShadingFileRules)
{
    {
        Folder f;  // x2 wins, stored as it is
        f.basic();
        f.write("shading.ppm", Folder::pnm("P6", kS, kS, 3, 50));
        ASSERT_EQ(f.load(), 1);
        // 100 proves the x2 file was used; the plain file would have given 50 / 2 = 25.
        EXPECT_EQ(f.t->shading[0], 100);
    }
    {
        Folder f;  // full intensity is halved
        f.basic();
        f.remove("shadingx2.ppm");
        f.write("shading.ppm", Folder::pnm("P6", kS, kS, 3, 201));
        ASSERT_EQ(f.load(), 1);
        // 201 halves to 100, rounding down. The last byte is checked to show that the whole
        // picture was converted.
        EXPECT_EQ(f.t->shading[kS * kS * 3 - 1], 100);
    }
    // A null pointer means that the file is not written for that case.
    struct Case { const char *x2; const char *plain; std::string message; };
    // This string and the next must outlive the table, which keeps only pointers to their bytes.
    // The sample value 1 matters too: a zero byte would end the text early when it is written
    // through a char pointer.
    const std::string bad_size = Folder::pnm("P6", 3, 3, 3, 1);
    const std::string wide = Folder::pnm("P6", kS + 1, kS, 3, 1);
    // The faults in order: wrong size in either file, a header that ends before its maximum value,
    // a grey picture where colour is required, and no shading file at all.
    const Case cases[] = {
        {bad_size.c_str(), nullptr, "Bad shading dimensions (3x3)"},
        {nullptr, wide.c_str(), "Bad shading dimensions (258x257)"},
        {"P6\n2 2\n", nullptr, "Error reading shading"},
        {"P5\n1 1\n255\nx", nullptr, "Error reading shading"},
        {nullptr, nullptr, "Can't open '%s/shading.ppm'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        Folder f;
        f.basic();
        f.remove("shadingx2.ppm");
        if (c.x2) f.write("shadingx2.ppm", c.x2);
        if (c.plain) f.write("shading.ppm", c.plain);
        ConsoleCapture capture;
        EXPECT_EQ(f.load(), 0);
        std::string message = c.message;
        size_t at = message.find("%s");
        // The folder name differs for each Folder, so the table holds "%s" and the real path is
        // put in here.
        if (at != std::string::npos) message.replace(at, 2, f.dir);
        EXPECT_TRUE(capture.has(message)) << message;
        EXPECT_EQ(f.t->heights, nullptr);
        EXPECT_EQ(f.t->shading, nullptr);
    }
}

TEST(TerrainFiles, ShadowMap)
{
    Folder f;
    f.basic();
    std::string pgm = Folder::pnm("P5", kS, kS, 1, 255);
    // Only the last sample differs, which shows both the inversion and that the read reaches the
    // end.
    pgm[pgm.size() - 1] = 5;
    f.write("shadows.pgm", pgm);
    ASSERT_EQ(f.load(), 1);
    EXPECT_EQ(f.t->shadow[0], 0);
    // Shadow is stored inverted, 255 - 5 = 250, so a fully lit 255 becomes 0, the same value as
    // with no file.
    EXPECT_EQ(f.t->shadow[kS * kS - 1], 250);

    // A missing shadow map is fine, but one of the wrong size fails the load, and the heights of
    // the earlier good load are gone as well.
    f.write("shadows.pgm", Folder::pnm("P5", 4, 4, 1, 255));
    EXPECT_EQ(f.load(), 0);
    EXPECT_EQ(f.t->heights, nullptr);
}

TEST(TerrainFiles, MaterialsAndTileMap)
{
    {
        Folder f;  // a tileinfo whose only material lacks "addtile"
        f.basic();
        // Without "addtile" the material is never committed, so the count stays zero and the load
        // is refused.
        f.write("tileinfo", "texture dirt.png\nfriction 1 1\n");
        ConsoleCapture capture;
        EXPECT_EQ(f.load(), 0);
        EXPECT_TRUE(capture.has("No materials in '" + f.dir + "/tileinfo'"));
        EXPECT_EQ(f.t->heights, nullptr);
    }
    {
        Folder f;  // texturelist without tileinfo; clamped and short tile map
        f.basic();
        f.remove("tileinfo");
        f.write("texturelist", "0.5 1 2 dirt.png\ngrass.png\nrock.png\n");
        // The explicit length is needed because the first byte is zero; without it the string
        // would be empty.
        f.write("tilemap", std::string("\x00\x02\xc8", 3));
        ASSERT_EQ(f.load(), 1);
        EXPECT_EQ(f.t->material_count, 3);
        EXPECT_EQ(f.t->materials[0].friction[0], 0.5f);
        EXPECT_EQ(f.t->tilemap[1], 2);
        // 0xc8 is 200, beyond the three materials, so it is limited to the last one, 2.
        EXPECT_EQ(f.t->tilemap[2], 2);
        // Tiles past the end of the short file become material 0.
        EXPECT_EQ(f.t->tilemap[3], 0);
        EXPECT_EQ(f.t->tilemap[kTiles * kTiles - 1], 0);
    }
    {
        Folder f;  // neither materials file
        f.basic();
        f.remove("tileinfo");
        ConsoleCapture capture;
        EXPECT_EQ(f.load(), 0);
        EXPECT_TRUE(capture.has("Can't open '" + f.dir + "/texturelist'"));
    }
    {
        Folder f;
        f.basic();
        // A short tile map is filled up, but a missing one fails the load.
        f.remove("tilemap");
        EXPECT_EQ(f.load(), 0);
        EXPECT_EQ(f.t->tilemap, nullptr);
    }
}

TEST(TerrainFiles, SaveAndReloadRoundTrip)
{
    Folder f;
    f.basic();
    // The second entry names a path outside the roots and is skipped, while reading goes on to
    // paint.png. The malformed "oops" line ends the reading, so never.png is not reached and two
    // decals remain.
    std::string decals = "[ 10 20 ] 0.5 8 2 @marks/tyre.png\n[1 2] 0 1 1 ../../../x.png\n[ 5 6 ] 1 2 3 paint.png\n"
                         "[ 1 2 ] oops\n[ 7 7 ] 1 1 1 never.png\n";
    f.write("decals", decals);
    ASSERT_EQ(f.load(), 1);
    Terrain *t = f.t.get();
    ASSERT_EQ(t->decals.count, 2);
    for (int j = 0; j < kS; j++)
        for (int i = 0; i < kS; i++) {
            t->heights[i + kS * j] = 40.0f * std::sin(i * 0.05f) * std::cos(j * 0.031f) + j * 0.1f;
            // The cast wraps the sum, so the bytes spread over the whole range, including values
            // above 127 that cannot be doubled without the cap.
            for (int c = 0; c < 3; c++) t->shading[3 * (i + kS * j) + c] = (uint8_t)(i * 3 + j * 5 + c * 101);
        }
    // Only 0 and 1 are used, since the loader would limit larger numbers to the two materials and
    // spoil the comparison.
    for (int k = 0; k < kTiles * kTiles; k++) t->tilemap[k] = (uint8_t)(k % 2);
    // Copies are taken because the reloads below replace the terrain's own arrays.
    std::vector<float> heights(t->heights, t->heights + kS * kS);
    std::vector<uint8_t> shading(t->shading, t->shading + kS * kS * 3);
    std::vector<uint8_t> tilemap(t->tilemap, t->tilemap + kTiles * kTiles);

    ASSERT_EQ(terrain_save(t, f.dir.c_str()), 1);
    // Saving measures the range from the heights and stores it in the terrain: the loaded -10 to
    // 30 has given way to wider limits.
    float lo = t->min_height, hi = t->max_height;
    EXPECT_LT(lo, -30.0f);
    EXPECT_GT(hi, 30.0f);
    ASSERT_EQ(f.load(), 1);
    // Exact equality works although the header has six decimals: floats of this size, above 16,
    // are at least 1.9e-6 apart, so the rounded text still leads back to the same float.
    EXPECT_EQ(t->min_height, lo);
    EXPECT_EQ(t->max_height, hi);
    // 16-bit samples divide the range into 65535 steps, and rounding to the nearest one costs at
    // most half a step.
    float step = (hi - lo) / 65535.0f;
    float worst = 0;
    for (int k = 0; k < kS * kS; k++) worst = std::max(worst, std::fabs(t->heights[k] - heights[k]));
    // Half a step, plus the rounding of a float height near the top.
    EXPECT_LE(worst, step / 2 + 4 * std::nextafter(hi, 1e9f) - 4 * hi);
    EXPECT_EQ(std::vector<uint8_t>(t->shading, t->shading + kS * kS * 3), shading);
    EXPECT_EQ(std::vector<uint8_t>(t->tilemap, t->tilemap + kTiles * kTiles), tilemap);
    ASSERT_EQ(t->decals.count, 2);
    const Decal *d = (const Decal *)dynarray_get(&t->decals, 0);
    EXPECT_EQ(d->x, 10.0f);
    EXPECT_EQ(d->z, 20.0f);
    EXPECT_EQ(d->size, 8.0f);
    EXPECT_FLOAT_EQ(d->sin_angle, std::sin(0.5f));
    EXPECT_STREQ(d->name, "@marks/tyre.png");
    // The refused entry left no gap, so paint.png is at index 1, now with the "@" that loading
    // adds.
    EXPECT_STREQ(((const Decal *)dynarray_get(&t->decals, 1))->name, "@paint.png");

    // shading.ppm holds the doubled bytes, capped.
    f.remove("shadingx2.ppm");
    ASSERT_EQ(f.load(), 1);
    // Bytes up to 127 survive doubling and halving, such as 100 to 200 to 100, but 150 is capped
    // at 255 and comes back as 127. The stride of 97 is no multiple of 3, so all three channels
    // are sampled.
    for (int k = 0; k < kS * kS * 3; k += 97) EXPECT_EQ(t->shading[k], std::min(255, shading[k] * 2) >> 1);

    std::string header = test_read_file(f.dir + "/terrain.hf");
    char expect[128];
    snprintf(expect, sizeof expect, "%d %f %f %f\n", kN, 2.0, lo, hi);
    // The file is the header line alone, with no colon and no body, so the saved heights have to
    // come back from the picture.
    EXPECT_EQ(header, expect);
}

TEST(TerrainFiles, SaveOfAFlatTerrainAndAMissingFolder)
{
    Folder f;
    f.basic();
    ASSERT_EQ(f.load(), 1);
    // All heights are -10, so the measured range has no width, and scaling to 16 bits must cope
    // with a zero divisor.
    ASSERT_EQ(terrain_save(f.t.get(), f.dir.c_str()), 1);
    ASSERT_EQ(f.load(), 1);
    EXPECT_EQ(f.t->heights[100], -10.0f);

    ConsoleCapture capture;
    // Folders cannot be created under /proc, so opening fails even for a user with full rights.
    EXPECT_EQ(terrain_save(f.t.get(), "/proc/no/such/place"), 0);
    EXPECT_TRUE(capture.has("Can't open 'terrain.hf'"));
}

TEST(TrackAssetName, AtNamesInsideTheRoots)
{
    struct Case { const char *name; const char *result; };
    // A plain name gains an "@", while "@" and "!@" prefixes are kept. ".." is refused only as a
    // whole path part, with the backslash counting as a separator, so "b..c" passes. Nothing at
    // all, or nothing after the "@", is refused too.
    const Case cases[] = {
        {"dirt.png", "@dirt.png"}, {"@dirt.png", "@dirt.png"}, {"!@hud.png", "!@hud.png"},
        {"a/b..c/d.png", "@a/b..c/d.png"}, {"..", nullptr}, {"@../x", nullptr},
        {"a\\..\\..\\x", nullptr}, {"x/..", nullptr}, {"", nullptr}, {"@", nullptr},
    };
    for (const Case &c : cases) {
        std::string out;
        ConsoleCapture capture;
        EXPECT_EQ(track_asset_name(c.name, &out), c.result ? 1 : 0) << c.name;
        if (c.result) {
            EXPECT_EQ(out, c.result);
        } else {
            // Exactly one line is expected, quoting the name as it was given and not as it would
            // have been completed.
            EXPECT_EQ(capture.lines(), std::vector<std::string>{std::string("Warning: refused file name '") + c.name + "'"});
        }
    }
}

}  // namespace
