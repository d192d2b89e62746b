// Command-line options and every global they set: run flags, the render
// values the options override, the loop's timing switches, the network
// options and the demo named on the command line. Parsed once at start-up;
// everyone who reads an option includes this header.
#pragma once
#include <string>

// --- Run flags -------------------------------------------------------------
extern int fugly;              // "--fugly": flat shading, plainer drawing
extern int nosound;            // "--nosound": no audio output is opened
extern int novertexarrays;     // "--novertexarrays": no client vertex arrays
extern int learn_lines;        // "--learn" / "--nolearn": racing-line learning
extern int mmx_enabled;        // set by the CPU test at start-up; "--nommx" clears it
extern int debug_level;        // "--debug" 1, "--super-debug" 2
extern int practice_mode;      // "--practice": robots ride as explorers
extern int warp;               // "--warp": 100 ticks per frame, line-up rotation
extern int record_video;       // "--record-video": frames as P6 on standard output
extern std::string record_audio_path;  // "--record-audio": empty when off
extern int rotate_lineup;      // "--rotate-lineup": New Race line-up rotation
extern int editor_enabled;     // "--editor": camera mode 2 is available
extern int show_pause_text;    // cleared by "--hidden-pause"
extern int show_hud;           // cleared by "--hidden-hud"
extern int accurate_skip;      // "--accurate-skip": replay seeking simulates forward
extern int glfinish;           // "--glfinish": glFinish before each buffer swap
extern int print_orientation;  // "--print-orientation"

// --- Window and HUD ---------------------------------------------------------
// "xres"/"yres" are stored by the configuration file; "--width"/"--height"
// override them for this run and the next.
extern int xres;
extern int yres;
extern int window_depth_flags;  // "--depth" (default 16)
extern int draw_fps;
extern int draw_time;
extern int draw_ping;
extern int draw_render_stats;

// --- Render values ----------------------------------------------------------
// Derived from the graphics settings at start-up (before the options, which
// may override some of them); read by the drawing, terrain and race code.
// The initial values are those the "Compatibility" preset derives.
extern float terrain_detail;
extern int ground_texture_reduction;
extern int ground_tile_size;
extern int ground_mipmaps;
extern int ground_layers;
extern int shaders_active;
extern int model_texture_reduction;
extern int texture_compression;
extern float model_lod_scale;
extern float model_lod_bias;
extern int roost_frequency;
extern int reflections_on;
extern float erode_amount;

// --- Timing -----------------------------------------------------------------
extern float lock_fps;  // "--lock-fps": simulated frames per second, 0 = off

// --- Network ----------------------------------------------------------------
extern std::string server_address;   // "--connect", without a leading "kavrix:"
extern std::string server_password;  // "--password"
extern double fake_lag;              // "--fake-lag": simulated delay in seconds (0..1)
extern int fake_loss;                // "--fake-loss": simulated datagram loss in percent

// --- Track, demo, chase camera ----------------------------------------------
extern std::string option_track;  // "--track": folder to load at start-up, empty = none
extern std::string demo_file;     // the positional argument, empty = none
extern int demo_file_given;
extern float chase_center[3];     // "--chase-center": chase camera target on the frame body

// --- Parser -----------------------------------------------------------------
enum OptionsStatus {
    OPTIONS_RUN = 0,        // go on starting
    OPTIONS_FAIL = 1,       // a message for standard error; exit code 1
    OPTIONS_OPEN_HOME = 2,  // "--open-home": open the home folder, exit code 0
};

// The arguments still to read and whether "--" has ended the options.
struct OptionCursor {
    int left;
    char **arg;
    int seen_end;
};

// 1 when the current argument is the option `name` (consumed). A flag passes
// value = nullptr; a value option gets its value, or nullptr when the option
// was the last argument. A bare "--" seen by a value option ends the options.
int opt_match(OptionCursor *cursor, const char *name, const char **value);

// Parses the arguments after the program name into the globals above. Text
// meant for standard error (errors and notices) is appended to `diagnostics`.
int options_parse(int count, char **args, std::string *diagnostics);

// Puts every global above back to its initial value.
void options_reset();
