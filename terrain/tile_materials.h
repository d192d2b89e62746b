// The ground materials of a track: the full "tileinfo" reader (friction and
// rolling curves, roost kinds, erode parameters), the short "texturelist"
// reader, and the corner codes the editor's tile painting uses to find
// transition tiles.
//
// The readers fill the material tables and the texture names only; loading
// the textures (or CPU images) of the names is the renderer's step, so both
// readers run without a window.
#pragma once
#include "terrain/terrain.h"

struct Stream;

// Defaults of one material as a "tileinfo" starts it: friction points (1, 0),
// roll points (5, 15, 0), four roost records of kind 0, erode 1, 50, 150, 2,
// 4, 0.25, 10, 15, no texture.
void tile_type_defaults(TileType *tile);
// Defaults of one roost record (kind 0, texture "@roost.png").
void roost_type_defaults(RoostType *roost);

// Reads "tileinfo" statements from s and appends the committed materials
// (from material_count on, at most 256 in all). Faults print
// "tileinfo warning: " lines and never stop the reader. Returns 1.
int tileinfo_read(Terrain *t, Stream *s);

// Reads a "texturelist" from s, appending materials as tileinfo_read does.
// Returns 1.
int texturelist_read(Terrain *t, Stream *s);

// Corner code of a material whose kept name is `name`, matched against the
// kept names of `count` materials (null entries count as ""): -1 when the
// name is no transition (the caller then uses t * 65536 + t * 256), -256 for
// a transition to a missing material, else a << 16 | b << 8 | corner bits.
int terrain_tile_code(const char *name, const char *const *kept_names, int count);

// Gives every material of t its corner code.
void terrain_tile_codes_set(Terrain *t);
