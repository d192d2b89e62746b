// The overlay projection and the loading screen on a real context: extents
// for wide, 4:3 and tall windows, the projection matrix, the title picture
// covering the view and cropped the right way, the status line with its log
// line, and the build stamp. KV_TEST_SHOTS (a folder) keeps screenshots.
#include "core/font.h"
#include "core/image_png.h"
#include "core/overlay.h"
#include "core/texture.h"
#include "tests/support/files.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int kWindowW = 1000, kWindowH = 750;

TEST(ViewExtentsFor, WideWindowsKeepTheVerticalExtentOf43) {
    const float t55 = std::tan(55.0f * 3.14159265358979f / 180.0f);
    struct Case {
        float w, h, ex, ey;
    } cases[] = {
        {1280, 720, 0.75f * t55 * 16 / 9, 0.75f * t55},
        {640, 480, t55, 0.75f * t55},
        {600, 800, t55, t55 * 800 / 600},  // narrower: the horizontal extent stays
        {1000, 500, 0.75f * t55 * 2, 0.75f * t55},
    };
    for (const Case &c : cases) {
        ViewExtents e = view_extents_for(c.w, c.h, 110);
        EXPECT_NEAR(e.extent_x, c.ex, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(e.extent_y, c.ey, 1e-5) << c.w << "x" << c.h;
    }
}

class Overlay : public ::testing::Test {
protected:
    static TestFolder *home;
    static void SetUpTestSuite() {
        home = new TestFolder();
        test_use_roots(home->path, KV_GAME_DIR);
        if (!test_gl_window(kWindowW, kWindowH)) return;
        font_load_all();
        title_texture = tex_load("!@title.png");
    }
    static void TearDownTestSuite() {
        font_free(&font_main);
        font_free(&font_numbers);
        font_free(&font_numbers_condensed);
        tex_reset_for_tests();
        delete home;
    }
    void SetUp() override {
        if (!test_gl_window(kWindowW, kWindowH)) GTEST_SKIP() << "no display";
        ASSERT_NE(title_texture, 0u) << "the generated @title.png";
    }
    // Draws the screen into the lower-left w x h pixels and reads them back.
    static std::vector<unsigned char> screen(int w, int h, const char *message, const char *shot) {
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        view_set_projection((float)w, (float)h, 90);
        loading_screen_draw(message);
        std::vector<unsigned char> rgb = test_gl_read_rgb(0, 0, w, h);
        if (const char *dir = getenv("KV_TEST_SHOTS"))
            image_write_png_rgb_flipped((std::string(dir) + "/" + shot).c_str(), rgb.data(), w, h);
        return rgb;
    }
    static const unsigned char *at(const std::vector<unsigned char> &rgb, int w, int x, int y_from_top, int h) {
        return &rgb[((size_t)(h - 1 - y_from_top) * w + x) * 3];
    }
};
TestFolder *Overlay::home = nullptr;

TEST_F(Overlay, ProjectionMatrixAndViewport) {
    view_near_plane = 0.5f;
    view_set_projection(800, 450, 100);
    ViewExtents e = view_extents_for(800, 450, 100);
    EXPECT_FLOAT_EQ(view_extents.extent_x, e.extent_x);
    float m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_NEAR(m[0], 1 / e.extent_x, 1e-4) << "the frustum's sides are the extents at z = -1";
    EXPECT_NEAR(m[5], 1 / e.extent_y, 1e-4);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 800);
    EXPECT_EQ(vp[3], 450);
    view_near_plane = 0.25f;
}

// The title picture as read by the game, for comparing with the screen.
struct Title {
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    Title() { image_load("!@title.png", &px, &w, &h); }
    const unsigned char *at(double u, double v) const {
        int x = std::min(w - 1, std::max(0, (int)(u * w))), y = std::min(h - 1, std::max(0, (int)(v * h)));
        return px + ((size_t)y * w + x) * 4;
    }
};

void expect_near_colour(const unsigned char *screen, const unsigned char *title, const char *where) {
    for (int k = 0; k < 3; k++) EXPECT_NEAR(screen[k], title[k], 40) << where << " channel " << k;
}

TEST_F(Overlay, TitleCoversATwoToOneWindowExactly) {
    const int w = 1000, h = 500;
    std::vector<unsigned char> rgb = screen(w, h, "", "loading-2to1.png");
    Title t;
    ASSERT_NE(t.px, nullptr);
    // Sky at the top corners, dirt at the bottom: the picture's own corners.
    expect_near_colour(at(rgb, w, 30, 30, h), t.at(0.03, 0.06), "top left");
    expect_near_colour(at(rgb, w, w - 30, 200, h), t.at(0.97, 0.4), "right");
    expect_near_colour(at(rgb, w, 30, h - 30, h), t.at(0.03, 0.94), "bottom left");
    expect_near_colour(at(rgb, w, w / 2, 160, h), t.at(0.5, 0.32), "middle");
    // No clear colour (magenta) shows anywhere.
    for (size_t i = 0; i < rgb.size(); i += 3) ASSERT_FALSE(rgb[i] == 255 && rgb[i + 1] == 0 && rgb[i + 2] == 255);
}

TEST_F(Overlay, NarrowWindowsCropTheSidesWideOnesTheTop) {
    Title t;
    {
        // 4:3: the middle two thirds of the picture's width show.
        const int w = 800, h = 600;
        std::vector<unsigned char> rgb = screen(w, h, "", "loading-4to3.png");
        expect_near_colour(at(rgb, w, 2, 300, h), t.at(1.0 / 6 + 0.002, 0.5), "left edge");
        expect_near_colour(at(rgb, w, w - 3, 300, h), t.at(5.0 / 6 - 0.002, 0.5), "right edge");
    }
    {
        // 2.5:1: the full width shows and the middle 80 % of the height.
        const int w = 1000, h = 400;
        std::vector<unsigned char> rgb = screen(w, h, "", "loading-wide.png");
        expect_near_colour(at(rgb, w, 500, 2, h), t.at(0.5, 0.1 + 0.004), "top edge");
        expect_near_colour(at(rgb, w, 500, h - 3, h), t.at(0.5, 0.9 - 0.004), "bottom edge");
    }
}

TEST_F(Overlay, MessageLineAndBuildStamp) {
    test_gl_log_take();
    const int w = 1000, h = 750;
    std::vector<unsigned char> with = screen(w, h, "Loading track...", "loading-message.png");
    std::string log = test_gl_log_take();
    EXPECT_NE(log.find("] Loading track...\n"), std::string::npos) << log;

    std::vector<unsigned char> without = screen(w, h, "", "loading-plain.png");
    EXPECT_EQ(test_gl_log_take().find("Loading"), std::string::npos) << "an empty message logs nothing";

    // The status line: white text in the first of 25 lines, at the left.
    const int line = h / 25;
    int white = 0, changed_below = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w / 2; x++) {
            const unsigned char *a = at(with, w, x, y, h), *b = at(without, w, x, y, h);
            bool differs = a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
            if (y < line) white += a[0] == 255 && a[1] == 255 && a[2] == 255 && differs;
            else changed_below += differs;
        }
    EXPECT_GT(white, 50);
    EXPECT_EQ(changed_below, 0) << "the message stays on its line";

    // The build stamp: grey glyph pixels in the bottom 1/32 of the height,
    // ending at the right edge.
    int grey = 0, right_most = 0;
    for (int y = h - h / 32; y < h; y++)
        for (int x = w / 2; x < w; x++) {
            const unsigned char *p = at(without, w, x, y, h);
            if (std::abs(p[0] - p[1]) <= 3 && std::abs(p[1] - p[2]) <= 3 && p[0] >= 150 && p[0] <= 200) {
                grey++;
                right_most = std::max(right_most, x);
            }
        }
    EXPECT_GT(grey, 30);
    EXPECT_GT(right_most, w - h / 32);
}

}  // namespace
