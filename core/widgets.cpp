// The widget toolkit: the 4:3 layout area and its pixel scale, the themed
// boxes every screen is built from, the hit rectangles each widget records
// when drawn, and the key and mouse handlers that test them on the next
// events. The layout maths stays free of GL so that hit rectangles can be
// checked for any window.
#include "core/widgets.h"

#include "core/font.h"
#include "platform/vexa_input.h"
#include "shell/main_loop.h"

#include <GL/gl.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

// Draws widgets with OpenGL and turns key codes and mouse positions into changes of the settings
// behind them. ui_begin pushes a matrix and hands out a cursor and a pixel scale; ui_advance moves
// matrix and cursor together, so the pixel rectangle a widget stores matches what it draws. The
// key functions later compare mouse_pos with those rectangles, so a widget must be drawn before it
// can be clicked. menu_keys_lookup has to run before menu keys are recognised, and ui_end must
// close what either begin function pushed.
const float ui_border = 0.125f;
const float ui_widget_width = 15.0f;
// The box colour comes first, then the text colour, both as red, green, blue and alpha.
const UiStyle ui_style_label = {{0.0f, 0.0f, 0.0f, 0.25f}, {0.9f, 0.9f, 0.9f, 1.0f}};
const UiStyle ui_style_normal = {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiStyle ui_style_selected = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.0f, 0.0f, 0.0f, 1.0f}};
const UiStyle ui_style_list = {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiStyle ui_style_list_marked = {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiStyle ui_style_start = {{0.0f, 1.0f, 0.0f, 0.3f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiStyle ui_style_start_selected = {{0.0f, 1.0f, 0.0f, 0.8f}, {0.9f, 0.9f, 0.9f, 1.0f}};

MenuKeys menu_keys = {};

namespace {

// A key that was never looked up (code 0) matches nothing, not NUL.
bool is_key(uint32_t key, uint32_t code) { return code != 0 && key == code; }

// Single-precision rounding that saturates instead of leaving the float range.
float to_float(double v) {
    // Converting a double beyond the float range is undefined behaviour, so it is clamped first.
    // NaN fails both tests and stays NaN.
    if (v > FLT_MAX)
        return FLT_MAX;
    if (v < -FLT_MAX)
        return -FLT_MAX;
    return (float)v;
}

const UiStyle &state_style(int selected) { return selected ? ui_style_selected : ui_style_normal; }

// The five fills of a bordered box over [x0, x1] x [0, 1]: the four border
// strips, then the whole box, so a translucent border shows denser.
void box_fill(UiColor c, float x0, float x1) {
    const float b = ui_border;
    // The strips do not overlap one another, so the border is painted twice and the inside once:
    // at alpha 0.25 the border takes 1 - 0.75 * 0.75 = 0.4375 of the colour.
    ui_fill_rect(c.r, c.g, c.b, c.a, x0 - b, 1.0f + b, x1 + b, 1.0f);
    ui_fill_rect(c.r, c.g, c.b, c.a, x0 - b, 0.0f, x1 + b, -b);
    ui_fill_rect(c.r, c.g, c.b, c.a, x0 - b, 1.0f, x0, 0.0f);
    ui_fill_rect(c.r, c.g, c.b, c.a, x1, 1.0f, x1 + b, 0.0f);
    ui_fill_rect(c.r, c.g, c.b, c.a, x0 - b, 1.0f + b, x1 + b, -b);
}

void text_colour_draw(UiColor c, const char *text) { text_draw_color(c.r, c.g, c.b, c.a, text); }

}  // namespace

void menu_keys_lookup(VexaWindow *window) {
    static const struct {
        const char *name;
        uint32_t MenuKeys::*code;
    } keys[] = {
        {"up", &MenuKeys::up},
        {"down", &MenuKeys::down},
        {"left", &MenuKeys::left},
        {"right", &MenuKeys::right},
        {"enter", &MenuKeys::enter},
        {"keypad enter", &MenuKeys::keypad_enter},
        {"esc", &MenuKeys::esc},
        {"pause", &MenuKeys::pause},
        {"cursor-left", &MenuKeys::cursor_left},
        {"cursor-right", &MenuKeys::cursor_right},
        {"page up", &MenuKeys::page_up},
        {"page down", &MenuKeys::page_down},
    };
    // Rows pair a key name with the member that receives its code, so a new menu key needs a row
    // as well as a member.
    for (const auto &k : keys)
        menu_keys.*k.code = vexa_key_code(window, k.name);
}

// ---------------------------------------------------------------------------
// Layout

UiLayout ui_layout(float scale, float x, float y, ViewExtents e, int window_w, int window_h) {
    const float tx = e.extent_x, ty = e.extent_y;
    const float W = (float)window_w, H = (float)window_h;
    UiLayout l;
    // Testing ty first keeps a zero height out of the division; such a view takes the other
    // branch.
    if (ty > 0.0f && tx / ty > 4.0f / 3.0f) {
        // Wider than 4:3: a full-height column in the middle.
        l.origin[0] = -4.0f / 3.0f * ty;
        l.origin[1] = ty;
        l.unit = 2.0f * ty / scale;
        // The side margin is converted to layout units and added to x. For a 1920 x 1080 window
        // with extents 16/9 and 1 and scale 30, the margin is (16/9 - 4/3) * 30 / 2 = 6.67 units;
        // at 1080 / 30 = 36 pixels per unit that is 240 pixels, half of 1920 - 1440.
        l.cursor[0] = x + (tx - 4.0f / 3.0f * ty) * scale / (2.0f * ty);
        l.cursor[1] = y;
        l.pixel_scale[0] = H / scale;
    } else {
        // 4:3 or narrower: the full width, centred vertically.
        l.origin[0] = -tx;
        l.origin[1] = 0.75f * tx;
        l.unit = 1.5f * tx / scale;
        l.cursor[0] = x;
        // The margin above the area is subtracted because y points up. For a 600 x 800 window with
        // extents 0.75 and 1 and scale 30 it is 0.4375 * 40 / 1.5 = 11.67 units, or 175 pixels at
        // 15 pixels per unit.
        l.cursor[1] = tx > 0.0f ? y - (ty - 0.75f * tx) * (4.0f / 3.0f * scale) / (2.0f * tx) : y;
        l.pixel_scale[0] = 3.0f * W / (4.0f * scale);
    }
    l.origin[2] = -1.0f;
    // Layout y points up while the rectangles count pixels downwards, hence the sign.
    l.pixel_scale[1] = -l.pixel_scale[0];
    return l;
}

UiRect ui_rect_at(const float cursor[2], const float ps[2], float width) {
    UiRect r;
    r.x0 = (int)(cursor[0] * ps[0]);
    // The top edge is one unit above the cursor, and the negative scale makes it the smaller pixel
    // value: at cursor y -3 and 36 pixels per unit, y0 is 72 and y1 is 108.
    r.y0 = (int)((cursor[1] + 1.0f) * ps[1]);
    r.x1 = (int)((cursor[0] + width) * ps[0]);
    r.y1 = (int)(cursor[1] * ps[1]);
    return r;
}

float ui_slider_number_width(const SettingFloat *s) {
    // Wide enough for any double printed with two decimals.
    char text[400];
    // Measuring the limit rather than the current value keeps the number box from changing width
    // as the slider moves.
    snprintf(text, sizeof text, "%.2f", std::fmax(s->max, 1000.0));
    return text_width(text);
}

void ui_begin(float scale, float x, float y, float cursor_out[2], float pixel_scale_out[2]) {
    UiLayout l = ui_layout(scale, x, y, view_extents, window_width, window_height);
    glPushMatrix();
    glLoadIdentity();
    // The order matters: the origin is in overlay units, while the x and y applied after the
    // scaling are in layout units, the same units as the cursor.
    glTranslatef(l.origin[0], l.origin[1], l.origin[2]);
    glScalef(l.unit, l.unit, l.unit);
    glTranslatef(x, y, 0.0f);
    cursor_out[0] = l.cursor[0];
    cursor_out[1] = l.cursor[1];
    pixel_scale_out[0] = l.pixel_scale[0];
    pixel_scale_out[1] = l.pixel_scale[1];
}

void ui_begin_simple(float lines) {
    const float tx = view_extents.extent_x, ty = view_extents.extent_y;
    const float line = 2.0f * ty / lines;
    glPushMatrix();
    glLoadIdentity();
    // Text boxes span y 0 to 1 above the origin, so the origin goes one line below the top edge.
    glTranslatef(-tx, ty - line, -1.0f);
    glScalef(line, line, line);
}

void ui_advance(float cursor[2], const float *, float dx, float dy) {
    // Matrix and cursor must move by the same amount, or the hit rectangles drift away from the
    // drawn widgets.
    glTranslatef(dx, dy, 0.0f);
    cursor[0] += dx;
    cursor[1] += dy;
}

void ui_end() { glPopMatrix(); }

// ---------------------------------------------------------------------------
// Drawing

void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1) {
    // Texturing and blending are both off on return, so later drawing has to enable what it needs.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0.0f);
    glVertex3f(x0, y1, 0.0f);
    glVertex3f(x1, y1, 0.0f);
    glVertex3f(x1, y0, 0.0f);
    glEnd();
    glDisable(GL_BLEND);
}

void ui_text_box(const char *text, UiColor text_colour, UiColor box_colour, float width, float align) {
    if (!text)
        text = "";
    const float tw = text_width(text);
    // The box grows to the right when the text is wider, so the spare width is never negative.
    // Width 15, text width 5 and align 0.5 shift the text by 5.
    const float w = std::max(width, tw);
    box_fill(box_colour, 0.0f, w);
    glPushMatrix();
    glTranslatef((w - tw) * align, 0.0f, 0.0f);
    text_colour_draw(text_colour, text);
    glPopMatrix();
}

// ui_mouse_in compares strictly, so a rectangle with equal edges contains no position, and a
// widget that is not shown cannot be hit.
void ui_rect_unset(UiRect *rect) { rect->x0 = rect->y0 = rect->x1 = rect->y1 = -1; }

void ui_label(UiButton *button, int, const float cursor[2], const float ps[2], float width,
              float align, UiColor text_colour, UiColor box_colour) {
    button->rect = ui_rect_at(cursor, ps, width);
    ui_text_box(button->label, text_colour, box_colour, width, align);
}

void ui_button(UiButton *button, int selected, const float cursor[2], const float ps[2], float width,
               float align) {
    const UiStyle &s = state_style(selected);
    ui_label(button, selected, cursor, ps, width, align, s.text, s.box);
}

void ui_list_item(UiButton *button, int selected, const float cursor[2], const float ps[2],
                  float width, float align, int flags) {
    // Focus takes precedence over the mark.
    const UiStyle &s = selected ? ui_style_selected : (flags & 1) ? ui_style_list_marked : ui_style_list;
    ui_label(button, selected, cursor, ps, width, align, s.text, s.box);
}

// The label part of a split setting; leaves the matrix pushed and moved to
// the value part, whose width it returns.
static float split_label(const char *label, float width, float align, float split) {
    // The gaps leave room for both borders. With width 20 and split 0.5 the label box is 9.875
    // wide and its border ends at 10, where the border of the value box, placed at 10.125, begins.
    const float b = ui_border;
    ui_text_box(label, ui_style_label.text, ui_style_label.box, width * split - b, align);
    glPushMatrix();
    glTranslatef(width * split + b, 0.0f, 0.0f);
    return width * (1.0f - split) - b;
}

void ui_choice(SettingChoice *choice, int selected, const float cursor[2], const float ps[2],
               float width, float align, float split) {
    // The rectangle spans label and value, so a click on either part counts.
    choice->rect = ui_rect_at(cursor, ps, width);
    const UiStyle &s = state_style(selected);
    const float value_width = split_label(choice->label, width, align, split);
    ui_text_box(setting_choice_text(choice), s.text, s.box, value_width, align);
    glPopMatrix();
}

void ui_slider(SettingFloat *setting, int selected, const float cursor[2], const float ps[2],
               float width, float align, float split) {
    const float b = ui_border;
    const float n = ui_slider_number_width(setting);
    const double range = setting->max - setting->min;
    // An empty or reversed range shows an empty bar instead of dividing by zero.
    double f = range > 0.0 ? (setting->value - setting->min) / range : 0.0;
    if (!(f > 0.0))  // NaN too
        f = 0.0;
    if (f > 1.0)
        f = 1.0;

    setting->rect = ui_rect_at(cursor, ps, width);
    const float L = width * split;
    // Label, number and bar sit side by side with touching borders. For width 20, split 0.5 and a
    // number width of 4, the label ends at 5.625, the number runs from 5.875 to 9.875 and the bar
    // starts at 10.125.
    ui_text_box(setting->label, ui_style_label.text, ui_style_label.box, L - n - 3.0f * b, align);

    glPushMatrix();
    glTranslatef(L - n - b, 0.0f, 0.0f);
    char number[400];
    snprintf(number, sizeof number, "%.2f", setting->value);
    ui_text_box(number, ui_style_label.text, ui_style_label.box, n, 1.0f);
    // Undoes the shift for the number, because the bar below is placed from the widget's left
    // edge.
    glTranslatef(-(L - n - b), 0.0f, 0.0f);

    const float X = L + b;
    // The bar ends are stored in pixels without the border, for ui_slider_key to turn a mouse
    // position back into a value.
    setting->bar_x0 = (int)((cursor[0] + X) * ps[0]);
    setting->bar_x1 = (int)((cursor[0] + width) * ps[0]);
    const UiStyle &s = state_style(selected);
    box_fill(s.box, X, width);
    ui_fill_rect(s.text.r, s.text.g, s.text.b, s.text.a, X, 1.0f, X + (width - X) * (float)f, 0.0f);
    glPopMatrix();
}

void ui_text_field(SettingString *field, int selected, const float cursor[2], const float ps[2],
                   float width, float align, float split) {
    field->rect = ui_rect_at(cursor, ps, width);
    const UiStyle &s = state_style(selected);
    // split_label runs before box_fill as its argument: it draws the label and moves the matrix,
    // so the box lands on the value part. The matching pop is at the end.
    box_fill(s.box, 0.0f, split_label(field->label, width, align, split));
    // The caret block is opaque and has to be drawn before the text, or it would cover the
    // character it marks.
    if (selected)
        ui_text_caret(field, 0.5f, 0.5f, 0.5f, field->caret);
    text_colour_draw(s.text, field->text.c_str());
    glPopMatrix();
}

void ui_text_caret(const SettingString *field, float r, float g, float b, int p) {
    if (p < 0 || p > (int)field->text.size())
        return;
    const std::string before = field->text.substr(0, (size_t)p);
    // At the end of the text there is no character to measure, so the block takes the width of a
    // space.
    const char under[2] = {p < (int)field->text.size() ? field->text[(size_t)p] : ' ', 0};
    const float x0 = text_width(before.c_str());
    const float x1 = x0 + text_width(under);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(r, g, b, 1.0f);
    glBegin(GL_QUADS);
    glVertex3f(x0, 0.0f, 0.0f);
    glVertex3f(x0, 1.0f, 0.0f);
    glVertex3f(x1, 1.0f, 0.0f);
    glVertex3f(x1, 0.0f, 0.0f);
    glEnd();
}

// ---------------------------------------------------------------------------
// Input

int ui_mouse_in(const UiRect *r) {
    const int x = mouse_pos[0], y = mouse_pos[1];
    // The edges themselves do not count: a rectangle from 72 to 612 accepts x from 73 to 611.
    return r->x0 < x && x < r->x1 && r->y0 < y && y < r->y1;
}

int ui_hit_index(const UiRect *const *rects) {
    if (!rects)
        return -1;
    for (int i = 0; rects[i]; i++)
        if (ui_mouse_in(rects[i]))
            return i;
    return -1;
}

int ui_button_key(const UiButton *button, uint32_t key) {
    // These keys act wherever the mouse is, so the caller should pass them to the focused button
    // alone; a click has to land in the rectangle.
    if (is_key(key, menu_keys.enter) || is_key(key, menu_keys.keypad_enter) || key == ' ')
        return 1;
    return is_key(key, menu_keys.cursor_left) && ui_mouse_in(&button->rect);
}

int ui_choice_key(SettingChoice *choice, uint32_t key) {
    if (choice->count <= 0)
        return 0;
    int v = choice->value;
    if (is_key(key, menu_keys.enter) || is_key(key, menu_keys.keypad_enter) || key == ' ' ||
        is_key(key, menu_keys.right) ||
        (is_key(key, menu_keys.cursor_left) && ui_mouse_in(&choice->rect)))
        v++;
    else if (is_key(key, menu_keys.left))
        v--;
    else
        return 0;
    // Steps wrap at both ends: with 3 entries, going on from 2 gives 3 and then 0, and going back
    // from 0 gives -1 and then 2.
    if (v < 0)
        v = choice->count - 1;
    if (v >= choice->count)
        v = 0;
    choice->value = v;
    return 1;
}

int ui_slider_key(SettingFloat *s, uint32_t key) {
    double v;
    if (is_key(key, menu_keys.left)) {
        v = s->value - s->step;
    } else if (is_key(key, menu_keys.right)) {
        v = s->value + s->step;
    } else if (is_key(key, menu_keys.cursor_left) || key == UI_KEY_DRAG) {
        const int x = mouse_pos[0];
        // Positions up to 15 pixels beyond either end of the bar are accepted, which makes the
        // limits easy to reach; the clamp below brings the value back into range.
        if (!ui_mouse_in(&s->rect) || x < s->bar_x0 - 15 || x > s->bar_x1 + 15)
            return 0;
        // A bar that was drawn with no width maps no position to a value.
        if (s->bar_x1 <= s->bar_x0)
            return 0;
        // Steps are counted from min, not from zero. For a bar from 100 to 300, range 0 to 10 and
        // step 0.5, x = 173 gives t = 3.65; floor(7.3 + 0.5) = 7 steps, so the value is 3.5.
        const double t = (double)(x - s->bar_x0) / (s->bar_x1 - s->bar_x0) * (s->max - s->min);
        // Without a usable step the bar is continuous rather than 0/0.
        if (s->step > 0.0 && std::isfinite(s->step))
            v = s->min + s->step * std::floor(t / s->step + 0.5);
        else
            v = s->min + t;
    } else {
        return 0;
    }
    // An infinite range multiplied by position 0 gives NaN, which the clamp would let through.
    if (std::isnan(v))
        return 0;
    float fv = to_float(v);
    const float lo = to_float(s->min), hi = to_float(s->max);
    if (fv < lo)
        fv = lo;
    if (fv > hi)
        fv = hi;
    // A value that stays the same, such as another step at a limit, is reported as no change.
    if (!std::isfinite(fv) || (double)fv == s->value)
        return 0;
    s->value = fv;
    return 1;
}

int ui_text_key(SettingString *field, uint32_t key) {
    std::string &t = field->text;
    const int len = (int)t.size();
    // Taken before the clamp, so that correcting a caret outside the text is itself reported as a
    // change.
    const int before = field->caret;
    field->caret = std::min(std::max(field->caret, 0), len);
    int &caret = field->caret;
    if (is_key(key, menu_keys.left)) {
        caret = std::max(caret - 1, 0);
    } else if (is_key(key, menu_keys.right)) {
        caret = std::min(caret + 1, len);
    } else if (key == 8) {
        // Key 8 removes the character before the caret, 127 the one at it; at the respective end
        // of the text nothing happens.
        if (caret > 0) {
            caret--;
            t.erase((size_t)caret, 1);
            return 1;
        }
    } else if (key == 127) {
        if (caret < len) {
            t.erase((size_t)caret, 1);
            return 1;
        }
    } else if (key >= ' ' && key <= '~' && caret < field->max_len) {
        const char c = (char)key;
        if (field->insert == 1) {
            // A full field loses its last character.
            t.insert((size_t)caret, 1, c);
            // With max_len 5, typing X at caret 2 of "abcde" gives "abXcde", cut to "abXcd", with
            // the caret at 3. When overwriting, no cut is needed: text grows only at its end,
            // where the caret is still below max_len.
            if ((int)t.size() > field->max_len)
                t.resize((size_t)field->max_len);
        } else if (caret < len) {
            t[(size_t)caret] = c;
        } else {
            t.push_back(c);
        }
        caret++;
        return 1;
    }
    // Edits have returned already, so what counts here is whether the caret moved.
    return caret != before;
}
