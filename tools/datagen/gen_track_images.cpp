// The pictures of "rabbithill": the ground materials (dirt, grass and the
// fourteen transition tiles between them, tileable noise), the sky box and
// its environment map, the roost particle, the trackside billboards (trees,
// flaggers, starter and lap boards), the decals and the HUD map. Drawn by
// code from fixed seeds; PNG bytes go through libpng into memory.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "terrain/terrain.h"
#include "tools/datagen/block_font.h"
#include "tools/datagen/datagen.h"
#include "tools/datagen/gen_track.h"

namespace {

// Fractions are cut off, not rounded, so 254.9 is stored as 254. Colour formulas may overshoot
// either end, as the sun's glow does, and still give a valid byte.
int clamp255(float v) { return v < 0 ? 0 : v > 255 ? 255 : (int)v; }

// The one place where the drawing code stores a pixel. Points outside the picture are dropped, so
// shapes may run over an edge without their own bounds checks. The new value replaces the old one
// without blending, which makes drawing order matter, and alpha is ignored for three-channel
// pictures.
void put(TrackPicture &p, int x, int y, float r, float g, float b, float a = 255) {
    if (x < 0 || y < 0 || x >= p.w || y >= p.h) return;
    uint8_t *q = p.at(x, y);
    q[0] = (uint8_t)clamp255(r);
    q[1] = (uint8_t)clamp255(g);
    q[2] = (uint8_t)clamp255(b);
    if (p.c == 4) q[3] = (uint8_t)clamp255(a);
}

// Depends on nothing but its three arguments, and unsigned arithmetic wraps by definition, so a
// lattice point gets the same value on every run and in any drawing order. Changing a constant
// here changes every noise-based picture.
uint32_t hash3(uint32_t a, uint32_t b, uint32_t seed) {
    uint32_t h = a * 0x8da6b343u ^ b * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}
// Keeps 24 bits because a float holds integers of that size exactly. The result runs from 0 to 1
// with both ends included.
float rnd(uint32_t a, uint32_t b, uint32_t seed) { return (float)(hash3(a, b, seed) & 0xffffff) / (float)0xffffff; }

// Value noise of period `cells` lattice cells over the unit square: the
// same at u and u + 1, so the ground textures tile.
float periodic_noise(float u, float v, int cells, uint32_t seed) {
    float x = u * cells, y = v * cells;
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    float fx = x - ix, fy = y - iy;
    // Eases the fraction so the slope is zero at each lattice point; plain linear weights would
    // show the lattice as creases.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto l = [&](int i, int j) {
        // The double modulo also wraps negative indices: with 4 cells, -1 becomes 3 and 4 becomes
        // 0. That makes the last cell blend into the first.
        return rnd((uint32_t)(((i % cells) + cells) % cells), (uint32_t)(((j % cells) + cells) % cells), seed);
    };
    float a = l(ix, iy), b = l(ix + 1, iy), c = l(ix, iy + 1), d = l(ix + 1, iy + 1);
    return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}

// Each octave doubles the cell count, which stays a whole number, so every octave still repeats
// over the unit square. Dividing by the summed amplitudes (0.96875 for five octaves) brings the
// result back to 0..1; at least one octave is needed.
float periodic_fbm(float u, float v, int base_cells, int octaves, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    int cells = base_cells;
    for (int o = 0; o < octaves; o++) {
        sum += amp * periodic_noise(u, v, cells, seed + (uint32_t)o * 101);
        norm += amp;
        amp *= 0.5f;
        cells *= 2;
    }
    return sum / norm;
}

// Plain (non-periodic) noise for pictures that do not tile.
float noise2(float x, float y, uint32_t seed) {
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    float fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    // Negative lattice indices wrap to large unsigned values, which hash like any others, so the
    // sky can sample on both sides of the origin.
    auto l = [&](int i, int j) { return rnd((uint32_t)i, (uint32_t)j, seed); };
    float a = l(ix, iy), b = l(ix + 1, iy), c = l(ix, iy + 1), d = l(ix + 1, iy + 1);
    return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}
float fbm2(float x, float y, int octaves, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; o++) {
        sum += amp * noise2(x, y, seed + (uint32_t)o * 57);
        norm += amp;
        amp *= 0.5f;
        x *= 2;
        y *= 2;
    }
    return sum / norm;
}

// --- Ground materials ------------------------------------------------------

// A ground tile shows texels 1/16 .. 15/16 of its texture; the pattern
// repeats over that visible part, so the margins hold the wrapped pattern.
const int ground_size = 128, ground_margin = 8, ground_period = 112;

// Channels on the 0..255 scale, left unclamped while colours are being mixed; put() limits them
// when they are stored.
struct Rgb {
    float r, g, b;
};

Rgb dirt_at(float u, float v) {
    float n = periodic_fbm(u, v, 4, 5, 101);
    // 56 cells over the 112 visible texels makes each grain two texels wide. The 28 cells used for
    // the pebbles below make those four texels wide.
    float fine = periodic_noise(u, v, 56, 131);
    Rgb c = {112 + 60 * (n - 0.5f), 82 + 46 * (n - 0.5f), 56 + 30 * (n - 0.5f)};
    float grain = (fine - 0.5f) * 26;
    c.r += grain, c.g += grain * 0.85f, c.b += grain * 0.7f;
    // Pebbles and clods: scattered cells of the finest lattice.
    float speck = periodic_noise(u, v, 28, 151);
    // Only the two tails of the noise are used: above 0.86 the dirt darkens into a pebble, below
    // 0.1 it lightens into a dry clod, and everything between keeps its colour.
    if (speck > 0.86f) c.r *= 0.72f, c.g *= 0.72f, c.b *= 0.74f;
    else if (speck < 0.1f) c.r += 26, c.g += 22, c.b += 18;
    return c;
}

Rgb grass_at(float u, float v) {
    float n = periodic_fbm(u, v, 4, 5, 201);
    float blades = periodic_noise(u, v * 0.5f + u * 0.5f, 56, 231) * 0.6f + periodic_noise(u, v, 56, 241) * 0.4f;
    Rgb c = {62 + 40 * (n - 0.5f), 104 + 54 * (n - 0.5f), 40 + 22 * (n - 0.5f)};
    float shade = (blades - 0.5f) * 40;
    c.r += shade * 0.6f, c.g += shade, c.b += shade * 0.4f;
    float dry = periodic_noise(u, v, 8, 251);
    if (dry > 0.7f) {
        // The pull toward straw colour starts at zero on the threshold, so dry patches have no
        // hard rim, and stops at one half: dry = 0.85 gives f = 0.25, dry = 1 gives 0.5.
        float f = (dry - 0.7f) / 0.3f * 0.5f;
        c.r += (128 - c.r) * f, c.g += (116 - c.g) * f, c.b += (66 - c.b) * f;
    }
    return c;
}

// corner_grass: 4 bits in the tile-corner order, 1 = (+x, +z), 2 = (-x, +z),
// 4 = (+x, -z), 8 = (-x, -z); a set bit is grass. Columns run along +x and
// rows along +z.
TrackPicture ground_picture(int corner_grass) {
    TrackPicture p(ground_size, ground_size, 3);
    // The first digit is the x side and the second the z side, 0 being the negative one, so g10 is
    // the corner at +x, -z.
    float g00 = (corner_grass & 8) ? 1.f : 0.f, g10 = (corner_grass & 4) ? 1.f : 0.f;
    float g01 = (corner_grass & 2) ? 1.f : 0.f, g11 = (corner_grass & 1) ? 1.f : 0.f;
    for (int y = 0; y < ground_size; y++)
        for (int x = 0; x < ground_size; x++) {
            float px = (x + 0.5f - ground_margin) / ground_period, pz = (y + 0.5f - ground_margin) / ground_period;
            // Wraps margin texels into the period. Texel 0 has px = -7.5 / 112, which becomes u =
            // 0.933, the same as texel 112.
            float u = px - std::floor(px), v = pz - std::floor(pz);
            Rgb d = dirt_at(u, v), g = grass_at(u, v);
            float w;
            // The two pure tiles skip the mask. The formula below would give them the same 0 or 1,
            // at the cost of more noise.
            if (corner_grass == 0) w = 0;
            else if (corner_grass == 15) w = 1;
            else {
                // Clamped, unlike u and v: in the margins the corner weights hold their value at
                // the tile's edge instead of wrapping round to the opposite corners.
                float cx = std::min(1.f, std::max(0.f, px)), cz = std::min(1.f, std::max(0.f, pz));
                // On a tile edge this depends only on that edge's two corners, so the masks of
                // neighbouring tiles that agree on those corners meet without a step.
                float m = g00 * (1 - cx) * (1 - cz) + g10 * cx * (1 - cz) + g01 * (1 - cx) * cz + g11 * cx * cz;
                // Makes the border ragged by shifting it up to 0.225 either way. That is too
                // little to matter at a corner: a dirt corner reaches at most 0.225, below the
                // 0.38 where grass begins, and a grass corner stays at 0.775 or more, above the
                // 0.62 where it is full.
                m += (periodic_fbm(u, v, 4, 3, 301) - 0.5f) * 0.45f;
                w = std::min(1.f, std::max(0.f, (m - 0.38f) / 0.24f));
            }
            put(p, x, y, d.r + (g.r - d.r) * w, d.g + (g.g - d.g) * w, d.b + (g.b - d.b) * w);
        }
    return p;
}

// --- Sky -----------------------------------------------------------------

Rgb sky_colour(float dx, float dy, float dz) {
    float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    dx /= len, dy /= len, dz /= len;
    Rgb c;
    if (dy >= 0) {
        // An exponent below 1 makes the blue deepen quickly just above the horizon: dy = 0.1
        // already gives t = 0.28.
        float t = std::pow(dy, 0.55f);
        c = {188 + (64 - 188) * t, 208 + (118 - 208) * t, 228 + (198 - 228) * t};
        // Fair-weather clouds on a plane above the ground.
        if (dy > 0.02f) {
            // Where the view ray meets the cloud plane. The division grows without limit toward
            // the horizon, hence the cut-off at dy = 0.02 and the fade below, which reaches full
            // strength only at dy = 1/6.
            float px = dx / dy * 2.2f, pz = dz / dy * 2.2f;
            float n = fbm2(px + 40, pz + 40, 5, 401);
            // Noise up to 0.55 is clear sky and 0.8 or more is solid cloud, with a linear edge
            // between.
            float cloud = std::min(1.f, std::max(0.f, (n - 0.55f) * 4.0f));
            cloud *= std::min(1.f, dy * 6);
            float lit = 235 + 20 * (fbm2(px * 2 + 7, pz * 2 + 7, 3, 431) - 0.5f);
            c.r += (lit - c.r) * cloud, c.g += (lit - c.g) * cloud, c.b += (lit + 6 - c.b) * cloud;
        }
    } else {
        // Below the horizon: distant haze over the countryside.
        float t = std::min(1.f, -dy * 4);
        // Starts from the same colour as the upper half at dy = 0, so the horizon shows no seam,
        // and is fully haze from dy = -0.25 down.
        c = {188 + (118 - 188) * t, 208 + (130 - 208) * t, 228 + (110 - 228) * t};
    }
    float sun = dx * track_sun[0] + dy * track_sun[1] + dz * track_sun[2];
    // Needed because an even power of a negative number is positive: without the test a second sun
    // would appear opposite the real one.
    if (sun > 0) {
        // The low power is a wide halo, the high one the disc. At sun = 0.996 the halo still adds
        // about 70 and the disc only about 2.
        float glow = std::pow(sun, 64.0f) * 90 + std::pow(sun, 1200.0f) * 255;
        c.r += glow, c.g += glow * 0.97f, c.b += glow * 0.85f;
    }
    return c;
}

// Face texel (x, y) to a direction: the sky box shows texels 1/128 .. 127/128
// of each face.
TrackPicture sky_face(char face, int size) {
    TrackPicture p(size, size, 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Maps 1/128 to 0 and 127/128 to 1. Texels outside that range continue the view
            // slightly past the face's edge, so filtering at a seam picks up matching sky.
            float u = (((x + 0.5f) / size) - 1.0f / 128) * 128.0f / 126.0f;
            float v = (((y + 0.5f) / size) - 1.0f / 128) * 128.0f / 126.0f;
            float a = -1 + 2 * u, b = 1 - 2 * v, dx = 0, dy = 0, dz = 0;
            switch (face) {
            // Neighbouring faces must agree on their common edge: the right side of 'n' (a = 1)
            // and the left side of 'e' (a = -1) both give (1, b, -1). There is no downward face,
            // and any letter but these five leaves a zero direction that sky_colour() cannot
            // normalise.
            case 'n': dx = a, dy = b, dz = -1; break;
            case 'e': dx = 1, dy = b, dz = a; break;
            case 's': dx = -a, dy = b, dz = 1; break;
            case 'w': dx = -1, dy = b, dz = -a; break;
            case 'u': dx = a, dy = 1, dz = b; break;
            }
            Rgb c = sky_colour(dx, dy, dz);
            put(p, x, y, c.r, c.g, c.b);
        }
    return p;
}

// A sphere map of the sky for reflections: the view looks down -z with +y up.
TrackPicture sky_env(int size) {
    TrackPicture p(size, size, 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float sx = (x + 0.5f) / size * 2 - 1, sy = 1 - (y + 0.5f) / size * 2;
            float r2 = sx * sx + sy * sy;
            // Corner texels lie outside the sphere's disc. Treating them as its rim avoids the
            // root of a negative number and gives them all the colour straight along -z.
            if (r2 > 1) r2 = 1;
            float nz = std::sqrt(1 - r2);
            // The view direction mirrored about the sphere normal (sx, sy, nz). The centre
            // reflects back along +z, the rim along -z.
            Rgb c = sky_colour(2 * nz * sx, 2 * nz * sy, 2 * nz * nz - 1);
            put(p, x, y, c.r, c.g, c.b);
        }
    return p;
}

// --- Small pictures ----------------------------------------------------------

void fill(TrackPicture &p, int x0, int y0, int x1, int y1, float r, float g, float b, float a = 255) {
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) put(p, x, y, r, g, b, a);
}

// Board lettering in the generator's shared block capitals.
void text(TrackPicture &p, int x, int y, int scale, const char *s, float r, float g, float b) {
    block_font_draw(x, y, scale, s, [&](int x0, int y0, int x1, int y1) { fill(p, x0, y0, x1, y1, r, g, b); });
}

// A board on a pole: white face with a dark rim and centred text.
TrackPicture board(const char *label, int pattern) {
    // Painted from back to front: the rim covers the top of the pole, the face covers all but two
    // pixels of the rim, and the pattern and label come last.
    TrackPicture p(64, 64, 4);
    fill(p, 30, 40, 34, 64, 90, 70, 50);  // pole
    fill(p, 4, 2, 60, 42, 30, 30, 30);
    fill(p, 6, 4, 58, 40, 245, 245, 240);
    if (pattern == 1) {  // checkered
        for (int y = 4; y < 40; y++)
            for (int x = 6; x < 58; x++)
                if (((x - 6) / 6 + (y - 4) / 6) % 2) put(p, x, y, 20, 20, 20);
    } else if (pattern == 2) {  // white flag on a stick
        fill(p, 6, 4, 58, 40, 60, 150, 70);
        fill(p, 14, 8, 17, 38, 80, 60, 40);
        fill(p, 17, 8, 48, 26, 250, 250, 250);
    }
    // Labels of three characters, such as "LAP", take the smaller scale to fit the face; "30" and
    // "5" get the larger one.
    int scale = strlen(label) > 2 ? 2 : 3;
    text(p, 32 - block_font_width(label, scale) / 2, 22 - 7 * scale / 2, scale, label, 200, 20, 20);
    return p;
}

TrackPicture board_side() {
    TrackPicture p(64, 64, 4);
    fill(p, 30, 40, 34, 64, 90, 70, 50);
    // Spans the same rows, 2 to 42, as the rim in board(), and the pole is the same, so the edge
    // view lines up with the front.
    fill(p, 29, 2, 35, 42, 200, 200, 195);
    return p;
}

// A flagger in a marshal's vest; `alert` waves a yellow flag overhead.
TrackPicture flagger(int alert) {
    TrackPicture p(32, 64, 4);
    fill(p, 12, 40, 15, 64, 40, 40, 70);   // legs
    fill(p, 17, 40, 20, 64, 40, 40, 70);
    fill(p, 11, 20, 21, 41, 240, 120, 20);  // vest
    fill(p, 13, 12, 19, 19, 230, 185, 150);  // head
    fill(p, 12, 10, 20, 13, 30, 30, 30);    // cap
    if (alert) {
        fill(p, 20, 4, 22, 24, 230, 185, 150);   // raised arm
        fill(p, 21, 0, 22, 6, 90, 70, 50);       // stick
        fill(p, 22, 0, 32, 8, 250, 220, 20);     // flag
    } else {
        fill(p, 21, 21, 23, 34, 230, 185, 150);  // arm down
        fill(p, 22, 30, 24, 44, 250, 220, 20);   // furled flag
    }
    // The other arm, the same in both poses.
    fill(p, 9, 21, 11, 34, 230, 185, 150);
    return p;
}

TrackPicture pine() {
    TrackPicture p(64, 128, 4);
    fill(p, 29, 100, 35, 128, 90, 62, 40);
    for (int y = 4; y < 112; y++) {
        float t = (y - 4) / 108.0f;
        // Three tiers of branches, each wider at its foot.
        float tier = std::fmod(t * 3, 1.0f);
        float half = (6 + 22 * t) * (0.65f + 0.35f * tier);
        for (int x = 0; x < 64; x++) {
            float dx = std::fabs(x + 0.5f - 32);
            float edge = half * (0.85f + 0.3f * noise2(x * 0.4f, y * 0.4f, 501));
            if (dx < edge) {
                float n = noise2(x * 0.5f, y * 0.5f, 511);
                float lit = x < 32 ? 1.0f : 0.8f;
                put(p, x, y, (30 + 25 * n) * lit, (70 + 40 * n) * lit, (35 + 20 * n) * lit);
            }
        }
    }
    return p;
}

TrackPicture leafy() {
    TrackPicture p(128, 128, 4);
    fill(p, 58, 80, 70, 128, 100, 72, 48);
    for (int y = 0; y < 104; y++)
        for (int x = 0; x < 128; x++) {
            float dx = (x - 64) / 58.0f, dy = (y - 54) / 50.0f;
            // Noise moves the ellipse's outline by up to 0.15 of its radius, giving a lumpy crown
            // instead of a smooth oval.
            float r = std::sqrt(dx * dx + dy * dy) + 0.3f * (fbm2(x * 0.08f, y * 0.08f, 3, 521) - 0.5f);
            if (r < 1) {
                float n = fbm2(x * 0.15f, y * 0.15f, 3, 531);
                // Light from the upper left: the factor is 1.1 where dx + dy = -1, 0.85 at the
                // centre and 0.6 where dx + dy = 1.
                float lit = 1.1f - 0.5f * (dx + dy + 1) * 0.5f;
                put(p, x, y, (50 + 40 * n) * lit, (95 + 60 * n) * lit, (35 + 25 * n) * lit);
            }
        }
    return p;
}

TrackPicture bush() {
    TrackPicture p(64, 32, 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) {
            // The ellipse is centred on row 30, near the bottom, so only its upper half shows, as
            // a dome standing on the ground.
            float dx = (x - 32) / 30.0f, dy = (y - 30) / 26.0f;
            float r = std::sqrt(dx * dx + dy * dy) + 0.35f * (fbm2(x * 0.15f, y * 0.15f, 3, 541) - 0.5f);
            if (r < 1 && y < 31) {
                float n = fbm2(x * 0.3f, y * 0.3f, 3, 551);
                put(p, x, y, 55 + 35 * n, 90 + 50 * n, 35 + 20 * n);
            }
        }
    return p;
}

// A clod of dirt with a soft edge; the materials' roost colours tint it.
TrackPicture roost() {
    TrackPicture p(32, 32, 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            float dx = (x + 0.5f - 16) / 15, dy = (y + 0.5f - 16) / 15;
            float r = std::sqrt(dx * dx + dy * dy) + 0.35f * (fbm2(x * 0.25f, y * 0.25f, 3, 561) - 0.5f);
            // Doubling keeps the clod opaque out to r = 0.5 and lets it fade to nothing at r = 1;
            // the excess is capped when the pixel is stored.
            float a = std::max(0.f, 1 - r) * 2;
            float n = fbm2(x * 0.4f, y * 0.4f, 2, 571);
            put(p, x, y, 200 + 55 * n, 200 + 55 * n, 200 + 55 * n, std::min(1.f, a) * 255);
        }
    return p;
}

TrackPicture decal_finish() {
    TrackPicture p(256, 32, 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 256; x++) {
            bool black = ((x / 16) + (y / 16)) % 2;
            float wear = noise2(x * 0.2f, y * 0.2f, 581);
            // Alpha varies from 150 to 240, so the ground shows through the paint unevenly.
            put(p, x, y, black ? 25 : 240, black ? 25 : 240, black ? 25 : 235, 150 + 90 * wear);
        }
    return p;
}

TrackPicture decal_line() {
    TrackPicture p(64, 16, 4);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 64; x++) {
            float n = noise2(x * 0.5f, y * 0.5f, 591);
            // Fades the long sides: rows 0 and 15 are clear, rows 1 and 14 at a third, and rows 3
            // to 12 at full strength.
            float edge = std::min(y, 15 - y) / 3.0f;
            put(p, x, y, 245, 245, 240, std::min(1.f, edge) * (140 + 100 * n));
        }
    return p;
}

// Tyre ruts: dark grooves along the decal's length (its v direction, the
// picture's rows).
TrackPicture decal_ruts() {
    TrackPicture p(32, 128, 4);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 32; x++) {
            float fade = std::min(1.f, std::min(y, 127 - y) / 24.0f);
            float a = 0;
            for (int k = 0; k < 4; k++) {
                // Four grooves 7.3 pixels apart, each swaying by 2 with its own phase. With their
                // 1.8-pixel half width they stay between 1.2 and 30.7, inside the 32 columns.
                float centre = 5 + k * 7.3f + 2.0f * std::sin(y * 0.05f + k * 1.7f);
                float d = std::fabs(x + 0.5f - centre);
                // The strongest groove wins instead of the sum, so grooves that come close do not
                // darken each other.
                a = std::max(a, std::max(0.f, 1 - d / 1.8f));
            }
            put(p, x, y, 60, 42, 28, a * fade * 170);
        }
    return p;
}

// Skips the first character of the name: the '@' is part of the texture names but not of the
// archive entry. Names must therefore start with that one-character prefix.
void add_png(DataGen &g, const char *name, const TrackPicture &p) {
    datagen_archive_add(g, name + 1, track_png_bytes(p));
}
void add_ppm(DataGen &g, const char *name, const TrackPicture &p) {
    datagen_archive_add(g, name + 1, track_ppm_bytes(p));
}

// libpng hands over the encoded data in pieces; the io pointer is the output string set in
// track_png_bytes().
void png_append(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string *>(png_get_io_ptr(png))->append((const char *)data, n);
}
// Deliberately empty. Given a null flush function, libpng would fall back to its stdio one and
// treat the string as a FILE.
void png_no_flush(png_structp) {}

}  // namespace

std::string track_png_bytes(const TrackPicture &p) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, so it must come before the calls that
    // write. The null tests go first because png_jmpbuf needs a valid struct. Every failure ends
    // the program, so callers never receive a partial image.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fprintf(stderr, "datagen: PNG encoding failed\n");
        exit(1);
    }
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, (png_uint_32)p.w, (png_uint_32)p.h, 8, p.c == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are tightly packed, w * c bytes each with no padding.
    for (int y = 0; y < p.h; y++) png_write_row(png, (png_const_bytep)&p.px[(size_t)y * p.w * p.c]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// P6 stores three bytes per pixel and the pixel data is appended as it stands, so this suits only
// three-channel pictures.
std::string track_ppm_bytes(const TrackPicture &p) {
    char header[64];
    snprintf(header, sizeof header, "P6\n%d %d\n255\n", p.w, p.h);
    std::string out(header);
    out.append((const char *)p.px.data(), p.px.size());
    return out;
}

// The order is a contract with track_textures_add(): dirt at 0, grass at 1, and the transition for
// `bits` at bits + 1. The digits put the highest bit first, so bits = 5 is "@dirt-grass-0101.ppm".
// 0 and 15 are left out because they are the two pure materials.
std::vector<std::string> track_material_textures() {
    std::vector<std::string> names = {"@dirt.ppm", "@grass.ppm"};
    for (int bits = 1; bits < 15; bits++) {
        char name[64];
        snprintf(name, sizeof name, "@dirt-grass-%d%d%d%d.ppm", (bits >> 3) & 1, (bits >> 2) & 1, (bits >> 1) & 1,
                 bits & 1);
        names.push_back(name);
    }
    return names;
}

// Opaque pictures are stored as PPM; those that need alpha go in as PNG.
void track_textures_add(DataGen &g) {
    std::vector<std::string> names = track_material_textures();
    add_ppm(g, names[0].c_str(), ground_picture(0));
    add_ppm(g, names[1].c_str(), ground_picture(15));
    for (int bits = 1; bits < 15; bits++) add_ppm(g, names[(size_t)bits + 1].c_str(), ground_picture(bits));

    add_ppm(g, "@sky-n.ppm", sky_face('n', 256));
    add_ppm(g, "@sky-e.ppm", sky_face('e', 256));
    add_ppm(g, "@sky-s.ppm", sky_face('s', 256));
    add_ppm(g, "@sky-w.ppm", sky_face('w', 256));
    add_ppm(g, "@sky-u.ppm", sky_face('u', 256));
    add_ppm(g, "@sky-env.ppm", sky_env(128));

    add_png(g, "@roost.png", roost());
    add_png(g, "@tree-pine.png", pine());
    add_png(g, "@tree-leafy.png", leafy());
    add_png(g, "@bush.png", bush());
    add_png(g, "@flagger.png", flagger(0));
    add_png(g, "@flagger-alert.png", flagger(1));
    add_png(g, "@board-30.png", board("30", 0));
    add_png(g, "@board-side.png", board_side());
    add_png(g, "@board-5.png", board("5", 0));
    add_png(g, "@lapboard.png", board("LAP", 0));
    add_png(g, "@lapboard-half.png", board("1/2", 0));
    add_png(g, "@lapboard-last.png", board("", 2));
    add_png(g, "@lapboard-finish.png", board("", 1));
    add_png(g, "@decal-finish.png", decal_finish());
    add_png(g, "@decal-line.png", decal_line());
    add_png(g, "@decal-ruts.png", decal_ruts());
}

// The HUD map: the corridor in light sand with a dark outline, everything
// else clear. Column = x, row = z, one pixel per tile.
TrackPicture track_map_picture(const Terrain &t, const TrackLayout &l) {
    int n = terrain_tiles(&t);
    TrackPicture p(n, n, 4);
    auto dirt = [&](int i, int j) {
        // Outside the map counts as no dirt, which lets the outline test below look at all four
        // neighbours of a border tile.
        if (i < 0 || j < 0 || i >= n || j >= n) return false;
        // Every tile value except 1 counts as corridor, so the transition tiles are drawn as track
        // too.
        return t.tilemap[(size_t)j * n + i] != 1;
    };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            if (dirt(i, j)) put(p, i, j, 236, 218, 178, 235);
            else if (dirt(i - 1, j) || dirt(i + 1, j) || dirt(i, j - 1) || dirt(i, j + 1)) put(p, i, j, 20, 20, 20, 210);
        }
    // The finish line in red across the corridor.
    TrackPlanPoint f = track_plan_at(l.plan, l.plan.finish_s);
    for (float u = -f.half_width; u <= f.half_width; u += 1) {
        // (-dir_z, dir_x) is the heading turned by a right angle, so u walks from one edge of the
        // corridor to the other. Dividing by the tile size turns the position into a pixel, and
        // put() drops whatever falls off the map.
        float x = f.x - f.dir_z * u, z = f.z + f.dir_x * u;
        int i = (int)(x / t.tile_size), j = (int)(z / t.tile_size);
        put(p, i, j, 220, 30, 30, 255);
    }
    return p;
}
