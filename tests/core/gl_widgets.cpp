// Widgets drawn on Mesa (Xvfb): a button's recorded rectangle lines up with
// its drawn box minus the border, the theme colours blend as they should, a
// slider's bar and fill sit where its recorded bar says and a click there
// gives the value under the mouse, and the text field's caret covers the
// character it stands on.
#include "core/font.h"
#include "core/overlay.h"
#include "core/widgets.h"
#include "platform/vexa.h"
#include "shell/main_loop.h"
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

// 7:4, wider than 4:3, with 16 pixels per layout unit: the border is 2 pixels.
const int kW = 896, kH = 512;

struct GlWidgets : ::testing::Test {
    static VexaWindow *w;
    Font saved_font;
    std::vector<unsigned char> px;

    static void SetUpTestSuite() {
        w = vexa_gl_open("Kavrix widget test", kW, kH, 24 | VEXA_WINDOW_FIXED_SIZE, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr) << vexa_last_error();
    }
    static void TearDownTestSuite() {
        if (w)
            vexa_gl_close(w);
        w = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(w, nullptr);
        // No glyph texture, so only boxes are drawn; every character is half
        // a line wide.
        saved_font = font_main;
        font_main.texture = 0;
        for (float &a : font_main.advance)
            a = 0.5f;
        menu_keys.cursor_left = VEXA_MOUSE_LEFT;
    }
    void TearDown() override { font_main = saved_font; }

    // Begins a frame cleared to black with the game's projection.
    void begin() {
        VexaFrame *f = vexa_gl_begin_frame(w);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->width, kW);
        ASSERT_EQ(f->height, kH);
        window_width = f->width;
        window_height = f->height;
        view_set_projection((float)kW, (float)kH, 110.0f);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void end() {
        px.assign((size_t)kW * kH * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        vexa_gl_end_frame(w);
    }
    // Red channel at window pixel (x, y), y from the top (all boxes are grey).
    int at(int x, int y) const { return px[((size_t)(kH - 1 - y) * kW + x) * 3]; }
};
VexaWindow *GlWidgets::w = nullptr;

// Grey g at alpha a over black, once and then again over itself.
int once(float g, float a) { return (int)std::lround(g * a * 255); }
int twice(float g, float a) { return (int)std::lround((g * a * (1 - a) + g * a) * 255); }

TEST_F(GlWidgets, ButtonRectangleIsTheBoxWithoutItsBorder) {
    UiButton normal = {"Back", {}}, focused = {"Start", {}};
    float cur[2], ps[2];
    begin();
    ui_begin(32.0f, 0.0f, -(ui_border + 1.0f), cur, ps);
    ui_button(&normal, 0, cur, ps, ui_widget_width, 0.0f);
    ui_advance(cur, ps, 0.0f, -2.0f);
    ui_button(&focused, 1, cur, ps, ui_widget_width, 0.0f);
    ui_end();
    end();

    // The area starts 106.67 px in; the first row spans y 2..18.
    EXPECT_EQ(ps[0], 16.0f);
    EXPECT_EQ(normal.rect.x0, 106);
    EXPECT_EQ(normal.rect.y0, 2);
    EXPECT_EQ(normal.rect.x1, 346);
    EXPECT_EQ(normal.rect.y1, 18);
    EXPECT_EQ(focused.rect.y0, 34);
    EXPECT_EQ(focused.rect.y1, 50);

    struct Look {
        const UiButton *b;
        float grey, alpha;
    };
    const Look looks[] = {{&normal, 0.5f, 0.25f}, {&focused, 0.9f, 0.8f}};
    for (const Look &l : looks) {
        SCOPED_TRACE(l.b->label);
        const UiRect r = l.b->rect;
        const int my = (r.y0 + r.y1) / 2, mx = (r.x0 + r.x1) / 2;
        // Every pixel that can be hit shows the inside of the box.
        for (int x = r.x0 + 1; x < r.x1; x++)
            ASSERT_NEAR(at(x, my), once(l.grey, l.alpha), 1) << "x " << x;
        for (int y = r.y0 + 1; y < r.y1; y++)
            ASSERT_NEAR(at(mx, y), once(l.grey, l.alpha), 1) << "y " << y;
        // The 2-pixel border lies outside the rectangle and is drawn twice.
        for (int x : {r.x0 - 1, r.x1 + 2})
            EXPECT_NEAR(at(x, my), twice(l.grey, l.alpha), 1) << "x " << x;
        for (int y : {r.y0 - 1, r.y1 + 1})
            EXPECT_NEAR(at(mx, y), twice(l.grey, l.alpha), 1) << "y " << y;
        EXPECT_EQ(at(r.x0 - 3, my), 0);
        EXPECT_EQ(at(r.x1 + 3, my), 0);
    }
    EXPECT_EQ(at((normal.rect.x0 + normal.rect.x1) / 2, 26), 0) << "nothing between the rows";
}

TEST_F(GlWidgets, SliderBarFillAndClick) {
    SettingFloat laps = {"Laps", 10.0, 1.0, 0.0, 40.0, {}, 0, 0};
    float cur[2], ps[2];
    begin();
    ui_begin(32.0f, 0.0f, -(ui_border + 1.0f), cur, ps);
    ui_slider(&laps, 0, cur, ps, 30.0f, 0.0f, 0.4f);
    ui_end();
    end();

    // Bar from layout 12.125 to 30 past the area's left edge at 6.667 units.
    EXPECT_EQ(laps.bar_x0, 300);
    EXPECT_EQ(laps.bar_x1, 586);
    EXPECT_EQ(laps.rect.x0, 106);
    EXPECT_EQ(laps.rect.x1, 586);
    // A quarter of the bar is filled in the normal text colour over the bar.
    const int y = 10;
    const int filled = (int)std::lround((0.125f * 0.2f + 0.9f * 0.8f) * 255);
    const int fill_end = 300 + (int)((586.67f - 300.67f) * 0.25f);
    EXPECT_NEAR(at(laps.bar_x0 + 2, y), filled, 1);
    EXPECT_NEAR(at(fill_end - 1, y), filled, 1);
    EXPECT_NEAR(at(fill_end + 2, y), once(0.5f, 0.25f), 1);
    EXPECT_NEAR(at(laps.bar_x1 - 1, y), once(0.5f, 0.25f), 1);
    // The bar's border touches the number box, which is black at a quarter.
    EXPECT_NEAR(at(laps.bar_x0 - 1, y), twice(0.5f, 0.25f), 1);
    EXPECT_EQ(at(laps.bar_x0 - 4, y), 0);

    // Clicking the middle of the recorded bar picks the middle of the range.
    mouse_pos[0] = (laps.bar_x0 + laps.bar_x1) / 2;
    mouse_pos[1] = y;
    EXPECT_EQ(ui_slider_key(&laps, VEXA_MOUSE_LEFT), 1);
    EXPECT_EQ(laps.value, 20.0);
}

TEST_F(GlWidgets, CaretCoversTheCharacterItStandsOn) {
    SettingString name = {"Name", 20, "abc", 1, 1, {}};
    float cur[2], ps[2];
    begin();
    ui_begin(32.0f, 0.0f, -(ui_border + 1.0f), cur, ps);
    ui_text_field(&name, 1, cur, ps, 20.0f, 0.0f, 0.5f);
    ui_end();
    end();
    // The field starts at 10.125 units; "a" is half a unit, so the caret
    // block spans 10.625..11.125, pixels 276.7..284.7 from the window's left.
    const int y = 10;
    for (int x = 278; x <= 283; x++)
        EXPECT_EQ(at(x, y), 128) << "x " << x;
    EXPECT_NEAR(at(275, y), once(0.9f, 0.8f), 1);
    EXPECT_NEAR(at(286, y), once(0.9f, 0.8f), 1);

    // Not focused: no caret.
    begin();
    ui_begin(32.0f, 0.0f, -(ui_border + 1.0f), cur, ps);
    ui_text_field(&name, 0, cur, ps, 20.0f, 0.0f, 0.5f);
    ui_end();
    end();
    EXPECT_NEAR(at(280, y), once(0.5f, 0.25f), 1);
}

}  // namespace
