// The triangle tests under the contact model, as tables of cases with their
// depth, contact point and normal.
#include "sim/collision_geometry.h"
#include <gtest/gtest.h>
#include <cmath>

namespace {

struct F3 {
    float v[3];
};

void expect_near3(const float *got, F3 want, float tol, const char *what) {
    for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want.v[i], tol) << what << "[" << i << "]";
}

bool finite3(const float *p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

const float R = 0.8333333f, r = 0.3333333f;  // a front tyre
const float tiny = 1.0f / (1 << 20);

// Ground triangles, all wound so that their normal points up.
const float flat_big[3][3] = {{-50, 0, -50}, {-50, 0, 150}, {150, 0, -50}};
const float corner_tri[3][3] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 0}};

TEST(CollisionGeometry, CircleNearestPoint) {
    struct Case { F3 c, a; float radius; F3 x, want; } cases[] = {
        {{0, 0, 0}, {0, 0, 1}, 2, {3, 4, 5}, {1.2f, 1.6f, 0}},
        {{1, 1, 1}, {0, 0, 5}, 2, {1, 4, 8}, {1, 3, 1}},            // axle of any length
        {{0, 0, 0}, {1, 0, 0}, 3, {7, 0, 0}, {0, 3, 0}},            // on the axis: x trial fails, y wins
        {{0, 0, 0}, {0, 0, 1}, 3, {0, 0, -2}, {3, 0, 0}},           // on the axis: x trial wins
        {{0, 0, 0}, {0, 1, 0}, 100, {0, 0, 0.005f}, {100, 0, 0}},   // within R * 1e-6 of the axis
        {{0, 0, 0}, {0, 1, 0}, 100, {0, 0, 0.02f}, {0, 0, 100}},    // just outside it
    };
    for (const Case &c : cases) {
        float out[3];
        circle_nearest_point(c.c.v, c.a.v, c.radius, c.x.v, out);
        expect_near3(out, c.want, 1e-5f, "nearest");
    }
}

TEST(CollisionGeometry, AxisDistanceAndLinePlane) {
    const float p1[3] = {1, 2, 3}, p2[3] = {4, 6, 3};
    const float ay[3] = {0, 2, 0}, a34[3] = {3, 4, 0}, zero[3] = {0, 0, 0};
    EXPECT_FLOAT_EQ(axis_distance(p1, p2, ay), 4);
    EXPECT_FLOAT_EQ(axis_distance(p2, p1, ay), 4);
    EXPECT_FLOAT_EQ(axis_distance(p1, p2, a34), 5);
    EXPECT_FLOAT_EQ(axis_distance(p1, p2, zero), 0);

    struct Case { F3 l0, d; int result; F3 want; } cases[] = {
        {{0, 5, 0}, {0, -1, 0}, 1, {0, 1, 0}},
        {{0, 5, 0}, {0, 2, 0}, 1, {0, 1, 0}},     // behind the line's start: unbounded both ways
        {{2, 5, 3}, {1, -1, 0}, 1, {6, 1, 3}},
        {{2, 5, 3}, {1, 0, 0}, 0, {2, 5, 3}},     // parallel: the line's point unchanged
    };
    const float p0[3] = {0, 1, 0}, np[3] = {0, 3, 0};
    for (const Case &c : cases) {
        float out[3];
        EXPECT_EQ(line_plane_intersect(c.l0.v, c.d.v, p0, np, out), c.result);
        expect_near3(out, c.want, 1e-5f, "meet");
    }
}

TEST(CollisionGeometry, SphereAgainstTriangle) {
    const float s45 = 0.70710678f;
    // A 45-degree slope (normal (-1, 1, 0) / sqrt 2) for the sunk-sphere rule.
    const float slope[3][3] = {{0, 0, 0}, {0, 0, 10}, {10, 10, 0}};
    struct Case {
        const char *what;
        const float (*tri)[3];
        F3 s;
        float radius, depth;
        F3 point, normal;
    } cases[] = {
        {"resting 0.9 radius above", corner_tri, {2, 0.9f, 2}, 1, 0.1f, {2, -0.1f, 2}, {0, 1, 0}},
        {"clear above", corner_tri, {2, 3, 2}, 1, -2, {2, 2, 2}, {0, 1, 0}},
        {"first edge in vertex order", corner_tri, {5, 0.5f, -0.5f}, 1, 1 - 3.9210968f,
         {5 + 2.75f / 3.9210968f, 0.5f - 0.5f / 3.9210968f, -0.5f + 2.75f / 3.9210968f},
         {-2.75f / 3.9210968f, 0.5f / 3.9210968f, -2.75f / 3.9210968f}},
        {"nearest corner", corner_tri, {12, 0.5f, -2}, 3, 3 - 2.8722813f,
         {12 - 3 * 0.6963106f, 0.5f - 3 * 0.1740777f, -2 + 3 * 0.6963106f},
         {0.6963106f, 0.1740777f, -0.6963106f}},
        {"sunk 3 radii, over the triangle from above", slope,
         {1 + 6 * s45, 1 - 6 * s45, 2}, 2, 8, {1 + 8 * s45, 1 - 8 * s45, 2}, {-s45, s45, 0}},
        {"sunk 3 radii, beside the triangle from above", slope,
         {10.f / 3 + 6 * s45, 10.f / 3 - 6 * s45, 10.f / 3}, 2, 0, {0, 0, 0}, {0, 0, 0}},
        {"one radius behind still counts", corner_tri, {2, -1, 2}, 1, 2, {2, -2, 2}, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CollisionHit hit;
        float d = sphere_triangle_depth(c.s.v, c.radius, c.tri, &hit);
        EXPECT_NEAR(d, c.depth, 2e-5f);
        EXPECT_EQ(d, hit.depth);
        if (c.depth != 0) {
            expect_near3(hit.point, c.point, 2e-5f, "point");
            expect_near3(hit.normal, c.normal, 2e-5f, "normal");
        }
        EXPECT_TRUE(finite3(hit.point) && finite3(hit.normal));
    }
}

// Both tyre tests on the cases where they agree, then where only the full
// test searches the triangle's boundary.
TEST(CollisionGeometry, TorusCasesBothTestsAgree) {
    // An edge at z = 0.3 runs across the wheel plane under the tyre; the
    // triangle lies behind it (+z), the plane meets the axle line outside.
    const float edge_tri[3][3] = {{-1, 0, 0.3f}, {-1, 0, 5}, {1, 0, 0.3f}};
    const F3 edge_normal = {{0, 0.9037378f, -0.4280864f}};
    const F3 deep_edge_normal = {{0, 0.6139406f, -0.7893522f}};  // follows the cut's height
    struct Case {
        const char *what;
        const float (*tri)[3];
        F3 c;
        float depth;
        F3 point, normal;
    } cases[] = {
        {"tube touching: lowest core point 0.1 up", flat_big, {0, R + 0.1f, 0}, r - 0.1f, {0, 0.1f - r, 0}, {0, 1, 0}},
        {"core circle cut by the plane", flat_big, {0, R - 0.2f, 0}, 0.2f + r, {0, -0.2f - r, 0}, {0, 1, 0}},
        {"core circle wholly below", flat_big, {0, -R - 0.5f, 0}, 2 * R, {0, -2 * R - 0.5f, 0}, {0, 1, 0}},
        {"edge through the disc", edge_tri, {0, R - 0.2f, 0}, r - tiny, {0, 0, 0}, edge_normal},
        {"edge deep through the disc", edge_tri, {0, R - 0.6f, 0}, r - tiny, {0, 0, 0}, deep_edge_normal},
    };
    const float axle[3] = {1, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CollisionHit full, fast;
        EXPECT_NEAR(torus_triangle_depth(c.c.v, axle, R, r, c.tri, &full), c.depth, 1e-5f);
        EXPECT_NEAR(torus_triangle_depth_fast(c.c.v, axle, R, r, c.tri, &fast), c.depth, 1e-5f);
        if (c.point.v[0] != 0 || c.point.v[1] != 0 || c.point.v[2] != 0)
            expect_near3(full.point, c.point, 1e-5f, "point");
        expect_near3(full.normal, c.normal, 1e-5f, "normal");
        expect_near3(fast.normal, c.normal, 1e-5f, "fast normal");
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(full.point[i], fast.point[i]);
    }
}

// Distance from a point to the core circle, measured independently.
float circle_distance(const float c[3], const float a[3], float radius, const float p[3]) {
    float k[3];
    circle_nearest_point(c, a, radius, p, k);
    return std::sqrt((p[0] - k[0]) * (p[0] - k[0]) + (p[1] - k[1]) * (p[1] - k[1]) + (p[2] - k[2]) * (p[2] - k[2]));
}

float length3(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(CollisionGeometry, TorusBoundaryOnlyInTheFullTest) {
    const float axle[3] = {1, 0, 0};
    CollisionHit full, fast;

    // A corner pokes at the wheel's side 0.3 ft from the disc's face: it is
    // measured to the face, with the axle as the normal pointing back at it.
    const float corner_at_side[3][3] = {{0.3f, 0.8f, 0}, {5, 0.8f, 5}, {5, 0.8f, -5}};
    const float c1[3] = {0, 1, 0};
    EXPECT_EQ(torus_triangle_depth_fast(c1, axle, R, r, corner_at_side, &fast), 0);
    EXPECT_NEAR(torus_triangle_depth(c1, axle, R, r, corner_at_side, &full), r - 0.3f, 1e-5f);
    expect_near3(full.point, F3{{0.3f, 0.8f, 0}}, 1e-6f, "corner point");
    expect_near3(full.normal, F3{{-1, 0, 0}}, 1e-6f, "corner normal");

    // The tyre hangs beside an edge at x = 0.2: its lowest core point is
    // outside the triangle and above the plane. The edge runs square to the
    // axle, where the search's four Newton steps close in on the nearest
    // point only linearly: the distance found is a real distance of a point
    // on the edge, no shorter than the true one and close to it.
    const float beside_edge[3][3] = {{0.2f, 0, -5}, {0.2f, 0, 5}, {5, 0, -5}};
    const float c2[3] = {0, R + 0.1f, 0};
    const float exact = std::sqrt(0.2f * 0.2f + 0.1f * 0.1f);
    EXPECT_EQ(torus_triangle_depth_fast(c2, axle, R, r, beside_edge, &fast), 0);
    float d = torus_triangle_depth(c2, axle, R, r, beside_edge, &full);
    EXPECT_LE(d, r - exact + 1e-6f);
    EXPECT_GT(d, r - exact - 0.01f);
    EXPECT_NEAR(full.point[0], 0.2f, 1e-6f);
    EXPECT_NEAR(full.point[1], 0, 1e-6f);
    EXPECT_NEAR(circle_distance(c2, axle, R, full.point), r - d, 1e-5f);
    EXPECT_NEAR(length3(full.normal), r - d, 1e-5f);  // the edge normal is left unnormalised
    EXPECT_LT(full.normal[0], 0);
    EXPECT_GT(full.normal[1], 0);

    // All of the core circle below a triangle far to the side: no contact.
    const float c3[3] = {200, -R - 0.5f, 0};
    EXPECT_EQ(torus_triangle_depth_fast(c3, axle, R, r, flat_big, &fast), 0);
    EXPECT_LT(torus_triangle_depth(c3, axle, R, r, flat_big, &full), 0);
    EXPECT_TRUE(finite3(full.point) && finite3(full.normal));
}

TEST(CollisionGeometry, RefineOnSlantingEdges) {
    const float axle[3] = {1, 0, 0}, n[3] = {0, 1, 0};
    float point[3], normal[3];

    // An edge slanting across the axle under the wheel. Where the line's
    // nearest point to the centre is also its nearest point to the core
    // circle, the root is double and four Newton steps stop short of it:
    // the answer is a real point of the edge, a little farther off.
    const float under[3][3] = {{3, 0, -4}, {-3, 0, 4}, {6, 0, 6}};
    const float c[3] = {0, R + 0.05f, 0};
    float dist = torus_triangle_refine(c, axle, R, r, under, n, point, normal);
    EXPECT_GE(dist, 0.05f - 1e-6f);
    EXPECT_LT(dist, 0.07f);
    EXPECT_NEAR(point[1], 0, 1e-6f);
    EXPECT_NEAR(point[0] * 8 + point[2] * 6, 0, 1e-4f);  // on the edge's line
    EXPECT_NEAR(length3(normal), dist, 1e-5f);
    EXPECT_NEAR(circle_distance(c, axle, R, point), dist, 1e-5f);

    // An edge in the wheel plane through the centre cuts the core circle
    // where the search starts: the touching branch gives a unit normal and
    // the contact on the tube's surface.
    const float c0[3] = {0, R, 0};
    const float chord[3][3] = {{0, R, -3}, {0, R, 3}, {5, R, 0}};
    dist = torus_triangle_refine(c0, axle, R, r, chord, n, point, normal);
    EXPECT_LT(dist, tiny);
    EXPECT_NEAR(length3(normal), 1, 1e-5f);
    float k[3] = {0, R, -R};  // the first edge point found: the start before the centre
    for (int i = 0; i < 3; i++) EXPECT_NEAR(point[i], k[i] - r * normal[i], 1e-5f);
}

// Inputs the contact model should never send still give finite answers.
TEST(CollisionGeometry, DegenerateInputStaysFinite) {
    const float line_tri[3][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const float c[3] = {0, 0.5f, 0}, axle[3] = {1, 0, 0}, up_axle[3] = {0, 1, 0}, zero[3] = {0, 0, 0};
    CollisionHit hit;
    EXPECT_EQ(sphere_triangle_depth(c, 1, line_tri, &hit), 0);
    EXPECT_TRUE(finite3(hit.point) && finite3(hit.normal));
    EXPECT_EQ(torus_triangle_depth(c, axle, R, r, line_tri, &hit), 0);
    EXPECT_TRUE(finite3(hit.point) && finite3(hit.normal));
    EXPECT_EQ(torus_triangle_depth(c, zero, R, r, flat_big, &hit), 0);
    EXPECT_TRUE(finite3(hit.point) && finite3(hit.normal));
    // A wheel lying flat: every core point is equally high above the ground.
    const float low[3] = {0, 0.1f, 0};
    EXPECT_NEAR(torus_triangle_depth(low, up_axle, R, r, flat_big, &hit), r - 0.1f, 1e-5f);
    EXPECT_TRUE(finite3(hit.point) && finite3(hit.normal));
    EXPECT_NEAR(torus_triangle_depth_fast(low, up_axle, R, r, flat_big, &hit), r - 0.1f, 1e-5f);
    float point[3], normal[3];
    float d = torus_triangle_refine(c, axle, R, r, line_tri, zero, point, normal);
    EXPECT_TRUE(std::isfinite(d) && finite3(point) && finite3(normal));
}

}  // namespace
