// The widget toolkit without a window: where the layout area and the hit
// rectangles fall for windows of every shape, that hidden widgets and edges
// cannot be hit, the key and mouse handlers of buttons, choices, sliders and
// text fields, and the setting records read from text.
#include "core/font.h"
#include "core/settings.h"
#include "core/widgets.h"
#include "platform/vexa_input.h"
#include "shell/main_loop.h"
#include <gtest/gtest.h>
#include <cmath>

namespace {

const float kB = 0.125f;

// Known key codes and a font whose every character is half a line wide, so
// that widths are exact without loading an image.
struct Widgets : ::testing::Test {
    MenuKeys saved_keys;
    Font saved_font;
    void SetUp() override {
        saved_keys = menu_keys;
        saved_font = font_main;
        menu_keys = {};
        menu_keys.up = VEXA_KEY_BASE + 0x148;
        menu_keys.down = VEXA_KEY_BASE + 0x150;
        menu_keys.left = VEXA_KEY_BASE + 0x14b;
        menu_keys.right = VEXA_KEY_BASE + 0x14d;
        menu_keys.enter = VEXA_KEY_BASE + 0x1c;
        menu_keys.keypad_enter = VEXA_KEY_BASE + 0x11c;
        menu_keys.cursor_left = VEXA_MOUSE_LEFT;
        menu_keys.cursor_right = VEXA_MOUSE_RIGHT;
        for (float &a : font_main.advance)
            a = 0.5f;
        mouse_at(0, 0);
    }
    void TearDown() override {
        menu_keys = saved_keys;
        font_main = saved_font;
    }
    static void mouse_at(int x, int y) {
        mouse_pos[0] = x;
        mouse_pos[1] = y;
    }
};

#define EXPECT_RECT(r, a, b, c, d)                                                                \
    do {                                                                                          \
        EXPECT_EQ((r).x0, a);                                                                     \
        EXPECT_EQ((r).y0, b);                                                                     \
        EXPECT_EQ((r).x1, c);                                                                     \
        EXPECT_EQ((r).y1, d);                                                                     \
    } while (0)

TEST_F(Widgets, MenuKeysAreLookedUpByTheirNames) {
    // The window makes these aliases when it opens; the names are the rest.
    vexa_alias("cursor-left", "Mouse Left");
    vexa_alias("cursor-right", "Mouse Right");
    menu_keys_lookup(nullptr);
    EXPECT_EQ(menu_keys.up, VEXA_KEY_BASE + 0x148);
    EXPECT_EQ(menu_keys.down, VEXA_KEY_BASE + 0x150);
    EXPECT_EQ(menu_keys.left, VEXA_KEY_BASE + 0x14b);
    EXPECT_EQ(menu_keys.right, VEXA_KEY_BASE + 0x14d);
    EXPECT_EQ(menu_keys.enter, VEXA_KEY_BASE + 0x1c);
    EXPECT_EQ(menu_keys.keypad_enter, VEXA_KEY_BASE + 0x11c);
    EXPECT_EQ(menu_keys.esc, VEXA_KEY_BASE + 0x01);
    EXPECT_EQ(menu_keys.pause, VEXA_KEY_BASE + 0x45);
    EXPECT_EQ(menu_keys.cursor_left, (uint32_t)VEXA_MOUSE_LEFT);
    EXPECT_EQ(menu_keys.cursor_right, (uint32_t)VEXA_MOUSE_RIGHT);
    EXPECT_EQ(menu_keys.page_up, VEXA_KEY_BASE + 0x149);
    EXPECT_EQ(menu_keys.page_down, VEXA_KEY_BASE + 0x151);
}

// ---------------------------------------------------------------------------
// Layout and hit rectangles

TEST_F(Widgets, LayoutAreaIsACentred43ColumnOrBand) {
    struct Case {
        int w, h;
        float pixels_per_unit;
        float area_left_px, area_top_px;  // the area's corner in window pixels
    };
    const Case cases[] = {
        {1280, 720, 720 / 32.0f, 160.0f, 0.0f},   // 16:9: full height, sides left over
        {640, 480, 15.0f, 0.0f, 0.0f},            // 4:3 exactly
        {600, 800, 600 * 3 / 128.0f, 0.0f, 175.0f},  // portrait: full width, centred
        {2560, 1080, 1080 / 32.0f, (2560 - 1440) / 2.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        ViewExtents e = view_extents_for((float)c.w, (float)c.h, 110.0f);
        UiLayout l = ui_layout(32.0f, 0.0f, 0.0f, e, c.w, c.h);
        EXPECT_FLOAT_EQ(l.pixel_scale[0], c.pixels_per_unit);
        EXPECT_FLOAT_EQ(l.pixel_scale[1], -c.pixels_per_unit);
        EXPECT_NEAR(l.cursor[0] * l.pixel_scale[0], c.area_left_px, 1e-3);
        EXPECT_NEAR(l.cursor[1] * l.pixel_scale[1], c.area_top_px, 1e-3);
        // The area is 32 units high and 4/3 of that wide in the overlay plane,
        // and its corner sits where the pixels say.
        EXPECT_NEAR(l.unit, c.pixels_per_unit / c.h * 2.0f * e.extent_y, 1e-6);
        EXPECT_NEAR(l.origin[0], -e.extent_x + 2.0f * e.extent_x * c.area_left_px / c.w, 1e-5);
        EXPECT_NEAR(l.origin[1], e.extent_y - 2.0f * e.extent_y * c.area_top_px / c.h, 1e-5);
        EXPECT_EQ(l.origin[2], -1.0f);
    }
}

TEST_F(Widgets, HitRectanglesForKnownWindows) {
    // A 15-unit widget half a unit in from the area's left, on the first
    // menu row (one line plus a border below the top).
    struct Case {
        int w, h;
        UiRect want;
    };
    const Case cases[] = {
        // 22.5 px per unit, area from x 160: x 171.25..508.75, y 2.8125..25.3125
        {1280, 720, {171, 2, 508, 25}},
        // 15 px per unit: x 7.5..232.5, y 1.875..16.875
        {640, 480, {7, 1, 232, 16}},
        // 14.0625 px per unit, area from y 175: x 7.03..217.97, y 176.76..190.82
        {600, 800, {7, 176, 217, 190}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        ViewExtents e = view_extents_for((float)c.w, (float)c.h, 110.0f);
        UiLayout l = ui_layout(32.0f, 0.5f, -(kB + 1.0f), e, c.w, c.h);
        UiRect r = ui_rect_at(l.cursor, l.pixel_scale, 15.0f);
        EXPECT_RECT(r, c.want.x0, c.want.y0, c.want.x1, c.want.y1);
        EXPECT_LT(r.x0, r.x1);
        EXPECT_LT(r.y0, r.y1);
    }
}

TEST_F(Widgets, HiddenWidgetsAndEdgesAreNeverHit) {
    UiRect hidden = {10, 10, 50, 50};
    ui_rect_unset(&hidden);
    EXPECT_RECT(hidden, -1, -1, -1, -1);
    const int spots[][2] = {{-1, -1}, {0, 0}, {-2, -2}, {30, 30}};
    for (const auto &p : spots) {
        mouse_at(p[0], p[1]);
        EXPECT_EQ(ui_mouse_in(&hidden), 0) << p[0] << "," << p[1];
    }

    UiRect r = {10, 20, 30, 40};
    struct Probe {
        int x, y, in;
    };
    const Probe probes[] = {{11, 21, 1}, {29, 39, 1}, {10, 30, 0}, {30, 30, 0},
                            {20, 20, 0}, {20, 40, 0}, {9, 30, 0},  {31, 30, 0}};
    for (const Probe &p : probes) {
        mouse_at(p.x, p.y);
        EXPECT_EQ(ui_mouse_in(&r), p.in) << p.x << "," << p.y;
    }

    // The hover list skips the hidden entry and ends at the null one.
    UiRect a = {0, 0, 10, 10}, b = {0, 0, 100, 100}, after = {0, 0, 200, 200};
    ui_rect_unset(&a);
    const UiRect *list[] = {&a, &b, nullptr, &after};
    mouse_at(5, 5);
    EXPECT_EQ(ui_hit_index(list), 1);
    mouse_at(150, 150);
    EXPECT_EQ(ui_hit_index(list), -1) << "nothing past the end marker";
    const UiRect *empty[] = {nullptr};
    EXPECT_EQ(ui_hit_index(empty), -1);
}

// ---------------------------------------------------------------------------
// Key handlers

TEST_F(Widgets, ButtonActivation) {
    UiButton button = {"Back", {10, 10, 100, 30}};
    struct Case {
        uint32_t key;
        int mx, my;
        int want;
    };
    const Case cases[] = {
        {menu_keys.enter, 0, 0, 1},      {menu_keys.keypad_enter, 0, 0, 1},
        {' ', 0, 0, 1},                  {VEXA_MOUSE_LEFT, 50, 20, 1},
        {VEXA_MOUSE_LEFT, 5, 20, 0},     {VEXA_MOUSE_LEFT, 10, 20, 0},
        {VEXA_MOUSE_RIGHT, 50, 20, 0},   {13, 0, 0, 0},
        {menu_keys.right, 50, 20, 0},    {0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        mouse_at(c.mx, c.my);
        EXPECT_EQ(ui_button_key(&button, c.key), c.want) << std::hex << c.key << " at " << c.mx;
    }
    ui_rect_unset(&button.rect);
    mouse_at(-1, -1);
    EXPECT_EQ(ui_button_key(&button, VEXA_MOUSE_LEFT), 0) << "a hidden button cannot be clicked";
}

TEST_F(Widgets, KeysFromAnUnsetTableMatchNothing) {
    menu_keys = {};
    SettingChoice c = {"Laps", nullptr, 3, 1, {0, 0, 10, 10}};
    UiButton b = {"x", {0, 0, 10, 10}};
    EXPECT_EQ(ui_button_key(&b, 0), 0);
    EXPECT_EQ(ui_choice_key(&c, 0), 0);
    EXPECT_EQ(c.value, 1);
}

TEST_F(Widgets, ChoiceStepsAndWraps) {
    static const char *const opts[] = {"Novice", "Amateur", "Expert"};
    struct Case {
        int from;
        uint32_t key;
        int mx;
        int to;
    };
    const Case cases[] = {
        {2, menu_keys.right, 0, 0},      {0, menu_keys.left, 0, 2},   {1, menu_keys.enter, 0, 2},
        {2, menu_keys.keypad_enter, 0, 0}, {0, ' ', 0, 1},           {0, VEXA_MOUSE_LEFT, 50, 1},
        {0, VEXA_MOUSE_LEFT, 500, 0},    {1, menu_keys.up, 0, 1},     {1, 'a', 0, 1},
        {7, menu_keys.left, 0, 0},  // out of range from elsewhere still ends in range
    };
    for (const Case &c : cases) {
        SettingChoice ch = {"Robot Skill", opts, 3, c.from, {10, 10, 100, 30}};
        mouse_at(c.mx, 20);
        ui_choice_key(&ch, c.key);
        EXPECT_EQ(ch.value, c.to) << c.from << " key " << std::hex << c.key;
    }
    SettingChoice none = {"Empty", opts, 0, 0, {0, 0, 1, 1}};
    EXPECT_EQ(ui_choice_key(&none, menu_keys.right), 0);
    EXPECT_EQ(none.value, 0) << "no options: nothing to select";
    EXPECT_STREQ(setting_choice_text(&none), "");
}

struct Slider : Widgets {
    // Min 0, max 40, step 1 over a 200-pixel bar from x 100; the widget's
    // rectangle covers the bar and its label.
    SettingFloat s = {"Laps", 5.0, 1.0, 0.0, 40.0, {20, 10, 400, 30}, 100, 300};
    int click(int x, uint32_t key = VEXA_MOUSE_LEFT) {
        mouse_at(x, 20);
        return ui_slider_key(&s, key);
    }
};

TEST_F(Slider, ClicksMapAlongTheBar) {
    struct Case {
        int x;
        double want;  // -1: unchanged
    };
    const Case cases[] = {
        {150, 10},  // 50 px in
        {90, 0},    // 10 px left: within reach, clamped
        {80, -1},   // 20 px left: out of reach
        {85, 0},    // exactly 15 px left still reaches
        {300, 40},  {315, 40}, {316, -1},
        {102, 0},   // 0.4 rounds down
        {103, 1},   // 0.6 rounds up
    };
    for (const Case &c : cases) {
        for (uint32_t key : {(uint32_t)VEXA_MOUSE_LEFT, (uint32_t)UI_KEY_DRAG}) {
            s.value = 5.0;
            click(c.x, key);
            EXPECT_EQ(s.value, c.want < 0 ? 5.0 : c.want) << "x " << c.x << " key " << key;
        }
    }
    s.value = 5.0;
    mouse_at(150, 5);
    EXPECT_EQ(ui_slider_key(&s, VEXA_MOUSE_LEFT), 0) << "above the widget";
    EXPECT_EQ(click(150, VEXA_MOUSE_RIGHT), 0);
    EXPECT_EQ(s.value, 5.0);
    ui_rect_unset(&s.rect);
    EXPECT_EQ(click(150), 0) << "hidden slider";
    EXPECT_EQ(s.value, 5.0);
}

TEST_F(Slider, ArrowsStepInSinglePrecisionWithinRange) {
    SettingFloat h = {"1st Person Height", 0.0, 0.1, 0.0, 0.35, {0, 0, 1, 1}, 0, 1};
    ui_slider_key(&h, menu_keys.right);
    EXPECT_EQ(h.value, (double)0.1f);
    for (int i = 0; i < 5; i++)
        ui_slider_key(&h, menu_keys.right);
    EXPECT_EQ(h.value, (double)0.35f) << "the bound is rounded to single precision";
    EXPECT_EQ(ui_slider_key(&h, menu_keys.right), 0) << "already at the top";
    h.value = 0.05;
    ui_slider_key(&h, menu_keys.left);
    EXPECT_EQ(h.value, 0.0);
    EXPECT_EQ(ui_slider_key(&h, menu_keys.up), 0);
    EXPECT_EQ(ui_slider_key(&h, 'x'), 0);
}

TEST_F(Slider, DegenerateBarsAndStepsNeverGiveNaN) {
    struct Case {
        const char *what;
        double step, min, max;
        int bar_x0, bar_x1;
        double want;  // after a click at x 150 (-1: unchanged)
    };
    const Case cases[] = {
        {"bar never drawn", 1.0, 0.0, 40.0, 0, 0, -1},
        {"bar of no width", 1.0, 0.0, 40.0, 150, 150, -1},
        {"bar drawn backwards", 1.0, 0.0, 40.0, 300, 100, -1},
        {"step 0 is continuous", 0.0, 0.0, 40.0, 100, 300, 10},
        {"negative step", -1.0, 0.0, 40.0, 100, 300, 10},
        {"NaN step", NAN, 0.0, 40.0, 100, 300, 10},
        {"empty range", 1.0, 7.0, 7.0, 100, 300, 7},
    };
    for (const Case &c : cases) {
        s = {"x", 5.0, c.step, c.min, c.max, {20, 10, 400, 30}, c.bar_x0, c.bar_x1};
        click(150);
        EXPECT_FALSE(std::isnan(s.value)) << c.what;
        EXPECT_EQ(s.value, c.want < 0 ? 5.0 : c.want) << c.what;
        for (uint32_t key : {menu_keys.left, menu_keys.right})
            ui_slider_key(&s, key);
        EXPECT_FALSE(std::isnan(s.value)) << c.what << " after the arrows";
    }
}

struct TextField : Widgets {
    SettingString f = {"Name", 5, "", 0, 1, {0, 0, 1, 1}};
    void type(const char *keys) {
        for (const char *k = keys; *k; k++)
            ui_text_key(&f, (unsigned char)*k);
    }
};

TEST_F(TextField, InsertOverwriteAndTheCaret) {
    struct Case {
        const char *start;
        int caret, insert;
        const char *typed;
        const char *text;
        int caret_after;
    };
    const Case cases[] = {
        {"", 0, 1, "abc", "abc", 3},
        {"ace", 1, 1, "b", "abce", 2},
        {"abcde", 2, 1, "X", "abXcd", 3},  // full: the last character drops
        {"abcde", 5, 1, "X", "abcde", 5},  // full at the end: nothing added
        {"abcd", 4, 1, "XY", "abcdX", 5},
        {"abcd", 1, 0, "XY", "aXYd", 3},
        {"ab", 1, 0, "XYZ", "aXYZ", 4},    // overwrite runs past the end
        {"abcde", 4, 0, "XY", "abcdX", 5},
        {"ab", 0, 1, "\x7f", "b", 0},      // delete at the caret
        {"ab", 2, 1, "\x7f", "ab", 2},     // delete at the end: nothing
        {"abc", 2, 1, "\b", "ac", 1},
        {"abc", 0, 1, "\b", "abc", 0},
        {"ab", 1, 1, "\t\r\x1b", "ab", 1},  // control characters are not text
        {"ab", 9, 1, "c", "abc", 3},       // a stale caret is brought back first
    };
    for (const Case &c : cases) {
        f.text = c.start;
        f.caret = c.caret;
        f.insert = c.insert;
        type(c.typed);
        EXPECT_EQ(f.text, c.text) << c.start << " + " << c.typed;
        EXPECT_EQ(f.caret, c.caret_after) << c.start << " + " << c.typed;
    }
}

TEST_F(TextField, ArrowsClampAndKeyCodesAreIgnored) {
    f.text = "ab";
    f.caret = 0;
    EXPECT_EQ(ui_text_key(&f, menu_keys.left), 0);
    EXPECT_EQ(f.caret, 0);
    ui_text_key(&f, menu_keys.right);
    ui_text_key(&f, menu_keys.right);
    ui_text_key(&f, menu_keys.right);
    EXPECT_EQ(f.caret, 2);
    for (uint32_t key : {VEXA_KEY_BASE + 0x1e, (uint32_t)VEXA_MOUSE_LEFT, 0x1ffu, 200u}) {
        EXPECT_EQ(ui_text_key(&f, key), 0) << key;
        EXPECT_EQ(f.text, "ab");
    }
}

// ---------------------------------------------------------------------------
// Settings from text

TEST(SettingsFromText, Choice) {
    static const char *const opts[] = {"Novice", "Amateur", "Expert"};
    SettingChoice c = {"Robot Skill", opts, 3, 0, {}};
    EXPECT_EQ(ui_choice_set(&c, "Expert"), 1);
    EXPECT_EQ(c.value, 2);
    EXPECT_STREQ(setting_choice_text(&c), "Expert");
    for (const char *bad : {"expert", "Expert ", "", "Pro"}) {
        EXPECT_EQ(ui_choice_set(&c, bad), 0) << bad;
        EXPECT_EQ(c.value, 2) << bad;
    }
    EXPECT_EQ(ui_choice_set(&c, nullptr), 0);
}

// Infinities (also a number too large for a double) clamp to their bound
// like "1e9" does; NaN is refused, it would be saved and never read back.
TEST(SettingsFromText, FloatIsClampedAndNeverNaN) {
    struct Case {
        const char *text;
        int ok;
        double value;
    };
    const Case cases[] = {
        {"12.5", 1, 12.5},   {"1e9", 1, 170},   {"-5", 1, 10},     {" 90", 1, 90},
        {"45abc", 1, 45},    {"abc", 0, 110},   {"", 0, 110},      {"nan", 0, 110},
        {"inf", 1, 170},     {"-inf", 1, 10},   {"1e999", 1, 170}, {"-1e999", 1, 10},
        {"-nan", 0, 110},
    };
    for (const Case &c : cases) {
        SettingFloat fov = {"Field Of View", 110, 1, 10, 170, {}, 0, 0};
        EXPECT_EQ(ui_slider_set(&fov, c.text), c.ok) << c.text;
        EXPECT_EQ(fov.value, c.value) << c.text;
    }
}

TEST(SettingsFromText, TextIsCutToItsLength) {
    SettingString s = {"Server", 4, "abc", 3, 1, {}};
    EXPECT_EQ(ui_text_set(&s, "longer text"), 1);
    EXPECT_EQ(s.text, "long");
    EXPECT_EQ(s.caret, 3);
    EXPECT_EQ(ui_text_set(&s, "x"), 1);
    EXPECT_EQ(s.text, "x");
    EXPECT_EQ(s.caret, 1) << "the caret stays within the text";
    EXPECT_EQ(ui_text_set(&s, ""), 1);
    EXPECT_EQ(s.text, "");
    EXPECT_EQ(s.caret, 0);
}

TEST_F(Widgets, SliderNumberWidthNeverBelowAThousand) {
    SettingFloat small = {"Laps", 5, 1, 0, 40, {}, 0, 0};
    SettingFloat big = {"Big", 5, 1, 0, 123456, {}, 0, 0};
    EXPECT_FLOAT_EQ(ui_slider_number_width(&small), 0.5f * 7);  // "1000.00"
    EXPECT_FLOAT_EQ(ui_slider_number_width(&big), 0.5f * 9);    // "123456.00"
}

}  // namespace
