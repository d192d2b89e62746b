// The player's bike setup: the 52 setting records (bike, rider, appearance,
// handling, assists, brakes and gearing, suspension clickers, rider
// springs), their keys in "@config" and in the setup files under
// "@setups/", the "Stability" master setting with its six-level table, the
// appearance lists built from the texture files found, and pushing the whole
// setup into a bike.
#pragma once
#include "core/settings.h"
#include <string>
#include <vector>

struct Bike;
struct Stream;

extern SettingChoice setup_bike;    // "Bike": the 45 built-in models
extern SettingString setup_name;    // "Name", at most 63 characters
extern SettingString setup_number;  // "Number", at most 3 characters
extern SettingChoice setup_rider_texture;  // "Riding Gear"
extern SettingChoice setup_head_texture;   // "Helmet"
extern SettingChoice setup_bike_texture;   // "Bike Graphics"
extern SettingChoice setup_wheel_texture;  // "Wheel Graphics"

extern SettingFloat setup_stability;
// The fifteen handling settings that "Stability" fills, in its table's order.
extern SettingFloat setup_leveling;
extern SettingFloat setup_roll_damping;
extern SettingFloat setup_roll_limit_angle;   // degrees
extern SettingFloat setup_roll_limit_factor;
extern SettingFloat setup_steering_damping;
extern SettingFloat setup_steering_strength;
extern SettingFloat setup_direct_steering;
extern SettingFloat setup_max_steering_force;
extern SettingFloat setup_slow_damping_speed;
extern SettingFloat setup_slow_damping_factor;
extern SettingFloat setup_land_damping_falloff;
extern SettingFloat setup_land_damping_factor;
extern SettingFloat setup_full_lock_speed;
extern SettingFloat setup_restricted_lock_speed;
extern SettingFloat setup_restricted_lock;    // "Restricted Lock Angle", degrees
enum { SETUP_STABILITY_SETTINGS = 15, SETUP_STABILITY_LEVELS = 6 };
extern SettingFloat *const setup_stability_settings[SETUP_STABILITY_SETTINGS];

extern SettingChoice setup_arcade;           // "Arcade Physics"
extern SettingChoice setup_front_brake;      // "Front Brake": Normal, Antilock
extern SettingChoice setup_rear_brake;       // "Rear Brake"
extern SettingChoice setup_stop_wheelies;    // No, Yes, Front Only
extern SettingChoice setup_auto_shift;       // "Automatic Shifting"
extern SettingChoice setup_auto_dab;         // "Dab When Stopped"
extern SettingChoice setup_sticky_dab;       // "Sticky Sit/Dab"
extern SettingChoice setup_reverse_steering; // "Reversed Steering"
extern SettingChoice setup_lean_indicator;   // "Lean Indicator"

extern SettingFloat setup_auto_clutch_rpms;
extern SettingFloat setup_brake_torque;       // "Braking Torque (Front)"
extern SettingFloat setup_rear_brake_torque;  // "Braking Torque (Rear)"
extern SettingFloat setup_max_dab_speed;      // "Max Dab Speed (MPH)"
extern SettingFloat setup_front_sprocket;     // "Countershaft Sprocket", teeth offset
extern SettingFloat setup_rear_sprocket;      // "Rear Sprocket"
extern SettingFloat setup_fork_compression;
extern SettingFloat setup_fork_rebound;
extern SettingFloat setup_fork_spring_rate;
extern SettingFloat setup_fork_preload;
extern SettingFloat setup_fork_oil_level;
extern SettingFloat setup_shock_compression;
extern SettingFloat setup_shock_rebound;
extern SettingFloat setup_shock_spring_rate;
extern SettingFloat setup_shock_preload;
extern SettingFloat setup_rider_yspring;
extern SettingFloat setup_rider_ydamping;
extern SettingFloat setup_rider_zspring;
extern SettingFloat setup_rider_zdamping;
extern SettingFloat setup_rider_mass_distribution;

// Set by the multiplayer client while the race server forbids arcade
// physics ("no_arcade"): bike_apply_setup then gives the bike 0.
extern int setup_no_arcade;

// Puts all 52 records back to their built-in values (the appearance lists
// are kept; each choice goes to its first option).
void setup_reset_defaults();

// 1 when key is one of the 52 setup keys (the value is taken when it fits,
// else the setting keeps its value), 0 otherwise.
int setup_set_key(const char *key, const char *value);
// The 52 lines in table order.
void setup_write(Stream *s);
void setup_write_text(std::string *out);
// Fills the fifteen handling settings from the stability table at
// "Stability" s (a whole number 0..100), between its six levels.
void setup_apply_stability(int stability);

// Setup files "@setups/" + name. A name is refused (0) when it is empty,
// holds '/', '\' or "..", or makes the whole name longer than 1023
// characters. Reading passes every line that holds '=' to setup_set_key and
// returns 1 when the file opened; writing replaces the file through a new one
// and returns 1 when it was written.
int setup_file_name(const char *name, std::string *file);
int setup_file_read(const char *name);
int setup_file_write(const char *name);
void setup_read_stream(Stream *s);

// An appearance list: texture paths ("@" + indexed name, null for
// "default") and the option texts beside them.
struct TextureVariants {
    std::vector<const char *> paths;
    std::vector<const char *> names;
};
extern TextureVariants setup_rider_textures;
extern TextureVariants setup_head_textures;
extern TextureVariants setup_bike_textures;
extern TextureVariants setup_wheel_textures;
// Rebuilds one list: "default", then every indexed ".png" (not "_norm.png",
// not "_spec.png") whose base name begins with prefix, named by the rest of
// the base name without ".png".
void texture_variants_list(TextureVariants *list, const char *prefix);
// Makes the list the choice's options; the value stays when it still names
// an option, else 0.
void setup_texture_choice_attach(SettingChoice *choice, TextureVariants *list);
// The texture prefix of a model's bike graphics ("@crf250.png" gives
// "crf250-"); "" for an unknown model.
std::string setup_bike_texture_prefix(const char *model_name);
// Start-up step 10: the four appearance lists and choices.
void setup_textures_build();
// After the "Bike" choice changed: its graphics list for the new bike, and
// "Bike Graphics" back to its first option.
void setup_bike_textures_rebuild();

// Keeps the two control settings bike_apply_controls reads every tick
// ("Reversed Steering", "Sticky Sit/Dab") in step with their records.
void setup_control_flags_sync();
// Pushes the whole setup into one bike through the bike's setters.
void bike_apply_setup(Bike *bike);
