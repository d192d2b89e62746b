// The window record as the window and input modules of the platform layer
// share it. Nothing outside platform/ includes this.
#pragma once
#include "platform/vexa_input.h"
#include "platform/vexa_window.h"
#include <SDL.h>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum { VEXA_RING_SIZE = 256 };

// Arrival-ordered timed events; codes keep bit 31 for a release.
struct VexaEventRing {
    int head;
    int count;
    uint32_t codes[VEXA_RING_SIZE];
    long seconds[VEXA_RING_SIZE];
    long micros[VEXA_RING_SIZE];
};

struct VexaInputDevice;

// One device operation table entry set; the cursor and joysticks fill it.
struct VexaDeviceOps {
    int (*bind_buttons)(VexaInputDevice *device);
    int (*acquire)(VexaInputDevice *device);
    void (*release)(VexaInputDevice *device);
    int (*read_axis)(VexaInputDevice *device, int axis);
    void (*poll)(VexaInputDevice *device);
    void (*free)(VexaInputDevice *device);
};

struct VexaInputDevice {
    VexaInputDevice *next;
    VexaWindow *window;
    std::string name;
    uint32_t code;
    int open_axes;
    int buttons_bound;
    int button_count;
    int axis_count;
    const VexaDeviceOps *ops;
    // Joysticks only.
    SDL_Joystick *joystick;
    std::vector<uint8_t> last_buttons;
};

struct VexaWindow {
    SDL_Window *sdl;
    VexaFrame frame;
    int width, height;           // requested, later the client size
    int color_bits;
    int mode_width, mode_height; // fullscreen display mode in use
    std::string title;
    std::thread::id owner;
    int close_flag;
    int resizable, threaded, fullscreen;
    // Recursive like the kernel mutex it stands for: the event pump may run
    // while the game holds the window from begin-frame to end-frame.
    std::recursive_mutex window_mutex;
    std::mutex input_mutex;
    VexaEventRing ring;
    VexaInputDevice *devices;
    std::vector<std::string> axis_name_texts;
    std::vector<const char *> axis_names; // ended by null
    int sizing;
    SDL_GLContext gl;
    int has_gl;
    // Set only while begin-frame holds the window mutex for the game.
    int frame_held;
    int joystick_subsystem; // SDL joystick subsystem taken by the devices
};

// Window side (vexa_window.cpp).
void vexa_pump_messages(VexaWindow *window);
void vexa_window_cursor_position(VexaWindow *window, int *x, int *y);

// Input side (vexa_input.cpp).
void vexa_input_devices_init(VexaWindow *window);
void vexa_input_devices_close(VexaWindow *window);
// One SDL keyboard, text or mouse-button event into the ring.
void vexa_input_handle_sdl_event(VexaWindow *window, const SDL_Event *event, long seconds,
                                 long micros);
