// The generated default track "rabbithill": it loads whole without a
// warning, its gates form a closed lap a rider can follow from every start
// slot, the start slots stand on flat ground, the corridor on the tile map is
// as wide as planned, and the baked shading is the game's own rule under the
// track's own sun.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/support/console.h"
#include "tests/support/fake_gl.h"
#include "tests/support/files.h"

namespace {

const std::string game_dir = std::string(KV_GAME_DIR) + "/";

std::vector<std::string> warnings(const ConsoleCapture &c) {
    std::vector<std::string> out;
    for (const std::string &line : c.lines())
        if (line.find("Warning") != std::string::npos || line.find("warning") != std::string::npos ||
            line.find("Can't") != std::string::npos || line.find("Error") != std::string::npos)
            out.push_back(line);
    return out;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines) out += l;
    return out;
}

// The whole track loaded once for the tests that read the loaded lists.
class RabbitHill : public ::testing::Test {
protected:
    static TestFolder *home;
    static std::vector<std::string> load_warnings;
    static int loaded;

    static void SetUpTestSuite() {
        home = new TestFolder();
        test_use_roots(home->path + "xdg", game_dir);
        tex_gl_hooks = &test_fake_tex_gl;
        ConsoleCapture capture;
        track_name = "rabbithill";
        loaded = track_load();
        load_warnings = warnings(capture);
    }
    static void TearDownTestSuite() {
        track_unload();
        tex_reset_for_tests();
        model_reset_for_tests();
        tex_gl_hooks = nullptr;
        delete home;
        home = nullptr;
    }

    static const TimingGate &lap_gate(int position) {
        int e = lap_sequence.entries[position] % LAP_NO_SWITCH;
        return timing_gates[e];
    }
};
TestFolder *RabbitHill::home = nullptr;
std::vector<std::string> RabbitHill::load_warnings;
int RabbitHill::loaded = 0;

TEST_F(RabbitHill, LoadsWholeWithoutWarnings) {
    ASSERT_EQ(loaded, 1);
    EXPECT_TRUE(load_warnings.empty()) << joined(load_warnings);
    const Terrain *t = current_terrain;
    EXPECT_GE(t->n, 8);
    EXPECT_LE(t->n, 9);
    EXPECT_NEAR(t->cell, 2.0f, 0.5f);
    EXPECT_EQ(t->material_count, 16);
    EXPECT_EQ(start_gate_count, 40);  // a full gate
    EXPECT_GT(timing_gate_count, 0);
    EXPECT_GT(first_file_statue, 0);
    EXPECT_GT(track_statues.count, first_file_statue);
    EXPECT_GT(track_billboards.count, first_file_billboard);
    EXPECT_GE(track_cameras.count, 4);
    EXPECT_GE(track_flaggers.count, 3);
    EXPECT_GE(flagger_boards.starter_billboard, 0);
    EXPECT_GE(flagger_boards.lap_billboard, 0);
    EXPECT_NE(track_map_texture, 0u);
    for (int f = 0; f < SKY_FACES; f++) EXPECT_NE(sky_textures[f], 0u) << f;
    EXPECT_NE(sky_env_texture, 0u);
    EXPECT_GT(fog_density, 0.0f);
    EXPECT_TRUE(t->decals_present);
    EXPECT_GE(t->decals.count, 2);
    // Every statue found its model and shape, so riders meet what they see.
    for (int i = 0; i < track_statues.count; i++) {
        const Statue *s = (const Statue *)dynarray_get(&track_statues, i);
        EXPECT_NE(s->model, nullptr) << i;
        EXPECT_NE(s->shape, nullptr) << i;
    }
    // Every camera-mapped gate names a camera that exists.
    for (int g = 0; g < timing_gate_count; g++) {
        EXPECT_GE(camera_of_gate[g], 0) << g;
        EXPECT_LT(camera_of_gate[g], track_cameras.count) << g;
    }
}

TEST_F(RabbitHill, MaterialsAreDirtGrassAndTheirTransitions) {
    ASSERT_EQ(loaded, 1);
    const Terrain *t = current_terrain;
    EXPECT_EQ(t->materials[0].corner_code, 0);
    EXPECT_EQ(t->materials[1].corner_code, (1 << 16) | (1 << 8) | 0);
    for (int m = 2; m < t->material_count; m++) {
        EXPECT_EQ(t->materials[m].corner_code, (0 << 16) | (1 << 8) | (m - 1)) << m;
        // A mixed tile grips between its two grounds.
        EXPECT_LT(t->materials[m].friction[0], t->materials[0].friction[0]);
        EXPECT_GT(t->materials[m].friction[0], t->materials[1].friction[0]);
    }
    // Dirt bites harder than grass and throws roost.
    EXPECT_GT(t->materials[0].friction[0], t->materials[1].friction[0]);
    EXPECT_EQ(t->materials[0].roost[0].kind, 1);
}

TEST_F(RabbitHill, HeightsAreFiniteAndWithinTheHeaderRange) {
    ASSERT_EQ(loaded, 1);
    const Terrain *t = current_terrain;
    ASSERT_GT(t->max_height, t->min_height);
    for (int k = 0; k < t->size * t->size; k++) {
        ASSERT_TRUE(std::isfinite(t->heights[k])) << k;
        ASSERT_GE(t->heights[k], t->min_height) << k;
        ASSERT_LE(t->heights[k], t->max_height) << k;
    }
}

// The normal lap visits every gate once in index order and closes on itself;
// neighbouring gates stand 60 to 120 ft apart and each points on toward the
// next, so a rider who follows the gates rides the lap.
TEST_F(RabbitHill, GatesFormAClosedLapInOrder) {
    ASSERT_EQ(loaded, 1);
    int f = lap_sequence.first_count, n = lap_sequence.normal_count;
    ASSERT_EQ(n, timing_gate_count);
    for (int k = 0; k < n; k++) EXPECT_EQ(lap_sequence.entries[f + k] % LAP_NO_SWITCH, k);
    for (int k = 0; k < n; k++) {
        const TimingGate &a = timing_gates[k], &b = timing_gates[(k + 1) % n];
        float dx = b.position[0] - a.position[0], dz = b.position[2] - a.position[2];
        float d = std::sqrt(dx * dx + dz * dz);
        EXPECT_GE(d, 60.0f) << "gates " << k << " and " << (k + 1) % n;
        EXPECT_LE(d, 120.0f) << "gates " << k << " and " << (k + 1) % n;
        EXPECT_GT((a.direction[0] * dx + a.direction[2] * dz) / d, 0.3f) << k;
        EXPECT_GT((b.direction[0] * dx + b.direction[2] * dz) / d, 0.3f) << k;
        EXPECT_NEAR(std::hypot(a.direction[0], a.direction[2]), 1.0f, 1e-3f);
    }
    // Both laps end on the finish line with a switch point, and the first
    // lap is the normal lap's tail from the start.
    ASSERT_GT(f, n / 2);
    EXPECT_LT(lap_sequence.entries[f - 1], LAP_NO_SWITCH);
    EXPECT_LT(lap_sequence.entries[f + n - 1], LAP_NO_SWITCH);
    for (int k = 0; k < f; k++) EXPECT_EQ(lap_sequence.entries[k], lap_sequence.entries[f + n - f + k]);
    EXPECT_GT(lap_sequence.first_switches, 0);
    EXPECT_GT(lap_sequence.normal_switches, 0);
    EXPECT_EQ(line_storage.segment_count, lap_sequence.first_switches + lap_sequence.normal_switches);
}

// From every slot the first gate of the first lap lies ahead, and riding
// straight on crosses its line inside its radius.
TEST_F(RabbitHill, EveryStartSlotReachesTheFirstGate) {
    ASSERT_EQ(loaded, 1);
    const TimingGate &g = lap_gate(0);
    for (int i = 0; i < start_gate_count; i++) {
        const StartGate &s = start_gates[i];
        float fx = -std::sin(s.angle), fz = -std::cos(s.angle);  // the riders face -(sin a, cos a)
        EXPECT_GT(fx * g.direction[0] + fz * g.direction[2], 0.9f) << i;
        float dx = g.position[0] - s.position[0], dz = g.position[2] - s.position[2];
        float ahead = dx * g.direction[0] + dz * g.direction[2];
        float across = -dx * g.direction[2] + dz * g.direction[0];
        EXPECT_GT(ahead, 10.0f) << i;
        EXPECT_LT(std::fabs(across), g.radius) << i;
    }
}

// The slots and the four rows of riders behind them stand on level ground on
// the start pad.
TEST_F(RabbitHill, StartSlotsStandOnFlatGround) {
    ASSERT_EQ(loaded, 1);
    const Terrain *t = current_terrain;
    ASSERT_GT(start_gate_count, 0);
    float base = terrain_height(t, start_gates[0].position[0], start_gates[0].position[2]);
    for (int i = 0; i < start_gate_count; i++) {
        const StartGate &s = start_gates[i];
        for (int row = 0; row < 4; row++) {
            float back = 10.0f * (row + 1.0f / 16);
            float x = s.position[0] + back * std::sin(s.angle), z = s.position[2] + back * std::cos(s.angle);
            EXPECT_NEAR(terrain_height(t, x, z), base, 0.5f) << "slot " << i << " row " << row;
            EXPECT_EQ(terrain_material_at(t, x, z), 0) << "slot " << i << " row " << row;
            float n[3];
            terrain_grid_normal(t, (int)std::lround(x / t->cell), (int)std::lround(z / t->cell), n);
            EXPECT_GT(n[1], 0.995f) << "slot " << i << " row " << row;
        }
    }
}

// Across the corridor at every gate off the start pad: the dirt runs 25 to
// 30 ft wide on average, its edge taken in the middle of the transition tiles.
TEST_F(RabbitHill, CorridorIsAboutTwentyEightFeetWide) {
    ASSERT_EQ(loaded, 1);
    const Terrain *t = current_terrain;
    double sum = 0;
    int count = 0;
    for (int k = 0; k < timing_gate_count; k++) {
        const TimingGate &g = timing_gates[k];
        if (g.radius > 25) continue;  // the start pad and its funnel
        float lx = -g.direction[2], lz = g.direction[0];
        float width = 0;
        for (int side = -1; side <= 1; side += 2) {
            float dirt = 0, edge = 0;
            for (float u = 0.25f; u < 40; u += 0.5f) {
                int m = terrain_material_at(t, g.position[0] + side * u * lx, g.position[2] + side * u * lz);
                if (m == 1) break;
                if (m == 0) dirt = u;
                edge = u;
            }
            width += 0.5f * (dirt + edge);
        }
        EXPECT_GT(width, 20.0f) << "gate " << k;
        EXPECT_LT(width, 36.0f) << "gate " << k;
        sum += width;
        count++;
    }
    ASSERT_GT(count, 10);
    EXPECT_GE(sum / count, 25.0);
    EXPECT_LE(sum / count, 30.0);
}

// The baked shading is the game's own rule over the loaded heights and
// shadows, lit by the lighting file's sun (heights reload within a 16-bit
// step, so a byte may differ by one).
TEST_F(RabbitHill, ShadingIsTheGameRuleUnderTheTrackSun) {
    ASSERT_EQ(loaded, 1);
    const Terrain *t = current_terrain;
    int worst = 0;
    for (int j = 0; j < t->size; j += 3)
        for (int i = 0; i < t->size; i += 3) {
            uint8_t want[3];
            terrain_shade_sample(t, i, j, track_lighting.sun_vector, track_lighting.sun_colour,
                                 track_lighting.ambient, want);
            const uint8_t *got = t->shading + 3 * ((size_t)i + (size_t)t->size * j);
            for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(want[c] - got[c]));
        }
    EXPECT_LE(worst, 1);
}

// The terrain files alone load as the terrain loader reads them.
TEST(RabbitHillTerrain, TerrainLoadsWithoutWarnings) {
    TestFolder home;
    test_use_roots(home.path + "xdg", game_dir);
    Terrain *t = new Terrain();
    terrain_reset(t);
    ConsoleCapture capture;
    EXPECT_EQ(terrain_load(t, "@rabbithill", 1), 1);
    std::vector<std::string> w = warnings(capture);
    EXPECT_TRUE(w.empty()) << joined(w);
    EXPECT_EQ(t->size, (1 << (t->n + 1)) + 1);
    terrain_free(t);
    delete t;
}

}  // namespace
