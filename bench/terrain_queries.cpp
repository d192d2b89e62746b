// Cost of the terrain queries the contact model and the views make every
// tick, on a 513 x 513 grid, against a bare read of one height sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "terrain/terrain.h"

namespace {

// Times single terrain queries against a plain array read, each at the same fixed series of
// points. One shared BenchTerrain holds a wavy height grid, a uniform tile map and the points; the
// Terrain only points into those vectors, so they must not be resized after the constructor.
// bench_points feeds one point per iteration to the query it is given, so the benchmarks differ
// only in that query.
struct BenchTerrain {
    std::unique_ptr<Terrain> t{new Terrain};
    std::vector<float> heights;
    std::vector<uint8_t> tilemap;
    std::vector<float> points;  // x, z pairs
    BenchTerrain() {
        terrain_reset(t.get());
        t->n = 8;
        t->size = 513;
        t->cell = 2.0f;
        t->world_size = 1024.0f;
        heights.resize(513 * 513);
        for (int j = 0; j < 513; j++)
            for (int i = 0; i < 513; i++)
                heights[i + 513 * j] = 20 * std::sin(i * 0.03f) * std::cos(j * 0.02f);
        tilemap.assign(256 * 256, 3);
        t->heights = heights.data();
        t->tilemap = tilemap.data();
        t->material_count = 4;
        std::mt19937 rng(7);
        // The world spans 0 to 1024, so the range reaches 10 units past each edge and some points
        // test positions off the grid.
        std::uniform_real_distribution<float> d(-10.0f, 1034.0f);
        points.resize(2 * 4096);
        for (float &p : points) p = d(rng);
    }
};

BenchTerrain &bench_terrain()
{
    // Built on the first call and then shared, so the set-up cost falls outside the timed loops.
    static BenchTerrain b;
    return b;
}

// Runs `query` over the fixed random points, one point per iteration.
template <class Query> void bench_points(benchmark::State &state, Query query)
{
    BenchTerrain &b = bench_terrain();
    size_t k = 0;
    for (auto _ : state) {
        query(b, b.points[k], b.points[k + 1]);
        // There are 8192 floats in x, z pairs: from k = 8190 the next step gives 8192, which the
        // mask turns back to 0.
        k = (k + 2) & 8191;
    }
}

void BM_BaselineSampleRead(benchmark::State &state)
{
    bench_points(state, [](BenchTerrain &b, float x, float z) {
        // Halving turns world units into cells of size 2. The mask keeps off-grid points inside
        // the array: x = -10 gives -5, which wraps to 507.
        int i = (int)(x * 0.5f) & 511, j = (int)(z * 0.5f) & 511;
        benchmark::DoNotOptimize(b.heights[i + 513 * j]);
    });
}
BENCHMARK(BM_BaselineSampleRead);

void BM_TerrainHeight(benchmark::State &state)
{
    bench_points(state, [](BenchTerrain &b, float x, float z) {
        benchmark::DoNotOptimize(terrain_height(b.t.get(), x, z));
    });
}
BENCHMARK(BM_TerrainHeight);

void BM_TerrainTriangleNormal(benchmark::State &state)
{
    bench_points(state, [](BenchTerrain &b, float x, float z) {
        float n[3];
        terrain_triangle_normal(b.t.get(), x, z, n);
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(BM_TerrainTriangleNormal);

void BM_TerrainGridNormal(benchmark::State &state)
{
    bench_points(state, [](BenchTerrain &b, float x, float z) {
        float n[3];
        terrain_grid_normal(b.t.get(), (int)(x * 0.5f), (int)(z * 0.5f), n);
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(BM_TerrainGridNormal);

void BM_TerrainMaterialAt(benchmark::State &state)
{
    bench_points(state, [](BenchTerrain &b, float x, float z) {
        benchmark::DoNotOptimize(terrain_material_at(b.t.get(), x, z));
    });
}
BENCHMARK(BM_TerrainMaterialAt);

}  // namespace

BENCHMARK_MAIN();
