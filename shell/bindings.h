// The player's twenty input bindings (a key or button, or an analog axis
// with a range), their text form in the configuration file, the fixed
// control map that turns twelve of them into the nine bike controls each
// tick, and learning a binding from the next key press or axis movement.
#pragma once
#include "core/settings.h"
#include <cstdint>
#include <string>

struct VexaWindow;
struct VexaAxis;
struct BikeControls;

struct InputBinding {
    const char *label;       // shown by "Customize Controls"
    const char *config_key;  // its key in "@config"
    const char *key_name;    // interned; null for an axis binding
    uint32_t key_code;       // resolved from key_name; 0 for none
    const char *axis_name;   // interned; null for a key binding
    VexaAxis *axis;          // the opened axis, or null
    float lo, hi;            // raw/32768 = lo maps to 0, = hi maps to 1
    UiRect rect;             // written by the "Customize Controls" screen
};

// In the order of the controls screen and of the configuration file.
enum {
    BINDING_THROTTLE,
    BINDING_FRONT_BRAKE,
    BINDING_REAR_BRAKE,
    BINDING_LEFT,
    BINDING_RIGHT,
    BINDING_CLUTCH,
    BINDING_UPSHIFT,
    BINDING_DOWNSHIFT,
    BINDING_DAB,
    BINDING_BACK_UP,
    BINDING_LEAN_FORWARD,
    BINDING_LEAN_BACKWARD,
    BINDING_PAUSE,
    BINDING_STEP,
    BINDING_REWIND,
    BINDING_SKIP,
    BINDING_PREV_BIKE,
    BINDING_NEXT_BIKE,
    BINDING_CHAT,
    BINDING_SCREENSHOT,
    BINDING_COUNT
};
extern InputBinding input_bindings[BINDING_COUNT];

// Puts every binding back to its built-in key (codes 0 until resolved);
// closes any axis a binding held.
void bindings_reset_defaults();

// Sets a binding from its configuration text: "(lo,hi)axis name" binds an
// axis, anything else (an optional "(k)" then the name) a key. Always 1.
int binding_parse(InputBinding *binding, const char *text);
// Its configuration line: "key=(k)name\n", "key=(lo,hi)axis\n", or nothing
// for a binding with neither.
void binding_write_text(const InputBinding *binding, std::string *out);

// Key name -> key code, or axis name -> opened axis.
void binding_resolve(VexaWindow *window, InputBinding *binding);
// Start-up, once the window is open: the twelve control-map bindings in map
// order, then Pause, Step, Rewind, Skip, Next Bike, Previous Bike, Chat and
// Screenshot; every entry of the working control map starts at 0.
void bindings_resolve_all(VexaWindow *window);
// Shutdown: closes the axis of every binding that holds one (the eight
// command bindings, then the twelve of the control map).
void bindings_close_axes();

// Maps an axis reading (-32767..32767) through the binding's range to 0..1.
float binding_axis_value(const InputBinding *binding, int raw);

struct ControlMapEntry {
    InputBinding *binding;  // null ends the table
    int control;            // index into BikeControls, 0..8
    float scale;            // +1 or -1
    float value;            // 0..1: digital state kept between ticks, or this tick's axis value
};
enum { CONTROL_MAP_ENTRIES = 12 };
extern const ControlMapEntry control_map_builtin[CONTROL_MAP_ENTRIES + 1];
// The main loop's working table.
extern ControlMapEntry control_map[CONTROL_MAP_ENTRIES + 1];

// Start-up step 1: copies the built-in table into the working table.
void control_map_init();
// Per event: every entry whose binding's key code is `code` takes 1 on a
// press and 0 on a release. Several entries may share one key.
void control_map_event(ControlMapEntry *map, uint32_t code, int pressed);
// Per tick, after the events: reads the axes of axis bindings into their
// entries, zeroes the controls and adds every entry's scale x value.
void control_map_tick(ControlMapEntry *map, BikeControls *controls);
// The adding part alone: zeroes the controls, then sums the entries.
void control_map_sum(const ControlMapEntry *map, BikeControls *controls);
// The control value by its index 0..8 (null outside).
float *bike_controls_value(BikeControls *controls, int index);

// Learning a binding from the next press or axis movement.
struct WatchedAxis {
    VexaAxis *axis;
    const char *name;
};
// The binding being learned, or null.
InputBinding *binding_learning();
// Starts learning: watches every axis of the platform that opens and rests
// near its centre ("Customize Controls" calls this).
void binding_learn_start(VexaWindow *window, InputBinding *binding);
// The same with a given list of watched axes (taken over; null handles are
// allowed and read 0).
void binding_learn_watch(InputBinding *binding, const WatchedAxis *axes, int count);
// A press while learning: "esc" (menu_keys.esc) cancels, a code with a key
// name is bound, a code without one is ignored. Returns 1 when learning was
// on (the press then goes nowhere else), else 0.
int binding_learn_press(VexaWindow *window, uint32_t code);
// The same with the key name already looked up (null for none).
int binding_learn_press_named(uint32_t code, const char *name, uint32_t esc_code);
// After each tick's events: binds the watched axis moved furthest past half.
void binding_learn_axes();
// The same with the readings given, one per watched axis in list order.
void binding_learn_axes_raw(const int *raw, int count);
// Number of axes being watched.
int binding_learn_watch_count();
// Ends learning: closes the watched axes still open and forgets them.
void binding_learn_end();
