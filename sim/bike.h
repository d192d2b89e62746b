// The bike record: one per occupied race slot, a copy of its built-in model
// as seven rigid bodies joined by six joints in the physics world, with its
// controls, drivetrain, suspension and riding settings, race bookkeeping,
// crash state and drawing assets. Building, freeing, resetting to the model
// pose, moving and enabling all of a bike's bodies together.
#pragma once
#include <ode/ode.h>
#include "core/texture.h"
#include "core/util.h"
#include "sim/bike_models.h"

struct CollisionShape;
struct Mesh;

// One point of a racing line or the auto pilot's path.
struct PathPoint {
    float x, y, z;
    float speed;  // negative while neither wheel touches the ground
    float lean;
};

// A tyre's last contact with the ground, written by the contact model every
// tick; depth <= 0 means nothing touched in the last tick.
struct WheelContact {
    float point[3];
    float velocity[3];  // of the wheel at the point
    float normal[3];    // unit
    float depth;
    dJointFeedback feedback;  // of the tyre's contact joint
};

struct Wheel {
    dBodyID body;
    float axle[3];  // in body coordinates, always (1, 0, 0)
    float ring_radius;
    float tube_radius;
    WheelContact contact;
};

struct WheelPrint {
    float x, z;
    float push_x, push_z;
};

enum {
    BIKE_BODIES = 7,
    BIKE_JOINTS = 6,
    BIKE_WHEEL_PRINTS = 1024,
    BIKE_RIDER_TRACK = 4,
};

// Body order.
enum { BODY_FRAME, BODY_FRONT_WHEEL, BODY_REAR_WHEEL, BODY_STEERING, BODY_FORK_LOWER, BODY_SWINGARM, BODY_RIDER };
// Joint order.
enum { JOINT_FRONT_AXLE, JOINT_REAR_AXLE, JOINT_STEERING, JOINT_FORK, JOINT_SWINGARM, JOINT_RIDER };

// Riding-assist bits of Bike::flags.
enum {
    BIKE_FLAG_AIR_STEERING = 1,     // keep steering torque with the front wheel in the air
    BIKE_FLAG_WHEELIE_CUT = 2,      // cut drive torque in a wheelie
    BIKE_FLAG_STOPPIE_GUARD = 4,    // release the front brake with the rear wheel in the air
    BIKE_FLAG_FRONT_ANTILOCK = 8,
    BIKE_FLAG_REAR_ANTILOCK = 16,
    BIKE_FLAG_AUTO_SHIFT = 32,
    BIKE_FLAG_DAB_WHEN_STOPPED = 64,
    BIKE_FLAG_ARCADE = 128,
};

// The auto pilot's working values; the auto pilot gives them meaning.
struct BikeAutoPilot {
    int reference_tick;  // -1000000 after a reset
    int personality;     // 0 = no auto pilot drives the bike
};

struct Bike {
    // 1. The model copy; every physics law reads these values.
    BikeModel model;

    // 2-4. Bodies, joints and the joints' force feedback.
    dBodyID bodies[BIKE_BODIES];
    dJointID joints[BIKE_JOINTS];
    dJointFeedback joint_feedback[BIKE_JOINTS];

    // 5. Front then rear.
    Wheel wheels[2];

    // 6. Control inputs.
    float throttle, clutch, front_brake, rear_brake, steer, sit, dab, pivot, lean;

    // 7. Drivetrain.
    int gear;  // index into gear_ratios, 0 = first gear (there is no neutral)
    float shift_input;
    float clutch_phase;  // radians
    float engine_speed;  // rad/s
    float engine_inertia;
    float final_ratio;

    // 8. Suspension in model units, rider springs 0..1.
    float fork_compression, fork_rebound, fork_spring, fork_preload, fork_air_gap;
    float shock_compression, shock_rebound, shock_spring, shock_preload;
    float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;

    // 9. Race progress, line recording and auto pilot.
    int gates_passed;
    DynArray gate_times;      // int32 ticks
    DynArray line_record[2];  // PathPoint
    DynArray path;            // PathPoint
    BikeAutoPilot autopilot;

    // 10.
    float total_mass;

    // 11. Riding settings, named after their setup keys.
    float roll_damping, leveling, roll_limit_factor, roll_limit_angle;
    float steering_damping, steering_strength, max_steering_force, direct_steering;
    float slow_damping_speed, slow_damping_factor, land_damping_falloff, land_damping_factor;
    float auto_clutch_rpms, brake_torque, rear_brake_torque, max_dab_speed;
    float full_lock_speed, restricted_lock_speed, restricted_lock;

    // 12. Assets. Shapes are private copies owned by the bike.
    Mesh *frame_model, *fork_upper_model, *fork_lower_model, *swingarm_model;
    Mesh *front_wheel_model, *rear_wheel_model, *head_model, *body_model, *body_fp_model;
    Mesh *side_plates_model, *front_plate_model, *rider_plate_model;
    CollisionShape *frame_shape, *fork_upper_shape, *fork_lower_shape, *swingarm_shape;
    CollisionShape *front_wheel_shape, *rear_wheel_shape, *rider_shape;
    TextureId bike_texture, bike_normal, bike_specular;
    TextureId wheels_texture, wheels_normal, wheels_specular;
    TextureId helmet_texture, helmet_normal, helmet_specular;
    TextureId gear_texture, gear_normal, gear_specular;
    TextureId number_plate_texture;
    float number_background[3], number_foreground[3];  // 0..255

    // 13-14.
    char race_number[8];
    int slot;

    // 15. Crash and contact state.
    int bump_tick;  // -1 after reset
    int incident;
    float land_damping_now;
    int crash_counter;  // ticks, 0 = riding
    float free_feet[2][2][3];  // per foot: position, velocity
    float rider_track[BIKE_RIDER_TRACK][3];  // rider velocity by tick mod 4
    int finished;
    float bump_timer;

    // 16. Frame state.
    float frame_positions[BIKE_BODIES][3];
    float saved_linear[BIKE_BODIES][3];
    float saved_angular[BIKE_BODIES][3];

    // 17. Wheel prints for ruts.
    WheelPrint prints[BIKE_WHEEL_PRINTS];
    int print_read, print_write;

    // 18.
    unsigned char flags;
};

// Builds a bike of the named model in the shell's physics world. A name that
// is no model falls back (and says so). Texture names may be null.
Bike *bike_create(const char *model_name, int slot, const char *race_number, const char *gear_texture,
                  const char *helmet_texture, const char *bike_texture, const char *wheels_texture);
void bike_free(Bike *bike);
// Back to the model pose at rest, controls and race state cleared.
void bike_reset(Bike *bike);
void bike_translate(Bike *bike, float dx, float dy, float dz);
void bike_disable_bodies(Bike *bike);
void bike_enable_bodies(Bike *bike);
void bike_setup_defaults(Bike *bike);
void bike_set_wheel_mass(dBodyID wheel, const WheelSpec *spec);

// The model bike_create uses for a name: the exact match, else the first
// model containing "125" (when the name does) or "250f", else the first.
const BikeModel *bike_model_for_create(const char *name);

// path up to its last '.', the skin's text from its first '-' up to the next
// '-', then extension; null when any part is missing. Caller frees.
char *bike_skin_variant_name(const char *path, const char *skin, const char *extension);
// A part model for a skin: the skin's variant of the model (its text
// between the first two '-'), also looked for beside the skin; the plain
// model when the skin names no variant. Null when missing (said aloud when
// warn is set).
Mesh *bike_load_model_for_skin(const char *model_name, const char *skin, int warn);
// Normal and specular maps of a skin ("_norm" / "_spec" with .seq, .png,
// .ppm), falling back to the default name's; 0 unless normal maps are on.
TextureId bike_load_normal_map(const char *skin, const char *default_name);
TextureId bike_load_specular_map(const char *skin, const char *default_name);
// The graphics setting that turns normal and specular maps on.
extern int bike_normal_maps_enabled;
