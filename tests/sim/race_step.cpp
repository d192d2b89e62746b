// Pieces of the race step on a flat terrain: the online false-start rule,
// the start-gate bars after the drop, the off-course test and the speed
// order of the contact pass.
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "sim/race.h"
#include "sim/race_progress.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track_objects.h"
#include "tests/support/race_field.h"
#include "tests/support/riding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

const int S = 128;

struct RaceOnFlat : ::testing::Test {
    Bike *bike = nullptr;
    void SetUp() override {
        physics_world_create();
        riding_flat_terrain(0);
        bike = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        race_net = RaceNetLink{1, 0, 0, 0, {0}};
        false_start_hold = 0;
    }
    void TearDown() override {
        bike_free(bike);
        race_net = RaceNetLink{0, RACE_NO_SLOT, RACE_NO_SLOT, 0, {0}};
        false_start_hold = 0;
        memset(&race_state, 0, sizeof race_state);
        riding_terrain_free();
        physics_world_destroy();
    }
    void frame_at(double x, double y, double z) { dBodySetPosition(bike->bodies[BODY_FRAME], x, y, z); }
};

}  // namespace

TEST_F(RaceOnFlat, FalseStartAtThreeFeet) {
    race_state.drop_tick = 2000;
    race_state.tick = 2000 - S;  // one second before the drop
    const float spot[3] = {100, 10, 100};
    memcpy(start_spot, spot, sizeof spot);
    frame_at(102.9, 10, 100);
    race_false_start_rule(bike);
    EXPECT_EQ(false_start_hold, 0);
    frame_at(103.0, 10, 100);
    race_false_start_rule(bike);
    // Held from now until 15 s after the drop: 16 s.
    EXPECT_EQ(false_start_hold, 16 * S);
    bike->throttle = 1;
    bike->front_brake = 0;
    race_false_start_rule(bike);
    EXPECT_EQ(false_start_hold, 16 * S - 1);
    EXPECT_EQ(bike->throttle, 0);
    EXPECT_EQ(bike->front_brake, 1);
    EXPECT_EQ(bike->rear_brake, 1);
    EXPECT_EQ(bike->clutch, 0);

    // After the drop nobody is caught any more.
    false_start_hold = 0;
    race_state.tick = 2001;
    frame_at(150, 10, 100);
    race_false_start_rule(bike);
    EXPECT_EQ(false_start_hold, 0);
    // A pose that is not a number counts as gone from the spot.
    race_state.tick = 10;
    frame_at(NAN, 10, 100);
    race_false_start_rule(bike);
    EXPECT_GT(false_start_hold, 0);
}

TEST_F(RaceOnFlat, StartGateBarsDropAfterTheDrop) {
    track_objects_create();
    int statue = statue_add(200, 0, 200, 0, nullptr, nullptr, nullptr);
    int saved_count = start_gate_count;
    start_gate_count = 1;
    start_gates[0] = StartGate{{200, 0, 200}, 0, 1.0f, statue};
    Statue *s = (Statue *)dynarray_get(&track_statues, statue);
    s->last_contact = -1;
    RaceState &r = race_state;
    r.drop_tick = 1000;

    struct Step {
        int tick, touched;
        float bar;
    } steps[] = {
        {990, 0, 1.0f},              // before the drop: up
        {1000, 0, 1.0f},             // the drop tick itself: up
        {1001, 1, 1.0f},             // touched in this tick: kept
        {1002, 0, 1.0f - 1 / 16.f},  // 8 per second
        {1003, 0, 1.0f - 2 / 16.f},
    };
    for (const Step &st : steps) {
        r.tick = st.tick;
        s->last_contact = st.touched ? st.tick : -1;
        race_start_gates_step();
        EXPECT_FLOAT_EQ(start_gates[0].bar, st.bar) << st.tick;
        // On flat ground the statue is the bar's turn about x.
        float a = st.bar * 3 * (float)M_PI / 16;
        EXPECT_NEAR(s->orientation[4], std::cos(a), 1e-5) << st.tick;
        EXPECT_NEAR(s->orientation[5], std::sin(a), 1e-5) << st.tick;
        EXPECT_NEAR(s->orientation[7], -std::sin(a), 1e-5) << st.tick;
    }
    // Ten seconds after the drop nothing moves any more.
    r.tick = 1000 + 10 * S + 1;
    race_start_gates_step();
    EXPECT_FLOAT_EQ(start_gates[0].bar, 1.0f - 2 / 16.f);
    r.tick = 1000 + 10 * S;
    race_start_gates_step();
    EXPECT_FLOAT_EQ(start_gates[0].bar, 1.0f - 3 / 16.f);

    start_gate_count = saved_count;
    track_objects_free();
}

TEST_F(RaceOnFlat, FastestFirst) {
    Bike *slow = bike_create("crf450(2013)", 1, "2", nullptr, nullptr, nullptr, nullptr);
    dBodySetLinearVel(bike->bodies[BODY_FRAME], 0, 0, -30);
    dBodySetLinearVel(slow->bodies[BODY_FRAME], 5, 0, 0);
    Bike *list[2] = {slow, bike};
    heap_sort(list, 2, sizeof(Bike *), bike_compare_speed);
    EXPECT_EQ(list[0], bike);
    EXPECT_LT(bike_compare_speed(&list[0], &list[1]), 0);
    // A speed that is not a number stands still, so the order stays total.
    dBodySetLinearVel(slow->bodies[BODY_FRAME], NAN, 0, 0);
    EXPECT_EQ(bike_compare_speed(&list[1], &list[1]), 0);
    EXPECT_GT(bike_compare_speed(&list[1], &list[0]), 0);
    bike_free(slow);
}

TEST(RaceOffCourse, SlowSectionAgainstTheRiderAhead) {
    TestRaceField field({0, 1, 2, 3}, {0, 1, 2, 3});
    RaceState &r = race_state;
    r.drop_tick = 10 * S;
    r.final_lap = 5;
    // The leader took 10 s from gate 1 to gate 2.
    field.add(0, "1", "m", {20 * S, 30 * S, 40 * S, 50 * S});
    Bike *rider = field.add(1, "2", "m", {22 * S, 34 * S});  // gate 1 at 34 s
    Bike *none = field.add(2, "3", "m", {});
    standings_rebuild();
    // 34 + 10 x 1.5 + 10 = 59 s.
    r.tick = 59 * S - 1;
    EXPECT_EQ(bike_is_off_course(rider), 0);
    r.tick = 59 * S;
    EXPECT_EQ(bike_is_off_course(rider), 1);
    // Less than the bias since its last gate: never.
    r.tick = 44 * S - 1;
    EXPECT_EQ(bike_is_off_course(rider), 0);
    // No gate passed: not before drop + 10 s, nor later.
    r.tick = 20 * S - 1;
    EXPECT_EQ(bike_is_off_course(none), 0);
    r.tick = 500 * S;
    EXPECT_EQ(bike_is_off_course(none), 0);
}
