// Window, display modes and OpenGL context over SDL2: opening and closing
// the one game window, fullscreen and windowed switching, the event pump
// (window events here, input events handed to vexa_input.cpp), the frame
// bracket under the window mutex, and the message box.
#include "platform/vexa.h"
#include "platform/vexa_window_private.h"
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Message box

static int message_box_enabled = 1;

// Any nonzero value is stored as 1. Zero turns the box itself off, while vexa_message_box still
// writes its text to stderr and the log.
void vexa_message_box_set_enabled(int enabled) { message_box_enabled = enabled ? 1 : 0; }

// These two SDL drivers run without a screen, so nobody could click a box there. A null name, as
// from an unset variable, counts as not headless.
static bool is_headless_driver(const char *name) {
    return name && (strcmp(name, "dummy") == 0 || strcmp(name, "offscreen") == 0);
}

// A box is shown only when somebody could click it: SDL's X11 box waits
// forever for a click, so a run without a display must never reach it.
static bool message_box_display_usable() {
    if (!message_box_enabled)
        return false;
    // Unset, empty and exactly "0" leave the box allowed; any other value, "no" included,
    // suppresses it.
    const char *off = getenv("KV_NO_MESSAGE_BOX");
    if (off && *off && strcmp(off, "0") != 0)
        return false;
    if (is_headless_driver(getenv("SDL_VIDEODRIVER")))
        return false;
    // The running driver may have been chosen without the environment variable, so it is checked
    // as well. This is possible only once video is up.
    if (SDL_WasInit(SDL_INIT_VIDEO) && is_headless_driver(SDL_GetCurrentVideoDriver()))
        return false;
    const char *x = getenv("DISPLAY");
    const char *wl = getenv("WAYLAND_DISPLAY");
    // Without an X11 or Wayland display named in the environment there is nowhere to put the box,
    // so the answer is no.
    return (x && *x) || (wl && *wl);
}

// Formats the text once, then writes it to stderr and the log before trying the box. The box
// blocks until it is dismissed, so the message is already on record if the process is killed while
// it waits.
void vexa_message_box(const char *caption, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vexa_format_v(format, ap);
    va_end(ap);
    // The box holds at most 1023 characters; the same text goes everywhere.
    if (text.size() > 1023)
        text.resize(1023);
    if (!caption)
        caption = "";
    // Chosen after the cut to 1023 characters, because the cut can remove a trailing newline. Both
    // outputs therefore end their line exactly once when the text has at most one newline at its
    // end.
    const char *end = (!text.empty() && text.back() == '\n') ? "" : "\n";
    fprintf(stderr, "%s: %s%s", caption, text.c_str(), end);
    fflush(stderr);
    vexa_log("%s: %s%s", caption, text.c_str(), end);
    if (message_box_display_usable())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text.c_str(), nullptr);
}

// ---------------------------------------------------------------------------
// Display modes

static std::mutex modes_mutex;
// Set after the first build even when video could not be started, so a failed read is not tried
// again and the list stays empty but terminated.
static bool modes_built = false;
// Guarded by modes_mutex while it is built and left unchanged afterwards, which is what lets
// vexa_display_modes hand out a bare pointer into it.
static std::vector<VexaDisplayMode> modes_list;

static bool depth_usable(int bits) {
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The result depends on the pixel format: SDL's RGB888 gives 24 although it occupies four bytes,
// while ARGB8888 gives 32. The two count as different depths when duplicates are sought.
static int mode_bits(const SDL_DisplayMode &m) {
    // SDL calls the 32-bit X visual "24 bits"; both are usable.
    return (int)SDL_BITSPERPIXEL(m.format);
}

// Video must be up to read modes; a short-lived reference when nobody else
// holds one, so that the display list never pins the video driver.
struct VideoRef {
    // Records whether this object really took a reference, so the destructor gives back no
    // reference that it does not own.
    bool ok;
    VideoRef() { ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }
    ~VideoRef() {
        if (ok)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// Fills modes_list with the desktop mode first, then each further usable mode of display 0, then
// an all-zero terminator. The terminator is added even when video fails, so readers can walk the
// list without a length.
static void display_modes_build() {
    VideoRef video;
    if (!video.ok) {
        vexa_log("Can't read display modes: %s\n", SDL_GetError());
    } else {
        SDL_DisplayMode desk;
        if (SDL_GetDesktopDisplayMode(0, &desk) == 0) {
            int bits = mode_bits(desk);
            if (depth_usable(bits)) {
                vexa_log("Registry mode is %dx%dx%d@%dhz\n", desk.w, desk.h, bits, desk.refresh_rate);
                modes_list.push_back({desk.w, desk.h, bits});
            } else {
                vexa_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", desk.w, desk.h, bits,
                         desk.refresh_rate);
            }
        }
        // A failure returns a negative count, which simply skips the loop.
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; i++) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) != 0)
                continue;
            int bits = mode_bits(m);
            if (!depth_usable(bits)) {
                vexa_log("Found mode %dx%dx%d@%dhz (ignored)\n", m.w, m.h, bits, m.refresh_rate);
                continue;
            }
            // The refresh rate is not stored, so modes differing only in that collapse into one:
            // 1920x1080x24 at 60 and at 144 Hz leave a single entry. This also drops the desktop
            // mode when SDL lists it again.
            bool seen = std::any_of(modes_list.begin(), modes_list.end(), [&](const VexaDisplayMode &d) {
                return d.width == m.w && d.height == m.h && d.bits == bits;
            });
            if (seen)
                continue;
            modes_list.push_back({m.w, m.h, bits});
            vexa_log("Found mode %dx%dx%d@%dhz\n", m.w, m.h, bits, m.refresh_rate);
        }
    }
    // Sized from what was added, so the desktop entry can never overflow it.
    modes_list.push_back({0, 0, 0});
}

// Builds the list on first use, with the mutex held throughout, so a second thread waits for the
// finished list. The pointer stays good after the lock is released because nothing is added later.
const VexaDisplayMode *vexa_display_modes() {
    std::lock_guard<std::mutex> lock(modes_mutex);
    if (!modes_built) {
        display_modes_build();
        modes_built = true;
    }
    return modes_list.data();
}

// Picks the mode that covers the request in both directions with the least surplus of width plus
// height. For 800x500 with 1920x1080, 1024x768 and 800x600 listed, the surpluses are 1700, 492 and
// 100, so 800x600 wins. The desktop size is the answer when a side is zero, the list is null or no
// mode is large enough.
void vexa_display_mode_nearest(const VexaDisplayMode *modes, int w, int h, int desktop_w,
                               int desktop_h, int *out_w, int *out_h) {
    *out_w = desktop_w;
    *out_h = desktop_h;
    if (w == 0 || h == 0 || !modes)
        return;
    // Candidates that pass the size test have a surplus of at least 0, so -1 can stand for "none
    // yet".
    long best = -1;
    for (const VexaDisplayMode *m = modes; m->width || m->height || m->bits; m++) {
        if (m->width < w || m->height < h)
            continue;
        long excess = (long)m->width + m->height - w - h;
        // The strict comparison keeps the earlier entry on a tie. Depth plays no part, so the same
        // size at two depths resolves to the one listed first.
        if (best < 0 || excess < best) {
            best = excess;
            *out_w = m->width;
            *out_h = m->height;
        }
    }
}

// Reads the desktop through video that is already up, else through a short-lived VideoRef. On
// failure it still fills in 640x480 and returns false, so callers that ignore the result get a
// usable size.
static bool desktop_size_read(int *width, int *height) {
    SDL_DisplayMode desk;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &desk) == 0) {
        *width = desk.w;
        *height = desk.h;
        return true;
    }
    VideoRef video;
    if (video.ok && SDL_GetDesktopDisplayMode(0, &desk) == 0) {
        *width = desk.w;
        *height = desk.h;
        return true;
    }
    *width = 640;
    *height = 480;
    return false;
}

void vexa_desktop_size(int *width, int *height) { desktop_size_read(width, height); }

// ---------------------------------------------------------------------------
// Close requests by signal: SIGINT and SIGTERM become the close event, so the
// game leaves through its normal shutdown. A second signal before the first
// was taken ends the process the default way (a game that stopped pumping
// can still be stopped).

static volatile sig_atomic_t close_signal = 0;
static struct sigaction old_sigint, old_sigterm;
// Counts open windows that rely on the handlers. Only the first install saves the previous
// handlers and only the last removal restores them.
static int signals_installed = 0;

// Does no more than store the signal number, since logging and queueing are not allowed inside a
// handler; vexa_pump_messages turns it into the close event.
static void close_signal_handler(int sig) {
    if (close_signal) {
        // The signal is blocked while its handler runs, so the raised one is delivered with the
        // default action as soon as this returns.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    close_signal = sig;
}

// Installing again for a second window would save our own handler as the old one and lose the
// original, hence the count.
static void close_signals_install() {
    if (signals_installed++)
        return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = close_signal_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_sigint);
    sigaction(SIGTERM, &sa, &old_sigterm);
    // A game started in the background with SIGINT ignored keeps ignoring it.
    if (old_sigint.sa_handler == SIG_IGN)
        sigaction(SIGINT, &old_sigint, nullptr);
}

// The zero test keeps an unmatched call from driving the count negative. Clearing close_signal
// stops a signal that was not yet taken from closing the next window opened.
static void close_signals_remove() {
    if (signals_installed == 0 || --signals_installed)
        return;
    sigaction(SIGINT, &old_sigint, nullptr);
    sigaction(SIGTERM, &old_sigterm, nullptr);
    close_signal = 0;
}

// ---------------------------------------------------------------------------
// Window

static const Uint32 kSubsystems = SDL_INIT_VIDEO;
static SDL_Cursor *crosshair = nullptr;

// Requests from vexa_window_set_mode, applied by the next pump like the
// posted messages they stand for.
struct ModeRequest {
    int pending;
    int fullscreen;
    int width, height;
};
// One slot shared by the process, not one per window: a second request before the pump replaces
// the first, and the next window pumped applies it.
static ModeRequest mode_request;

// Taking the mutex makes this wait for a frame held by another thread. The lock is released again
// before the mode switch, so it is the flag, not the mutex, that makes vexa_gl_begin_frame refuse
// frames meanwhile.
static void window_set_sizing(VexaWindow *window, int on) {
    std::lock_guard<std::recursive_mutex> lock(window->window_mutex);
    window->sizing = on;
}

// Turns the requested size into a listed mode or the desktop size, records it in the window, and
// then chooses between a real mode change and a borderless desktop-sized window.
static void display_set_fullscreen_mode(VexaWindow *window, int w, int h) {
    int dw, dh;
    bool desk_ok = desktop_size_read(&dw, &dh);
    int mw, mh;
    vexa_display_mode_nearest(vexa_display_modes(), w, h, dw, dh, &mw, &mh);
    window->mode_width = mw;
    window->mode_height = mh;
    // The desktop's own size needs no mode switch. If the desktop could not be read, dw and dh are
    // just the 640x480 fallback and matching them proves nothing, so a real mode is asked for.
    if (mw != dw || mh != dh || !desk_ok) {
        SDL_DisplayMode m;
        // The zeroed format and refresh rate leave both to SDL's defaults.
        memset(&m, 0, sizeof m);
        m.w = mw;
        m.h = mh;
        SDL_SetWindowDisplayMode(window->sdl, &m);
        SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN);
    } else {
        SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
}

static void window_enter_fullscreen(VexaWindow *window, int w, int h) {
    if (!window->resizable)
        return;
    // The flag reads 0 during the switch and becomes 1 once the window is shown in its new state.
    window->fullscreen = 0;
    display_set_fullscreen_mode(window, w, h);
    SDL_SetWindowBordered(window->sdl, SDL_FALSE);
    SDL_ShowWindow(window->sdl);
    window->fullscreen = 1;
}

static void window_enter_windowed(VexaWindow *window, int w, int h) {
    window->fullscreen = 0;
    if (!window->resizable)
        return;
    // Hidden while fullscreen, border, size and position change, so the steps in between are not
    // seen.
    SDL_HideWindow(window->sdl);
    SDL_SetWindowFullscreen(window->sdl, 0);
    SDL_SetWindowBordered(window->sdl, SDL_TRUE);
    // A zero in either side replaces both with the desktop size.
    if (w == 0 || h == 0)
        vexa_desktop_size(&w, &h);
    SDL_SetWindowSize(window->sdl, w, h);
    SDL_SetWindowPosition(window->sdl, 0, 0);
    SDL_ShowWindow(window->sdl);
}

// Only records the request and returns 1 at once; success says nothing about the switch itself,
// which happens in the next vexa_pump_messages.
int vexa_window_set_mode(VexaWindow *window, int width, int height, int flags) {
    (void)window;
    mode_request.pending = 1;
    mode_request.fullscreen = (flags & VEXA_WINDOW_FULLSCREEN) != 0;
    // Just the low 16 bits count: 65536 becomes 0, which both switching paths read as "use the
    // desktop size".
    mode_request.width = width & 0xffff;
    mode_request.height = height & 0xffff;
    return 1;
}

static void window_apply_mode_request(VexaWindow *window) {
    if (!mode_request.pending)
        return;
    // Copied and cleared before the work starts, so the request is applied once and a new one made
    // meanwhile waits for the next pump.
    ModeRequest req = mode_request;
    mode_request.pending = 0;
    window_set_sizing(window, 1);
    if (req.fullscreen)
        window_enter_fullscreen(window, req.width, req.height);
    else
        window_enter_windowed(window, req.width, req.height);
    window_set_sizing(window, 0);
}

static void window_handle_event(VexaWindow *window, const SDL_Event &ev, long sec, long usec) {
    switch (ev.type) {
    case SDL_QUIT:
        vexa_input_push_event_now(window, VEXA_CLOSE, 1);
        return;
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // Only a request: the window stays until the game closes it.
            vexa_input_push_event_now(window, VEXA_CLOSE, 1);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // The stored size is followed only once the context is ready. It is what
            // vexa_gl_begin_frame falls back on, so it is changed under the mutex.
            if (window->has_gl) {
                std::lock_guard<std::recursive_mutex> lock(window->window_mutex);
                window->width = ev.window.data1;
                window->height = ev.window.data2;
            }
            vexa_log("WM_SIZE message %dx%d\n", ev.window.data1, ev.window.data2);
            break;
        default:
            break;
        }
        return;
    default:
        vexa_input_handle_sdl_event(window, &ev, sec, usec);
        return;
    }
}

// One pass handles a pending signal, then a mode request, then the SDL events, so events caused by
// the switch can be taken in the same pass. Does nothing for a null or closing window.
void vexa_pump_messages(VexaWindow *window) {
    if (!window || window->close_flag)
        return;
    if (close_signal) {
        vexa_log("Close requested by signal %d\n", (int)close_signal);
        // Cleared so that the next signal counts as a first one again and asks politely, instead
        // of ending the process.
        close_signal = 0;
        vexa_input_push_event_now(window, VEXA_CLOSE, 1);
    }
    window_apply_mode_request(window);
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        // SDL stamps events with its own millisecond ticks; move the stamp
        // onto the platform clock by the age of the event.
        uint64_t now = vexa_time_ms();
        // Unsigned 32-bit subtraction gives the right age even when SDL's tick counter wrapped
        // between the event and now.
        Uint32 age = SDL_GetTicks() - ev.common.timestamp;
        // With the clock at 90000 ms and an event 16 ms old, the stamp is 89984 ms, passed on as
        // 89 s and 984000 us. An age beyond the clock's value gives 0 instead of a huge number.
        uint64_t ms = now >= age ? now - age : 0;
        window_handle_event(window, ev, (long)(ms / 1000), (long)(ms % 1000 * 1000));
    }
}

// Subtracts the window's position from the global mouse position, so the result may be negative or
// beyond the window. Without a window it is the plain screen position.
void vexa_window_cursor_position(VexaWindow *window, int *x, int *y) {
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    if (window && window->sdl)
        SDL_GetWindowPosition(window->sdl, &wx, &wy);
    *x = gx - wx;
    *y = gy - wy;
}

// The handle is the SDL_Window pointer, not a native window handle, so only SDL calls can use it.
void *vexa_window_hwnd(VexaWindow *window) { return window ? window->sdl : nullptr; }

// Reads and logs the option on the first call and keeps the answer for the rest of the process.
// The value changes log lines only, not where messages are handled.
static int option_threaded() {
    static int read = 0, threaded = 0;
    if (!read) {
        read = 1;
        threaded = vexa_option_bool("threaded", 0);
        vexa_log("Options:\n");
        vexa_log("%10s [%s]\n", "threaded:", threaded ? "yes" : "no");
        if (threaded)
            vexa_log("Window messages are handled on the game thread (threaded behaves as no)\n");
    }
    return threaded;
}

// Also cleans up after a failed window_create, hence the tests for devices and window. It leaves
// the SDL video reference and the window object to its callers.
static void window_destroy(VexaWindow *window) {
    window->axis_names.clear();
    window->axis_name_texts.clear();
    if (window->devices) {
        vexa_log("Closing input devices\n");
        vexa_input_devices_close(window);
    }
    if (window->sdl) {
        vexa_log("Destroying window\n");
        if (window->fullscreen)
            SDL_SetWindowFullscreen(window->sdl, 0);
        SDL_DestroyWindow(window->sdl);
        window->sdl = nullptr;
    }
    vexa_log("Window shutdown complete\n");
}

static int window_create(VexaWindow *window, Uint32 sdl_flags) {
    window->owner = std::this_thread::get_id();
    if (!crosshair)
        crosshair = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    // Created hidden so that the fullscreen mode can be set before anything appears.
    Uint32 flags = sdl_flags | SDL_WINDOW_HIDDEN;
    if (window->resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    // As with mode requests, one zero side means the whole desktop size.
    if (window->width == 0 || window->height == 0)
        vexa_desktop_size(&window->width, &window->height);
    vexa_log("Creating window\n");
    window->sdl = SDL_CreateWindow(window->title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                   SDL_WINDOWPOS_UNDEFINED, window->width, window->height, flags);
    if (!window->sdl) {
        vexa_set_error("Can't create window!");
        vexa_log("SDL: %s\n", SDL_GetError());
        return 0;
    }
    if (window->fullscreen) {
        display_set_fullscreen_mode(window, window->width, window->height);
        SDL_ShowWindow(window->sdl);
        SDL_MaximizeWindow(window->sdl);
    } else {
        SDL_ShowWindow(window->sdl);
    }
    if (crosshair)
        SDL_SetCursor(crosshair);
    SDL_RaiseWindow(window->sdl);
    return 1;
}

// Returns a window with input devices and signal handlers set up, or null with everything taken so
// far released. The video reference taken here is given back by window_close.
static VexaWindow *window_open(const char *title, int w, int h, int flags, Uint32 sdl_flags) {
    VexaWindow *window = new VexaWindow();
    vexa_display_modes();
    int threaded = option_threaded();
    // SIGINT/SIGTERM are ours (they become the close event), and closing the
    // last window must not add a second close request of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
    // The hints have to be in place by now, because SDL looks at the signal one while it starts
    // its event handling.
    if (SDL_InitSubSystem(kSubsystems) != 0) {
        vexa_set_error("Can't register window class");
        vexa_log("SDL: %s\n", SDL_GetError());
        delete window;
        return nullptr;
    }
    window->width = w;
    window->height = h;
    // The low byte of flags carries the colour depth; the window options are tested as separate
    // flags.
    window->color_bits = flags & 0xff;
    window->title = title ? title : "";
    window->resizable = (flags & VEXA_WINDOW_FIXED_SIZE) == 0;
    window->threaded = threaded;
    window->fullscreen = (flags & VEXA_WINDOW_FULLSCREEN) != 0;
    // Drops a request left over from an earlier window, which the first pump would otherwise apply
    // to this one.
    mode_request.pending = 0;
    // Signals and input devices are not set up yet at this point, so only the window and the video
    // reference need undoing.
    if (!window_create(window, sdl_flags)) {
        window_destroy(window);
        SDL_QuitSubSystem(kSubsystems);
        delete window;
        return nullptr;
    }
    close_signals_install();
    SDL_StartTextInput();
    vexa_input_devices_init(window);
    // Adding an alias that already has the same target is accepted, so opening another window can
    // repeat these calls.
    vexa_alias("cursor-left", "Mouse Left");
    vexa_alias("cursor-middle", "Mouse Middle");
    vexa_alias("cursor-right", "Mouse Right");
    return window;
}

// Undoes window_open and frees the window, so the pointer is dead afterwards. An OpenGL context
// must be gone already, since nothing here deletes it.
static void window_close(VexaWindow *window) {
    window->close_flag = 1;
    if (window->threaded)
        vexa_log("Setting close flag\n");
    // Closing in the middle of a frame would destroy a locked mutex. The unlock has to come from
    // the thread that began the frame.
    if (window->frame_held) {
        window->frame_held = 0;
        window->window_mutex.unlock();
    }
    window_destroy(window);
    close_signals_remove();
    SDL_QuitSubSystem(kSubsystems);
    delete window;
}

// ---------------------------------------------------------------------------
// OpenGL

static void gl_set_attributes(int color_bits, int alpha, int depth, int stencil, int accum) {
    // 32 bits means 24 bits of colour here; alpha is requested through its own argument.
    if (color_bits == 32)
        color_bits = 24;
    int r = 0, g = 0, b = 0;
    if (color_bits == 24) {
        r = g = b = 8;
    } else if (color_bits == 16) {
        r = 5;
        g = 6;
        b = 5;
    } else if (color_bits == 15) {
        r = g = b = 5;
    } else if (color_bits > 0) {
        // Other depths are split evenly and rounded down, so 8 bits ask for 2 per channel. A depth
        // of 0 leaves the channels at 0, which sets no minimum.
        r = g = b = color_bits / 3;
    }
    // Clears what an earlier window asked for, as SDL keeps these attributes between windows.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
    // The accumulation total is shared by four channels: 64 bits ask for 16 each.
    int accum_part = accum / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum_part);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum_part);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum_part);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum_part);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // No profile asked for: the game needs the compatibility context (fixed
    // function, display lists, GLSL 1.10).
}

// Opens the window, then creates its context and makes it current on the calling thread. Each
// failure after the window exists goes through window_close, so a null return leaves nothing to
// close.
VexaWindow *vexa_gl_open(const char *title, int width, int height, int flags, int alpha_bits,
                         int depth_bits, int stencil_bits, int accum_bits) {
    // The pixel format is part of the window under SDL, so it is asked for
    // before the window exists.
    gl_set_attributes(flags & 0xff, alpha_bits, depth_bits, stencil_bits, accum_bits);
    VexaWindow *window = window_open(title, width, height, flags, SDL_WINDOW_OPENGL);
    if (!window)
        return nullptr;
    vexa_log("Choosing pixel format\n");
    Uint32 format = SDL_GetWindowPixelFormat(window->sdl);
    if (format == SDL_PIXELFORMAT_UNKNOWN) {
        vexa_log("No suitable pixel formats found\n");
        window_close(window);
        return nullptr;
    }
    vexa_log("Setting pixel format %d\n", (int)format);
    vexa_log("Creating OpenGL context\n");
    window->gl = SDL_GL_CreateContext(window->sdl);
    if (!window->gl) {
        vexa_log("Couldn't create OpenGL context\n");
        vexa_log("SDL: %s\n", SDL_GetError());
        window_close(window);
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(window->sdl, window->gl) != 0) {
        vexa_log("Couldn't create OpenGL context\n");
        vexa_log("SDL: %s\n", SDL_GetError());
        // window_close does not touch the context, so it is deleted here while its window still
        // exists.
        SDL_GL_DeleteContext(window->gl);
        window->gl = nullptr;
        window_close(window);
        return nullptr;
    }
    // Interval 0 makes buffer swaps not wait for the display's refresh.
    SDL_GL_SetSwapInterval(0);
    // Set last: until then both frame calls refuse the window and size events leave its stored
    // size alone.
    window->has_gl = 1;
    return window;
}

void vexa_gl_close(VexaWindow *window) {
    if (!window)
        return;
    if (window->gl) {
        vexa_log("Deleting OpenGL context\n");
        // Unbound first so that the context is not deleted while current on this thread, and
        // deleted before window_close destroys its window.
        SDL_GL_MakeCurrent(window->sdl, nullptr);
        SDL_GL_DeleteContext(window->gl);
        window->gl = nullptr;
    }
    window->has_gl = 0;
    window_close(window);
}

// A non-null result means the window mutex stays locked until vexa_gl_end_frame on the same
// thread. Null means no frame was granted and no lock is held: the window has no context, is
// minimized or hidden, is switching mode, or already has a frame open.
VexaFrame *vexa_gl_begin_frame(VexaWindow *window) {
    if (!window || !window->has_gl)
        return nullptr;
    Uint32 f = SDL_GetWindowFlags(window->sdl);
    if (f & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))
        return nullptr;
    window->window_mutex.lock();
    // The mutex is recursive, so the same thread could lock it twice; frame_held is what rejects a
    // nested frame.
    if (window->sizing || window->frame_held) {
        window->window_mutex.unlock();
        return nullptr;
    }
    int w = 0, h = 0;
    // The drawable size is in pixels and can differ from the window size on scaled displays. The
    // stored window size serves when SDL reports nothing usable.
    SDL_GL_GetDrawableSize(window->sdl, &w, &h);
    if (w <= 0 || h <= 0) {
        w = window->width;
        h = window->height;
    }
    // OpenGL draws the frame, so there is no pixel memory to hand out.
    window->frame.pixels = nullptr;
    window->frame.pitch = 0;
    window->frame.width = w;
    window->frame.height = h;
    window->frame_held = 1;
    // Points into the window itself: the next frame overwrites it and closing the window ends it.
    return &window->frame;
}

// Shows the back buffer and releases the lock taken by vexa_gl_begin_frame. Returns 1 if the
// window's context is still current on the calling thread, else 0.
int vexa_gl_end_frame(VexaWindow *window) {
    if (!window || !window->has_gl)
        return 0;
    SDL_GL_SwapWindow(window->sdl);
    int ok = SDL_GL_GetCurrentContext() == window->gl;
    // Only a frame that begin-frame granted holds the mutex.
    if (window->frame_held) {
        window->frame_held = 0;
        window->window_mutex.unlock();
    }
    return ok;
}
