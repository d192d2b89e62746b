// The collision shapes: the seven generic bike shapes (frame, fork upper and
// lower, swingarm, both wheels, rider) laid out on the built-in bikes' shared
// geometry, and the start gate's drop plate. Plain text, the same bytes on
// every machine: their digest is checked at start-up.
#include "core/shapes.h"
#include "sim/bike_models.h"
#include "tools/datagen/datagen.h"
#include <string>
#include <vector>

namespace {

using Spheres = std::vector<ShapeSphere>;

// Contact properties by part: hard metal and plastic, the tyres as the tube
// spheres of the contact model, the rider a little softer.
const float body_mu = 0.6f, body_kp = 8000, body_kd = 600;
const float tyre_mu = 1.0f, tyre_kp = 25000, tyre_kd = 2500;
const float rider_mu = 0.5f, rider_kp = 5000, rider_kd = 500;

void add(Spheres &s, float x, float y, float z, float radius, float mu, float kp, float kd) {
    s.push_back({x + 0.0f, y + 0.0f, z + 0.0f, radius, mu, kp, kd});  // + 0 turns -0 into 0 for the text
}

// A left/right pair at +-x.
void add_pair(Spheres &s, float x, float y, float z, float radius, float mu, float kp, float kd) {
    add(s, -x, y, z, radius, mu, kp, kd);
    add(s, x, y, z, radius, mu, kp, kd);
}

// Positions relative to a body at `origin` (all bodies start unrotated).
struct Rel {
    float x, y, z;
};
Rel rel(const float p[3], const float origin[3]) { return {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]}; }

Spheres frame_shape(const BikeModel &m) {
    Spheres s;
    const float *o = m.frame_position;
    Rel head = rel(m.steering_position, o);
    add(s, 0, head.y - 0.12f, head.z + 0.14f, 0.3f, body_mu, body_kp, body_kd);  // head tube
    add(s, 0, 0.85f, -0.75f, 0.45f, body_mu, body_kp, body_kd);                 // tank
    add(s, 0, 0.95f, 0.45f, 0.4f, body_mu, body_kp, body_kd);                   // seat
    add(s, 0, 1.0f, 1.2f, 0.35f, body_mu, body_kp, body_kd);                    // seat tail
    add(s, 0, 1.05f, 1.95f, 0.3f, body_mu, body_kp, body_kd);                   // rear fender
    add(s, 0, -0.35f, -0.35f, 0.55f, body_mu, body_kp, body_kd);                // engine
    add(s, 0, -0.75f, -0.2f, 0.3f, body_mu, body_kp, body_kd);                  // skid plate
    add_pair(s, 0.5f, 0.55f, -1.05f, 0.3f, body_mu, body_kp, body_kd);          // radiator shrouds
    add_pair(s, 0.45f, 0.5f, 0.9f, 0.28f, body_mu, body_kp, body_kd);           // side panels
    add_pair(s, m.right_peg[0], m.right_peg[1], m.right_peg[2], 0.12f, body_mu, body_kp, body_kd);  // footpegs
    return s;
}

Spheres fork_upper_shape(const BikeModel &m) {
    Spheres s;
    const float *g = m.right_grip;
    add_pair(s, g[0], g[1], g[2], 0.15f, body_mu, body_kp, body_kd);                   // grips
    add_pair(s, g[0] * 0.5f, g[1] - 0.04f, g[2] - 0.03f, 0.18f, body_mu, body_kp, body_kd);  // bar
    add(s, 0, g[1] - 0.1f, g[2] - 0.05f, 0.2f, body_mu, body_kp, body_kd);             // bar clamp
    add(s, 0, 0.45f, -0.45f, 0.35f, body_mu, body_kp, body_kd);                        // number plate
    // the upper fork tubes, down the steering axis from the head
    Rel down = rel(m.fork_lower_position, m.steering_position);
    float half = m.fork_leg_spacing * 0.5f;
    add_pair(s, half, 0, 0, 0.18f, body_mu, body_kp, body_kd);
    add_pair(s, half, down.y * 0.4f, down.z * 0.4f, 0.18f, body_mu, body_kp, body_kd);
    return s;
}

Spheres fork_lower_shape(const BikeModel &m) {
    Spheres s;
    const float *o = m.fork_lower_position;
    Rel axle = rel(m.front_wheel.position, o);
    float half = m.fork_leg_spacing * 0.5f;
    add_pair(s, half, 0.1f, 0.05f, 0.15f, body_mu, body_kp, body_kd);
    add_pair(s, half, axle.y * 0.5f, axle.z * 0.5f, 0.15f, body_mu, body_kp, body_kd);
    add_pair(s, half, axle.y + 0.1f, axle.z + 0.05f, 0.15f, body_mu, body_kp, body_kd);  // fork feet
    float tyre_top = axle.y + m.front_wheel.ring_radius + m.front_wheel.tube_radius;
    add(s, 0, tyre_top + 0.15f, axle.z - 0.05f, 0.22f, body_mu, body_kp, body_kd);       // front fender
    return s;
}

Spheres swingarm_shape(const BikeModel &m) {
    Spheres s;
    const float *o = m.swingarm_position;
    Rel pivot = rel(m.swingarm_pivot, o), axle = rel(m.rear_wheel.position, o);
    float half = m.frame_box[0] * 0.5f;
    const float at[3] = {0.15f, 0.5f, 0.85f};
    for (float t : at)
        add_pair(s, half, pivot.y + (axle.y - pivot.y) * t, pivot.z + (axle.z - pivot.z) * t, 0.14f, body_mu,
                 body_kp, body_kd);
    return s;
}

// cos(k pi / 8), written out so that the bytes never depend on the C
// library's trigonometry.
float cos16(int k) {
    static const float c[5] = {1.0f, 0.9238795f, 0.7071068f, 0.3826834f, 0.0f};
    k %= 16;
    if (k <= 4) return c[k];
    if (k <= 8) return -c[8 - k];
    if (k <= 12) return -c[k - 8];
    return c[16 - k];
}

// The tyre as a ring of 16 tube-sized spheres about the axle (x), the first
// on top.
Spheres wheel_shape(const WheelSpec &w) {
    Spheres s;
    for (int k = 0; k < 16; k++)
        add(s, 0, w.ring_radius * cos16(k), w.ring_radius * cos16(k + 12), w.tube_radius, tyre_mu, tyre_kp,
            tyre_kd);
    return s;
}

Spheres rider_shape(const BikeModel &m) {
    Spheres s;
    add(s, m.head_point[0], m.head_point[1], m.head_point[2], 0.45f, rider_mu, rider_kp, rider_kd);  // helmet
    add(s, 0, 0.45f, -0.5f, 0.5f, rider_mu, rider_kp, rider_kd);                                     // chest
    add(s, 0, -0.05f, 0.15f, 0.5f, rider_mu, rider_kp, rider_kd);                                    // belly
    add_pair(s, m.right_hip[0], m.right_hip[1], m.right_hip[2], 0.4f, rider_mu, rider_kp, rider_kd); // hips
    return s;
}

// The start gate's plate: hinged at the statue's origin, 3 ft long towards
// the riders (+z), 3.2 ft wide; it lies flat once dropped.
Spheres startgate_shape() {
    Spheres s;
    const float xs[5] = {-1.6f, -0.8f, 0, 0.8f, 1.6f}, zs[3] = {0.5f, 1.5f, 2.5f};
    for (float z : zs)
        for (float x : xs) add(s, x, 0, z, 0.35f, 0.5f, 20000, 1000);
    return s;
}

void put(DataGen &g, const char *name, const Spheres &s) {
    datagen_archive_add(g, name + 1, shape_format(s.data(), (int)s.size()));
}

}  // namespace

void gen_shapes(DataGen &g) {
    // Every built-in model shares this geometry.
    const BikeModel &m = *bike_model_list()[0];
    put(g, "@generic_frame.shp", frame_shape(m));
    put(g, "@generic_fork_upper.shp", fork_upper_shape(m));
    put(g, "@generic_fork_lower.shp", fork_lower_shape(m));
    put(g, "@generic_swingarm.shp", swingarm_shape(m));
    put(g, "@front_wheel.shp", wheel_shape(m.front_wheel));
    put(g, "@rear_wheel.shp", wheel_shape(m.rear_wheel));
    put(g, "@generic_rider.shp", rider_shape(m));
    put(g, "@startgate.shp", startgate_shape());
}
