// Contacts against the terrain: the walk over the height cells under a tyre
// or sphere, the tyre contact joint with its material friction, stiffness
// and rolling resistance, part spheres on the ground, and a bike's whole
// terrain pass with the crash of a rider landing on his head.
//
// A wheel that touches nothing in a tick has its whole force record cleared,
// so that no old landing load is read while it is in the air.
#include "sim/contact.h"
#include "sim/contact_internal.h"
#include "core/shapes.h"
#include "sim/bike_controls.h"
#include "sim/bike_crash.h"
#include "sim/collision_geometry.h"
#include "terrain/terrain.h"
#include <cmath>
#include <cstring>

namespace {

// Searches wider than this many cells along an axis (a sphere of absurd
// size from a shape file) are cut to this many around the centre, so that
// one contact can never stall the tick.
const int max_cells = 512;
// Cell indices beyond this are too far out to make float vertices of.
const double far_cells = 16777216.0;

struct CellRange {
    int i0, i1, j0, j1;  // columns [i0, i1), rows [j0, j1)
};

bool axis_range(float centre, float reach, float cell, int *lo, int *hi) {
    double a = std::floor(((double)centre - reach) / cell), b = std::ceil(((double)centre + reach) / cell);
    if (!(a > -far_cells && b < far_cells)) return false;  // also NaN
    *lo = (int)a;
    *hi = (int)b;
    if (*hi - *lo > max_cells) {
        int mid = (int)std::floor(centre / cell);
        *lo = mid - max_cells / 2;
        *hi = mid + max_cells / 2;
    }
    return true;
}

bool cell_range(const Terrain *t, float x, float z, float reach, CellRange *r) {
    if (!t || !t->heights || !(t->cell > 0) || !(reach >= 0)) return false;
    return axis_range(x, reach, t->cell, &r->i0, &r->i1) && axis_range(z, reach, t->cell, &r->j0, &r->j1);
}

float sample(const Terrain *t, int i, int j) {
    int s = t->size;
    i = i < 0 ? 0 : (i > s - 1 ? s - 1 : i);
    j = j < 0 ? 0 : (j > s - 1 ? s - 1 : j);
    return t->heights[i + s * j];
}

void vertex(const Terrain *t, int i, int j, float out[3]) {
    out[0] = (float)i * t->cell;
    out[1] = sample(t, i, j);
    out[2] = (float)j * t->cell;
}

// The cell's two triangles in the terrain's own split, each wound so that
// its normal points up.
void cell_triangles(const Terrain *t, int i, int j, float tri[2][3][3]) {
    int p = ((i ^ j) & 1) ? 0 : 1;
    vertex(t, i, j, tri[0][0]);
    vertex(t, i, j + 1, tri[0][1]);
    vertex(t, i + 1, j + p, tri[0][2]);
    vertex(t, i + 1, j + 1, tri[1][0]);
    vertex(t, i + 1, j, tri[1][1]);
    vertex(t, i, j + 1 - p, tri[1][2]);
}

// A normal pointing down is tipped to horizontal, or made straight up when
// it was nearly vertical; then made unit (straight up when it has no length).
void normal_repair(float n[3]) {
    if (n[1] < 0) {
        if (n[0] * n[0] + n[2] * n[2] >= 1.0f / 1024) n[1] = 0;
        else n[0] = 0, n[1] = 1, n[2] = 0;
    }
    double l = std::sqrt((double)n[0] * n[0] + (double)n[1] * n[1] + (double)n[2] * n[2]);
    if (l > 0 && std::isfinite(l)) {
        for (int k = 0; k < 3; k++) n[k] = (float)(n[k] / l);
    } else {
        n[0] = n[2] = 0;
        n[1] = 1;
    }
}

// 1 when the lowest point of a body reaching down to `bottom` may touch a
// triangle of the range. The terrain's triangles all face up, so a sphere or
// tyre wholly above the highest sample of its range has no positive depth
// against any of them (the margin covers rounding).
bool range_reachable(const Terrain *t, const CellRange &r, float bottom) {
    float top = -INFINITY;
    for (int j = r.j0; j <= r.j1; j++)
        for (int i = r.i0; i <= r.i1; i++) top = std::fmax(top, sample(t, i, j));
    return !(bottom > top + 1e-3f);
}

bool hit_keep(const CollisionHit &h, ContactHit *out) {
    if (!(h.depth > 0) || !std::isfinite(h.depth) || !contact_finite(h.point, 3) || !contact_finite(h.normal, 3))
        return false;
    memcpy(out->point, h.point, sizeof out->point);
    memcpy(out->normal, h.normal, sizeof out->normal);
    out->depth = h.depth;
    return true;
}

// The deepest result of `test` over every triangle of the range, rows
// outside, columns inside, the first triangle of a cell first; an equal
// depth does not replace.
template <class Test> int deepest(const Terrain *t, const CellRange &r, Test test, ContactHit *out) {
    float best = 0;
    float tri[2][3][3];
    for (int j = r.j0; j < r.j1; j++)
        for (int i = r.i0; i < r.i1; i++) {
            cell_triangles(t, i, j, tri);
            for (int k = 0; k < 2; k++) {
                CollisionHit h;
                test(tri[k], &h);
                if (h.depth > best && hit_keep(h, out)) best = h.depth;
            }
        }
    if (!(best > 0)) return 0;
    normal_repair(out->normal);
    return 1;
}

// 0 when the tyre (centre c, unit axle a, tube radius r) certainly has no
// positive depth against the triangle: the centre is in front of the
// triangle's plane and all three corners lie beyond the tube on one side of
// the wheel plane. The tyre lies within r of its wheel plane, so such a
// triangle cannot reach it, and with the centre in front no test case can
// report it sunk. Most triangles of a wheel's square are cut off this way.
bool torus_may_touch(const float c[3], const float a[3], float r, const float tri[3][3]) {
    double e1[3], e2[3], d[3];
    for (int k = 0; k < 3; k++) {
        e1[k] = (double)tri[1][k] - tri[0][k];
        e2[k] = (double)tri[2][k] - tri[0][k];
        d[k] = (double)c[k] - tri[0][k];
    }
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    if (!(d[0] * n[0] + d[1] * n[1] + d[2] * n[2] > 0)) return true;
    double limit = (double)r + 1e-4;
    int above = 0, below = 0;
    for (int v = 0; v < 3; v++) {
        double s = ((double)tri[v][0] - c[0]) * a[0] + ((double)tri[v][1] - c[1]) * a[1] +
                   ((double)tri[v][2] - c[2]) * a[2];
        above += s > limit;
        below += s < -limit;
    }
    return above < 3 && below < 3;
}

// The k-th cell from the middle outwards of m cells.
int centre_out(int m, int k) { return (k & 1) ? (m - 1) / 2 + 1 + k / 2 : (m - 1) / 2 - k / 2; }

// A wheel's centre, axle direction and reach; false when its body holds no
// finite pose.
bool wheel_geometry(const Wheel *w, float c[3], float a[3]) {
    const dReal *p = dBodyGetPosition(w->body);
    dVector3 tip;
    dBodyGetRelPointPos(w->body, w->axle[0], w->axle[1], w->axle[2], tip);
    for (int k = 0; k < 3; k++) {
        c[k] = (float)p[k];
        a[k] = (float)(tip[k] - p[k]);
    }
    return contact_finite(c, 3) && contact_finite(a, 3);
}

// The axle made unit for the wheel-plane cut; a zero axle has no plane and
// cuts nothing (NaN comparisons are false).
void axle_unit(const float a[3], float out[3]) {
    double l = std::sqrt((double)a[0] * a[0] + (double)a[1] * a[1] + (double)a[2] * a[2]);
    for (int k = 0; k < 3; k++) out[k] = l > 0 ? (float)(a[k] / l) : NAN;
}

// What both tyre searches start from: centre, axle (as the body gives it
// and made unit), radii and the cells to visit.
struct TyreSearch {
    float c[3], a[3], unit[3];
    float big_r, small_r;
    CellRange range;
};

// False when there is nothing to search: no finite pose, or the tyre is
// wholly above the ground of its square.
bool tyre_search(const Terrain *t, const Wheel *wheel, TyreSearch *w) {
    if (!wheel_geometry(wheel, w->c, w->a)) return false;
    w->big_r = wheel->ring_radius;
    w->small_r = wheel->tube_radius;
    float reach = w->big_r + w->small_r;
    if (!cell_range(t, w->c[0], w->c[2], reach, &w->range) || !range_reachable(t, w->range, w->c[1] - reach))
        return false;
    axle_unit(w->a, w->unit);
    return true;
}

void contact_clear(WheelContact *wc) {
    wc->depth = 0;
    memset(wc->velocity, 0, sizeof wc->velocity);
    memset(&wc->feedback, 0, sizeof wc->feedback);
}

}  // namespace

int wheel_terrain_deepest(const Terrain *t, const Wheel *wheel, ContactHit *hit) {
    TyreSearch w;
    if (!tyre_search(t, wheel, &w)) return 0;
    return deepest(t, w.range, [&](const float tri[3][3], CollisionHit *h) {
        if (torus_may_touch(w.c, w.unit, w.small_r, tri)) torus_triangle_depth(w.c, w.a, w.big_r, w.small_r, tri, h);
        else h->depth = 0;
    }, hit);
}

int wheel_terrain_first_hit(const Terrain *t, const Wheel *wheel, ContactHit *hit) {
    TyreSearch w;
    if (!tyre_search(t, wheel, &w)) return 0;
    const CellRange &r = w.range;
    int rows = r.j1 - r.j0, cols = r.i1 - r.i0;
    float tri[2][3][3];
    for (int kj = 0; kj < rows; kj++) {
        int j = r.j0 + centre_out(rows, kj);
        for (int ki = 0; ki < cols; ki++) {
            int i = r.i0 + centre_out(cols, ki);
            cell_triangles(t, i, j, tri);
            for (int k = 0; k < 2; k++) {
                CollisionHit h;
                if (!torus_may_touch(w.c, w.unit, w.small_r, tri[k])) continue;
                torus_triangle_depth_fast(w.c, w.a, w.big_r, w.small_r, tri[k], &h);
                if (hit_keep(h, hit)) {
                    normal_repair(hit->normal);
                    return 1;
                }
            }
        }
    }
    return 0;
}

int sphere_terrain_deepest(const Terrain *t, const float centre[3], float radius, ContactHit *hit) {
    CellRange r;
    if (!contact_finite(centre, 3) || !cell_range(t, centre[0], centre[2], radius, &r) ||
        !range_reachable(t, r, centre[1] - radius))
        return 0;
    return deepest(t, r, [&](const float tri[3][3], CollisionHit *h) {
        sphere_triangle_depth(centre, radius, tri, h);
    }, hit);
}

int wheel_terrain_contact(const Terrain *t, Wheel *wheel, float traction) {
    WheelContact &wc = wheel->contact;
    ContactHit hit;
    if (!wheel_terrain_deepest(t, wheel, &hit)) {
        contact_clear(&wc);
        return 0;
    }
    dBodyID body = wheel->body;
    dVector3 v;
    dBodyGetPointVel(body, hit.point[0], hit.point[1], hit.point[2], v);
    const float *n = hit.normal;
    float vel[3] = {(float)v[0], (float)v[1], (float)v[2]};
    if (!contact_finite(vel, 3)) {
        contact_clear(&wc);
        return 0;
    }
    memcpy(wc.point, hit.point, sizeof wc.point);
    memcpy(wc.velocity, vel, sizeof wc.velocity);
    memcpy(wc.normal, n, sizeof wc.normal);
    wc.depth = hit.depth;

    const TileType *tile = &t->materials[terrain_material_at(t, hit.point[0], hit.point[2])];
    float speed = (float)std::sqrt((double)vel[0] * vel[0] + (double)vel[1] * vel[1] + (double)vel[2] * vel[2]);
    float mu = tile_friction(tile, speed);

    float kp, kd;
    tyre_stiffness(hit.depth, wheel->tube_radius, &kp, &kd);
    float q = wheel->tube_radius > 0 ? std::fmin(1.0f, hit.depth / wheel->tube_radius) : 1;

    // First friction direction: across the sliding, or across the axle when
    // the tyre barely slides.
    double f[3] = {(double)n[1] * vel[2] - (double)n[2] * vel[1], (double)n[2] * vel[0] - (double)n[0] * vel[2],
                   (double)n[0] * vel[1] - (double)n[1] * vel[0]};
    if (f[0] * f[0] + f[1] * f[1] + f[2] * f[2] < 1.0 / 1024) {
        dVector3 a;
        dBodyVectorToWorld(body, wheel->axle[0], wheel->axle[1], wheel->axle[2], a);
        f[0] = n[1] * a[2] - n[2] * a[1];
        f[1] = n[2] * a[0] - n[0] * a[2];
        f[2] = n[0] * a[1] - n[1] * a[0];
    }
    double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    float fdir[3];
    bool with_fdir = fl > 0 && std::isfinite(fl);
    if (with_fdir)
        for (int k = 0; k < 3; k++) fdir[k] = (float)(f[k] / fl);

    dJointID j = contact_joint_make(body, nullptr, CONTACT_SURFACE_MODE, mu * traction, kp, kd, hit.point, n,
                                    hit.depth, with_fdir ? fdir : nullptr);
    if (!j) {
        contact_clear(&wc);
        return 0;
    }
    dJointSetFeedback(j, &wc.feedback);

    // Rolling resistance against the rolling direction, fading linearly to
    // nothing below 1 ft/s.
    const dReal *vb = dBodyGetLinearVel(body);
    double vn = vb[0] * n[0] + vb[1] * n[1] + vb[2] * n[2];
    double w[3] = {vb[0] - n[0] * vn, vb[1] - n[1] * vn, vb[2] - n[2] * vn};
    double sigma = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    float ra, rb;
    tile_rolling_resistance(tile, (float)sigma, &ra, &rb);
    double force = ra + (rb - ra) * (double)q;
    if (sigma > 1)
        for (double &x : w) x /= sigma;
    if (std::isfinite(force * sigma)) dBodyAddForce(body, -force * w[0], -force * w[1], -force * w[2]);
    return 1;
}

int shape_terrain_contact(CollisionShape *shape, dBodyID body, const float position[3], const float rotation[9],
                          const Terrain *t) {
    if (!shape) return 0;
    const ShapeSphere *s = contact_shape_place(shape, position, rotation, 0);
    int touched = 0;
    for (int i = 0; i < shape->count; i++) {
        float centre[3] = {s[i].x, s[i].y, s[i].z};
        ContactHit hit;
        if (!sphere_terrain_deepest(t, centre, s[i].radius, &hit)) continue;
        touched = 1;
        if (body)
            contact_joint_make(body, nullptr, CONTACT_SURFACE_MODE, s[i].mu, 2500, 250, hit.point, hit.normal,
                               hit.depth, nullptr);
    }
    return touched;
}

int bike_collide_terrain(Bike *bike) {
    const Terrain *t = current_terrain;
    float traction = 1;
    if (bike->flags & BIKE_FLAG_ARCADE) {
        float lean = body_lean_angle(bike->bodies[BODY_FRAME]);
        float g = std::fabs(lean / (float)M_PI) * 4;
        traction = 1 - 0.375f * (g > 0 ? (g < 1 ? g : 1) : 0);
    }
    int first = 0;
    first |= wheel_terrain_contact(t, &bike->wheels[0], traction);
    first |= wheel_terrain_contact(t, &bike->wheels[1], traction);

    struct Part {
        CollisionShape *shape;
        int body;
    } parts[] = {
        {bike->frame_shape, BODY_FRAME},        {bike->fork_upper_shape, BODY_STEERING},
        {bike->fork_lower_shape, BODY_FORK_LOWER}, {bike->swingarm_shape, BODY_SWINGARM},
        {bike->rider_shape, BODY_RIDER},
    };
    int part_hit = 0, rider_hit = 0;
    for (const Part &p : parts) {
        if (!p.shape) continue;
        float pos[3], rot[9];
        dBodyID b = bike->bodies[p.body];
        contact_body_pose(b, pos, rot);
        int touched = shape_terrain_contact(p.shape, b, pos, rot, t);
        if (p.body == BODY_FRAME) first |= touched;
        else part_hit |= touched;
        if (p.body == BODY_RIDER) rider_hit = touched;
    }
    if (rider_hit) {
        dBodyID rider = bike->bodies[BODY_RIDER];
        const dReal *r = dBodyGetRotation(rider);
        const dReal *v = dBodyGetLinearVel(rider);
        if (r[5] < 0 && v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 25 && bike->crash_counter < 1)
            bike_rider_eject(bike);
    }
    if (part_hit && bike->incident == 0) bike->incident = 1;
    return first || part_hit;
}
