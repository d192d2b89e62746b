// A race on the generated default track "rabbithill": the reset puts the
// player and a robot on their start gates, the race step keeps everything
// finite while the clock counts ticks and the gates drop on time, a time
// trial starts two gates before the finish, and the shutdown frees it all.
#include "core/model.h"
#include "core/texture.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "sim/race.h"
#include "sim/race_progress.h"
#include "sim/race_reset.h"
#include "sim/race_results.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "tests/support/fake_gl.h"
#include "tests/support/files.h"
#include "tests/support/riding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace {

const std::string game_dir = std::string(KV_GAME_DIR) + "/";

bool track_present() {
    struct stat st;
    return stat((game_dir + "rabbithill").c_str(), &st) == 0;
}

// Horizontal distance of the frame body from where a bike placed with its
// model origin at (x, z), turned by `heading` about +y, has it.
double frame_offset(const Bike *bike, float x, float z, float heading) {
    const float *f = bike->model.frame_position;
    double c = std::cos(heading), s = std::sin(heading);
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    return std::hypot(p[0] - (x + f[0] * c + f[2] * s), p[2] - (z - f[0] * s + f[2] * c));
}

bool bike_finite(const Bike *bike) {
    for (dBodyID b : bike->bodies) {
        const dReal *p = dBodyGetPosition(b), *v = dBodyGetLinearVel(b);
        for (int k = 0; k < 3; k++)
            if (!std::isfinite(p[k]) || !std::isfinite(v[k])) return false;
    }
    return true;
}

struct RabbitHillRace : ::testing::Test {
    TestFolder home;
    RidingLog *log = nullptr;
    void SetUp() override {
        if (!track_present()) GTEST_SKIP() << "no generated rabbithill in " << game_dir;
        test_use_roots(home.path + "xdg", game_dir);
        tex_gl_hooks = &test_fake_tex_gl;
        log = new RidingLog(home.path + "kavrix.log");
        physics_world_create();
        race_track_choice = "rabbithill";
    }
    void TearDown() override {
        if (!log) return;
        if (physics_world) race_shutdown();
        dCloseODE();
        // The asset caches outlive a race; a test empties them itself.
        model_reset_for_tests();
        tex_reset_for_tests();
        race_track_choice.clear();
        delete log;
    }
};

}  // namespace

TEST_F(RabbitHillRace, ResetPlacesBikesOnTheirGatesAndTheRaceRuns) {
    int codes[RACE_SLOTS] = {0};
    codes[0] = GRID_LOCAL;
    codes[1] = GRID_ROBOT_NUMBER + 42;
    race_state.tick = 777;
    ASSERT_EQ(race_reset(codes, 0, 0, 0, 3, 0), 1);
    ASSERT_GT(start_gate_count, 2);
    RaceState &r = race_state;
    EXPECT_EQ(r.tick, 0);
    EXPECT_EQ(r.board_ticks, 640);
    EXPECT_GE(r.drop_tick, 13 * 128);
    EXPECT_LT(r.drop_tick, 15 * 128);
    EXPECT_EQ(r.final_lap, 3);
    EXPECT_EQ(r.halfway_lap, 2);
    EXPECT_EQ(viewed_slot, 0);
    EXPECT_EQ(results_final, 0);
    EXPECT_EQ(live_standings_count, 2);
    ASSERT_NE(r.bikes[0], nullptr);
    ASSERT_NE(r.bikes[1], nullptr);
    EXPECT_EQ(r.kinds[0], BIKE_KIND_LOCAL);
    EXPECT_EQ(r.kinds[1], BIKE_KIND_ROBOT);
    EXPECT_STREQ(r.bikes[1]->race_number, "42");
    EXPECT_STREQ(r.bikes[1]->model.name, "crf250(2008)");  // through the old-name alias
    for (int slot = 2; slot < RACE_SLOTS; slot++) {
        EXPECT_EQ(r.bikes[slot], nullptr) << slot;
        EXPECT_EQ(r.kinds[slot], BIKE_KIND_FRAMES) << slot;
    }
    for (int slot = 0; slot < 2; slot++) {
        const Bike *bike = r.bikes[slot];
        const StartGate &gate = start_gates[slot];
        const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]), *rot = dBodyGetRotation(bike->bodies[BODY_FRAME]);
        // 0.625 ft behind the gate.
        float sx = gate.position[0] + 0.625f * std::sin(gate.angle), sz = gate.position[2] + 0.625f * std::cos(gate.angle);
        EXPECT_LT(frame_offset(bike, sx, sz, gate.angle), 0.01) << slot;
        // Facing away from the rows: forward (-z of the body) is -(sin a, cos a).
        EXPECT_NEAR(-rot[2], -std::sin(gate.angle), 1e-3) << slot;
        EXPECT_NEAR(-rot[10], -std::cos(gate.angle), 1e-3) << slot;
        // Standing clear above the ground.
        EXPECT_GT(p[1], terrain_height(current_terrain, (float)p[0], (float)p[2])) << slot;
        EXPECT_LT(p[1], terrain_height(current_terrain, (float)p[0], (float)p[2]) + 6) << slot;
    }
    const dReal *spot = dBodyGetPosition(r.bikes[0]->bodies[BODY_FRAME]);
    EXPECT_FLOAT_EQ(start_spot[0], (float)spot[0]);
    EXPECT_FLOAT_EQ(start_spot[2], (float)spot[2]);

    // Three seconds: the clock counts every tick, nothing goes bad, the
    // bikes stay near their gates and every bar stays up before the drop.
    float y0[2];
    for (int slot = 0; slot < 2; slot++) y0[slot] = (float)dBodyGetPosition(r.bikes[slot]->bodies[BODY_FRAME])[1];
    for (int k = 0; k < 3 * 128; k++) race_step();
    EXPECT_EQ(r.tick, 3 * 128);
    for (int slot = 0; slot < 2; slot++) {
        ASSERT_TRUE(bike_finite(r.bikes[slot])) << slot;
        const dReal *p = dBodyGetPosition(r.bikes[slot]->bodies[BODY_FRAME]);
        EXPECT_LT(std::fabs(p[1] - y0[slot]), 2.0) << slot;
    }
    for (int i = 0; i < start_gate_count; i++) EXPECT_FLOAT_EQ(start_gates[i].bar, 1.0f) << i;

    // Up to the drop and a little after it: a gate nobody stands at is down
    // 16 ticks after the drop (8 per second).
    while (r.tick <= r.drop_tick + 20) race_step();
    EXPECT_FLOAT_EQ(start_gates[start_gate_count - 1].bar, 0.0f);
    for (int slot = 0; slot < 2; slot++) EXPECT_TRUE(bike_finite(r.bikes[slot])) << slot;
    // Bikes dropped onto the ground stand without a solver complaint.
    EXPECT_TRUE(log->physics_lines().empty());

    race_shutdown();
    EXPECT_EQ(physics_world, nullptr);
    EXPECT_EQ(physics_contacts, nullptr);
    EXPECT_EQ(current_terrain->heights, nullptr);
    EXPECT_EQ(live_standings_count, 0);
    for (int slot = 0; slot < RACE_SLOTS; slot++) EXPECT_EQ(r.bikes[slot], nullptr) << slot;
}

TEST_F(RabbitHillRace, LoneRobotAndOnePlayer) {
    // No codes at all: a robot rides alone in slot 0.
    int none[RACE_SLOTS] = {0};
    ASSERT_EQ(race_reset(none, 0, 0, 0, 1, 0), 1);
    EXPECT_EQ(race_state.kinds[0], BIKE_KIND_ROBOT);
    EXPECT_NE(race_state.bikes[0], nullptr);
    EXPECT_EQ(race_state.bikes[1], nullptr);
    // Two player codes: the first rides, the second slot stays empty.
    int codes[RACE_SLOTS] = {0};
    codes[3] = codes[5] = GRID_LOCAL;
    ASSERT_EQ(race_reset(codes, 0, 0, 0, 1, 0), 1);
    EXPECT_EQ(viewed_slot, 3);
    EXPECT_EQ(race_state.kinds[3], BIKE_KIND_LOCAL);
    EXPECT_EQ(race_state.bikes[5], nullptr);
    EXPECT_EQ(race_state.kinds[5], BIKE_KIND_FRAMES);
}

TEST_F(RabbitHillRace, TimeTrialStartsBeforeTheFinish) {
    ASSERT_EQ(race_reset(nullptr, 0, 0, 0, 1000, 0), 1);
    RaceState &r = race_state;
    EXPECT_EQ(time_trial_mode, 1);
    EXPECT_EQ(r.tick, 38400);
    ASSERT_NE(r.bikes[0], nullptr);
    EXPECT_EQ(r.kinds[0], BIKE_KIND_LOCAL);
    int p = lap_first_count() - 2 > 0 ? lap_first_count() - 2 : 0;
    EXPECT_EQ(r.bikes[0]->gates_passed, p);
    int entry = gate_position_entry(p);
    if (entry >= LAP_NO_SWITCH) entry -= LAP_NO_SWITCH;
    const TimingGate &gate = timing_gates[entry];
    float heading = std::atan2(-gate.direction[0], -gate.direction[2]);
    EXPECT_LT(frame_offset(r.bikes[0], gate.position[0], gate.position[2], heading), 0.01);
    // Long after any drop: the bars stay where they are.
    for (int k = 0; k < 64; k++) race_step();
    EXPECT_EQ(r.tick, 38400 + 64);
    for (int i = 0; i < start_gate_count; i++) EXPECT_FLOAT_EQ(start_gates[i].bar, 1.0f) << i;
    EXPECT_TRUE(bike_finite(r.bikes[0]));
}

TEST_F(RabbitHillRace, UnknownTrackEndsTheReset) {
    int codes[RACE_SLOTS] = {0};
    codes[0] = GRID_LOCAL;
    ASSERT_EQ(race_reset(codes, 0, 0, 0, 1, 0), 1);
    race_track_choice = "no_such_track";
    EXPECT_EQ(race_reset(codes, 0, 0, 0, 1, 0), 0);
    // The old bikes are gone.
    for (int slot = 0; slot < RACE_SLOTS; slot++) EXPECT_EQ(race_state.bikes[slot], nullptr) << slot;
}
