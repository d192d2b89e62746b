// Building bikes in a headless physics world: model fallback, masses, joints
// holding the model pose, reset and moving, setup defaults, skin names, and
// the control and setup interface over a real bike.
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/physics_world.h"
#include "core/texture.h"
#include "core/util.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Hands out a new id on every call, starting at 1000, so a texture made without a graphics context
// still has an id other than 0. SetupDefaults relies on this for the number plate.
TextureId fake_upload(const unsigned char *, int, int, int, int) {
    static TextureId next = 1000;
    return next++;
}
void fake_remove(TextureId) {}
void fake_replace(TextureId, const unsigned char *, int, int, int) {}
const TexGlHooks fake_gl = {fake_upload, fake_remove, fake_replace};

// The texture hooks go in before a bike is built, since building one makes textures, and come out
// after the world is gone. Every test frees its own bikes or bodies while the world still exists.
struct BikeWorld : ::testing::Test {
    void SetUp() override {
        tex_gl_hooks = &fake_gl;
        physics_world_create();
    }
    void TearDown() override {
        physics_world_destroy();
        tex_gl_hooks = nullptr;
    }
};

// Copies the position out, because the pointer from the physics library leads to the body's own
// data, which changes with the next step.
void body_pos(const Bike *b, int body, float out[3]) {
    const dReal *p = dBodyGetPosition(b->bodies[body]);
    for (int k = 0; k < 3; k++) out[k] = (float)p[k];
}

TEST_F(BikeWorld, UnknownModelsFallBackByPatternAndSaySo) {
    // An unknown name is replaced by a model of similar kind, and building still succeeds. The
    // message is expected just where the used model differs from the one asked for.
    struct Case { const char *asked, *used; bool message; } cases[] = {
        {"crf450(2013)", "crf450(2013)", false},
        {"crf250(2099)", "kx250f(2013)", true},  // no crf250 name holds "250f"
        {"rm125x", "cr125", true},
        {"crf250", "kx250f(2013)", true},        // an old name is the caller's to translate
        {"", "kx250f(2013)", true},
    };
    for (const Case &c : cases) {
        strcpy(message_ring.lines[0], "");
        // Empties the first line and starts writing at index 1, so the search below runs over the
        // lines added by this bike alone.
        message_ring.write_index = 1;
        Bike *b = bike_create(c.asked, 3, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(bike_model_name(b), c.used) << c.asked;
        std::string msg = std::string("bike info for '") + c.asked + "' not found using '" + c.used + "' instead";
        // Without data the missing part models are reported after it.
        bool said = false;
        // Looks through all new lines, as the message about the model need not be the last one.
        for (int k = 1; k < message_ring.write_index; k++) said = said || msg == message_ring.lines[k];
        EXPECT_EQ(said, c.message) << c.asked << ": " << message_ring.lines[1];
        EXPECT_EQ(b->slot, 3);
        bike_free(b);
    }
}

// Each body's mass as composed: the rider shares its mass with the frame,
// the fork's mass is on both steering and fork lower, the swingarm has two
// beams.
TEST_F(BikeWorld, MassesAsComposed) {
    for (const char *name : {"crf450(2013)", "cr250(2007)", "rs50yz"}) {
        SCOPED_TRACE(name);
        Bike *b = bike_create(name, 0, "1", nullptr, nullptr, nullptr, nullptr);
        const BikeModel &m = b->model;
        // With a rider of 5.46875 and a bare frame of 4.735, the rider body gets 1.8229 and the
        // frame 4.735 + 3.6458 = 8.3808.
        struct { int body; double mass; } expect[] = {
            {BODY_FRAME, m.frame_mass + m.rider_mass * 2 / 3.0},
            {BODY_RIDER, m.rider_mass / 3.0},
            {BODY_FRONT_WHEEL, m.front_wheel.hub_mass + m.front_wheel.tyre_mass},
            {BODY_REAR_WHEEL, m.rear_wheel.hub_mass + m.rear_wheel.tyre_mass},
            {BODY_STEERING, m.fork_mass},
            {BODY_FORK_LOWER, m.fork_mass},
            {BODY_SWINGARM, 2.0 * m.swingarm_mass},
        };
        double total = 0;
        for (auto &e : expect) {
            dMass bm;
            dBodyGetMass(b->bodies[e.body], &bm);
            EXPECT_NEAR(bm.mass, e.mass, 1e-5) << e.body;
            // The physics library wants the centre of mass at the body's origin, so a composed
            // mass has to be shifted there before it is set.
            EXPECT_NEAR(bm.c[0] * bm.c[0] + bm.c[1] * bm.c[1] + bm.c[2] * bm.c[2], 0, 1e-20) << e.body;
            EXPECT_GT(bm.I[0], 0);
            total += e.mass;
        }
        // Fork mass counts twice and the swingarm as two beams, just as in the table, so the total
        // is the sum over the bodies and not over the model's fields.
        EXPECT_NEAR(b->total_mass, total, 1e-4);
        // The tyre ring puts the wheel's inertia about its axle above a solid ball's.
        dMass wheel;
        dBodyGetMass(b->bodies[BODY_FRONT_WHEEL], &wheel);
        // 0.4 m r² is the inertia of a solid ball, here with a radius of 0.5. Index 0 is the axle,
        // which lies along x.
        EXPECT_GT(wheel.I[0], 0.4 * wheel.mass * 0.25);
        // The matrix has four values per row, so the diagonal sits at 0, 5 and 10.
        EXPECT_NEAR(wheel.I[5], wheel.I[10], 1e-9);  // symmetric about the axle
        bike_free(b);
    }
}

TEST_F(BikeWorld, SetupDefaults) {
    // Eight digits on purpose: the race number keeps the first seven.
    Bike *b = bike_create("crf450(2013)", 0, "12345678", nullptr, nullptr, nullptr, nullptr);
    const BikeModel &m = b->model;
    EXPECT_STREQ(bike_race_number(b), "1234567");
    EXPECT_FLOAT_EQ(b->final_ratio, 48.0f / 13.0f);
    // The spring starts in the middle of its range, while the air gap below starts at the first
    // end of its own.
    EXPECT_FLOAT_EQ(b->fork_spring, (m.fork_spring_range[0] + m.fork_spring_range[1]) / 2);
    EXPECT_FLOAT_EQ(b->fork_air_gap, m.fork_air_gap_range[0]);
    EXPECT_FLOAT_EQ(b->shock_preload, 0.01375f);
    EXPECT_FLOAT_EQ(b->fork_rebound, 32);
    EXPECT_FLOAT_EQ(b->shock_compression, 800);
    EXPECT_FLOAT_EQ(b->rider_zdamping, 0.5f);
    EXPECT_FLOAT_EQ(b->max_dab_speed, 30);
    // 5 degrees in radians.
    EXPECT_FLOAT_EQ(b->restricted_lock, 0.08726646f);
    EXPECT_FLOAT_EQ(b->auto_clutch_rpms, 5000);
    // Bits 1 and 2 hold the stop-wheelies setting, so 0x0d means a setting of 2 plus the bits 0x01
    // and 0x08.
    EXPECT_EQ(b->flags, 0x0d);
    EXPECT_EQ(b->gear, 0);
    EXPECT_EQ(b->bump_tick, -1);
    EXPECT_FLOAT_EQ(b->land_damping_now, 1);
    EXPECT_EQ(b->autopilot.reference_tick, -1000000);
    EXPECT_STREQ(bike_engine_class(b), "450f");
    for (const Wheel &w : b->wheels) {
        EXPECT_EQ(w.axle[0], 1);
        EXPECT_EQ(w.contact.depth, 0);
    }
    EXPECT_EQ(b->wheels[0].body, b->bodies[BODY_FRONT_WHEEL]);
    EXPECT_FLOAT_EQ(b->wheels[1].ring_radius, 0.75f);
    EXPECT_NE(b->number_plate_texture, 0u);
    bike_free(b);
}

// Subtracts the frame's position on both sides, so a bike that has fallen or been moved as a whole
// still matches its model. The axes are compared one by one, not as a length.
float max_pose_error(const Bike *b) {
    // Distances between the bodies, against the model pose.
    float worst = 0;
    float f[3];
    body_pos(b, BODY_FRAME, f);
    for (int i = 1; i < BIKE_BODIES; i++) {
        float p[3];
        body_pos(b, i, p);
        // The last branch stands for the rider, so a new body needs a branch of its own here or it
        // is compared with the rider's place.
        const float *mp = i == BODY_FRONT_WHEEL ? b->model.front_wheel.position
                        : i == BODY_REAR_WHEEL  ? b->model.rear_wheel.position
                        : i == BODY_STEERING    ? b->model.steering_position
                        : i == BODY_FORK_LOWER  ? b->model.fork_lower_position
                        : i == BODY_SWINGARM    ? b->model.swingarm_position
                                                : b->model.rider_position;
        for (int k = 0; k < 3; k++) {
            float d = std::fabs((p[k] - f[k]) - (mp[k] - b->model.frame_position[k]));
            if (!(d <= worst)) worst = d;  // a NaN wins
        }
    }
    return worst;
}

// In free fall every joint holds: the bike keeps its shape, nothing turns
// into NaN, and no solver trouble throws a body away. Every model.
TEST_F(BikeWorld, EveryModelHoldsTogetherInFreeFall) {
    // The list of models ends with a null pointer.
    for (const BikeModel *const *p = bike_model_list(); *p; p++) {
        SCOPED_TRACE((*p)->name);
        Bike *b = bike_create((*p)->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
        // 256 steps of 1/128 s make the 2 s used in the height check. No ground is involved, so
        // gravity and the joints are all that act.
        for (int t = 0; t < 256; t++) {
            dWorldStep(physics_world, 1.0 / 128);
            dJointGroupEmpty(physics_contacts);
        }
        float f[3];
        body_pos(b, BODY_FRAME, f);
        // The formula gives a fall of 64 ft. The stepper updates speed before position and so
        // falls slightly further: 32 / 128² * 256 * 257 / 2 = 64.25 ft, which the tolerance of 0.5
        // allows for.
        EXPECT_NEAR(f[1], b->model.frame_position[1] - 0.5f * 32 * 4, 0.5f);  // 2 s of g
        EXPECT_LT(max_pose_error(b), 0.01f);
        bike_free(b);
    }
}

TEST_F(BikeWorld, ResetRestoresTheModelPoseAndTranslateMovesEverything) {
    Bike *b = bike_create("kx125", 5, "9", nullptr, nullptr, nullptr, nullptr);
    // Spinning the frame and throwing the swingarm pulls the bike out of its pose, so that the
    // reset has something to undo in half a second of steps.
    dBodySetAngularVel(b->bodies[BODY_FRAME], 3, 1, 2);
    dBodySetLinearVel(b->bodies[BODY_SWINGARM], 0, 20, 0);
    for (int t = 0; t < 64; t++) dWorldStep(physics_world, 1.0 / 128);
    // Riding state is made dirty as well; reset has to clear it along with the bodies.
    b->gear = 3;
    b->throttle = 1;
    b->crash_counter = 40;
    b->engine_speed = 900;
    b->wheels[1].contact.depth = 0.1f;
    bike_reset(b);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *v = dBodyGetLinearVel(b->bodies[i]);
        const dReal *w = dBodyGetAngularVel(b->bodies[i]);
        EXPECT_EQ(v[0] + v[1] + v[2] + w[0] + w[1] + w[2], 0);
        const dReal *r = dBodyGetRotation(b->bodies[i]);
        // The sum of the diagonal is 1 + 2 cos(angle), which reaches 3 just when the body is not
        // turned at all.
        EXPECT_NEAR(r[0] + r[5] + r[10], 3, 1e-9);
    }
    float p[3];
    body_pos(b, BODY_RIDER, p);
    EXPECT_FLOAT_EQ(p[1], 4.5f);
    EXPECT_FLOAT_EQ(p[2], 4.12f);
    // The stored copy of the positions has to follow the reset too, not just the physics bodies.
    EXPECT_FLOAT_EQ(b->frame_positions[BODY_REAR_WHEEL][2], 6);
    EXPECT_EQ(b->gear, 0);
    EXPECT_EQ(b->throttle, 0);
    EXPECT_EQ(b->crash_counter, 0);
    EXPECT_EQ(b->engine_speed, 0);
    EXPECT_EQ(b->wheels[1].contact.depth, 0);
    // The slot says which bike this is, not how it is riding, so it survives the reset.
    EXPECT_EQ(b->slot, 5);

    bike_translate(b, 100, 2, -50);
    body_pos(b, BODY_FRONT_WHEEL, p);
    // The front wheel stands at (0, 1.09, 1.11) in the model; adding (100, 2, -50) gives (100,
    // 3.09, -48.89).
    EXPECT_FLOAT_EQ(p[0], 100);
    EXPECT_FLOAT_EQ(p[1], 3.09f);
    EXPECT_FLOAT_EQ(p[2], -48.89f);
    EXPECT_LT(max_pose_error(b), 1e-5f);
    // The joints accept the moved pose: stepping keeps the shape.
    for (int t = 0; t < 64; t++) dWorldStep(physics_world, 1.0 / 128);
    EXPECT_LT(max_pose_error(b), 0.01f);

    // Has to reach all bodies, since they are joined: one left enabled could go on pulling at the
    // others.
    bike_disable_bodies(b);
    for (dBodyID body : b->bodies) EXPECT_FALSE(dBodyIsEnabled(body));
    bike_enable_bodies(b);
    for (dBodyID body : b->bodies) EXPECT_TRUE(dBodyIsEnabled(body));
    bike_free(b);
}

TEST(BikeSkins, VariantNames) {
    // The part between the two '-' of the skin's file name goes before the last '.' of the path,
    // and ext replaces the old ending. So "@skins/a.png" with "b-c-d.png" and ".qm" becomes
    // "@skins/a-c.qm". A skin or path without the needed marks gives null.
    struct Case { const char *path, *skin, *ext, *want; } cases[] = {
        {"@crf450v2013.png", "@crf450v2013-red-team.png", ".foo", "@crf450v2013-red.foo"},
        {"@crf450v2013_frame.qm", "@crf450v2013-red-team.png", ".qm", "@crf450v2013_frame-red.qm"},
        {"@crf250.png", "@crf250-alt1.png", ".qm", nullptr},        // one '-' only
        {"@crf250.png", "@crf250.png", ".qm", nullptr},
        {"@skins/a.png", "@skins/x-y/b-c-d.png", ".qm", "@skins/a-c.qm"},  // '-' of the folder ignored
        {"@folder.v2/frame", "@a-b-c.png", ".qm", nullptr},         // the last '.' is before a '/'
        {"noext", "@a-b-c.png", ".qm", nullptr},
    };
    for (const Case &c : cases) {
        char *v = bike_skin_variant_name(c.path, c.skin, c.ext);
        if (c.want) {
            ASSERT_NE(v, nullptr) << c.path << " " << c.skin;
            EXPECT_STREQ(v, c.want);
        } else {
            EXPECT_EQ(v, nullptr) << c.path << " " << c.skin;
        }
        // The name is allocated for the caller, who frees it; freeing null does nothing.
        free(v);
    }
}

TEST_F(BikeWorld, ControlSettersClampAndRespectTheCrash) {
    Bike *b = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_set_throttle(b, 0.8f);
    EXPECT_FLOAT_EQ(b->throttle, 0.8f);
    // The throttle was 0.8 before the crash, so reading 0 afterwards shows that the setter clears
    // the value and does not just ignore the call.
    b->crash_counter = 10;
    bike_set_throttle(b, 0.8f);
    bike_set_sit(b, 1);
    bike_set_pivot(b, 1);
    bike_set_rider_lean(b, -1);
    bike_set_steer(b, 0.5f);  // steering still works on the ground
    EXPECT_EQ(b->throttle, 0);
    EXPECT_EQ(b->sit, 0);
    EXPECT_EQ(b->pivot, 0);
    EXPECT_EQ(b->lean, 0);
    EXPECT_FLOAT_EQ(b->steer, 0.5f);
    // Lets the setters work again; with the counter still up, the throttle could not reach 0.8.
    b->crash_counter = 0;
    bike_set_throttle(b, 0.8f);
    EXPECT_FLOAT_EQ(b->throttle, 0.8f);

    // Values outside a range end at its nearer limit. NaN has to become a plain number as well:
    // the throttle goes from 0.8 to 0 and the restricted lock from -2 to 0. Dab speeds are in
    // ft/s, where 22/15 converts from mph: 5 mph is 7.33 and 20 mph is 29.33, both inside the
    // limits of 7 and 30, so they pass unchanged.
    struct Case { void (*set)(Bike *, float); float *field; float in, out; } cases[] = {
        {bike_set_steer, &b->steer, -3, -1},
        {bike_set_steer, &b->steer, NAN, -1},
        {bike_set_throttle, &b->throttle, NAN, 0},
        {bike_set_front_brake, &b->front_brake, 2, 1},
        {bike_set_clutch, &b->clutch, -0.5f, 0},
        {bike_set_leveling, &b->leveling, 250, 200},
        {bike_set_roll_limit_angle, &b->roll_limit_angle, 9, (float)M_PI},
        {bike_set_roll_limit_factor, &b->roll_limit_factor, 65, 64},
        {bike_set_steering_damping, &b->steering_damping, 101, 100},
        {bike_set_max_steering_force, &b->max_steering_force, 2000, 1000},
        {bike_set_slow_damping_factor, &b->slow_damping_factor, 0, 1},
        {bike_set_landing_damping_factor, &b->land_damping_factor, 5, 3},
        {bike_set_auto_clutch_rpm, &b->auto_clutch_rpms, 9000, 5000},
        {bike_set_rear_brake_torque, &b->rear_brake_torque, -1, 0},
        {bike_set_max_dab_speed, &b->max_dab_speed, 5 * 22.0f / 15, 7.3333333f},
        {bike_set_max_dab_speed, &b->max_dab_speed, 20 * 22.0f / 15, 29.333333f},
        {bike_set_max_dab_speed, &b->max_dab_speed, 3, 7},
        {bike_set_max_dab_speed, &b->max_dab_speed, 60, 30},
        {bike_set_full_lock_speed, &b->full_lock_speed, 0.5f, 1},
        {bike_set_restricted_lock_speed, &b->restricted_lock_speed, 80, 80},
        {bike_set_restricted_lock_angle, &b->restricted_lock, -2, -2},
        {bike_set_restricted_lock_angle, &b->restricted_lock, NAN, 0},
    };
    for (const Case &c : cases) {
        // All cases run on one bike, so a row sees the value left by the row before it for the
        // same field.
        c.set(b, c.in);
        EXPECT_FLOAT_EQ(*c.field, c.out) << c.in;
    }
    bike_free(b);
}

TEST_F(BikeWorld, ShiftingCountsEdgesAndSkipsMissingGears) {
    Bike *b = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);  // five gears
    // A shift counts when the lever leaves 0. Holding it for ten calls moves one gear, and it has
    // to return to 0 before the next.
    for (int t = 0; t < 10; t++) bike_shift(b, 1);  // held: one shift
    EXPECT_EQ(bike_get_gear(b), 1);
    // The release comes first because the lever is still held from above. Ten tries are more than
    // the gears left, so the bike must stop at the top one.
    for (int k = 0; k < 10; k++) {
        bike_shift(b, 0);
        bike_shift(b, 1);
    }
    EXPECT_EQ(bike_get_gear(b), 4);  // fifth, the top gear
    bike_shift(b, 0);
    bike_shift(b, -1);
    EXPECT_EQ(bike_get_gear(b), 3);
    bike_shift(b, 0);
    // Nothing but -1, 0 and 1 is a lever position.
    bike_shift(b, 2);  // out of range: ignored
    EXPECT_EQ(bike_get_gear(b), 3);
    // A crashed bike does not change gear.
    b->crash_counter = 5;
    bike_shift(b, 1);
    EXPECT_EQ(bike_get_gear(b), 3);
    bike_free(b);

    // Six gears, so the highest index is 5.
    Bike *six = bike_create("kx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    for (int k = 0; k < 10; k++) {
        bike_shift(six, 1);
        bike_shift(six, 0);
    }
    EXPECT_EQ(bike_get_gear(six), 5);
    for (int k = 0; k < 10; k++) {
        bike_shift(six, -1);
        bike_shift(six, 0);
    }
    EXPECT_EQ(bike_get_gear(six), 0);  // first gear; there is no neutral
    bike_free(six);
}

TEST_F(BikeWorld, ApplyControlsClutchSitDabAndSteering) {
    Bike *b = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // All controls start at 0; for the clutch lever that means released.
    BikeControls c{};
    c.steer = 0.25f;
    c.clutch_lever = 1;
    bike_apply_controls(b, &c);
    EXPECT_FLOAT_EQ(b->steer, -0.25f);  // reversed steering is the default
    // The field counts engagement, the opposite of the lever: a fully pulled lever gives 0 and a
    // released one leads to 1.
    EXPECT_EQ(b->clutch, 0);
    c.clutch_lever = 0;
    int ticks = 0;
    // Letting go engages the clutch by 1/32 a call, so it takes 32 calls from 0 to 1. The bound of
    // 100 ends the loop should it never get there.
    while (b->clutch < 1 && ticks < 100) {
        bike_apply_controls(b, &c);
        ticks++;
    }
    EXPECT_EQ(ticks, 32);
    c.clutch_lever = 0.9f;  // past 7/8: open at once
    bike_apply_controls(b, &c);
    EXPECT_EQ(b->clutch, 0);
    // 0.4375 / 0.875 = 0.5. The clutch was opened just before and climbs from 0, so it needs
    // repeated calls; the tolerance of 4/128 is one such step.
    c.clutch_lever = 0.4375f;  // half way to 7/8: half engaged, reached by rising
    for (int t = 0; t < 32; t++) bike_apply_controls(b, &c);
    EXPECT_NEAR(b->clutch, 0.5f, 4.0f / 128);

    bike_sticky_sit_dab = 1;
    // The latch is shared state that remembers the last press, so it must be cleared before the
    // sequence starts.
    sit_dab_latch = {0, 0};
    // In sticky mode a new press flips the state: the first turns sitting on, holding and
    // releasing keep it, the second press turns it off.
    float presses[] = {1, 1, 0, 0, 1, 0};
    float want[] = {1, 1, 1, 1, 0, 0};
    for (int i = 0; i < 6; i++) {
        c.sit_dab = presses[i];
        bike_apply_controls(b, &c);
        EXPECT_EQ(b->sit, want[i]) << i;
    }
    // Puts the global setting back for other tests. Without it the control goes through as it is,
    // 0.7 and not a full 1.
    bike_sticky_sit_dab = 0;
    c.sit_dab = 0.7f;
    bike_apply_controls(b, &c);
    EXPECT_FLOAT_EQ(b->sit, 0.7f);

    // A lever at 0.7 counts as a full shift, and holding it over two calls still moves a single
    // gear.
    c.shift = 0.7f;
    bike_apply_controls(b, &c);
    bike_apply_controls(b, &c);
    EXPECT_EQ(b->gear, 1);
    bike_free(b);
}

TEST_F(BikeWorld, FlagsGearingSuspensionAndMass) {
    Bike *b = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_set_stop_wheelies(b, 3);
    // A setting of 3 fills bits 1 and 2, turning 0x0d into 0x0f; 0 clears both and leaves 0x09.
    EXPECT_EQ(b->flags, 0x0f);
    bike_set_stop_wheelies(b, 0);
    EXPECT_EQ(b->flags, 0x09);
    bike_set_auto_shift(b, 1);
    bike_set_arcade_physics(b, 1);
    bike_set_front_antilock(b, 0);
    // Auto shift and arcade physics add 0x20 and 0x80 between them, 0x08 is cleared, and 0x01
    // stays.
    EXPECT_EQ(b->flags, 0xa1);

    // The values are changes in teeth from the standard 13 and 48, and do not add up over calls:
    // the second one is back at 48 behind. The front never goes below 3 teeth.
    bike_set_sprockets(b, 0, -2);
    EXPECT_FLOAT_EQ(b->final_ratio, 46.0f / 13.0f);
    bike_set_sprockets(b, -20, 0);
    EXPECT_FLOAT_EQ(b->final_ratio, 48.0f / 3.0f);

    // Settings are fractions of a range. 1 gives the full preload of 1/12 ft and 0.5 the middle of
    // the air gap.
    bike_set_fork(b, 0.5f, 2.5f, 0, 1, 0.5f);
    EXPECT_FLOAT_EQ(b->fork_compression, 30);
    EXPECT_FLOAT_EQ(b->fork_rebound, 64);
    EXPECT_FLOAT_EQ(b->fork_spring, 376.3026f);
    EXPECT_FLOAT_EQ(b->fork_preload, 0.08333334f);
    EXPECT_FLOAT_EQ(b->fork_air_gap, (0.4166667f + 0.25f) / 2);
    // NaN must not reach the physics, so the preload becomes 0.
    bike_set_shock(b, 1, 1, 1, NAN);
    EXPECT_FLOAT_EQ(b->shock_spring, 5174.161f);
    EXPECT_FLOAT_EQ(b->shock_preload, 0);

    // Moves mass between two bodies and leaves their sum alone: half of 5.46875 goes to the rider
    // and the other half is added to the frame's 4.735.
    bike_set_rider_mass_distribution(b, 0.5f);
    dMass fm, rm;
    dBodyGetMass(b->bodies[BODY_FRAME], &fm);
    dBodyGetMass(b->bodies[BODY_RIDER], &rm);
    EXPECT_NEAR(fm.mass, 4.735 + 5.46875 / 2, 1e-5);
    EXPECT_NEAR(rm.mass, 5.46875 / 2, 1e-5);
    // The physics library needs a mass above 0 for a body, so even a share of 0 has to leave
    // something.
    bike_set_rider_mass_distribution(b, 0);  // the rider body keeps some mass
    dBodyGetMass(b->bodies[BODY_RIDER], &rm);
    EXPECT_GT(rm.mass, 0);

    const BikeModel *m = bike_model_find("crf450(2013)");
    // The full preload of 1/12 ft is one inch, 25.4 mm.
    EXPECT_NEAR(bike_model_fork_preload_display(m, 1), 25.4, 1e-3);
    EXPECT_NEAR(bike_model_fork_oil_display(m, 0), 127.0, 1e-3);
    // The factor turns pounds per foot into kilograms per millimetre, 0.45359237 / 304.8. A
    // setting of 2 gives the same spring as the 1 used above, so it is held at the end of the
    // range.
    EXPECT_NEAR(bike_model_shock_spring_display(m, 2), 5174.161 * 0.0014881639448175144, 1e-3);
    EXPECT_EQ(bike_model_rear_teeth(m), 48);
    bike_free(b);
}

TEST_F(BikeWorld, LeanAngleAndHorizontalPull) {
    // A bare body is enough, as both functions read just its rotation and speed.
    dBodyID body = dBodyCreate(physics_world);
    struct Case { double ax, ay, az, angle; float want; } cases[] = {
        {0, 0, 1, 0, 0},
        {0, 0, 1, M_PI / 6, -(float)M_PI / 6},   // rolled about the forward axis
        {0, 0, 1, -M_PI / 6, (float)M_PI / 6},
        {0, 1, 0, 1.2, 0},                       // a turn is no lean
        {1, 0, 0, M_PI / 2, 0},                  // nose straight up: no heading, no NaN
        {0, 0, 1, M_PI / 2, (float)M_PI / 2},    // on its side
        {0, 0, 1, M_PI, 0},                      // upside down: the up axis has no sideways part
    };
    for (const Case &c : cases) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, c.ax, c.ay, c.az, c.angle);
        dBodySetRotation(body, r);
        float lean = body_lean_angle(body);
        EXPECT_FALSE(std::isnan(lean));
        // Compares sizes only; that opposite rolls give opposite signs is checked after the loop.
        EXPECT_NEAR(std::fabs(lean), std::fabs(c.want), 1e-5f) << c.ax << c.ay << c.az << " " << c.angle;
    }
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, 0.3);
    dBodySetRotation(body, r);
    float a = body_lean_angle(body);
    dRFromAxisAndAngle(r, 0, 0, 1, -0.3);
    dBodySetRotation(body, r);
    EXPECT_NEAR(body_lean_angle(body), -a, 1e-6f);

    const float target[3] = {0, 0, 0};
    // The speed is about 0.224, the root of 0.04 + 0.01.
    dBodySetLinearVel(body, 0.2, 0, 0.1);  // within 0.25 ft/s: nothing
    dBodySetForce(body, 0, 0, 0);
    body_pull_horizontal_velocity(body, 100, target);
    EXPECT_EQ(dBodyGetForce(body)[0], 0);
    dBodySetLinearVel(body, 3, 4, 0);  // |e| = 5: full force, horizontal only
    body_pull_horizontal_velocity(body, 100, target);
    // The vertical speed counts in the length but gets no force: -100 * 3 / 5 = -60.
    EXPECT_NEAR(dBodyGetForce(body)[0], -60, 1e-9);
    EXPECT_EQ(dBodyGetForce(body)[1], 0);
    dBodyDestroy(body);
}

}  // namespace
