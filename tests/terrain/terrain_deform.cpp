// Deformations, reshading and dirty marking on small hand-made terrains: the
// heights each deformation leaves, that shading and normal map afterwards equal
// a full rebuild, the counters and flags, and the tiles and low-detail
// textures marked for redrawing.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "shell/options.h"
#include "terrain/terrain.h"
#include "terrain/terrain_deform.h"
#include "terrain/terrain_files.h"
#include "terrain/track.h"

namespace {

// Inputs for the table of deformations: a NaN radius, amount or position is refused, while an
// infinite radius is accepted and moves the whole grid.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A terrain of 2^(n+1)+1 samples per side, every buffer sized exactly so that
// a write outside the grid is caught by the sanitizer.
struct SmallTerrain {
    // Owns the record, while the vectors own the buffers it points to. Replacing a vector means
    // setting the matching pointer again.
    std::unique_ptr<Terrain> t{new Terrain};
    std::vector<float> heights;
    std::vector<uint8_t> shadow, shading, normal_map;

    SmallTerrain(int n, float cell) {
        terrain_reset(t.get());
        t->n = n;
        // n = 2 gives 9 samples per side, which at 2 ft per cell makes a world of 16 ft.
        t->size = (1 << (n + 1)) + 1;
        t->cell = cell;
        t->tile_size = 2 * cell;
        t->world_size = (t->size - 1) * cell;
        size_t samples = (size_t)t->size * t->size;
        heights.assign(samples, 0.0f);
        shadow.assign(samples, 0);
        // Three bytes per sample here and in the normal map, so sample (i, j) starts at 3 * (i +
        // size * j).
        shading.assign(samples * 3, 0);
        normal_map.assign(samples * 3, 0);
        t->heights = heights.data();
        t->shadow = shadow.data();
        t->shading = shading.data();
        t->normal_map = normal_map.data();
        // Not zero, so that reshading also writes the normal map.
        t->ground_layers = 1;
        // A known start: a deformation that counts leaves 2, a refused one leaves 1.
        t->change_counter = 1;
    }
    float &h(int i, int j) { return heights[i + t->size * j]; }
};

struct LightingScope {
    // The member initialisers copy both globals before the constructor body overwrites the
    // lighting. Tests may then change either global freely while the scope lives.
    LightingBlock saved = track_lighting;
    int saved_reduction = ground_texture_reduction;
    // The direction may have any length except zero, since it is divided by that length.
    LightingScope(float sx, float sy, float sz) {
        float len = std::sqrt(sx * sx + sy * sy + sz * sz);
        track_lighting.sun_vector[0] = sx / len;
        track_lighting.sun_vector[1] = sy / len;
        track_lighting.sun_vector[2] = sz / len;
        for (int c = 0; c < 3; c++) {
            // The three channels differ (sun 1.0, 0.8, 0.6 and ambient 0.3, 0.4, 0.5), so that
            // mixing them up changes the result.
            track_lighting.sun_colour[c] = 1.0f - 0.2f * c;
            track_lighting.ambient[c] = 0.3f + 0.1f * c;
        }
    }
    // Runs on a fatal assertion's early return as well, so one test's lighting does not leak into
    // the next.
    ~LightingScope() {
        track_lighting = saved;
        ground_texture_reduction = saved_reduction;
    }
};

// The falloff at distance d for radius r, as the deformation defines it.
float falloff(float d, float r)
{
    // A zero radius at distance zero would pass this check and divide 0 by 0, so the table test
    // calls this only for rows whose heights change. An infinite radius gives u = 0 and the full
    // amount everywhere.
    if (d > r) return 0.0f;
    float u = d / r;
    // Smooth from 1 at the centre to 0 at the radius. Halfway, 1 - 0.75 + 0.25 = 0.5.
    return 1.0f - 3.0f * u * u + 2.0f * u * u * u;
}

// A bumpy, partly shadowed terrain with shading and normal map built in full.
void make_bumpy(SmallTerrain &st)
{
    // Needs a LightingScope in place first, because the shading is built from the global lighting,
    // and needs heights and shadow filled before the two builds.
    Terrain *t = st.t.get();
    for (int j = 0; j < t->size; j++)
        for (int i = 0; i < t->size; i++) {
            st.h(i, j) = std::sin(i * 0.7f) * 2.0f + std::cos(j * 0.4f) * 3.0f;
            // Mixes many shadow strengths across the grid; sample (7, 0) gets 259 % 256 = 3.
            st.shadow[i + t->size * j] = (uint8_t)((i * 37 + j * 11) % 256);
        }
    // The two waves add up to at most 2 + 3, so these limits enclose the heights without being
    // exact.
    t->min_height = -5.0f;
    t->max_height = 5.0f;
    terrain_shade_all(t, track_lighting.sun_vector, track_lighting.sun_colour, track_lighting.ambient);
    terrain_normal_map_build(t);
}

// Shading and normal map equal a full rebuild from the current heights.
void expect_maps_rebuilt(SmallTerrain &st, const char *what)
{
    // A second terrain of the same size takes copies of the heights and shadow, so the full
    // rebuild cannot touch the maps under test.
    SmallTerrain fresh(st.t->n, st.t->cell);
    fresh.heights = st.heights;
    fresh.shadow = st.shadow;
    // Copying a vector may move its storage, so both pointers are taken again before the rebuild
    // reads them.
    fresh.t->heights = fresh.heights.data();
    fresh.t->shadow = fresh.shadow.data();
    terrain_shade_all(fresh.t.get(), track_lighting.sun_vector, track_lighting.sun_colour,
                      track_lighting.ambient);
    terrain_normal_map_build(fresh.t.get());
    // Differences are counted rather than asserted one by one, which keeps a failure to one line
    // per map.
    int bad_shading = 0, bad_normals = 0;
    for (size_t k = 0; k < st.shading.size(); k++) {
        bad_shading += st.shading[k] != fresh.shading[k];
        bad_normals += st.normal_map[k] != fresh.normal_map[k];
    }
    EXPECT_EQ(bad_shading, 0) << what;
    EXPECT_EQ(bad_normals, 0) << what;
}

TEST(TerrainDeform, TableOfDeformations)
{
    LightingScope light(0.3f, 0.9f, 0.2f);
    const float cell = 2.0f;
    // n = 2: 9 x 9 samples, world size 16 ft. Positions in cells.
    struct Case {
        const char *name;
        float x, z, radius, amount;  // x, z, radius in cells
        int lock;
        bool changes;                // any height changes
        bool counts;                 // the change counter moves on
    };
    // Three outcomes are told apart. Usable input that reaches samples changes heights and counts.
    // A miss, a radius of zero or less, or the lock leaves the heights but still counts. A zero or
    // non-finite amount, a NaN radius or a non-finite position leaves even the counter alone.
    const Case cases[] = {
        {"centre on a sample", 4, 4, 2, 1, 0, true, true},
        {"between samples", 3.3f, 5.6f, 2.5f, -0.75f, 0, true, true},
        {"radius below a cell", 1.25f, 1.5f, 0.9f, 2, 0, true, true},
        {"reaching the box's far end", 3.5f, 3.6f, 2.9f, 1.5f, 0, true, true},
        {"low corner", 0, 0, 3, 1, 0, true, true},
        {"high corner", 8, 8, 3, -1, 0, true, true},
        {"past the high edge", 9.5f, 4, 2, 1, 0, true, true},
        {"across the low edge", -1.5f, 7.9f, 2.2f, 1, 0, true, true},
        {"wholly outside", -40, 3, 2, 1, 0, false, true},
        {"far outside", 1e30f, -1e30f, 5, 1, 0, false, true},
        {"huge radius", 4, 4, 1e30f, 0.5f, 0, true, true},
        {"infinite radius", 4, 4, kInf, 0.5f, 0, true, true},
        {"far centre, huger radius", -1e20f, 1e20f, 1e22f, 0.5f, 0, true, true},
        {"zero radius", 4, 4, 0, 1, 0, false, true},
        {"negative radius", 4, 4, -3, 1, 0, false, true},
        {"locked", 4, 4, 2, 1, 1, false, true},
        {"locked at the corner", 0, 0, 3, 1, 1, false, true},
        {"zero amount", 4, 4, 2, 0, 0, false, false},
        {"NaN radius", 4, 4, kNaN, 1, 0, false, false},
        {"NaN amount", 4, 4, 2, kNaN, 0, false, false},
        {"infinite amount", 4, 4, 2, kInf, 0, false, false},
        {"NaN position", kNaN, 4, 2, 1, 0, false, false},
        {"infinite position", 4, -kInf, 2, 1, 0, false, false},
    };
    for (const Case &c : cases) {
        // A new terrain per row, so that no deformation builds on the previous one.
        SmallTerrain st(2, cell);
        make_bumpy(st);
        Terrain *t = st.t.get();
        t->edit_lock = c.lock;
        std::vector<float> before = st.heights;
        std::vector<uint8_t> shading_before = st.shading;
        // Positions and radius are scaled from cells to feet, while the amount is already a height
        // and is passed as it stands.
        terrain_deform(t, c.x * cell, c.z * cell, c.radius * cell, c.amount);

        // Every sample: inside the 2 ceil(r) box round the centre's cell it
        // moves by amount x falloff, elsewhere it stays.
        int changed = 0;
        float top = -INFINITY, bottom = INFINITY;
        for (int j = 0; j < t->size; j++)
            for (int i = 0; i < t->size; i++) {
                float expect = before[i + t->size * j];
                // Doubles keep the box arithmetic free of integer overflow for radii such as 1e30
                // or infinity. For x = 3.3 and radius 2.5, half is 3 and the centre's cell is 3,
                // so the box spans columns 1 to 6.
                double half = std::ceil((double)c.radius);
                double cx = std::floor((double)c.x), cz = std::floor((double)c.z);
                bool in_box = i >= cx - half + 1 && i <= cx + half && j >= cz - half + 1 && j <= cz + half;
                if (c.changes && in_box) {
                    // Measured in cells, like the radius, so the ratio d / r is the same as in
                    // feet.
                    double d = std::hypot((double)i - c.x, (double)j - c.z);
                    expect += c.amount * falloff((float)d, c.radius);
                }
                EXPECT_NEAR(st.h(i, j), expect, 1e-5f) << c.name << " at " << i << "," << j;
                // Exact comparison on purpose: a sample that should stay must keep its very bits,
                // which the tolerance above would not show.
                changed += st.h(i, j) != before[i + t->size * j];
                top = std::fmax(top, st.h(i, j));
                bottom = std::fmin(bottom, st.h(i, j));
            }
        EXPECT_EQ(changed > 0, c.changes) << c.name;
        // The flag follows real height changes, whereas the counter also moves for a miss or a
        // locked edit.
        EXPECT_EQ(t->modified, c.changes ? 1 : 0) << c.name;
        EXPECT_EQ(t->change_counter, c.counts ? 2 : 1) << c.name;
        // Inequalities, because the limits started at -5 and 5, wider than the bumpy heights; they
        // only have to enclose what is there now.
        EXPECT_GE(t->max_height, top) << c.name;
        EXPECT_LE(t->min_height, bottom) << c.name;
        // When the counter moves, both maps must match the heights, even if these stayed the same.
        // A refused call must leave the shading as it was.
        if (c.counts)
            expect_maps_rebuilt(st, c.name);
        else
            EXPECT_EQ(st.shading, shading_before) << c.name;
    }
}

TEST(TerrainDeform, FalloffValues)
{
    LightingScope light(0, 1, 0);
    SmallTerrain st(2, 3.0f);
    // The centre is sample (4, 4) and the radius two cells, so a direct neighbour lies at half the
    // radius.
    terrain_deform(st.t.get(), 4 * 3.0f, 4 * 3.0f, 2 * 3.0f, 1.0f);
    EXPECT_FLOAT_EQ(st.h(4, 4), 1.0f);        // centre
    EXPECT_FLOAT_EQ(st.h(5, 4), 0.5f);        // half the radius
    EXPECT_FLOAT_EQ(st.h(3, 4), 0.5f);
    // With u = 0.7071 the falloff is 1 - 1.5 + 0.7071 = 0.2071.
    EXPECT_NEAR(st.h(5, 5), 0.2071068f, 1e-6f);  // 1/sqrt(2) of the radius
    EXPECT_FLOAT_EQ(st.h(6, 4), 0.0f);        // at the radius
    EXPECT_FLOAT_EQ(st.h(2, 4), 0.0f);
    // The terrain began level at 0, so the limits are exact here.
    EXPECT_FLOAT_EQ(st.t->max_height, 1.0f);
    EXPECT_FLOAT_EQ(st.t->min_height, 0.0f);

    // Below one cell the 2 x 2 samples round the point move, each by its own
    // distance.
    SmallTerrain small(2, 1.0f);
    terrain_deform(small.t.get(), 2.25f, 2.5f, 0.9f, -2.0f);
    // The distance is 0.559 cells, u is 0.621 and the falloff about 0.322, so the sample sinks by
    // about 0.64. Sample (2, 3) is equally far from the point.
    EXPECT_FLOAT_EQ(small.h(2, 2), -2.0f * falloff(std::hypot(0.25f, 0.5f), 0.9f));
    EXPECT_FLOAT_EQ(small.h(2, 3), -2.0f * falloff(std::hypot(0.25f, 0.5f), 0.9f));
    EXPECT_FLOAT_EQ(small.h(3, 2), 0.0f);  // 0.901 away: past the radius
    EXPECT_FLOAT_EQ(small.h(1, 2), 0.0f);  // outside the 2 x 2 box
    EXPECT_FLOAT_EQ(small.t->min_height, -2.0f * falloff(std::hypot(0.25f, 0.5f), 0.9f));
}

TEST(TerrainDeform, HeightsThatWouldOverflowAreKept)
{
    LightingScope light(0, 1, 0);
    SmallTerrain st(2, 1.0f);
    // Close to the largest float, about 3.4e38, so adding it to itself would give infinity.
    const float big = 3e38f;
    for (float &h : st.heights) h = big;
    st.h(0, 0) = 0.0f;
    // The radius dwarfs the grid, so the falloff is practically 1 at each sample and all of them
    // are offered the full amount.
    terrain_deform(st.t.get(), 4, 4, 1e30f, big);
    for (int j = 0; j < st.t->size; j++)
        for (int i = 0; i < st.t->size; i++) ASSERT_TRUE(std::isfinite(st.h(i, j))) << i << "," << j;
    EXPECT_NEAR(st.h(0, 0), big, big * 1e-6f);  // the one sample with room moved
    EXPECT_FLOAT_EQ(st.h(4, 4), big);
    // One sample that moved is enough to set the flag.
    EXPECT_EQ(st.t->modified, 1);
    EXPECT_TRUE(std::isfinite(st.t->max_height));
}

TEST(TerrainDeform, ChangeCounterStaysPositive)
{
    LightingScope light(0, 1, 0);
    SmallTerrain st(2, 1.0f);
    st.t->change_counter = INT_MAX - 1;
    terrain_deform(st.t.get(), 4, 4, 1, 1);
    EXPECT_EQ(st.t->change_counter, INT_MAX);
    terrain_deform(st.t.get(), 4, 4, 1, 1);
    // After INT_MAX the counter restarts at 1, which avoids signed overflow as well as 0 and
    // negative values.
    EXPECT_EQ(st.t->change_counter, 1);
}

TEST(TerrainReshade, ClampsAndMatchesTheFullRule)
{
    LightingScope light(-0.4f, 0.8f, 0.3f);
    // The rectangle is given as first column, first row, last column, last row, with both ends
    // included.
    struct Case { const char *name; int c0, r0, c1, r1; bool touches; };
    const Case cases[] = {
        {"inside", 2, 3, 5, 6, true},
        {"whole grid and more", -5, -5, 100, 100, true},
        {"extreme bounds", INT_MIN, INT_MIN, INT_MAX, INT_MAX, true},
        {"one sample at a corner", 8, 8, 8, 8, true},
        {"inverted", 5, 5, 2, 2, false},
        {"left of the grid", -10, 0, -1, 8, false},
        {"below the grid", 0, 9, 8, 20, false},
    };
    for (const Case &c : cases) {
        SmallTerrain st(2, 2.0f);
        make_bumpy(st);
        std::vector<uint8_t> good_shading = st.shading, good_normals = st.normal_map;
        // The correct maps are kept aside and the live ones filled with a marker, so that a sample
        // written outside the rectangle or missed inside it shows up.
        std::fill(st.shading.begin(), st.shading.end(), 0xAA);
        std::fill(st.normal_map.begin(), st.normal_map.end(), 0xAA);
        terrain_reshade_rect(st.t.get(), c.c0, c.r0, c.c1, c.r1);
        int s = st.t->size;
        for (int j = 0; j < s; j++)
            for (int i = 0; i < s; i++) {
                // The expected set uses the unclamped bounds; the loops stay within the grid,
                // which does the clamping. An inverted rectangle holds no samples.
                bool inside = c.touches && (long long)i >= c.c0 && (long long)i <= c.c1 &&
                              (long long)j >= c.r0 && (long long)j <= c.r1;
                for (int k = 0; k < 3; k++) {
                    size_t at = 3 * (size_t)(i + s * j) + k;
                    ASSERT_EQ(st.shading[at], inside ? good_shading[at] : 0xAA) << c.name << " " << i << "," << j;
                    ASSERT_EQ(st.normal_map[at], inside ? good_normals[at] : 0xAA) << c.name << " " << i << "," << j;
                }
            }
    }
}

TEST(TerrainReshade, FlatSunOverheadGivesHalfOfOneAndAHalf)
{
    LightingScope light(0, 1, 0);
    for (int c = 0; c < 3; c++) {
        track_lighting.sun_colour[c] = 1.0f;
        track_lighting.ambient[c] = 0.5f;
    }
    SmallTerrain st(2, 2.0f);
    st.t->ground_layers = 0;  // the normal map is left alone without layers
    terrain_reshade_rect(st.t.get(), 0, 0, 8, 8);
    // 1.5 * 0.5 * 255 = 191.25, truncated.
    for (uint8_t b : st.shading) ASSERT_EQ(b, 191);
    for (uint8_t b : st.normal_map) ASSERT_EQ(b, 0);
}

// Ground textures of a 513 x 513 terrain (n = 8): 4 x 4 base tiles, 2 x 2
// low-detail textures.
struct GroundTerrain : SmallTerrain {
    std::vector<int> base_states;
    std::vector<uint8_t> lowdetail_bits;
    // The base class sets up the 513 x 513 grid first; the body then adds the texture state, again
    // owned by vectors and pointed to by the record.
    GroundTerrain(int method) : SmallTerrain(8, 1.0f) {
        t->ground_method = method;
        base_states.assign(16, 0);
        t->base_tile_states = base_states.data();
        t->lowdetail_count = 2;
        // One bit per low-detail texture, so 2 x 2 textures fit in one byte.
        lowdetail_bits.assign(1, 0);
        t->lowdetail_dirty = lowdetail_bits.data();
        // Marking stores this stamp in what it dirties; a value other than 0 and the preset 5, 9
        // and -1 makes fresh marks recognisable.
        t->frame_stamp = 77;
    }
};

TEST(TerrainMarkDirty, BaseTilesOfTheSoftwareMethod)
{
    // Wanted here for its destructor, which puts back the texture reduction changed on the next
    // line.
    LightingScope light(0, 1, 0);
    // Ring levels below the reduction are not marked, and the levels run from 0 to 5.
    ground_texture_reduction = 6;  // no rings
    struct Case { const char *name; int c0, r0, c1, r1; std::vector<int> tiles; };
    // A tile covers 128 cells, including the samples on both its edges, and has index column + 4 *
    // row. Sample (256, 256) thus belongs to columns 1 and 2 of rows 1 and 2: tiles 5, 6, 9 and
    // 10.
    const Case cases[] = {
        {"inside tile 0", 10, 10, 20, 20, {0}},
        {"across tiles 1 and 2", 200, 5, 300, 5, {1, 2}},
        {"edge shared by 0 and 1 only", 128, 0, 128, 0, {0, 1}},
        {"corner of four tiles", 256, 256, 256, 256, {5, 6, 9, 10}},
        {"past the grid", 500, 500, 5000, 5000, {15}},
        {"whole grid", 0, 0, 513, 513, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"inverted", 20, 20, 10, 10, {}},
        {"outside", -50, 0, -1, 512, {}},
    };
    for (const Case &c : cases) {
        GroundTerrain g(1);
        g.base_states[0] = -1;  // never rendered: stays so (unless the case wants tile 0)
        g.base_states[1] = 5;   // already dirty: keeps its first stamp
        terrain_mark_dirty(g.t.get(), c.c0, c.r0, c.c1, c.r1);
        for (int k = 0; k < 16; k++) {
            bool want = false;
            for (int w : c.tiles) want |= w == k;
            // The preset tiles 0 and 1 keep their values whatever the case lists; the others get
            // the stamp if listed and stay 0 otherwise.
            int expect = k == 0 ? -1 : k == 1 ? 5 : want ? 77 : 0;
            EXPECT_EQ(g.base_states[k], expect) << c.name << " tile " << k;
        }
        EXPECT_EQ(g.lowdetail_bits[0], 0) << c.name;
    }
}

TEST(TerrainMarkDirty, StampBeforeTheFirstDrawStillMeansDirty)
{
    LightingScope light(0, 1, 0);
    ground_texture_reduction = 0;
    GroundTerrain g(1);
    g.t->frame_stamp = 0;
    terrain_mark_dirty(g.t.get(), 0, 0, 0, 0);
    // A stamp of 0 would read as clean, so 1 is stored instead, for base tiles and rings alike.
    EXPECT_EQ(g.base_states[0], 1);
    EXPECT_EQ(g.t->ring_dirty[0][0][0], 1);
}

TEST(TerrainMarkDirty, RingOrigins)
{
    SmallTerrain st(8, 1.0f);
    struct Case { int level, cell, origin; };
    // A ring tile spans 2 << level cells. The origins fit a window starting two tiles before the
    // camera's tile, clamped to the grid: level 1 at cell 100 gives 100 / 4 - 2 = 23, and level 0
    // at cell 1000 stops at 256 - 4 = 252.
    const Case cases[] = {
        {0, 100, 48}, {1, 100, 23}, {3, 100, 4}, {5, 100, 0},
        {0, 1000, 252}, {5, 1000, 4}, {0, -1000000, 0}, {2, 3, 0}, {2, 40, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(terrain_ring_origin(st.t.get(), c.level, c.cell), c.origin) << c.level << " " << c.cell;
}

TEST(TerrainMarkDirty, RingTilesMeetingTheRectangle)
{
    LightingScope light(0, 1, 0);
    GroundTerrain g(1);
    g.t->camera_cell[0] = 100;
    g.t->camera_cell[1] = 100;
    // Level 0 now lies below the reduction and must stay unmarked even where it meets the
    // rectangle.
    ground_texture_reduction = 1;
    g.t->ring_dirty[1][2][2] = 9;  // keeps its first stamp
    // Sample (100, 101): level 1 window starts at tile 23 (sample 92), tiles
    // of 4 samples, so column 100 is the edge of window columns 1 and 2 and
    // row 101 lies in row 2.
    terrain_mark_dirty(g.t.get(), 100, 101, 100, 101);
    for (int l = 0; l < 6; l++)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                int span = 2 << l;
                int ox = terrain_ring_origin(g.t.get(), l, 100);
                int x0 = (ox + c) * span, z0 = (ox + r) * span;
                // Both ends count, so a sample on a shared edge meets two tiles. At level 1,
                // columns 1 and 2 cover 96..100 and 100..104, and both hold sample 100.
                bool meets = x0 <= 100 && x0 + span >= 100 && z0 <= 101 && z0 + span >= 101;
                int expect = (l == 1 && r == 2 && c == 2) ? 9 : (l >= 1 && meets) ? 77 : 0;
                EXPECT_EQ(g.t->ring_dirty[l][r][c], expect) << l << " " << r << " " << c;
            }
    int level1 = 0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) level1 += g.t->ring_dirty[1][r][c] != 0;
    // The preset tile and its newly marked neighbour in row 2.
    EXPECT_EQ(level1, 2);
}

TEST(TerrainMarkDirty, LowDetailTexturesOfTheOtherMethods)
{
    LightingScope light(0, 1, 0);
    struct Case { const char *name; int method, c0, r0, c1, r1; int bits; };
    // The bit number is column + 2 * row, and the textures meet at sample 384. Column 383 touches
    // only the first, column 384 the first two, hence 0x3.
    const Case cases[] = {
        {"texture 0", 2, 0, 0, 383, 383, 0x1},
        {"shared edge column", 3, 384, 0, 384, 0, 0x3},
        {"second row", 2, 0, 400, 10, 512, 0x4},
        {"whole grid, editor bounds", 3, 0, 0, 513, 513, 0xF},
        {"method 0 has the same bits", 0, 500, 500, 500, 500, 0x8},
        {"outside", 2, 600, 0, 700, 512, 0},
    };
    for (const Case &c : cases) {
        GroundTerrain g(c.method);
        terrain_mark_dirty(g.t.get(), c.c0, c.r0, c.c1, c.r1);
        EXPECT_EQ(g.lowdetail_bits[0], c.bits) << c.name;
        // These methods leave the base tiles alone, just as method 1 leaves the low-detail bits.
        for (int k = 0; k < 16; k++) EXPECT_EQ(g.base_states[k], 0) << c.name;
        for (int k = 0; k < 4; k++) EXPECT_EQ(terrain_lowdetail_is_dirty(g.t.get(), k), (c.bits >> k) & 1) << c.name;
    }
}

TEST(TerrainMarkDirty, DeformationMarksItsBox)
{
    LightingScope light(0, 1, 0);
    ground_texture_reduction = 6;
    GroundTerrain g(1);
    g.t->edit_lock = 1;  // marking runs under the lock as well
    // Centre cell (130, 60), radius 3 cells: reshade box columns 127..134.
    terrain_deform(g.t.get(), 130.5f, 60.5f, 3.0f, 1.0f);
    // The box reaches from column 127 to 134, one sample beyond the moved ones on either side, and
    // so crosses the tile edge at 128. Its rows end well before 128, so tile 4 in the next row
    // stays clean.
    EXPECT_EQ(g.base_states[0], 77);
    EXPECT_EQ(g.base_states[1], 77);
    EXPECT_EQ(g.base_states[2], 0);
    EXPECT_EQ(g.base_states[4], 0);
    // The lock keeps the heights, and with them this flag, but the counter still moves on.
    EXPECT_EQ(g.t->modified, 0);
    EXPECT_EQ(g.t->change_counter, 2);
}

TEST(TerrainMarkDirty, EmptyRecordIsLeftAlone)
{
    std::unique_ptr<Terrain> t(new Terrain);
    // Only reset, with no size or buffers set here; the three calls must return without touching
    // anything.
    terrain_reset(t.get());
    terrain_mark_dirty(t.get(), 0, 0, 10, 10);
    terrain_reshade_rect(t.get(), 0, 0, 10, 10);
    terrain_deform(t.get(), 1, 1, 1, 1);
    // The counter stays put, unlike for a miss or a locked edit on a terrain that has samples.
    EXPECT_EQ(t->change_counter, 0);
    EXPECT_EQ(t->modified, 0);
}

}  // namespace
