// The game's window at start-up and shutdown: opening it with the "Video
// Mode" rules, waiting for its first frame, the GL start-up (capabilities,
// their log lines, the shader programs and the render values that follow
// from them), the cursor axes of the menus, and closing it again.
#pragma once

struct VexaWindow;
struct VexaAxis;

// The game's one window, kept for the whole run.
extern VexaWindow *window;
// The "Video Mode" option the window was opened with (1 = windowed: the main
// loop then keeps "xres"/"yres" equal to the window's client size).
extern int window_video_mode;
// "cursor-x" and "cursor-y", the mouse position for the menus.
extern VexaAxis *cursor_axis_x;
extern VexaAxis *cursor_axis_y;

enum { VIDEO_MODE_DEFAULT_FULLSCREEN = 0, VIDEO_MODE_WINDOWED = 1 };

// Opens the window and its GL context. Windowed: "xres" x "yres" with the
// "--depth" flags; otherwise fullscreen at the option's size from the
// video-mode table (0 x 0 for "Default Fullscreen": the desktop size).
// 0 when it cannot be opened (the platform layer has logged why).
int video_window_open(int video_mode, int mode_width, int mode_height);
// Waits for the first frame (1/16 s between tries, 162 tries). 1 when the
// frame is begun (the window mutex is then held), 0 to go to shutdown.
int video_wait_first_frame();
// Inside the first frame: reads the GL capabilities, logs them, builds the
// shader programs when wanted and possible, and sets shaders_active,
// ground_mipmaps and ground_layers. use_shaders: "Use Shader Programs" is
// Yes; ground_mipmaps_on: "Enable Ground Mipmaps" is Yes; terrain_method:
// the "Terrain Rendering Method" option index (3 and 4 are the shader ones).
void video_gl_start(int use_shaders, int ground_mipmaps_on, int terrain_method);
// Ends the first frame: clears it, runs init_hud (may be null) inside it,
// presents it. 0 when the presentation failed (go to shutdown).
int video_first_frame_finish(void (*init_hud)());
// Opens "cursor-x" and "cursor-y".
void video_cursor_axes_open();
// Closes them again (shutdown, before the binding axes).
void video_cursor_axes_close();
// Closes the GL context and the window.
void video_window_close();
