// The bike setup: its 52 records in one key table (reading, writing and
// defaults all walk it), the stability table and its blending, the setup
// files, the appearance lists from the texture files of the search path,
// and bike_apply_setup, which hands every record to the bike's setters.
#include "shell/bike_setup.h"
#include "core/files.h"
#include "core/stream.h"
#include "core/util.h"
#include "shell/config.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_models.h"
#include <cmath>
#include <cstring>

// Holds the player's bike setup in global setting records and carries it between text files and a
// bike. setup_keys ties each file key to its record, so one walk over it serves defaults, reading
// and writing. Reading passes each line to setup_set_key, which also runs the side effects: a bike
// key rebuilds the graphics list, and a stability key can blend fifteen other settings from a
// table. The appearance choices borrow their option arrays from TextureVariants lists, so a list
// has to be attached again after it is rebuilt. bike_apply_setup converts the values to the units
// of the bike's setters.
#define KV_UNSET_RECT {-1, -1, -1, -1}
#define KV_FLOAT(label, value, step, lo, hi) {label, value, step, lo, hi, KV_UNSET_RECT, 0, 0}
// The count comes from sizeof, so options must be a real array whose size is visible here; a
// pointer would give a wrong count.
#define KV_CHOICE(label, options, value) \
    {label, options, (int)(sizeof options / sizeof options[0]), value, KV_UNSET_RECT}

static const char *const no_yes[] = {"No", "Yes"};
static const char *const brake_options[] = {"Normal", "Antilock"};
static const char *const wheelie_options[] = {"No", "Yes", "Front Only"};
// Each appearance choice offers at least "default" before its list is built.
static const char *const default_only[] = {"default"};

static const char *const default_name = "Joe Motocross";
static const char *const default_number = "999";

// Starts without options; bike_choice_fill supplies them during static initialisation.
SettingChoice setup_bike = {"Bike", nullptr, 0, 0, KV_UNSET_RECT};
SettingString setup_name = {"Name", 63, default_name, 0, 1, KV_UNSET_RECT};
SettingString setup_number = {"Number", 3, default_number, 0, 1, KV_UNSET_RECT};
SettingChoice setup_rider_texture = KV_CHOICE("Riding Gear", default_only, 0);
SettingChoice setup_head_texture = KV_CHOICE("Helmet", default_only, 0);
SettingChoice setup_bike_texture = KV_CHOICE("Bike Graphics", default_only, 0);
SettingChoice setup_wheel_texture = KV_CHOICE("Wheel Graphics", default_only, 0);

// Each default stands twice, here as the starting value and in setup_keys as the value a reset
// restores. Change both together.
SettingFloat setup_stability = KV_FLOAT("Stability", 100, 1, 0, 100);
SettingFloat setup_leveling = KV_FLOAT("Leveling", 20, 1, 0, 100);
SettingFloat setup_roll_damping = KV_FLOAT("Roll Damping", 60, 1, 0, 100);
SettingFloat setup_roll_limit_angle = KV_FLOAT("Roll Limit Angle", 45, 1, 0, 180);
SettingFloat setup_roll_limit_factor = KV_FLOAT("Roll Limit Factor", 10, 1, 0, 64);
SettingFloat setup_steering_damping = KV_FLOAT("Steering Damping", 45, 1, 0, 100);
SettingFloat setup_steering_strength = KV_FLOAT("Steering Strength", 75, 1, 0, 100);
SettingFloat setup_max_steering_force = KV_FLOAT("Max Steering Force", 400, 5, 0, 1000);
SettingFloat setup_direct_steering = KV_FLOAT("Direct Steering", 1, 0.125, 0, 1);
SettingFloat setup_slow_damping_speed = KV_FLOAT("Slow Damping Speed", 40, 1, 0, 100);
SettingFloat setup_slow_damping_factor = KV_FLOAT("Slow Damping Factor", 2, 0.25, 1, 10);
SettingFloat setup_land_damping_falloff = KV_FLOAT("Landing Damping Falloff", 0.25, 0.0625, 0, 0.5);
SettingFloat setup_land_damping_factor = KV_FLOAT("Landing Damping Factor", 2, 0.25, 1, 3);
SettingFloat setup_full_lock_speed = KV_FLOAT("Full Lock Speed", 10, 1, 1, 100);
SettingFloat setup_restricted_lock_speed = KV_FLOAT("Restricted Lock Speed", 50, 1, 1, 100);
SettingFloat setup_restricted_lock = KV_FLOAT("Restricted Lock Angle", 7.5, 0.125, 0, 45);

SettingChoice setup_arcade = KV_CHOICE("Arcade Physics", no_yes, 1);
SettingChoice setup_front_brake = KV_CHOICE("Front Brake", brake_options, 1);
SettingChoice setup_rear_brake = KV_CHOICE("Rear Brake", brake_options, 0);
SettingChoice setup_stop_wheelies = KV_CHOICE("Stop Wheelies", wheelie_options, 0);
SettingChoice setup_auto_shift = KV_CHOICE("Automatic Shifting", no_yes, 1);
SettingChoice setup_auto_dab = KV_CHOICE("Dab When Stopped", no_yes, 1);
SettingChoice setup_sticky_dab = KV_CHOICE("Sticky Sit/Dab", no_yes, 0);
SettingChoice setup_reverse_steering = KV_CHOICE("Reversed Steering", no_yes, 1);
SettingChoice setup_lean_indicator = KV_CHOICE("Lean Indicator", no_yes, 1);

SettingFloat setup_auto_clutch_rpms = KV_FLOAT("Auto Clutch RPMs", 5000, 100, 0, 5000);
SettingFloat setup_brake_torque = KV_FLOAT("Braking Torque (Front)", 250, 10, 0, 500);
SettingFloat setup_rear_brake_torque = KV_FLOAT("Braking Torque (Rear)", 250, 10, 0, 500);
SettingFloat setup_max_dab_speed = KV_FLOAT("Max Dab Speed (MPH)", 20, 1, 5, 20);
SettingFloat setup_front_sprocket = KV_FLOAT("Countershaft Sprocket", 0, 1, -2, 2);
SettingFloat setup_rear_sprocket = KV_FLOAT("Rear Sprocket", 0, 1, -2, 2);
SettingFloat setup_fork_compression = KV_FLOAT("Fork Compression Damping", 50, 1, 0, 100);
SettingFloat setup_fork_rebound = KV_FLOAT("Fork Rebound Damping", 50, 1, 0, 100);
SettingFloat setup_fork_spring_rate = KV_FLOAT("Fork Spring Rate", 50, 1, 0, 100);
SettingFloat setup_fork_preload = KV_FLOAT("Fork Preload", 50, 1, 0, 100);
SettingFloat setup_fork_oil_level = KV_FLOAT("Fork Oil Level", 50, 1, 0, 100);
SettingFloat setup_shock_compression = KV_FLOAT("Shock Compression Damping", 50, 1, 0, 100);
SettingFloat setup_shock_rebound = KV_FLOAT("Shock Rebound Damping", 50, 1, 0, 100);
SettingFloat setup_shock_spring_rate = KV_FLOAT("Shock Spring Rate", 50, 1, 0, 100);
SettingFloat setup_shock_preload = KV_FLOAT("Shock Preload", 50, 1, 0, 100);
SettingFloat setup_rider_yspring = KV_FLOAT("Rider Vertical Spring", 50, 1, 0, 100);
SettingFloat setup_rider_ydamping = KV_FLOAT("Rider Vertical Damping", 50, 1, 0, 100);
SettingFloat setup_rider_zspring = KV_FLOAT("Rider Forward Spring", 50, 1, 0, 100);
SettingFloat setup_rider_zdamping = KV_FLOAT("Rider Forward Damping", 50, 1, 0, 100);
SettingFloat setup_rider_mass_distribution = KV_FLOAT("Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5);

// While set, bike_apply_setup turns arcade physics off whatever setup_arcade says. It has no entry
// in setup_keys, so setup files neither store nor change it; a reset clears it.
int setup_no_arcade = 0;

// Each list keeps paths and names in step, so a choice's value indexes both: names for the option
// shown, paths for the picture behind it.
TextureVariants setup_rider_textures;
TextureVariants setup_head_textures;
TextureVariants setup_bike_textures;
TextureVariants setup_wheel_textures;

// The order must match the rows of stability_table, because setup_apply_stability pairs them by
// index. It is not the order of setup_keys, where the maximum steering force comes before direct
// steering.
SettingFloat *const setup_stability_settings[SETUP_STABILITY_SETTINGS] = {
    &setup_leveling,           &setup_roll_damping,         &setup_roll_limit_angle,
    &setup_roll_limit_factor,  &setup_steering_damping,     &setup_steering_strength,
    &setup_direct_steering,    &setup_max_steering_force,   &setup_slow_damping_speed,
    &setup_slow_damping_factor, &setup_land_damping_falloff, &setup_land_damping_factor,
    &setup_full_lock_speed,    &setup_restricted_lock_speed, &setup_restricted_lock,
};

// The columns stand for stability 0, 20, 40, 60, 80 and 100; values in between are blended from
// the two neighbours.
static const float stability_table[SETUP_STABILITY_SETTINGS][SETUP_STABILITY_LEVELS] = {
    {20, 20, 20, 20, 20, 20},              // Leveling
    {40, 50, 60, 70, 75, 80},              // Roll Damping
    {90, 45, 45, 40, 35, 35},              // Roll Limit Angle
    {0, 5, 10, 32, 32, 32},                // Roll Limit Factor
    {45, 45, 45, 45, 45, 45},              // Steering Damping
    {75, 75, 75, 75, 75, 75},              // Steering Strength
    {1, 1, 1, 1, 1, 0},                    // Direct Steering
    {400, 400, 400, 400, 400, 400},        // Max Steering Force
    {40, 40, 40, 40, 40, 40},              // Slow Damping Speed
    {1, 1, 1.5f, 2, 2, 2},                 // Slow Damping Factor
    {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}, // Landing Damping Falloff
    {1, 1.5f, 2, 2, 2, 2},                 // Landing Damping Factor
    {10, 10, 10, 10, 10, 10},              // Full Lock Speed
    {50, 50, 50, 50, 50, 50},              // Restricted Lock Speed
    {45, 15, 10, 5, 5, 5},                 // Restricted Lock Angle
};

// The "Bike" options are the built-in model names, in list order.
static int bike_choice_fill() {
    // Static because setup_bike keeps a pointer to this array after the function returns.
    static const char *names[BIKE_MODEL_COUNT + 1];
    int n = 0;
    // Stops at the list's null end or when BIKE_MODEL_COUNT names are stored, whichever comes
    // first, so the array cannot overflow.
    for (const BikeModel *const *m = bike_model_list(); *m && n < BIKE_MODEL_COUNT; m++)
        names[n++] = (*m)->name;
    setup_bike.options = names;
    setup_bike.count = n;
    return n;
}
// Exists only to run the fill at start-up. It is defined below setup_bike, and initialisation
// within a file follows the order of definition, so the record is ready by then.
[[maybe_unused]] static const int bike_choice_ready = bike_choice_fill();

// --- The key table --------------------------------------------------------------

enum SetupKind { SETUP_CHOICE, SETUP_TEXT, SETUP_FLOAT };

// Links a key in the setup file to its record. The record is untyped, so kind must name its real
// type: the casts that rely on it are unchecked.
struct SetupKey {
    const char *key;
    SetupKind kind;
    void *record;
    double initial;  // a float's value or a choice's index
};

// The order matters, because files are written in it and read line by line. "bike" comes before
// "bike_texture" since setting the bike rebuilds that list and puts the choice back to default.
// "stability" comes before the fifteen settings it blends, so that their own lines, read later,
// win over the blend.
static const SetupKey setup_keys[] = {
    {"bike", SETUP_CHOICE, &setup_bike, 0},
    {"name", SETUP_TEXT, &setup_name, 0},
    {"number", SETUP_TEXT, &setup_number, 0},
    {"rider_texture", SETUP_CHOICE, &setup_rider_texture, 0},
    {"head_texture", SETUP_CHOICE, &setup_head_texture, 0},
    {"bike_texture", SETUP_CHOICE, &setup_bike_texture, 0},
    {"wheel_texture", SETUP_CHOICE, &setup_wheel_texture, 0},
    {"stability", SETUP_FLOAT, &setup_stability, 100},
    {"leveling", SETUP_FLOAT, &setup_leveling, 20},
    {"roll_damping", SETUP_FLOAT, &setup_roll_damping, 60},
    {"roll_limit_angle", SETUP_FLOAT, &setup_roll_limit_angle, 45},
    {"roll_limit_factor", SETUP_FLOAT, &setup_roll_limit_factor, 10},
    {"steering_damping", SETUP_FLOAT, &setup_steering_damping, 45},
    {"steering_strength", SETUP_FLOAT, &setup_steering_strength, 75},
    {"max_steering_force", SETUP_FLOAT, &setup_max_steering_force, 400},
    {"direct_steering", SETUP_FLOAT, &setup_direct_steering, 1},
    {"slow_damping_speed", SETUP_FLOAT, &setup_slow_damping_speed, 40},
    {"slow_damping_factor", SETUP_FLOAT, &setup_slow_damping_factor, 2},
    {"land_damping_falloff", SETUP_FLOAT, &setup_land_damping_falloff, 0.25},
    {"land_damping_factor", SETUP_FLOAT, &setup_land_damping_factor, 2},
    {"full_lock_speed", SETUP_FLOAT, &setup_full_lock_speed, 10},
    {"restricted_lock_speed", SETUP_FLOAT, &setup_restricted_lock_speed, 50},
    {"restricted_lock", SETUP_FLOAT, &setup_restricted_lock, 7.5},
    {"arcade", SETUP_CHOICE, &setup_arcade, 1},
    {"front_brake", SETUP_CHOICE, &setup_front_brake, 1},
    {"rear_brake", SETUP_CHOICE, &setup_rear_brake, 0},
    {"stop_wheelies", SETUP_CHOICE, &setup_stop_wheelies, 0},
    {"auto_shift", SETUP_CHOICE, &setup_auto_shift, 1},
    {"auto_dab", SETUP_CHOICE, &setup_auto_dab, 1},
    {"sticky_dab", SETUP_CHOICE, &setup_sticky_dab, 0},
    {"reverse_steering", SETUP_CHOICE, &setup_reverse_steering, 1},
    {"lean_indicator", SETUP_CHOICE, &setup_lean_indicator, 1},
    {"auto_clutch_rpms", SETUP_FLOAT, &setup_auto_clutch_rpms, 5000},
    {"brake_torque", SETUP_FLOAT, &setup_brake_torque, 250},
    {"rear_brake_torque", SETUP_FLOAT, &setup_rear_brake_torque, 250},
    {"max_dab_speed", SETUP_FLOAT, &setup_max_dab_speed, 20},
    {"front_sprocket_adjustment", SETUP_FLOAT, &setup_front_sprocket, 0},
    {"rear_sprocket_adjustment", SETUP_FLOAT, &setup_rear_sprocket, 0},
    {"fork_compression_adjustment", SETUP_FLOAT, &setup_fork_compression, 50},
    {"fork_rebound_adjustment", SETUP_FLOAT, &setup_fork_rebound, 50},
    {"fork_spring_rate_adjustment", SETUP_FLOAT, &setup_fork_spring_rate, 50},
    {"fork_preload_adjustment", SETUP_FLOAT, &setup_fork_preload, 50},
    {"fork_oil_level_adjustment", SETUP_FLOAT, &setup_fork_oil_level, 50},
    {"shock_compression_adjustment", SETUP_FLOAT, &setup_shock_compression, 50},
    {"shock_rebound_adjustment", SETUP_FLOAT, &setup_shock_rebound, 50},
    {"shock_spring_rate_adjustment", SETUP_FLOAT, &setup_shock_spring_rate, 50},
    {"shock_preload_adjustment", SETUP_FLOAT, &setup_shock_preload, 50},
    {"rider_yspring", SETUP_FLOAT, &setup_rider_yspring, 50},
    {"rider_ydamping", SETUP_FLOAT, &setup_rider_ydamping, 50},
    {"rider_zspring", SETUP_FLOAT, &setup_rider_zspring, 50},
    {"rider_zdamping", SETUP_FLOAT, &setup_rider_zdamping, 50},
    {"rider_mass_distribution", SETUP_FLOAT, &setup_rider_mass_distribution, 0.33},
};
// Makes adding or removing a key a deliberate step; the count has to be changed with the table.
static_assert(sizeof setup_keys / sizeof setup_keys[0] == 52, "the bike setup has 52 keys");

// Choices and floats take their values straight from the table, without running
// setup_apply_stability. The stability value is therefore restored beside the fifteen settings,
// not blended into them.
void setup_reset_defaults() {
    for (const SetupKey &k : setup_keys) {
        switch (k.kind) {
        case SETUP_CHOICE: ((SettingChoice *)k.record)->value = (int)k.initial; break;
        case SETUP_FLOAT: ((SettingFloat *)k.record)->value = k.initial; break;
        case SETUP_TEXT: break;
        }
    }
    // The initial column holds only numbers, so the two texts are restored here.
    ui_text_set(&setup_name, default_name);
    ui_text_set(&setup_number, default_number);
    setup_no_arcade = 0;
    setup_control_flags_sync();
}

// Copies two choices into the globals that carry them to the bike's controls. Call it after either
// choice is changed directly; setup_set_key, the reset and bike_apply_setup already do so.
void setup_control_flags_sync() {
    bike_reversed_steering = setup_reverse_steering.value == 1;
    bike_sticky_sit_dab = setup_sticky_dab.value == 1;
}

// Turns one stability number into the fifteen settings by linear blending. Stability 50 gives
// level 2.5, so column 2 and half of the way to column 3: roll damping becomes 60 + 0.5 * (70 -
// 60) = 65 and the restricted lock angle 10 + 0.5 * (5 - 10) = 7.5.
void setup_apply_stability(int stability) {
    float level = 5 * stability * 0.01f;
    if (!(level >= 0))
        level = 0;
    if (level > 5)
        level = 5;
    // Level 5 has to use column 4 with f = 1. That yields the last column exactly, while column 5
    // would make row[i + 1] read past the six values.
    int i = (int)std::floor(level);
    if (i > 4)
        i = 4;
    float f = level - (float)i;
    for (int s = 0; s < SETUP_STABILITY_SETTINGS; s++) {
        const float *row = stability_table[s];
        setup_stability_settings[s]->value = row[i] + f * (row[i + 1] - row[i]);
    }
}

// Returns 1 when the key is known, even if the value was not taken up, and 0 for an unknown key or
// a null argument. Keys are compared exactly, with case.
int setup_set_key(const char *key, const char *value) {
    if (!key || !value)
        return 0;
    for (const SetupKey &k : setup_keys) {
        if (strcmp(k.key, key) != 0)
            continue;
        if (k.record == &setup_bike) {
            // The bike has to be set before the rebuild, which reads the chosen model's name to
            // find its pictures.
            ui_choice_set(&setup_bike, bike_model_alias_resolve(value));
            setup_bike_textures_rebuild();
        } else if (k.kind == SETUP_TEXT) {
            ui_text_set((SettingString *)k.record, value);
        } else if (k.kind == SETUP_CHOICE) {
            ui_choice_set((SettingChoice *)k.record, value);
            // Run after each choice set in this branch, though only reversed steering and sticky
            // dab feed the flags.
            setup_control_flags_sync();
        } else if (ui_slider_set((SettingFloat *)k.record, value) && k.record == &setup_stability) {
            // Overwrites all fifteen blended settings, including values given to them by earlier
            // keys. The cast drops a fraction, so 62.7 blends as 62.
            setup_apply_stability((int)setup_stability.value);
        }
        return 1;
    }
    return 0;
}

// Appends one "key=value" line for each record to the caller's string, in table order, without
// clearing what the string already holds.
void setup_write_text(std::string *out) {
    for (const SetupKey &k : setup_keys) {
        switch (k.kind) {
        case SETUP_CHOICE:
            // A choice is written as its option text, not its index. The texture lists depend on
            // the files found, so an index could mean another picture on the next run.
            config_append(out, "%s=%s\n", k.key,
                          config_value_text(setting_choice_text((SettingChoice *)k.record)).c_str());
            break;
        case SETUP_TEXT:
            config_append(out, "%s=%s\n", k.key,
                          config_value_text(((SettingString *)k.record)->text.c_str()).c_str());
            break;
        case SETUP_FLOAT:
            config_append(out, "%s=%f\n", k.key, ((SettingFloat *)k.record)->value);
            break;
        }
    }
}

// Collects the whole text first and hands it over in a single write.
void setup_write(Stream *s) {
    std::string text;
    setup_write_text(&text);
    stream_write(s, text.data(), (int)text.size());
}

// --- Setup files ----------------------------------------------------------------

int setup_file_name(const char *name, std::string *file) {
    // The name comes from the player: it must stay a plain file name inside
    // "@setups/".
    if (!name || !*name || strchr(name, '/') || strchr(name, '\\') || strstr(name, ".."))
        return 0;
    std::string full = std::string("@setups/") + name;
    // The "@setups/" prefix takes 8 characters, which leaves 1015 for the name. The caller's
    // string is assigned only after this check, so a refused name leaves it unchanged.
    if (full.size() > 1023)
        return 0;
    *file = full;
    return 1;
}

// Applies lines on top of the current records: unknown keys are skipped and settings the stream
// does not mention keep their values. Call setup_reset_defaults first where a clean start is
// wanted. The stream stays open for the caller to delete.
void setup_read_stream(Stream *s) {
    std::string key, value;
    while (config_line_next(s, &key, &value))
        setup_set_key(key.c_str(), value.c_str());
}

// The result tells whether the file could be opened, not whether its lines were understood. The
// records are untouched when it returns 0.
int setup_file_read(const char *name) {
    std::string file;
    if (!setup_file_name(name, &file))
        return 0;
    Stream *s = stream_new(file.c_str(), "rb");
    if (!s)
        return 0;
    setup_read_stream(s);
    stream_delete(s);
    return 1;
}

int setup_file_write(const char *name) {
    std::string file;
    if (!setup_file_name(name, &file))
        return 0;
    std::string text;
    setup_write_text(&text);
    // The + 1 skips the '@', so "@setups/x" is passed on as "setups/x", while setup_file_read
    // opens the name with the '@'.
    return config_file_replace(file.c_str() + 1, text);
}

// --- Appearance lists -----------------------------------------------------------

static int ends_with(const char *text, const char *suffix) {
    // The length test comes first, so that a text shorter than the suffix never yields a pointer
    // before its start.
    size_t n = strlen(text), m = strlen(suffix);
    return n >= m && !memcmp(text + n - m, suffix, m);
}

// Rebuilds the list from scratch. The vectors may move their storage, which leaves a choice
// attached earlier with a stale options pointer until setup_texture_choice_attach is called again.
void texture_variants_list(TextureVariants *list, const char *prefix) {
    list->paths.clear();
    list->names.clear();
    // Entry 0 is always "default", with a null path because no picture file stands behind it.
    list->paths.push_back(nullptr);
    list->names.push_back("default");
    size_t p = strlen(prefix);
    // Without a prefix every picture of the game would be offered.
    if (!p)
        return;
    for (const char *const *n = fs_list_names(); n && *n; n++) {
        if (!ends_with(*n, ".png") || ends_with(*n, "_norm.png") || ends_with(*n, "_spec.png"))
            continue;
        const char *slash = strrchr(*n, '/');
        const char *base = slash ? slash + 1 : *n;
        if (strncmp(base, prefix, p) != 0)
            continue;
        std::string path = std::string("@") + *n;
        // With the prefix "rider_body-", the file "x/rider_body-red.png" gives the option "red"
        // and the path "@x/rider_body-red.png". The 4 is the length of ".png"; the prefixes used
        // here end in '-', so they cannot overlap it and the length cannot go below zero.
        std::string option(base + p, strlen(base + p) - 4);
        // The list stores bare pointers and both strings die at the end of this pass, so interned
        // copies are stored.
        list->paths.push_back(string_intern(path.c_str()));
        list->names.push_back(string_intern(option.c_str()));
    }
}

// Lends the list's names to the choice without copying them, so the list must outlive the choice
// and not change while attached.
void setup_texture_choice_attach(SettingChoice *choice, TextureVariants *list) {
    choice->options = list->names.data();
    choice->count = (int)list->names.size();
    // An index that still fits is kept, even if another name now stands at that position; one
    // outside the new list falls back to "default".
    if (choice->value < 0 || choice->value >= choice->count)
        choice->value = 0;
}

// Derives the file name start shared by a model's pictures: "@bike.png" gives "bike-", so
// "bike-red.png" would be offered as "red". An unknown model, or one without a texture name, gives
// an empty prefix, and texture_variants_list then offers only "default".
std::string setup_bike_texture_prefix(const char *model_name) {
    const BikeModel *m = bike_model_find(model_name);
    if (!m || !m->bike_texture_name)
        return std::string();
    const char *t = m->bike_texture_name;
    if (*t == '@')
        t++;
    std::string base = t;
    if (ends_with(base.c_str(), ".png"))
        base.resize(base.size() - 4);
    return base + "-";
}

// For a change of bike. The old index pointed into another model's list, so the choice goes back
// to "default" even where the index would still fit.
void setup_bike_textures_rebuild() {
    texture_variants_list(&setup_bike_textures, setup_bike_texture_prefix(setting_choice_text(&setup_bike)).c_str());
    setup_texture_choice_attach(&setup_bike_texture, &setup_bike_textures);
    setup_bike_texture.value = 0;
}

// Fills all four lists and attaches them, keeping indices that still fit. The bike graphics depend
// on the model chosen at the time of the call. Until this runs, the rider, helmet and wheel
// choices offer "default" alone.
void setup_textures_build() {
    texture_variants_list(&setup_rider_textures, "rider_body-");
    setup_texture_choice_attach(&setup_rider_texture, &setup_rider_textures);
    texture_variants_list(&setup_head_textures, "rider_head-");
    setup_texture_choice_attach(&setup_head_texture, &setup_head_textures);
    texture_variants_list(&setup_bike_textures, setup_bike_texture_prefix(setting_choice_text(&setup_bike)).c_str());
    setup_texture_choice_attach(&setup_bike_texture, &setup_bike_textures);
    texture_variants_list(&setup_wheel_textures, "wheels-");
    setup_texture_choice_attach(&setup_wheel_texture, &setup_wheel_textures);
}

// --- Into the bike ----------------------------------------------------------------

static const double degrees = 3.14159265358979323846 / 180;

// A damping click c: 50 gives the model's damping, 0 half and 100 twice.
static float setup_clicks(const SettingFloat &s) { return (float)std::pow(2.0, s.value * 0.02 - 1); }

// Passes the riding settings to one bike. Stability itself is not passed, as it acts through the
// fifteen settings it blends; reversed steering and sticky dab travel through the global flags.
// The model, name, number, textures and lean indicator are not handed over here.
void bike_apply_setup(Bike *bike) {
    // Maps the option index to the value the setter takes: "No" to 0, "Yes" to 3 and "Front Only"
    // to 2. The entries must stay in the order of wheelie_options.
    static const int wheelie_values[3] = {0, 3, 2};
    setup_control_flags_sync();
    bike_set_leveling(bike, (float)setup_leveling.value);
    bike_set_roll_damping(bike, (float)setup_roll_damping.value);
    // The records hold degrees and the setter gets radians: 45 becomes about 0.785. The restricted
    // lock angle below is converted in the same way.
    bike_set_roll_limit_angle(bike, (float)(setup_roll_limit_angle.value * degrees));
    bike_set_roll_limit_factor(bike, (float)setup_roll_limit_factor.value);
    bike_set_steering_damping(bike, (float)setup_steering_damping.value);
    bike_set_steering_strength(bike, (float)setup_steering_strength.value);
    bike_set_max_steering_force(bike, (float)setup_max_steering_force.value);
    bike_set_arcade_physics(bike, setup_no_arcade ? 0 : setup_arcade.value);
    bike_set_front_antilock(bike, setup_front_brake.value);
    bike_set_rear_antilock(bike, setup_rear_brake.value);
    int w = setup_stop_wheelies.value;
    // An index outside the three options counts as "No" instead of reading past the array.
    bike_set_stop_wheelies(bike, w >= 0 && w < 3 ? wheelie_values[w] : 0);
    bike_set_auto_shift(bike, setup_auto_shift.value);
    bike_set_dab_when_stopped(bike, setup_auto_dab.value);
    bike_set_direct_steering(bike, (float)setup_direct_steering.value);
    bike_set_slow_damping_speed(bike, (float)setup_slow_damping_speed.value);
    bike_set_slow_damping_factor(bike, (float)setup_slow_damping_factor.value);
    bike_set_landing_damping_falloff(bike, (float)setup_land_damping_falloff.value);
    bike_set_landing_damping_factor(bike, (float)setup_land_damping_factor.value);
    bike_set_full_lock_speed(bike, (float)setup_full_lock_speed.value);
    bike_set_restricted_lock_speed(bike, (float)setup_restricted_lock_speed.value);
    bike_set_restricted_lock_angle(bike, (float)(setup_restricted_lock.value * degrees));
    bike_set_auto_clutch_rpm(bike, (float)setup_auto_clutch_rpms.value);
    bike_set_front_brake_torque(bike, (float)setup_brake_torque.value);
    bike_set_rear_brake_torque(bike, (float)setup_rear_brake_torque.value);
    // Miles per hour to feet per second, as 15 mph is exactly 22 ft/s. The default of 20 becomes
    // about 29.33.
    bike_set_max_dab_speed(bike, (float)(setup_max_dab_speed.value * 22 / 15));
    bike_set_sprockets(bike, (float)setup_front_sprocket.value, (float)setup_rear_sprocket.value);
    // Two scales meet in this call. Damping goes through setup_clicks, where 75 gives 2^0.5, about
    // 1.41, while spring rate, preload and oil level become fractions from 0 to 1, so their
    // default of 50 arrives as 0.5. The shock below follows the same split.
    bike_set_fork(bike, setup_clicks(setup_fork_compression), setup_clicks(setup_fork_rebound),
                  (float)(setup_fork_spring_rate.value * 0.01), (float)(setup_fork_preload.value * 0.01),
                  (float)(setup_fork_oil_level.value * 0.01));
    bike_set_shock(bike, setup_clicks(setup_shock_compression), setup_clicks(setup_shock_rebound),
                   (float)(setup_shock_spring_rate.value * 0.01), (float)(setup_shock_preload.value * 0.01));
    // The rider's springs and damping are all plain fractions, the damping too: unlike the fork's,
    // it does not pass through setup_clicks. Vertical comes before forward in both calls.
    bike_set_rider_springs(bike, (float)(setup_rider_yspring.value * 0.01), (float)(setup_rider_zspring.value * 0.01));
    bike_set_rider_damping(bike, (float)(setup_rider_ydamping.value * 0.01),
                           (float)(setup_rider_zdamping.value * 0.01));
    bike_set_rider_mass_distribution(bike, (float)setup_rider_mass_distribution.value);
}
