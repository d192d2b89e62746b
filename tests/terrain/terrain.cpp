// Height, normal and material queries on small hand-made terrains.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "terrain/terrain.h"

namespace {

// A terrain of 2^(n+1)+1 samples per side with every buffer the queries read.
struct TinyTerrain {
    // The record holds raw pointers into the vectors below, which own the memory. A vector that is
    // resized or replaced needs its pointer set again.
    std::unique_ptr<Terrain> t{new Terrain};
    std::vector<float> heights;
    std::vector<uint8_t> tilemap;
    std::vector<uint8_t> shadow;

    TinyTerrain(int n, float cell) {
        terrain_reset(t.get());
        // With n = 1 and a cell of 2 this gives 5 samples per side, a world of 8 ft and tiles of 4
        // ft.
        t->n = n;
        t->size = (1 << (n + 1)) + 1;
        t->cell = cell;
        t->tile_size = 2 * cell;
        t->world_size = (t->size - 1) * cell;
        heights.assign((size_t)t->size * t->size, 0.0f);
        // One byte per tile, 2^n by 2^n of them: n = 1 gives 4 tiles.
        tilemap.assign((size_t)1 << (2 * n), 0);
        shadow.assign(heights.size(), 0);
        t->heights = heights.data();
        t->tilemap = tilemap.data();
        t->shadow = shadow.data();
        // Covers the full range of a tilemap byte, so the values 10 to 13 of the material test are
        // valid indices.
        t->material_count = 256;
    }
    // Column i, row j, with rows stored one after another. There is no bounds check: i = size
    // would land on the next row's first sample.
    float &h(int i, int j) { return heights[i + t->size * j]; }
    // The function receives world positions in feet, not sample indices.
    template <class F> void fill(F f) {
        for (int j = 0; j < t->size; j++)
            for (int i = 0; i < t->size; i++) h(i, j) = f(i * t->cell, j * t->cell);
    }
};

TEST(TerrainHeight, DiagonalsAlternateLikeACheckerboard)
{
    // One raised corner per cell: the cell's centre lies on its diagonal, so
    // it rises to half only when the raised corner is an end of the diagonal.
    struct Case { int ci, cj, di, dj; float centre; };
    // ci, cj name the cell and di, dj its raised corner. Where ci + cj is even the diagonal joins
    // corners (0,0) and (1,1), where it is odd (1,0) and (0,1). Cell (1,0) with corner (1,0)
    // raised is odd, so its centre is halfway along an edge from 1 to 0, at 0.5.
    const Case cases[] = {
        {0, 0, 0, 0, 0.5f}, {0, 0, 1, 1, 0.5f}, {0, 0, 1, 0, 0.0f}, {0, 0, 0, 1, 0.0f},
        {1, 0, 0, 0, 0.0f}, {1, 0, 1, 1, 0.0f}, {1, 0, 1, 0, 0.5f}, {1, 0, 0, 1, 0.5f},
        {0, 1, 1, 0, 0.5f}, {0, 1, 0, 0, 0.0f}, {2, 1, 0, 1, 0.5f}, {3, 3, 1, 1, 0.5f},
    };
    for (const Case &c : cases) {
        // A new flat terrain per case, so that exactly one sample is raised.
        TinyTerrain tt(1, 2.0f);
        tt.h(c.ci + c.di, c.cj + c.dj) = 1.0f;
        float x = (c.ci + 0.5f) * 2.0f, z = (c.cj + 0.5f) * 2.0f;
        EXPECT_FLOAT_EQ(terrain_height(tt.t.get(), x, z), c.centre)
            << "cell " << c.ci << "," << c.cj << " raised corner +" << c.di << ",+" << c.dj;
    }
}

TEST(TerrainHeight, EvenCornerIsOnTheDiagonalOfAllFourCells)
{
    TinyTerrain tt(1, 1.0f);
    // Sample (2, 2) is a corner of cells (1,1), (1,2), (2,1) and (2,2), and the alternating
    // diagonals all meet in it. Each centre therefore lies halfway between 4 and 0, at 2.
    tt.h(2, 2) = 4.0f;
    for (int ci = 1; ci <= 2; ci++)
        for (int cj = 1; cj <= 2; cj++)
            EXPECT_FLOAT_EQ(terrain_height(tt.t.get(), ci + 0.5f, cj + 0.5f), 2.0f) << ci << "," << cj;
    EXPECT_FLOAT_EQ(terrain_height(tt.t.get(), 2.0f, 2.0f), 4.0f);
}

TEST(TerrainHeight, InterpolatesInsideTheTriangle)
{
    TinyTerrain tt(1, 2.0f);
    tt.h(1, 1) = 8.0f;  // even cell (0, 0), far end of the diagonal
    // Lower triangle (1,0),(0,0),(1,1): fu 0.75, fv 0.25 -> 0.25 * 8.
    EXPECT_FLOAT_EQ(terrain_height(tt.t.get(), 1.5f, 0.5f), 2.0f);
    // Upper triangle (0,1),(1,1),(0,0): fu 0.25, fv 0.75 -> 0.25 * 8.
    EXPECT_FLOAT_EQ(terrain_height(tt.t.get(), 0.5f, 1.5f), 2.0f);
    // With 2 ft cells this point is sample (1, 1) itself, so the raised height comes back whole.
    EXPECT_FLOAT_EQ(terrain_height(tt.t.get(), 2.0f, 2.0f), 8.0f);
}

TEST(TerrainHeight, BorderSamplesExtendOutward)
{
    TinyTerrain tt(1, 2.0f);
    // Uneven along both axes, so that clamping to the wrong border point shows up as a different
    // height.
    tt.fill([](float x, float z) { return std::sin(x * 1.3f) * 3 + z * z * 0.1f; });
    Terrain *t = tt.t.get();
    float w = t->world_size;
    struct Case { float x, z, inside_x, inside_z; };
    // Each outside point is paired with the nearest point of the terrain: x and z are clamped
    // separately to 0..w, here 0..8, so (15, 1.1) reads like (8, 1.1).
    const Case cases[] = {
        {-5.0f, 3.3f, 0.0f, 3.3f}, {w + 7.0f, 1.1f, w, 1.1f}, {2.7f, -0.5f, 2.7f, 0.0f},
        {6.1f, w + 100.0f, 6.1f, w}, {-1e9f, -1e9f, 0.0f, 0.0f}, {1e30f, 2.0f, w, 2.0f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(terrain_height(t, c.x, c.z), terrain_height(t, c.inside_x, c.inside_z), 1e-5f)
            << c.x << "," << c.z;
    EXPECT_FLOAT_EQ(terrain_height(t, -3.0f, -3.0f), tt.h(0, 0));
    EXPECT_FLOAT_EQ(terrain_height(t, w + 3.0f, w + 3.0f), tt.h(4, 4));
    // Non-finite input is a point far outside, never a crash.
    EXPECT_TRUE(std::isfinite(terrain_height(t, NAN, 1.0f)));
    // Only finiteness is asked for; the border height chosen is left open.
    EXPECT_TRUE(std::isfinite(terrain_height(t, INFINITY, -INFINITY)));
}

TEST(TerrainNormals, FlatGround)
{
    TinyTerrain tt(1, 2.5f);
    tt.fill([](float, float) { return 7.0f; });
    float n[3];
    for (float x : {0.3f, 1.7f, 4.9f, 9.0f}) {
        terrain_triangle_normal(tt.t.get(), x, 3.1f, n);
        EXPECT_FLOAT_EQ(n[0], 0.0f);
        // The triangle normal is not of unit length: its vertical part is the cell area, 2.5 * 2.5
        // = 6.25. Callers that need a direction must normalise it.
        EXPECT_FLOAT_EQ(n[1], 2.5f * 2.5f);
        EXPECT_FLOAT_EQ(n[2], 0.0f);
    }
    // Includes samples 0 and 4, the two ends of the row, where a neighbour is absent on one side.
    for (int i : {0, 1, 2, 4}) {
        terrain_grid_normal(tt.t.get(), i, 2, n);
        EXPECT_FLOAT_EQ(n[0], 0.0f);
        // Unlike the triangle normal, the grid normal has unit length.
        EXPECT_FLOAT_EQ(n[1], 1.0f);
        EXPECT_FLOAT_EQ(n[2], 0.0f);
    }
}

TEST(TerrainNormals, SlopedPlaneAgreesInBothTrianglesAndAtSamples)
{
    const float a = 0.5f, b = -0.25f, cell = 2.0f;
    TinyTerrain tt(2, cell);
    // A plane a*x + b*z has the normal (-a, 1, -b). The triangle version is scaled by the cell
    // area 4, giving (-2, 4, 1), and the grid version is divided by len, about 1.146.
    tt.fill([&](float x, float z) { return a * x + b * z + 3.0f; });
    float len = std::sqrt(a * a + 1 + b * b);
    // Points in both triangles of even and odd cells.
    const float points[][2] = {{0.5f, 0.2f}, {0.2f, 0.5f}, {2.3f, 0.4f}, {3.7f, 3.5f}, {5.1f, 6.9f}};
    for (const auto &p : points) {
        float n[3];
        terrain_triangle_normal(tt.t.get(), p[0], p[1], n);
        EXPECT_NEAR(n[0], -a * cell * cell, 1e-5f);
        EXPECT_NEAR(n[1], cell * cell, 1e-5f);
        EXPECT_NEAR(n[2], -b * cell * cell, 1e-5f);
    }
    // Interior samples only: the grid runs from 0 to 8.
    for (int i = 1; i < 8; i++) {
        float n[3];
        terrain_grid_normal(tt.t.get(), i, 3, n);
        EXPECT_NEAR(n[0], -a / len, 1e-5f);
        EXPECT_NEAR(n[1], 1 / len, 1e-5f);
        EXPECT_NEAR(n[2], -b / len, 1e-5f);
    }
}

TEST(TerrainNormals, GridNormalLeansLikeTheTrianglesAroundIt)
{
    // A round hill: every sample's normal points away from the top, on the
    // same side as the triangle normals of the cells that touch it.
    TinyTerrain tt(2, 1.0f);
    // The top is sample (4, 4) at height 6, and the ground falls to 6 - 0.2 * 32 = -0.4 at the
    // corners.
    tt.fill([](float x, float z) { return 6.0f - 0.2f * ((x - 4) * (x - 4) + (z - 4) * (z - 4)); });
    for (int j = 1; j < 8; j++) {
        for (int i = 1; i < 8; i++) {
            float g[3];
            terrain_grid_normal(tt.t.get(), i, j, g);
            EXPECT_NEAR(g[0] * g[0] + g[1] * g[1] + g[2] * g[2], 1.0f, 1e-5f);
            EXPECT_GT(g[1], 0.0f);
            // On the column through the top the slope along x changes sign, so there is no side to
            // compare. The same holds for z in the row j = 4.
            if (i != 4) {
                EXPECT_EQ(g[0] > 0, i > 4) << i << "," << j;
            }
            if (j != 4) {
                EXPECT_EQ(g[2] > 0, j > 4) << i << "," << j;
            }
            // Half a cell either way reaches the centres of the four cells that share this sample.
            for (float dx : {-0.5f, 0.5f}) {
                for (float dz : {-0.5f, 0.5f}) {
                    float n[3];
                    terrain_triangle_normal(tt.t.get(), i + dx, j + dz, n);
                    float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    // g has unit length, as checked above, so dividing by l leaves the cosine of
                    // the angle between the two normals. 0.95 allows about 18 degrees.
                    EXPECT_GT((g[0] * n[0] + g[1] * n[1] + g[2] * n[2]) / l, 0.95f);
                }
            }
        }
    }
}

TEST(TerrainMaterial, TileEdgesAndOutside)
{
    TinyTerrain tt(1, 1.5f);  // 2 x 2 tiles of 3 ft
    tt.tilemap = {10, 11, 12, 13};
    // The assignment may move the vector's storage, so the record's pointer is taken again.
    tt.t->tilemap = tt.tilemap.data();
    struct Case { float x, z; int material; };
    // Tiles are half open: 2.999 is still in column 0 and 3.0 is in column 1. The material is 10 +
    // column + 2 * row after clamping, so (100, -100) reads column 1, row 0, which is 11. A NaN
    // coordinate reads tile 0 on its axis.
    const Case cases[] = {
        {0.0f, 0.0f, 10}, {2.999f, 0.0f, 10}, {3.0f, 0.0f, 11}, {5.99f, 2.99f, 11},
        {0.0f, 3.0f, 12}, {3.0f, 3.0f, 13}, {6.0f, 6.0f, 13}, {-4.0f, 4.0f, 12},
        {100.0f, -100.0f, 11}, {NAN, 4.0f, 12}, {INFINITY, INFINITY, 13},
    };
    for (const Case &c : cases)
        EXPECT_EQ(terrain_material_at(tt.t.get(), c.x, c.z), c.material) << c.x << "," << c.z;
}

TEST(TerrainShading, RuleAndNormalTexel)
{
    TinyTerrain tt(1, 2.0f);
    const float up[3] = {0, 1, 0}, white[3] = {1, 1, 1}, half[3] = {0.5f, 0.5f, 0.5f};
    uint8_t rgb[3];
    terrain_shade_sample(tt.t.get(), 1, 1, up, white, half, rgb);
    EXPECT_EQ(rgb[0], 191);  // (1 + 0.5) * 0.5 * 255 = 191.25
    // Full shadow at sample (1, 1) takes the sun's share away, leaving 0.5 * 0.5 * 255 = 63.75,
    // truncated to 63.
    tt.shadow[1 + tt.t->size] = 255;
    terrain_shade_sample(tt.t.get(), 1, 1, up, white, half, rgb);
    EXPECT_EQ(rgb[1], 63);  // ambient only
    // A normal facing away from the sun gets ambient light only; the negative product must not
    // darken it further.
    const float down[3] = {0, -1, 0};
    terrain_shade_sample(tt.t.get(), 2, 2, down, white, half, rgb);
    EXPECT_EQ(rgb[2], 63);

    terrain_normal_texel(tt.t.get(), 1, 1, rgb);
    EXPECT_EQ(rgb[0], 128);
    // The middle byte is 0 on level ground and 255 on the 45 degree slope below, while the outer
    // two are centred on 128.
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 128);
    tt.fill([](float x, float) { return x; });  // 45 degrees down toward -x
    terrain_normal_texel(tt.t.get(), 2, 2, rgb);
    EXPECT_EQ(rgb[0], 128 - 89);  // 127 * -0.7071 truncated
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 128);
}

}  // namespace
