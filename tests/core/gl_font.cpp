// Bitmap fonts: the marker-grid loader on a hand-made grid and on the
// generated fonts, text_width with tabs, line breaks and escape codes, text
// drawn on a real context and checked by its pixels (colour codes, bold,
// line feeds, blanks), and digits rasterised into number plates.
#include "core/font.h"
#include "core/glcaps.h"
#include "core/image.h"
#include "core/texture.h"
#include "core/util.h"
#include "tests/support/files.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The 94 printable ASCII characters without the space. Their order matters: font_load gives the
// first cell of the grid to the first character, the second cell to the second, and so on.
const char kPrintable[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

// A Q7 file of RGBA pixels (rows top first): each byte the difference to the
// prediction from the left, upper and upper-left neighbours.
std::string q7_encode(const std::vector<unsigned char> &px, int w, int h) {
    std::string out = "Q7\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    // Returns int, so that the sums and differences of the prediction can leave the range 0 to 255
    // before they are clamped or wrapped.
    auto at = [&](int x, int y, int k) { return (int)px[((size_t)y * w + x) * 4 + k]; };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < 4; k++) {
                // The top left pixel has no neighbours and is stored as it is. Inside the image,
                // left 200, upper 200 and upper-left 50 would give 350, which is clamped to 255.
                int pred = 0;
                if (y == 0 && x > 0) pred = at(x - 1, y, k);
                else if (x == 0 && y > 0) pred = at(x, y - 1, k);
                else if (x > 0 && y > 0) pred = std::clamp(at(x - 1, y, k) + at(x, y - 1, k) - at(x - 1, y - 1, k), 0, 255);
                // The difference is kept modulo 256: a value of 10 with a prediction of 250 gives
                // -240, stored as 16, and 250 + 16 wraps back to 10 when it is decoded.
                out += (char)(unsigned char)(at(x, y, k) - pred);
            }
    return out;
}

struct Ink {
    // The box starts inside out, so the first pixel sets all four edges. The edges are inclusive
    // and mean nothing while count is 0, which is why the tests ask any() before they use them.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
    bool any() const { return count > 0; }
};

// Bounding box of the pixels that differ from black.
Ink ink_of(const std::vector<unsigned char> &rgb, int w, int h) {
    Ink k;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = &rgb[((size_t)y * w + x) * 3];
            if (p[0] | p[1] | p[2]) {
                k.x0 = std::min(k.x0, x), k.x1 = std::max(k.x1, x);
                k.y0 = std::min(k.y0, y), k.y1 = std::max(k.y1, y);
                k.count++;
            }
        }
    return k;
}

// The brightest pixel of a region (largest channel sum).
std::vector<int> brightest(const std::vector<unsigned char> &rgb) {
    // Smoothed glyph edges are mixed with the background, so the brightest pixel is the one that
    // shows the text colour at full coverage. With equal sums the first pixel found is kept.
    std::vector<int> best = {0, 0, 0};
    for (size_t i = 0; i < rgb.size(); i += 3)
        if (rgb[i] + rgb[i + 1] + rgb[i + 2] > best[0] + best[1] + best[2])
            best = {rgb[i], rgb[i + 1], rgb[i + 2]};
    return best;
}

const int kW = 640, kH = 256, kLine = 96;  // drawing area and line height in pixels

// The window and the fonts are set up once for all tests of the suite. Each test then gets a fresh
// projection and a black picture, or is skipped when there is no window.
class Fonts : public ::testing::Test {
protected:
    static TestFolder *home;
    static void SetUpTestSuite() {
        home = new TestFolder();
        test_use_roots(home->path, KV_GAME_DIR);
        // The fonts become textures, which need a GL context, so they are loaded only when the
        // window could be opened.
        if (test_gl_window(kW, kH)) font_load_all();
    }
    static void TearDownTestSuite() {
        font_free(&font_main);
        font_free(&font_numbers);
        font_free(&font_numbers_condensed);
        delete home;
    }
    void SetUp() override {
        if (!test_gl_window(kW, kH)) GTEST_SKIP() << "no display";
        // A fatal failure in SetUp keeps the test body from running, so no test draws with a font
        // that has no texture.
        ASSERT_NE(font_main.texture, 0u) << "the generated @font.png";
        test_gl_pixel_projection(kW, kH);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Draws one text at (x, y) pixels, kLine pixels per line.
    static void draw(float x, float y, float r, float g, float b, const char *text) {
        glLoadIdentity();
        glTranslatef(x, y, 0);
        // The scale is given last and so acts first on the vertices: one text unit becomes kLine
        // pixels, and the offset before it stays in plain pixels.
        glScalef(kLine, kLine, 1);
        text_draw_color(r, g, b, 1, text);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
    }
    // Full-height strip from x0 up to but not including x1; the tests' pixel indexing relies on
    // rows without padding.
    static std::vector<unsigned char> region(int x0, int x1) {
        return test_gl_read_rgb(x0, 0, x1 - x0, kH);
    }
    static int px(float line_units) { return (int)std::lround(line_units * kLine); }
};
TestFolder *Fonts::home = nullptr;

TEST(FontGrid, CellsBandsWrapAndMarkersAreCleared) {
    // 8 x 6: band one has markers at x = 0, 3, 5 (5 ends it), band two starts
    // at row 3 with markers at x = 0 and 4 (4 ends it).
    const unsigned char marker[4] = {1, 2, 3, 255};
    std::vector<unsigned char> px(8 * 6 * 4, 0);
    // The filling differs from the marker and is half transparent, so an untouched pixel can be
    // told from a cleared marker.
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 3] = 128;
    for (auto [x, y] : {std::pair{0, 0}, {3, 0}, {5, 0}, {0, 3}, {4, 3}})
        memcpy(&px[((size_t)y * 8 + x) * 4], marker, 4);
    TestFolder dir;
    test_write_file(dir.path + "grid.q7", q7_encode(px, 8, 6));
    Font f;
    font_load(&f, (dir.path + "grid.q7").c_str(), "abcd");
    ASSERT_NE(f.pixels, nullptr);
    // Four characters meet three cells: 'd' starts again at the first cell and shares the box of
    // 'a'. The marker that ends a band opens no cell of its own.
    struct Case {
        char c;
        int x0, y0, x1, y1;
    } cases[] = {{'a', 0, 0, 3, 3}, {'b', 3, 0, 5, 3}, {'c', 0, 3, 4, 6}, {'d', 0, 0, 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.c);
        const float *g = f.glyph[(unsigned char)c.c];
        EXPECT_FLOAT_EQ(g[0], c.x0 / 8.0f);
        EXPECT_FLOAT_EQ(g[1], c.y0 / 6.0f);
        EXPECT_FLOAT_EQ(g[2], c.x1 / 8.0f);
        EXPECT_FLOAT_EQ(g[3], c.y1 / 6.0f);
        // An advance is the cell's width over its height, in line heights: 'b' is 5 - 3 = 2 pixels
        // wide and 3 high, giving 2/3, and 'c' gives 4/3.
        EXPECT_FLOAT_EQ(f.advance[(unsigned char)c.c], (float)(c.x1 - c.x0) / (c.y1 - c.y0));
    }
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)' '], 2.0f / 3.0f) << "the space takes '-', absent here";
    // A right edge of 0 marks a character without a glyph; 'e' was not in the list given to
    // font_load.
    EXPECT_FLOAT_EQ(f.glyph[(unsigned char)'e'][2], 0.0f);
    for (auto [x, y] : {std::pair{0, 0}, {3, 0}, {5, 0}, {0, 3}, {4, 3}}) {
        const unsigned char *p = &f.pixels[((size_t)y * 8 + x) * 4];
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[3], 0) << x << "," << y;
    }
    EXPECT_EQ(f.pixels[(1 * 8 + 1) * 4], 200) << "glyph pixels stay";
    font_free(&f);

    // Without a file there are no pixels and no glyphs, but the advances still hold their default
    // of 2/3, so widths can be computed.
    Font missing;
    font_load(&missing, (dir.path + "absent.png").c_str(), "abc");
    EXPECT_EQ(missing.pixels, nullptr);
    EXPECT_FLOAT_EQ(missing.advance[(unsigned char)'a'], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(missing.glyph[(unsigned char)'a'][2], 0.0f);
}

TEST_F(Fonts, GeneratedFontHasEveryPrintableGlyph) {
    Font f;
    font_load(&f, "@font.png", kPrintable);
    ASSERT_NE(f.pixels, nullptr);
    EXPECT_EQ(f.width, 1024);
    for (const char *p = kPrintable; *p; p++) {
        SCOPED_TRACE(*p);
        const float *g = f.glyph[(unsigned char)*p];
        EXPECT_LT(g[0], g[2]);
        EXPECT_LT(g[1], g[3]);
        // Glyph boxes are stored as fractions of the texture, so they are scaled back to pixels
        // before being compared with the 64-pixel band.
        float cell_w = (g[2] - g[0]) * f.width, cell_h = (g[3] - g[1]) * f.height;
        EXPECT_FLOAT_EQ(cell_h, 64.0f) << "one band is one 64-pixel line";
        EXPECT_NEAR(f.advance[(unsigned char)*p], cell_w / cell_h, 1e-5);
        EXPECT_GT(f.advance[(unsigned char)*p], 0.1f);
        EXPECT_LT(f.advance[(unsigned char)*p], 1.2f);
    }
    // Proportional, with tabular digits.
    EXPECT_GT(f.advance[(unsigned char)'W'], 2 * f.advance[(unsigned char)'i']);
    // Equal digit advances keep a changing number, such as a running time, from shifting sideways.
    for (char d = '1'; d <= '9'; d++) EXPECT_FLOAT_EQ(f.advance[(unsigned char)d], f.advance[(unsigned char)'0']);
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)' '], f.advance[(unsigned char)'-']);
    EXPECT_FLOAT_EQ(f.glyph[(unsigned char)' '][2], 0.0f);
    // No marker colour survives, and glyphs have ink.
    size_t opaque = 0;
    // Opaque magenta is the marker colour of the generated grid, and a pixel left over would show
    // as a dot beside a glyph. The same pass counts fully opaque pixels, so an empty picture
    // cannot pass.
    for (size_t i = 0; i < (size_t)f.width * f.height * 4; i += 4) {
        ASSERT_FALSE(f.pixels[i] == 255 && f.pixels[i + 1] == 0 && f.pixels[i + 2] == 255 && f.pixels[i + 3] == 255);
        opaque += f.pixels[i + 3] == 255;
    }
    EXPECT_GT(opaque, 5000u);
    font_free(&f);

    for (const char *name : {"@numbers.png", "@numbers-condensed.png"}) {
        SCOPED_TRACE(name);
        Font n;
        font_load(&n, name, "0123456789");
        ASSERT_NE(n.pixels, nullptr);
        for (char d = '0'; d <= '9'; d++) EXPECT_GT(n.glyph[(unsigned char)d][2], n.glyph[(unsigned char)d][0]);
        // Cells are filled band by band, so the last digit lying at the very top means that all
        // ten share the first band.
        EXPECT_FLOAT_EQ(n.glyph[(unsigned char)'9'][1], 0.0f) << "one band";
        font_free(&n);
    }
}

TEST_F(Fonts, TextWidthOfTabsBreaksAndEscapes) {
    auto adv = [](char c) { return text_char_advance(c); };
    const float s = adv(' ');
    // Tab stops lie every 8 space widths: after "A" the pen moves to 8 s, and from exactly 8 s on
    // to 16 s. A line break starts the width again, so the result is that of the last line and not
    // of the widest. An escape sequence runs to its closing letter, or to the end of the text if
    // none comes, and adds nothing.
    struct Case {
        const char *text;
        float width;
    } cases[] = {
        {"", 0},
        {"A", adv('A')},
        {"AB", adv('A') + adv('B')},
        {"A\tB", 8 * s + adv('B')},
        {"        \tB", 16 * s + adv('B')},  // a tab on a stop moves a full 8 on
        {"AB\rC", adv('C')},
        {"AB\nC", adv('C')},
        {"\033[1;31mA", adv('A')},
        {"\033[2JA\033[0m", adv('A')},
        {"\033[1m\033[32mAB", adv('A') + adv('B')},
        {"A\033[", adv('A')},  // ends inside a sequence
        {"A\033[12;3", adv('A')},
        {"   ", 3 * s},
        {"\x01\xc8", 4.0f / 3.0f},  // not in the font: 2/3 each
    };
    for (const Case &c : cases) EXPECT_FLOAT_EQ(text_width(c.text), c.width) << c.text;
}

TEST_F(Fonts, ColourCodesPickThePalette) {
    // The expected bytes are the colour times 255: the dark palette entries use 0.75, so 191, and
    // bold turns 0.5 into 0.75, which gives 191 again. The callers' blue in some cases tells a
    // palette colour from one that was merely passed through.
    struct Case {
        const char *text;
        float r, g, b;
        int er, eg, eb;  // brightest pixel of the glyph
    } cases[] = {
        {"H", 1, 1, 1, 255, 255, 255},
        {"\033[1;31mH", 1, 1, 1, 255, 0, 0},       // bright red, palette 9
        {"\033[31mH", 1, 1, 1, 191, 0, 0},         // palette 1
        {"\033[1m\033[32mH", 0, 0, 1, 0, 255, 0},  // both applied
        {"\033[32m\033[0mH", 0, 0, 1, 0, 0, 255},  // reset to the caller's colour
        {"\033[1mH", 0.5f, 0.5f, 0.5f, 191, 191, 191},  // bold raises by 0.25
        {"\033[2JH", 1, 0, 0, 255, 0, 0},          // not a colour code
        {"\033[44mH", 1, 1, 0, 255, 255, 0},       // background codes only in the shadow pass
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        glClear(GL_COLOR_BUFFER_BIT);
        draw(10, 50, c.r, c.g, c.b, c.text);
        std::vector<unsigned char> rgb = region(0, kW);
        Ink ink = ink_of(rgb, kW, kH);
        ASSERT_TRUE(ink.any());
        // The pen starts at x = 10, so an H beginning further right than half its advance would
        // mean that the escape characters had moved it.
        EXPECT_LT(ink.x0, 10 + px(text_char_advance('H')) / 2) << "the sequence itself takes no room";
        std::vector<int> best = brightest(rgb);
        EXPECT_NEAR(best[0], c.er, 1);
        EXPECT_NEAR(best[1], c.eg, 1);
        EXPECT_NEAR(best[2], c.eb, 1);
    }
}

TEST_F(Fonts, RenderedLineSitsWhereItsWidthSays) {
    const char *text = "Kavrix 450";
    draw(20, 100, 1, 1, 1, text);
    std::vector<unsigned char> rgb = region(0, kW);
    Ink ink = ink_of(rgb, kW, kH);
    ASSERT_TRUE(ink.any());
    // Ties the drawing to text_width: both have to add up the same advances, or aligned text would
    // end in the wrong place. The slack allowed below is 96 / 8 = 12 pixels on the left and 96 / 6
    // = 16 on the right, for the blank margins within the cells.
    const int right = 20 + px(text_width(text));
    // Ink within the line box, starting at the pen and ending just before the
    // last advance runs out.
    EXPECT_GE(ink.x0, 20);
    EXPECT_LE(ink.x0, 20 + kLine / 8);
    EXPECT_LE(ink.x1, right);
    EXPECT_GE(ink.x1, right - kLine / 6);
    EXPECT_GE(ink.y0, 100);
    EXPECT_LE(ink.y1, 100 + kLine);
    EXPECT_GT(ink.y1 - ink.y0, kLine / 2) << "capitals and digits fill most of the line";
    EXPECT_EQ(brightest(rgb), (std::vector<int>{255, 255, 255}));
    // The gap of the space: a column range with no ink between "Kavrix" and "450".
    const int gap_mid = 20 + px(text_width("Kavrix ")) - px(text_char_advance(' ')) / 2;
    for (int y = 0; y < kH; y++) {
        const unsigned char *p = &rgb[((size_t)y * kW + gap_mid) * 3];
        ASSERT_EQ(p[0] | p[1] | p[2], 0) << y;
    }
}

TEST_F(Fonts, LineFeedGoesOneLineDownAndBlanksDrawNothing) {
    // With the first line at y = 140 and 96 pixels per line, the second spans 44 to 140. The first
    // reaches up to 236 and still fits the 256 rows.
    draw(10, 140, 1, 1, 1, "AB\nC");
    std::vector<unsigned char> rgb = region(0, kW);
    // "C" below: its ink lies in [40, 140), starting at the left edge.
    Ink lower = ink_of(std::vector<unsigned char>(rgb.begin(), rgb.begin() + (size_t)kW * 140 * 3), kW, 140);
    // Rows are stored from the bottom of the window up, so the first 140 rows hold just what lies
    // below the first line.
    ASSERT_TRUE(lower.any());
    EXPECT_LT(lower.x0, 10 + kLine / 8);
    // The ink may be no wider than one 'C', so neither 'A' nor 'B' has slipped to the lower line.
    EXPECT_LT(lower.x1, 10 + px(text_char_advance('C')));

    glClear(GL_COLOR_BUFFER_BIT);
    draw(10, 50, 1, 1, 1, "   \t  ");
    // Unknown bytes move the pen by 2/3 each but draw nothing. The three draws go to the same
    // empty picture, so one read at the end covers them all.
    draw(10, 50, 1, 1, 1, "\x01\x02\xc8\xff");  // not in the font: nothing shows
    draw(10, 50, 1, 1, 1, "");
    EXPECT_FALSE(ink_of(region(0, kW), kW, kH).any());
}

TEST_F(Fonts, ShadowedAndAlignedVariants) {
    glLoadIdentity();
    glTranslatef(0, 50, 0);
    glScalef(kLine, kLine, 1);
    text_draw_right_shadowed(1, 1, 1, 1, 6.0f, "88");
    glDisable(GL_BLEND);
    Ink right = ink_of(region(0, kW), kW, kH);
    ASSERT_TRUE(right.any());
    // The text ends at 6 x 96 = 576 pixels, and 1/16 of a line, 6 pixels, is allowed on top for
    // the shadow's offset.
    EXPECT_LE(right.x1, px(6.0f) + px(1.0f / 16));
    EXPECT_GT(right.x1, px(6.0f) - kLine / 4);

    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(0, 50, 0);
    glScalef(kLine, kLine, 1);
    text_draw_centered(1, 1, 1, 1, 0.0f, 6.0f, "0");
    glDisable(GL_BLEND);
    Ink centred = ink_of(region(0, kW), kW, kH);
    ASSERT_TRUE(centred.any());
    // Centred between 0 and 6 units the digit's middle falls at 3 x 96 = 288 pixels, give or take
    // 9.6, since a glyph need not sit exactly in the middle of its cell.
    EXPECT_NEAR((centred.x0 + centred.x1) / 2.0, px(3.0f), kLine / 10.0);

    // The shadow is drawn below right of the text, darker.
    glClear(GL_COLOR_BUFFER_BIT);
    // A black shadow cannot be seen on black, so this part draws on white. The clear colour is put
    // back right after the clear, for whatever clears next.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    glLoadIdentity();
    glTranslatef(10, 50, 0);
    glScalef(kLine, kLine, 1);
    text_draw_shadowed(1, 1, 1, 1, "l");
    glDisable(GL_BLEND);
    std::vector<unsigned char> rgb = region(0, kW);
    int darkest = 255;
    for (size_t i = 0; i < rgb.size(); i += 3) darkest = std::min<int>(darkest, rgb[i]);
    // Half of 255 shines through the shadow, about 128, while the white text leaves the ground at
    // 255; the darkest pixel therefore belongs to the shadow alone.
    EXPECT_NEAR(darkest, 128, 2) << "black at half alpha over white";
}

TEST_F(Fonts, DigitsRasteriseCentredAndCondenseWhenWide) {
    ASSERT_NE(font_numbers.pixels, nullptr);
    ASSERT_NE(font_numbers_condensed.pixels, nullptr);
    auto raster = [](const char *text, Ink *ink) {
        std::vector<unsigned char> img(128 * 128 * 4, 0);
        // White with alpha 0 to begin with, so the ink is found by its alpha and not by its
        // colour.
        for (size_t i = 0; i < img.size(); i += 4) img[i] = img[i + 1] = img[i + 2] = 255;
        text_raster_rgba(img.data(), 128, 128, 0, 0, 0, 1, text);
        *ink = Ink();
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                if (img[((size_t)y * 128 + x) * 4 + 3] > 0) {
                    ink->x0 = std::min(ink->x0, x), ink->x1 = std::max(ink->x1, x);
                    ink->y0 = std::min(ink->y0, y), ink->y1 = std::max(ink->y1, y);
                    ink->count++;
                }
        return img;
    };
    Ink two, three;
    std::vector<unsigned char> img = raster("47", &two);
    ASSERT_TRUE(two.any());
    EXPECT_NEAR((two.x0 + two.x1) / 2.0, 64, 4);
    EXPECT_NEAR((two.y0 + two.y1) / 2.0, 64, 8);
    // Full coverage is black at alpha 1 x 1.
    bool solid = false;
    // One pixel has to be both black and fully opaque; either alone could come from the white
    // start or from a partly covered edge.
    for (size_t i = 0; i < img.size(); i += 4) solid = solid || (img[i] == 0 && img[i + 3] == 255);
    EXPECT_TRUE(solid);

    raster("888", &three);
    ASSERT_TRUE(three.any());
    EXPECT_GT(three.x0, 2) << "three digits are condensed to fit";
    EXPECT_LT(three.x1, 125);
    // Compares the room per digit, the ink width divided by the number of digits: three digits
    // must come out narrower than two, and not merely be cut off at the border.
    EXPECT_LT((three.x1 - three.x0) / 3.0, (two.x1 - two.x0) / 2.0);
}

TEST_F(Fonts, NumberPlateTakesItsColoursAndFadesAtTheEdge) {
    const float background[3] = {255, 255, 0}, digits[3] = {0, 0, 200};
    TextureId id = tex_number_plate("7", 64, 64, background, digits);
    ASSERT_NE(id, 0u);
    std::vector<unsigned char> px(64 * 64 * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows are packed without padding, matching the plain index y x 64 + x used below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    bool fg = false;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const unsigned char *p = &px[((size_t)y * 64 + x) * 4];
            if (x == 0 || y == 0 || x == 63 || y == 63) {
                ASSERT_EQ(p[3], 0);
                // The AND of the three channels is 255 only if each of them is, so the outermost
                // pixels are transparent white, not the yellow of the plate.
                ASSERT_EQ(p[0] & p[1] & p[2], 255);
            } else if (p[3] == 255) {
                fg = fg || (p[0] == 0 && p[1] == 0 && p[2] == 200);
            }
        }
    EXPECT_TRUE(fg) << "the digit carries the foreground";
    // Pixel (2, 2) lies inside the border but outside the digit: it has the background's colour
    // although its alpha is 0, so a test of alpha alone would not tell it from the border.
    const unsigned char *empty = &px[(2 * 64 + 2) * 4];
    EXPECT_EQ(empty[0], 255);
    EXPECT_EQ(empty[1], 255);
    EXPECT_EQ(empty[2], 0) << "empty plate pixels carry the background";
    EXPECT_EQ(empty[3], 0);
    GLuint name = id;
    // tex_number_plate leaves the texture to its caller, so the test deletes it.
    glDeleteTextures(1, &name);
}

}  // namespace
