// The per-bike laws one tick at a time, on a bike standing on flat ground
// with the velocities and contacts each case sets: the crash tests and the
// rider ejection, the rider's foot positions in every state, the dab assist,
// the stopped-bike incident and the steering controller's edges.
#include "sim/bike.h"
#include "sim/bike_assists.h"
#include "sim/bike_controls.h"
#include "sim/bike_crash.h"
#include "sim/bike_step.h"
#include "sim/physics_world.h"
#include "sim/steering.h"
#include "terrain/timing_gates.h"
#include "tests/support/riding.h"
#include <gtest/gtest.h>
#include <cmath>

namespace {

const float ground = 10;
const float pi = (float)M_PI;

struct BikeOnGround : ::testing::Test {
    RidingHarness *h = nullptr;
    Bike *bike = nullptr;
    void SetUp() override {
        physics_world_create();
        riding_flat_terrain(ground);
        h = new RidingHarness("crf450(2013)");
        bike = h->bike;
        bike_step_race = BikeStepRace{1000, 0, 0, nullptr};
    }
    void TearDown() override {
        delete h;
        riding_terrain_free();
        physics_world_destroy();
        bike_step_race = BikeStepRace{0, 0, 0, nullptr};
    }
    void all_velocities(float vx, float vy, float vz) {
        for (dBodyID b : bike->bodies) {
            dBodySetLinearVel(b, vx, vy, vz);
            dBodySetAngularVel(b, 0, 0, 0);
        }
    }
    void clear_forces() {
        for (dBodyID b : bike->bodies) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
    }
    void contacts(float front, float rear) {
        bike->wheels[0].contact.depth = front;
        bike->wheels[1].contact.depth = rear;
    }
    // The unit steering axis, in world coordinates while the frame is not
    // turned.
    void steering_axis(dReal axis[3]) {
        const BikeModel &m = bike->model;
        double len = 0;
        for (int k = 0; k < 3; k++) {
            axis[k] = (double)m.steering_position[k] - m.fork_lower_position[k];
            len += axis[k] * axis[k];
        }
        for (int k = 0; k < 3; k++) axis[k] /= std::sqrt(len);
    }
    // Turns the steering head to `angle` (the frame unturned).
    void head_angle(const dReal axis[3], float angle) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, axis[0], axis[1], axis[2], angle);
        dBodySetRotation(bike->bodies[BODY_STEERING], r);
    }
    void world_point(int body, const float p[3], float out[3]) {
        dVector3 w;
        dBodyGetRelPointPos(bike->bodies[body], p[0], p[1], p[2], w);
        for (int k = 0; k < 3; k++) out[k] = (float)w[k];
    }
};

void expect_point(const float got[3], const float want[3], float tol, const char *what) {
    for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[k], tol) << what << " [" << k << "]";
}

}  // namespace

// The impact test works on the rider's change of velocity over the last four
// ticks with gravity taken out: a free fall never throws him, 1376 ft/s^2 is
// the bound either way, and a rider torn from the frame at more than 31 ft/s
// goes as well.
TEST_F(BikeOnGround, CrashTestsThrowTheRiderPastTheirBounds) {
    const float dt4 = 4 * bike_dt;
    struct Case {
        const char *what;
        float dv[3];        // rider velocity now minus four ticks ago
        float frame_gap[3]; // rider velocity minus the frame's
        int counter;        // crash counter before the test
        bool thrown;
    } cases[] = {
        {"at rest", {0, 0, 0}, {0, 0, 0}, 0, false},
        {"falling freely", {0, -32 * dt4, 0}, {0, 0, 0}, 0, false},
        {"stopped at 1380 ft/s^2", {-1380 * dt4, -32 * dt4, 0}, {0, 0, 0}, 0, true},
        {"stopped at 1300 ft/s^2", {-1300 * dt4, -32 * dt4, 0}, {0, 0, 0}, 0, false},
        // Gravity is taken out: gaining 1348 ft/s^2 upwards is a push of
        // 1380, losing 1350 ft/s^2 downwards (a landing) only one of 1318.
        {"thrown up at 1380 ft/s^2", {0, (1380 - 32) * dt4, 0}, {0, 0, 0}, 0, true},
        {"landing at 1318 ft/s^2", {0, -1350 * dt4, 0}, {0, 0, 0}, 0, false},
        {"torn off at 32 ft/s", {0, -32 * dt4, 0}, {0, 0, 32}, 0, true},
        {"moving off at 30 ft/s", {0, -32 * dt4, 0}, {0, 0, 30}, 0, false},
        {"already crashed", {-3000 * dt4, 0, 0}, {0, 0, 40}, 100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bike_reset(bike);
        h->place(256, 256, 0.02f);
        all_velocities(0, 0, -40);
        const float rider_v[3] = {c.frame_gap[0], c.frame_gap[1], c.frame_gap[2] - 40};
        dBodySetLinearVel(bike->bodies[BODY_RIDER], rider_v[0], rider_v[1], rider_v[2]);
        float *old = bike->rider_track[bike_step_race.tick & 3];
        for (int k = 0; k < 3; k++) old[k] = rider_v[k] - c.dv[k];
        bike->crash_counter = c.counter;
        bike_check_crash(bike);
        if (c.thrown) {
            EXPECT_EQ(bike->crash_counter, BIKE_CRASH_TICKS);
            EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 0), nullptr) << "the rider joint is let go";
        } else {
            EXPECT_EQ(bike->crash_counter, c.counter);
            EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 0), bike->bodies[BODY_RIDER]);
        }
    }
}

// A thrown rider's free feet start where his feet were, moving with the
// rider body at those points.
TEST_F(BikeOnGround, EjectionStartsTheFreeFeetFromTheFeet) {
    float left[3], right[3];
    rider_feet_targets(bike, left, nullptr, right, nullptr);
    dBodySetAngularVel(bike->bodies[BODY_RIDER], 0, 0, 2);
    dBodySetLinearVel(bike->bodies[BODY_RIDER], 1, 0, -20);
    bike_rider_eject(bike);
    EXPECT_EQ(bike->crash_counter, BIKE_CRASH_TICKS);
    expect_point(bike->free_feet[0][0], left, 1e-5f, "left foot");
    expect_point(bike->free_feet[1][0], right, 1e-5f, "right foot");
    for (int f = 0; f < 2; f++) {
        dVector3 v;
        const float *p = bike->free_feet[f][0];
        dBodyGetPointVel(bike->bodies[BODY_RIDER], p[0], p[1], p[2], v);
        const float want[3] = {(float)v[0], (float)v[1], (float)v[2]};
        expect_point(bike->free_feet[f][1], want, 1e-4f, "foot velocity");
        EXPECT_GT(std::fabs(bike->free_feet[f][1][1]), 0.1f) << "the spin moves the feet";
    }
}

// Where the feet go in every state: on the pegs while riding, on the ground
// on the side the bike leans to while dabbing (both when upright), and
// blending from the pegs into the free feet while crashed.
TEST_F(BikeOnGround, FootTargetsInEveryState) {
    const BikeModel &m = bike->model;
    const float free_left[3] = {250, 11, 260}, free_right[3] = {262, 12, 250};
    enum Where { PEG, GROUND, FREE, HALF_FREE };
    struct Case {
        const char *what;
        float lean, dab;
        int counter;
        Where left, right;
        float left_weight, right_weight;
    } cases[] = {
        {"riding", 0, 0, 0, PEG, PEG, 0, 0},
        {"riding leaning", 0.3f, 0, 0, PEG, PEG, 0, 0},
        {"dab upright", 0, 1, 0, GROUND, GROUND, 1, 1},
        {"dab leaning left", 0.3f, 1, 0, GROUND, PEG, 1, 0},
        {"dab leaning right", -0.3f, 1, 0, PEG, GROUND, 0, 1},
        {"half dab upright", 0, 0.5f, 0, GROUND, GROUND, 0.5f, 0.5f},
        {"thrown", 0, 0, BIKE_CRASH_TICKS, FREE, FREE, 1, 1},
        {"lying still at 128", 0, 0, 128, FREE, FREE, 1, 1},
        {"remounting at 96", 0, 0, 96, HALF_FREE, HALF_FREE, 1, 1},
        {"remounting at 40", 0, 0, 40, PEG, PEG, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bike_reset(bike);
        h->place(256, 256, 0.02f);
        h->lean(c.lean);
        ASSERT_NEAR(body_lean_angle(bike->bodies[BODY_FRAME]), c.lean, 1e-4f);
        bike->dab = c.dab;
        bike->crash_counter = c.counter;
        for (int k = 0; k < 3; k++) {
            bike->free_feet[0][0][k] = free_left[k];
            bike->free_feet[1][0][k] = free_right[k];
        }
        float left[3], right[3], lw = -1, rw = -1;
        rider_feet_targets(bike, left, &lw, right, &rw);
        EXPECT_FLOAT_EQ(lw, c.left_weight);
        EXPECT_FLOAT_EQ(rw, c.right_weight);

        // The pegs, moved out, up and back while the counter is high.
        float f = std::fmax(1.0f, std::fmin((float)c.counter, 128.0f)) / 128;
        float s = c.counter > 0 ? 0.5f * std::fmax(0.0f, std::fmin(2 * f - 1, 1.0f)) : 0;
        float t = c.counter > 0 ? 1.75f * std::fmin(2 * f, 1.0f) : 0;
        float u = c.counter > 0 ? std::fmin(4 * f / 3, 1.0f) : 0;
        const float lp[3] = {m.left_peg[0] - s, m.left_peg[1] + t, m.left_peg[2] + u};
        const float rp[3] = {m.right_peg[0] + s, m.right_peg[1] + t, m.right_peg[2] + u};
        float pegs[2][3];
        world_point(BODY_FRAME, lp, pegs[0]);
        world_point(BODY_FRAME, rp, pegs[1]);
        const float *free_feet[2] = {free_left, free_right};
        const float *got[2] = {left, right};
        const Where where[2] = {c.left, c.right};
        float weight[2] = {c.left_weight, c.right_weight};
        for (int side = 0; side < 2; side++) {
            SCOPED_TRACE(side ? "right" : "left");
            float mix = std::fmax(1.0f, std::fmin(2.0f * c.counter - 128, 128.0f)) / 128;
            switch (where[side]) {
            case PEG:
                if (c.counter > 0) {
                    float want[3];
                    for (int k = 0; k < 3; k++) want[k] = pegs[side][k] + (free_feet[side][k] - pegs[side][k]) * mix;
                    expect_point(got[side], want, 1e-4f, "peg, a little towards the free foot");
                } else {
                    expect_point(got[side], pegs[side], 1e-4f, "peg");
                }
                break;
            case GROUND:
                // Planted in proportion to dab, 1/8 ft above the ground.
                EXPECT_NEAR(got[side][1], pegs[side][1] + (ground + 0.125f - pegs[side][1]) * weight[side], 1e-4f);
                break;
            case FREE:
                expect_point(got[side], free_feet[side], 1e-4f, "free foot");
                break;
            case HALF_FREE: {
                float want[3];
                for (int k = 0; k < 3; k++) want[k] = (pegs[side][k] + free_feet[side][k]) * 0.5f;
                expect_point(got[side], want, 1e-4f, "half way");
                break;
            }
            }
        }
        if (c.lean == 0 && c.dab == 1 && c.counter == 0) {
            // Upright and at rest: each foot half the hip spacing outside
            // its hip.
            float hl[3], hr[3];
            world_point(BODY_RIDER, m.left_hip, hl);
            world_point(BODY_RIDER, m.right_hip, hr);
            EXPECT_NEAR(left[0], hl[0] - 0.5f * (hr[0] - hl[0]), 1e-4f);
            EXPECT_NEAR(right[0], hr[0] + 0.5f * (hr[0] - hl[0]), 1e-4f);
            EXPECT_NEAR(left[2], hl[2], 1e-4f);
        }
    }
}

// The assist puts the foot out and rights a slow leaning bike with a push at
// the top of the frame; it leaves alone a rider who does not sit, a fast
// bike, and one in the air away from the ground.
TEST_F(BikeOnGround, DabAssistByState) {
    struct Case {
        const char *what;
        float lean, speed, sit, front, rear, height;
        int counter, flags;
        float bump;
        bool dab_rises, pushes;
        float push_x;  // the frame's body-x push, when it pushes
    } cases[] = {
        {"sitting upright at rest", 0, 0, 1, 1, 1, 0, 0, 0, 0, true, false, 0},
        {"not sitting", 0.5236f, 0, 0, 1, 1, 0, 0, 0, 0, false, false, 0},
        {"leaning 30 degrees at rest", 0.5236f, 0, 1, 1, 1, 0, 0, 0, 0, true, true, 400},
        {"leaning 30 degrees right", -0.5236f, 0, 1, 1, 1, 0, 0, 0, 0, true, true, -400},
        // Below pi/32 the push shrinks with the lean, and within a quarter
        // radian of the allowed lean (none at rest) once more, as the rider
        // does not steer against it.
        {"leaning 5 degrees", 0.0873f, 0, 1, 1, 1, 0, 0, 0, 0, true, true, 400 * 0.0873f * 32 / pi * 0.0873f / 0.25f},
        {"arcade physics", 0.5236f, 0, 1, 1, 1, 0, 0, BIKE_FLAG_ARCADE, 0, true, false, 0},
        {"after a bump", 0.5236f, 0, 1, 1, 1, 0, 0, 0, 10, true, false, 0},
        {"crashed", 0.5236f, 0, 0, 1, 1, 0, 100, 0, 0, true, false, 0},
        {"too fast", 0.5236f, 31, 1, 1, 1, 0, 0, 0, 0, false, false, 0},
        {"20 ft/s front wheel up", 0.7f, 20, 1, 0, 1, 0, 0, 0, 0, false, false, 0},
        {"20 ft/s leaning hard on both wheels", 0.7f, 20, 1, 1, 1, 0, 0, 0, 0, true, false, 0},
        {"front wheel up, ground near", 0.5236f, 0, 1, 0, 1, 0, 0, 0, 0, true, true, 400},
        {"high in the air", 0.5236f, 0, 1, 0, 0, 20, 0, 0, 0, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bike_reset(bike);
        h->place(256, 256, 0.02f + c.height);
        h->lean(c.lean);
        all_velocities(0, 0, -c.speed);
        clear_forces();
        contacts(c.front, c.rear);
        bike->sit = c.sit;
        bike->crash_counter = c.counter;
        bike->flags = (unsigned char)c.flags;
        bike->bump_timer = c.bump;
        bike->dab = 0.25f;
        bike_dab_assist(bike);
        EXPECT_FLOAT_EQ(bike->dab, c.dab_rises ? 0.25f + 8 * bike_dt : 0.25f);
        const dReal *f = dBodyGetForce(bike->bodies[BODY_FRAME]);
        if (!c.pushes) {
            EXPECT_EQ(f[0], 0);
            EXPECT_EQ(f[1], 0);
            continue;
        }
        // Within 45 degrees of upright: a sideways push in body x at the
        // frame point 4 ft up plus an eighth of it upwards.
        const dReal *r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
        EXPECT_NEAR(f[0], c.push_x * r[0], 2e-2);
        EXPECT_NEAR(f[1], c.push_x * r[4] + 0.125 * std::fabs(c.push_x), 2e-2);
        // Leaning left (positive) is righted by a push to the bike's right.
        EXPECT_EQ(c.push_x > 0, c.lean > 0);
    }
}

// A crashed rider's foot is fully out within 16 ticks whatever the inputs.
TEST_F(BikeOnGround, CrashedRidersDabRisesInSixteenTicks) {
    bike->crash_counter = 300;
    bike->sit = 0;
    bike->dab = 0;
    for (int k = 0; k < 15; k++) bike_dab_assist(bike);
    EXPECT_LT(bike->dab, 1);
    bike_dab_assist(bike);
    EXPECT_FLOAT_EQ(bike->dab, 1);
    bike_dab_assist(bike);
    EXPECT_FLOAT_EQ(bike->dab, 1);
}

// With "Dab When Stopped", a stopped, leaning bike that has passed a gate
// turns on the spot towards the next gate behind it, its weight carried on
// the wheels that touch the ground, and gets no righting push that tick.
TEST_F(BikeOnGround, StoppedBikeTurnsOnTheSpotTowardsAGateBehind) {
    TimingGate *saved_gates = timing_gates;
    int saved_count = timing_gate_count;
    LapSequence saved_laps = lap_sequence;
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    struct Case {
        float dx, dz;  // the gate from the frame
        float velocity;
    } cases[] = {
        {-5, 20, (float)(M_PI / 2)},   // behind, to the left: turn left
        {5, 20, (float)(-M_PI / 2)},   // behind, to the right
        {-30, -2, (float)(M_PI / 2)},  // out to the left
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dx);
        TimingGate gate = {{(float)p[0] + c.dx, ground, (float)p[2] + c.dz}, {0, 0, 1}, 10, 0};
        int entries[2] = {0, 0};
        timing_gates = &gate;
        timing_gate_count = 1;
        lap_sequence = LapSequence{entries, 1, 1, 1, 1};
        bike_reset(bike);
        h->place(256, 256, 0.02f);
        h->lean(0.5f);
        all_velocities(0, 0, 0);
        clear_forces();
        contacts(1, 1);
        bike->sit = 1;
        bike->gates_passed = 1;
        bike_set_dab_when_stopped(bike, 1);
        int joints_before = dBodyGetNumJoints(bike->bodies[BODY_FRAME]);
        bike_dab_assist(bike);
        ASSERT_EQ(dBodyGetNumJoints(bike->bodies[BODY_FRAME]), joints_before + 1);
        dJointID motor = nullptr;
        for (int k = 0; k < dBodyGetNumJoints(bike->bodies[BODY_FRAME]); k++) {
            dJointID j = dBodyGetJoint(bike->bodies[BODY_FRAME], k);
            if (dJointGetType(j) == dJointTypeAMotor) motor = j;
        }
        ASSERT_NE(motor, nullptr);
        EXPECT_FLOAT_EQ((float)dJointGetAMotorParam(motor, dParamVel), c.velocity);
        EXPECT_NEAR(dJointGetAMotorParam(motor, dParamFMax), 320 * bike->total_mass, 1e-2);
        for (int w : {BODY_FRONT_WHEEL, BODY_REAR_WHEEL})
            EXPECT_NEAR(dBodyGetForce(bike->bodies[w])[1], 32 * bike->total_mass, 1e-3);
        EXPECT_EQ(dBodyGetForce(bike->bodies[BODY_FRAME])[0], 0) << "no righting push";
        dJointGroupEmpty(physics_contacts);
    }
    timing_gates = saved_gates;
    timing_gate_count = saved_count;
    lap_sequence = saved_laps;
}

// A bike standing still more than 2 s after the gate drop is an incident
// for the flaggers; before the drop, or moving, it is not.
TEST_F(BikeOnGround, StoppedBikeIncident) {
    struct Case {
        int tick, drop;
        float speed;
        int active;
        int want;
    } cases[] = {
        {3 * 128, 0, 0, 1, 1},
        {3 * 128, 0, 4.9f, 1, 1},
        {3 * 128, 0, 5, 1, 0},
        {3 * 128, 0, 20, 1, 0},
        {2 * 128, 0, 0, 1, 0},      // exactly 2 s: not yet
        {2 * 128 + 1, 0, 0, 1, 1},
        {3 * 128, 640, 0, 1, 0},    // still before the drop
        {640 + 3 * 128, 640, 0, 1, 1},
        {3 * 128, 0, 0, 0, 1},      // a bike driven by outside frames too
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick << " drop " << c.drop << " speed " << c.speed);
        bike_reset(bike);
        h->place(256, 256, 0.02f);
        all_velocities(0, 0, -c.speed);
        bike_step_race = BikeStepRace{c.tick, c.drop, 0, nullptr};
        bike_physics_step(bike, c.active);
        dJointGroupEmpty(physics_contacts);
        EXPECT_EQ(bike->incident, c.want);
    }
}

// The steering controller turns the head towards a target with a dead band
// of 1/32 rad and a limited command, damped by the head's rate.
TEST_F(BikeOnGround, SteerControllerDeadBandsAndLimits) {
    dReal axis[3];
    steering_axis(axis);
    struct Case {
        float head, rate, target, want;
    } cases[] = {
        {0, 0, 0, 0},
        {0, 0, 0.03f, 0},                               // inside the dead band
        {0, 0, -0.03f, 0},
        {0, 0, 0.1f, 0.5f * (8 * (0.1f - 1.0f / 32) - 1.0f / 2400)},
        {0, 0, -0.1f, -0.5f * (8 * (0.1f - 1.0f / 32) - 1.0f / 2400)},
        {0, 0, 0.2f, 2.0f / 3},                         // the command's limit
        {0, 0, 3, 2.0f / 3},
        {0.2f, 0, 0.3f, 0.5f * (8 * (0.1f - 1.0f / 32) - 1.0f / 2400)},  // from the head's angle
        {0, 0.5f, 0, -0.5f * (0.5f - 1.0f / 2400)},     // the head's rate damps
        {0, 0.0004f, 0, 0},                             // a rate inside its dead band
        {0, -4, 0, 2.0f / 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "head " << c.head << " rate " << c.rate << " target " << c.target);
        bike_reset(bike);
        head_angle(axis, c.head);
        dBodySetAngularVel(bike->bodies[BODY_STEERING], c.rate * axis[0], c.rate * axis[1], c.rate * axis[2]);
        ASSERT_NEAR(dJointGetHingeAngle(bike->joints[JOINT_STEERING]), c.head, 1e-5);
        ASSERT_NEAR(dJointGetHingeAngleRate(bike->joints[JOINT_STEERING]), c.rate, 1e-5);
        EXPECT_NEAR(steer_controller(bike, c.target), c.want, 1e-5f);
    }
}

// Below 1 ft/s the front wheel has no slip angle; at speed it is the angle
// of the wheel's path off its heading, negative when it runs off to the
// right.
TEST_F(BikeOnGround, FrontSlipAngle) {
    struct Case {
        float v[3];
        float want;
    } cases[] = {
        {{0, 0, 0}, 0},
        {{0.5f, 0, -0.7f}, 0},
        {{0, 0, -20}, 0},
        {{2, 0, -20}, -0.1116f},
        {{-2, 0, -20}, 0.1116f},
    };
    for (const Case &c : cases) {
        dBodySetLinearVel(bike->bodies[BODY_FRONT_WHEEL], c.v[0], c.v[1], c.v[2]);
        EXPECT_NEAR(front_slip_angle(bike), c.want, 1e-3f) << c.v[0] << " " << c.v[2];
    }
}

// The steering torque by situation, on an upright bike at rest with a
// straight head: in the air without "keep steering" the input does nothing
// and a turned head is only centred; on the ground the direct part, or with
// direct steering off the lean controller alone.
TEST_F(BikeOnGround, SteeringTorqueInTheAirAndOnTheGround) {
    const BikeModel &m = bike->model;
    dReal axis[3];
    steering_axis(axis);
    struct Case {
        const char *what;
        float front, steer, head, direct;
        int flags;
        float speed;  // frame speed; the front axle turns when it is not 0
        float want;   // torque about the steering axis on the front wheel
    } cases[] = {
        {"air, no air steering", 0, 1, 0, 1, 0, 0, 0},
        {"air, air steering", 0, 1, 0, 1, BIKE_FLAG_AIR_STEERING, 0, 1.5f * 75},
        {"air, head turned", 0, 1, 0.1f, 1, 0, 0, -1.5f * 50 * 0.1f},
        {"ground, rolling slowly", 1, 1, 0, 1, 0, 0, 0},
        {"ground, rolling", 1, 0.5f, 0, 1, 0, 20, 1.5f * 75 * 0.5f},
        // 20 ft/s: the asked lean is past the lean controller's full command.
        {"ground, lean controller only", 1, 0.5f, 0, 0, 0, 20, 1.5f * 75},
        {"ground, lean controller, no input", 1, 0, 0, 0, 0, 20, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bike_reset(bike);
        h->place(256, 256, 0.02f);
        all_velocities(0, 0, -c.speed);
        // The front axle's rate is the wheel rolling at the frame's speed.
        float spin = c.speed / (m.front_wheel.ring_radius + m.front_wheel.tube_radius);
        dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], -spin, 0, 0);
        head_angle(axis, c.head);
        clear_forces();
        contacts(c.front, 1);
        bike->flags = (unsigned char)c.flags;
        bike->steer = c.steer;
        bike->direct_steering = c.direct;
        bike_steering(bike);
        const dReal *t = dBodyGetTorque(bike->bodies[BODY_FRONT_WHEEL]);
        EXPECT_NEAR(t[0] * axis[0] + t[1] * axis[1] + t[2] * axis[2], c.want, 1e-3);
        const dReal *tf = dBodyGetTorque(bike->bodies[BODY_FRAME]);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(tf[k], -t[k], 1e-6) << "the frame takes the reaction";
    }
}

// The landing damping is raised in the air and falls back to 1 within the
// falloff time once the front wheel rolls on the ground again.
TEST_F(BikeOnGround, LandingDampingDecaysWithinItsFalloff) {
    all_velocities(0, 0, -20);
    dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], -20, 0, 0);
    contacts(0, 1);
    bike_steering(bike);
    EXPECT_FLOAT_EQ(bike->land_damping_now, bike->land_damping_factor);
    contacts(1, 1);
    int ticks = 0;
    while (bike->land_damping_now > 1 && ticks < 1000) {
        bike_steering(bike);
        ticks++;
    }
    EXPECT_EQ(ticks, (int)std::lround(bike->land_damping_falloff * 128));
    bike->land_damping_falloff = 0;
    contacts(0, 1);
    bike_steering(bike);
    contacts(1, 1);
    bike_steering(bike);
    EXPECT_FLOAT_EQ(bike->land_damping_now, 1) << "no falloff time: straight back to 1";
}

// The steering damper leaves the wheel's spin alone and damps every other
// turn of it, against the frame.
TEST_F(BikeOnGround, SteeringDamperSparesTheSpin) {
    struct Case {
        float w[3];
        float want[3];
    } cases[] = {
        {{-30, 0, 0}, {0, 0, 0}},
        {{0, 2, 0}, {0, -90, 0}},
        {{-30, 0.5f, -1}, {0, -22.5f, 45}},
    };
    for (const Case &c : cases) {
        clear_forces();
        dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], c.w[0], c.w[1], c.w[2]);
        steering_damper(bike->bodies[BODY_FRONT_WHEEL], bike->bodies[BODY_FRAME], 45);
        const dReal *t = dBodyGetTorque(bike->bodies[BODY_FRONT_WHEEL]);
        const dReal *tf = dBodyGetTorque(bike->bodies[BODY_FRAME]);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(t[k], c.want[k], 1e-4) << k;
            EXPECT_NEAR(tf[k], -c.want[k], 1e-4) << k;
        }
    }
}
