// The terrain record's empty state and its queries: height from the triangle
// under a point, triangle and grid normals, the material at a point, the
// normal-map texel and the shading rule shared by loading, reshading and the
// data generator.
#include "terrain/terrain.h"

#include <cmath>
#include <cstring>

Terrain terrain_instance;
Terrain *current_terrain = &terrain_instance;

void terrain_reset(Terrain *t)
{
    memset(t, 0, sizeof *t);
    t->camera_cell[0] = -1000000;
    t->camera_cell[1] = -1000000;
    t->ground_tile_size = 128;
}

// Grid coordinates are brought into a range where floor() fits an int. Far
// outside the grid every sample read is a border sample, so the result is the
// same as without the limit; NaN lands on the low side.
static float terrain_grid_coord(float u)
{
    const float limit = 1073741824.0f;  // 2^30
    if (!(u > -limit)) return -limit;
    if (u > limit) return limit;
    return u;
}

static inline float terrain_sample(const Terrain *t, int i, int j)
{
    int s = t->size;
    if (i < 0) i = 0; else if (i > s - 1) i = s - 1;
    if (j < 0) j = 0; else if (j > s - 1) j = s - 1;
    return t->heights[i + s * j];
}

// The cell and in-cell fractions of a point.
struct TerrainCellPos {
    int i, j;
    float fu, fv;
};

static TerrainCellPos terrain_cell_pos(const Terrain *t, float x, float z)
{
    float inv = 1.0f / t->cell;
    float u = terrain_grid_coord(x * inv);
    float v = terrain_grid_coord(z * inv);
    // floor() without the library call; exact in the limited range.
    TerrainCellPos p;
    p.i = (int)u;
    p.j = (int)v;
    if (u < (float)p.i) p.i--;
    if (v < (float)p.j) p.j--;
    p.fu = u - (float)p.i;
    p.fv = v - (float)p.j;
    return p;
}

float terrain_height(const Terrain *t, float x, float z)
{
    TerrainCellPos p = terrain_cell_pos(t, x, z);
    int i = p.i, j = p.j;
    float fu = p.fu, fv = p.fv;
    float h00 = terrain_sample(t, i, j);
    float h10 = terrain_sample(t, i + 1, j);
    float h01 = terrain_sample(t, i, j + 1);
    float h11 = terrain_sample(t, i + 1, j + 1);
    if ((i + j) & 1) {
        // Odd cell: diagonal from (i+1, j) to (i, j+1).
        if (fu + fv <= 1.0f) return h00 + fu * (h10 - h00) + fv * (h01 - h00);
        return h11 + (1.0f - fu) * (h01 - h11) + (1.0f - fv) * (h10 - h11);
    }
    // Even cell: diagonal from (i, j) to (i+1, j+1).
    if (fv <= fu) return h10 + (1.0f - fu) * (h00 - h10) + fv * (h11 - h10);
    return h01 + fu * (h11 - h01) + (1.0f - fv) * (h00 - h01);
}

void terrain_triangle_normal(const Terrain *t, float x, float z, float out[3])
{
    TerrainCellPos p = terrain_cell_pos(t, x, z);
    int i = p.i, j = p.j;
    // Corner A of the triangle, B differs from A in the column, C in the row.
    int ai, aj, bi, bj, ci, cj;
    if ((i + j) & 1) {
        if (p.fu + p.fv <= 1.0f) { ai = i; aj = j; bi = i + 1; bj = j; ci = i; cj = j + 1; }
        else { ai = i + 1; aj = j + 1; bi = i; bj = j + 1; ci = i + 1; cj = j; }
    } else {
        if (p.fv <= p.fu) { ai = i + 1; aj = j; bi = i; bj = j; ci = i + 1; cj = j + 1; }
        else { ai = i; aj = j + 1; bi = i + 1; bj = j + 1; ci = i; cj = j; }
    }
    float ha = terrain_sample(t, ai, aj);
    // Index differences times the cell: exactly +-cell, whatever the position.
    float bx = (float)(bi - ai) * t->cell, by = terrain_sample(t, bi, bj) - ha;
    float cy = terrain_sample(t, ci, cj) - ha, cz = (float)(cj - aj) * t->cell;
    // (bx, by, 0) x (0, cy, cz)
    float nx = by * cz;
    float ny = -bx * cz;
    float nz = bx * cy;
    if (ny < 0.0f) { nx = -nx; ny = -ny; nz = -nz; }
    out[0] = nx;
    out[1] = ny;
    out[2] = nz;
}

void terrain_grid_normal(const Terrain *t, int column, int row, float out[3])
{
    static const int ring[8][2] = {
        {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0},
    };
    // Double precision: height differences of a wide range squared must not
    // overflow.
    double cell = t->cell;
    double h0 = terrain_sample(t, column, row);
    double p[8][3];
    for (int k = 0; k < 8; k++) {
        p[k][0] = ring[k][0] * cell;
        p[k][1] = (double)terrain_sample(t, column + ring[k][0], row + ring[k][1]) - h0;
        p[k][2] = ring[k][1] * cell;
    }
    double sx = 0, sy = 0, sz = 0;
    for (int k = 0; k < 8; k++) {
        const double *a = p[(k + 1) & 7];  // (P(k+1) - P0) x (Pk - P0)
        const double *b = p[k];
        double cx = a[1] * b[2] - a[2] * b[1];
        double cy = a[2] * b[0] - a[0] * b[2];
        double cz = a[0] * b[1] - a[1] * b[0];
        double len = sqrt(cx * cx + cy * cy + cz * cz);
        sx += cx / len;
        sy += cy / len;
        sz += cz / len;
    }
    double len = sqrt(sx * sx + sy * sy + sz * sz);
    out[0] = (float)(sx / len);
    out[1] = (float)(sy / len);
    out[2] = (float)(sz / len);
}

static int terrain_tile_index(float a, int tiles)
{
    if (!(a >= 0.0f)) return 0;
    if (a > (float)(tiles - 1)) return tiles - 1;
    return (int)a;
}

int terrain_material_at(const Terrain *t, float x, float z)
{
    int tiles = terrain_tiles(t);
    float tile = 2.0f * t->cell;
    int a = terrain_tile_index(x / tile, tiles);
    int b = terrain_tile_index(z / tile, tiles);
    return t->tilemap[a + tiles * b];
}

static int terrain_unit_to_byte_offset(float v)
{
    float s = 127.0f * v;
    if (!(s > -127.0f)) return -127;
    if (s > 127.0f) return 127;
    return (int)s;
}

void terrain_normal_texel(const Terrain *t, int column, int row, uint8_t out[3])
{
    float n[3];
    terrain_grid_normal(t, column, row, n);
    int shadow = t->shadow ? t->shadow[column + t->size * row] : 0;
    out[0] = (uint8_t)(128 + terrain_unit_to_byte_offset(n[0]));
    out[1] = (uint8_t)(255 - shadow);
    out[2] = (uint8_t)(128 + terrain_unit_to_byte_offset(n[2]));
}

void terrain_shade_sample(const Terrain *t, int column, int row, const float sun[3],
                          const float sun_colour[3], const float ambient[3], uint8_t out[3])
{
    float n[3];
    terrain_grid_normal(t, column, row, n);
    float d = sun[0] * n[0] + sun[1] * n[1] + sun[2] * n[2];
    if (!(d > 0.0f)) d = 0.0f;
    if (d > 1.0f) d = 1.0f;
    int shadow = t->shadow ? t->shadow[column + t->size * row] : 0;
    d = d * (1.0f - (float)shadow / 255.0f);
    for (int c = 0; c < 3; c++) {
        float value = (sun_colour[c] * d + ambient[c]) * 0.5f * 255.0f;
        int byte;
        if (!(value > 0.0f)) byte = 0;
        else if (value >= 255.0f) byte = 255;
        else byte = (int)value;
        out[c] = (uint8_t)byte;
    }
}

void terrain_shade_all(Terrain *t, const float sun[3], const float sun_colour[3],
                       const float ambient[3])
{
    int s = t->size;
    if (!t->shading) t->shading = (uint8_t *)mem_alloc((size_t)s * s * 3);
    for (int j = 0; j < s; j++)
        for (int i = 0; i < s; i++)
            terrain_shade_sample(t, i, j, sun, sun_colour, ambient, t->shading + 3 * ((size_t)i + (size_t)s * j));
}
