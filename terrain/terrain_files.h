// The terrain files of a track folder: loading them into the one Terrain in
// their fixed order (heights, shading, shadows, materials, tile map, decals),
// saving them back for the editor, emptying the record, and the checks every
// track reader applies to names and numbers read from files.
//
// File reading is kept apart from GL: the ground renderer installs its steps
// in terrain_gfx. Without them (tests, fuzzing, the data generator) a load
// reads the files only, with ground method 0, no textures and no normal map.
#pragma once
#include <string>
#include "terrain/terrain.h"

struct Stream;

// The renderer's part of a load; every member may be null. Buffers these
// steps put into the record (low-detail grid and dirty bits, base tile states
// and texture arrays, the scratch buffer) come from mem_alloc; terrain_free
// frees them after `release` has deleted the GL objects.
struct TerrainGfx {
    // After the heights: the level-of-detail arrays and metric, then the
    // ground method (t->ground_method, t->ground_tile_size) and
    // t->ground_layers for the requested method 1..3.
    void (*after_heights)(Terrain *t, int requested_method);
    // After the materials: colour textures or CPU images of every material
    // and roost texture name.
    void (*load_materials)(Terrain *t);
    // After the tile map and the normal map: low-detail textures,
    // placeholder ground tiles and base tile states.
    void (*after_tilemap)(Terrain *t);
    // After the "decals" file was read into t->decals: their textures (a
    // decal without any is dropped) and the decal grid.
    void (*load_decals)(Terrain *t);
    // First step of terrain_free: every GL object the steps above made.
    void (*release)(Terrain *t);
};
extern TerrainGfx terrain_gfx;

// Loads the terrain of `folder` (an '@' path such as "@rabbithill") into t.
// 1 on success; 0 on failure with a message and t empty.
int terrain_load(Terrain *t, const char *folder, int requested_method);

// Writes "terrain.hf" (header only), "terrain.png", "shading.ppm",
// "shadingx2.ppm", "tilemap" and "decals" (when decals exist) into `folder`,
// which the caller makes as "@" + the track folder name. The record's
// height range becomes the range of its heights. 1 on success, 0 at the
// first file that cannot be opened.
int terrain_save(Terrain *t, const char *folder);

// Releases everything terrain_load built and empties the record.
void terrain_free(Terrain *t);

// Opens folder + "/" + name; when required and missing prints
// "Can't open '<path>'". Null when it cannot be opened.
Stream *terrain_open_file(const char *folder, const char *name, const char *mode, int required);

// The '@' name a track or model file may use for an asset: a name without a
// leading '@' (after an optional '!') gets one; a name with a ".." part, or
// empty, would reach outside the data roots and is refused with
// "Warning: refused file name '<name>'". 1 and *out on success.
int track_asset_name(const char *name, std::string *out);

// Checks the "terrain.hf" header values before the grid is sized: n from 7
// to 13, a finite cell above 0, finite heights with max >= min, a finite
// world size and height range. Null when good, else the reason.
const char *terrain_header_problem(int n, float cell, float min_height, float max_height);

// Builds t->normal_map from the grid normals and the shadow map.
void terrain_normal_map_build(Terrain *t);
