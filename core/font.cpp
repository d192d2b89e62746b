// The three bitmap fonts and everything that measures or draws text: the
// marker-grid loader, escape-code colours, tabs, batched glyph quads, the
// shadowed and aligned variants, and the CPU rasteriser for number plates.
#include "core/font.h"

#include "core/image.h"
#include "core/util.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Cuts glyphs out of marker-grid images, then measures text, draws it with OpenGL or blends it
// into a pixel buffer. font_load_all has to run first, with a GL context current: it turns
// font_main into a texture for the drawing calls, while the two number fonts keep their pixels for
// text_raster_rgba. Measuring and drawing step through text with the same escape skipping,
// advances and tab stops, so a change to one must be made in the other or centred and
// right-aligned text will shift. Lengths are in line heights, so a line of text is 1 unit high.
Font font_main;
Font font_numbers;
Font font_numbers_condensed;

// Escape codes 30 to 37 pick the first eight rows in order, so 31 gives row 1, dark red. The last
// eight are the brighter set.
const float text_palette[16][3] = {
    {0, 0, 0},          {0.75f, 0, 0},    {0, 0.75f, 0},    {0.75f, 0.75f, 0},
    {0, 0, 0.75f},      {0.75f, 0, 0.75f}, {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f},
    {0, 0, 0},          {1, 0, 0},        {0, 1, 0},        {1, 1, 0},
    {0, 0, 1},          {1, 0, 1},        {0, 1, 1},        {1, 1, 1},
};

namespace {

// Given to every character before loading, so one that the image lacks still takes up room in a
// line.
const float kMissingAdvance = 2.0f / 3.0f;
const int kBatchGlyphs = 256;
const int kMaxCodes = 64;

// Only overwrites the fields and releases nothing; font_free lets go of the pixels and the texture
// before calling it.
void font_clear(Font *font) {
    font->texture = 0;
    font->pixels = nullptr;
    font->width = font->height = 0;
    memset(font->glyph, 0, sizeof font->glyph);
    for (float &a : font->advance) a = kMissingAdvance;
}

// '[' itself lies in this range, which is why escape_skip steps over it before looking for the
// final byte.
bool is_final_byte(unsigned char c) { return c >= 0x40 && c <= 0x7e; }

// p points at ESC. Returns the byte after the sequence, or null when the text
// ends inside it. With `codes`, the numbers of an ESC [ ... sequence are
// collected and *final is its final byte (0 without "[").
const char *escape_skip(const char *p, int *codes, int *count, char *final_byte) {
    p++;
    bool bracket = *p == '[';
    if (bracket) p++;
    int n = 0;
    long cur = 0;
    bool digits = false;
    while (*p && !is_final_byte((unsigned char)*p)) {
        if (*p >= '0' && *p <= '9') {
            // Stops growing once it has six digits, so a long run of digits cannot overflow.
            if (cur < 100000) cur = cur * 10 + (*p - '0');
            digits = true;
        } else if (*p == ';') {
            // A number left out before ';' counts as 0: ESC[;31m yields 0 and 31. Numbers beyond
            // kMaxCodes are dropped.
            if (n < kMaxCodes) codes[n++] = (int)cur;
            cur = 0;
            digits = false;
        }
        p++;
    }
    if (!*p) return nullptr;
    if (digits && n < kMaxCodes) codes[n++] = (int)cur;
    // ESC[m has no numbers and so acts as code 0, the reset.
    if (n == 0) codes[n++] = 0;
    *count = n;
    *final_byte = bracket ? *p : 0;
    return p + 1;
}

// The next character to measure or draw, past any escape sequences. Returns
// the position after it, or null at the end (also inside a sequence).
const char *text_next(const char *p, unsigned char *c) {
    // The codes are read only to get past them; colours have no effect on measuring.
    int codes[kMaxCodes], n;
    char final_byte;
    while (p && *p == 27) p = escape_skip(p, codes, &n, &final_byte);
    if (!p || !*p) return nullptr;
    *c = (unsigned char)*p;
    return p + 1;
}

// Moves to the next multiple of eight spaces, and a position already on a stop goes on to the
// following one: with a space of 0.5 the step is 4, so 3.9 gives 4 and 4 gives 8.
float tab_stop(float x, float space) {
    float step = 8.0f * space;
    if (step <= 0.0f) return x;
    return (std::floor(x / step) + 1.0f) * step;
}

// The cast matters where char is signed: bytes above 127 would otherwise index before the array.
float font_advance(const Font *font, char c) { return font->advance[(unsigned char)c]; }

// Batch buffers, reused for every call.
float batch_pos[kBatchGlyphs * 4 * 3];
float batch_tex[kBatchGlyphs * 4 * 2];
float batch_col[kBatchGlyphs * 4 * 4];
// Depends only on a glyph's place in the batch, so text_draw fills it once and later batches reuse
// it.
GLuint batch_index[kBatchGlyphs * 6];
bool batch_index_ready = false;

// A count of 0 is normal: text_draw ends with a flush even when the last full batch has just gone
// out. The client arrays are switched off again so that they do not affect later drawing.
void batch_flush(int glyphs) {
    if (glyphs <= 0) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, batch_pos);
    glTexCoordPointer(2, GL_FLOAT, 0, batch_tex);
    glColorPointer(4, GL_FLOAT, 0, batch_col);
    glDrawElements(GL_TRIANGLES, glyphs * 6, GL_UNSIGNED_INT, batch_index);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void apply_code(int code, int *flags) {
    if (code == 0) {
        *flags = TEXT_CALLER_COLOUR;
    } else if (code == 1) {
        *flags |= TEXT_BOLD;
    } else if (code == 22) {
        *flags &= ~TEXT_BOLD;
    } else if (code >= 30 && code <= 37) {
        // Picking a colour drops TEXT_CALLER_COLOUR, so the palette takes over from the caller's
        // r, g, b; bold is kept. The shadow pass ignores these codes.
        if (!(*flags & TEXT_SHADOW_PASS)) *flags = (code - 30) | (*flags & TEXT_BOLD);
    } else if (code >= 40 && code <= 47) {
        // Background codes colour the shadow instead, and do nothing in the main pass.
        if (*flags & TEXT_SHADOW_PASS) *flags = (code - 40) | (*flags & TEXT_BOLD);
    }
}

// Glyph edges are stored as fractions of the image size; multiplying back may land just under the
// whole pixel, so the value is rounded, not cut off.
int round_px(float v) { return (int)std::lround(v); }

// Pixel rectangle of a glyph in its font image.
void glyph_pixels(const Font *f, unsigned char c, int *x0, int *y0, int *x1, int *y1) {
    const float *g = f->glyph[c];
    *x0 = round_px(g[0] * (float)f->width);
    *y0 = round_px(g[1] * (float)f->height);
    *x1 = round_px(g[2] * (float)f->width);
    *y1 = round_px(g[3] * (float)f->height);
}

// Adds up glyph widths and takes the tallest height, all on one line. A character without a glyph
// has an empty rectangle and adds nothing.
void raster_measure(const Font *f, const char *text, int *W, int *H) {
    *W = *H = 0;
    unsigned char c;
    for (const char *p = text; (p = text_next(p, &c));) {
        int x0, y0, x1, y1;
        glyph_pixels(f, c, &x0, &y0, &x1, &y1);
        *W += x1 - x0;
        if (y1 - y0 > *H) *H = y1 - y0;
    }
}

// Adding 0.5 rounds to the nearest step, and the clamp keeps the cast in range: 0.5 becomes 128,
// and anything above 1 becomes 255.
unsigned char to_byte(float v) {
    v = v * 255.0f + 0.5f;
    return (unsigned char)(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v);
}

}  // namespace

// The top-left pixel's colour is the marker. Markers down column 0 start the rows, and markers
// along a row's top line bound its cells, which take the characters in the order given. If the
// image cannot be read, the font stays cleared and its pixels null.
void font_load(Font *font, const char *image_name, const char *characters) {
    font_clear(font);
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    if (!image_read_rgba_file(image_name, &px, &w, &h)) return;
    unsigned char marker[4];
    memcpy(marker, px, 4);
    auto is_marker = [&](int x, int y) {
        return memcmp(px + ((size_t)y * (size_t)w + (size_t)x) * 4, marker, 4) == 0;
    };
    auto next_col = [&](int x, int y) {
        for (x++; x < w; x++)
            if (is_marker(x, y)) return x;
        // No further marker: the image edge stands in as the limit.
        return w;
    };
    auto next_row = [&](int y) {
        for (y++; y < h; y++)
            if (is_marker(0, y)) return y;
        return h;
    };
    int y0 = 0, y1 = next_row(0), x0 = 0, x1 = next_col(0, 0);
    for (const char *p = characters; p && *p; p++) {
        // The strip after a row's last marker is not a cell. With markers at 0, 10 and 20 in an
        // image 32 wide, the row holds two glyphs, 0 to 10 and 10 to 20, and the third character
        // starts the next row. After the bottom row it goes back to the top one.
        if (x1 == w) {
            y0 = y1 == h ? 0 : y1;
            x0 = 0;
            x1 = next_col(0, y0);
            y1 = next_row(y0);
        }
        unsigned char c = (unsigned char)*p;
        font->glyph[c][0] = (float)x0 / (float)w;
        font->glyph[c][1] = (float)y0 / (float)h;
        font->glyph[c][2] = (float)x1 / (float)w;
        font->glyph[c][3] = (float)y1 / (float)h;
        // Width over height, as a line is 1 unit high: a cell of 10 by 20 pixels advances by 0.5.
        // The height is at least 1, since next_row returns a row below y0.
        font->advance[c] = (float)(x1 - x0) / (float)(y1 - y0);
        x0 = x1;
        x1 = next_col(x1, y0);
    }
    // The character lists hold no space, so it borrows the width of '-'. In the digit fonts '-' is
    // absent too, which leaves kMissingAdvance.
    font->advance[(unsigned char)' '] = font->advance[(unsigned char)'-'];

    // Markers become transparent white; (0, 0) last, since it is the key.
    for (int y = 0; y < h; y = next_row(y)) {
        // Only rows that start with a marker are visited, so a glyph pixel of the same colour
        // lower in a cell is kept.
        for (int x = (y == 0 ? 1 : 0); x < w; x++) {
            if (!is_marker(x, y)) continue;
            unsigned char *q = px + ((size_t)y * (size_t)w + (size_t)x) * 4;
            q[0] = q[1] = q[2] = 255;
            q[3] = 0;
        }
    }
    px[0] = px[1] = px[2] = 255;
    px[3] = 0;
    // Has to follow the blanking, so that it works on an image without marker pixels.
    image_mips_rgba(px, w, h);
    // The font owns the buffer from here on, until it is passed to free().
    font->pixels = px;
    font->width = w;
    font->height = h;
}

// Works on a font that failed to load and can be called twice, as font_clear leaves a null pointer
// and texture 0.
void font_free(Font *font) {
    free(font->pixels);
    if (font->texture) {
        GLuint id = font->texture;
        glDeleteTextures(1, &id);
    }
    font_clear(font);
}

void font_load_all() {
    static const char kPrintable[] =
        "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    font_load(&font_main, "@font.png", kPrintable);
    // After a failed load the texture stays 0, and text_draw then returns without drawing.
    if (font_main.pixels) {
        font_main.texture = tex_upload_mipmapped(font_main.pixels, font_main.width, font_main.height, 4);
        free(font_main.pixels);
        font_main.pixels = nullptr;
    }
    font_load(&font_numbers, "@numbers.png", "0123456789");
    font_load(&font_numbers_condensed, "@numbers-condensed.png", "0123456789");
}

float text_char_advance(char c) { return font_advance(&font_main, c); }

// A line break sets the width back to 0, so the result is the width of the last line. Null text
// gives 0.
float text_width(const char *text) {
    float w = 0.0f;
    const float space = font_advance(&font_main, ' ');
    unsigned char c;
    for (const char *p = text; (p = text_next(p, &c));) {
        if (c == '\t')
            w = tab_stop(w, space);
        else if (c == '\r' || c == '\n')
            w = 0.0f;
        else
            w += font_main.advance[c];
    }
    return w;
}

void text_draw(float r, float g, float b, float a, const char *text, int flags) {
    if (!text || !font_main.texture) return;
    bool blank = true;
    for (const char *p = text; *p && blank; p++)
        blank = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f';
    // Text of white space alone returns before any GL state is touched.
    if (blank) return;
    if (!batch_index_ready) {
        for (int i = 0; i < kBatchGlyphs; i++) {
            GLuint v = (GLuint)i * 4;
            // Corners are numbered top left, top right, bottom left, bottom right. Glyph 1 starts
            // at vertex 4 and gets 6, 5, 4 and 6, 7, 5, both counter-clockwise.
            GLuint *q = batch_index + i * 6;
            // (third, second, first) and (third, fourth, second)
            q[0] = v + 2, q[1] = v + 1, q[2] = v;
            q[3] = v + 2, q[4] = v + 3, q[5] = v + 1;
        }
        batch_index_ready = true;
    }
    // These settings and the bound texture are still in place after the call returns.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, font_main.texture);

    const float space = font_advance(&font_main, ' ');
    float x = 0.0f, line = 0.0f;
    int glyphs = 0;
    int codes[kMaxCodes], n;
    char final_byte;
    for (const char *p = text; *p;) {
        unsigned char c = (unsigned char)*p;
        if (c == 27) {
            p = escape_skip(p, codes, &n, &final_byte);
            // Text that ends inside a sequence stops here, but the glyphs gathered so far are
            // still flushed below.
            if (!p) break;
            // Other sequences are skipped without effect. The flags are this call's own copy, so
            // colours do not carry over to the next text.
            if (final_byte == 'm')
                for (int i = 0; i < n; i++) apply_code(codes[i], &flags);
            continue;
        }
        p++;
        if (c == ' ') {
            x += space;
        } else if (c == '\r') {
            x = 0.0f;
        } else if (c == '\n') {
            line -= 1.0f;
            x = 0.0f;
        } else if (c == '\t') {
            x = tab_stop(x, space);
        } else {
            const float adv = font_main.advance[c];
            const float *gl = font_main.glyph[c];
            // A character the font lacks has an empty rectangle: nothing to
            // show, only its advance.
            if (gl[0] != gl[2]) {
                float cr, cg, cb;
                if (flags & TEXT_CALLER_COLOUR) {
                    cr = r, cg = g, cb = b;
                    if (flags & TEXT_BOLD) {
                        cr = cr + 0.25f > 1.0f ? 1.0f : cr + 0.25f;
                        cg = cg + 0.25f > 1.0f ? 1.0f : cg + 0.25f;
                        cb = cb + 0.25f > 1.0f ? 1.0f : cb + 0.25f;
                    }
                } else {
                    const float *pc = text_palette[flags & TEXT_PALETTE_MASK];
                    cr = pc[0], cg = pc[1], cb = pc[2];
                }
                float *pos = batch_pos + glyphs * 12;
                float *tex = batch_tex + glyphs * 8;
                float *col = batch_col + glyphs * 16;
                // Row 0 of the image is the top of the glyph, so gl[1] goes with the upper edge at
                // line + 1.
                const float corners[4][4] = {
                    {x, line + 1.0f, gl[0], gl[1]},
                    {x + adv, line + 1.0f, gl[2], gl[1]},
                    {x, line, gl[0], gl[3]},
                    {x + adv, line, gl[2], gl[3]},
                };
                for (int k = 0; k < 4; k++) {
                    pos[3 * k] = corners[k][0];
                    pos[3 * k + 1] = corners[k][1];
                    pos[3 * k + 2] = 0.0f;
                    tex[2 * k] = corners[k][2];
                    tex[2 * k + 1] = corners[k][3];
                    col[4 * k] = cr;
                    col[4 * k + 1] = cg;
                    col[4 * k + 2] = cb;
                    col[4 * k + 3] = a;
                }
                // The buffers hold exactly this many glyphs; the next one would be written past
                // their end.
                if (++glyphs == kBatchGlyphs) {
                    batch_flush(glyphs);
                    glyphs = 0;
                }
            }
            x += adv;
        }
    }
    batch_flush(glyphs);
}

void text_draw_color(float r, float g, float b, float a, const char *text) {
    text_draw(r, g, b, a, text, TEXT_CALLER_COLOUR);
}

void text_draw_white(const char *text) { text_draw_color(1.0f, 1.0f, 1.0f, 1.0f, text); }

// The shadow goes first so that the text covers it, a sixteenth of a line to the right and down,
// in black at half the alpha.
void text_draw_shadowed(float r, float g, float b, float a, const char *text) {
    glPushMatrix();
    glTranslatef(1.0f / 16.0f, -1.0f / 16.0f, 0.0f);
    text_draw(0.0f, 0.0f, 0.0f, a / 2.0f, text, TEXT_CALLER_COLOUR | TEXT_SHADOW_PASS);
    glPopMatrix();
    text_draw_color(r, g, b, a, text);
}

void text_draw_shadowed_gray(const char *text) { text_draw_shadowed(0.75f, 0.75f, 0.75f, 1.0f, text); }

// A text 4 wide between 0 and 10 starts at 3. One 12 wide starts at -1 and sticks out equally at
// both ends.
void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text) {
    glPushMatrix();
    glTranslatef(x0 + (x1 - x0 - text_width(text)) / 2.0f, 0.0f, 0.0f);
    text_draw_color(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_centered_shadowed(float r, float g, float b, float a, float x0, float x1, const char *text) {
    glPushMatrix();
    glTranslatef(x0 + (x1 - x0 - text_width(text)) / 2.0f, 0.0f, 0.0f);
    text_draw_shadowed(r, g, b, a, text);
    glPopMatrix();
}

// The text itself ends at x; its shadow reaches a sixteenth further.
void text_draw_right_shadowed(float r, float g, float b, float a, float x, const char *text) {
    glPushMatrix();
    glTranslatef(x - text_width(text), 0.0f, 0.0f);
    text_draw_shadowed(r, g, b, a, text);
    glPopMatrix();
}

void text_raster_rgba(unsigned char *pixels, int w, int h, float r, float g, float b, float a, const char *text) {
    const Font *f = &font_numbers;
    if (!f->pixels || !pixels || !text) return;
    int W, H;
    raster_measure(f, text, &W, &H);
    // Text may be up to an eighth wider than the target before the condensed font is used: at w =
    // 64 the limit is 72 pixels, which loses 4 on each side.
    if (W > (9 * w) / 8 && font_numbers_condensed.pixels) {
        f = &font_numbers_condensed;
        raster_measure(f, text, &W, &H);
    }
    const float colour[3] = {r, g, b};
    // Negative when the text is wider than the target; the bounds checks on dx and dy then clip
    // it.
    int x = w / 2 - W / 2;
    const int y = h / 2 - H / 2;
    unsigned char c;
    for (const char *p = text; (p = text_next(p, &c));) {
        int gx0, gy0, gx1, gy1;
        glyph_pixels(f, c, &gx0, &gy0, &gx1, &gy1);
        for (int fy = gy0 < 0 ? 0 : gy0; fy < gy1 && fy < f->height; fy++) {
            const int dy = y + fy - gy0;
            if (dy < 0 || dy >= h) continue;
            for (int fx = gx0 < 0 ? 0 : gx0; fx < gx1 && fx < f->width; fx++) {
                const int dx = x + fx - gx0;
                if (dx < 0 || dx >= w) continue;
                const unsigned char *src = f->pixels + ((size_t)fy * (size_t)f->width + (size_t)fx) * 4;
                unsigned char *dst = pixels + ((size_t)dy * (size_t)w + (size_t)dx) * 4;
                const float s = (float)src[3] / 255.0f * a;
                for (int k = 0; k < 3; k++)
                    dst[k] = to_byte((float)dst[k] / 255.0f * (1.0f - s) + (float)src[k] / 255.0f * colour[k] * s);
                // Alpha is blended with the same factors as the colours, as text_draw's blend
                // function does. Half coverage on an opaque pixel gives 0.25 + 0.5, stored as 191.
                dst[3] = to_byte(s * s + (float)dst[3] / 255.0f * (1.0f - s));
            }
        }
        x += gx1 - gx0;
    }
}
