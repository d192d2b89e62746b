// Geometry under the contact model: nearest points, distances along an axis,
// line and plane meeting points, and the penetration of a sphere or a tyre
// (a torus) into one terrain triangle. Pure functions over float triples.
#pragma once

// One triangle test's answer. depth <= 0 means no contact; point and normal
// are always finite numbers.
struct CollisionHit {
    float depth;
    float point[3];
    float normal[3];
};

// The point of the circle (centre c, axis a, radius r) nearest x.
void circle_nearest_point(const float c[3], const float a[3], float r, const float x[3], float out[3]);
// |(p2 - p1) . a| / |a|; 0 for a zero axis.
float axis_distance(const float p1[3], const float p2[3], const float a[3]);
// 1 and the meeting point, or 0 and l0 when the line is parallel to the plane.
int line_plane_intersect(const float l0[3], const float d[3], const float p0[3], const float np[3],
                         float out[3]);

// tri holds V0, V1, V2; the front of the triangle is along (V1-V0)x(V2-V0).
float sphere_triangle_depth(const float s[3], float radius, const float tri[3][3], CollisionHit *hit);
// A tyre: centre c, axle a, major radius big_r, tube radius small_r.
float torus_triangle_depth_fast(const float c[3], const float a[3], float big_r, float small_r,
                                const float tri[3][3], CollisionHit *hit);
float torus_triangle_depth(const float c[3], const float a[3], float big_r, float small_r,
                           const float tri[3][3], CollisionHit *hit);
// Distance from the triangle's edges and corners to the core circle, with the
// contact point and normal of the nearest one (n is the triangle's normal).
float torus_triangle_refine(const float c[3], const float a[3], float big_r, float small_r,
                            const float tri[3][3], const float n[3], float point[3], float normal[3]);
