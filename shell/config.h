// The configuration file "@config": the setting records it stores (race,
// gates, time trial, video mode, server, graphics, views, sound), reading
// and writing it, the four graphics presets, and the render values derived
// from the graphics settings at start-up. The bike-setup keys it also holds
// live in shell/bike_setup.h, the bindings in shell/bindings.h.
#pragma once
#include "core/settings.h"
#include <string>

struct Stream;

// Plain integers of the file (xres, yres, draw_fps, draw_time and draw_ping
// are in shell/options.h; message_lines is `messagelines`, core/util.h).
extern int spy_mode;                      // "spy": view any rider
extern int billboard_optimize_lookahead;  // billboard sort look-ahead of the world draw
// "track": the folder of the selected track (the race menus keep it up to
// date; start-up selects it once the track list is built).
extern std::string config_track;

extern SettingChoice config_record;  // "Record Demo"
extern SettingChoice config_skill;   // "Robot Skill"
extern SettingFloat config_minutes;
extern SettingFloat config_laps;
enum { CONFIG_GATE_SLOTS = 40 };
extern SettingChoice config_gate_slots[CONFIG_GATE_SLOTS];  // "Gate 1" .. "Gate 40"
extern SettingFloat config_ghost_fade_distance;
extern SettingChoice config_time_trial_abort;  // "Backing Up Aborts Attempt"
// "Video Mode": its options are the texts of video_modes (shell/startup.h);
// video_mode_choice follows it when the file is read.
extern SettingChoice config_video_mode;
// Takes the option texts from video_modes (copies; the reader and the writer
// call it too). Start-up calls it after video_modes_build.
void config_video_mode_options();
extern SettingString config_server_name;  // "Server"
enum { CONFIG_SERVER_HISTORY = 16, CONFIG_SERVER_HISTORY_TEXT = 128 };
// The Multiplayer screen's earlier server names; each shorter than 127.
extern std::string config_server_history[CONFIG_SERVER_HISTORY];

// Graphics (the twelve preset settings first).
extern SettingFloat config_ground_detail;           // "Ground Geometric Detail"
extern SettingFloat config_ground_texture_detail;   // "Ground Texture Levels"
extern SettingChoice config_ground_texture_dim;     // "Ground Texture Resolution"
extern SettingChoice config_ground_mipmaps;         // "Enable Ground Mipmaps"
extern SettingChoice config_texture_compress;       // "Compress Textures"
extern SettingChoice config_render_texture;         // "Terrain Rendering Method"
extern SettingChoice config_use_shader;             // "Use Shader Programs"
extern SettingFloat config_model_detail;            // "Model Geometric Detail"
extern SettingFloat config_model_texture_detail;    // "Model Texture Detail"
extern SettingFloat config_roost_density;           // "Roost Density"
extern SettingChoice config_lens_flare;             // "Enable Lens Flares"
extern SettingChoice config_reflections;            // "Enable Reflections"
extern SettingChoice config_use_fbo;                // "Use Framebuffer Objects" (read only)
extern SettingChoice config_hide_rider;             // "Hide 1st Person Rider"
extern SettingChoice config_rigid_camera;           // "Rigid 3rd person camera"
extern SettingFloat config_fov;                     // "Field Of View", degrees
extern SettingFloat config_first_person_height;     // "1st Person Height"
extern SettingFloat config_first_person_angle;      // "1st Person Angle", degrees
extern SettingFloat config_third_person_height;     // "3rd Person Height", ft
extern SettingFloat config_third_person_distance;   // "3rd Person Distance", ft
extern SettingFloat config_volume;                  // "Volume"
extern SettingChoice config_playback_mode;          // "Playback Mode"

// The "Terrain Rendering Method" options by index.
enum {
    RENDER_TEXTURE_SOFTWARE,
    RENDER_TEXTURE_HARDWARE_COPY,
    RENDER_TEXTURE_HARDWARE_DIRECT,
    RENDER_TEXTURE_SHADERS_COPY,
    RENDER_TEXTURE_SHADERS_DIRECT,
};

// Puts every record of this file (not the bike setup, not the bindings)
// back to its built-in value; the preset settings get the Compatibility
// column.
void config_reset_defaults();

// The graphics presets, as the Graphics/Sound Setup buttons name them.
enum {
    GRAPHICS_PRESET_COMPATIBILITY,
    GRAPHICS_PRESET_HIGH_FPS,
    GRAPHICS_PRESET_NORMAL,
    GRAPHICS_PRESET_HIGH_DETAIL,
    GRAPHICS_PRESET_COUNT
};
// Sets the twelve preset settings from one column.
void config_preset_apply(int preset);

// Start-up step 13: the render values of shell/options.h that follow from
// the graphics settings alone. shaders_active, ground_mipmaps and
// ground_layers follow after the GL start-up (video_gl_start with
// config_use_shader, config_ground_mipmaps and config_render_texture).
void config_render_values_derive();

// Reads "@config" when it exists (1), else 0 with every value kept.
int config_read();
// Reads key=value lines from an open stream.
void config_read_stream(Stream *s);
// One pair: the bike-setup keys first, then the file's own keys. 1 when the
// key is known (its value may still have been refused), else 0.
int config_set_key(const char *key, const char *value);
// Writes "@config" through a new file renamed over the old one, so that a
// write that fails leaves the previous file whole. 1 when written.
int config_write();
// The text config_write stores.
void config_write_text(std::string *out);

// Shared by the configuration and setup readers and writers.
// The next key=value line of a stream: the key is everything before the
// first '=', the value the rest without trailing CR and LF. Lines without
// '=' are passed over, and so is a line longer than 1023 characters, whole:
// its tail is never taken for a line of its own. 0 at the end of the stream.
int config_line_next(Stream *s, std::string *key, std::string *value);
// printf into the end of a string. The format must be a constant.
void config_append(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A text for a "%s" value: cut at the first CR or LF, so that no value can
// start a line of its own.
std::string config_value_text(const char *text);
// Replaces the home-folder file "@" + rest with the text: written to a new
// file first and renamed over the old one. 1 on success; on any failure the
// old file stays as it was.
int config_file_replace(const char *rest, const std::string &text);
