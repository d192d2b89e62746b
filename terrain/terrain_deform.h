// Height changes during a race (wheel ruts) and in the editor: the soft
// circular deformation, the reshading of the samples around a change (the
// shading map, and the normal map with ground layers) and the dirty marking
// that hands the redrawing to the ground-texture scheduler. Everything here
// respects the terrain's edit lock and keeps its modified flag, change
// counter and ground textures in step with the heights.
#pragma once
#include "terrain/terrain.h"

// Raises (amount > 0) or lowers the ground round (x, z) with a smooth falloff
// 1 - 3t^2 + 2t^3 (t = distance / radius), flat at the centre and at the
// radius. Samples outside the grid are never written; under the edit lock no
// height changes, yet the reshade and the change counter still run. A
// non-finite position, amount or a NaN radius changes nothing at all; a
// sample whose new height would not be finite keeps its old one.
void terrain_deform(Terrain *t, float x, float z, float radius, float amount);

// Recomputes the shading (and with ground layers the normal map) of the
// inclusive sample rectangle from track_lighting, clamped to the grid, then
// marks it dirty.
void terrain_reshade_rect(Terrain *t, int first_column, int first_row, int last_column,
                          int last_row);

// Marks what shows the inclusive sample rectangle (clamped to the grid) for
// redrawing. Software ground method: the base tiles and ring tiles (levels
// ground_texture_reduction..5) whose sample squares meet it get the frame
// stamp unless already dirty; other methods: the low-detail textures whose
// samples meet it get their dirty bits. A tile's square includes the samples
// on its far edges, which it shares with its neighbour.
void terrain_mark_dirty(Terrain *t, int first_column, int first_row, int last_column,
                        int last_row);

// One more height change: the change counter moves on, wrapping from the
// largest int to 1 so that it stays positive for the level-of-detail pass.
void terrain_count_change(Terrain *t);

// First window tile column (or row) of ring level 0..5 for a camera cell
// column (or row): clamp(floor((cell - 2^level) / 2^(level+1)) - 1, 0,
// 2^(n-level) - 4). Window tile c of the level covers sample columns
// c * 2^(level+1) to (c + 1) * 2^(level+1).
int terrain_ring_origin(const Terrain *t, int level, int camera_cell);

// Low-detail dirty bits: texture index column + L * row, bit (index & 7) of
// byte index >> 3.
inline int terrain_lowdetail_is_dirty(const Terrain *t, int index)
{
    return (t->lowdetail_dirty[index >> 3] >> (index & 7)) & 1;
}
inline void terrain_lowdetail_set_dirty(Terrain *t, int index)
{
    t->lowdetail_dirty[index >> 3] |= (uint8_t)(1u << (index & 7));
}
