// Program start-up and shutdown: the fixed order in which the game checks its
// data, reads its command line, fills the track and demo lists, and later
// closes everything again, with the exit code of each way out.
#include "shell/startup.h"
#include "core/files.h"
#include "core/shapes.h"
#include "core/widgets.h"
#include "render/hud.h"
#include "render/track_gfx.h"
#include "core/stream.h"
#include "core/util.h"
#include "platform/vexa.h"
#include "shell/bike_setup.h"
#include "shell/bindings.h"
#include "shell/config.h"
#include "shell/main_loop.h"
#include "shell/options.h"
#include "shell/recording.h"
#include "shell/video_setup.h"
#include "sim/physics_world.h"
#include "terrain/track.h"
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <strings.h>

std::vector<const char *> track_folders;
std::vector<const char *> track_names;
std::vector<const char *> demo_paths;
std::vector<const char *> demo_names;
std::vector<VideoModeOption> video_modes;
int video_mode_choice = 0;

// A start-up step returns STARTUP_GO_ON, or the exit code the program ends with.
static const int STARTUP_GO_ON = -1;

static int ends_with(const char *text, const char *suffix) {
    size_t n = strlen(text), m = strlen(suffix);
    return n >= m && !memcmp(text + n - m, suffix, m);
}

// The first line of the track's "desc" file, or an empty text without one.
static int track_read_description(const char *folder, std::string *line) {
    std::string name = std::string("@") + folder + "/desc";
    Stream *s = stream_new(name.c_str(), "rb");
    if (!s) return 0;
    line->clear();
    for (int c; (c = stream_getc(s)) != EOF && c != '\r' && c != '\n' && c != 0;) line->push_back((char)c);
    stream_delete(s);
    return 1;
}

void track_list_build() {
    track_folders.clear();
    track_names.clear();
    // A folder may hold both "terrain.hf" and "terrain.hf.gz"; it is one track.
    std::set<std::string> seen;
    for (const char *const *n = fs_list_names(); *n; n++) {
        if (!ends_with(*n, "/terrain.hf") && !ends_with(*n, "/terrain.hf.gz")) continue;
        std::string folder(*n, strrchr(*n, '/') - *n);
        if (!seen.insert(folder).second) continue;
        std::string name;
        if (!track_read_description(folder.c_str(), &name)) name = folder;
        track_folders.push_back(string_intern(folder.c_str()));
        track_names.push_back(string_intern(name.c_str()));
    }
    // An exchange sort keeps the order of equal names the same on every run.
    size_t count = track_names.size();
    for (size_t i = 0; i < count; i++) {
        for (size_t j = i + 1; j < count; j++) {
            if (strcasecmp(track_names[j], track_names[i]) >= 0) continue;
            std::swap(track_names[i], track_names[j]);
            std::swap(track_folders[i], track_folders[j]);
        }
    }
    if (debug_level >= 1)
        for (size_t i = 0; i < count; i++) vexa_log("%s -> %s\n", track_folders[i], track_names[i]);
}

void demo_list_build() {
    demo_paths.clear();
    demo_names.clear();
    for (const char *const *n = fs_list_names(); *n; n++) {
        if (strncmp(*n, "demos/", 6) != 0 || !ends_with(*n, ".kvdemo")) continue;
        const char *start = strrchr(*n, '/') + 1;
        const char *dot = strrchr(*n, '.');
        std::string name(start, dot - start);
        demo_paths.push_back(string_intern(*n));
        demo_names.push_back(string_intern(name.c_str()));
        if (debug_level >= 1) vexa_log("%s -> %s\n", *n, demo_names.back());
    }
}

void video_modes_build() { video_modes_fill(vexa_display_modes()); }

void video_modes_fill(const VexaDisplayMode *modes) {
    video_modes.clear();
    video_modes.push_back({"Default Fullscreen", 0, 0});
    video_modes.push_back({"Windowed", 0, 0});
    if (!modes || !(modes[0].width || modes[0].height || modes[0].bits)) return;
    // Only the desktop's own depth: other depths would change the colour format.
    for (const VexaDisplayMode *m = modes; m->width || m->height || m->bits; m++) {
        if (m->bits != modes[0].bits) continue;
        char text[32];
        snprintf(text, sizeof text, "%dx%d", m->width, m->height);
        video_modes.push_back({text, m->width, m->height});
    }
}

// Start-up ends here: the log is closed so nothing written to it is lost.
static int startup_end(int code) {
    vexa_log(nullptr);
    return code;
}

// Without the game's data archive nothing can run. The check also makes the
// home folder and points the log at "lastlog.txt" inside it. A game that
// cannot start is a failure to whoever started it: exit code 1.
static int startup_check_game_data() {
    if (fs_check_game_data()) return STARTUP_GO_ON;
    vexa_message_box("Problem starting Kavrix", "Can't find game data\n");
    return startup_end(1);
}

// The software ground-texture blenders have an MMX path; "--nommx" (parsed
// later) turns it off again and says so only when it was there.
static void startup_check_mmx() {
#if defined(__x86_64__) || defined(__i386__)
    mmx_enabled = __builtin_cpu_supports("mmx") ? 1 : 0;
#else
    mmx_enabled = 0;
#endif
    if (!mmx_enabled) vexa_log("This CPU does not have MMX!\n");
}

// The command line overrides the configuration and the values derived from it.
static int startup_parse_options(int argc, char **argv) {
    std::string diagnostics;
    int status = argc > 1 ? options_parse(argc - 1, argv + 1, &diagnostics) : OPTIONS_RUN;
    fputs(diagnostics.c_str(), stderr);
    if (status == OPTIONS_FAIL) return startup_end(1);
    if (status == OPTIONS_OPEN_HOME) {
        fs_open_home_folder();
        return startup_end(0);
    }
    return STARTUP_GO_ON;
}

// Online, the server decides the track: one named on the command line is dropped.
static void startup_drop_track_when_connecting() {
    if (!server_address.empty()) option_track.clear();
}

// The menus need at least one track to offer.
static int startup_build_track_list() {
    track_list_build();
    if (!track_folders.empty()) return STARTUP_GO_ON;
    fputs("No tracks found\n", stderr);
    return startup_end(1);
}

static void startup_close_window_for_fatal() { video_window_close(); }

// The window with its GL context. Windowed uses "xres" x "yres"; the other
// choices are fullscreen at their table size (0 x 0: the desktop).
static int startup_open_window() {
    int choice = video_mode_choice;
    if (choice < 0 || choice >= (int)video_modes.size()) choice = 0;
    if (!video_window_open(choice, video_modes[choice].width, video_modes[choice].height))
        return startup_end(1);
    mem_stop_window = startup_close_window_for_fatal;
    return STARTUP_GO_ON;
}

// Everything opened at start-up is closed again in reverse dependence order.
static int shutdown_run() {
    track_unload();
    physics_world_destroy();
    video_cursor_axes_close();
    bindings_close_axes();
    mem_stop_audio = nullptr;
    recording_audio_close();
    mem_stop_window = nullptr;
    video_window_close();
    // A write that fails leaves the previous file as it was.
    config_write();
    // Close the log last, after every subsystem has said goodbye in it.
    vexa_log(nullptr);
    // Give the audio device and the display a moment to settle before exit.
    vexa_sleep(1, 0);
    return 0;
}

int game_main(int argc, char **argv) {
    int code;
    control_map_init();
    // Standard output carries raw video frames; POSIX streams never translate
    // bytes, so it needs no mode change.
    if ((code = startup_check_game_data()) != STARTUP_GO_ON) return code;
    // Online play is refused unless the generic shapes match every other build.
    fixed_files_check();
    video_modes_build();
    config_video_mode_options();
    startup_check_mmx();
    setup_apply_stability((int)setup_stability.value);
    config_preset_apply(GRAPHICS_PRESET_COMPATIBILITY);
    setup_textures_build();
    lighting_set_defaults();
    // The configuration file, then the command line over it and over the
    // render values derived from it.
    config_read();
    config_render_values_derive();
    if ((code = startup_parse_options(argc, argv)) != STARTUP_GO_ON) return code;
    startup_drop_track_when_connecting();
    if ((code = startup_build_track_list()) != STARTUP_GO_ON) return code;
    demo_list_build();
    if ((code = startup_open_window()) != STARTUP_GO_ON) return code;
    // "--record-audio" mixes offline into its file; otherwise the sound card,
    // unless "--nosound". No device at all leaves the game silent.
    if (recording_audio_open(window)) mem_stop_audio = recording_audio_close;
    // The first frame carries the GL start-up; a window that never shows one
    // goes straight to shutdown.
    if (!video_wait_first_frame()) return shutdown_run();
    video_gl_start(config_use_shader.value == 1, config_ground_mipmaps.value == 1, config_render_texture.value);
    if (!video_first_frame_finish(gfx_init_hud)) return shutdown_run();
    track_gfx_install();
    video_cursor_axes_open();
    menu_keys_lookup(window);
    bindings_resolve_all(window);
    physics_world_create();
    // A track named on the command line loads now. Only this much of the race
    // reset exists yet: the track, without bikes on it.
    if (!option_track.empty()) {
        track_name = option_track;
        track_load();
    }
    main_loop_frame_size_init();
    main_loop_run();
    return shutdown_run();
}
