// Bitmap fonts read from marker-grid images, text measuring and drawing with
// ANSI colour codes and tabs, and rasterising digits into RGBA images for
// race-number plates. One line of text is one unit high in the current GL
// matrix; callers place and scale it with the matrix.
#pragma once
#include "core/texture.h"

struct Font {
    TextureId texture;      // main font only; 0 for the digit fonts or a missing image
    unsigned char *pixels;  // RGBA chain (kept for the digit fonts; free())
    int width, height;
    float glyph[256][4];    // {s0, t0, s1, t1}, t from the top row; all 0 when absent
    float advance[256];     // line heights; 2/3 when absent
};

extern Font font_main;
extern Font font_numbers;
extern Font font_numbers_condensed;

// Text drawing flag word.
enum {
    TEXT_PALETTE_MASK = 0x0f,
    TEXT_BOLD = 0x08,
    TEXT_CALLER_COLOUR = 0x10,
    TEXT_SHADOW_PASS = 0x20,
};

// The sixteen escape-code colours (index + 8 is the bright one).
extern const float text_palette[16][3];

// Renderer start-up: the main font uploaded as a texture, the digit fonts
// kept as pixels.
void font_load_all();
// Builds a font from a marker-grid image; a missing image leaves it empty.
void font_load(Font *font, const char *image_name, const char *characters);
// Frees the font's pixels and texture and clears the record.
void font_free(Font *font);

// Width of the last line of the text in line heights, with the main font.
float text_width(const char *text);
// Advance of one character in the main font (never indexed by a negative char).
float text_char_advance(char c);

void text_draw(float r, float g, float b, float a, const char *text, int flags);
void text_draw_color(float r, float g, float b, float a, const char *text);
void text_draw_white(const char *text);
void text_draw_shadowed(float r, float g, float b, float a, const char *text);
void text_draw_shadowed_gray(const char *text);
void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_centered_shadowed(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_right_shadowed(float r, float g, float b, float a, float x, const char *text);

// Digits drawn with the numbers font (the condensed one when they would be
// wider than 9/8 of the image) centred into a w x h RGBA image; colour and
// alpha 0..1.
void text_raster_rgba(unsigned char *pixels, int w, int h, float r, float g, float b, float a, const char *text);
