// The contact laws (joint softness from a spring and damper, tyre stiffness,
// the material curves), one-step joint making, and the contacts between
// sphere shapes: sphere pairs, shape pairs, shapes against a tyre, a shape
// against a whole bike, track objects and bike against bike with the bump
// timers. Nothing that is not a finite number is handed to the physics: a
// contact whose point, normal, depth or softness is not finite is dropped.
#include "sim/contact.h"
#include "sim/contact_internal.h"
#include "core/shapes.h"
#include "sim/bike_crash.h"
#include "sim/collision_geometry.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A value that is not a number fails the first comparison and gives 0, so the curve lookups that
// use this never extrapolate past a pair of points.
float clamp01(float u) { return u > 0 ? (u < 1 ? u : 1) : 0; }

float frame_speed(const Bike *bike) {
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A sphere about the frame body that holds every part of the bike, tyres and
// all shapes: two bikes farther apart than the sum of theirs cannot touch.
float bike_reach(const Bike *bike) {
    const dReal *f = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    auto from_frame = [f](dBodyID b) {
        const dReal *p = dBodyGetPosition(b);
        return (float)std::sqrt((p[0] - f[0]) * (p[0] - f[0]) + (p[1] - f[1]) * (p[1] - f[1]) +
                                (p[2] - f[2]) * (p[2] - f[2]));
    };
    float reach = 0;
    // The farthest point of a tyre from the frame is at most the distance to the wheel centre plus
    // the core circle radius plus the tube radius.
    for (const Wheel &w : bike->wheels) reach = std::fmax(reach, from_frame(w.body) + w.ring_radius + w.tube_radius);
    const CollisionShape *shapes[7] = {bike->frame_shape, bike->front_wheel_shape, bike->rear_wheel_shape,
                                       bike->fork_upper_shape, bike->fork_lower_shape, bike->swingarm_shape,
                                       bike->rider_shape};
    // Runs parallel to the shapes array: entry k is the body that carries shape k, so both lists
    // must keep the same order. A bike may lack a shape, and a null one adds nothing to the reach.
    const int bodies[7] = {BODY_FRAME, BODY_FRONT_WHEEL, BODY_REAR_WHEEL, BODY_STEERING, BODY_FORK_LOWER,
                           BODY_SWINGARM, BODY_RIDER};
    for (int k = 0; k < 7; k++)
        if (shapes[k]) reach = std::fmax(reach, from_frame(bike->bodies[bodies[k]]) + shapes[k]->bound_radius);
    return reach;
}

// Compares squares to avoid a root. The test is strict, so bounds that just touch do not meet, and
// a position that is not a number gives false.
bool bounds_meet(const dReal *p, const float q[3], float bound) {
    double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < (double)bound * bound;
}

// Two scratch lists of world-placed spheres for shapes that are not private
// copies; they keep their storage between ticks.
std::vector<ShapeSphere> scratch_spheres[2];

}  // namespace

// Turns a spring kp and damper kd into the solver's error reduction, dt*kp / (dt*kp + kd). With kd
// 0 it is 1, the whole depth corrected in one step; with kd equal to dt*kp it is 0.5.
float contact_soft_erp(float kp, float kd) {
    double den = (double)contact_dt * kp + kd;
    if (!(den > 0) || !std::isfinite(den)) return 0;
    return (float)(contact_dt * (double)kp / den);
}

// The matching constraint softness, 1 / (dt*kp + kd). A usable spring gives more than 0, so 0
// doubles as the mark of bad softness that contact_joint_make tests for.
float contact_soft_cfm(float kp, float kd) {
    double den = (double)contact_dt * kp + kd;
    if (!(den > 0) || !std::isfinite(den)) return 0;
    return (float)(1.0 / den);
}

// Stiffness grows with the cube of depth over tube radius, held to 0..1. Half the tube gives m =
// 0.125, so kp 4000 and kd 487.5; full depth gives 25000 and 2500. A zero tube radius, or a ratio
// that is not a number, counts as full depth.
void tyre_stiffness(float depth, float tube_radius, float *kp, float *kd) {
    float q = tube_radius > 0 ? depth / tube_radius : 1;
    if (!(q < 1)) q = 1;
    if (!(q > 0)) q = 0;
    float m = q * q * q;
    *kp = 24000 * m + 1000;
    *kd = 2300 * m + 200;
}

// Finds the first curve point faster than the given speed and blends from the one before it. A
// point with speed 0 ends the curve early, and speeds outside the curve take the value of its
// nearest end.
float tile_friction(const TileType *tile, float speed) {
    const float *f = tile->friction, *k = tile->friction_speed;
    float s2 = speed * speed;
    int i = 0;
    while (i < TERRAIN_CURVE_POINTS && !(k[i] == 0 || s2 < k[i] * k[i])) i++;
    if (i == 0) return f[0];
    if (i == TERRAIN_CURVE_POINTS || k[i] == 0) return f[i - 1];
    float lo = k[i - 1] * k[i - 1], hi = k[i] * k[i];
    // The blend is linear in squared speed, not in speed: between points at 10 and 20, a speed of
    // 15 gives (225 - 100) / (400 - 100), about 0.42 rather than 0.5.
    float u = clamp01((s2 - lo) / (hi - lo));
    return f[i - 1] + u * (f[i] - f[i - 1]);
}

// Same search as tile_friction, with one speed table serving both outputs, but the blend here is
// linear in speed itself: 15 between points at 10 and 20 gives 0.5.
void tile_rolling_resistance(const TileType *tile, float speed, float *a, float *b) {
    const float *k = tile->roll_speed;
    int i = 0;
    while (i < TERRAIN_CURVE_POINTS && !(k[i] == 0 || speed < k[i])) i++;
    if (i == 0) {
        *a = tile->roll_a[0];
        *b = tile->roll_b[0];
        return;
    }
    if (i == TERRAIN_CURVE_POINTS || k[i] == 0) {
        *a = tile->roll_a[i - 1];
        *b = tile->roll_b[i - 1];
        return;
    }
    float u = clamp01((speed - k[i - 1]) / (k[i] - k[i - 1]));
    *a = tile->roll_a[i - 1] + u * (tile->roll_a[i] - tile->roll_a[i - 1]);
    *b = tile->roll_b[i - 1] + u * (tile->roll_b[i] - tile->roll_b[i - 1]);
}

void contact_body_pose(dBodyID body, float position[3], float rotation[9]) {
    const dReal *p = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++) position[k] = (float)p[k];
    // ODE stores a rotation as three rows of four with a padding column, hence the stride of 4;
    // the output is a packed 3 by 3 in row order.
    for (int row = 0; row < 3; row++)
        for (int c = 0; c < 3; c++) rotation[3 * row + c] = (float)r[4 * row + c];
}

bool contact_finite(const float *v, int n) {
    for (int k = 0; k < n; k++)
        if (!std::isfinite(v[k])) return false;
    return true;
}

// Makes a contact that lasts one step, in the physics_contacts group. The normal must point
// towards the first body, since ODE pushes that one along it and the second the other way. Returns
// null, with nothing created, when a value is unusable, so callers must not assume they get a
// joint.
dJointID contact_joint_make(dBodyID first, dBodyID second, int mode, float mu, float kp, float kd,
                            const float point[3], const float normal[3], float depth, const float *fdir) {
    float erp = contact_soft_erp(kp, kd), cfm = contact_soft_cfm(kp, kd);
    // The mu == mu test rejects only a value that is not a number: an infinite friction passes,
    // and a negative one becomes 0 below.
    if (!(cfm > 0) || !(mu == mu) || !std::isfinite(depth) || !contact_finite(point, 3) ||
        !contact_finite(normal, 3) || (fdir && !contact_finite(fdir, 3)))
        return nullptr;
    dContact c;
    memset(&c, 0, sizeof c);
    c.surface.mode = mode;
    c.surface.mu = mu > 0 ? mu : 0;
    // Both friction directions share one coefficient; the second is filled
    // in as well so that no reading of the record finds it unset.
    c.surface.mu2 = c.surface.mu;
    c.surface.soft_erp = erp;
    c.surface.soft_cfm = cfm;
    for (int k = 0; k < 3; k++) {
        c.geom.pos[k] = point[k];
        c.geom.normal[k] = normal[k];
    }
    c.geom.depth = depth;
    if (fdir) {
        // Without this flag ODE ignores fdir1 and picks its own friction directions. It is added
        // here so that callers pass only the base mode.
        c.surface.mode |= dContactFDir1;
        for (int k = 0; k < 3; k++) c.fdir1[k] = fdir[k];
    }
    dJointID j = dJointCreateContact(physics_world, physics_contacts, &c);
    dJointAttach(j, first, second);
    return j;
}

// These hold the project's own mode constants to ODE's flags at build time. The two approximation
// flags make mu a coefficient scaled by the normal force; without them, as in the spring mode, ODE
// reads mu as a plain force limit.
static_assert((dContactSoftERP | dContactSoftCFM | dContactApprox1_1 | dContactApprox1_2) == CONTACT_SURFACE_MODE,
              "contact surface mode");
static_assert((dContactSoftERP | dContactSoftCFM) == CONTACT_SPRING_MODE, "spring surface mode");

// Puts the shape's spheres into world coordinates. A private copy, one whose source has the same
// sphere count, is overwritten in place from the source's local positions, so repeated calls do
// not accumulate movement. Otherwise the result lies in the chosen scratch list and lasts only
// until the next call with the same scratch index, 0 or 1.
const ShapeSphere *contact_shape_place(CollisionShape *shape, const float position[3], const float rotation[9],
                                       int scratch) {
    const ShapeSphere *src = shape->source && shape->source->count == shape->count ? shape->source->spheres
                                                                                    : shape->spheres;
    ShapeSphere *out = shape->spheres;
    if (src == shape->spheres) {
        // Not a private copy: its own positions are the local ones, so the
        // world positions go to scratch storage.
        std::vector<ShapeSphere> &v = scratch_spheres[scratch];
        v.assign(src, src + shape->count);
        out = v.data();
    }
    const float *r = rotation;
    for (int i = 0; i < shape->count; i++) {
        const ShapeSphere &s = src[i];
        out[i] = s;
        out[i].x = r[0] * s.x + r[1] * s.y + r[2] * s.z + position[0];
        out[i].y = r[3] * s.x + r[4] * s.y + r[5] * s.z + position[1];
        out[i].z = r[6] * s.x + r[7] * s.y + r[8] * s.z + position[2];
    }
    return out;
}

// Tests two world-placed spheres and acts by mode: report only, make a joint, or add penalty
// forces. The normal runs from s1 to s2. Returns 1 on overlap even if the joint or force is then
// dropped. The record is left unwritten when there is no overlap or when both bodies are null.
int sphere_sphere_collide(const ShapeSphere *s1, dBodyID b1, const ShapeSphere *s2, dBodyID b2, int mode,
                          WheelContact *record) {
    double d[3] = {(double)s2->x - s1->x, (double)s2->y - s1->y, (double)s2->z - s1->z};
    double reach = (double)s1->radius + s2->radius;
    double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(dd < reach * reach)) return 0;
    if (!b1 && !b2) return 1;
    double dist = std::sqrt(dd);
    float n[3], point[3], depth = (float)(reach - dist);
    if (dist > 0) {
        // Puts the point halfway through the overlap. Two spheres of radius 1 at distance 1.5
        // overlap by 0.5, so the point lies 1 - 0.25 = 0.75 from the first centre.
        double along = (s1->radius - depth / 2.0) / dist;
        for (int k = 0; k < 3; k++) n[k] = (float)(d[k] / dist);
        point[0] = (float)(s1->x + d[0] * along);
        point[1] = (float)(s1->y + d[1] * along);
        point[2] = (float)(s1->z + d[2] * along);
    } else {
        // Coincident centres have no direction between them: push straight
        // up, from the common centre.
        n[0] = n[2] = 0;
        n[1] = 1;
        point[0] = s1->x;
        point[1] = s1->y;
        point[2] = s1->z;
    }
    if (record) {
        memset(record, 0, sizeof *record);
        dVector3 v = {0, 0, 0, 0};
        // The recorded velocity is that of the first body alone, not a relative one, and stays
        // zero when that body is null.
        if (b1) dBodyGetPointVel(b1, point[0], point[1], point[2], v);
        for (int k = 0; k < 3; k++) {
            record->point[k] = point[k];
            record->velocity[k] = (float)v[k];
            record->normal[k] = n[k];
        }
        record->depth = depth;
    }
    if (mode == CONTACT_TEST_ONLY) return 1;
    // The softer and more slippery side decides: each of the three values is the smaller of the
    // pair.
    float kp = std::fmin(s1->kp, s2->kp), kd = std::fmin(s1->kd, s2->kd), mu = std::fmin(s1->mu, s2->mu);
    if (mode == CONTACT_JOINT) {
        // The bodies are swapped because the normal points towards s2, and the joint pushes its
        // first body along the normal.
        contact_joint_make(b2, b1, CONTACT_SURFACE_MODE, mu, kp, kd, point, n, depth, nullptr);
        return 1;
    }
    dVector3 va = {0, 0, 0, 0}, vb = {0, 0, 0, 0};
    if (b1) dBodyGetPointVel(b1, point[0], point[1], point[2], va);
    if (b2) dBodyGetPointVel(b2, point[0], point[1], point[2], vb);
    // Positive while b1 closes on b2, so the damper adds to the spring then and takes from it as
    // they part. A fast separation can turn the force negative, down to the same limit of 1000.
    double rel = (va[0] - vb[0]) * n[0] + (va[1] - vb[1]) * n[1] + (va[2] - vb[2]) * n[2];
    double f = rel * kd + depth * (double)kp;
    if (f != f) return 1;
    f = f < -1000 ? -1000 : (f > 1000 ? 1000 : f);
    if (b2 && dBodyIsEnabled(b2)) dBodyAddForceAtPos(b2, f * n[0], f * n[1], f * n[2], point[0], point[1], point[2]);
    if (b1 && dBodyIsEnabled(b1))
        dBodyAddForceAtPos(b1, -f * n[0], -f * n[1], -f * n[2], point[0], point[1], point[2]);
    return 1;
}

int shape_shape_collide(CollisionShape *shape1, dBodyID body1, const float position1[3], const float rotation1[9],
                        CollisionShape *shape2, dBodyID body2, const float position2[3], const float rotation2[9],
                        int mode) {
    double d[3] = {(double)position2[0] - position1[0], (double)position2[1] - position1[1],
                   (double)position2[2] - position1[2]};
    double bound = (double)shape1->bound_radius + shape2->bound_radius;
    if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < bound * bound)) return 0;
    const ShapeSphere *a = contact_shape_place(shape1, position1, rotation1, 0);
    // The second shape uses the other scratch list, so that placing it cannot overwrite the
    // spheres just placed for the first.
    const ShapeSphere *b = contact_shape_place(shape2, position2, rotation2, 1);
    int hit = 0;
    // There is no early exit after a hit: each overlapping pair has to make its own joint or
    // force.
    for (int i = 0; i < shape1->count; i++)
        for (int j = 0; j < shape2->count; j++) hit |= sphere_sphere_collide(&a[i], body1, &b[j], body2, mode, nullptr);
    return hit;
}

// Reduces the tyre to one sphere for each sphere of the shape: a ball of the tube radius at the
// point of the core circle nearest that sphere's centre. The sphere test then does the rest.
int shape_wheel_collide(CollisionShape *shape, dBodyID body, const float position[3], const float rotation[9],
                        Wheel *wheel, int mode) {
    const dReal *cp = dBodyGetPosition(wheel->body);
    float c[3] = {(float)cp[0], (float)cp[1], (float)cp[2]};
    double d[3] = {(double)c[0] - position[0], (double)c[1] - position[1], (double)c[2] - position[2]};
    double bound = (double)wheel->ring_radius + wheel->tube_radius + shape->bound_radius;
    if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < bound * bound)) return 0;
    dVector3 aw;
    dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], aw);
    float axle[3] = {(float)aw[0], (float)aw[1], (float)aw[2]};
    const ShapeSphere *spheres = contact_shape_place(shape, position, rotation, 0);
    int hit = 0;
    WheelContact best, record;
    best.depth = 0;
    for (int i = 0; i < shape->count; i++) {
        float centre[3] = {spheres[i].x, spheres[i].y, spheres[i].z}, k[3];
        circle_nearest_point(c, axle, wheel->ring_radius, centre, k);
        // The last two numbers equal what tyre_stiffness gives at full depth, and a softer sphere
        // on the other side still wins in the pair test.
        ShapeSphere tube = {k[0], k[1], k[2], wheel->tube_radius, 1, 25000, 2500};
        int touched = sphere_sphere_collide(&tube, wheel->body, &spheres[i], body, mode, &record);
        if (touched && record.depth > best.depth) best = record;
        hit |= touched;
    }
    // Only the deepest touch is kept, and only if the wheel has no contact recorded yet, so an
    // earlier record is not replaced. The tyre was the first sphere, so the normal points away
    // from it and the velocity is the wheel's.
    if (best.depth > 0 && wheel->contact.depth == 0) wheel->contact = best;
    return hit;
}

// Tests one shape against both tyres and the five hull parts of the bike and returns a bit for
// each part touched. With soft_front set, the front wheel and both fork parts still report their
// bits but get no joint or force.
int bike_collide_hull(Bike *bike, CollisionShape *shape, dBodyID body, const float position[3],
                      const float rotation[9], int mode, int soft_front) {
    int bits = 0;
    int front_mode = soft_front ? CONTACT_TEST_ONLY : mode;
    if (shape_wheel_collide(shape, body, position, rotation, &bike->wheels[0], front_mode)) bits |= PART_FRONT_WHEEL;
    if (shape_wheel_collide(shape, body, position, rotation, &bike->wheels[1], mode)) bits |= PART_REAR_WHEEL;
    struct Part {
        CollisionShape *shape;
        int body, bit, part_mode;
    } parts[] = {
        {bike->frame_shape, BODY_FRAME, PART_FRAME, mode},
        {bike->fork_upper_shape, BODY_STEERING, PART_FORK_UPPER, front_mode},
        {bike->fork_lower_shape, BODY_FORK_LOWER, PART_FORK_LOWER, front_mode},
        {bike->swingarm_shape, BODY_SWINGARM, PART_SWINGARM, mode},
        {bike->rider_shape, BODY_RIDER, PART_RIDER, mode},
    };
    for (const Part &p : parts) {
        if (!p.shape) continue;
        dBodyID b = bike->bodies[p.body];
        if (!bounds_meet(dBodyGetPosition(b), position, p.shape->bound_radius + shape->bound_radius)) continue;
        float pos[3], rot[9];
        contact_body_pose(b, pos, rot);
        if (shape_shape_collide(p.shape, b, pos, rot, shape, body, position, rotation, p.part_mode)) bits |= p.bit;
    }
    return bits;
}

int bike_collide_one_object(Bike *bike, CollisionShape *shape, dBodyID body, const float position[3],
                            const float rotation[9]) {
    int bits = bike_collide_hull(bike, shape, body, position, rotation, CONTACT_JOINT, 0);
    // A rider already down is not ejected again. The limit is a squared speed, so it takes more
    // than 20 between rider and object: a rider at 15 meeting an object coming at 6 gives 21, and
    // 441 exceeds 400. A null body counts as standing still.
    if ((bits & PART_RIDER) && bike->crash_counter == 0) {
        const dReal *vr = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
        double rel[3] = {vr[0], vr[1], vr[2]};
        if (body) {
            const dReal *vo = dBodyGetLinearVel(body);
            for (int k = 0; k < 3; k++) rel[k] -= vo[k];
        }
        if (rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2] > 400) bike_rider_eject(bike);
    }
    return bits;
}

void bikes_collide(Bike *a, Bike *b, int soft_front, int tick) {
    const dReal *fb = dBodyGetPosition(b->bodies[BODY_FRAME]);
    const float frame_b[3] = {(float)fb[0], (float)fb[1], (float)fb[2]};
    if (!bounds_meet(dBodyGetPosition(a->bodies[BODY_FRAME]), frame_b, bike_reach(a) + bike_reach(b))) return;
    // The first touching pair of a tick gets joints. Once either bike has touched another in this
    // tick, later pairs use the capped penalty forces instead, so the order in which pairs are
    // tested matters.
    int mode = (a->bump_tick == tick || b->bump_tick == tick) ? CONTACT_PENALTY : CONTACT_JOINT;
    struct Part {
        CollisionShape *shape;
        int body;
        int soft;
        int front_bit;  // this part of a counts as a's front end
    } parts[] = {
        {a->front_wheel_shape, BODY_FRONT_WHEEL, 0, PART_FRONT_WHEEL},
        {a->rear_wheel_shape, BODY_REAR_WHEEL, soft_front, 0},
        {a->frame_shape, BODY_FRAME, soft_front, 0},
        {a->fork_upper_shape, BODY_STEERING, 0, 0},
        {a->fork_lower_shape, BODY_FORK_LOWER, 0, PART_FORK_LOWER},
        {a->swingarm_shape, BODY_SWINGARM, soft_front, 0},
        {a->rider_shape, BODY_RIDER, soft_front, 0},
    };
    int hit_b = 0, front_a = 0;
    for (const Part &p : parts) {
        if (!p.shape) continue;
        float pos[3], rot[9];
        dBodyID body = a->bodies[p.body];
        contact_body_pose(body, pos, rot);
        int bits = bike_collide_hull(b, p.shape, body, pos, rot, mode, p.soft);
        hit_b |= bits;
        if (bits) front_a |= p.front_bit;
    }
    if (!hit_b) return;
    float speed_a = frame_speed(a), speed_b = frame_speed(b);
    // A front part of a touched b, and the same part of b was touched, though not necessarily in
    // one contact. Each bike moving at 10 or more then gets its own timer, and fmax keeps a longer
    // one that is already running.
    if (front_a & hit_b) {
        if (speed_a >= 10) a->bump_timer = std::fmax(a->bump_timer, 192.0f);
        if (speed_b >= 10) b->bump_timer = std::fmax(b->bump_timer, 192.0f);
    } else if (!front_a) {
        // Only b's front end ran into a, so b alone is bumped, provided a has not crashed and
        // moves at 5 or more. The last branch is the mirror case for a. If neither front end is
        // involved, no timer changes.
        if ((hit_b & (PART_FRONT_WHEEL | PART_FORK_LOWER)) && a->crash_counter < 1 && speed_a >= 5 && speed_b >= 10)
            b->bump_timer = std::fmax(b->bump_timer, 256.0f);
    } else {
        if (b->crash_counter < 1 && speed_b >= 5 && speed_a >= 10) a->bump_timer = std::fmax(a->bump_timer, 256.0f);
    }
    // Set after any touch, with or without a timer, because the choice of mode above reads it for
    // later pairs in the same tick.
    a->bump_tick = b->bump_tick = tick;
}

int bike_collide_hook(Bike *) { return 0; }
