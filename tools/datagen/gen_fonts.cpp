// The fonts and pictures of the text and title screens: "@font.png" (the 94
// printable characters), "@numbers.png" and "@numbers-condensed.png" (digits
// for number plates) in the marker-grid layout the font loader reads, glyphs
// rasterised from DejaVu Sans through FreeType; "@title.png", the game's name
// over a rider jumping a motocross track, drawn here; "@colors/white.png".
#include "core/image_png.h"
#include "tools/datagen/datagen.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef KV_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {

const char *const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The marker: a colour no glyph pixel has (glyphs are white with coverage
// as alpha, the background transparent white).
const unsigned char kMarker[4] = {255, 0, 255, 255};

struct Rgba {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    void init(int width, int height) {
        w = width;
        h = height;
        px.assign((size_t)w * h * 4, 0);
        for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 255;
    }
    unsigned char *at(int x, int y) { return &px[((size_t)y * w + x) * 4]; }
};

// One glyph's coverage with its placement relative to the pen on the baseline.
struct Glyph {
    int w = 0, h = 0, left = 0, top = 0;
    int advance = 0;  // whole pixels
    std::vector<unsigned char> cover;
};

struct Rasteriser {
#ifdef KV_HAVE_FREETYPE
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
#endif
    bool ok = false;
    int size_x = 0, size_y = 0;

    Rasteriser(const char *path, int px_w, int px_h) : size_x(px_w), size_y(px_h) {
#ifdef KV_HAVE_FREETYPE
        if (FT_Init_FreeType(&lib) == 0 && FT_New_Face(lib, path, 0, &face) == 0 &&
            FT_Set_Pixel_Sizes(face, (FT_UInt)px_w, (FT_UInt)px_h) == 0)
            ok = true;
        else
            fprintf(stderr, "datagen: cannot use the font %s; glyphs are plain boxes\n", path);
#else
        (void)path;
        fprintf(stderr, "datagen: built without FreeType; glyphs are plain boxes\n");
#endif
    }
    ~Rasteriser() {
#ifdef KV_HAVE_FREETYPE
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
#endif
    }
    Glyph glyph(char c) {
        Glyph g;
#ifdef KV_HAVE_FREETYPE
        if (ok && FT_Load_Char(face, (FT_ULong)(unsigned char)c, FT_LOAD_RENDER) == 0) {
            FT_GlyphSlot slot = face->glyph;
            g.w = (int)slot->bitmap.width;
            g.h = (int)slot->bitmap.rows;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.advance = (int)((slot->advance.x + 32) >> 6);
            g.cover.resize((size_t)g.w * g.h);
            for (int y = 0; y < g.h; y++)
                for (int x = 0; x < g.w; x++)
                    g.cover[(size_t)y * g.w + x] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
            return g;
        }
#endif
        // Without the font: a hollow box of the digit's usual proportions.
        (void)c;
        g.advance = size_x * 6 / 10;
        g.w = g.advance - 2;
        g.h = size_y * 7 / 10;
        g.left = 1;
        g.top = g.h;
        g.cover.assign((size_t)g.w * g.h, 0);
        for (int y = 0; y < g.h; y++)
            for (int x = 0; x < g.w; x++)
                if (x < 3 || y < 3 || x >= g.w - 3 || y >= g.h - 3) g.cover[(size_t)y * g.w + x] = 255;
        return g;
    }
};

// Lays the characters out in bands of cells as the font loader reads them:
// a marker in column 0 starts each band, a marker in the band's top row
// starts each cell, and one more after the last cell of a band ends it.
Rgba marker_grid(Rasteriser &r, const char *chars, int width, int cell_h, int baseline, int min_height) {
    struct Cell {
        Glyph g;
        int w, pen;
    };
    std::vector<Cell> cells;
    for (const char *p = chars; *p; p++) {
        Cell c;
        c.g = r.glyph(*p);
        c.pen = 1 + std::max(0, -c.g.left);
        c.w = c.pen + std::max(c.g.advance, c.g.left + c.g.w);
        cells.push_back(std::move(c));
    }
    // Band assignment: a cell fits when its end stays left of the last column.
    // width 0: one band exactly as wide as its cells plus the end marker.
    const int limit = width > 0 ? width : 1 << 30;
    std::vector<std::vector<int>> bands(1);
    int x = 0;
    for (int i = 0; i < (int)cells.size(); i++) {
        if (x + cells[i].w >= limit && x > 0) {
            bands.emplace_back();
            x = 0;
        }
        bands.back().push_back(i);
        x += cells[i].w;
    }
    if (width <= 0) width = x + 1;
    int height = (int)bands.size() * cell_h;
    while (height < min_height) height += cell_h;
    Rgba img;
    img.init(width, height);
    for (int y = 0; y < height; y += cell_h) memcpy(img.at(0, y), kMarker, 4);
    for (int b = 0; b < (int)bands.size(); b++) {
        int y0 = b * cell_h;
        int cx = 0;
        for (int i : bands[b]) {
            Cell &c = cells[i];
            memcpy(img.at(cx, y0), kMarker, 4);
            for (int gy = 0; gy < c.g.h; gy++) {
                int py = y0 + baseline - c.g.top + gy;
                if (py <= y0 || py >= y0 + cell_h) continue;
                for (int gx = 0; gx < c.g.w; gx++) {
                    int px = cx + c.pen + c.g.left + gx;
                    if (px < cx || px >= cx + c.w) continue;
                    img.at(px, py)[3] = c.g.cover[(size_t)gy * c.g.w + gx];
                }
            }
            cx += c.w;
        }
        if (cx < width) memcpy(img.at(cx, y0), kMarker, 4);
    }
    return img;
}

void png_to_string(png_structp png, png_bytep data, png_size_t n) {
    ((std::string *)png_get_io_ptr(png))->append((const char *)data, n);
}

void png_flush_nothing(png_structp) {}

// The game writes no RGBA pictures, so the glyph images (which need their
// alpha) are encoded here with the same library and settings.
std::string png_rgba_bytes(const Rgba &img) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        fprintf(stderr, "datagen: PNG encoding failed\n");
        exit(1);
    }
    png_set_write_fn(png, &out, png_to_string, png_flush_nothing);
    png_set_IHDR(png, info, (png_uint_32)img.w, (png_uint_32)img.h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows((size_t)img.h);
    for (int y = 0; y < img.h; y++) rows[(size_t)y] = (png_bytep)&img.px[(size_t)y * img.w * 4];
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An RGB picture (rows top first) through the game's own PNG writer.
std::string png_rgb_bytes(DataGen &g, const std::vector<unsigned char> &rgb, int w, int h) {
    std::vector<unsigned char> flipped(rgb.size());
    const size_t row = (size_t)w * 3;
    for (int y = 0; y < h; y++) memcpy(&flipped[(size_t)(h - 1 - y) * row], &rgb[(size_t)y * row], row);
    std::string path = g.out_dir + "datagen-picture.tmp";
    if (!image_write_png_rgb_flipped(path.c_str(), flipped.data(), w, h)) {
        fprintf(stderr, "datagen: cannot write %s\n", path.c_str());
        exit(1);
    }
    std::string bytes = datagen_file_read(g, "datagen-picture.tmp");
    unlink(path.c_str());
    return bytes;
}

// --- The title picture -------------------------------------------------------

const int kTitleW = 1024, kTitleH = 512;
const int kSS = 3;  // drawn at 3x and averaged down, for smooth edges

struct Canvas {
    int w, h;
    std::vector<float> px;  // RGB 0..255
    Canvas(int width, int height) : w(width), h(height), px((size_t)width * height * 3, 0.0f) {}
    void blend(int x, int y, const float c[3], float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0.0f) return;
        float *p = &px[((size_t)y * w + x) * 3];
        for (int k = 0; k < 3; k++) p[k] += (c[k] - p[k]) * a;
    }
};

// Deterministic lattice noise in 0..1.
float hash01(int x, int y, int seed) {
    unsigned h = (unsigned)x * 374761393u + (unsigned)y * 668265263u + (unsigned)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

float value_noise(float x, float y, int seed) {
    int xi = (int)std::floor(x), yi = (int)std::floor(y);
    float fx = x - xi, fy = y - yi;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = hash01(xi, yi, seed), b = hash01(xi + 1, yi, seed);
    float c = hash01(xi, yi + 1, seed), d = hash01(xi + 1, yi + 1, seed);
    return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}

struct Pt {
    float x, y;
};

// Even-odd polygon fill; points in title pixels.
void fill_poly(Canvas &cv, const std::vector<Pt> &pts, const float c[3], float a = 1.0f) {
    float ymin = 1e9f, ymax = -1e9f;
    for (const Pt &p : pts) ymin = std::min(ymin, p.y * kSS), ymax = std::max(ymax, p.y * kSS);
    int y0 = std::max(0, (int)std::floor(ymin)), y1 = std::min(cv.h - 1, (int)std::ceil(ymax));
    std::vector<float> xs;
    for (int y = y0; y <= y1; y++) {
        float sy = y + 0.5f;
        xs.clear();
        for (size_t i = 0; i < pts.size(); i++) {
            Pt p = pts[i], q = pts[(i + 1) % pts.size()];
            float py = p.y * kSS, qy = q.y * kSS;
            if ((py <= sy) == (qy <= sy)) continue;
            float t = (sy - py) / (qy - py);
            xs.push_back(p.x * kSS + t * (q.x - p.x) * kSS);
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2)
            for (int x = std::max(0, (int)std::ceil(xs[i] - 0.5f)); x < cv.w && x + 0.5f < xs[i + 1]; x++)
                cv.blend(x, y, c, a);
    }
}

// A thick segment with round ends; or a disc when both ends are equal.
void capsule(Canvas &cv, Pt a, Pt b, float radius, const float c[3], float alpha = 1.0f) {
    float ax = a.x * kSS, ay = a.y * kSS, bx = b.x * kSS, by = b.y * kSS, r = radius * kSS;
    int x0 = std::max(0, (int)(std::min(ax, bx) - r - 1)), x1 = std::min(cv.w - 1, (int)(std::max(ax, bx) + r + 1));
    int y0 = std::max(0, (int)(std::min(ay, by) - r - 1)), y1 = std::min(cv.h - 1, (int)(std::max(ay, by) + r + 1));
    float dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            float px = x + 0.5f - ax, py = y + 0.5f - ay;
            float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
            float ex = px - t * dx, ey = py - t * dy;
            if (ex * ex + ey * ey <= r * r) cv.blend(x, y, c, alpha);
        }
}

void ring(Canvas &cv, Pt centre, float r_out, float r_in, const float c[3]) {
    float cx = centre.x * kSS, cy = centre.y * kSS, ro = r_out * kSS, ri = r_in * kSS;
    for (int y = std::max(0, (int)(cy - ro - 1)); y <= std::min(cv.h - 1, (int)(cy + ro + 1)); y++)
        for (int x = std::max(0, (int)(cx - ro - 1)); x <= std::min(cv.w - 1, (int)(cx + ro + 1)); x++) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy, d2 = dx * dx + dy * dy;
            if (d2 <= ro * ro && d2 >= ri * ri) cv.blend(x, y, c, 1.0f);
        }
}

// The rider and bike in the air, facing right, pitched by `angle` (radians,
// nose up when positive), drawn about the point between the axles.
void draw_rider(Canvas &cv, Pt at, float angle) {
    const float cs = std::cos(angle), sn = std::sin(angle);
    auto T = [&](float x, float y) { return Pt{at.x + x * cs + y * sn, at.y - x * sn + y * cs}; };
    const float tyre[3] = {22, 22, 24}, rim[3] = {170, 170, 178}, hub[3] = {90, 90, 96};
    const float plastic[3] = {226, 72, 26}, white[3] = {240, 240, 236}, dark[3] = {40, 40, 44};
    const float metal[3] = {150, 150, 158}, pants[3] = {34, 62, 150}, jersey[3] = {206, 36, 40};
    const float jersey2[3] = {245, 245, 245}, helmet[3] = {250, 204, 32}, visor[3] = {30, 30, 36};
    const float boot[3] = {20, 20, 20};

    const Pt rear = T(-50, 0), front = T(52, 0);
    for (Pt w : {rear, front}) {
        ring(cv, w, 27, 19, tyre);
        ring(cv, w, 19, 16.5f, rim);
        for (int s = 0; s < 12; s++) {
            float t = s * 3.14159265f / 6;
            capsule(cv, w, Pt{w.x + 16 * std::cos(t), w.y + 16 * std::sin(t)}, 0.6f, metal);
        }
        capsule(cv, w, w, 4.5f, hub);
    }
    capsule(cv, T(-50, 0), T(-10, -20), 4.0f, metal);               // swingarm
    capsule(cv, T(52, 0), T(33, -50), 3.6f, metal);                 // fork legs
    capsule(cv, T(50, -4), T(36, -40), 4.8f, dark);                 // fork tubes
    fill_poly(cv, {T(-12, -30), T(14, -34), T(18, -14), T(-6, -8)}, dark);  // engine
    capsule(cv, T(-10, -20), T(30, -46), 3.2f, metal);               // frame
    capsule(cv, T(-8, -24), T(-2, -6), 3.0f, metal);
    fill_poly(cv, {T(-4, -42), T(34, -52), T(28, -30), T(6, -32)}, plastic);  // tank shrouds
    fill_poly(cv, {T(-58, -46), T(-2, -44), T(-2, -38), T(-50, -38)}, dark);  // seat
    fill_poly(cv, {T(-30, -40), T(-86, -56), T(-82, -50), T(-28, -34)}, plastic);  // rear fender
    fill_poly(cv, {T(-34, -38), T(-20, -38), T(-16, -22), T(-30, -24)}, white);   // side plate
    fill_poly(cv, {T(42, -36), T(76, -30), T(74, -26), T(44, -31)}, plastic);     // front fender
    fill_poly(cv, {T(30, -58), T(40, -52), T(38, -40), T(28, -44)}, white);       // front plate
    capsule(cv, T(24, -62), T(32, -60), 2.4f, dark);                // handlebar
    capsule(cv, T(-34, -6), T(-52, -12), 2.6f, metal);              // exhaust

    // Rider, standing on the pegs, leaning forward over the bars.
    const Pt foot = T(-8, -12), knee = T(12, -40), hip = T(-20, -62), shoulder = T(4, -96);
    const Pt elbow = T(20, -80), hand = T(27, -61), head = T(16, -110);
    capsule(cv, hip, knee, 7.5f, pants);
    capsule(cv, knee, foot, 6.5f, pants);
    capsule(cv, foot, T(4, -12), 4.5f, boot);
    capsule(cv, T(-3, -18), foot, 5.5f, boot);
    capsule(cv, hip, shoulder, 10.5f, jersey);
    capsule(cv, T(-12, -70), T(-2, -92), 4.0f, jersey2);
    capsule(cv, shoulder, elbow, 5.0f, jersey2);
    capsule(cv, elbow, hand, 4.4f, jersey);
    capsule(cv, hand, hand, 3.8f, dark);
    capsule(cv, head, head, 13.0f, helmet);
    fill_poly(cv, {T(18, -116), T(31, -114), T(30, -104), T(19, -106)}, visor);
    fill_poly(cv, {T(20, -122), T(38, -118), T(34, -114), T(20, -117)}, plastic);  // peak
}

// Coverage mask of the game's name, centred at (cx, baseline) in title
// pixels, at kSS resolution.
std::vector<float> title_text_mask(int cx, int baseline, int em) {
    std::vector<float> mask((size_t)kTitleW * kSS * kTitleH * kSS, 0.0f);
    const int mw = kTitleW * kSS, mh = kTitleH * kSS;
    const char *name = "KAVRIX";
    Rasteriser r(kSansBold, em * kSS, em * kSS);
    if (r.ok) {
        std::vector<Glyph> gs;
        int total = 0;
        for (const char *p = name; *p; p++) {
            gs.push_back(r.glyph(*p));
            total += gs.back().advance;
        }
        int pen = cx * kSS - total / 2;
        for (const Glyph &g : gs) {
            for (int y = 0; y < g.h; y++)
                for (int x = 0; x < g.w; x++) {
                    int px = pen + g.left + x, py = baseline * kSS - g.top + y;
                    if (px >= 0 && py >= 0 && px < mw && py < mh)
                        mask[(size_t)py * mw + px] = g.cover[(size_t)y * g.w + x] / 255.0f;
                }
            pen += g.advance;
        }
        return mask;
    }
    // Without the font the letters are stroked from straight lines (R's bowl
    // as a few of them), on a grid of letter cells.
    static const float strokes[6][8][4] = {
        {{0, 0, 0, 1}, {0.9f, 0, 0, 0.55f}, {0.3f, 0.4f, 0.9f, 1}},
        {{0, 1, 0.45f, 0}, {0.45f, 0, 0.9f, 1}, {0.2f, 0.6f, 0.7f, 0.6f}},
        {{0, 0, 0.45f, 1}, {0.45f, 1, 0.9f, 0}},
        {{0, 0, 0, 1}, {0, 0, 0.6f, 0}, {0.6f, 0, 0.8f, 0.15f}, {0.8f, 0.15f, 0.8f, 0.35f},
         {0.8f, 0.35f, 0.6f, 0.5f}, {0.6f, 0.5f, 0, 0.5f}, {0.35f, 0.5f, 0.85f, 1}},
        {{0.2f, 0, 0.2f, 1}},
        {{0, 0, 0.9f, 1}, {0.9f, 0, 0, 1}},
    };
    static const int counts[6] = {3, 3, 2, 7, 1, 2};
    static const float widths[6] = {1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f};
    float cap = em * 0.73f, sw = em * 0.11f;
    float total = 0;
    for (float w : widths) total += w * cap * 0.9f;
    float x0 = cx - total / 2;
    for (int l = 0; l < 6; l++) {
        for (int s = 0; s < counts[l]; s++) {
            const float *k = strokes[l][s];
            float ax = (x0 + k[0] * cap * 0.75f) * kSS, ay = (baseline - cap + k[1] * cap) * kSS;
            float bx = (x0 + k[2] * cap * 0.75f) * kSS, by = (baseline - cap + k[3] * cap) * kSS;
            float r2 = sw * kSS / 2, dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            for (int y = std::max(0, (int)(std::min(ay, by) - r2)); y < std::min(mh, (int)(std::max(ay, by) + r2 + 1)); y++)
                for (int x = std::max(0, (int)(std::min(ax, bx) - r2)); x < std::min(mw, (int)(std::max(ax, bx) + r2 + 1)); x++) {
                    float px = x - ax, py = y - ay;
                    float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
                    float ex = px - t * dx, ey = py - t * dy;
                    if (ex * ex + ey * ey <= r2 * r2) mask[(size_t)y * mw + x] = 1.0f;
                }
        }
        x0 += widths[l] * cap * 0.9f;
    }
    return mask;
}

// Square dilation of a mask by `radius` pixels (separable running maximum).
std::vector<float> dilate(const std::vector<float> &m, int w, int h, int radius) {
    std::vector<float> tmp(m.size()), out(m.size());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float v = 0;
            for (int k = std::max(0, x - radius); k <= std::min(w - 1, x + radius); k++) v = std::max(v, m[(size_t)y * w + k]);
            tmp[(size_t)y * w + x] = v;
        }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float v = 0;
            for (int k = std::max(0, y - radius); k <= std::min(h - 1, y + radius); k++) v = std::max(v, tmp[(size_t)k * w + x]);
            out[(size_t)y * w + x] = v;
        }
    return out;
}

std::vector<unsigned char> draw_title() {
    Canvas cv(kTitleW * kSS, kTitleH * kSS);
    const float horizon = 318;
    // Sky: deep blue at the top to a hazy pale blue at the horizon; the sun's glow.
    const Pt sun = {846, 96};
    for (int y = 0; y < cv.h; y++) {
        float ty = std::min(1.0f, (float)y / (horizon * kSS));
        for (int x = 0; x < cv.w; x++) {
            float *p = &cv.px[((size_t)y * cv.w + x) * 3];
            p[0] = 34 + 150 * ty;
            p[1] = 86 + 128 * ty;
            p[2] = 168 + 70 * ty;
            float dx = x / (float)kSS - sun.x, dy = y / (float)kSS - sun.y;
            float glow = std::exp(-(dx * dx + dy * dy) / (2 * 110.0f * 110.0f)) * 0.55f;
            p[0] += (255 - p[0]) * glow;
            p[1] += (236 - p[1]) * glow;
            p[2] += (190 - p[2]) * glow;
        }
    }
    const float sun_c[3] = {255, 246, 214};
    capsule(cv, sun, sun, 38, sun_c);
    // Clouds: soft blobs.
    const float cloud[3] = {250, 250, 252};
    for (int i = 0; i < 26; i++) {
        float cx = 90 + 900 * hash01(i, 1, 7), cy = 210 + 60 * hash01(i, 2, 7);
        for (int j = 0; j < 6; j++)
            capsule(cv, Pt{cx + j * 14 - 35, cy - 6 * std::sin(j * 0.9f)}, Pt{cx + j * 14 - 25, cy},
                    10 + 6 * hash01(i, j, 9), cloud, 0.35f);
    }
    // Two ranges of hills.
    const float far_hill[3] = {112, 140, 150}, near_hill[3] = {74, 118, 70};
    for (int layer = 0; layer < 2; layer++) {
        std::vector<Pt> pts;
        pts.push_back({0, horizon + 40});
        for (int x = 0; x <= kTitleW; x += 8) {
            float fx = x / 1024.0f * 6.2831853f;
            float y = layer == 0 ? horizon - 34 - 22 * std::sin(fx * 1.3f + 0.4f) - 12 * std::sin(fx * 3.1f + 1.0f)
                                 : horizon - 10 - 14 * std::sin(fx * 2.2f + 2.0f) - 6 * std::sin(fx * 5.3f);
            pts.push_back({(float)x, y});
        }
        pts.push_back({(float)kTitleW, horizon + 40});
        fill_poly(cv, pts, layer == 0 ? far_hill : near_hill);
    }
    // Grass fields down to the track, with mown stripes.
    for (int y = (int)horizon * kSS; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            float fy = y / (float)kSS, fx = x / (float)kSS;
            float n = value_noise(fx / 9, fy / 3, 3);
            float stripe = ((int)(fx / 64 + fy / 24) & 1) ? 1.0f : 0.93f;
            const float c[3] = {(64 + 30 * n) * stripe, (122 + 40 * n) * stripe, (52 + 20 * n) * stripe};
            cv.blend(x, y, c, 1.0f);
        }
    // Track-side markers: a row of fence posts and tape behind the track.
    const float post[3] = {235, 235, 235}, tape[3] = {230, 40, 40};
    for (int x = 14; x < kTitleW; x += 56) capsule(cv, Pt{(float)x, 384}, Pt{(float)x, 410}, 2.2f, post);
    capsule(cv, Pt{0, 390}, Pt{1024, 388}, 1.4f, tape);

    // The dirt track along the bottom, with the jump: take-off ramp, gap,
    // and the landing's down slope.
    const float dirt[3] = {150, 102, 62};
    fill_poly(cv, {{0, 432}, {1024, 426}, {1024, 512}, {0, 512}}, dirt);
    std::vector<Pt> takeoff = {{190, 440}};
    for (int i = 0; i <= 16; i++) {
        float t = i / 16.0f;
        takeoff.push_back({190 + 240 * t, 440 - 100 * t * t});
    }
    takeoff.push_back({446, 338});
    takeoff.push_back({486, 440});
    fill_poly(cv, takeoff, dirt);
    fill_poly(cv, {{584, 440}, {626, 346}, {672, 343}, {870, 440}}, dirt);
    // Dirt texture and ruts on everything dirt-coloured.
    for (int y = 340 * kSS; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            float *p = &cv.px[((size_t)y * cv.w + x) * 3];
            if (std::fabs(p[0] - dirt[0]) > 1 || std::fabs(p[1] - dirt[1]) > 1) continue;
            float fx = x / (float)kSS, fy = y / (float)kSS;
            float n = value_noise(fx / 5, fy / 5, 11) * 0.6f + value_noise(fx / 40, fy / 12, 12) * 0.4f;
            float rut = (std::fabs(std::fmod(fy + 0.15f * fx, 22.0f) - 11) < 1.2f) ? 0.82f : 1.0f;
            float shade = (0.78f + 0.36f * n) * rut;
            p[0] *= shade;
            p[1] *= shade;
            p[2] *= shade;
        }
    // The lip's shadowed face and a dust trail from the take-off.
    const float face[3] = {112, 74, 44}, dust[3] = {196, 164, 120};
    fill_poly(cv, {{446, 338}, {486, 440}, {456, 440}}, face);
    fill_poly(cv, {{626, 346}, {584, 440}, {606, 440}}, face, 0.6f);
    for (int i = 0; i < 14; i++) {
        float t = i / 13.0f;
        capsule(cv, Pt{436 - 150 * t + 8 * hash01(i, 0, 5), 334 + 36 * t}, Pt{436 - 150 * t + 8, 334 + 36 * t},
                10 + 22 * t, dust, 0.22f * (1 - t * 0.6f));
    }
    draw_rider(cv, Pt{530, 296}, 0.12f);

    // The name: dark outline, then a warm gradient fill.
    const int mw = kTitleW * kSS, mh = kTitleH * kSS;
    std::vector<float> mask = title_text_mask(512, 150, 130);
    std::vector<float> outline = dilate(mask, mw, mh, 4 * kSS);
    const float shadow[3] = {18, 20, 34};
    for (int y = 0; y < mh; y++)
        for (int x = 0; x < mw; x++) {
            float o = outline[(size_t)y * mw + x];
            if (o > 0) cv.blend(x, y, shadow, o * 0.92f);
            float m = mask[(size_t)y * mw + x];
            if (m > 0) {
                float t = std::clamp((y / (float)kSS - 56) / 96.0f, 0.0f, 1.0f);
                const float c[3] = {255, 226 - 110 * t, 70 - 50 * t};
                cv.blend(x, y, c, m);
            }
        }

    std::vector<unsigned char> rgb((size_t)kTitleW * kTitleH * 3);
    for (int y = 0; y < kTitleH; y++)
        for (int x = 0; x < kTitleW; x++)
            for (int k = 0; k < 3; k++) {
                float sum = 0;
                for (int sy = 0; sy < kSS; sy++)
                    for (int sx = 0; sx < kSS; sx++)
                        sum += cv.px[(((size_t)(y * kSS + sy)) * cv.w + (size_t)(x * kSS + sx)) * 3 + k];
                float v = sum / (kSS * kSS);
                rgb[((size_t)y * kTitleW + x) * 3 + k] = (unsigned char)std::clamp((int)std::lround(v), 0, 255);
            }
    return rgb;
}

}  // namespace

void gen_fonts(DataGen &g) {
    static const char kPrintable[] =
        "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    {
        // 64-pixel lines: sharp at menu sizes, mip levels for the small HUD.
        Rasteriser sans(kSans, 48, 48);
        Rgba font = marker_grid(sans, kPrintable, 1024, 64, 50, 256);
        datagen_archive_add(g, "font.png", png_rgba_bytes(font));
    }
    {
        // Bold digits filling the line; two of them fit a plate, three take
        // the condensed ones (two thirds as wide).
        Rasteriser bold(kSansBold, 72, 72);
        Rgba numbers = marker_grid(bold, "0123456789", 0, 64, 60, 0);
        datagen_archive_add(g, "numbers.png", png_rgba_bytes(numbers));
        Rasteriser condensed(kSansBold, 48, 72);
        Rgba narrow = marker_grid(condensed, "0123456789", 0, 64, 60, 0);
        datagen_archive_add(g, "numbers-condensed.png", png_rgba_bytes(narrow));
    }
    datagen_archive_add(g, "title.png", png_rgb_bytes(g, draw_title(), kTitleW, kTitleH));
    std::vector<unsigned char> white(8 * 8 * 3, 255);
    datagen_archive_add(g, "colors/white.png", png_rgb_bytes(g, white, 8, 8));
}
