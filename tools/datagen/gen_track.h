// Shared by the pieces of the "rabbithill" generator: the laid-out track
// (plan plus the surface along it), the ground it is cut into, the terrain
// grid built from both, and the pictures and track files made from them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/track_plan.h"

struct DataGen;
struct Terrain;

// Terrain grid of the track: n = 8 gives 513 x 513 samples of 2 ft.
enum { TRACK_EXPONENT = 8 };
const float track_cell = 2.0f;

// The lateral shape of the corridor.
const float track_half_width = 13.75f;   // 27.5 ft of dirt
const float track_falloff = 18.0f;       // from the corridor's edge back to the natural ground
const float track_pad_half_width = 72.0f;  // the start pad holds the whole gate

enum TrackFeatureKind {
    FEATURE_TABLE, FEATURE_DOUBLE, FEATURE_WHOOPS, FEATURE_RHYTHM, FEATURE_FINISH_JUMP,
};

struct TrackFeature {
    TrackFeatureKind kind;
    float s_begin, s_end;  // where its profile leaves and rejoins the bed
    float height;          // its highest point above the bed
};

struct TrackLayout {
    TrackPlan plan;
    // Per plan point: the smoothed ground the track is laid on, the jumps
    // and bumps on top of it, and the berm's rise at the corridor's outer
    // edge (0 on straights).
    std::vector<float> bed, profile, berm;
    std::vector<TrackFeature> features;
    int gate_slots;          // start-gate slots across the pad
    float gate_slot_pitch;   // feet between neighbouring slots
};

// Built once, like the plan (which is its first member).
const TrackLayout &track_layout();

// The rolling ground of the site, before the track is cut into it.
float track_ground_height(float x, float z);

// Per-point values at distance s round the lap, interpolated.
float track_layout_value(const TrackLayout &l, const std::vector<float> &v, float s);
float track_half_width_at(float s, float length);

// The riding surface at distance s and lateral offset u (positive toward
// (-dir_z, dir_x)), before blending into the ground outside the corridor.
float track_surface(const TrackLayout &l, float s, float u);

// Where each height sample lies relative to the track: the nearest stretch
// of corridor (by distance outside its edge), with s and the lateral offset.
struct TrackSampleSite {
    float s, u;
    float edge;   // |u| - half width; below 0 inside the corridor
    int near;     // 0 when no corridor is within reach (plain ground)
};
// Sites at the world point (x, z); a grid of them is built in one sweep.
std::vector<TrackSampleSite> track_sites_grid(const TrackLayout &l, int columns, int rows, float spacing,
                                              float offset);

// The terrain record of the track: heights, shadow map and shading by the
// game's own rule, and the tile map of `materials` (dirt 0, grass 1, the
// transitions 2 + corner bits - 1).
void track_terrain_build(Terrain *t, const TrackLayout &l);

// Sun of the track's lighting (unit vector toward the sun) and colours; the
// shading baked into the terrain uses these same numbers.
extern const float track_sun[3];
extern const float track_sun_colour[3];
extern const float track_ambient[3];

// Pictures.
struct TrackPicture {
    int w, h, c;  // c = 3 (RGB) or 4 (RGBA); rows top to bottom
    std::vector<uint8_t> px;
    TrackPicture(int w_, int h_, int c_) : w(w_), h(h_), c(c_), px((size_t)w_ * h_ * c_, 0) {}
    uint8_t *at(int x, int y) { return &px[((size_t)y * w + x) * c]; }
};
std::string track_png_bytes(const TrackPicture &p);  // RGB or RGBA PNG
std::string track_ppm_bytes(const TrackPicture &p);  // RGB only

// Texture names of the ground materials, in material order.
std::vector<std::string> track_material_textures();
void track_textures_add(DataGen &g);
TrackPicture track_map_picture(const Terrain &t, const TrackLayout &l);

// The text files of the track folder (everything but the terrain's own).
void track_files_write(DataGen &g, Terrain *t, const TrackLayout &l, const std::string &folder);
