// The frame and tick loop of the running game. The view, HUD, menu, sound,
// network and race calls of each frame and tick are made here in their
// fixed order as those parts of the game exist.
#include "shell/main_loop.h"
#include "core/overlay.h"
#include "core/util.h"
#include "platform/vexa.h"
#include "shell/config.h"
#include "shell/options.h"
#include "shell/recording.h"
#include "shell/video_setup.h"
#include <GL/gl.h>

int mouse_pos[2] = {0, 0};
int main_loop_quit = 0;

void main_loop_frame_size_init() {
    window_width = xres;
    window_height = yres;
}

int main_loop_tick_events(VexaWindow *w, const TickSlot *tick, MainLoopEventFn fn, void *user) {
    int taken = 0;
    uint32_t code;
    int pressed;
    for (;;) {
        int got;
        if (tick->last) {
            got = vexa_input_next_event(w, &code, &pressed);
        } else {
            long s, us;
            tick_wall_time_split(tick, &s, &us);
            got = vexa_input_next_event_before(w, s, us, &code, &pressed);
        }
        if (!got)
            return taken;
        taken++;
        fn(code, pressed, user);
    }
}

static void tick_event(uint32_t code, int pressed, void *) {
    // The close button, SIGINT and SIGTERM all arrive as "Close": the game
    // leaves through its normal shutdown.
    if (code == VEXA_CLOSE && pressed)
        main_loop_quit = 1;
}

void main_loop_tick(const TickSlot *tick) { main_loop_tick_events(window, tick, tick_event, nullptr); }

int main_loop_frame(FrameTiming *ft) {
    // No track loads yet, so every frame is the title screen.
    const int title_mode = 1;
    if (VexaFrame *f = vexa_gl_begin_frame(window)) {
        window_width = f->width;
        window_height = f->height;
        if (window_video_mode == VIDEO_MODE_WINDOWED) {
            xres = f->width;
            yres = f->height;
        }
        view_set_projection((float)window_width, (float)window_height, config_fov.value);
        loading_screen_draw("");
        recording_frame(window_width, window_height, 0, title_mode);
        if (glfinish)
            glFinish();
        // A failed presentation ends the game.
        if (!vexa_gl_end_frame(window))
            return 0;
    }
    recording_audio_commit();
    frame_step_measure(ft, nullptr);
    if (cursor_axis_x && cursor_axis_y) {
        mouse_pos[0] = vexa_axis_read(cursor_axis_x);
        mouse_pos[1] = vexa_axis_read(cursor_axis_y);
    }
    TickSlot tick;
    while (tick_schedule_next(ft, &tick))
        main_loop_tick(&tick);
    // The shown message lines only time out while a view with its HUD is up.
    if (!title_mode)
        message_ring_tick();
    return !main_loop_quit;
}

void main_loop_run() {
    FrameTiming ft;
    frame_timing_init(&ft, &frame_clock_platform);
    while (main_loop_frame(&ft)) {
    }
}
