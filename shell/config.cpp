// The configuration file: the records it stores with their defaults and
// ranges, the reader (setup keys first, then a fixed list of keys; unknown
// ones ignored, numbers clamped, choices by exact text), the writer that
// replaces the file only once the new one is whole, the graphics presets
// and the render values derived from the graphics settings.
#include "shell/config.h"
#include "core/files.h"
#include "core/stream.h"
#include "core/util.h"
#include "shell/bike_setup.h"
#include "shell/bindings.h"
#include "shell/options.h"
#include "shell/startup.h"
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

// Settings live in global records that hold usable values from the start, and a line of the file
// changes just the record its key names. Reading splits the stream into key and value, then offers
// each pair to the setup keys, the key table, the bindings and the numbered keys in turn. Writing
// builds the whole text in memory before it touches the disk. Neither reading nor applying a
// preset updates the renderer's values, so config_render_values_derive has to run after the
// graphics settings change.
#define KV_UNSET_RECT {-1, -1, -1, -1}
#define KV_FLOAT(label, value, step, lo, hi) {label, value, step, lo, hi, KV_UNSET_RECT, 0, 0}
// The option count comes from sizeof, so options must be a true array; a pointer would give a
// wrong count.
#define KV_CHOICE(label, options, value) \
    {label, options, (int)(sizeof options / sizeof options[0]), value, KV_UNSET_RECT}

// Choices are saved by these texts, not by index. Rewording an option in any of these lists makes
// an existing file's value for it stop matching.
static const char *const no_yes[] = {"No", "Yes"};
static const char *const skill_options[] = {"Novice", "Amateur", "Expert"};
static const char *const gate_options[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
// The position is used as a shift: entry n stands for 32 << n, so entry 5 is 1024. A new size has
// to keep that doubling.
static const char *const texture_dims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
// The index is passed on unchanged as texture_compression, so the order has a meaning outside this
// list.
static const char *const compress_options[] = {"No", "Yes", "Always"};
// The RENDER_TEXTURE_ constants are stored straight into this choice, so the order here has to
// follow theirs.
static const char *const render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct",
                                             "Shaders/Copy", "Shaders/Direct"};
static const char *const playback_modes[] = {"Playback Only", "Race Against"};
// Labels count from 1 while slots and their keys count from 0: "Gate 1" is saved as "slot00".
static const char *const gate_labels[CONFIG_GATE_SLOTS] = {
    "Gate 1",  "Gate 2",  "Gate 3",  "Gate 4",  "Gate 5",  "Gate 6",  "Gate 7",  "Gate 8",
    "Gate 9",  "Gate 10", "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16",
    "Gate 17", "Gate 18", "Gate 19", "Gate 20", "Gate 21", "Gate 22", "Gate 23", "Gate 24",
    "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30", "Gate 31", "Gate 32",
    "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40",
};
// Until the video-mode list is built the choice offers its first two texts.
static const char *const video_mode_fallback[] = {"Default Fullscreen", "Windowed"};

// Indices into gate_options. The two robot entries with a stroke count have no name here because
// no default uses them.
enum { GATE_EMPTY, GATE_HUMAN, GATE_ROBOT };
static const char *const default_server = "race.kavrix.net";

int spy_mode = 0;
int billboard_optimize_lookahead = 8;
std::string config_track = "rabbithill";

SettingChoice config_record = KV_CHOICE("Record Demo", no_yes, 0);
SettingChoice config_skill = KV_CHOICE("Robot Skill", skill_options, 0);
SettingFloat config_minutes = KV_FLOAT("Minutes", 0, 1, 0, 60);
SettingFloat config_laps = KV_FLOAT("Laps", 5, 1, 0, 50);
// Filled by gate_slots_reset during static initialisation; until then the entries have no label
// and no options.
SettingChoice config_gate_slots[CONFIG_GATE_SLOTS];
SettingFloat config_ghost_fade_distance = KV_FLOAT("Ghost Fade Distance", 10, 1, 0, 40);
SettingChoice config_time_trial_abort = KV_CHOICE("Backing Up Aborts Attempt", no_yes, 1);
SettingChoice config_video_mode = KV_CHOICE("Video Mode", video_mode_fallback, 0);
SettingString config_server_name = {"Server", 127, default_server, 0, 1, KV_UNSET_RECT};
std::string config_server_history[CONFIG_SERVER_HISTORY];

SettingFloat config_ground_detail = KV_FLOAT("Ground Geometric Detail", 70, 1, 0, 100);
SettingFloat config_ground_texture_detail = KV_FLOAT("Ground Texture Levels", 9, 1, 0, 10);
SettingChoice config_ground_texture_dim = KV_CHOICE("Ground Texture Resolution", texture_dims, 1);
SettingChoice config_ground_mipmaps = KV_CHOICE("Enable Ground Mipmaps", no_yes, 1);
SettingChoice config_texture_compress = KV_CHOICE("Compress Textures", compress_options, 0);
SettingChoice config_render_texture = KV_CHOICE("Terrain Rendering Method", render_methods, 0);
SettingChoice config_use_shader = KV_CHOICE("Use Shader Programs", no_yes, 1);
SettingFloat config_model_detail = KV_FLOAT("Model Geometric Detail", 50, 1, 0, 100);
SettingFloat config_model_texture_detail = KV_FLOAT("Model Texture Detail", 9, 1, 0, 10);
SettingFloat config_roost_density = KV_FLOAT("Roost Density", 1000, 10, 0, 1000);
SettingChoice config_lens_flare = KV_CHOICE("Enable Lens Flares", no_yes, 1);
SettingChoice config_reflections = KV_CHOICE("Enable Reflections", no_yes, 1);
SettingChoice config_use_fbo = KV_CHOICE("Use Framebuffer Objects", no_yes, 0);
SettingChoice config_hide_rider = KV_CHOICE("Hide 1st Person Rider", no_yes, 0);
SettingChoice config_rigid_camera = KV_CHOICE("Rigid 3rd person camera", no_yes, 0);
SettingFloat config_fov = KV_FLOAT("Field Of View", 110, 1, 10, 170);
// The step of 1/32 is exact in binary and in the six decimals of the file (0.031250), so stepped
// values survive saving unchanged.
SettingFloat config_first_person_height = KV_FLOAT("1st Person Height", 0, 1.0 / 32, 0, 1);
SettingFloat config_first_person_angle = KV_FLOAT("1st Person Angle", 0, 1, 0, 40);
SettingFloat config_third_person_height = KV_FLOAT("3rd Person Height", 5, 1, 0, 20);
SettingFloat config_third_person_distance = KV_FLOAT("3rd Person Distance", 10, 1, 5, 40);
SettingFloat config_volume = KV_FLOAT("Volume", 10, 1, 0, 10);
SettingChoice config_playback_mode = KV_CHOICE("Playback Mode", playback_modes, 0);

// Takes the slot counted from 0, so slot 17 is the one labelled "Gate 18".
static int gate_default(int slot) {
    // Gates 18, 19, 21, 22 and 23 hold robots and gate 20 the player.
    if (slot == 19)
        return GATE_HUMAN;
    if (slot == 17 || slot == 18 || slot == 20 || slot == 21 || slot == 22)
        return GATE_ROBOT;
    return GATE_EMPTY;
}

static void gate_slots_reset() {
    // Replaces the whole record, so the label, options and screen rectangle are set back along
    // with the value.
    for (int i = 0; i < CONFIG_GATE_SLOTS; i++)
        config_gate_slots[i] = KV_CHOICE(gate_labels[i], gate_options, gate_default(i));
}

// The gate records need their labels from a table: filled before main.
[[maybe_unused]] static const int gate_slots_ready = (gate_slots_reset(), 1);

// --- Graphics presets ---------------------------------------------------------

struct GraphicsPreset {
    // The preset rows are filled by position, so a field added or moved here needs the same change
    // in every row. The int fields are option indices, not sizes: a ground_texture_dim of 2 means
    // 128x128.
    float ground_detail, ground_texture_levels;
    int ground_texture_dim, ground_mipmaps, texture_compress, render_texture, use_shader;
    float model_detail, model_texture_detail, roost_density;
    int lens_flare, reflections;
};

// Rows are indexed by the GRAPHICS_PRESET_ constants and must stay in that order.
static const GraphicsPreset graphics_presets[GRAPHICS_PRESET_COUNT] = {
    // Compatibility
    {70, 9, 1, 1, 0, RENDER_TEXTURE_SOFTWARE, 1, 50, 9, 1000, 1, 1},
    // High FPS
    {50, 7, 1, 1, 1, RENDER_TEXTURE_HARDWARE_DIRECT, 0, 25, 7, 0, 0, 0},
    // Normal
    {70, 9, 2, 1, 1, RENDER_TEXTURE_SHADERS_DIRECT, 1, 50, 9, 1000, 1, 1},
    // High Detail
    {90, 10, 3, 1, 0, RENDER_TEXTURE_SHADERS_DIRECT, 1, 75, 10, 1000, 1, 1},
};

// An index outside the table changes nothing. The framebuffer, camera and view settings are not
// part of a preset and keep their values.
void config_preset_apply(int preset) {
    if (preset < 0 || preset >= GRAPHICS_PRESET_COUNT)
        return;
    const GraphicsPreset &p = graphics_presets[preset];
    config_ground_detail.value = p.ground_detail;
    config_ground_texture_detail.value = p.ground_texture_levels;
    config_ground_texture_dim.value = p.ground_texture_dim;
    config_ground_mipmaps.value = p.ground_mipmaps;
    config_texture_compress.value = p.texture_compress;
    config_render_texture.value = p.render_texture;
    config_use_shader.value = p.use_shader;
    config_model_detail.value = p.model_detail;
    config_model_texture_detail.value = p.model_texture_detail;
    config_roost_density.value = p.roost_density;
    config_lens_flare.value = p.lens_flare;
    config_reflections.value = p.reflections;
}

static double clamp_double(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Reads the records and writes only the renderer's globals, so it can be repeated after any change
// without building up an error.
void config_render_values_derive() {
    // A detail of 0 gives an infinite divisor: the coarsest terrain, which is
    // what the setting asks for.
    terrain_detail = 0.125f / (float)config_ground_detail.value;
    // Counts down from the top level: the default 9 gives a reduction of 1, and 10 gives 0.
    ground_texture_reduction = (int)clamp_double(10 - config_ground_texture_detail.value, 0, 10);
    int dim = config_ground_texture_dim.value;
    // The index is checked before it is used as a shift; anything outside the list falls back to
    // 64, the same size as the default.
    if (dim < 0 || dim >= config_ground_texture_dim.count)
        dim = 1;
    ground_tile_size = 32 << dim;
    model_texture_reduction = (int)clamp_double(10 - config_model_texture_detail.value, 0, 10);
    texture_compression = config_texture_compress.value;
    // Detail 50 gives exactly 1. Above it the scale falls in a straight line, so 75 gives 0.5 and
    // 100 gives 0.
    double scale = clamp_double(100 - config_model_detail.value, 0, 100) * 0.02;
    // Below detail 50 the cube makes the scale grow quickly: 25 gives 1.5, which becomes 3.375,
    // and 0 gives 8. Since 1 cubed is 1, there is no jump at the join.
    if (scale > 1)
        scale = scale * scale * scale;
    model_lod_scale = (float)scale;
    // The bias is 50 up to detail 10, falls steadily to 0 at detail 30 and stays there; detail 20
    // gives 25.
    model_lod_bias = (float)(50 - 50 * clamp_double((config_model_detail.value - 10) * 0.05, 0, 1));
    roost_frequency = (int)config_roost_density.value;
    reflections_on = config_reflections.value;
}

// Covers only what this code owns: the bike setup and the input bindings have reset functions of
// their own. The renderer's values are not derived again here.
void config_reset_defaults() {
    xres = 640;
    yres = 480;
    draw_fps = draw_time = 0;
    draw_ping = 1;
    spy_mode = 0;
    billboard_optimize_lookahead = 8;
    messagelines = 5;
    config_track = "rabbithill";
    config_record.value = 0;
    config_skill.value = 0;
    config_minutes.value = 0;
    config_laps.value = 5;
    gate_slots_reset();
    config_ghost_fade_distance.value = 10;
    config_time_trial_abort.value = 1;
    config_video_mode.value = 0;
    // Kept equal to the record's value, as config_set_special does when it accepts a mode.
    video_mode_choice = 0;
    ui_text_set(&config_server_name, default_server);
    for (std::string &h : config_server_history)
        h.clear();
    // The graphics defaults come from the preset table, so changing the Compatibility row also
    // changes what a reset gives.
    config_preset_apply(GRAPHICS_PRESET_COMPATIBILITY);
    config_use_fbo.value = 0;
    config_hide_rider.value = 0;
    config_rigid_camera.value = 0;
    config_fov.value = 110;
    config_first_person_height.value = 0;
    config_first_person_angle.value = 0;
    config_third_person_height.value = 5;
    config_third_person_distance.value = 10;
    config_volume.value = 10;
    config_playback_mode.value = 0;
}

// --- Text helpers -------------------------------------------------------------

void config_append(std::string *out, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list copy;
    // Measuring uses up an argument list, so it works on a copy and leaves ap for the real pass.
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        size_t at = out->size();
        // The extra byte is for the terminating zero that vsnprintf writes; the last resize takes
        // it off again.
        out->resize(at + (size_t)n + 1);
        vsnprintf(&(*out)[at], (size_t)n + 1, format, ap);
        out->resize(at + (size_t)n);
    }
    va_end(ap);
}

// Cuts at the first line break, so "ab\ncd" is written as "ab" and the rest cannot become a line
// with a key of its own. Null gives an empty text.
std::string config_value_text(const char *text) {
    if (!text)
        return std::string();
    return std::string(text, strcspn(text, "\r\n"));
}

// Counted without the newline: a line of 1023 characters is accepted, one of 1024 is skipped.
enum { CONFIG_LINE_LIMIT = 1023 };

// Skips lines that are too long or have no '=' and returns 0 only when the stream has nothing
// left. A last line without a newline still counts, because any is set by its first byte.
int config_line_next(Stream *s, std::string *key, std::string *value) {
    std::string line;
    for (;;) {
        line.clear();
        int c, too_long = 0, any = 0;
        while ((c = stream_getc(s)) >= 0) {
            any = 1;
            if (c == '\n')
                break;
            // An overlong line is still read to its end; stopping early would make its tail look
            // like a new line.
            if (line.size() < CONFIG_LINE_LIMIT)
                line.push_back((char)c);
            else
                too_long = 1;
        }
        if (!any)
            return 0;
        if (too_long)
            continue;
        // A value that carries a zero byte ends there, as every text reader
        // of the game would read it.
        line.resize(strlen(line.c_str()));
        // Splits at the first '=', so the value may contain more of them: "a=b=c" gives key "a"
        // and value "b=c".
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        key->assign(line, 0, eq);
        value->assign(line, eq + 1, std::string::npos);
        // Drops the carriage return that files with CRLF line ends leave behind, which would spoil
        // the exact match of a choice.
        while (!value->empty() && (value->back() == '\r' || value->back() == '\n'))
            value->pop_back();
        return 1;
    }
}

// "%d": blanks, an optional sign and digits; a number beyond the range of an
// int is held at its end instead of wrapping.
static int config_read_int(const char *text, int *out) {
    char *end;
    long long v = strtoll(text, &end, 10);
    // Without digits *out is not written, so the setting keeps its value. Text after the digits is
    // ignored: "640x" reads as 640.
    if (end == text)
        return 0;
    // 3000000000 fits the long long but not the int and becomes 2147483647.
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    *out = (int)v;
    return 1;
}

// --- Reading ------------------------------------------------------------------

// The "Video Mode" options are the texts of the video-mode table, which
// start-up builds before the file is read. They are copied: the table's own
// texts move whenever it is rebuilt or grows.
void config_video_mode_options() {
    // Both lists are static because the choice keeps pointing at them after the call.
    static std::vector<std::string> texts;
    static std::vector<const char *> pointers;
    texts.clear();
    for (const VideoModeOption &m : video_modes)
        texts.push_back(m.text);
    // The pointers are collected only after texts is complete. Taken while it was still growing,
    // they could be left dangling when the strings moved.
    pointers.clear();
    for (const std::string &t : texts)
        pointers.push_back(t.c_str());
    if (pointers.empty()) {
        config_video_mode.options = video_mode_fallback;
        config_video_mode.count = 2;
    } else {
        config_video_mode.options = pointers.data();
        config_video_mode.count = (int)pointers.size();
    }
    // The selection is kept by index, not by text, and goes back to the first option when the list
    // has become too short.
    if (config_video_mode.value < 0 || config_video_mode.value >= config_video_mode.count)
        config_video_mode.value = 0;
}

// Tells config_set_key which type the untyped record pointer has.
enum KeyKind { KEY_INT, KEY_FLOAT, KEY_CHOICE, KEY_SPECIAL };

struct ConfigKey {
    const char *key;
    KeyKind kind;
    // Must point to an int, a SettingFloat or a SettingChoice as kind says, since the cast is
    // unchecked. Null for the special keys.
    void *record;
};

// In the reader's order; the special keys are handled by name.
static const ConfigKey config_keys[] = {
    {"xres", KEY_INT, &xres},
    {"yres", KEY_INT, &yres},
    {"draw_fps", KEY_INT, &draw_fps},
    {"draw_time", KEY_INT, &draw_time},
    {"draw_ping", KEY_INT, &draw_ping},
    {"spy", KEY_INT, &spy_mode},
    {"track", KEY_SPECIAL, nullptr},
    {"record", KEY_CHOICE, &config_record},
    {"skill", KEY_CHOICE, &config_skill},
    {"minutes", KEY_FLOAT, &config_minutes},
    {"laps", KEY_FLOAT, &config_laps},
    {"ghost_fade_distance", KEY_FLOAT, &config_ghost_fade_distance},
    {"time_trial_abort", KEY_CHOICE, &config_time_trial_abort},
    {"server_name", KEY_SPECIAL, nullptr},
    {"ground_detail", KEY_FLOAT, &config_ground_detail},
    {"ground_texture_distance", KEY_SPECIAL, nullptr},
    {"ground_texture_detail", KEY_FLOAT, &config_ground_texture_detail},
    {"ground_texture_dim", KEY_CHOICE, &config_ground_texture_dim},
    {"ground_mipmaps", KEY_CHOICE, &config_ground_mipmaps},
    {"texture_compress", KEY_CHOICE, &config_texture_compress},
    {"use_fbo", KEY_SPECIAL, nullptr},
    {"render_texture", KEY_CHOICE, &config_render_texture},
    {"use_shader", KEY_CHOICE, &config_use_shader},
    {"model_detail", KEY_FLOAT, &config_model_detail},
    {"model_texture_detail", KEY_FLOAT, &config_model_texture_detail},
    {"roost_density", KEY_FLOAT, &config_roost_density},
    {"lens_flare", KEY_CHOICE, &config_lens_flare},
    {"reflections", KEY_CHOICE, &config_reflections},
    {"hide_rider", KEY_CHOICE, &config_hide_rider},
    {"rigid_camera", KEY_CHOICE, &config_rigid_camera},
    {"fov", KEY_FLOAT, &config_fov},
    {"first_person_height", KEY_FLOAT, &config_first_person_height},
    {"first_person_angle", KEY_FLOAT, &config_first_person_angle},
    {"third_person_height", KEY_FLOAT, &config_third_person_height},
    {"third_person_distance", KEY_FLOAT, &config_third_person_distance},
    {"volume", KEY_FLOAT, &config_volume},
    // (the twenty binding keys come here)
    {"video_mode", KEY_SPECIAL, nullptr},
    {"playback_mode", KEY_CHOICE, &config_playback_mode},
    {"billboard_optimize_lookahead", KEY_INT, &billboard_optimize_lookahead},
    {"message_lines", KEY_INT, &messagelines},
};

// "prefix" followed by exactly two digits naming 0..count-1; else -1.
static int config_numbered_key(const char *key, const char *prefix, int count) {
    // Accepts "slot05" but not "slot5" or "slot005". Each test stops at the terminating zero, so a
    // short key is never read past its end.
    size_t n = strlen(prefix);
    if (strncmp(key, prefix, n) != 0)
        return -1;
    const char *d = key + n;
    if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9' || d[2])
        return -1;
    int index = (d[0] - '0') * 10 + (d[1] - '0');
    // With a count of 40, "slot39" gives 39 and "slot40" gives -1.
    return index < count ? index : -1;
}

// Reached only for table entries marked KEY_SPECIAL. A name without a branch here is accepted and
// has no effect.
static void config_set_special(const char *key, const char *value) {
    if (!strcmp(key, "track")) {
        // The folder is looked up in the track list and loaded from; a name
        // that could reach outside the game's roots is refused here.
        if (fs_name_is_safe(value))
            config_track = value;
    } else if (!strcmp(key, "server_name")) {
        ui_text_set(&config_server_name, value);
    } else if (!strcmp(key, "use_fbo")) {
        // This key also picks the rendering method, so it and "render_texture" override each other
        // and the later line in the file wins. The writer puts out only "render_texture".
        ui_choice_set(&config_use_fbo, value);
        config_render_texture.value = config_use_fbo.value == 1 ? RENDER_TEXTURE_HARDWARE_DIRECT
                                                                : RENDER_TEXTURE_HARDWARE_COPY;
    } else if (!strcmp(key, "video_mode")) {
        // The text is compared with the option texts, so the list has to be current first. A mode
        // that is no longer offered leaves both the record and video_mode_choice as they were.
        config_video_mode_options();
        if (ui_choice_set(&config_video_mode, value))
            video_mode_choice = config_video_mode.value;
    }
    // "ground_texture_distance" is read and ignored.
}

// Returns 1 when the key is known, even if its value was refused; 0 means that nothing recognised
// the key.
int config_set_key(const char *key, const char *value) {
    if (!key || !value)
        return 0;
    // Setup keys come first, so a name used both there and in the table below would never reach
    // the table.
    if (setup_set_key(key, value))
        return 1;
    for (const ConfigKey &k : config_keys) {
        if (strcmp(k.key, key) != 0)
            continue;
        switch (k.kind) {
        // Integers are held only to the range of an int; no smaller limits are applied here.
        case KEY_INT: config_read_int(value, (int *)k.record); break;
        case KEY_FLOAT: ui_slider_set((SettingFloat *)k.record, value); break;
        case KEY_CHOICE: ui_choice_set((SettingChoice *)k.record, value); break;
        case KEY_SPECIAL: config_set_special(key, value); break;
        }
        return 1;
    }
    for (InputBinding &b : input_bindings) {
        if (!strcmp(b.config_key, key)) {
            // Stores the name alone. Keys and axes need a window, so bindings_resolve_all has to
            // run after the file is read.
            binding_parse(&b, value);
            return 1;
        }
    }
    // The numbered keys need no table rows; the index comes out of the key itself.
    int slot = config_numbered_key(key, "slot", CONFIG_GATE_SLOTS);
    if (slot >= 0) {
        ui_choice_set(&config_gate_slots[slot], value);
        return 1;
    }
    int hist = config_numbered_key(key, "server_name_hist", CONFIG_SERVER_HISTORY);
    if (hist >= 0) {
        // A text that is too long leaves the old entry in place, but the key still counts as
        // known.
        if (strlen(value) < CONFIG_SERVER_HISTORY_TEXT - 1)
            config_server_history[hist] = value;
        return 1;
    }
    return 0;
}

// Lines take effect one by one: for a repeated key the last usable value wins, and a key that is
// absent keeps its current value. Defaults must therefore be in place beforehand.
void config_read_stream(Stream *s) {
    std::string key, value;
    while (config_line_next(s, &key, &value))
        config_set_key(key.c_str(), value.c_str());
}

// Returns 0 when the file cannot be opened, with every setting left as it was.
int config_read() {
    Stream *s = stream_new("@config", "rb");
    if (!s)
        return 0;
    config_read_stream(s);
    stream_delete(s);
    return 1;
}

// --- Writing ------------------------------------------------------------------

static void write_choice(std::string *out, const char *key, const SettingChoice *c) {
    // Saves the option's text, so the reader finds the choice again even if the options have been
    // put in a different order.
    config_append(out, "%s=%s\n", key, config_value_text(setting_choice_text(c)).c_str());
}

static void write_float(std::string *out, const char *key, const SettingFloat *f) {
    config_append(out, "%s=%f\n", key, f->value);
}

void config_write_text(std::string *out) {
    // The saved text comes from the option list, so the list is brought up to date before the
    // video mode is written.
    config_video_mode_options();
    config_append(out, "xres=%d\n", xres);
    config_append(out, "yres=%d\n", yres);
    config_append(out, "draw_fps=%d\n", draw_fps);
    config_append(out, "draw_time=%d\n", draw_time);
    config_append(out, "draw_ping=%d\n", draw_ping);
    config_append(out, "spy=%d\n", spy_mode);
    config_append(out, "track=%s\n", config_value_text(config_track.c_str()).c_str());
    write_choice(out, "record", &config_record);
    write_choice(out, "skill", &config_skill);
    write_float(out, "minutes", &config_minutes);
    write_float(out, "laps", &config_laps);
    for (int i = 0; i < CONFIG_GATE_SLOTS; i++) {
        char key[16];
        // Two digits with a leading zero, the only form config_numbered_key accepts.
        snprintf(key, sizeof key, "slot%02d", i);
        write_choice(out, key, &config_gate_slots[i]);
    }
    write_float(out, "ghost_fade_distance", &config_ghost_fade_distance);
    write_choice(out, "time_trial_abort", &config_time_trial_abort);
    // The setup records share this file; on reading, setup_set_key picks their lines out again.
    setup_write_text(out);
    write_choice(out, "video_mode", &config_video_mode);
    config_append(out, "server_name=%s\n", config_value_text(config_server_name.text.c_str()).c_str());
    // Empty entries are written too, so reading the file back also clears a history slot that has
    // been emptied.
    for (int i = 0; i < CONFIG_SERVER_HISTORY; i++)
        config_append(out, "server_name_hist%02d=%s\n", i,
                      config_value_text(config_server_history[i].c_str()).c_str());
    write_float(out, "ground_detail", &config_ground_detail);
    write_float(out, "ground_texture_detail", &config_ground_texture_detail);
    write_choice(out, "ground_texture_dim", &config_ground_texture_dim);
    write_choice(out, "ground_mipmaps", &config_ground_mipmaps);
    write_choice(out, "texture_compress", &config_texture_compress);
    write_choice(out, "render_texture", &config_render_texture);
    write_choice(out, "use_shader", &config_use_shader);
    write_float(out, "roost_density", &config_roost_density);
    write_choice(out, "lens_flare", &config_lens_flare);
    write_choice(out, "reflections", &config_reflections);
    write_choice(out, "hide_rider", &config_hide_rider);
    write_choice(out, "rigid_camera", &config_rigid_camera);
    write_float(out, "model_detail", &config_model_detail);
    write_float(out, "model_texture_detail", &config_model_texture_detail);
    write_float(out, "fov", &config_fov);
    write_float(out, "first_person_height", &config_first_person_height);
    write_float(out, "first_person_angle", &config_first_person_angle);
    write_float(out, "third_person_height", &config_third_person_height);
    write_float(out, "third_person_distance", &config_third_person_distance);
    write_float(out, "volume", &config_volume);
    write_choice(out, "playback_mode", &config_playback_mode);
    config_append(out, "billboard_optimize_lookahead=%d\n", billboard_optimize_lookahead);
    config_append(out, "message_lines=%d\n", messagelines);
    // A binding with neither a key nor an axis writes no line, so reading the file leaves that
    // record as it is.
    for (const InputBinding &b : input_bindings)
        binding_write_text(&b, out);
}

// Returns 1 only when the new text is complete on disk and has taken the file's name. On every
// failure the previous file keeps its content.
int config_file_replace(const char *rest, const std::string &text) {
    const char *root = fs_root(0);
    if (!root || !rest || !fs_name_is_safe(rest))
        return 0;
    char *joined = fs_path_join(root, rest);
    if (!joined)
        return 0;
    std::string path = joined;
    free(joined);
    // The new file sits beside the old one, so the rename stays within one folder and can swap
    // them in a single step.
    std::string fresh = path + ".new";
    // The result is not looked at here; a folder that could not be made shows up when fopen fails.
    fs_make_folders_along(path.c_str());
    FILE *f = fopen(fresh.c_str(), "wb");
    if (!f)
        return 0;
    int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // The call stands to the left of ok so that it runs even after an earlier failure. For fclose
    // this matters most, since the handle would otherwise leak.
    ok = fflush(f) == 0 && ok;
    // The data must be on the disk before the rename makes it the file.
    ok = fsync(fileno(f)) == 0 && ok;
    // Closing can still report a write error, so its result counts before the rename.
    ok = fclose(f) == 0 && ok;
    if (ok && rename(fresh.c_str(), path.c_str()) == 0)
        return 1;
    // Removes the partial file whether the writing or the rename failed.
    unlink(fresh.c_str());
    return 0;
}

// The text is finished before any file is opened, so the time in which a write can be interrupted
// stays short.
int config_write() {
    std::string text;
    config_write_text(&text);
    return config_file_replace("config", text);
}
