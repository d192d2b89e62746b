// The game's one window with its OpenGL context, display modes and the
// message box.
#pragma once

struct VexaWindow;

// What a begun frame offers: OpenGL frames have no pixels and pitch 0.
struct VexaFrame {
    void *pixels;
    int width;
    int height;
    int pitch;
};

// Lists of display modes end with {0, 0, 0}.
struct VexaDisplayMode {
    int width;
    int height;
    int bits;
};

// Open flags: the low byte is the colour depth.
enum {
    VEXA_WINDOW_FIXED_SIZE = 0x100,
    VEXA_WINDOW_FULLSCREEN = 0x200,
};

// Null when the window or its context cannot be made (the reason is logged).
VexaWindow *vexa_gl_open(const char *title, int width, int height, int flags, int alpha_bits,
                         int depth_bits, int stencil_bits, int accum_bits);
void vexa_gl_close(VexaWindow *window);
// Null means "skip this frame" (minimised, hidden or being resized);
// otherwise the window mutex stays held until vexa_gl_end_frame.
VexaFrame *vexa_gl_begin_frame(VexaWindow *window);
// Presents the frame; 0 on failure.
int vexa_gl_end_frame(VexaWindow *window);
int vexa_window_set_mode(VexaWindow *window, int width, int height, int flags);
// Built once; the desktop mode first when its depth is usable. Never null.
const VexaDisplayMode *vexa_display_modes();
// The fullscreen size for a request of w x h: the listed mode at least that
// large with the smallest excess (the first on a tie), else the desktop size;
// a request with w or h 0 also gives the desktop size.
void vexa_display_mode_nearest(const VexaDisplayMode *modes, int w, int h, int desktop_w,
                               int desktop_h, int *out_w, int *out_h);
void vexa_desktop_size(int *width, int *height);
// The underlying SDL window (SDL_Window *), for drivers that need it.
void *vexa_window_hwnd(VexaWindow *window);

// Shows a message box (never blocking a run without a display); the text also
// goes to standard error and the log.
void vexa_message_box(const char *caption, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Turns the box itself off (text still goes to standard error and the log);
// the environment variable KV_NO_MESSAGE_BOX (any value but "" or "0") does
// the same, for runs of fatal paths on a display nobody watches.
void vexa_message_box_set_enabled(int enabled);
