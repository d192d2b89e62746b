// The 45 built-in motorcycles: their geometry, masses, suspension ranges,
// gearing, engine torque curves, rider proportions and asset names. The
// records are read-only; a bike copies its model when it is built and every
// physics law reads its own copy.
#pragma once

// Units: feet, slugs, lbf, lbf ft, radians. Model space: x to the rider's
// right, +y up, -z forward.
struct WheelSpec {
    float position[3];  // the axle
    float ring_radius;  // axle to the middle of the tyre's tube
    float tube_radius;
    float tyre_mass;
    float hub_radius;
    float hub_mass;
};

enum { BIKE_TORQUE_POINTS = 50, BIKE_GEARS = 6, BIKE_BONE_CENTRE_FLOATS = 30 };

struct BikeModel {
    const char *name;
    const char *engine_class;  // points at engine_class_text
    WheelSpec front_wheel;
    WheelSpec rear_wheel;
    float frame_position[3];
    float frame_mass;
    float frame_box[3];
    float steering_position[3];
    float swingarm_position[3];
    float swingarm_pivot[3];
    float fork_lower_position[3];
    float fork_leg_spacing;
    float fork_length;
    float fork_mass;
    float fork_spring_range[2];
    float fork_preload_range[2];
    float fork_air_gap_range[2];
    float fork_compression_damping;
    float fork_rebound_damping;
    float fork_travel;
    float swingarm_mass;
    float shock_spring_range[2];
    float shock_preload_range[2];
    float shock_compression_damping;
    float shock_rebound_damping;
    float swingarm_max_angle;
    float linkage_ratio_extended;
    float linkage_ratio_compressed;
    float primary_ratio;
    float countershaft_teeth;
    float rear_sprocket_teeth;
    float gear_ratios[BIKE_GEARS];  // 0 or less: no such gear
    float engine_inertia;
    float clutch_stiffness;
    float clutch_damping;
    float closed_throttle_torque[BIKE_TORQUE_POINTS];  // every 500 rpm from 0
    float full_throttle_torque[BIKE_TORQUE_POINTS];
    float downshift_rpm;
    float upshift_rpm;
    float rev_limit_rpm;
    float rider_slide_axis[3];
    float rider_position[3];
    float rider_slide_min;
    float rider_slide_max;
    float rider_mass;
    const char *frame_model_name;
    const char *frame_shape_name;
    const char *bike_texture_name;
    const char *fork_upper_model_name;
    const char *fork_upper_shape_name;
    const char *fork_lower_model_name;
    const char *fork_lower_shape_name;
    const char *swingarm_model_name;
    const char *swingarm_shape_name;
    const char *front_wheel_model_name;
    const char *front_wheel_shape_name;
    const char *rear_wheel_model_name;
    const char *rear_wheel_shape_name;
    const char *wheels_texture_name;
    const char *head_model_name;
    const char *helmet_texture_name;
    const char *body_model_name;
    const char *body_fp_model_name;
    const char *rider_shape_name;
    const char *body_texture_name;
    const char *side_plates_model_name;
    const char *front_plate_model_name;
    const char *rider_plate_model_name;
    float head_point[3];  // relative to the rider body
    float left_shoulder[3];
    float right_shoulder[3];
    float left_hip[3];
    float right_hip[3];
    float left_grip[3];  // relative to the steering body
    float right_grip[3];
    float left_peg[3];  // relative to the frame body
    float right_peg[3];
    float upper_arm_length;
    float forearm_length;
    float thigh_length;
    float shin_length;
    const float *rider_bone_centres;  // nine bones of the rider body, then three zeros
    char engine_class_text[8];
};

enum { BIKE_MODEL_COUNT = 45, BIKE_MODEL_ALIAS_COUNT = 4 };

struct BikeModelAlias {
    const char *old_name;
    const char *name;
};
extern const BikeModelAlias bike_model_aliases[BIKE_MODEL_ALIAS_COUNT];

// The models in list order, ended by a null entry.
const BikeModel *const *bike_model_list();
// Exact, case-sensitive match in list order; null when none.
const BikeModel *bike_model_find(const char *name);
// The model name an old name stands for, or the name itself.
const char *bike_model_alias_resolve(const char *name);

// Number of usable gears: the ratios before the first missing one.
int bike_model_gear_count(const BikeModel *model);
// Engine torque from the two curves at an engine speed (linear between the
// 500 rpm points, the end points beyond the table) and a throttle 0..1.
float bike_model_torque(const BikeModel *model, float rpm, float throttle);
