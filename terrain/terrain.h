// The one terrain of the current track: the height grid, the material tile
// map with the per-material physics and dirt tables, the shading, normal and
// shadow maps, the drawing state the ground renderer keeps in it, and the
// height, normal and material queries that the simulation, the views, the HUD
// and the editor make on it.
//
// Coordinates: feet, +y up. The terrain covers x >= 0, z >= 0 with its first
// height sample at the origin; sample (i, j) (column i, row j) stands at
// (i * cell, heights[i + size * j], j * cell).
#pragma once
#include <cstdint>
#include "core/util.h"

typedef unsigned int TextureId;  // GL texture name, 0 = none

enum {
    TERRAIN_MAX_MATERIALS = 256,
    TERRAIN_CURVE_POINTS = 8,     // points of a friction or rolling curve
    TERRAIN_ROOST_KINDS = 4,      // roost records per material
    TERRAIN_ERODE_PARAMS = 8,
    TERRAIN_MIN_EXPONENT = 7,     // smallest n the ground tiles and rings allow
    TERRAIN_MAX_EXPONENT = 13,    // largest n whose buffers fit an int byte count
};

// Order of TileType::erode.
enum {
    ERODE_DEPTH, ERODE_LOWER, ERODE_UPPER, ERODE_DISPLACEMENT,
    ERODE_RADIUS, ERODE_MAX_SLOPE, ERODE_OFF_SPEED, ERODE_ON_SPEED,
};

// How a material throws dirt (one of four per material).
struct RoostType {
    int kind;                    // 0 none, 1 roost, 2 splash
    TextureId texture;           // loaded from texture_name by the renderer
    const char *texture_name;    // interned '@' name, "@roost.png" by default
    float count;
    float dig;
    float slip_threshold;
    float slow_angle;
    float fast_angle;
    float slow_speed;
    float fast_speed;
    float size;
    float grow;
    float drag;
    float vscale;
    float randomize;
    uint8_t colour[4];           // r, g, b, a
    int8_t fade[4];              // r, g, b, a change per tick
};

// One ground material.
//
// Curves: points sorted by ascending speed; a speed of 0 ends the curve (that
// point and all after it take no part); a curve whose first speed is 0 has
// the single value of its first point.
struct TileType {
    TextureId texture;           // colour texture (GL ground methods)
    uint8_t *image;              // CPU image (software method), cache-owned
    int image_width, image_height;
    const char *texture_name;    // interned '@' name to load, null for none
    const char *kept_name;       // name from its last '/' on, for corner codes
    float friction[TERRAIN_CURVE_POINTS];        // coefficient, >= 0
    float friction_speed[TERRAIN_CURVE_POINTS];  // contact speed, ft/s
    float roll_a[TERRAIN_CURVE_POINTS];          // rolling resistance (a, b)
    float roll_b[TERRAIN_CURVE_POINTS];
    float roll_speed[TERRAIN_CURVE_POINTS];
    RoostType roost[TERRAIN_ROOST_KINDS];
    float erode[TERRAIN_ERODE_PARAMS];           // ERODE_* order
    // first material << 16 | second material << 8 | corner bits; -256 for a
    // transition whose second material is missing.
    int corner_code;
};

// A textured rectangle painted into the ground textures.
struct Decal {
    uint8_t *image;              // CPU image (software method), cache-owned
    int image_width, image_height;
    TextureId texture, normal_texture, specular_texture;
    float x, z;                  // centre
    float angle;                 // radians
    float size;                  // length along v
    float aspect;                // width / length
    float sin_angle, cos_angle;  // kept in step with angle
    const char *name;            // interned texture name as read
};

// Resumable state of the level-of-detail metric pass.
struct TerrainLodState {
    int pass_counter;            // change counter of the last pass (negated while running)
    int work_left;
    int level, column, row;
    int triangle;                // 0 or 1
    int next_row;
    float max_deviation;
};

struct Terrain {
    float *heights;              // size * size, index i + size * j
    float *lod_error_front;      // (4/3) N^2 nodes each
    float *lod_error_back;
    TextureId *lowdetail_textures;   // lowdetail_count^2
    uint8_t *shading;            // size * size RGB at half intensity
    uint8_t *normal_map;         // size * size RGB, only with ground layers
    uint8_t *shadow;             // size * size, 0 lit .. 255 shadowed
    uint8_t *tilemap;            // tiles * tiles material bytes
    uint8_t *node_split_bits;
    uint8_t *lowdetail_dirty;
    int *base_tile_states;       // B * B, B = tiles / 64
    DynArray decals;             // of Decal
    DynArray decal_grid[64];     // 8 x 8 cells of decal indices, row-major
    DynArray decal_query[2];     // result and scratch lists
    int decals_present;          // the decal lists above are set up
    TextureId ring_colour[6][4][4];
    TextureId ring_normal[6][4][4];
    TextureId ring_specular[6][4][4];
    TextureId *base_colour, *base_normal, *base_specular;   // B * B each
    int ring_valid[6][4][4];
    int ring_dirty[6][4][4];
    int ground_tile_size;        // texels, 128 by default
    int ground_method;           // 0 none, 1 software, 2 copy, 3 framebuffer
    unsigned framebuffer;
    int ground_layers;
    float world_size;            // (size - 1) * cell
    float cell;                  // spacing of height samples
    float tile_size;             // 2 * cell
    float camera_pos[3];
    float camera_forward[3];
    float detail_divisor;
    float max_height, min_height;
    TileType materials[TERRAIN_MAX_MATERIALS];
    float lowdetail_texel_scale;
    int n;                       // size exponent
    int size;                    // S = 2^(n+1) + 1 samples per side
    int camera_cell[2];          // -1000000 = no camera yet
    int material_count;
    int triangles_drawn;
    int ground_quads;
    int view_octant;
    int lowdetail_count;         // L
    int change_counter;          // 1 after a load, +1 per height change
    TerrainLodState lod;
    uint8_t *scratch;            // 4 MiB for building ground textures
    int lowdetail_cursor;
    int frame_stamp;
    int modified;                // heights, tiles, gates or statues changed
    int edit_lock;               // set: no height change may be made
};

// The one terrain of the game and the pointer the rest of the game uses.
extern Terrain terrain_instance;
extern Terrain *current_terrain;

// Material tiles along each side (N = 2^n).
inline int terrain_tiles(const Terrain *t) { return 1 << t->n; }

// Puts the record into its empty state (no buffers, no materials, camera
// cell -1000000, ground tile size 128, flags 0). Frees nothing.
void terrain_reset(Terrain *t);

// Height of the surface at (x, z), from the triangle under the point. The
// cells are split along alternating diagonals: cell (i, j) with i + j even
// from (i, j) to (i+1, j+1), odd from (i+1, j) to (i, j+1). Outside the grid
// the border samples extend outward. Non-finite input is taken as a point far
// outside. Every other copy of this rule must give identical results.
float terrain_height(const Terrain *t, float x, float z);

// Upward normal of the triangle under (x, z), NOT of unit length: its y
// component is cell^2 (so flat ground gives (0, cell^2, 0)).
void terrain_triangle_normal(const Terrain *t, float x, float z, float out[3]);

// Unit normal at height sample (column, row): the normalised sum of the unit
// normals of the eight fan triangles round the sample. Flat ground gives
// (0, 1, 0); on a plane it equals the triangle normals normalised. Indices
// outside the grid read the clamped samples.
void terrain_grid_normal(const Terrain *t, int column, int row, float out[3]);

// Material index (0 .. material_count - 1) of the tile holding (x, z); a
// point outside the terrain gets the border tile's material.
int terrain_material_at(const Terrain *t, float x, float z);

// Normal-map texel of a sample: red = 128 + 127 nx, green = 255 - shadow,
// blue = 128 + 127 nz (each truncated and clamped to -127..127 first).
void terrain_normal_texel(const Terrain *t, int column, int row, uint8_t out[3]);

// The shading rule: d = clamp(sun . grid normal, 0, 1) * (1 - shadow / 255);
// each channel (sun_colour d + ambient) * 0.5 * 255, truncated, 0..255. The
// stored map is half intensity (drawn doubled). sun must be of unit length.
void terrain_shade_sample(const Terrain *t, int column, int row, const float sun[3],
                          const float sun_colour[3], const float ambient[3], uint8_t out[3]);
// Applies the shading rule to every sample into t->shading (allocated when
// absent).
void terrain_shade_all(Terrain *t, const float sun[3], const float sun_colour[3],
                       const float ambient[3]);
