// The terrain grid of "rabbithill": where every sample lies relative to the
// corridor, the heights (the riding surface blended into the rolling ground),
// the shadows the sun casts, the shading by the game's own rule, and the tile
// map with dirt on the corridor, grass off it and transition tiles between.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "terrain/terrain.h"
#include "tools/datagen/gen_track.h"

const float track_sun[3] = {0.4152f, 0.7785f, -0.4705f};  // unit: high in the north-east
const float track_sun_colour[3] = {0.80f, 0.77f, 0.70f};
const float track_ambient[3] = {0.40f, 0.43f, 0.50f};

namespace {

float smoothstep(float a, float b, float x) {
    float t = (x - a) / (b - a);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

// Small, fixed-seed noise for the ragged edge of the dirt.
float edge_noise(float x, float z) {
    auto lattice = [](int i, int j) {
        uint32_t h = (uint32_t)i * 2654435761u ^ (uint32_t)j * 2246822519u ^ 0x5bd1e995u;
        h = (h ^ (h >> 15)) * 2246822519u;
        h ^= h >> 13;
        return (float)(h & 0xffff) / 65535.0f * 2 - 1;
    };
    float fx = x / 22.0f, fz = z / 22.0f;
    int i = (int)std::floor(fx), j = (int)std::floor(fz);
    float u = fx - i, v = fz - j;
    u = u * u * (3 - 2 * u);
    v = v * v * (3 - 2 * v);
    float a = lattice(i, j), b = lattice(i + 1, j), c = lattice(i, j + 1), d = lattice(i + 1, j + 1);
    return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

// How far out the corridor's surface reaches before it blends away: the
// outside of a berm carries its lip.
float reach_at(const TrackLayout &l, float s, float u) {
    float hw = track_half_width_at(s, l.plan.length);
    float berm = track_layout_value(l, l.berm, s);
    bool outside = berm != 0 && (berm > 0 ? u < 0 : u > 0);
    return hw + 1 + (outside ? 4.0f * std::fabs(berm) / 4.5f : 0);
}

}  // namespace

std::vector<TrackSampleSite> track_sites_grid(const TrackLayout &l, int columns, int rows, float spacing,
                                              float offset) {
    const std::vector<TrackPlanPoint> &pts = l.plan.points;
    int n = (int)pts.size();
    std::vector<TrackSampleSite> sites((size_t)columns * rows, TrackSampleSite{0, 0, 1e9f, 0});
    std::vector<int> nearest((size_t)columns * rows, -1);
    // Sweep outward from every centreline point; each sample keeps the
    // stretch of corridor whose edge is closest.
    for (int k = 0; k < n; k++) {
        const TrackPlanPoint &p = pts[k];
        float reach = p.half_width + track_falloff + 12;
        int i0 = std::max(0, (int)std::floor((p.x - reach - offset) / spacing));
        int i1 = std::min(columns - 1, (int)std::ceil((p.x + reach - offset) / spacing));
        int j0 = std::max(0, (int)std::floor((p.z - reach - offset) / spacing));
        int j1 = std::min(rows - 1, (int)std::ceil((p.z + reach - offset) / spacing));
        for (int j = j0; j <= j1; j++)
            for (int i = i0; i <= i1; i++) {
                float dx = offset + i * spacing - p.x, dz = offset + j * spacing - p.z;
                float d = std::sqrt(dx * dx + dz * dz);
                if (d > reach) continue;
                float edge = d - p.half_width;
                TrackSampleSite &site = sites[(size_t)j * columns + i];
                if (edge < site.edge) {
                    site.edge = edge;
                    nearest[(size_t)j * columns + i] = k;
                }
            }
    }
    // Project onto the centreline on either side of the nearest point, so
    // that s and u run on smoothly between the plan's points.
    for (size_t idx = 0; idx < sites.size(); idx++) {
        int k = nearest[idx];
        if (k < 0) continue;
        float x = offset + (float)(idx % columns) * spacing, z = offset + (float)(idx / columns) * spacing;
        TrackSampleSite &site = sites[idx];
        float best_d = 1e30f;
        for (int side = -1; side <= 0; side++) {
            const TrackPlanPoint &a = pts[(k + side + n) % n], &b = pts[(k + side + 1 + n) % n];
            float sx = b.x - a.x, sz = b.z - a.z, len2 = sx * sx + sz * sz;
            float f = ((x - a.x) * sx + (z - a.z) * sz) / len2;
            f = f < 0 ? 0 : f > 1 ? 1 : f;
            float cx = a.x + sx * f, cz = a.z + sz * f;
            float d = std::hypot(x - cx, z - cz);
            if (d < best_d) {
                best_d = d;
                float seg = l.plan.length / n;
                site.s = std::fmod(a.s + seg * f, l.plan.length);
                float dirx = a.dir_x + (b.dir_x - a.dir_x) * f, dirz = a.dir_z + (b.dir_z - a.dir_z) * f;
                float cross = -dirz * (x - cx) + dirx * (z - cz);
                site.u = cross >= 0 ? d : -d;
            }
        }
        site.edge = std::fabs(site.u) - track_half_width_at(site.s, l.plan.length);
        site.near = 1;
    }
    return sites;
}

void track_terrain_build(Terrain *t, const TrackLayout &l) {
    terrain_reset(t);
    t->n = TRACK_EXPONENT;
    t->size = (1 << (t->n + 1)) + 1;
    t->cell = track_cell;
    t->tile_size = 2 * track_cell;
    t->world_size = (float)(1 << (t->n + 1)) * track_cell;
    t->change_counter = 1;
    int s = t->size;
    size_t samples = (size_t)s * s;
    t->heights = (float *)mem_alloc(samples * sizeof(float));

    std::vector<TrackSampleSite> sites = track_sites_grid(l, s, s, track_cell, 0);
    float lo = 1e30f, hi = -1e30f;
    for (int j = 0; j < s; j++)
        for (int i = 0; i < s; i++) {
            float x = i * track_cell, z = j * track_cell;
            float h = track_ground_height(x, z);
            const TrackSampleSite &site = sites[(size_t)j * s + i];
            if (site.near) {
                float reach = reach_at(l, site.s, site.u);
                float w = 1 - smoothstep(reach, reach + track_falloff, std::fabs(site.u));
                if (w > 0) h += (track_surface(l, site.s, site.u) - h) * w;
            }
            t->heights[(size_t)j * s + i] = h;
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    t->min_height = lo;
    t->max_height = hi;

    // Shadows: march from each sample toward the sun; ground that rises
    // above the ray shades the sample, softly over the first foot and a half.
    t->shadow = (uint8_t *)mem_alloc(samples);
    float flat = std::sqrt(track_sun[0] * track_sun[0] + track_sun[2] * track_sun[2]);
    float step_x = track_sun[0] / flat * track_cell, step_z = track_sun[2] / flat * track_cell;
    float rise = track_sun[1] / flat * track_cell;
    for (int j = 0; j < s; j++)
        for (int i = 0; i < s; i++) {
            float x = i * track_cell, z = j * track_cell, y = t->heights[(size_t)j * s + i];
            float cover = 0;
            for (int k = 1; k <= 120; k++) {
                float px = x + step_x * k, pz = z + step_z * k, py = y + rise * k;
                if (py > hi) break;
                float above = terrain_height(t, px, pz) - py;
                if (above > cover) cover = above;
                if (cover >= 1.5f) break;
            }
            float amount = std::min(cover, 1.5f) / 1.5f;
            t->shadow[(size_t)j * s + i] = (uint8_t)(amount * 0.8f * 255);
        }
    terrain_shade_all(t, track_sun, track_sun_colour, track_ambient);

    // Tile map: each tile corner is dirt or grass; a tile of mixed corners
    // takes the transition material of its corner pattern.
    int tiles = terrain_tiles(t);
    t->tilemap = (uint8_t *)mem_alloc((size_t)tiles * tiles);
    std::vector<uint8_t> grass((size_t)(tiles + 1) * (tiles + 1));
    for (int j = 0; j <= tiles; j++)
        for (int i = 0; i <= tiles; i++) {
            const TrackSampleSite &site = sites[(size_t)(2 * j) * s + 2 * i];
            float x = i * t->tile_size, z = j * t->tile_size;
            grass[(size_t)j * (tiles + 1) + i] = !(site.near && site.edge < 0.9f * edge_noise(x, z));
        }
    for (int j = 0; j < tiles; j++)
        for (int i = 0; i < tiles; i++) {
            auto g = [&](int a, int b) { return (int)grass[(size_t)(j + b) * (tiles + 1) + i + a]; };
            int bits = g(1, 1) * 1 + g(0, 1) * 2 + g(1, 0) * 4 + g(0, 0) * 8;
            t->tilemap[(size_t)j * tiles + i] = (uint8_t)(bits == 0 ? 0 : bits == 15 ? 1 : 1 + bits);
        }
    t->material_count = 16;
}
