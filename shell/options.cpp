// Command-line options: the option globals with their initial values and the
// parser that matches every argument against one fixed table, in order.
#include "shell/options.h"
#include "platform/vexa_log.h"
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Fills the option globals in two stages: options_reset gives them their defaults during static
// initialisation, then options_parse overwrites them one argument at a time. For each argument the
// parser walks option_table, opt_match takes the option and its value off the cursor, and
// option_apply checks the value and stores it through the row's target pointer. Options that need
// more than one target or a check of their own go through option_apply_special. An option given
// twice keeps its last value, and options applied before a failing one stay applied.
int fugly, nosound, novertexarrays, learn_lines, mmx_enabled, debug_level;
int practice_mode, warp, record_video, rotate_lineup, editor_enabled;
int show_pause_text, show_hud;
int accurate_skip, glfinish, print_orientation;
std::string record_audio_path;

int xres, yres;
int window_depth_flags;
int draw_fps, draw_time, draw_ping, draw_render_stats;

float terrain_detail;
int ground_texture_reduction, ground_tile_size, ground_mipmaps, ground_layers, shaders_active;
int model_texture_reduction, texture_compression;
float model_lod_scale, model_lod_bias;
int roost_frequency, reflections_on;
float erode_amount;

float lock_fps;

std::string server_address, server_password;
double fake_lag;
int fake_loss;

std::string option_track, demo_file;
// Kept apart from demo_file because an empty argument also counts as a file.
int demo_file_given;
float chase_center[3];

// Runs first from options_initialised below. Within one source file globals are initialised in
// order, so the strings cleared here already exist by then; moving that line above them would
// break this.
void options_reset() {
    fugly = nosound = novertexarrays = learn_lines = mmx_enabled = debug_level = 0;
    practice_mode = warp = record_video = rotate_lineup = editor_enabled = 0;
    show_pause_text = show_hud = 1;
    accurate_skip = glfinish = print_orientation = 0;
    record_audio_path.clear();
    xres = 640;
    yres = 480;
    window_depth_flags = 16;
    draw_fps = draw_time = draw_render_stats = 0;
    draw_ping = 1;
    // What the "Compatibility" preset derives: Ground Geometric Detail 70,
    // Ground Texture Levels 9, Ground Texture Resolution 64x64 (index 1),
    // Compress Textures No, Model Texture Detail 9, Model Geometric Detail 50
    // (scale 1, bias 0), Roost Density 1000, Enable Reflections Yes.
    terrain_detail = 0.125f / 70.0f;
    ground_texture_reduction = 1;
    ground_tile_size = 32 << 1;
    ground_mipmaps = ground_layers = shaders_active = 1;
    model_texture_reduction = 1;
    texture_compression = 0;
    model_lod_scale = 1.0f;
    model_lod_bias = 0.0f;
    roost_frequency = 1000;
    reflections_on = 1;
    erode_amount = 0.0f;
    lock_fps = 0.0f;
    server_address.clear();
    server_password.clear();
    fake_lag = 0.0;
    fake_loss = 0;
    option_track.clear();
    demo_file.clear();
    demo_file_given = 0;
    chase_center[0] = 0.0f;
    chase_center[1] = 2.52f;
    chase_center[2] = 0.52f;
}

// The initial values are set once, here, before main runs.
[[maybe_unused]] static const int options_initialised = (options_reset(), 1);

// Tries one name against the argument at the cursor. A null value pointer marks a flag, which
// takes one argument and must match exactly, so "--fugly=1" is no match. A value option takes
// "--name value" or "--name=value". On 0 the cursor stays put, except that "--" is consumed.
int opt_match(OptionCursor *c, const char *name, const char **value) {
    if (c->left <= 0 || c->seen_end) return 0;
    const char *arg = c->arg[0];
    if (!value) {
        if (strcmp(arg, name) != 0) return 0;
        c->arg++;
        c->left--;
        return 1;
    }
    // Ends option matching for good: seen_end makes every later call return 0, so the remaining
    // arguments can only be files, even with a leading '-'.
    if (!strcmp(arg, "--")) {
        c->seen_end = 1;
        c->arg++;
        c->left--;
        return 0;
    }
    size_t n = strlen(name);
    if (!strcmp(arg, name)) {
        c->arg++;
        c->left--;
        *value = nullptr;
        // The next argument is taken whatever it looks like: "--track --fugly" sets the track to
        // "--fugly". With none left the option still matches and the value stays null, which
        // option_apply turns into an error.
        if (c->left > 0) {
            *value = c->arg[0];
            c->arg++;
            c->left--;
        }
        return 1;
    }
    // The '=' test keeps a name from matching a longer one that starts with it. For "--width=800"
    // n is 7 and the value starts at offset 8; "--track=" gives an empty text, not null.
    if (!strncmp(arg, name, n) && arg[n] == '=') {
        c->arg++;
        c->left--;
        *value = arg + n + 1;
        return 1;
    }
    return 0;
}

// Reads a decimal integer the way "%d" does (leading white space, a sign,
// digits); a value beyond the int range saturates instead of overflowing.
static int option_read_int(const char *text, int *out) {
    const char *p = text;
    while (isspace((unsigned char)*p)) p++;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Returns before *out is touched, which OPT_INT_LOOSE relies on to keep the old value. Text
    // behind the digits is ignored, so "12abc" reads as 12.
    if (!isdigit((unsigned char)*p)) return 0;
    long long v = 0;
    while (isdigit((unsigned char)*p)) {
        // Digits stop adding up once v is past INT_MAX + 1, so v * 10 stays far inside long long.
        // A long row of nines stops at 9999999999 and is cut to INT_MAX below. The + 1 leaves room
        // for the magnitude of INT_MIN.
        if (v <= (long long)INT_MAX + 1) v = v * 10 + (*p - '0');
        p++;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *out = (int)v;
    return 1;
}

// Reads one number the way "%f" does; sets *end behind it. Infinite and NaN
// values are refused: no option has a use for them and some (the simulated
// frame rate) would stop the game clock.
static int option_read_float(const char *text, float *out, const char **end) {
    char *stop;
    float v = strtof(text, &stop);
    // A number too large for a float comes back from strtof as infinity, so it is refused here
    // too.
    if (stop == text || !std::isfinite(v)) return 0;
    *out = v;
    if (end) *end = stop;
    return 1;
}

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// A NaN would fail both comparisons and come back unchanged; option_read_float has refused it
// before a value gets here.
static float clamp_float(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The kinds differ in what unreadable text does: "--fake-loss x" ends parsing with an error,
// "--width x" keeps the old width, and "--depth x" stores 0.
enum OptionKind {
    OPT_SET,         // flag: *int_target = set_to
    OPT_INT,         // "%d" checked, clamped to lo..hi
    OPT_FLOAT,       // "%f" checked, clamped to lo..hi
    OPT_INT_LOOSE,   // "%d" unchecked: left unchanged when it does not read
    OPT_INT_LEAD,    // the leading decimal integer, 0 when there is none
    OPT_TEXT,        // stored as text
    OPT_SPECIAL,     // handled by name in option_apply_special
};

// A row fills only the target its kind uses. The limits are doubles so that one pair serves both
// number kinds; for integers they are cast to int and must lie in its range.
struct OptionDef {
    const char *name;
    OptionKind kind;
    int *int_target;
    float *float_target;
    std::string *text_target;
    int set_to;
    double lo, hi;
};

// The values read are finite floats, so clamping to plus or minus FLT_MAX changes nothing.
static const double NO_LIMIT = FLT_MAX;

// The matching order is part of the behaviour: "--" is noticed by the first
// value option ("--texture-detail"), and every name is compared in turn.
static const OptionDef option_table[] = {
    {"--fugly", OPT_SET, &fugly, nullptr, nullptr, 1, 0, 0},
    {"--nosound", OPT_SET, &nosound, nullptr, nullptr, 1, 0, 0},
    {"--novertexarrays", OPT_SET, &novertexarrays, nullptr, nullptr, 1, 0, 0},
    {"--learn", OPT_SET, &learn_lines, nullptr, nullptr, 1, 0, 0},
    {"--nolearn", OPT_SET, &learn_lines, nullptr, nullptr, 0, 0, 0},
    {"--nommx", OPT_SPECIAL, nullptr, nullptr, nullptr, 0, 0, 0},
    {"--debug", OPT_SET, &debug_level, nullptr, nullptr, 1, 0, 0},
    {"--super-debug", OPT_SET, &debug_level, nullptr, nullptr, 2, 0, 0},
    {"--practice", OPT_SET, &practice_mode, nullptr, nullptr, 1, 0, 0},
    {"--warp", OPT_SET, &warp, nullptr, nullptr, 1, 0, 0},
    {"--texture-detail", OPT_SPECIAL, nullptr, nullptr, nullptr, 0, 0, 4},
    {"--ground-texture-detail", OPT_INT, &ground_texture_reduction, nullptr, nullptr, 0, 0, 4},
    {"--roostfrequency", OPT_INT, &roost_frequency, nullptr, nullptr, 0, 0, 1000},
    {"--erode", OPT_FLOAT, nullptr, &erode_amount, nullptr, 0, 0, 100},
    {"--detail", OPT_FLOAT, nullptr, &terrain_detail, nullptr, 0, -NO_LIMIT, NO_LIMIT},
    {"--max-detail-distance", OPT_FLOAT, nullptr, nullptr, nullptr, 0, -NO_LIMIT, NO_LIMIT},
    {"--lod-scale", OPT_FLOAT, nullptr, &model_lod_scale, nullptr, 0, 1e-6, 1e6},
    {"--lod-bias", OPT_FLOAT, nullptr, &model_lod_bias, nullptr, 0, -NO_LIMIT, NO_LIMIT},
    {"--lock-fps", OPT_FLOAT, nullptr, &lock_fps, nullptr, 0, -NO_LIMIT, NO_LIMIT},
    {"--fake-lag", OPT_SPECIAL, nullptr, nullptr, nullptr, 0, 0, 0},
    {"--fake-loss", OPT_INT, &fake_loss, nullptr, nullptr, 0, 0, 100},
    {"--record-audio", OPT_TEXT, nullptr, nullptr, &record_audio_path, 0, 0, 0},
    {"--record-video", OPT_SET, &record_video, nullptr, nullptr, 1, 0, 0},
    {"--rotate-lineup", OPT_INT_LOOSE, &rotate_lineup, nullptr, nullptr, 0, 0, 0},
    {"--editor", OPT_SET, &editor_enabled, nullptr, nullptr, 1, 0, 0},
    {"--hidden-pause", OPT_SET, &show_pause_text, nullptr, nullptr, 0, 0, 0},
    {"--hidden-hud", OPT_SET, &show_hud, nullptr, nullptr, 0, 0, 0},
    {"--bikes", OPT_SPECIAL, nullptr, nullptr, nullptr, 0, 0, 0},
    {"--width", OPT_INT_LOOSE, &xres, nullptr, nullptr, 0, 0, 0},
    {"--height", OPT_INT_LOOSE, &yres, nullptr, nullptr, 0, 0, 0},
    {"--depth", OPT_INT_LEAD, &window_depth_flags, nullptr, nullptr, 0, 0, 0},
    {"--draw-fps", OPT_INT_LEAD, &draw_fps, nullptr, nullptr, 0, 0, 0},
    {"--draw-time", OPT_INT_LEAD, &draw_time, nullptr, nullptr, 0, 0, 0},
    {"--draw-ping", OPT_INT_LEAD, &draw_ping, nullptr, nullptr, 0, 0, 0},
    {"--draw-render-stats", OPT_INT_LEAD, &draw_render_stats, nullptr, nullptr, 0, 0, 0},
    {"--accurate-skip", OPT_SET, &accurate_skip, nullptr, nullptr, 1, 0, 0},
    {"--track", OPT_TEXT, nullptr, nullptr, &option_track, 0, 0, 0},
    {"--connect", OPT_SPECIAL, nullptr, nullptr, nullptr, 0, 0, 0},
    {"--password", OPT_TEXT, nullptr, nullptr, &server_password, 0, 0, 0},
    {"--chase-center", OPT_SPECIAL, nullptr, nullptr, nullptr, 0, 0, 0},
    {"--open-home", OPT_SPECIAL, nullptr, nullptr, nullptr, 0, 0, 0},
    {"--glfinish", OPT_SET, &glfinish, nullptr, nullptr, 1, 0, 0},
    {"--print-orientation", OPT_SET, &print_orientation, nullptr, nullptr, 1, 0, 0},
};

// Decides whether opt_match may take a value along, so a special option that needs none must be
// named here, or it would swallow the next argument. "--bikes" is not named and does consume one.
static int option_is_flag(const OptionDef &o) {
    if (o.kind == OPT_SET) return 1;
    if (o.kind != OPT_SPECIAL) return 0;
    return !strcmp(o.name, "--nommx") || !strcmp(o.name, "--open-home");
}

static int option_bad_arg(const OptionDef &o, std::string *diagnostics) {
    *diagnostics += "Bad arg for ";
    *diagnostics += o.name;
    *diagnostics += "\n";
    return OPTIONS_FAIL;
}

static int option_apply_special(const OptionDef &o, const char *value, std::string *diagnostics) {
    if (!strcmp(o.name, "--nommx")) {
        if (mmx_enabled) vexa_log("Ignoring MMX\n");
        mmx_enabled = 0;
        return OPTIONS_RUN;
    }
    // Any status but OPTIONS_RUN makes options_parse return at once, so the arguments behind this
    // one are not looked at.
    if (!strcmp(o.name, "--open-home")) return OPTIONS_OPEN_HOME;
    // Stands before the check for a missing value, so it is accepted as the last argument as well.
    if (!strcmp(o.name, "--bikes")) {
        *diagnostics += "--bikes doesn't do anything anymore\n";
        return OPTIONS_RUN;
    }
    // Every remaining option needs its value.
    if (!value) return option_bad_arg(o, diagnostics);
    if (!strcmp(o.name, "--texture-detail")) {
        int v;
        if (!option_read_int(value, &v)) return option_bad_arg(o, diagnostics);
        // Sets both reductions, while "--ground-texture-detail" sets only the ground's; given
        // after this option it overrides that half. A value of 9 is clamped to 4.
        model_texture_reduction = ground_texture_reduction = clamp_int(v, (int)o.lo, (int)o.hi);
    } else if (!strcmp(o.name, "--fake-lag")) {
        float ms;
        if (!option_read_float(value, &ms, nullptr)) return option_bad_arg(o, diagnostics);
        // From milliseconds to seconds, at most one: 250 gives 0.25, 5000 gives 1, and a negative
        // lag gives 0.
        fake_lag = clamp_float(ms * 0.001f, 0.0f, 1.0f);
    } else if (!strcmp(o.name, "--connect")) {
        if (!strncmp(value, "kavrix:", 7)) value += 7;
        server_address = value;
    } else if (!strcmp(o.name, "--chase-center")) {
        // Collected in a local array, so a bad second or third number leaves chase_center whole.
        float v[3];
        const char *p = value;
        for (int i = 0; i < 3; i++) {
            // After each number p stands right behind it, where the comma must follow at once. For
            // "0,2.5,1" the loop reads 0, steps over ',', reads 2.5, steps over ',' and reads 1. A
            // blank before a comma is an error, while one after it is skipped by strtof.
            if (i > 0 && *p++ != ',') return option_bad_arg(o, diagnostics);
            if (!option_read_float(p, &v[i], &p)) return option_bad_arg(o, diagnostics);
        }
        memcpy(chase_center, v, sizeof v);
    }
    return OPTIONS_RUN;
}

// A value option given as the last argument has no value: every one of them
// reports it as a bad argument rather than quietly doing nothing.
static int option_apply(const OptionDef &o, const char *value, std::string *diagnostics) {
    // Flags come first because their value is always null and would fail the check below.
    if (o.kind == OPT_SET) {
        *o.int_target = o.set_to;
        return OPTIONS_RUN;
    }
    if (o.kind == OPT_SPECIAL) return option_apply_special(o, value, diagnostics);
    if (!value) return option_bad_arg(o, diagnostics);
    switch (o.kind) {
    case OPT_INT: {
        int v;
        if (!option_read_int(value, &v)) return option_bad_arg(o, diagnostics);
        *o.int_target = clamp_int(v, (int)o.lo, (int)o.hi);
        break;
    }
    case OPT_FLOAT: {
        float v;
        if (!option_read_float(value, &v, nullptr)) return option_bad_arg(o, diagnostics);
        // "--max-detail-distance" has no target: its number must still be readable, but is then
        // dropped.
        if (o.float_target) *o.float_target = clamp_float(v, (float)o.lo, (float)o.hi);
        break;
    }
    case OPT_INT_LOOSE:
        option_read_int(value, o.int_target);
        break;
    case OPT_INT_LEAD:
        // The reader leaves the target alone on failure, so the 0 has to be stored here.
        if (!option_read_int(value, o.int_target)) *o.int_target = 0;
        break;
    case OPT_TEXT:
        *o.text_target = value;
        break;
    default:
        break;
    }
    return OPTIONS_RUN;
}

// The program name must not be among the arguments: args[0] is parsed like the others and would be
// taken for the demo file.
int options_parse(int count, char **args, std::string *diagnostics) {
    OptionCursor cursor = {count, args, 0};
    while (cursor.left > 0) {
        int matched = 0;
        for (const OptionDef &o : option_table) {
            const char *value = nullptr;
            if (!opt_match(&cursor, o.name, option_is_flag(o) ? nullptr : &value)) continue;
            matched = 1;
            int status = option_apply(o, value, diagnostics);
            if (status != OPTIONS_RUN) return status;
            // Leaves the table so that the next argument starts again at its top; options may come
            // in any order.
            break;
        }
        if (matched) continue;
        if (cursor.left <= 0) break;  // "--" was the last argument
        // If "--" was consumed during this pass, this is already the argument behind it: for "--
        // -x" the file is "-x".
        const char *arg = cursor.arg[0];
        cursor.arg++;
        cursor.left--;
        if (arg[0] == '-' && !cursor.seen_end) {
            *diagnostics += "bad option '";
            *diagnostics += arg;
            *diagnostics += "'\n";
            return OPTIONS_FAIL;
        }
        if (demo_file_given) {
            *diagnostics += "Too many files!\n";
            return OPTIONS_FAIL;
        }
        demo_file = arg;
        demo_file_given = 1;
    }
    return OPTIONS_RUN;
}
