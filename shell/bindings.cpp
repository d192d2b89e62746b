// Input bindings: the twenty records with their built-in keys, their
// configuration text, resolution to key codes and axes, the control map
// arithmetic of each tick, and learning a binding from the player's next
// press or stick movement.
#include "shell/bindings.h"
#include "core/widgets.h"
#include "platform/vexa_input.h"
#include "platform/vexa_log.h"
#include "shell/config.h"
#include "shell/options.h"
#include "sim/bike_controls.h"
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Bindings begin as names only; a key code or an open axis appears when the names are resolved
// against a window, or at once when a binding is learned. Key events set values in the working
// control map, and those values last between ticks. Each tick then overwrites the entries that
// have an open axis and adds all entries into the bike controls. control_map_init has to run
// before bindings_resolve_all, which finds the twelve driving bindings by walking the working map.
// Learning holds a list of open axes of its own, and ending it closes whatever the binding did not
// take.
#define KV_UNSET_RECT {-1, -1, -1, -1}

// Rows are indexed by the BINDING_ constants, so their order must follow that enum. The code 0 and
// the null axis mean that a row reacts to nothing until it is resolved.
InputBinding input_bindings[BINDING_COUNT] = {
    {"Throttle", "throttle_key", "x", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Front Brake", "front_brake_key", "c", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Rear Brake", "rear_brake_key", "v", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Left", "left_key", "left", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Right", "right_key", "right", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Clutch", "clutch_key", "z", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Upshift", "upshift_key", "up", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Downshift", "downshift_key", "down", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Sit/Dab", "dab_key", "right ctrl", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Back up", "back_up_key", "b", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Lean Forward", "lean_forward_key", "n", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Lean Backward", "lean_backward_key", "m", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Pause", "pause_key", "pause", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Step", "step_key", ".", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Rewind", "rewind_key", "\\", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Skip", "skip_key", "/", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Previous Bike", "prev_key", "[", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Next Bike", "next_key", "]", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Chat", "console_key", "t", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
    {"Screenshot", "screenshot_key", "s", 0, nullptr, nullptr, 0, 1, KV_UNSET_RECT},
};

// A second copy of the built-in keys, because parsing and learning overwrite key_name in the
// records. It is indexed the same way as input_bindings.
static const char *const binding_default_keys[BINDING_COUNT] = {
    "x", "c", "v", "left", "right", "z", "up", "down", "right ctrl", "b",
    "n", "m", "pause", ".", "\\", "/", "[", "]", "t", "s",
};

// Opposite actions share one control with opposite scales: left and right held together give 1 - 1
// = 0 on control 0. The control numbers are those of bike_controls_value, and the row with a null
// binding stops every walk over the table.
const ControlMapEntry control_map_builtin[CONTROL_MAP_ENTRIES + 1] = {
    {&input_bindings[BINDING_LEFT], 0, 1, 0},
    {&input_bindings[BINDING_RIGHT], 0, -1, 0},
    {&input_bindings[BINDING_THROTTLE], 1, 1, 0},
    {&input_bindings[BINDING_FRONT_BRAKE], 2, 1, 0},
    {&input_bindings[BINDING_REAR_BRAKE], 3, 1, 0},
    {&input_bindings[BINDING_UPSHIFT], 4, 1, 0},
    {&input_bindings[BINDING_DOWNSHIFT], 4, -1, 0},
    {&input_bindings[BINDING_CLUTCH], 5, 1, 0},
    {&input_bindings[BINDING_DAB], 6, 1, 0},
    {&input_bindings[BINDING_BACK_UP], 7, 1, 0},
    {&input_bindings[BINDING_LEAN_FORWARD], 8, -1, 0},
    {&input_bindings[BINDING_LEAN_BACKWARD], 8, 1, 0},
    {nullptr, 0, 0, 0},
};

// All zero until control_map_init fills it, so a walk before that ends at the first entry.
ControlMapEntry control_map[CONTROL_MAP_ENTRIES + 1];

// The command bindings in the order they are resolved after the map's.
static const int binding_command_order[8] = {
    BINDING_PAUSE, BINDING_STEP, BINDING_REWIND, BINDING_SKIP,
    BINDING_NEXT_BIKE, BINDING_PREV_BIKE, BINDING_CHAT, BINDING_SCREENSHOT,
};

// Leaves label, config_key and rect alone. The range goes back to 0..1 so that a later axis does
// not inherit the previous one's.
static void binding_clear(InputBinding *b) {
    vexa_axis_close(b->axis);
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = nullptr;
    b->axis = nullptr;
    b->lo = 0;
    b->hi = 1;
}

// Learning ends first, so that no later press or stick movement lands in a record that was just
// reset.
void bindings_reset_defaults() {
    binding_learn_end();
    for (int i = 0; i < BINDING_COUNT; i++) {
        binding_clear(&input_bindings[i]);
        input_bindings[i].key_name = binding_default_keys[i];
    }
}

// "(lo,hi)" at the start of text: both numbers finite. Returns the text after
// the ')' or null when it does not read that way.
static const char *binding_read_range(const char *text, float *lo, float *hi) {
    // A lone "(" is a possible key name, so text without a closing bracket is turned down before
    // any number is read.
    if (*text != '(' || !strchr(text, ')'))
        return nullptr;
    char *end;
    double a = strtod(text + 1, &end);
    if (end == text + 1 || *end != ',')
        return nullptr;
    const char *second = end + 1;
    double b = strtod(second, &end);
    if (end == second || *end != ')')
        return nullptr;
    // A range that is not a pair of ordinary numbers would make every reading
    // of the axis NaN; such a text is a key name instead.
    if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(a) > 1e30 || std::fabs(b) > 1e30)
        return nullptr;
    *lo = (float)a;
    *hi = (float)b;
    // What follows the bracket is the axis name: "(0.0625,0.9375)X" leaves "X".
    return end + 1;
}

// Stores names only; binding_resolve must follow before the binding has any effect. Null text
// counts as empty, and leading blanks are dropped.
int binding_parse(InputBinding *binding, const char *text) {
    if (!text)
        text = "";
    while (*text && isspace((unsigned char)*text))
        text++;
    binding_clear(binding);
    float lo, hi;
    // The range is tried before the "(k)" mark. "(k)(1,2)a" fails here because k is no number, so
    // it stays a key named "(1,2)a".
    if (const char *rest = binding_read_range(text, &lo, &hi)) {
        binding->lo = lo;
        binding->hi = hi;
        binding->axis_name = vexa_intern(rest);
        return 1;
    }
    if (!strncmp(text, "(k)", 3))
        text += 3;
    binding->key_name = vexa_intern(text);
    return 1;
}

// A key takes precedence over an axis. The "(k)" mark is written every time, so a key name that
// itself looks like a range reads back as a key.
void binding_write_text(const InputBinding *binding, std::string *out) {
    if (binding->key_name) {
        config_append(out, "%s=(k)%s\n", binding->config_key, config_value_text(binding->key_name).c_str());
    } else if (binding->axis_name) {
        config_append(out, "%s=(%f,%f)%s\n", binding->config_key, binding->lo, binding->hi,
                      config_value_text(binding->axis_name).c_str());
    }
}

// Can be repeated: an axis opened earlier is closed before the new handle replaces it.
void binding_resolve(VexaWindow *window, InputBinding *binding) {
    if (binding->key_name) {
        binding->key_code = vexa_key_code(window, binding->key_name);
    } else if (binding->axis_name) {
        vexa_axis_close(binding->axis);
        binding->axis = vexa_axis_open(window, binding->axis_name);
    }
}

void bindings_resolve_all(VexaWindow *window) {
    for (ControlMapEntry *e = control_map; e->binding; e++) {
        binding_resolve(window, e->binding);
        // Values outlast a tick, so a key state from before would otherwise stay in force until
        // that key's next event.
        e->value = 0;
    }
    for (int index : binding_command_order)
        binding_resolve(window, &input_bindings[index]);
}

void bindings_close_axes() {
    binding_learn_end();
    for (int index : binding_command_order) {
        vexa_axis_close(input_bindings[index].axis);
        input_bindings[index].axis = nullptr;
    }
    // Walks the constant table, which reaches the twelve bindings even if the working map was
    // never filled. Handles are set to null so that a later binding_clear does not close them
    // again.
    for (const ControlMapEntry *e = control_map_builtin; e->binding; e++) {
        vexa_axis_close(e->binding->axis);
        e->binding->axis = nullptr;
    }
}

// With lo 0.0625 and hi 0.9375, a raw 16384 is 0.5 and gives (0.5 - 0.0625) / 0.875 = 0.5. A
// negative range works the same way, since both the difference and the span are then negative.
float binding_axis_value(const InputBinding *binding, int raw) {
    float x = (float)raw / 32768.0f;
    float span = binding->hi - binding->lo;
    float v;
    // An empty range (lo = hi) would divide by zero: it acts as a switch at
    // that point instead.
    if (span == 0)
        v = (x - binding->lo) * (binding->hi < 0 ? -1.0f : 1.0f) >= 0 ? 1.0f : 0.0f;
    else
        v = (x - binding->lo) / span;
    // Written as a negation so that NaN also ends up as 0.
    if (!(v >= 0))
        return 0;
    return v > 1 ? 1 : v;
}

void control_map_init() { memcpy(control_map, control_map_builtin, sizeof control_map); }

void control_map_event(ControlMapEntry *map, uint32_t code, int pressed) {
    // Key codes are stored without the release bit, so it has to go before the comparison. Code 0
    // is dropped because unresolved and axis bindings carry it and would all match.
    code &= ~VEXA_RELEASE_BIT;
    if (!code)
        return;
    for (ControlMapEntry *e = map; e->binding; e++)
        if (e->binding->key_code == code)
            e->value = pressed ? 1.0f : 0.0f;
}

// The numbering here is what the control column of control_map_builtin refers to; the two must
// change together.
float *bike_controls_value(BikeControls *c, int index) {
    switch (index) {
    case 0: return &c->steer;
    case 1: return &c->throttle;
    case 2: return &c->front_brake;
    case 3: return &c->rear_brake;
    case 4: return &c->shift;
    case 5: return &c->clutch_lever;
    case 6: return &c->sit_dab;
    case 7: return &c->pivot;
    case 8: return &c->rider_lean;
    default: return nullptr;
    }
}

// Nothing is clamped. The built-in map stays within -1..1 because its shared controls pair one +1
// entry with one -1 entry.
void control_map_sum(const ControlMapEntry *map, BikeControls *controls) {
    memset(controls, 0, sizeof *controls);
    for (const ControlMapEntry *e = map; e->binding; e++)
        if (float *v = bike_controls_value(controls, e->control))
            *v += e->scale * e->value;
}

// Only entries with an open axis are refreshed; key entries keep what control_map_event left in
// them, which is why the events come first.
void control_map_tick(ControlMapEntry *map, BikeControls *controls) {
    for (ControlMapEntry *e = map; e->binding; e++)
        if (e->binding->axis)
            e->value = binding_axis_value(e->binding, vexa_axis_read(e->binding->axis));
    control_map_sum(map, controls);
}

// --- Learning ---------------------------------------------------------------

static InputBinding *learning_binding;
// Owns its handles until one is moved into a binding or binding_learn_end closes them.
static std::vector<WatchedAxis> learning_axes;

InputBinding *binding_learning() { return learning_binding; }

int binding_learn_watch_count() { return (int)learning_axes.size(); }

// Ending the previous learning first closes its axes before the new list is stored.
void binding_learn_watch(InputBinding *binding, const WatchedAxis *axes, int count) {
    binding_learn_end();
    learning_binding = binding;
    for (int i = 0; i < count; i++)
        learning_axes.push_back(axes[i]);
}

void binding_learn_start(VexaWindow *window, InputBinding *binding) {
    std::vector<WatchedAxis> watched;
    if (debug_level >= 1)
        vexa_log("Watching pots\n");
    // Each axis is opened anew, apart from any handle a binding already holds. The limit 0x4000 is
    // 16384, half of 32768, the same half that binding_learn_axes_raw asks for; an axis left out
    // here is not looked at again until learning restarts.
    for (const char *const *name = vexa_axis_names(window); name && *name; name++) {
        VexaAxis *axis = vexa_axis_open(window, *name);
        // A stick held off centre now would bind itself at once.
        if (axis && std::abs(vexa_axis_read(axis)) > 0x4000) {
            vexa_axis_close(axis);
            if (debug_level >= 1)
                vexa_log("\t%s Ignored (not centered)\n", *name);
            continue;
        }
        if (debug_level >= 1)
            vexa_log("\t%s %s\n", *name, axis ? "Ok" : "Failed");
        if (axis)
            watched.push_back({axis, vexa_intern(*name)});
    }
    binding_learn_watch(binding, watched.data(), (int)watched.size());
}

// May be called when nothing is being learned. The binding itself is not changed, so cancelling
// keeps its old key or axis.
void binding_learn_end() {
    int was_learning = learning_binding != nullptr;
    for (WatchedAxis &w : learning_axes)
        vexa_axis_close(w.axis);
    learning_axes.clear();
    learning_binding = nullptr;
    if (was_learning && debug_level >= 1)
        vexa_log("Done watching pots\n");
}

int binding_learn_press_named(uint32_t code, const char *name, uint32_t esc_code) {
    InputBinding *b = learning_binding;
    if (!b)
        return 0;
    code &= ~VEXA_RELEASE_BIT;
    // An esc_code of 0 means there is no cancel key, and the press is handled like any other.
    if (esc_code && code == esc_code) {
        binding_learn_end();
        return 1;
    }
    if (!name)
        return 1;
    // The code is stored along with the name, so the new key works without another resolve.
    vexa_axis_close(b->axis);
    b->axis = nullptr;
    b->axis_name = nullptr;
    b->key_name = vexa_intern(name);
    b->key_code = code;
    binding_learn_end();
    return 1;
}

int binding_learn_press(VexaWindow *window, uint32_t code) {
    if (!learning_binding)
        return 0;
    uint32_t esc = menu_keys.esc;
    // Tested before the name lookup, so the cancel key ends learning instead of being bound.
    if (esc && (code & ~VEXA_RELEASE_BIT) == esc)
        return binding_learn_press_named(code, nullptr, esc);
    return binding_learn_press_named(code, vexa_key_name(window, code), esc);
}

void binding_learn_axes_raw(const int *raw, int count) {
    InputBinding *b = learning_binding;
    if (!b)
        return;
    int best = -1;
    float best_value = 0, best_magnitude = 0;
    for (int i = 0; i < count && i < (int)learning_axes.size(); i++) {
        float v = (float)raw[i] / 32768.0f;
        // The strict comparison keeps the earlier axis on a tie. Readings 9000 and -20000 pick the
        // second, at about -0.61, and the kept sign decides the direction below.
        if (std::fabs(v) > best_magnitude) {
            best = i;
            best_value = v;
            best_magnitude = std::fabs(v);
        }
    }
    if (best < 0 || best_magnitude <= 0.5f)
        return;
    WatchedAxis taken = learning_axes[best];
    // The chosen entry leaves the list before learning ends; otherwise binding_learn_end would
    // close the handle the binding now owns.
    learning_axes.erase(learning_axes.begin() + best);
    vexa_axis_close(b->axis);
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = taken.name;
    b->axis = taken.axis;
    // The first sixteenth of the travel stays at 0 and the last sixteenth at 1, so a stick that
    // rests slightly off centre or stops short of its end still gives clean limits. Moving it the
    // other way gives 0.
    if (best_value > 0) {
        b->lo = 0.0625f;
        b->hi = 0.9375f;
    } else {
        b->lo = -0.0625f;
        b->hi = -0.9375f;
    }
    binding_learn_end();
}

void binding_learn_axes() {
    // With no axis to watch, learning stays on and waits for a key.
    if (!learning_binding || learning_axes.empty())
        return;
    std::vector<int> raw(learning_axes.size());
    for (size_t i = 0; i < learning_axes.size(); i++)
        raw[i] = vexa_axis_read(learning_axes[i].axis);
    binding_learn_axes_raw(raw.data(), (int)raw.size());
}
