// Terrain deformation, reshading of the touched samples and the dirty marking
// of the ground textures that show them. Bounds are worked out in double and
// clipped to the grid before any index is formed, so no centre or radius can
// reach outside the arrays.
#include "terrain/terrain_deform.h"

#include <climits>
#include <cmath>

#include "shell/options.h"
#include "terrain/track.h"

static int terrain_clamp_int(int v, int lo, int hi)
{
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// A grid bound computed in double, brought into lo..hi before it becomes an
// int (infinite bounds included).
static int terrain_clamp_bound(double v, int lo, int hi)
{
    if (!(v > lo)) return lo;
    if (v > hi) return hi;
    return (int)v;
}

void terrain_count_change(Terrain *t)
{
    t->change_counter = t->change_counter >= INT_MAX ? 1 : t->change_counter + 1;
}

void terrain_deform(Terrain *t, float x, float z, float radius, float amount)
{
    if (amount == 0.0f || !t->heights) return;
    if (!std::isfinite(amount) || std::isnan(radius)) return;
    float px = x / t->cell, pz = z / t->cell;
    if (!std::isfinite(px) || !std::isfinite(pz)) return;
    float r = radius / t->cell;
    // half = k / 2 with k = 2 ceil(r): the box spans 2 ceil(r) samples.
    double half = std::ceil((double)r);
    double cx = std::floor((double)px), cz = std::floor((double)pz);
    int s = t->size;

    if (!t->edit_lock) {
        int i0 = terrain_clamp_bound(cx - half + 1, 0, s - 1);
        int i1 = terrain_clamp_bound(cx + half, -1, s - 1);
        int j0 = terrain_clamp_bound(cz - half + 1, 0, s - 1);
        int j1 = terrain_clamp_bound(cz + half, -1, s - 1);
        for (int j = j0; j <= j1; j++) {
            for (int i = i0; i <= i1; i++) {
                // Double: a far centre with a huge radius must not overflow.
                double di = (double)i - px, dj = (double)j - pz;
                double d = std::sqrt(di * di + dj * dj);
                float f = 0.0f;
                if (d <= r) {
                    double u = d / r;
                    f = (float)(1.0 - 3.0 * u * u + 2.0 * u * u * u);
                }
                float *h = &t->heights[i + (size_t)s * j];
                float nh = *h + amount * f;
                if (!std::isfinite(nh)) continue;
                *h = nh;
                t->modified = 1;
                if (nh > t->max_height) t->max_height = nh;
                if (nh < t->min_height) t->min_height = nh;
            }
        }
    }
    // Normals next to a changed sample change too: one more sample round it.
    terrain_reshade_rect(t, terrain_clamp_bound(cx - half, -1, s), terrain_clamp_bound(cz - half, -1, s),
                         terrain_clamp_bound(cx + half + 1, -1, s),
                         terrain_clamp_bound(cz + half + 1, -1, s));
    terrain_count_change(t);
}

void terrain_reshade_rect(Terrain *t, int first_column, int first_row, int last_column, int last_row)
{
    if (!t->heights || t->size <= 0) return;
    int s = t->size;
    int c0 = terrain_clamp_int(first_column, 0, s - 1), c1 = terrain_clamp_int(last_column, 0, s - 1);
    int r0 = terrain_clamp_int(first_row, 0, s - 1), r1 = terrain_clamp_int(last_row, 0, s - 1);
    if (first_column > last_column || first_row > last_row) return;
    if (last_column < 0 || last_row < 0 || first_column > s - 1 || first_row > s - 1) return;
    const LightingBlock &l = track_lighting;
    uint8_t *normals = t->ground_layers ? t->normal_map : nullptr;
    for (int j = r0; j <= r1; j++) {
        for (int i = c0; i <= c1; i++) {
            size_t at = 3 * ((size_t)i + (size_t)s * j);
            if (t->shading)
                terrain_shade_sample(t, i, j, l.sun_vector, l.sun_colour, l.ambient, t->shading + at);
            if (normals) terrain_normal_texel(t, i, j, normals + at);
        }
    }
    terrain_mark_dirty(t, c0, r0, c1, r1);
}

int terrain_ring_origin(const Terrain *t, int level, int camera_cell)
{
    // Floor division by 2^(level+1), whatever the sign.
    long long v = (long long)camera_cell - (1LL << level);
    long long span = 2LL << level;
    long long q = v >= 0 ? v / span : -((-v + span - 1) / span);
    long long hi = (1LL << (t->n - level)) - 4;
    q -= 1;
    if (q > hi) q = hi;
    if (q < 0) q = 0;
    return (int)q;
}

// First tile of side `span` samples whose closed square meets sample `first`.
static int terrain_first_tile(int first, int span)
{
    return first > 0 ? (first - 1) / span : 0;
}

void terrain_mark_dirty(Terrain *t, int first_column, int first_row, int last_column, int last_row)
{
    int s = t->size;
    if (s <= 0 || first_column > last_column || first_row > last_row) return;
    if (last_column < 0 || last_row < 0 || first_column > s - 1 || first_row > s - 1) return;
    int c0 = terrain_clamp_int(first_column, 0, s - 1), c1 = terrain_clamp_int(last_column, 0, s - 1);
    int r0 = terrain_clamp_int(first_row, 0, s - 1), r1 = terrain_clamp_int(last_row, 0, s - 1);

    if (t->ground_method != 1) {
        int l = t->lowdetail_count;
        if (!t->lowdetail_dirty || l <= 0) return;
        int i0 = terrain_clamp_int(terrain_first_tile(c0, 384), 0, l - 1);
        int i1 = terrain_clamp_int(c1 / 384, 0, l - 1);
        int j0 = terrain_clamp_int(terrain_first_tile(r0, 384), 0, l - 1);
        int j1 = terrain_clamp_int(r1 / 384, 0, l - 1);
        for (int j = j0; j <= j1; j++)
            for (int i = i0; i <= i1; i++) terrain_lowdetail_set_dirty(t, i + l * j);
        return;
    }

    // A stamp of 0 means clean: before the first draw the stamp is 0, and a
    // tile marked then must still count as dirty.
    int stamp = t->frame_stamp > 0 ? t->frame_stamp : 1;
    int b = terrain_tiles(t) / 64;
    if (t->base_tile_states && b > 0) {
        int i0 = terrain_clamp_int(terrain_first_tile(c0, 128), 0, b - 1);
        int i1 = terrain_clamp_int(c1 / 128, 0, b - 1);
        int j0 = terrain_clamp_int(terrain_first_tile(r0, 128), 0, b - 1);
        int j1 = terrain_clamp_int(r1 / 128, 0, b - 1);
        for (int j = j0; j <= j1; j++)
            for (int i = i0; i <= i1; i++)
                if (t->base_tile_states[i + b * j] == 0) t->base_tile_states[i + b * j] = stamp;
    }
    for (int level = ground_texture_reduction < 0 ? 0 : ground_texture_reduction; level <= 5; level++) {
        if (level > t->n) break;
        int span = 2 << level;
        int ox = terrain_ring_origin(t, level, t->camera_cell[0]);
        int oz = terrain_ring_origin(t, level, t->camera_cell[1]);
        for (int row = 0; row < 4; row++) {
            long long z0 = (long long)(oz + row) * span;
            if (z0 > r1 || z0 + span < r0) continue;
            for (int col = 0; col < 4; col++) {
                long long x0 = (long long)(ox + col) * span;
                if (x0 > c1 || x0 + span < c0) continue;
                if (t->ring_dirty[level][row][col] == 0) t->ring_dirty[level][row][col] = stamp;
            }
        }
    }
}
