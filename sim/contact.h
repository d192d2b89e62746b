// Every contact a bike makes, decided here rather than by the physics
// library's own collision detection: the two tyres against the terrain's
// triangles (friction from the ground material, stiffness rising with
// compression, rolling resistance), part spheres against the terrain, sphere
// shapes (track objects, other bikes' parts) against all parts of a bike, and
// bike against bike with the bump timers. Each contact is a one-step joint in
// the shared contact group, or a pair of penalty forces between bikes that
// already touched in the same tick. The tyres' WheelContact records are
// rewritten every tick.
#pragma once
#include <ode/ode.h>
#include "sim/bike.h"

struct Terrain;
struct TileType;
struct CollisionShape;
struct ShapeSphere;

// The tick every contact joint lives for.
const float contact_dt = 1.0f / 128;

// Surface mode of every contact joint: soft ERP, soft CFM and the first-order
// friction approximation in both friction directions.
enum { CONTACT_SURFACE_MODE = 0x3018 };

// Surface mode of the bike's own springs (rider springs, ropes): soft ERP and
// soft CFM, no friction.
enum { CONTACT_SPRING_MODE = 0x18 };

// sphere_sphere_collide modes.
enum { CONTACT_TEST_ONLY = -1, CONTACT_JOINT = 0, CONTACT_PENALTY = 1 };

// Part bits of bike_collide_hull.
enum {
    PART_FRAME = 1,
    PART_FRONT_WHEEL = 2,
    PART_REAR_WHEEL = 4,
    PART_FORK_UPPER = 8,
    PART_FORK_LOWER = 16,
    PART_SWINGARM = 32,
    PART_RIDER = 64,
};

// A contact's spring kp (lbf/ft) and damper kd (lbf per ft/s) as one-step
// joint softness: ERP = dt kp / (dt kp + kd), CFM = 1 / (dt kp + kd). Both
// give 0 when dt kp + kd is not a positive finite number (no joint can be
// made from such a pair).
float contact_soft_erp(float kp, float kd);
float contact_soft_cfm(float kp, float kd);

// A one-step contact joint in the shared group between first and second
// (either may be null for the static world) with the surface mode given
// (CONTACT_SURFACE_MODE or CONTACT_SPRING_MODE), plus dContactFDir1 when fdir
// is given. The normal is used as it is (a rope's is not of unit length).
// Null, and no joint, when any value is not finite or kp and kd give no
// softness.
dJointID contact_joint_make(dBodyID first, dBodyID second, int mode, float mu, float kp, float kd,
                            const float point[3], const float normal[3], float depth, const float *fdir);

// Tyre spring and damper at compression q = min(1, depth / tube radius):
// with m = q^3, kp = 24000 m + 1000 and kd = 2300 m + 200.
void tyre_stiffness(float depth, float tube_radius, float *kp, float *kd);

// Friction coefficient of a material at sliding speed s, interpolated in
// squared speed between the curve's points (a zero speed ends the curve).
float tile_friction(const TileType *tile, float speed);
// Rolling resistance pair (a, b) of a material at rolling speed s,
// interpolated linearly in speed.
void tile_rolling_resistance(const TileType *tile, float speed, float *a, float *b);

// One contact found against the terrain or between spheres.
struct ContactHit {
    float point[3];
    float normal[3];  // unit
    float depth;      // > 0
};

// Deepest tyre penetration over the terrain triangles under the wheel.
int wheel_terrain_deepest(const Terrain *t, const Wheel *wheel, ContactHit *hit);
// First penetrating triangle in centre-out order, by the fast tyre test.
int wheel_terrain_first_hit(const Terrain *t, const Wheel *wheel, ContactHit *hit);
// Deepest penetration of a sphere (centre, radius) into the terrain.
int sphere_terrain_deepest(const Terrain *t, const float centre[3], float radius, ContactHit *hit);

// The tyre contact joint and rolling resistance of one wheel; rewrites the
// wheel's WheelContact (cleared, with its force record, when nothing
// touched). 1 on contact.
int wheel_terrain_contact(const Terrain *t, Wheel *wheel, float traction);

// Rotations below are 3 x 3, row-major (element 3r + c): world = R local +
// position. contact_body_pose gives a body's pose in that form.
void contact_body_pose(dBodyID body, float position[3], float rotation[9]);

// A joint for every sphere of the shape that touches the terrain (none when
// body is null). 1 when any touched.
int shape_terrain_contact(CollisionShape *shape, dBodyID body, const float position[3],
                          const float rotation[9], const Terrain *t);

// Overlap test of two spheres in world positions, and their contact by mode:
// CONTACT_TEST_ONLY, CONTACT_JOINT, or any other value for penalty forces.
// The record (may be null) receives point, body 1's velocity there, normal
// and depth. 1 when they overlap.
int sphere_sphere_collide(const ShapeSphere *s1, dBodyID b1, const ShapeSphere *s2, dBodyID b2, int mode,
                          WheelContact *record);
// Every sphere pair of two shapes; 0 when the bounding radii do not meet.
int shape_shape_collide(CollisionShape *shape1, dBodyID body1, const float position1[3], const float rotation1[9],
                        CollisionShape *shape2, dBodyID body2, const float position2[3], const float rotation2[9],
                        int mode);
// The shape's spheres against the tyre; gives the wheel a WheelContact when
// the terrain gave it none this tick.
int shape_wheel_collide(CollisionShape *shape, dBodyID body, const float position[3], const float rotation[9],
                        Wheel *wheel, int mode);

// The shape against every part of the bike; the PART_* bits it touched.
int bike_collide_hull(Bike *bike, CollisionShape *shape, dBodyID body, const float position[3],
                      const float rotation[9], int mode, int soft_front);
// Both tyres and all part shapes against current_terrain; throws a rider who
// lands on his head. Non-zero when anything touched.
int bike_collide_terrain(Bike *bike);
// A track object (body null when static) against the bike; throws a rider hit
// hard. Returns the PART_* bits touched.
int bike_collide_one_object(Bike *bike, CollisionShape *shape, dBodyID body, const float position[3],
                            const float rotation[9]);
// All parts of a against all parts of b at race tick `tick`, and the bump
// timers. With soft_front, b's front wheel and fork only test their contacts
// against a's rear wheel, frame, swingarm and rider.
void bikes_collide(Bike *a, Bike *b, int soft_front, int tick);
// The online collision list's hook for remote bikes: does nothing.
int bike_collide_hook(Bike *bike);
