// What the contact model's two halves (sphere shapes, terrain) share: the
// finite check and sphere placing.
#pragma once
#include "sim/contact.h"

// 1 when all n values are finite.
bool contact_finite(const float *v, int n);

// The shape's spheres in world positions (world = R local + position). A
// private copy is overwritten from its cached source; any other shape is
// placed into scratch list `scratch` (0 or 1), valid until its next use.
const ShapeSphere *contact_shape_place(CollisionShape *shape, const float position[3], const float rotation[9],
                                       int scratch);
