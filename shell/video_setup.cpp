// Start-up and shutdown of the game's window: the window open with the
// "Video Mode" rules, the wait for the first frame, the GL log lines and
// shader set-up with the render values that depend on them, and the cursor
// axes.
#include "shell/video_setup.h"
#include "core/glcaps.h"
#include "core/shaders.h"
#include "platform/vexa.h"
#include "shell/options.h"
#include <GL/gl.h>

VexaWindow *window = nullptr;
int window_video_mode = VIDEO_MODE_WINDOWED;
VexaAxis *cursor_axis_x = nullptr;
VexaAxis *cursor_axis_y = nullptr;

int video_window_open(int video_mode, int mode_width, int mode_height) {
    int width, height, flags;
    if (video_mode == VIDEO_MODE_WINDOWED) {
        width = xres;
        height = yres;
        flags = window_depth_flags;
    } else {
        width = mode_width;
        height = mode_height;
        flags = window_depth_flags | VEXA_WINDOW_FULLSCREEN;
    }
    window = vexa_gl_open("Kavrix", width, height, flags, 0, 16, 0, 0);
    if (!window)
        return 0;
    window_video_mode = video_mode;
    return 1;
}

int video_wait_first_frame() {
    for (int attempt = 0; attempt < 162; attempt++) {
        if (vexa_gl_begin_frame(window))
            return 1;
        vexa_sleep(0, 1000000 / 16);
    }
    return 0;
}

void video_gl_start(int use_shaders, int ground_mipmaps_on, int terrain_method) {
    gl_init_extensions();
    // Written as arguments: the extension list is far longer than any format.
    vexa_log("GL_VENDOR: %s\n", gl_caps.vendor.c_str());
    vexa_log("GL_RENDERER: %s\n", gl_caps.renderer.c_str());
    vexa_log("GL_VERSION: %s\n", gl_caps.version.c_str());
    vexa_log("GL_EXTENSIONS: %s\n", gl_caps.extensions.c_str());
    int possible = gl_caps.fragment_shader && gl_caps.vertex_shader && gl_caps.texture_units >= 4;
    if (!ground_mipmaps_on)
        ground_mipmaps = 0;
    shaders_active = use_shaders && possible ? shaders_init() : 0;
    ground_layers = (terrain_method == 3 || terrain_method == 4) ? shaders_active : 0;
}

int video_first_frame_finish(void (*init_hud)()) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (init_hud)
        init_hud();
    return vexa_gl_end_frame(window);
}

void video_cursor_axes_open() {
    cursor_axis_x = vexa_axis_open(window, "cursor-x");
    cursor_axis_y = vexa_axis_open(window, "cursor-y");
}

void video_cursor_axes_close() {
    vexa_axis_close(cursor_axis_x);
    vexa_axis_close(cursor_axis_y);
    cursor_axis_x = cursor_axis_y = nullptr;
}

void video_window_close() {
    if (window)
        vexa_gl_close(window);
    window = nullptr;
}
