// Sphere and tyre penetration into terrain triangles. Inputs and outputs are
// floats; the arithmetic runs in double so that near-tangent contacts keep
// their sign. Degenerate input (a zero triangle normal, a zero axle, an axle
// along the triangle normal) gives finite answers, never NaN.
#include "sim/collision_geometry.h"
#include <cmath>

namespace {

struct V3 {
    double x, y, z;
};

V3 v3(const float p[3]) { return {p[0], p[1], p[2]}; }
void v3_store(V3 v, float out[3]) {
    out[0] = (float)v.x;
    out[1] = (float)v.y;
    out[2] = (float)v.z;
}
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(V3 a) { return std::sqrt(dot(a, a)); }
V3 unit_or(V3 a, V3 fallback) {
    double l = len(a);
    return l > 0 && std::isfinite(l) ? a * (1 / l) : fallback;
}

const V3 up = {0, 1, 0};
const double tiny = 1.0 / (1 << 20);  // 2^-20 ft

// Removes the part of d along the axis a (nothing for a zero axis).
V3 radial(V3 d, V3 a) {
    double aa = dot(a, a);
    return aa > 0 ? d - a * (dot(d, a) / aa) : d;
}

V3 circle_nearest(V3 c, V3 a, double r, V3 x) {
    V3 d = radial(x - c, a);
    // On or next to the axis every direction is as near: take the first of
    // the trial directions that has a clear radial part.
    for (int n = 1; dot(d, d) < r * 1e-6 && n < 8; n++)
        d = radial(V3{(n & 1) ? r : 0, (n & 2) ? r : 0, (n & 4) ? r : 0}, a);
    double l = len(d);
    return l > 0 ? c + d * (r / l) : c;
}

int line_plane(V3 l0, V3 d, V3 p0, V3 np, V3 *out) {
    double den = dot(d, np);
    if (den == 0) {
        *out = l0;
        return 0;
    }
    *out = l0 + d * (dot(p0 - l0, np) / den);
    return 1;
}

struct Tri {
    V3 v[3];
    V3 d[3];  // edge directions
    V3 m[3];  // side vectors, outward
    V3 n;     // unnormalised normal
};

Tri tri_make(const float t[3][3]) {
    Tri tr;
    for (int i = 0; i < 3; i++) tr.v[i] = v3(t[i]);
    for (int i = 0; i < 3; i++) tr.d[i] = tr.v[(i + 1) % 3] - tr.v[i];
    tr.n = cross(tr.d[0], tr.v[2] - tr.v[0]);
    for (int i = 0; i < 3; i++) tr.m[i] = cross(tr.d[i], tr.n);
    return tr;
}

bool outside_edge(const Tri &t, int i, V3 x) { return dot(x - t.v[i], t.m[i]) > 0; }
bool outside_any(const Tri &t, V3 x) {
    return outside_edge(t, 0, x) || outside_edge(t, 1, x) || outside_edge(t, 2, x);
}
bool outside_any_from_above(const Tri &t, V3 x) {
    for (int i = 0; i < 3; i++) {
        V3 m = {-t.d[i].z, 0, t.d[i].x};
        if (dot(x - t.v[i], m) > 0) return true;
    }
    return false;
}
bool behind(const Tri &t, V3 x) { return dot(x - t.v[0], t.n) <= 0; }

float hit_store(CollisionHit *hit, double depth, V3 point, V3 normal) {
    if (!std::isfinite(depth) || !std::isfinite(point.x) || !std::isfinite(point.y) ||
        !std::isfinite(point.z) || !std::isfinite(normal.x) || !std::isfinite(normal.y) ||
        !std::isfinite(normal.z)) {
        depth = 0;
        point = {0, 0, 0};
        normal = up;
    }
    hit->depth = (float)depth;
    v3_store(point, hit->point);
    v3_store(normal, hit->normal);
    return hit->depth;
}

double refine(V3 c, V3 a, double big_r, double small_r, const Tri &t, V3 n, V3 *point, V3 *normal) {
    const double aa = dot(a, a);
    const double k = aa > 0 ? 1 / aa : 0;
    double best = INFINITY;
    int winner = -1;
    V3 edge_points[3];
    for (int i = 0; i < 3; i++) {
        V3 d = t.d[i], p = c - t.v[i];
        double ea = dot(d, d), b = dot(d, p), cc = dot(d, a), e = dot(p, a), s = dot(p, p);
        double tt = 0;
        if (ea > 0) {
            // F(t) = R^2 g(t)^2 - u(t)^2 rho^2(t) is zero where the squared
            // distance of the line point to the core circle is stationary.
            double g1 = ea - k * cc * cc, g0 = k * cc * e - b;
            double h2 = g1, h1 = 2 * g0, h0 = s - k * e * e;
            double R2 = big_r * big_r;
            double f4 = -ea * ea * h2;
            double f3 = -(ea * ea * h1 - 2 * ea * b * h2);
            double f2 = R2 * g1 * g1 - (ea * ea * h0 - 2 * ea * b * h1 + b * b * h2);
            double f1 = 2 * R2 * g1 * g0 - (-2 * ea * b * h0 + b * b * h1);
            double f0 = R2 * g0 * g0 - b * b * h0;
            auto F = [&](double x) { return (((f4 * x + f3) * x + f2) * x + f1) * x + f0; };
            auto dF = [&](double x) { return ((4 * f4 * x + 3 * f3) * x + 2 * f2) * x + f1; };
            double tm = b / ea;
            V3 w = cross(cross(d, a), a);
            double ww = dot(w, w);
            double delta = ww >= big_r * 1e-6 ? std::fabs(dot(w * (big_r / std::sqrt(ww)), d)) / ea
                                              : 0.001 * big_r;
            double starts[2] = {tm - delta, tm + delta};
            double best_edge = INFINITY;
            for (int j = 0; j < 2; j++) {
                double x = starts[j], f = F(x);
                for (int accepted = 0; accepted < 4;) {
                    double g = dF(x);
                    if (!(std::fabs(g) >= 1.0 / (1 << 30))) break;
                    double x2 = x - f / g, f2v = F(x2);
                    if (!(std::fabs(f2v) <= std::fabs(f))) break;
                    x = x2;
                    f = f2v;
                    accepted++;
                }
                if (!(x >= 0)) x = 0;
                if (x > 1) x = 1;
                V3 ep = t.v[i] + d * x;
                double dist = len(ep - circle_nearest(c, a, big_r, ep));
                if (j == 0 || dist < best_edge) {
                    best_edge = dist;
                    tt = x;
                }
            }
        }
        edge_points[i] = t.v[i] + d * tt;
        double dist = len(edge_points[i] - circle_nearest(c, a, big_r, edge_points[i]));
        if (dist < best) {
            best = dist;
            winner = i;
        }
    }
    for (int j = 0; j < 3; j++) {
        // Measured to the flat disc of the core circle: a corner beside the
        // disc's face is as near as its distance from that face.
        V3 q = radial(t.v[j] - c, a);
        double qq = dot(q, q);
        if (qq > big_r * big_r) q = q * (big_r / std::sqrt(qq));
        double dist = len(c + q - t.v[j]);
        if (dist < best) {
            best = dist;
            winner = 3 + j;
        }
    }
    if (winner < 0) {  // nothing finite: a broken triangle
        *point = c;
        *normal = up;
        return 1e30;
    }
    if (winner < 3) {
        V3 e = edge_points[winner];
        V3 kp = circle_nearest(c, a, big_r, e);
        if (best > tiny) {
            *point = e;
            *normal = kp - e;
            return best;
        }
        V3 g = cross(kp - c, a);
        if (dot(g, n) < 0) g = -g;
        V3 m = cross(t.d[winner], g);
        if (dot(m, m) < tiny) m = n;
        *normal = unit_or(m, up);
        *point = kp - *normal * small_r;
        return best;
    }
    V3 v = t.v[winner - 3];
    *point = v;
    V3 an = unit_or(a, up);
    *normal = dot(v - c, a) > 0 ? -an : an;
    return best;
}

// The shared body of both tyre tests; fast leaves out the boundary search.
float torus_depth(const float cf[3], const float af[3], float big_r, float small_r,
                  const float tf[3][3], CollisionHit *hit, bool fast) {
    Tri t = tri_make(tf);
    V3 c = v3(cf), a = v3(af);
    double nl = len(t.n);
    if (!(nl > 0) || !(dot(a, a) > 0)) return hit_store(hit, 0, c, up);
    V3 nh = t.n * (1 / nl);
    V3 u = cross(cross(t.n, a), a);
    if (dot(u, t.n) > 0) u = -u;
    double ul = len(u);
    V3 uh;
    if (ul > 1e-12 * nl * len(a) * len(a)) {
        uh = u * (1 / ul);
    } else {
        // The wheel lies flat on the plane: every point of the core circle is
        // equally deep, take one that the trial directions give.
        uh = unit_or(circle_nearest(c, a, 1, c) - c, V3{1, 0, 0});
        u = uh;
    }
    V3 p = c + uh * big_r, q = c - uh * big_r;
    bool p_behind = behind(t, p), q_behind = behind(t, q);
    if (p_behind && !q_behind) {
        V3 x;
        line_plane(c, u, t.v[0], t.n, &x);
        if (!outside_any(t, x)) {
            double depth = std::fabs(dot(p - t.v[0], t.n)) / nl + small_r;
            return hit_store(hit, depth, p - nh * small_r, nh);
        }
        bool side[3];
        for (int j = 0; j < 3; j++) side[j] = dot(t.v[j] - c, a) <= 0;
        for (int i = 0; i < 3; i++) {
            if (!outside_edge(t, i, x) || side[i] == side[(i + 1) % 3]) continue;
            V3 y;
            line_plane(t.v[i], t.d[i], c, a, &y);
            if (dot(y - c, y - c) >= (double)big_r * big_r) continue;
            V3 g = cross(y - c, a);
            if (dot(g, t.n) < 0) g = -g;
            V3 normal = unit_or(cross(t.d[i], g), nh);
            V3 point = circle_nearest(c, a, big_r, y) - normal * small_r;
            // The edge cuts through the tyre's disc: a fixed depth just under
            // the tube radius, however deep the cut.
            return hit_store(hit, small_r - tiny, point, normal);
        }
    } else if (p_behind && q_behind) {
        if (!outside_any_from_above(t, c)) return hit_store(hit, 2.0 * big_r, p, up);
    } else if (!outside_any(t, p)) {
        V3 foot = p - t.n * (dot(p - t.v[0], t.n) / (nl * nl));
        V3 point = circle_nearest(c, a, big_r, foot) - nh * small_r;
        return hit_store(hit, small_r - len(foot - p), point, nh);
    }
    if (fast) return hit_store(hit, 0, p, nh);
    V3 point, normal;
    double dist = refine(c, a, big_r, small_r, t, t.n, &point, &normal);
    return hit_store(hit, small_r - dist, point, normal);
}

}  // namespace

void circle_nearest_point(const float c[3], const float a[3], float r, const float x[3], float out[3]) {
    v3_store(circle_nearest(v3(c), v3(a), r, v3(x)), out);
}

float axis_distance(const float p1[3], const float p2[3], const float a[3]) {
    V3 av = v3(a);
    double l = len(av);
    return l > 0 ? (float)(std::fabs(dot(v3(p2) - v3(p1), av)) / l) : 0.0f;
}

int line_plane_intersect(const float l0[3], const float d[3], const float p0[3], const float np[3],
                         float out[3]) {
    V3 x;
    int r = line_plane(v3(l0), v3(d), v3(p0), v3(np), &x);
    v3_store(x, out);
    return r;
}

float sphere_triangle_depth(const float sf[3], float radius, const float tf[3][3], CollisionHit *hit) {
    Tri t = tri_make(tf);
    V3 s = v3(sf);
    double nl = len(t.n);
    if (!(nl > 0)) return hit_store(hit, 0, s, up);
    V3 nh = t.n * (1 / nl);
    if (outside_any(t, s)) {
        // The first edge in vertex order onto whose segment the centre
        // projects, else the nearest corner.
        for (int k = 0; k < 3; k++) {
            double dd = dot(t.d[k], t.d[k]);
            if (!(dd > 0)) continue;
            double tk = dot(s - t.v[k], t.d[k]) / dd;
            if (tk < 0 || tk > 1) continue;
            V3 e = (s - t.v[k]) - t.d[k] * tk;
            double l = len(e);
            V3 normal = unit_or(e, nh);
            return hit_store(hit, radius - l, s - normal * radius, normal);
        }
        int j = 0;
        double best = dot(s - t.v[0], s - t.v[0]);
        for (int i = 1; i < 3; i++) {
            double d2 = dot(s - t.v[i], s - t.v[i]);
            if (d2 < best) {
                best = d2;
                j = i;
            }
        }
        V3 normal = unit_or(s - t.v[j], nh);
        return hit_store(hit, radius - std::sqrt(best), s - normal * radius, normal);
    }
    double h = dot(s - t.v[0], nh);
    double depth = radius - h;
    // Sunk deeper than one radius behind the plane: only a centre that is
    // over the triangle seen from above still counts.
    if (depth > 2.0 * radius && outside_any_from_above(t, s)) return hit_store(hit, 0, s - nh * radius, nh);
    return hit_store(hit, depth, s - nh * radius, nh);
}

float torus_triangle_depth_fast(const float c[3], const float a[3], float big_r, float small_r,
                                const float tri[3][3], CollisionHit *hit) {
    return torus_depth(c, a, big_r, small_r, tri, hit, true);
}

float torus_triangle_depth(const float c[3], const float a[3], float big_r, float small_r,
                           const float tri[3][3], CollisionHit *hit) {
    return torus_depth(c, a, big_r, small_r, tri, hit, false);
}

float torus_triangle_refine(const float c[3], const float a[3], float big_r, float small_r,
                            const float tri[3][3], const float n[3], float point[3], float normal[3]) {
    Tri t = tri_make(tri);
    V3 p, nv;
    double dist = refine(v3(c), v3(a), big_r, small_r, t, v3(n), &p, &nv);
    if (!std::isfinite(dist) || !std::isfinite(p.x + p.y + p.z) || !std::isfinite(nv.x + nv.y + nv.z)) {
        dist = 1e30;
        p = v3(c);
        nv = up;
    }
    v3_store(p, point);
    v3_store(nv, normal);
    return (float)dist;
}
