// Timed input events, key names and input devices.
#pragma once
#include <cstdint>

struct VexaWindow;

// Event codes: 0x00-0xff characters, 0x1000 + scan code keys (0x100 more for
// extended keys), the three mouse buttons, the close request, and device
// code | n for button n of an input device. Bit 31 marks a release in the ring.
enum : uint32_t {
    VEXA_KEY_BASE = 0x1000,
    VEXA_MOUSE_LEFT = 0x2000,
    VEXA_MOUSE_MIDDLE = 0x2001,
    VEXA_MOUSE_RIGHT = 0x2002,
    VEXA_CLOSE = 0xDEAD,
    VEXA_RELEASE_BIT = 0x80000000u,
};

struct VexaAxis;

// Each returns 1 and fills the outputs when an event was taken, else 0.
int vexa_input_next_event(VexaWindow *window, uint32_t *code, int *pressed);
// Only an event stamped at or before the limit.
int vexa_input_next_event_before(VexaWindow *window, long limit_seconds, long limit_micros,
                                 uint32_t *code, int *pressed);
int vexa_input_next_event_timed(VexaWindow *window, uint32_t *code, int *pressed, long *seconds,
                                long *micros);
// Queues an event (under the input mutex); dropped when 256 are waiting.
void vexa_input_push_event(VexaWindow *window, uint32_t code, int pressed, long seconds,
                           long micros);
void vexa_input_push_event_now(VexaWindow *window, uint32_t code, int pressed);

// 0 when the name gives no code.
uint32_t vexa_key_code(VexaWindow *window, const char *name);
// Interned name, or null (characters have none).
const char *vexa_key_name(VexaWindow *window, uint32_t code);
// The key-table part of vexa_key_code (no aliases, no devices); 0 for none.
uint32_t vexa_key_lookup(const char *name);
// Compares names ignoring case, with any run of blanks, white space and '_'
// counted as one blank; 0 only when both texts end together.
int vexa_name_compare(const char *a, const char *b);

VexaAxis *vexa_axis_open(VexaWindow *window, const char *name);
int vexa_axis_read(VexaAxis *axis);
void vexa_axis_close(VexaAxis *axis);
// "<device> axis <n>" of every absolute axis, ended by null.
const char *const *vexa_axis_names(VexaWindow *window);

// 1 when added (or already the same), 0 when the name has another alias.
int vexa_alias(const char *name, const char *target);
// The target of the name's alias, else the name itself (one level).
const char *vexa_alias_lookup(const char *name);
// One shared copy of each text, kept until exit; null for null.
const char *vexa_intern(const char *text);

// The PC set-1 code (0x100 added for extended keys) of an SDL scancode, or
// -1 for a key outside the table.
int vexa_scancode_to_set1(int sdl_scancode);
// The SDL scancode of a set-1 code, or 0 (SDL_SCANCODE_UNKNOWN).
int vexa_set1_to_scancode(int set1);
