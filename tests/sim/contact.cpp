// The contact model: its pure laws, tyre and sphere contacts on a small flat
// terrain, the clearing of a wheel's record in the air, sphere pairs in each
// mode, crashes from contacts, and the bump timers between two bikes.
#include "sim/contact.h"
#include "core/shapes.h"
#include "core/texture.h"
#include "sim/bike.h"
#include "sim/collision_geometry.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The expected softness values below are worked out with this step. contact_soft_erp and
// contact_soft_cfm take no step of their own, so the table only holds while they assume the same
// 1/128 s.
const float dt = 1.0f / 128;

TEST(ContactLaws, SoftnessFromSpringAndDamper) {
    // The joint's softness follows from one implicit step: erp = dt kp / (dt kp + kd) and cfm = 1
    // / (dt kp + kd). For kp 2500 and kd 250, dt kp is 19.53, so erp is 0.0725 and cfm 0.00371.
    // Where the sum is zero or negative both come out as 0 instead of a division by zero or a
    // negative softness.
    struct Case { float kp, kd, erp, cfm; } cases[] = {
        {2500, 250, 2500 * dt / (2500 * dt + 250), 1 / (2500 * dt + 250)},
        {25000, 2500, 25000 * dt / (25000 * dt + 2500), 1 / (25000 * dt + 2500)},
        {1000, 0, 1, 1 / (1000 * dt)},  // a pure spring holds fully
        {0, 200, 0, 1.0f / 200},         // a pure damper does not pull back
        {0, 0, 0, 0},                    // no softness at all: no joint
        {-5000, 10, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(contact_soft_erp(c.kp, c.kd), c.erp, 1e-6f) << c.kp << " " << c.kd;
        EXPECT_NEAR(contact_soft_cfm(c.kp, c.kd), c.cfm, 1e-7f) << c.kp << " " << c.kd;
    }
    // A NaN compares unequal to everything, so this fails if the NaN gets through to the result.
    EXPECT_EQ(contact_soft_cfm(NAN, 1), 0);
}

TEST(ContactLaws, TyreStiffnessRisesWithTheCubeOfCompression) {
    // With x = depth / tube held to at most 1, kp = 24000 x³ + 1000 and kd = 2300 x³ + 200. Half
    // compressed, x³ is 0.125, which gives kp 4000 and kd 487.5, far below the 25000 and 2500 of a
    // tyre on its rim.
    struct Case { float depth, tube, kp, kd; } cases[] = {
        {0, 0.2f, 1000, 200},
        {0.1f, 0.2f, 24000 * 0.125f + 1000, 2300 * 0.125f + 200},
        {0.2f, 0.2f, 25000, 2500},
        {0.9f, 0.2f, 25000, 2500},  // deeper than the tube: fully compressed
        {0.1f, 0, 25000, 2500},     // a tube of no size is always bottomed out
    };
    for (const Case &c : cases) {
        float kp, kd;
        tyre_stiffness(c.depth, c.tube, &kp, &kd);
        EXPECT_FLOAT_EQ(kp, c.kp) << c.depth;
        EXPECT_FLOAT_EQ(kd, c.kd) << c.depth;
    }
}

// Friction pairs are (coefficient, speed) and roll pairs are (a, b). The roll speeds come in a
// list of their own, which must be at least as long as `roll` because it is read with the same
// index.
TileType curve_tile(std::vector<std::pair<float, float>> friction, std::vector<float> roll_speed = {},
                    std::vector<std::pair<float, float>> roll = {}) {
    TileType t;
    // Keys that are not given must read as speed 0: the two-key curve below has to stop at its
    // second key, and a curve whose first key is 0 has to count as a single value.
    memset(&t, 0, sizeof t);
    for (size_t i = 0; i < friction.size(); i++) {
        t.friction[i] = friction[i].first;
        t.friction_speed[i] = friction[i].second;
    }
    for (size_t i = 0; i < roll.size(); i++) {
        t.roll_a[i] = roll[i].first;
        t.roll_b[i] = roll[i].second;
        t.roll_speed[i] = roll_speed[i];
    }
    return t;
}

TEST(ContactLaws, FrictionInterpolatesInSquaredSlidingSpeed) {
    TileType two = curve_tile({{1.0f, 10}, {0.5f, 20}});
    TileType flat = curve_tile({{0.8f, 0}, {0.1f, 30}});  // first key 0: one value
    TileType full = curve_tile({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}});
    // Between two keys the weight is taken in v². At 15, between the keys 10 and 20, it is (225 -
    // 100) / 300 = 0.417, so mu is 0.792 and not the 0.75 of a linear blend. The eight-key curve
    // checks that the last coefficient also holds when no zero key ends the list: 2.5 gives 2 +
    // 2.25 / 5 = 2.45 there.
    struct Case { const TileType *tile; float speed, mu; } cases[] = {
        {&two, 0, 1.0f},
        {&two, 9.99f, 1.0f},
        {&two, 10, 1.0f},
        {&two, 15, 1.0f - 0.5f * (225 - 100) / 300.0f},  // not halfway: squared speeds
        {&two, 19.99f, 0.5f + 0.5f * (400 - 19.99f * 19.99f) / 300.0f},
        {&two, 25, 0.5f},  // beyond the last key: the last coefficient
        {&flat, 0, 0.8f},
        {&flat, 50, 0.8f},
        {&full, 100, 8},
        {&full, 2.5f, 2 + (6.25f - 4) / 5},
    };
    for (const Case &c : cases) EXPECT_NEAR(tile_friction(c.tile, c.speed), c.mu, 1e-5f) << c.speed;
}

TEST(ContactLaws, RollingResistanceInterpolatesLinearlyInSpeed) {
    TileType t = curve_tile({{1, 0}}, {5, 15}, {{10, 20}, {30, 60}});
    // Here the blend is linear in the speed itself: 10 lies halfway between the keys 5 and 15, so
    // a is 20 and b is 40. Below the first key and above the last the end values hold.
    struct Case { float speed, a, b; } cases[] = {
        {0, 10, 20}, {5, 10, 20}, {10, 20, 40}, {15, 30, 60}, {100, 30, 60},
    };
    for (const Case &c : cases) {
        float a, b;
        tile_rolling_resistance(&t, c.speed, &a, &b);
        EXPECT_FLOAT_EQ(a, c.a) << c.speed;
        EXPECT_FLOAT_EQ(b, c.b) << c.speed;
    }
}

// A 9 x 9 sample terrain of 2 ft cells, all at height `h`, one material.
struct FlatTerrain {
    // The terrain points straight into the two vectors below, so they must not be resized once the
    // constructor has run. Writing to their elements, as the bumpy terrain does, is fine.
    std::unique_ptr<Terrain> t{new Terrain};
    std::vector<float> heights;
    std::vector<uint8_t> tiles;
    explicit FlatTerrain(float h = 0) {
        terrain_reset(t.get());
        t->n = 2;
        // The sizes have to agree with each other: 9 samples span 8 cells of 2 ft, which is the 16
        // ft world, and tiles of 4 ft make 4 x 4 = 16 tile entries.
        t->size = 9;
        t->cell = 2;
        t->tile_size = 4;
        t->world_size = 16;
        heights.assign(81, h);
        tiles.assign(16, 0);
        t->heights = heights.data();
        t->tilemap = tiles.data();
        t->material_count = 1;
        // The friction key at speed 0 makes mu a constant 1.2, and the single roll key gives a = b
        // = 5 at any speed. The rolling resistance test counts on that 5.
        t->materials[0] = curve_tile({{1.2f, 0}}, {1}, {{5, 5}});
    }
};

// A shape of one block, as the shape reader makes it, so free() frees all.
CollisionShape *shape_make(std::vector<ShapeSphere> spheres) {
    size_t n = spheres.size();
    CollisionShape *s = (CollisionShape *)calloc(1, sizeof(CollisionShape) + n * sizeof(ShapeSphere));
    s->count = (int)n;
    // The spheres start right behind the header in the same allocation, so this pointer must not
    // be freed by itself.
    s->spheres = (ShapeSphere *)(s + 1);
    memcpy(s->spheres, spheres.data(), n * sizeof(ShapeSphere));
    // The bound reaches from the shape's origin to the farthest point of any sphere, centre
    // distance plus radius. A sphere of radius 0.5 at the origin gives 0.5, and one of radius 1 at
    // x = 1.5 gives 2.5.
    s->bound_radius = 0;
    for (const ShapeSphere &p : spheres)
        s->bound_radius = std::fmax(s->bound_radius, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) + p.radius);
    return s;
}

// Gives each test a fresh physics world and puts the flat terrain in the global current_terrain,
// which bike_collide_terrain reads since it takes no terrain argument. The old terrain is put back
// afterwards, so no pointer to `flat` outlives the fixture.
struct ContactWorld : ::testing::Test {
    FlatTerrain flat;
    Terrain *saved_terrain = nullptr;
    void SetUp() override {
        physics_world_create();
        saved_terrain = current_terrain;
        current_terrain = flat.t.get();
    }
    void TearDown() override {
        // The contact joints are emptied while the world that holds them still exists.
        dJointGroupEmpty(physics_contacts);
        current_terrain = saved_terrain;
        physics_world_destroy();
    }
    // Counts contact joints only, because a bike's bodies are also held together by joints of
    // other types.
    static int contact_joints(dBodyID b) {
        int n = 0;
        for (int i = 0; i < dBodyGetNumJoints(b); i++)
            if (dJointGetType(dBodyGetJoint(b, i)) == dJointTypeContact) n++;
        return n;
    }
};

// A bare wheel of mass 1 with its axle along x, a ring of 1 ft and a tube of 0.25 ft. Standing
// upright it touches flat ground at height 0 when its centre is at y = 1.25, and the tests derive
// their depths from that. The zeroed struct starts with an empty contact record.
struct WheelFixture {
    Wheel w;
    WheelFixture(float x, float y, float z) {
        memset(&w, 0, sizeof w);
        w.body = dBodyCreate(physics_world);
        dMass m;
        dMassSetSphereTotal(&m, 1, 1);
        dBodySetMass(w.body, &m);
        dBodySetPosition(w.body, x, y, z);
        w.axle[0] = 1;
        w.ring_radius = 1;
        w.tube_radius = 0.25f;
    }
    // Tests keep the fixture as a local, so the body is destroyed before TearDown destroys its
    // world.
    ~WheelFixture() { dBodyDestroy(w.body); }
};

TEST_F(ContactWorld, WheelOnFlatGroundTouchesAtItsLowestPoint) {
    // The expected contact point lies on the tyre's surface, not on the ground: the lowest point
    // of the tube is at 1.15 - 1.25 = -0.1.
    WheelFixture f(7, 1.25f - 0.1f, 5);  // 0.1 ft into the ground
    ContactHit hit;
    ASSERT_EQ(wheel_terrain_deepest(flat.t.get(), &f.w, &hit), 1);
    EXPECT_NEAR(hit.depth, 0.1f, 1e-5f);
    EXPECT_NEAR(hit.normal[0], 0, 1e-6f);
    EXPECT_NEAR(hit.normal[1], 1, 1e-6f);
    EXPECT_NEAR(hit.normal[2], 0, 1e-6f);
    EXPECT_NEAR(hit.point[0], 7, 1e-5f);
    EXPECT_NEAR(hit.point[1], -0.1f, 1e-5f);
    EXPECT_NEAR(hit.point[2], 5, 1e-5f);
    ContactHit first;
    ASSERT_EQ(wheel_terrain_first_hit(flat.t.get(), &f.w, &first), 1);
    EXPECT_NEAR(first.depth, 0.1f, 1e-5f);

    // Off the edge of the grid the border heights carry on.
    dBodySetPosition(f.w.body, -30, 1.25f - 0.05f, 40);
    // The grid covers 0 to 16 ft both ways, so at x = -30 and z = 40 the wheel is outside it on
    // both axes.
    ASSERT_EQ(wheel_terrain_deepest(flat.t.get(), &f.w, &hit), 1);
    EXPECT_NEAR(hit.depth, 0.05f, 1e-5f);
    // At 1.3 the tube's lowest point is 0.05 ft above the ground, which must give no contact at
    // all rather than a negative depth.
    dBodySetPosition(f.w.body, 7, 1.3f, 5);
    EXPECT_EQ(wheel_terrain_deepest(flat.t.get(), &f.w, &hit), 0);
}

// The search keeps the deepest triangle, the first of equal ones, over every
// triangle under the wheel; whatever it skips early must not change that.
// Reference: every triangle of the square, tested in order.
TEST_F(ContactWorld, TyreSearchFindsTheDeepestTriangleOfItsSquare) {
    FlatTerrain bumpy;
    for (int j = 0; j < 9; j++)
        for (int i = 0; i < 9; i++) bumpy.heights[i + 9 * j] = 0.6f * std::sin(i * 1.7f) * std::cos(j * 1.3f);
    const Terrain *t = bumpy.t.get();
    WheelFixture f(0, 0, 0);
    // A fixed seed repeats the same 3000 poses on every run with the same C library, so a failing
    // `n` can be found again.
    srand(11);
    auto u = [] { return (float)rand() / RAND_MAX; };
    int contacts = 0;
    for (int n = 0; n < 3000; n++) {
        // The centre stays within 2 to 14 ft. With a reach of 1.25 ft the square then covers cells
        // 0 to 7 at the most, so the reference can index the 9 x 9 heights without the border
        // rule.
        float c[3] = {2 + 12 * u(), 0, 2 + 12 * u()};
        // The height runs from 0.875 ft below the ground to 1.875 ft above it, a mixture of sunk,
        // touching and airborne wheels.
        c[1] = terrain_height(t, c[0], c[2]) + 1.25f * (2.2f * u() - 0.7f);
        dBodySetPosition(f.w.body, c[0], c[1], c[2]);
        dMatrix3 rot;
        dRFromEulerAngles(rot, 6.3f * u(), 6.3f * u(), 6.3f * u());
        dBodySetRotation(f.w.body, rot);
        dVector3 aw;
        // The world axle is the body's x axis, matching the axle set by WheelFixture. The
        // reference needs it as an argument, while the search works it out from the body.
        dBodyVectorToWorld(f.w.body, 1, 0, 0, aw);
        float a[3] = {(float)aw[0], (float)aw[1], (float)aw[2]};

        float best = 0, point[3] = {0, 0, 0};
        int i0 = (int)std::floor((c[0] - 1.25f) / 2), i1 = (int)std::ceil((c[0] + 1.25f) / 2);
        int j0 = (int)std::floor((c[2] - 1.25f) / 2), j1 = (int)std::ceil((c[2] + 1.25f) / 2);
        for (int j = j0; j < j1; j++)
            for (int i = i0; i < i1; i++) {
                // The cells' diagonals alternate like a chessboard. Where i + j is even the cell
                // is split from (i, j) to (i + 1, j + 1), otherwise from (i, j + 1) to (i + 1, j).
                // Both triangles are wound so that their normal points up.
                int p = ((i + j) & 1) ? 0 : 1;
                int corners[2][3][2] = {{{i, j}, {i, j + 1}, {i + 1, j + p}},
                                        {{i + 1, j + 1}, {i + 1, j}, {i, j + 1 - p}}};
                for (auto &tri_idx : corners) {
                    float tri[3][3];
                    for (int v = 0; v < 3; v++) {
                        tri[v][0] = tri_idx[v][0] * 2.0f;
                        tri[v][1] = bumpy.heights[tri_idx[v][0] + 9 * tri_idx[v][1]];
                        tri[v][2] = tri_idx[v][1] * 2.0f;
                    }
                    CollisionHit h;
                    float d = torus_triangle_depth(c, a, 1, 0.25f, tri, &h);
                    // The strict comparison keeps the first of equally deep triangles, so the
                    // order of the loops and of the two triangles decides which contact point is
                    // expected.
                    if (d > best) {
                        best = d;
                        memcpy(point, h.point, sizeof point);
                    }
                }
            }
        ContactHit hit;
        int found = wheel_terrain_deepest(t, &f.w, &hit);
        ASSERT_EQ(found, best > 0) << n;
        if (!found) continue;
        contacts++;
        // Depth and point are compared exactly, not within a tolerance. The search must therefore
        // hand the triangle test the same numbers as the reference and settle ties in the same
        // order.
        ASSERT_EQ(hit.depth, best) << n;
        ASSERT_EQ(hit.point[0], point[0]) << n;
        ASSERT_EQ(hit.point[2], point[2]) << n;
        // torus_triangle_depth can leave an edge normal unnormalised, so the search has to bring
        // it to unit length before it reports the hit.
        ASSERT_NEAR(std::sqrt(hit.normal[0] * hit.normal[0] + hit.normal[1] * hit.normal[1] +
                              hit.normal[2] * hit.normal[2]), 1, 1e-5f);
        ASSERT_GE(hit.normal[1], 0);  // never pointing down
    }
    // Guards against a run in which nearly every wheel missed the ground and the comparisons above
    // were skipped.
    EXPECT_GT(contacts, 1000);
}

// The contact carries the load through the step; once the wheel is in the
// air its record says so, force and all.
TEST_F(ContactWorld, WheelInTheAirClearsItsContactRecord) {
    WheelFixture f(7, 1.2f, 5);
    // This call fills the wheel's record and also adds a contact joint to physics_contacts, unlike
    // wheel_terrain_deepest, which only reports the hit.
    ASSERT_EQ(wheel_terrain_contact(flat.t.get(), &f.w, 1), 1);
    EXPECT_EQ(contact_joints(f.w.body), 1);
    EXPECT_NEAR(f.w.contact.depth, 0.05f, 1e-5f);
    EXPECT_NEAR(f.w.contact.normal[1], 1, 1e-6f);
    dWorldStep(physics_world, dt);
    // The feedback is stored in the wheel's own record, not in the joint, so the force of the last
    // step can still be read after the joints are gone.
    dJointGroupEmpty(physics_contacts);
    EXPECT_GT(f.w.contact.feedback.f1[1], 0);  // the ground holds the wheel up

    dBodySetPosition(f.w.body, 7, 3, 5);
    EXPECT_EQ(wheel_terrain_contact(flat.t.get(), &f.w, 1), 0);
    EXPECT_EQ(contact_joints(f.w.body), 0);
    EXPECT_EQ(f.w.contact.depth, 0);
    // ODE's joint feedback is four vectors of four reals each, f1, t1, f2 and t2. Reading 16
    // values from f1 on therefore covers all of it, padding included.
    const dReal *fb = &f.w.contact.feedback.f1[0];
    for (int k = 0; k < 16; k++) EXPECT_EQ(fb[k], 0) << k;
}

TEST_F(ContactWorld, RollingResistanceFadesBelowOneFootPerSecond) {
    // The tile's resistance of 5 applies in full from 1 ft/s up and is scaled by the speed below
    // that, so 0.5 ft/s gives 2.5. The fade keeps the force from jumping about at standstill,
    // where its direction is undefined.
    struct Case { float speed, force; } cases[] = {{0.5f, 2.5f}, {1, 5}, {4, 5}, {0, 0}};
    for (const Case &c : cases) {
        // A new wheel for each case starts with no force on its body. ODE adds forces up until a
        // step is taken, and none is taken here.
        WheelFixture f(7, 1.2f, 5);
        dBodySetLinearVel(f.w.body, 0, 0, -c.speed);
        ASSERT_EQ(wheel_terrain_contact(flat.t.get(), &f.w, 1), 1);
        const dReal *force = dBodyGetForce(f.w.body);
        EXPECT_NEAR(force[2], c.force, 1e-4f) << c.speed;  // against the motion
        EXPECT_NEAR(force[0], 0, 1e-6f);
        dJointGroupEmpty(physics_contacts);
    }
}

TEST_F(ContactWorld, WheelWithoutAFinitePoseMakesNoContact) {
    WheelFixture f(7, 1.2f, 5);
    // The leftover depth shows that a refused wheel also has its record cleared and does not keep
    // the contact of an earlier tick. The position stays finite; the NaN velocity alone is enough
    // to refuse it.
    f.w.contact.depth = 0.3f;
    dBodySetLinearVel(f.w.body, NAN, 0, 0);
    EXPECT_EQ(wheel_terrain_contact(flat.t.get(), &f.w, 1), 0);
    EXPECT_EQ(contact_joints(f.w.body), 0);
    EXPECT_EQ(f.w.contact.depth, 0);
}

TEST_F(ContactWorld, SphereOnTheGround) {
    // The depth is the radius minus the centre's height over the plane, so the sunk sphere gives 1
    // + 2.5 = 3.5. Contact points lie at the bottom of the sphere, not on the ground.
    struct Case { float x, y, z, radius, depth; } cases[] = {
        {5, 0.9f, 5, 1, 0.1f},   // 0.9 radii above the plane
        {5, 1.5f, 5, 1, 0},
        {-3, 0.5f, 9, 1, 0.5f},  // off the grid: the border extends
        {5, -2.5f, 5, 1, 3.5f},  // sunk: measured to the plane
    };
    for (const Case &c : cases) {
        float s[3] = {c.x, c.y, c.z};
        ContactHit hit;
        int touched = sphere_terrain_deepest(flat.t.get(), s, c.radius, &hit);
        EXPECT_EQ(touched, c.depth > 0) << c.y;
        if (!touched) continue;
        EXPECT_NEAR(hit.depth, c.depth, 1e-5f) << c.y;
        EXPECT_NEAR(hit.normal[1], 1, 1e-6f);
        EXPECT_NEAR(hit.point[1], c.y - c.radius, 1e-5f);
    }
    // Dividing 1e30 by the cell size gives a number far too large for an int cell index, and NaN
    // has no cell at all. Both must be reported as no contact.
    float far[3] = {1e30f, 0, 5}, nan[3] = {NAN, 0, 5};
    ContactHit hit;
    EXPECT_EQ(sphere_terrain_deepest(flat.t.get(), far, 1, &hit), 0);
    EXPECT_EQ(sphere_terrain_deepest(flat.t.get(), nan, 1, &hit), 0);
}

TEST_F(ContactWorld, SpherePairsByMode) {
    // Both bodies stay at the origin without rotation, so the spheres' offsets are also their
    // world positions.
    dBodyID b1 = dBodyCreate(physics_world), b2 = dBodyCreate(physics_world);
    ShapeSphere s1 = {0, 0, 0, 1, 0.5f, 3000, 300}, s2 = {1.5f, 0, 0, 1, 0.9f, 2000, 500};
    ShapeSphere apart = {2.5f, 0, 0, 0.5f, 1, 1, 1};
    EXPECT_EQ(sphere_sphere_collide(&s1, b1, &apart, b2, CONTACT_JOINT, nullptr), 0);  // touching is not overlap
    EXPECT_EQ(sphere_sphere_collide(&s1, nullptr, &s2, nullptr, CONTACT_JOINT, nullptr), 1);

    WheelContact rec;
    // The filler bytes make sure that the zero feedback checked below was written by the call and
    // was not there before.
    memset(&rec, 0x55, sizeof rec);
    dBodySetLinearVel(b1, 0, 2, 0);
    EXPECT_EQ(sphere_sphere_collide(&s1, b1, &s2, b2, CONTACT_TEST_ONLY, &rec), 1);
    // Two radii of 1 with centres 1.5 apart overlap by 0.5. The overlap runs from x = 0.5 to x =
    // 1, hence the point at 0.75, and the normal points from the first sphere to the second.
    EXPECT_FLOAT_EQ(rec.depth, 0.5f);
    EXPECT_FLOAT_EQ(rec.normal[0], 1);
    EXPECT_FLOAT_EQ(rec.point[0], 0.75f);  // the middle of the overlap
    EXPECT_FLOAT_EQ(rec.velocity[1], 2);
    EXPECT_EQ(rec.feedback.f1[0], 0);
    EXPECT_EQ(contact_joints(b1), 0);

    EXPECT_EQ(sphere_sphere_collide(&s1, b1, &s2, b2, CONTACT_JOINT, nullptr), 1);
    EXPECT_EQ(contact_joints(b1), 1);
    EXPECT_EQ(contact_joints(b2), 1);
    dJointGroupEmpty(physics_contacts);

    // Penalty: depth kp with the smaller kp, capped at 1000 lbf; body 2 is
    // pushed away from body 1.
    dBodySetLinearVel(b1, 0, 0, 0);
    // The smaller kp is now 500, so the push is 0.5 x 500 = 250, with opposite signs on the two
    // bodies. With both at rest the damper adds nothing.
    s1.kp = 500;
    EXPECT_EQ(sphere_sphere_collide(&s1, b1, &s2, b2, CONTACT_PENALTY, nullptr), 1);
    EXPECT_EQ(contact_joints(b1), 0);
    EXPECT_FLOAT_EQ((float)dBodyGetForce(b2)[0], 250);
    EXPECT_FLOAT_EQ((float)dBodyGetForce(b1)[0], -250);
    // No step is taken in this test, so the forces have to be cleared by hand or the next push
    // would be added to this one.
    dBodySetForce(b1, 0, 0, 0);
    dBodySetForce(b2, 0, 0, 0);
    // Either sphere's kd, 300 or 500, times 10 ft/s is well above 1000, so the cap decides the
    // result.
    dBodySetLinearVel(b1, 10, 0, 0);  // closing fast: the damper saturates
    sphere_sphere_collide(&s1, b1, &s2, b2, CONTACT_PENALTY, nullptr);
    EXPECT_FLOAT_EQ((float)dBodyGetForce(b2)[0], 1000);
    dBodySetForce(b1, 0, 0, 0);
    dBodySetForce(b2, 0, 0, 0);
    dBodyDisable(b1);
    sphere_sphere_collide(&s1, b1, &s2, b2, CONTACT_PENALTY, nullptr);
    EXPECT_EQ(dBodyGetForce(b1)[0], 0);  // a disabled body is left alone

    // Coincident centres still give a finite contact.
    ShapeSphere same = s1;
    EXPECT_EQ(sphere_sphere_collide(&s1, b1, &same, b2, CONTACT_TEST_ONLY, &rec), 1);
    // The centre distance is 0, so the depth is the sum of the two radii. No direction can be
    // derived from the centres, and the test only asks that the normal be finite.
    EXPECT_FLOAT_EQ(rec.depth, 2);
    EXPECT_TRUE(std::isfinite(rec.normal[0]) && std::isfinite(rec.normal[1]) && std::isfinite(rec.normal[2]));
    dBodyDestroy(b1);
    dBodyDestroy(b2);
}

TEST_F(ContactWorld, ShapeAgainstATyreGivesTheWheelAContactOnlyWithoutGround) {
    WheelFixture f(7, 5, 5);  // in the air
    CollisionShape *rock = shape_make({{0, 0, 0, 0.5f, 1, 10000, 1000}});
    // The tyre's lowest point is at 3.75 and the rock's top at 3.45 + 0.5 = 3.95, which makes the
    // overlap of 0.2.
    const float at[3] = {7, 5 - 1 - 0.25f - 0.3f, 5};  // under the tyre, 0.2 ft into it
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(shape_wheel_collide(rock, nullptr, at, identity, &f.w, CONTACT_JOINT), 1);
    EXPECT_NEAR(f.w.contact.depth, 0.2f, 1e-5f);
    EXPECT_NEAR(f.w.contact.normal[1], -1, 1e-5f);  // from the tyre towards the rock
    EXPECT_EQ(contact_joints(f.w.body), 1);

    f.w.contact.depth = 0.01f;  // the terrain gave one this tick: it stays
    shape_wheel_collide(rock, nullptr, at, identity, &f.w, CONTACT_JOINT);
    // The rock's 0.2 is deeper than the 0.01 already in the record, yet the terrain's contact is
    // kept: the first one of the tick wins, not the deepest.
    EXPECT_EQ(f.w.contact.depth, 0.01f);
    const float away[3] = {7, 0, 5};
    EXPECT_EQ(shape_wheel_collide(rock, nullptr, away, identity, &f.w, CONTACT_JOINT), 0);
    free(rock);
}

// Bikes built without data have no shapes; each test gives them the few
// one-sphere shapes it needs.
struct BikePair : ContactWorld {
    Bike *a = nullptr, *b = nullptr;
    static void bare(Bike *k) {
        // Frees and clears all seven shape pointers of a bike. Shapes a test assigns belong to the
        // bike from then on, so they must be single blocks from shape_make, and calling this again
        // between cases releases them.
        CollisionShape **all[7] = {&k->frame_shape, &k->fork_upper_shape, &k->fork_lower_shape, &k->swingarm_shape,
                                   &k->rider_shape, &k->front_wheel_shape, &k->rear_wheel_shape};
        for (CollisionShape **s : all) {
            free(*s);
            *s = nullptr;
        }
    }
    void SetUp() override {
        ContactWorld::SetUp();
        a = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        b = bike_create("crf450(2013)", 1, "2", nullptr, nullptr, nullptr, nullptr);
        bare(a);
        bare(b);
        // The bikes are parked 20 ft up and far from each other, so only the parts a test moves
        // can touch anything.
        bike_translate(a, 4, 20, 4);
        bike_translate(b, 40, 20, 40);
    }
    void TearDown() override {
        // Contact joints go first, then the bikes with their bodies, and the world last, in
        // ContactWorld::TearDown.
        dJointGroupEmpty(physics_contacts);
        bike_free(a);
        bike_free(b);
        ContactWorld::TearDown();
    }
    static void put(Bike *k, int body, const float p[3]) { dBodySetPosition(k->bodies[body], p[0], p[1], p[2]); }
    // Forward is -z, so a positive speed drives the frame that way. Only the frame's velocity is
    // set.
    static void speed(Bike *k, float v) { dBodySetLinearVel(k->bodies[BODY_FRAME], 0, 0, -v); }
    // The bottom of a bike's front tyre.
    static void tyre_bottom(Bike *k, float out[3]) {
        const dReal *c = dBodyGetPosition(k->bodies[BODY_FRONT_WHEEL]);
        out[0] = (float)c[0];
        // Only the ring radius is taken off, so this is the centre of the tube at its lowest point
        // and not the tread. A sphere placed here is sure to overlap the tyre.
        out[1] = (float)(c[1] - k->wheels[0].ring_radius);
        out[2] = (float)c[2];
    }
};

TEST_F(BikePair, BumpTimersFollowWhichFrontEndHit) {
    // The timer goes to the bike whose front end did the hitting: 256 for ramming another part,
    // 192 to each when the front ends meet. Speeds matter as well. At 12 ft/s b earns 256 against
    // a bike doing 6 but nothing against one doing 4, and in a front-to-front hit the bike doing 8
    // gets nothing while the one doing 12 still gets 192.
    struct Case {
        const char *what;
        int a_part;        // a's body carrying its one sphere
        bool at_b_front;   // placed on b's front tyre, else on b's frame
        float speed_a, speed_b;
        float timer_a, timer_b;
    } cases[] = {
        {"both front ends", BODY_FRONT_WHEEL, true, 12, 12, 192, 192},
        {"both front ends, b slow", BODY_FRONT_WHEEL, true, 12, 8, 192, 0},
        {"b's front rams a", BODY_FRAME, true, 6, 12, 0, 256},
        {"b's front rams a stopped", BODY_FRAME, true, 4, 12, 0, 0},
        {"a's front rams b", BODY_FRONT_WHEEL, false, 12, 6, 256, 0},
        {"a's front rams b, a slow", BODY_FRONT_WHEEL, false, 9, 6, 0, 0},
    };
    int tick = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bare(a);
        bare(b);
        a->bump_timer = b->bump_timer = 0;
        b->frame_shape = shape_make({{0, 0, 0, 0.5f, 1, 2000, 200}});
        CollisionShape *s = shape_make({{0, 0, 0, 0.4f, 1, 2000, 200}});
        if (c.a_part == BODY_FRONT_WHEEL) a->front_wheel_shape = s;
        else a->frame_shape = s;
        float target[3];
        if (c.at_b_front) tyre_bottom(b, target);
        else for (int k = 0; k < 3; k++) target[k] = (float)dBodyGetPosition(b->bodies[BODY_FRAME])[k];
        // Only this one body is moved and the rest of bike a stays where it was parked, so no
        // other part can take part in the hit. No step is taken, so the stretched joints never
        // pull.
        put(a, c.a_part, target);
        speed(a, c.speed_a);
        speed(b, c.speed_b);
        // Each case gets a new tick, because a second pairing within one tick is handled
        // differently, with penalty forces instead of joints.
        bikes_collide(a, b, 0, ++tick);
        EXPECT_EQ(a->bump_timer, c.timer_a);
        EXPECT_EQ(b->bump_timer, c.timer_b);
        EXPECT_EQ(a->bump_tick, tick);
        EXPECT_EQ(b->bump_tick, tick);
        dJointGroupEmpty(physics_contacts);
        // The case tore one body away from its bike, so both bikes are reset to a whole pose
        // before they are parked again.
        bike_reset(a);
        bike_reset(b);
        bike_translate(a, 4, 20, 4);
        bike_translate(b, 40, 20, 40);
    }
}

TEST_F(BikePair, SecondPairingInATickPushesWithPenaltyForces) {
    Bike *c = bike_create("crf450(2013)", 2, "3", nullptr, nullptr, nullptr, nullptr);
    bare(c);
    bike_translate(c, 80, 20, 80);
    a->frame_shape = shape_make({{0, 0, 0, 0.5f, 1, 2000, 200}});
    b->frame_shape = shape_make({{0, 0, 0, 0.5f, 1, 2000, 200}});
    c->frame_shape = shape_make({{0, 0, 0, 0.5f, 1, 2000, 200}});
    float p[3];
    for (int k = 0; k < 3; k++) p[k] = (float)dBodyGetPosition(b->bodies[BODY_FRAME])[k];
    // The frames of a and c sit 0.6 ft on either side of b's. With radii of 0.5 each overlaps b by
    // 0.4, while a and c, 1.2 ft apart, do not touch each other.
    p[0] -= 0.6f;
    put(a, BODY_FRAME, p);
    p[0] += 1.2f;
    put(c, BODY_FRAME, p);

    bikes_collide(a, b, 0, 7);
    EXPECT_EQ(contact_joints(b->bodies[BODY_FRAME]), 1);
    // ODE returns a pointer to the body's own force, so `fb` shows the later push as well when it
    // is read again after the second call.
    const dReal *fb = dBodyGetForce(b->bodies[BODY_FRAME]);
    EXPECT_EQ(fb[0], 0);
    bikes_collide(b, c, 0, 7);  // b already touched a this tick
    EXPECT_EQ(contact_joints(c->bodies[BODY_FRAME]), 0);
    EXPECT_GT(dBodyGetForce(c->bodies[BODY_FRAME])[0], 0);
    EXPECT_LT(fb[0], 0);
    EXPECT_EQ(c->bump_tick, 7);
    // No contact: no bump bookkeeping.
    bike_translate(c, 50, 0, 0);
    // A new tick with c moved 50 ft away: its bump_tick must still be the 7 of the last real
    // touch.
    bikes_collide(b, c, 0, 8);
    EXPECT_EQ(c->bump_tick, 7);
    dJointGroupEmpty(physics_contacts);
    // This bike is not one of the fixture's, so it has to go here, while the physics world still
    // exists.
    bike_free(c);
}

TEST_F(BikePair, SoftFrontOnlyTestsTheOtherBikesFront) {
    a->frame_shape = shape_make({{0, 0, 0, 0.4f, 1, 2000, 200}});
    float p[3];
    tyre_bottom(b, p);
    put(a, BODY_FRAME, p);
    // The third argument is 1 here and 0 in the other tests. With 0 the same overlap would be
    // expected to leave a contact joint.
    bikes_collide(a, b, 1, 3);
    EXPECT_EQ(b->bump_tick, 3);                                   // the touch counts
    EXPECT_EQ(contact_joints(b->bodies[BODY_FRONT_WHEEL]), 0);    // but makes no joint
}

TEST_F(BikePair, RiderOnHisHeadFallsOffAboveFiveFeetPerSecond) {
    // The two speeds lie on either side of the 5 ft/s limit. The incident flag is expected in both
    // cases, as it records the touch and not the fall.
    struct Case { float speed; int crash; } cases[] = {{4, 0}, {6, 512}};
    for (const Case &c : cases) {
        bike_reset(a);
        a->rider_shape = shape_make({{0, 0, 0, 0.5f, 1, 2000, 200}});
        dBodyID rider = a->bodies[BODY_RIDER];
        dMatrix3 flip;
        // Half a turn about z points the rider's up axis at the ground. The upright case at the
        // end falls at 20 ft/s without a crash, so it is the attitude together with the speed that
        // counts.
        dRFromAxisAndAngle(flip, 0, 0, 1, M_PI);
        dBodySetRotation(rider, flip);
        // A sphere of radius 0.5 with its centre at 0.4 is 0.1 ft into the ground.
        dBodySetPosition(rider, 8, 0.4f, 8);
        dBodySetLinearVel(rider, 0, -c.speed, 0);
        EXPECT_TRUE(bike_collide_terrain(a));
        EXPECT_EQ(a->crash_counter, c.crash) << c.speed;
        EXPECT_EQ(a->incident, 1);
        free(a->rider_shape);
        // The pointer is cleared along with the free, so neither the next reset nor bike_free can
        // reach the released block.
        a->rider_shape = nullptr;
        dJointGroupEmpty(physics_contacts);
    }
    // Upright at speed: no crash.
    bike_reset(a);
    a->rider_shape = shape_make({{0, 0, 0, 0.5f, 1, 2000, 200}});
    dBodySetPosition(a->bodies[BODY_RIDER], 8, 0.4f, 8);
    dBodySetLinearVel(a->bodies[BODY_RIDER], 0, -20, 0);
    bike_collide_terrain(a);
    EXPECT_EQ(a->crash_counter, 0);
}

TEST_F(BikePair, RiderHitByAnObjectFallsOffAboveTwentyFeetPerSecond) {
    a->rider_shape = shape_make({{0, 0, 0, 0.5f, 1, 2000, 200}});
    CollisionShape *post = shape_make({{0, 0, 0, 0.5f, 1, 5000, 500}});
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case { float speed; int crash; } cases[] = {{19, 0}, {21, 512}};
    for (const Case &c : cases) {
        // The bike is not reset between these cases, so the counter is cleared by hand; otherwise
        // a crash in one case would show up in the next.
        a->crash_counter = 0;
        float p[3];
        for (int k = 0; k < 3; k++) p[k] = (float)dBodyGetPosition(a->bodies[BODY_RIDER])[k];
        // The post stands 0.8 ft ahead in -z, the way the rider moves. With two radii of 0.5 they
        // overlap by 0.2.
        p[2] -= 0.8f;
        dBodySetLinearVel(a->bodies[BODY_RIDER], 0, 0, -c.speed);
        EXPECT_EQ(bike_collide_one_object(a, post, nullptr, p, identity) & PART_RIDER, PART_RIDER);
        EXPECT_EQ(a->crash_counter, c.crash) << c.speed;
        dJointGroupEmpty(physics_contacts);
    }
    // The post was only lent to the call and stays the test's to free, while the rider shape was
    // handed to the bike.
    free(post);
}

TEST_F(BikePair, BikeStandingOnFlatGroundTouchesWithBothTyres) {
    // Sink the lower tyre 0.05 ft into the ground.
    bike_reset(a);
    // Takes the lower of the two tyre bottoms, centre height less ring and tube radius. Lowering
    // the bike until that one is at -0.05 makes the other touch too only if the two bottoms differ
    // by less than 0.05 ft in the reset pose.
    float bottom = 1e9f;
    for (const Wheel &w : a->wheels)
        bottom = std::fmin(bottom, (float)dBodyGetPosition(w.body)[1] - w.ring_radius - w.tube_radius);
    bike_translate(a, 6, -bottom - 0.05f, 5);
    EXPECT_TRUE(bike_collide_terrain(a));
    for (int w = 0; w < 2; w++) {
        EXPECT_GT(a->wheels[w].contact.depth, 0) << w;
        EXPECT_NEAR(a->wheels[w].contact.normal[1], 1, 1e-6f);
    }
    EXPECT_EQ(a->incident, 0);  // tyres are no incident
    dJointGroupEmpty(physics_contacts);
}

}  // namespace
