// The bike state frame: a table of poses placed from frames written by the
// test's own encoder of the layout and packed back (every joint must then
// close: the anchors its two bodies see coincide), the quantisation edges,
// out-of-range and not-a-number inputs, the state byte's crash and gear
// rules, version 4, velocities from the motion, blending, the history ring
// and extrapolation.
#include "sim/state_frame.h"

#include "sim/bike.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "tests/support/riding.h"
#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const float ground = 10;
const double pi = M_PI;

using Frame = std::vector<uint8_t>;

uint32_t get(const uint8_t *p, int k) {
    uint32_t v = 0;
    for (int i = k - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}
void put(uint8_t *p, int k, uint32_t v) {
    for (int i = 0; i < k; i++) p[i] = (uint8_t)(v >> (8 * i));
}
// enc(f, k) of the layout: floor(f (2^(8k) - 1)), f clamped to 0..1.
uint32_t enc(double f, int k) {
    double max = std::pow(2.0, 8 * k) - 1;
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    return (uint32_t)std::floor(f * max);
}

struct Pose {
    double x, y, z;
    double axis[3], angle;  // frame rotation
    double steer, swingarm_fraction, fork_fraction;  // fractions of the model's travel, 0 = full
    double front_axle, rear_axle;
    double rider[3];
    double rider_axis[3], rider_angle;
    double rpm;
    int gear;
    double throttle;
    bool dab;
};

void quat_of(const double axis[3], double angle, double q[4]) {
    double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    q[0] = std::cos(angle / 2);
    for (int i = 0; i < 3; i++) q[i + 1] = std::sin(angle / 2) * axis[i] / len;
}

Frame encode_pose(const Pose &p, const BikeModel &m) {
    Frame f(STATE_FRAME_BYTES);
    const double w = current_terrain->world_size, lo = current_terrain->min_height;
    put(&f[0], 3, enc(p.x / w, 3));
    put(&f[3], 3, enc((p.y - lo) / w, 3));
    put(&f[6], 3, enc(p.z / w, 3));
    double q[4];
    quat_of(p.axis, p.angle, q);
    for (int i = 0; i < 4; i++) put(&f[9 + 2 * i], 2, enc((q[i] + 1) / 2, 2));
    f[17] = (uint8_t)enc((p.steer + pi / 4) / (pi / 2), 1);
    f[18] = (uint8_t)enc(p.swingarm_fraction, 1);
    f[19] = (uint8_t)enc(p.fork_fraction, 1);
    for (int i = 0; i < 3; i++) put(&f[20 + 2 * i], 2, enc((p.rider[i] + 16) / 32, 2));
    quat_of(p.rider_axis, p.rider_angle, q);
    for (int i = 0; i < 4; i++) put(&f[26 + 2 * i], 2, enc((q[i] + 1) / 2, 2));
    f[34] = (uint8_t)enc((p.front_axle + pi) / (2 * pi), 1);
    f[35] = (uint8_t)enc((p.rear_axle + pi) / (2 * pi), 1);
    f[36] = (uint8_t)(p.gear | (p.dab ? 8 : 0) | (int)(p.throttle * 15) << 4);
    put(&f[37], 2, enc(p.rpm / 32768, 2));
    (void)m;
    return f;
}

struct FrameBike : ::testing::Test {
    RidingHarness *h = nullptr;
    Bike *bike = nullptr;
    void SetUp() override {
        physics_world_create();
        riding_flat_terrain(ground);
        h = new RidingHarness("crf450(2013)");
        bike = h->bike;
    }
    void TearDown() override {
        delete h;
        riding_terrain_free();
        physics_world_destroy();
    }
    int top_gear() const {
        int g = 5;
        while (g > 0 && !(bike->model.gear_ratios[g] > 0)) g--;
        return g;
    }
    Frame pack() {
        Frame f(STATE_FRAME_BYTES);
        bike_pack_state_frame(bike, f.data());
        return f;
    }
    void set_position(double x, double y, double z) {
        dBodySetPosition(bike->bodies[BODY_FRAME], x, y, z);
    }
};

// Each field of a packed frame against the frame it was placed from: the
// placement and the joint measures may lose one step to rounding, never more.
void expect_fields_close(const Frame &got, const Frame &want, const char *what) {
    struct Field { int at, k; const char *name; } fields[] = {
        {0, 3, "x"}, {3, 3, "y"}, {6, 3, "z"}, {9, 2, "qw"}, {11, 2, "qx"}, {13, 2, "qy"}, {15, 2, "qz"},
        {17, 1, "steer"}, {18, 1, "swingarm"}, {19, 1, "fork"}, {20, 2, "rider dx"}, {22, 2, "rider dy"},
        {24, 2, "rider dz"}, {26, 2, "rider qw"}, {28, 2, "rider qx"}, {30, 2, "rider qy"}, {32, 2, "rider qz"},
        {34, 1, "front axle"}, {35, 1, "rear axle"}, {36, 1, "state"}, {37, 2, "rpm"},
    };
    for (const Field &f : fields) {
        long long a = get(&got[f.at], f.k), b = get(&want[f.at], f.k);
        long long d = std::llabs(a - b);
        if (f.at == 34 || f.at == 35) d = std::min(d, 255 - d + 1);  // a turn wraps
        if (f.at == 36) d = a == b ? 0 : 99;
        EXPECT_LE(d, 1) << what << ": " << f.name << " " << a << " vs " << b;
    }
}

void expect_anchors_meet(const Bike *bike, const char *what) {
    const int hinges[] = {JOINT_FRONT_AXLE, JOINT_REAR_AXLE, JOINT_STEERING, JOINT_SWINGARM};
    for (int j : hinges) {
        dVector3 a, b;
        dJointGetHingeAnchor(bike->joints[j], a);
        dJointGetHingeAnchor2(bike->joints[j], b);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(a[k], b[k], 2e-3) << what << ": joint " << j << " [" << k << "]";
    }
    // The fork lower keeps the steering body's rotation.
    const dReal *rs = dBodyGetRotation(bike->bodies[BODY_STEERING]), *rl = dBodyGetRotation(bike->bodies[BODY_FORK_LOWER]);
    for (int k = 0; k < 12; k++) EXPECT_NEAR(rs[k], rl[k], 1e-9) << what;
}

TEST(StateHistory, EverySlotStartsEmpty) {
    for (const BikeStateHistory &h : bike_state_histories)
        for (const BikeStateHistoryEntry &e : h.entries) ASSERT_EQ(e.tick, -1);
}

TEST(StateFrameSize, ByVersion) {
    const int cases[][2] = {{4, 26}, {5, 39}, {3, 0}, {6, 0}, {0, 0}, {-5, 0}, {INT_MAX, 0}};
    for (auto &c : cases) EXPECT_EQ(state_frame_size(c[0]), c[1]) << c[0];
}

TEST_F(FrameBike, PosesRoundTripWithinOneStep) {
    const Pose poses[] = {
        {256, 13, 256, {0, 1, 0}, 0, 0, 0.6, 0.3, 0.5, -0.5, {0, 1.2, 0.3}, {0, 1, 0}, 0, 4000, 2, 0.4, false},
        {100.5, 40, 300.25, {0, 1, 0}, pi / 2, 0.5, 0.2, 0.9, 2.5, -3.0, {0.5, 1.0, -0.2}, {1, 0, 0}, 0.3, 12000, 4, 1.0, true},
        {4, 11, 508, {1, 0.3, 0}, 1.0, -0.7, 1.0, 0.0, -1.2, 1.9, {-2, 0.5, 1}, {0, 0, 1}, -1.1, 0, 0, 0, false},
        {300, 200, 50, {0.2, 0.1, 1}, 2.9, 0.78, 0.0, 1.0, 0.1, 0.1, {-15, 3, 10}, {1, 1, 1}, 2.0, 30000, 3, 0.2, true},
    };
    for (size_t i = 0; i < sizeof poses / sizeof poses[0]; i++) {
        const Pose &p = poses[i];
        Frame f = encode_pose(p, bike->model);
        bike->dab = 0;  // a dab fades over several ticks, not within one frame
        bike_apply_state_frame(bike, f.data(), 5, 0, 0);
        std::string what = "pose " + std::to_string(i);
        expect_anchors_meet(bike, what.c_str());
        expect_fields_close(pack(), f, what.c_str());
        const dReal *fp = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        const double step = 512.0 / 16777215;
        EXPECT_NEAR(fp[0], p.x, step) << what;
        EXPECT_NEAR(fp[1], p.y, step) << what;
        EXPECT_NEAR(fp[2], p.z, step) << what;
        EXPECT_NEAR(dJointGetHingeAngle(bike->joints[JOINT_STEERING]), p.steer, pi / 2 / 255 + 1e-6) << what;
        EXPECT_NEAR(bike->engine_speed * 9.549296585513721, p.rpm, 32768.0 / 65535 + 1e-2) << what;
        EXPECT_EQ(bike->gear, p.gear) << what;
        EXPECT_NEAR(bike->throttle, (int)(p.throttle * 15) / 15.0, 1e-6) << what;
        EXPECT_EQ(bike->crash_counter, 0);
        // The rider stands at his stored offset from the frame.
        const dReal *rp = dBodyGetPosition(bike->bodies[BODY_RIDER]);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(rp[k] - fp[k], p.rider[k], 32.0 / 65535 + 1e-5) << what;
        // Every body's last applied position is where it now stands.
        for (int b = 0; b < BIKE_BODIES; b++) {
            const dReal *bp = dBodyGetPosition(bike->bodies[b]);
            for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(bike->frame_positions[b][k], (float)bp[k]) << what;
        }
    }
}

TEST_F(FrameBike, QuantisationEdges) {
    const double w = current_terrain->world_size;
    struct Case {
        const char *what;
        double x, y, z;
        int at, k;
        uint32_t want;
    } cases[] = {
        {"x at 0", 0, 20, 100, 0, 3, 0},
        {"x at the far side", w, 20, 100, 0, 3, 16777215},
        {"x beyond the far side", w + 50, 20, 100, 0, 3, 16777215},
        {"x below 0", -30, 20, 100, 0, 3, 0},
        {"y below the lowest ground", 100, ground - 5, 100, 3, 3, 0},
        {"y a world size above it", 100, ground + w, 100, 3, 3, 16777215},
        {"z at the far side", 100, 20, w, 6, 3, 16777215},
    };
    for (const Case &c : cases) {
        set_position(c.x, c.y, c.z);
        Frame f = pack();
        EXPECT_EQ(get(&f[c.at], c.k), c.want) << c.what;
    }
    // The model pose has the identity rotation: w = 1 packs as 65535 and
    // decodes as exactly 1, a component of -1 as 0.
    bike_reset(bike);
    Frame f = pack();
    EXPECT_EQ(get(&f[9], 2), 65535u);
    EXPECT_EQ(get(&f[11], 2), 32767u);
    dQuaternion flipped = {-1, 0, 0, 0};
    dBodySetQuaternion(bike->bodies[BODY_FRAME], flipped);
    EXPECT_EQ(get(&pack()[9], 2), 0u);
    Frame applied = pack();
    put(&applied[9], 2, 65535);
    put(&applied[11], 2, 32767), put(&applied[13], 2, 32767), put(&applied[15], 2, 32767);
    bike_apply_state_frame(bike, applied.data(), 5, 0, 0);
    EXPECT_NEAR(dBodyGetQuaternion(bike->bodies[BODY_FRAME])[0], 1.0, 1e-9);

    // Steering turned past its stop packs as full lock; 4000 rpm as 7999.
    bike_reset(bike);
    const BikeModel &m = bike->model;
    dMatrix3 r;
    dRFromAxisAndAngle(r, m.steering_position[0] - m.fork_lower_position[0],
                       m.steering_position[1] - m.fork_lower_position[1],
                       m.steering_position[2] - m.fork_lower_position[2], 1.2);
    dBodySetRotation(bike->bodies[BODY_STEERING], r);
    bike->engine_speed = (float)(4000 / 9.549296585513721);
    f = pack();
    EXPECT_EQ(f[17], 255);
    EXPECT_EQ(get(&f[37], 2), 7999u);
}

// Nothing that is no number or out of every range may reach a conversion:
// the sanitizers would report it, and the bytes stay within their fields.
TEST_F(FrameBike, OutOfRangeValuesPackWithoutFault) {
    bike->engine_speed = NAN;
    bike->throttle = NAN;
    bike->gear = 99;
    bike->dab = NAN;
    Frame f = pack();
    EXPECT_EQ(get(&f[37], 2), 0u);
    EXPECT_EQ(f[36], 6);  // gear clamped to 6, no throttle, no dab
    bike->engine_speed = 1e30f;
    bike->throttle = -5;
    bike->gear = -3;
    EXPECT_EQ(get(&pack()[37], 2), 65535u);
    EXPECT_EQ(pack()[36], 0);
    bike->crash_counter = INT_MAX;
    EXPECT_EQ(pack()[36], 0xf7);

    // A terrain of no size (none loaded, or broken) packs every position as 0.
    const float saved_size = current_terrain->world_size, saved_min = current_terrain->min_height;
    for (float size : {0.0f, -1.0f, NAN, INFINITY}) {
        current_terrain->world_size = size;
        current_terrain->min_height = NAN;
        f = pack();
        for (int k = 0; k < 9; k++) EXPECT_EQ(f[k], 0) << size;
        bike_apply_state_frame(bike, f.data(), 5, 0, 0);
        const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        EXPECT_TRUE(std::isfinite(p[0] + p[1] + p[2])) << size;
    }
    current_terrain->world_size = saved_size;
    current_terrain->min_height = saved_min;

    // Every byte pattern places a bike whose pose is a number.
    for (int fill : {0x00, 0xff, 0x7f, 0x80}) {
        Frame any(STATE_FRAME_BYTES, (uint8_t)fill);
        for (int version : {4, 5}) {
            bike_apply_state_frame(bike, any.data(), version, 1, 10);
            for (dBodyID b : bike->bodies) {
                const dReal *p = dBodyGetPosition(b), *q = dBodyGetQuaternion(b), *v = dBodyGetLinearVel(b);
                EXPECT_TRUE(std::isfinite(p[0] + p[1] + p[2] + q[0] + q[1] + q[2] + q[3] + v[0] + v[1] + v[2]))
                    << fill << " v" << version;
            }
        }
    }
}

TEST_F(FrameBike, StateByteCrashAndGear) {
    Frame f = pack();
    struct Case {
        uint8_t state;
        int crash_counter;
        int gear;
        float throttle;
    } cases[] = {
        {0xf7, 128, -1, 0},  // crash mark, count nibble 15
        {0x07, 1, -1, 0},    // crash mark, count nibble 0
        {0x87, 8 * 127 / 15 + 1, -1, 0},
        {0xa3, 0, 3, 10 / 15.0f},  // back on the bike
        {0x06, 0, top_gear(), 0},  // gear 6 is at most the sixth (index 5), if the model has one
    };
    for (const Case &c : cases) {
        f[36] = c.state;
        bike_apply_state_frame(bike, f.data(), 5, 0, 0);
        EXPECT_EQ(bike->crash_counter, c.crash_counter) << (int)c.state;
        dBodyID held = dJointGetBody(bike->joints[JOINT_RIDER], 0);
        if (c.crash_counter > 0) {
            EXPECT_EQ(held, nullptr) << "a crashed rider hangs on no joint";
        } else {
            EXPECT_EQ(held, bike->bodies[BODY_RIDER]) << "the rider is back on the frame";
            EXPECT_EQ(bike->gear, c.gear);
        }
        EXPECT_FLOAT_EQ(bike->throttle, c.throttle) << (int)c.state;
    }
    // A gear the model lacks falls to the highest it has below.
    bike->model.gear_ratios[4] = bike->model.gear_ratios[3] = 0;
    f[36] = 0x04;
    bike_apply_state_frame(bike, f.data(), 5, 0, 0);
    EXPECT_EQ(bike->gear, 2);

    // The dab bit (and a crash) push the dab towards the ground.
    bike->dab = 0;
    f[36] = 0x08;
    bike_apply_state_frame(bike, f.data(), 5, 0, 0);
    EXPECT_GT(bike->dab, 0);
}

TEST_F(FrameBike, VersionFourSeatsTheRiderOnHisSlide) {
    Pose p = {200, 30, 220, {0, 1, 0}, 0.8, 0.1, 0.5, 0.5, 0, 0, {9, 9, 9}, {1, 0, 0}, 1.0, 6000, 1, 0.5, false};
    Frame v5 = encode_pose(p, bike->model);
    Frame v4(STATE_FRAME_V4_BYTES);
    memcpy(v4.data(), v5.data(), 20);
    v4[20] = 255;  // the far end of the slide
    v4[21] = v5[34], v4[22] = v5[35], v4[23] = v5[36], v4[24] = v5[37], v4[25] = v5[38];
    bike_apply_state_frame(bike, v4.data(), 4, 0, 0);

    const BikeModel &m = bike->model;
    double axis[3], len = 0;
    for (int k = 0; k < 3; k++) len += (double)m.rider_slide_axis[k] * m.rider_slide_axis[k];
    for (int k = 0; k < 3; k++) axis[k] = m.rider_slide_axis[k] / std::sqrt(len);
    dVector3 want;
    dBodyGetRelPointPos(bike->bodies[BODY_FRAME], m.rider_slide_max * axis[0] + m.rider_position[0] - m.frame_position[0],
                        m.rider_slide_max * axis[1] + m.rider_position[1] - m.frame_position[1],
                        m.rider_slide_max * axis[2] + m.rider_position[2] - m.frame_position[2], want);
    const dReal *rp = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(rp[k], want[k], 1e-9);
    const dReal *rr = dBodyGetRotation(bike->bodies[BODY_RIDER]), *fr = dBodyGetRotation(bike->bodies[BODY_FRAME]);
    for (int k = 0; k < 12; k++) EXPECT_NEAR(rr[k], fr[k], 1e-9);
    EXPECT_NEAR(bike->engine_speed * 9.549296585513721, 6000, 1);
    EXPECT_EQ(bike->gear, 1);
    expect_anchors_meet(bike, "version 4");
}

TEST_F(FrameBike, VelocitiesFromTheMotionSinceTheLastFrame) {
    Pose p = {200, 30, 220, {0, 1, 0}, 0.5, 0, 0.5, 0.5, 0, 0, {0, 1, 0}, {0, 1, 0}, 0.5, 0, 1, 0, false};
    bike_apply_state_frame(bike, encode_pose(p, bike->model).data(), 5, 0, 5);
    Pose q = p;
    q.x += 1, q.angle += 0.05, q.rider_angle += 0.05;
    bike_apply_state_frame(bike, encode_pose(q, bike->model).data(), 5, 2, 7);
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]), *w = dBodyGetAngularVel(bike->bodies[BODY_FRAME]);
    EXPECT_NEAR(v[0], 64, 0.01);  // 1 ft in 2 ticks
    EXPECT_NEAR(v[1], 0, 0.01);
    EXPECT_NEAR(w[1], 0.05 * 128 / 2, 0.05);
    EXPECT_NEAR(w[0], 0, 0.01);
    const dReal *rw = dBodyGetAngularVel(bike->bodies[BODY_RIDER]);
    EXPECT_NEAR(rw[1], 0.05 * 128 / 2, 0.05);

    // Span 0, or a race clock not yet running, leaves the velocities alone.
    for (auto [span, tick] : {std::pair{0, 9}, std::pair{1, 0}}) {
        for (dBodyID b : bike->bodies) dBodySetLinearVel(b, 3, 2, 1);
        q.x += 1;
        bike_apply_state_frame(bike, encode_pose(q, bike->model).data(), 5, span, tick);
        EXPECT_EQ(dBodyGetLinearVel(bike->bodies[BODY_FRAME])[0], 3) << span << " " << tick;
    }
}

TEST(AngularVelocityBetween, TurnsPerTick) {
    struct Case { double axis[3]; double angle; } cases[] = {
        {{0, 1, 0}, 0.01}, {{1, 0, 0}, -0.2}, {{1, 2, -2}, 0.5}, {{0, 0, 1}, 3.0},
    };
    for (const Case &c : cases) {
        double start_axis[3] = {0.3, -1, 0.4}, qo[4], qd[4];
        quat_of(start_axis, 0.7, qo);
        quat_of(c.axis, c.angle, qd);
        dQuaternion q_old = {qo[0], qo[1], qo[2], qo[3]}, turn = {qd[0], qd[1], qd[2], qd[3]}, q_new;
        dQMultiply0(q_new, turn, q_old);  // the turn in world axes after the old pose
        float w[3];
        angular_velocity_between(q_old, q_new, w);
        double len = std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(w[k], c.axis[k] / len * c.angle * 128, 1e-3) << c.angle;
    }
    dQuaternion same = {0.5, 0.5, 0.5, 0.5}, negated = {-0.5, -0.5, -0.5, -0.5};
    float w[3];
    angular_velocity_between(same, negated, w);  // the same rotation
    for (float c : w) EXPECT_NEAR(c, 0, 1e-4);
}

Frame frame_with(uint32_t x, uint8_t front_axle, uint8_t state, uint16_t rpm) {
    Frame f(STATE_FRAME_BYTES, 0);
    put(&f[0], 3, x);
    put(&f[9], 2, 65535);  // identity rotations
    for (int at : {11, 13, 15, 28, 30, 32}) put(&f[at], 2, 32767);
    put(&f[26], 2, 65535);
    f[34] = front_axle;
    f[36] = state;
    put(&f[37], 2, rpm);
    return f;
}

TEST(StateFrameInterpolate, FieldByField) {
    Frame a = frame_with(1000, 250, 0x31, 1000), b = frame_with(3000, 5, 0x55, 3000), out(STATE_FRAME_BYTES);
    state_frame_interpolate(out.data(), a.data(), b.data(), 0);
    EXPECT_EQ(out, a);
    state_frame_interpolate(out.data(), a.data(), b.data(), 0.5f);
    EXPECT_NEAR(get(&out[0], 3), 2000, 1);
    EXPECT_NEAR(get(&out[37], 2), 2000, 1);
    EXPECT_LE(out[34], 1) << "a small step forward through the wrap, not half a turn back";
    EXPECT_EQ(out[36], 0x33) << "count from a, low nibble halfway";
    // A frame blended with itself keeps every stepped field to the step.
    Frame odd = a;
    for (int k : {0, 1, 2, 17, 18, 19, 20, 21, 34, 35, 37, 38}) odd[k] = (uint8_t)(37 * k + 11);
    state_frame_interpolate(out.data(), odd.data(), odd.data(), 0.37f);
    for (int k : {0, 1, 2, 17, 18, 19, 20, 21, 34, 35, 36, 37, 38}) EXPECT_EQ(out[k], odd[k]) << k;
    // Backwards through the wrap too.
    a[34] = 3, b[34] = 250;
    state_frame_interpolate(out.data(), a.data(), b.data(), 0.5f);
    EXPECT_TRUE(out[34] >= 253 || out[34] == 0) << (int)out[34];

    // The same rotation stored with opposite signs stays put instead of
    // passing through no rotation at all.
    Frame c = a;
    put(&c[9], 2, 0);  // w = -1
    state_frame_interpolate(out.data(), a.data(), c.data(), 0.5f);
    uint32_t w = get(&out[9], 2);
    EXPECT_TRUE(w == 65535 || w == 0) << w;
}

TEST_F(FrameBike, HistorySamplingInterpolatesAndWraps) {
    BikeStateHistory hist;
    state_history_clear(&hist);
    Frame out(STATE_FRAME_BYTES);
    // Empty: the live bike, or nothing without one.
    state_frame_history_sample(&hist, bike, out.data(), 50);
    EXPECT_EQ(out, pack());
    state_frame_history_sample(&hist, nullptr, out.data(), 50);
    EXPECT_EQ(out, Frame(STATE_FRAME_BYTES, 0));

    // Entries every 4 ticks, 200 of them: the ring has wrapped.
    for (int i = 0; i < 200; i++) state_history_push(&hist, 4 * i, frame_with(4000 * i, 0, 0, 0).data());
    struct Case { int tick; uint32_t x; } cases[] = {
        {4 * 199 + 10, 4000 * 199},        // newer than the newest: the newest
        {4 * 199, 4000 * 199},             // an entry's own tick: that entry
        {4 * 150 + 1, 4000 * 150 + 1000},  // between two entries
        {4 * 126 + 2, 4000 * 126 + 2000},  // across the ring's seam (index 127 to 0)
        {4 * 73 - 1, 4000 * 72 + 3000},    // the oldest kept entry and the one after it
    };
    for (const Case &c : cases) {
        state_frame_history_sample(&hist, bike, out.data(), c.tick);
        EXPECT_NEAR(get(&out[0], 3), c.x, 1) << c.tick;
    }
    // Older than every kept entry: the live bike.
    state_frame_history_sample(&hist, bike, out.data(), 4 * 72);
    EXPECT_EQ(out, pack());

    // A ring not yet full answers an old tick with its oldest entry.
    state_history_clear(&hist);
    for (int i = 1; i <= 3; i++) state_history_push(&hist, 10 * i, frame_with(i, 0, 0, 0).data());
    state_frame_history_sample(&hist, bike, out.data(), 5);
    EXPECT_EQ(get(&out[0], 3), 1u);
}

TEST_F(FrameBike, ExtrapolateKeepsTheRearTyreAboveGround) {
    bike_reset(bike);
    h->place(256, 256, 0.0f);
    bike_apply_state_frame(bike, pack().data(), 5, 0, 0);
    float before[BIKE_BODIES][3];
    memcpy(before, bike->frame_positions, sizeof before);

    // Rolling forward and down into the ground.
    for (dBodyID b : bike->bodies) dBodySetLinearVel(b, 0, -16, -32);
    bike_extrapolate(bike, 64);
    const dReal *rear = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL]);
    EXPECT_GE(rear[1] - bike->model.rear_wheel.ring_radius, ground - 1e-4);
    EXPECT_NEAR(rear[2], before[BODY_REAR_WHEEL][2] - 16, 1e-4);
    // Moving up leaves the climb alone; positions count from the last frame.
    dBodySetLinearVel(bike->bodies[BODY_FRAME], 8, 4, 0);
    bike_extrapolate(bike, 32);
    for (int b = 0; b < BIKE_BODIES; b++) {
        const dReal *p = dBodyGetPosition(bike->bodies[b]);
        EXPECT_NEAR(p[0], before[b][0] + 2, 1e-4);
        EXPECT_NEAR(p[1], before[b][1] + 1, 1e-4);
    }
}

TEST_F(FrameBike, OrientationTurnsPositionsAboutTheOrigin) {
    bike_reset(bike);
    float before[BIKE_BODIES][3];
    for (int b = 0; b < BIKE_BODIES; b++)
        for (int k = 0; k < 3; k++) before[b][k] = (float)dBodyGetPosition(bike->bodies[b])[k];
    bike_set_orientation(bike, 0, 1, 0, (float)(pi / 2));
    for (int b = 0; b < BIKE_BODIES; b++) {
        const dReal *p = dBodyGetPosition(bike->bodies[b]);
        // A quarter turn about +y takes (x, z) to (z, -x).
        EXPECT_NEAR(p[0], before[b][2], 1e-4);
        EXPECT_NEAR(p[2], -before[b][0], 1e-4);
        EXPECT_NEAR(p[1], before[b][1], 1e-4);
    }
    expect_anchors_meet(bike, "turned");
}

TEST_F(FrameBike, SavedVelocitiesComeBack) {
    for (int b = 0; b < BIKE_BODIES; b++) {
        dBodySetLinearVel(bike->bodies[b], b, 2 * b, 3);
        dBodySetAngularVel(bike->bodies[b], -b, 1, 0.5);
    }
    bike_save_velocities(bike);
    for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 0, 0, 0), dBodySetAngularVel(body, 0, 0, 0);
    bike_restore_velocities(bike);
    for (int b = 0; b < BIKE_BODIES; b++) {
        EXPECT_EQ(dBodyGetLinearVel(bike->bodies[b])[1], 2 * b);
        EXPECT_EQ(dBodyGetAngularVel(bike->bodies[b])[0], -b);
    }
}

}  // namespace
