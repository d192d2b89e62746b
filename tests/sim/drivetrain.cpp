// The pure laws of the drivetrain, suspension and steering: gear choice on
// a five-gear model, clutch engagement, engine torque at and beyond the
// ends of its table with the wheelie cut, the fork's fade-in, the lock, the
// lean limit and the bump shaping of the stability torque.
#include "sim/bike.h"
#include "sim/bike_models.h"
#include "sim/bike_step.h"
#include "sim/drivetrain.h"
#include "sim/physics_world.h"
#include "sim/steering.h"
#include <gtest/gtest.h>
#include <cmath>

namespace {

const BikeModel *five_gear() { return bike_model_find("crf450(2013)"); }

struct OneBike : ::testing::Test {
    Bike *bike = nullptr;
    void SetUp() override {
        physics_world_create();
        bike = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        bike_free(bike);
        physics_world_destroy();
    }
    void contacts(float front, float rear) {
        bike->wheels[0].contact.depth = front;
        bike->wheels[1].contact.depth = rear;
    }
    void at_rpm(float rpm) { bike->engine_speed = rpm / 9.549296f; }
};

}  // namespace

// Gear 0 is first gear; there is no neutral below it and nothing above
// fifth on a five-gear model.
TEST(Drivetrain, AutomaticShiftingStaysWithinTheGearsThereAre) {
    const BikeModel *m = five_gear();
    ASSERT_EQ(bike_model_gear_count(m), 5);
    struct Case { int gear; float rpm; int want; } cases[] = {
        {0, 1000, 0},   // no gear below first
        {0, 8000, 0},   // between the shift points
        {0, 11000, 1},  // above upshift_rpm
        {2, 5000, 1},   // below downshift_rpm
        {3, 11000, 4},
        {4, 11000, 4},  // the sixth ratio is missing
        {4, 6000, 4},   // exactly at downshift_rpm: no change
        {4, 10500, 4},  // exactly at upshift_rpm: no change
    };
    for (const Case &c : cases)
        EXPECT_EQ(drivetrain_shift_gear(m, c.gear, c.rpm), c.want) << c.gear << " at " << c.rpm;
}

TEST(Drivetrain, ClutchEngagementAboveTheAutoClutchSpeed) {
    struct Case { float rpm, a, clutch, want; } cases[] = {
        {4000, 5000, 1, 0},  {5000, 5000, 1, 0},   {6000, 5000, 1, 0.5f}, {7000, 5000, 1, 1},
        {9000, 5000, 1, 1},  {6000, 5000, 0.25f, 0.25f}, {9000, 5000, 0.25f, 0.25f},
        {100, 0, 1, 0.05f},  {-500, 0, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(drivetrain_clutch_engagement(c.rpm, c.a, c.clutch), c.want) << c.rpm << " " << c.clutch;
}

TEST(Drivetrain, AnglesWrapIntoHalfTurns) {
    EXPECT_FLOAT_EQ(drivetrain_wrap(1), 1);
    EXPECT_NEAR(drivetrain_wrap(3 * M_PI / 2), -M_PI / 2, 1e-5);
    EXPECT_NEAR(drivetrain_wrap(-7 * M_PI / 2), M_PI / 2, 1e-5);
    EXPECT_NEAR(drivetrain_wrap(101 * M_PI + 0.5), -M_PI + 0.5, 1e-3);
    EXPECT_EQ(drivetrain_wrap(NAN), 0);
}

// The curves have a point every 500 rpm; below 0 and past the last point the
// end values hold. With the throttle shut the engine braking is the closed
// curve; past the cut-off speed even full throttle brakes.
TEST_F(OneBike, EngineTorqueAtAndBeyondTheTableEnds) {
    const BikeModel &m = bike->model;
    contacts(1, 1);
    struct Case { float rpm, throttle, want; } cases[] = {
        {0, 1, m.full_throttle_torque[0]},
        {-3000, 1, m.full_throttle_torque[0]},
        {250, 1, (m.full_throttle_torque[0] + m.full_throttle_torque[1]) / 2},
        {7000, 1, m.full_throttle_torque[14]},
        {24500, 1, m.full_throttle_torque[49]},
        {40000, 1, m.full_throttle_torque[49]},
        {40000, 0, m.closed_throttle_torque[49]},
        {1000, 0, 1},  // closed throttle: 2 at 0 and 500 rpm, 1 at 1000, 0 at 1500
        {1500, 0, 0},
        {7000, 0.5f, (m.full_throttle_torque[14] + m.closed_throttle_torque[14]) / 2},
    };
    for (const Case &c : cases) {
        bike->throttle = c.throttle;
        at_rpm(c.rpm);
        EXPECT_NEAR(bike_engine_torque(bike), c.want, 1e-3f) << c.rpm << " rpm, throttle " << c.throttle;
    }
    bike->throttle = 1;
    at_rpm(15000);
    EXPECT_LT(bike_engine_torque(bike), 0) << "past the cut-off";
}

// "Stop Wheelies": drive torque is cut while only the rear wheel touches and
// the nose is not already coming down; engine braking always passes.
TEST_F(OneBike, WheelieCutTakesDriveButNotEngineBraking) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    bike->flags |= BIKE_FLAG_WHEELIE_CUT;
    bike->throttle = 1;
    at_rpm(7000);
    float drive = bike_model_torque(&bike->model, 7000, 1);
    struct Case { float front, rear, pitch_rate; bool cut; } cases[] = {
        {0, 0.01f, 0, true},          // wheelie
        {0, 0.01f, -0.02f, true},     // nose falling slower than 1/32 rad/s
        {0, 0.01f, -0.05f, false},    // nose already coming down
        {0.01f, 0.01f, 0, false},     // both wheels down
        {0, 0, 0, false},             // in the air
        {0.01f, 0, 0, false},         // stoppie
    };
    for (const Case &c : cases) {
        contacts(c.front, c.rear);
        dBodySetAngularVel(frame, c.pitch_rate, 0, 0);  // frame at identity: body x = world x
        EXPECT_FLOAT_EQ(bike_engine_torque(bike), c.cut ? 0 : drive)
            << c.front << " " << c.rear << " " << c.pitch_rate;
    }
    contacts(0, 0.01f);
    dBodySetAngularVel(frame, 0, 0, 0);
    bike->throttle = 0;
    at_rpm(9000);
    EXPECT_LT(bike_engine_torque(bike), 0) << "engine braking passes";
    bike->flags &= ~BIKE_FLAG_WHEELIE_CUT;
    bike->throttle = 1;
    at_rpm(7000);
    EXPECT_FLOAT_EQ(bike_engine_torque(bike), drive) << "without the flag";
}

// No force in the last 1/32 of travel towards full extension, then the
// spring, preload, air and damping sum faded in, and that sum in full below.
TEST_F(OneBike, ForkForceFadesInNearFullExtension) {
    float travel = bike->model.fork_travel;
    auto full = [&](float x, float v) {
        float l = travel + bike->fork_air_gap, y = -x;
        float air = 82.46169f * (std::pow(l / (l - y), 1.4f) - 1);
        return air + (bike->fork_preload - x) * bike->fork_spring - v * (v >= 0 ? bike->fork_rebound : bike->fork_compression);
    };
    EXPECT_EQ(bike_fork_force(bike, 0.001f, 0), 0) << "past the top";
    EXPECT_EQ(bike_fork_force(bike, 0, 0), 0);
    EXPECT_NEAR(bike_fork_force(bike, -travel / 64, 0), full(-travel / 64, 0) / 2, 1e-2f);
    for (float x : {-travel / 32, -travel / 4, -travel / 2, -travel * 0.99f})
        for (float v : {-2.0f, 0.0f, 3.0f})
            EXPECT_NEAR(bike_fork_force(bike, x, v), full(x, v), 1e-3f * std::fabs(full(x, v)) + 1e-3f) << x << " " << v;
    // Without an air gap a bottomed fork stays a finite spring.
    bike->fork_air_gap = 0;
    EXPECT_TRUE(std::isfinite(bike_fork_force(bike, -travel, 0)));
}

TEST_F(OneBike, ShockTorqueFromTheSwingarmFraction) {
    const BikeModel &m = bike->model;
    EXPECT_EQ(bike_shock_torque(bike, 0, 0), 0) << "fully extended";
    float theta = -m.swingarm_max_angle / 2, s = 0.5f;
    float g = (m.linkage_ratio_compressed - m.linkage_ratio_extended) / m.swingarm_max_angle;
    float r = m.linkage_ratio_extended + g * s, z = m.linkage_ratio_extended * s + 0.5f * g * s * s;
    EXPECT_NEAR(bike_shock_torque(bike, theta, 0), (z + bike->shock_preload) * bike->shock_spring * r, 1e-2f);
    float extending = bike_shock_torque(bike, theta, 1), compressing = bike_shock_torque(bike, theta, -1);
    EXPECT_NEAR(extending, (-bike->shock_rebound * r * r + (z + bike->shock_preload) * bike->shock_spring * r), 1e-2f);
    EXPECT_NEAR(compressing, (bike->shock_compression * r * r + (z + bike->shock_preload) * bike->shock_spring * r),
                1e-2f);
}

TEST(Steering, LockOpensBelowTheFullLockSpeed) {
    const float restricted = 0.08726646f;
    EXPECT_FLOAT_EQ(steering_lock(0, 10, 50, restricted), M_PI / 4) << "below 1 ft/s";
    EXPECT_FLOAT_EQ(steering_lock(10, 10, 50, restricted), M_PI / 4);
    EXPECT_FLOAT_EQ(steering_lock(50, 10, 50, restricted), restricted);
    EXPECT_FLOAT_EQ(steering_lock(80, 10, 50, restricted), restricted);
    float mid = steering_lock(20, 10, 50, restricted);
    EXPECT_GT(mid, restricted);
    EXPECT_LT(mid, M_PI / 4);
}

TEST(Steering, LeanLimitBySpeed) {
    const float a = M_PI / 4;
    EXPECT_EQ(steering_lean_limit(0, 30, a, 4), 0);
    EXPECT_NEAR(steering_lean_limit(225, 30, a, 4), (1 - std::pow(0.75f, 4)) * a, 1e-5);
    EXPECT_NEAR(steering_lean_limit(225, 30, a, 32), (1 - std::pow(0.75f, 32)) * a, 1e-5);
    EXPECT_NEAR(steering_lean_limit((225 + 900) / 2.0f, 30, a, 4), a + (2 * M_PI - a) / 2, 1e-4);
    EXPECT_FLOAT_EQ(steering_lean_limit(900, 30, a, 4), 2 * M_PI);
    EXPECT_FLOAT_EQ(steering_lean_limit(2000, 30, a, 4), 2 * M_PI);
}

// A rider who rammed another bike loses his self-stabilising torque.
TEST(Steering, BumpTimerShapesTheStabilityTorque) {
    struct Case { float s, t, want; } cases[] = {
        {150, 0, 150}, {150, 256, -150}, {150, 224, -75}, {150, 193, -150 / 64.0f},
        {150, 96, 100}, {-150, 96, -100}, {50, 96, 50}, {150, 192, 0},
    };
    for (const Case &c : cases) EXPECT_NEAR(steering_bump_shape(c.s, c.t), c.want, 1e-4) << c.s << " at " << c.t;
}
