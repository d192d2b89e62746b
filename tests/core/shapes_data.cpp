// The generated collision shapes: the seven generic files still match the
// digest built into the program, and every shape fits the bike it collides.
#include "core/files.h"
#include "core/shapes.h"
#include "sim/bike_models.h"
#include "tests/support/files.h"
#include "tests/support/program.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>

namespace {

struct GeneratedShapes : ::testing::Test {
    TestFolder tmp;
    void SetUp() override {
        test_use_roots(tmp.path + "xdg/", program_game_dir());
    }
    void TearDown() override { fs_reset_for_tests(); }
};

TEST_F(GeneratedShapes, GenericShapesMatchTheBuiltInDigest) {
    fixed_files_ok = 0;
    fixed_files_check();
    EXPECT_EQ(fixed_files_ok, 1) << "the generated shapes hash to " << fixed_files_digest()
                                 << "; update shape_fixed_files_digest when the change is meant";
}

TEST_F(GeneratedShapes, EveryShapeLoads) {
    const char *names[] = {"@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp",
                           "@generic_swingarm.shp", "@front_wheel.shp", "@rear_wheel.shp",
                           "@generic_rider.shp", "@startgate.shp"};
    for (const char *n : names) {
        CollisionShape *s = shape_load(n);
        ASSERT_NE(s, nullptr) << n;
        EXPECT_GT(s->count, 4) << n;
        EXPECT_LT(s->bound_radius, 4) << n;
        for (int i = 0; i < s->count; i++) {
            EXPECT_GT(s->spheres[i].radius, 0) << n << " " << i;
            EXPECT_GT(s->spheres[i].kp, 0) << n << " " << i;
        }
    }
}

// The wheel shapes are the tyres: rings of tube spheres at the ring radius.
TEST_F(GeneratedShapes, WheelsAreRingsOfTheModelsTyres) {
    const BikeModel &m = *bike_model_list()[0];
    struct Case { const char *name; const WheelSpec *w; } cases[] = {
        {"@front_wheel.shp", &m.front_wheel}, {"@rear_wheel.shp", &m.rear_wheel}};
    for (const Case &c : cases) {
        CollisionShape *s = shape_load(c.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->count, 16);
        EXPECT_NEAR(s->bound_radius, c.w->ring_radius + c.w->tube_radius, 1e-3f);
        for (int i = 0; i < s->count; i++) {
            const ShapeSphere &p = s->spheres[i];
            EXPECT_EQ(p.x, 0);
            EXPECT_NEAR(std::hypot(p.y, p.z), c.w->ring_radius, 1e-3f) << c.name << " " << i;
            EXPECT_NEAR(p.radius, c.w->tube_radius, 1e-3f);
        }
    }
}

// Standing at the model pose on flat ground (the tyres' lowest points near
// y = 0), no part but the tyres reaches the ground.
TEST_F(GeneratedShapes, OnlyTheTyresTouchTheGroundAtRest) {
    const BikeModel &m = *bike_model_list()[0];
    EXPECT_NEAR(m.front_wheel.position[1] - m.front_wheel.ring_radius - m.front_wheel.tube_radius, 0, 0.1f);
    struct Part { const char *name; const float *origin; } parts[] = {
        {"@generic_frame.shp", m.frame_position}, {"@generic_fork_upper.shp", m.steering_position},
        {"@generic_fork_lower.shp", m.fork_lower_position}, {"@generic_swingarm.shp", m.swingarm_position},
        {"@generic_rider.shp", m.rider_position}};
    for (const Part &p : parts) {
        CollisionShape *s = shape_load(p.name);
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < s->count; i++) {
            float bottom = p.origin[1] + s->spheres[i].y - s->spheres[i].radius;
            EXPECT_GT(bottom, 0.5f) << p.name << " sphere " << i;
        }
    }
}

}  // namespace
