// The riding harness: a flat terrain, one bike stepped in the race step's
// order, the log routed to a file, and telemetry lines.
#include "tests/support/riding.h"
#include "core/model.h"

#include "platform/vexa_log.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/contact.h"
#include "sim/drivetrain.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tests/support/files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Steps a single bike over level ground. riding_flat_terrain has to fill current_terrain before a
// RidingHarness is built, because the constructor already reads ground heights to set the bike
// down. Each step runs the script, terrain collision, world step and bike step in a fixed order,
// and run repeats this until the ticks are done or state finds a value that is not finite. A
// RidingLog alive during the ride sends the log to a file and can pick the physics lines out of
// it.
void riding_flat_terrain(float height) {
    Terrain *t = current_terrain;
    terrain_free(t);
    t->n = 7;
    // With n = 7 this is 2^8 + 1 = 257 height points a side, so the world is 256 * 2 = 512 units
    // wide.
    t->size = (1 << (t->n + 1)) + 1;
    t->cell = 2;
    t->tile_size = 2 * t->cell;
    t->world_size = (t->size - 1) * t->cell;
    t->min_height = t->max_height = height;
    t->heights = (float *)malloc(sizeof(float) * t->size * t->size);
    for (int k = 0; k < t->size * t->size; k++) t->heights[k] = height;
    int tiles = terrain_tiles(t);
    // Zero-filled, so each tile refers to material 0, the one set up below.
    t->tilemap = (uint8_t *)calloc((size_t)tiles * tiles, 1);
    t->material_count = 1;
    // Dry dirt: grip falls off slowly as the tyre slides faster.
    TileType &dirt = t->materials[0];
    const float friction[4] = {1.30f, 1.20f, 1.05f, 0.95f}, speeds[4] = {2, 15, 40, 80};
    for (int k = 0; k < 4; k++) {
        dirt.friction[k] = friction[k];
        dirt.friction_speed[k] = speeds[k];
    }
    dirt.roll_a[0] = 4, dirt.roll_b[0] = 14, dirt.roll_speed[0] = 1;
    dirt.roll_a[1] = 5, dirt.roll_b[1] = 16, dirt.roll_speed[1] = 60;
    t->change_counter = 1;
}

void riding_terrain_free() { terrain_free(current_terrain); }

RidingLog::RidingLog(const std::string &p) : path(p) {
    // The reset comes before the variable is set and the first message is written, so that this
    // message opens the log at the new path.
    vexa_log_reset_for_tests();
    setenv("VEXA_LOGFILE", path.c_str(), 1);
    vexa_log("riding log\n");
}

RidingLog::~RidingLog() {
    vexa_log(nullptr);
    unsetenv("VEXA_LOGFILE");
    vexa_log_reset_for_tests();
}

std::vector<std::string> RidingLog::physics_lines() {
    // Closes the log so that buffered lines are in the file before it is read.
    vexa_log(nullptr);
    std::vector<std::string> out;
    std::istringstream in(test_read_file(path));
    std::string line;
    while (std::getline(in, line))
        if (line.find("physics (") != std::string::npos) out.push_back(line);
    return out;
}

RidingHarness::RidingHarness(const char *model, float x, float z) {
    if (!physics_world) {
        physics_world_create();
        // Remembered so that the destructor destroys only a world made here and leaves one that
        // already existed.
        own_world = true;
    }
    bike = bike_create(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_step_race = BikeStepRace{0, 0, 0, nullptr};
    place(x, z, 0.02f);
}

RidingHarness::~RidingHarness() {
    // The bike and the contacts belong to the world, so both go before the world is destroyed.
    bike_free(bike);
    dJointGroupEmpty(physics_contacts);
    if (own_world) physics_world_destroy();
    // The model cache keeps what the bike loaded; each ride starts afresh.
    model_reset_for_tests();
}

void RidingHarness::place(float x, float z, float clearance) {
    const dReal *f = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    float lowest = 1e30f, ground = -1e30f;
    for (const Wheel &w : bike->wheels) {
        const dReal *p = dBodyGetPosition(w.body);
        // The position this wheel will have after the move: its offset from the frame added to the
        // target. The ground is sampled there, not under the bike's present place.
        float dx = (float)(p[0] - f[0]) + x, dz = (float)(p[2] - f[2]) + z;
        lowest = std::fmin(lowest, (float)p[1] - w.ring_radius - w.tube_radius);
        ground = std::fmax(ground, terrain_height(current_terrain, dx, dz));
    }
    // Sets the lowest tyre point at the given clearance above the highest ground found under the
    // wheels. With ground 0, clearance 0.02 and lowest 0.5 the bike moves by -0.48 in height.
    bike_translate(bike, x - (float)f[0], ground + clearance - lowest, z - (float)f[2]);
}

void RidingHarness::turn(float yaw) {
    // Forward is -z: turning it to (sin yaw, 0, -cos yaw) is a rotation of
    // -yaw about +y.
    const dReal up[3] = {0, 1, 0};
    rotate_about_frame(up, -yaw);
}

void RidingHarness::lean(float angle) {
    // The frame's z axis points backwards: a positive turn about it tips the
    // bike's up axis towards its left.
    const dReal *r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
    // ODE stores a rotation as rows of four values, so elements 2, 6 and 10 form the third column,
    // the frame's z axis in world coordinates.
    const dReal back[3] = {r[2], r[6], r[10]};
    rotate_about_frame(back, angle);
}

// Moves the bodies as one rigid group about the frame's position, which keeps their distances and
// relative angles and so leaves the joints undisturbed. Velocities are not turned: a bike already
// moving keeps its old direction of travel.
void RidingHarness::rotate_about_frame(const dReal axis[3], double angle) {
    const dReal *f = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    // A copy is needed because f points at the frame's live position, which changes when the loop
    // moves the frame itself.
    double c[3] = {f[0], f[1], f[2]};
    dMatrix3 turn_r;
    dRFromAxisAndAngle(turn_r, axis[0], axis[1], axis[2], angle);
    for (dBodyID b : bike->bodies) {
        const dReal *p = dBodyGetPosition(b);
        dVector3 d = {p[0] - c[0], p[1] - c[1], p[2] - c[2], 0}, out;
        dMultiply0_331(out, turn_r, d);
        dBodySetPosition(b, c[0] + out[0], c[1] + out[1], c[2] + out[2]);
        dMatrix3 r;
        // Multiplying from the left applies the turn in world axes, on top of the orientation the
        // body already has.
        dMultiply0_333(r, turn_r, dBodyGetRotation(b));
        dBodySetRotation(b, r);
    }
}

void RidingHarness::step() {
    // Runs first so that whatever the script changes takes effect in this same tick.
    if (script) script(*this);
    bike_step_race.tick = tick;
    // Contacts have to exist before the world step that uses them. They are emptied straight after
    // it, so that none carries over into the next tick.
    bike_collide_terrain(bike);
    // 128 ticks make one second of riding.
    dWorldStep(physics_world, 1.0 / 128);
    dJointGroupEmpty(physics_contacts);
    bike_physics_step(bike, 1);
    tick++;
    // tick has already been advanced, so with telemetry_every at 128 the first line appears at
    // tick 128, not at 0.
    if (telemetry_every > 0 && tick % telemetry_every == 0) print_state("");
}

bool RidingHarness::run(int ticks) {
    for (int k = 0; k < ticks; k++) {
        step();
        // Stops at the first bad tick, which leaves tick and the bike as they were when the values
        // broke down.
        if (!state().finite) return false;
    }
    return true;
}

RidingState RidingHarness::state() const {
    RidingState s;
    memset(&s, 0, sizeof s);
    s.tick = tick;
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame), *r = dBodyGetRotation(frame);
    for (int k = 0; k < 3; k++) s.position[k] = (float)p[k];
    s.speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The frame's z axis points backwards, hence the minus: an unturned bike with velocity (0, 0,
    // -10) gets +10.
    s.forward_speed = (float)-(v[0] * r[2] + v[1] * r[6] + v[2] * r[10]);
    const Wheel &rear = bike->wheels[1];
    // Outer radius times turning rate, the speed of the tread: 0.3 at 50 rad/s gives 15. Its gap
    // to forward_speed shows how much the rear wheel slips.
    s.rear_wheel_speed =
        (rear.ring_radius + rear.tube_radius) * (float)dJointGetHingeAngleRate(bike->joints[JOINT_REAR_AXLE]);
    s.lean = body_lean_angle(frame);
    s.fork = (float)dJointGetSliderPosition(bike->joints[JOINT_FORK]);
    s.swingarm = (float)dJointGetHingeAngle(bike->joints[JOINT_SWINGARM]);
    s.rpm = bike_rpm(bike);
    s.gear = bike->gear;
    s.crash_counter = bike->crash_counter;
    // Starts from the engine speed; one bad component in the bodies below is enough to turn it
    // false.
    s.finite = std::isfinite(s.rpm);
    for (dBodyID b : bike->bodies) {
        const dReal *values[4] = {dBodyGetPosition(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b),
                                  dBodyGetQuaternion(b)};
        for (const dReal *q : values)
            for (int k = 0; k < 3; k++)
                if (!std::isfinite(q[k])) s.finite = false;
    }
    return s;
}

void RidingHarness::print_state(const char *label) const {
    RidingState s = state();
    // The gear is printed plus one, so a stored 0 shows as gear 1.
    printf("%s t=%5d pos=(%8.2f %6.2f %8.2f) v=%6.2f fwd=%6.2f wheel=%6.2f lean=%6.3f fork=%6.3f arm=%6.3f "
           "rpm=%6.0f gear=%d crash=%d\n",
           label, s.tick, s.position[0], s.position[1], s.position[2], s.speed, s.forward_speed,
           s.rear_wheel_speed, s.lean, s.fork, s.swingarm, s.rpm, s.gear + 1, s.crash_counter);
}
