// The track folder loader: reads the current track's folder in its fixed
// order into the one Terrain and the per-track lists (lighting with sky, fog
// and lens flares, timing gates, billboards, flaggers and race boards,
// statues, HUD map, object grid, trackside cameras, digest) and frees them
// again. There is no track record: the lists are globals the world draw, the
// views, the HUD, the simulation and the editor read.
//
// GL is kept out of the loader: the renderer installs the loading screen and
// the fog set-up in track_gfx; without them (tests, fuzzing) a load reads the
// files only. Textures and models go through tex_load and model_load.
#pragma once
#include <string>

#include "core/util.h"
#include "terrain/terrain.h"

struct Stream;

// The current track folder ("" when none), set by the race reset before
// track_load, and the name shown for it.
extern std::string track_name;
extern std::string track_long_name;

struct LightingBlock {
    float sun_vector[3];      // toward the sun; unit length once a track is loaded
    float sun_colour[3];
    float ambient[3];
    float global_ambient[3];
    float near_plane;
    float far_plane;
    int dynamic_lighting;
};
extern LightingBlock track_lighting;

enum { FLARE_ELEMENTS = 8 };

// One lens-flare source of the lighting file.
struct Flare {
    float position[3];       // position, or direction for a directional flare
    float screen[2];         // filled by the world draw each frame
    float element_pair[FLARE_ELEMENTS][2];
    float element_colour[FLARE_ELEMENTS][3];
    float element_value[FLARE_ELEMENTS];
    TextureId element_texture[FLARE_ELEMENTS];
    int element_count;
    int directional;
    float visibility;        // computed by the world draw each frame
};

enum { SKY_NORTH, SKY_EAST, SKY_SOUTH, SKY_WEST, SKY_UP, SKY_FACES };
extern TextureId sky_textures[SKY_FACES];
extern TextureId sky_env_texture;
extern float fog_colour[4];  // the fourth component is 1
extern float fog_density;    // 0: no fog
extern DynArray track_flares;  // of Flare

// The starter board and the lap board.
struct FlaggerBoards {
    int starter_billboard;         // -1 for none
    TextureId starter_textures[5];
    float starter_start[3];
    float starter_end[3];
    float starter_duration;
    int lap_billboard;             // -1 for none
    TextureId lap_normal, lap_halfway, lap_last, lap_finish;
};
extern FlaggerBoards flagger_boards;

struct Flagger {
    int billboard;
    TextureId normal_texture;
    TextureId alert_texture;
    int gates[4];  // watched timing gates, -1 for none
};
extern DynArray track_flaggers;  // of Flagger

extern TextureId track_map_texture;  // "map.png", 0 when missing

struct TrackCamera {
    float position[3];
    float yaw, pitch, yaw_rate, pitch_rate;  // the TV view's aim state
    float fov;            // degrees
    float auto_fov_size;  // 0: fixed field of view
};
enum { CAMERA_GATE_MAP = 256 };
extern DynArray track_cameras;                  // of TrackCamera
extern int camera_of_gate[CAMERA_GATE_MAP];     // -1 for none

// Roost particle i draws through billboard track_roost_billboards[i].
enum { TRACK_ROOST_PARTICLES = 2000 };
extern int track_roost_billboards[TRACK_ROOST_PARTICLES];

// The "Terrain Rendering Method" option (0 "Software", 1 "Hardware/Copy",
// 2 "Hardware/Direct", 3 "Shaders/Copy", 4 "Shaders/Direct"); the graphics
// settings write it. track_terrain_method maps it to the ground method 1..3.
extern int terrain_method_option;
int track_terrain_method(int option);

// The renderer's part of a load; members may be null (no window).
struct TrackGfx {
    // Step 3: the overlay projection, the loading screen with this message,
    // the end of the frame.
    void (*loading_screen)(const char *message);
    // GL fog: exponential mode with this density and colour.
    void (*fog_apply)(const float colour[4], float density);
};
extern TrackGfx track_gfx;

// The built-in lighting (the start-up sets it; every load starts from it):
// the block's defaults, no sky textures, no fog, no flares kept.
void lighting_set_defaults();
// Reads a "lighting" file into the block, the sky names, fog and flares;
// 0 when it cannot be opened.
int lighting_load(const char *path);
void lighting_read(Stream *s);
// The field of view and gate map readers of "cameras"; the cameras and the
// map are reset first. 0 when it cannot be opened.
int cameras_load(const char *path);
void cameras_read(Stream *s);
// The "flaggers" file: starter board, lap board, flaggers; the boards and
// the flagger list are reset first.
void flaggers_load(const char *path);
void flaggers_read(Stream *s);

// Runs `reader` over the file at `path`; 0 (and nothing read) when the file
// does not open. The optional track files are all read this way.
int track_file_read(const char *path, void (*reader)(Stream *s));
// Writes `text` as "@" + track_name + "/" + file; 0 after "Can't open
// '<file>'\n" when it cannot be opened.
int track_file_save(const char *file, const std::string &text);
// Appends printf-style text to *out (the savers build their files so).
void track_text_appendf(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Loads the folder of track_name. 1 on success; 0 when the terrain cannot
// be loaded, with everything freed and no track name.
int track_load();
// Frees every per-track list and the terrain.
void track_unload();
