// What the contact model's two halves (sphere shapes, terrain) share: the
// one-step joint maker and sphere placing.
#pragma once
#include "sim/contact.h"

// 1 when all n values are finite.
bool contact_finite(const float *v, int n);

// A contact joint in the shared group between first and second (either may
// be null for the static world) with mode CONTACT_SURFACE_MODE, plus
// dContactFDir1 when fdir is given. Null, and no joint, when any value is
// not finite or kp and kd give no softness.
dJointID contact_joint_make(dBodyID first, dBodyID second, float mu, float kp, float kd, const float point[3],
                            const float normal[3], float depth, const float *fdir);

// The shape's spheres in world positions (world = R local + position). A
// private copy is overwritten from its cached source; any other shape is
// placed into scratch list `scratch` (0 or 1), valid until its next use.
const ShapeSphere *contact_shape_place(CollisionShape *shape, const float position[3], const float rotation[9],
                                       int scratch);
