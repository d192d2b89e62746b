// Bikes riding on flat ground, headless, in the race step's order for one
// bike: standing on the suspension, dropped onto the ground, accelerating
// through the gears, braking, crashing and remounting, and every built-in
// model stepped for a few seconds. Each prints its figures.
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_crash.h"
#include "sim/bike_models.h"
#include "sim/bike_step.h"
#include "sim/drivetrain.h"
#include "sim/physics_world.h"
#include "tests/support/files.h"
#include "tests/support/riding.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>

namespace {

const float ground = 10;

struct FlatGround : ::testing::Test {
    TestFolder folder;
    RidingLog *log = nullptr;
    void SetUp() override {
        log = new RidingLog(folder.path + "kavrix.log");
        physics_world_create();
        riding_flat_terrain(ground);
    }
    void TearDown() override {
        riding_terrain_free();
        physics_world_destroy();
        delete log;
    }
    // Nothing the physics library said.
    void expect_quiet_solver() {
        std::vector<std::string> lines = log->physics_lines();
        EXPECT_TRUE(lines.empty()) << lines.size() << " solver messages, first: " << lines[0];
    }
};

// The rider holds a stopped bike up with a foot down.
void stand(RidingHarness &r) {
    bike_set_sit(r.bike, 1);
    bike_set_dab_when_stopped(r.bike, 1);
}

// One press of the shifter spread over two ticks, as the controls give it.
void shift_towards(Bike *bike, int gear, int tick) {
    bike_shift(bike, bike->gear < gear && (tick & 1) ? 1 : 0);
}

float rear_radius(const Bike *b) { return b->wheels[1].ring_radius + b->wheels[1].tube_radius; }

// Top speed of a gear: the rev limit through the gearing at the tyre.
float gear_speed_limit(const Bike *b, int gear) {
    float n = b->model.gear_ratios[gear] * b->model.primary_ratio * b->final_ratio;
    return b->model.rev_limit_rpm / 9.549296f / n * rear_radius(b);
}

}  // namespace

// Standing still the bike sinks into a steady sag and stays where it is;
// the throttle shut and the clutch slipping, the engine idles at 1500 rpm.
TEST_F(FlatGround, StandingBikeSettlesToSteadySag) {
    RidingHarness h("crf450(2013)");
    h.script = stand;
    float y0 = h.state().position[1];
    ASSERT_TRUE(h.run(4 * 128));
    RidingState a = h.state();
    ASSERT_TRUE(h.run(2 * 128));
    RidingState b = h.state();
    h.print_state("standing");
    printf("sag: frame %.3f ft, fork %.3f ft of %.3f, swingarm %.4f rad of %.4f\n", y0 - b.position[1], -b.fork,
           h.bike->model.fork_travel, -b.swingarm, h.bike->model.swingarm_max_angle);
    float drift = std::hypot(b.position[0] - a.position[0], b.position[2] - a.position[2]);
    EXPECT_LT(drift, 0.02f);
    EXPECT_NEAR(b.position[1], a.position[1], 0.01f);
    EXPECT_NEAR(b.fork, a.fork, 0.01f);
    EXPECT_NEAR(b.swingarm, a.swingarm, 0.005f);
    EXPECT_LT(b.speed, 0.1f);
    EXPECT_LT(std::fabs(b.lean), 0.02f);
    // A sag, neither topped out nor bottomed.
    EXPECT_GT(-b.fork, 0.05f * h.bike->model.fork_travel);
    EXPECT_LT(-b.fork, 0.6f * h.bike->model.fork_travel);
    EXPECT_GT(-b.swingarm, 0.05f * h.bike->model.swingarm_max_angle);
    EXPECT_LT(-b.swingarm, 0.6f * h.bike->model.swingarm_max_angle);
    EXPECT_NEAR(b.rpm, 1500, 15);
    expect_quiet_solver();
}

// Dropped from 3 ft the bike lands, never rises above where it was let go,
// and comes to the same sag as one set down gently.
TEST_F(FlatGround, DroppedBikeLandsAndSettles) {
    RidingHarness gentle("crf450(2013)");
    gentle.script = stand;
    ASSERT_TRUE(gentle.run(5 * 128));
    RidingState settled = gentle.state();

    RidingHarness h("crf450(2013)", 200, 200);
    h.place(200, 200, 3);
    h.script = stand;
    float y0 = h.state().position[1], highest = y0, lowest = y0;
    for (int t = 0; t < 5 * 128; t++) {
        h.step();
        RidingState s = h.state();
        ASSERT_TRUE(s.finite) << "tick " << t;
        highest = std::fmax(highest, s.position[1]);
        lowest = std::fmin(lowest, s.position[1]);
    }
    RidingState s = h.state();
    printf("drop: from %.3f, lowest %.3f, highest %.3f, settled %.3f (gently set down %.3f)\n", y0, lowest, highest,
           s.position[1], settled.position[1]);
    EXPECT_LE(highest, y0 + 1e-3f);
    EXPECT_NEAR(s.position[1], settled.position[1], 0.01f);
    // The braked wheels' grip holds whichever pose the landing left within a
    // little of the other.
    EXPECT_NEAR(s.fork, settled.fork, 0.03f);
    EXPECT_EQ(s.crash_counter, 0);
    EXPECT_LT(s.speed, 0.1f);
    expect_quiet_solver();
}

// At full throttle each gear runs up to the speed its ratio, the rev limit
// and the tyre allow, and no further.
TEST_F(FlatGround, FullThrottleThroughTheGearsReachesEachGearsSpeed) {
    RidingHarness h("crf450(2013)", 256, 500);
    bike_set_stop_wheelies(h.bike, 3);
    int gears = bike_model_gear_count(&h.bike->model);
    ASSERT_EQ(gears, 5);
    int gear = 0;
    h.script = [&gear](RidingHarness &r) {
        bike_set_throttle(r.bike, 1);
        bike_set_clutch(r.bike, 1);
        shift_towards(r.bike, gear, r.tick);
    };
    float previous = 0;
    for (gear = 0; gear < gears; gear++) {
        float last = -1, v = 0;
        for (int t = 0; t < 20 * 128; t += 64) {
            ASSERT_TRUE(h.run(64));
            v = h.state().forward_speed;
            if (h.bike->gear == gear && std::fabs(v - last) < 0.05f) break;
            last = v;
        }
        RidingState s = h.state();
        float limit = gear_speed_limit(h.bike, gear);
        printf("gear %d: %.2f ft/s (limit %.2f, %.1f%%) at %.0f rpm, rear rim %.2f ft/s\n", gear + 1, v, limit,
               100 * v / limit, s.rpm, s.rear_wheel_speed);
        EXPECT_EQ(s.gear, gear);
        EXPECT_GT(v, 0.97f * limit) << "gear " << gear + 1;
        EXPECT_LT(v, 1.005f * limit) << "gear " << gear + 1;
        EXPECT_NEAR(s.rear_wheel_speed, v, 0.01f * v) << "the tyre grips at top speed";
        EXPECT_GT(v, previous);
        EXPECT_LT(std::fabs(s.lean), 0.05f);
        previous = v;
    }
    expect_quiet_solver();
}

// Both brakes from 50 ft/s with the clutch pulled: the bike stops upright
// at a deceleration between 0.3 g and the grip of the dirt.
TEST_F(FlatGround, BrakingFromSpeedStopsWithinSensibleBounds) {
    RidingHarness h("crf450(2013)", 256, 500);
    bike_set_stop_wheelies(h.bike, 3);
    bool braking = false;
    h.script = [&braking](RidingHarness &r) {
        bike_set_throttle(r.bike, braking ? 0 : 1);
        bike_set_clutch(r.bike, braking ? 0 : 1);
        bike_set_front_brake(r.bike, braking ? 1 : 0);
        bike_set_rear_brake(r.bike, braking ? 1 : 0);
    };
    while (h.state().forward_speed < 50) ASSERT_TRUE(h.run(1));
    ASSERT_LT(h.tick, 10 * 128);
    RidingState start = h.state();
    braking = true;
    int ticks = 0;
    while (h.state().forward_speed > 0.5f && ticks < 10 * 128) {
        ASSERT_TRUE(h.run(1));
        ticks++;
        ASSERT_LT(std::fabs(h.state().lean), 0.2f);
    }
    RidingState end = h.state();
    float v0 = start.forward_speed;
    float distance = std::hypot(end.position[0] - start.position[0], end.position[2] - start.position[2]);
    float seconds = ticks / 128.0f;
    printf("braking from %.2f ft/s: %.2f ft in %.2f s (mean %.1f ft/s^2, %.2f g)\n", v0, distance, seconds,
           v0 / seconds, v0 / seconds / 32);
    EXPECT_GT(distance, v0 * v0 / (2 * 1.4f * 32));
    EXPECT_LT(distance, v0 * v0 / (2 * 0.3f * 32));
    EXPECT_EQ(end.crash_counter, 0);
    expect_quiet_solver();
}

// A bike stopped dead at speed (as by a wall) throws its rider; he is
// pulled back once he lies still and re-seated, and the bike stands up.
TEST_F(FlatGround, CrashIsDetectedAndTheRiderRemounts) {
    RidingHarness h("crf450(2013)", 256, 500);
    bike_set_stop_wheelies(h.bike, 3);
    int hit = -1;
    h.script = [&hit](RidingHarness &r) {
        stand(r);
        bike_set_throttle(r.bike, r.tick < 300 ? 1 : 0);
        bike_set_clutch(r.bike, 1);
        if (r.tick == 300) {
            hit = r.tick;
            for (int b = 0; b < BIKE_BODIES; b++)
                if (b != BODY_RIDER) {
                    dBodySetLinearVel(r.bike->bodies[b], 0, 0, 0);
                    dBodySetAngularVel(r.bike->bodies[b], 0, 0, 0);
                }
        }
    };
    ASSERT_TRUE(h.run(302));
    ASSERT_EQ(hit, 300);
    EXPECT_EQ(h.bike->crash_counter, BIKE_CRASH_TICKS) << "thrown at the hit";
    EXPECT_EQ(dJointGetBody(h.bike->joints[JOINT_RIDER], 0), nullptr);
    EXPECT_EQ(h.bike->throttle, 0) << "no throttle while crashed";
    int remounted = -1;
    for (int t = 0; t < 30 * 128 && remounted < 0; t++) {
        ASSERT_TRUE(h.run(1));
        if (h.bike->crash_counter == 0) remounted = h.tick;
    }
    ASSERT_GT(remounted, 0) << "never remounted";
    // Held by his springs and the ropes he soon lies still, so the count of
    // 512 ticks runs down without long stalls.
    EXPECT_LT(remounted - hit, 6 * 128) << "the crash count stalled";
    EXPECT_EQ(dJointGetBody(h.bike->joints[JOINT_RIDER], 0), h.bike->bodies[BODY_RIDER]);
    EXPECT_EQ(dJointGetBody(h.bike->joints[JOINT_RIDER], 1), h.bike->bodies[BODY_FRAME]);
    ASSERT_TRUE(h.run(8 * 128));
    RidingState s = h.state();
    printf("crash at tick %d, remounted at tick %d (%.1f s later); lean after 8 s %.3f\n", hit, remounted,
           (remounted - hit) / 128.0, s.lean);
    EXPECT_EQ(s.crash_counter, 0);
    EXPECT_LT(std::fabs(s.lean), 0.1f);
    EXPECT_LT(s.speed, 0.5f);
    expect_quiet_solver();
}

// Every built-in model stands, rides off and stops without a number going
// bad or the solver complaining.
TEST_F(FlatGround, EveryModelCanBeCreatedSteppedAndFreed) {
    int count = 0;
    for (const BikeModel *const *m = bike_model_list(); *m; m++, count++) {
        SCOPED_TRACE((*m)->name);
        RidingHarness h((*m)->name, 64 + 8 * count, 400);
        h.script = [](RidingHarness &r) {
            stand(r);
            bool go = r.tick >= 256 && r.tick < 512;
            bike_set_throttle(r.bike, go ? 1 : 0);
            bike_set_clutch(r.bike, 1);
            bike_set_front_brake(r.bike, r.tick >= 512 ? 1 : 0);
            bike_set_rear_brake(r.bike, r.tick >= 512 ? 1 : 0);
        };
        ASSERT_TRUE(h.run(3 * 128)) << "tick " << h.tick;
        EXPECT_GT(h.state().forward_speed, 2.0f) << "rides off";
        ASSERT_TRUE(h.run(3 * 128)) << "tick " << h.tick;
        RidingState s = h.state();
        EXPECT_EQ(s.crash_counter, 0);
        EXPECT_LT(std::fabs(s.lean), 0.1f);
        EXPECT_LE(s.fork, 1e-3f);
        EXPECT_GE(s.fork, -h.bike->model.fork_travel - 1e-3f);
    }
    EXPECT_EQ(count, BIKE_MODEL_COUNT);
    expect_quiet_solver();
}
