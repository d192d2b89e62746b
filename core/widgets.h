// The immediate-mode widget toolkit shared by the menus, the HUD overlays and
// the editor: the 4:3 layout area over the overlay plane, the themed text
// boxes, buttons, list entries, choices, sliders and text fields, and their
// key and mouse handlers. Screens are drawn from scratch every frame; each
// widget writes its hit rectangle when drawn, and input is tested against the
// rectangles of the last drawn frame, that is, what the user saw.
#pragma once
#include "core/overlay.h"
#include "core/settings.h"
#include <cstdint>

struct VexaWindow;

struct UiColor {
    float r, g, b, a;
};

// A box colour with the text colour drawn on it.
struct UiStyle {
    UiColor box, text;
};

// The theme.
extern const float ui_border;        // 0.125 layout units
extern const float ui_widget_width;  // 15: titles and "Back" buttons
extern const UiStyle ui_style_label;          // titles and the label part of a setting
extern const UiStyle ui_style_normal;         // button, choice value, slider bar, text field
extern const UiStyle ui_style_selected;       // the same, focused
extern const UiStyle ui_style_list;           // list entry
extern const UiStyle ui_style_list_marked;    // marked list entry, not focused
extern const UiStyle ui_style_start;          // the green start buttons
extern const UiStyle ui_style_start_selected;

// Buttons, list entries and static labels.
struct UiButton {
    const char *label;
    UiRect rect;
};

// Platform codes of the keys every screen reacts to; 0 until looked up.
struct MenuKeys {
    uint32_t up, down, left, right, enter, keypad_enter, esc, pause;
    uint32_t cursor_left, cursor_right;  // the left and right mouse buttons
    uint32_t page_up, page_down;
};
extern MenuKeys menu_keys;

// The code the main loop sends while the left button is held and the mouse
// moves.
enum { UI_KEY_DRAG = 16 };

// Start-up, once the window is open: looks the twelve menu keys up by name.
void menu_keys_lookup(VexaWindow *window);

// Where a layout area lies, computed without touching GL so that it can be
// checked for any window.
struct UiLayout {
    float origin[3];       // the area's top-left corner in the overlay plane
    float unit;            // overlay units per layout unit
    float cursor[2];       // layout units from the window's top-left, y up
    float pixel_scale[2];  // pixels per layout unit in x; the negative in y
};
UiLayout ui_layout(float scale, float x, float y, ViewExtents extents, int window_w, int window_h);
// The hit rectangle of a widget w layout units wide at the cursor: its whole
// cell of one line, without the border.
UiRect ui_rect_at(const float cursor[2], const float pixel_scale[2], float width);
// The layout width reserved for a slider's number: that of max(max, 1000)
// printed with two decimals.
float ui_slider_number_width(const SettingFloat *setting);

// Layout. ui_begin fits a 4:3 area, scale layout units high, centred into
// the window, with its origin at the area point (x, y) (y up from the top).
// Both begins push the model-view matrix; ui_end pops it.
void ui_begin(float scale, float x, float y, float cursor_out[2], float pixel_scale_out[2]);
// `lines` text lines fill the window height; the first touches the top.
void ui_begin_simple(float lines);
void ui_advance(float cursor[2], const float pixel_scale[2], float dx, float dy);
void ui_end();

// Drawing at the current matrix; one layout unit is one text line.
void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
// A bordered box one line high and max(width, text width) wide, the text
// shifted by the spare width times align (0 left, 0.5 centred, 1 right).
void ui_text_box(const char *text, UiColor text_colour, UiColor box_colour, float width, float align);
void ui_label(UiButton *button, int selected, const float cursor[2], const float pixel_scale[2],
              float width, float align, UiColor text_colour, UiColor box_colour);
void ui_button(UiButton *button, int selected, const float cursor[2], const float pixel_scale[2],
               float width, float align);
// flags bit 0: marked.
void ui_list_item(UiButton *button, int selected, const float cursor[2], const float pixel_scale[2],
                  float width, float align, int flags);
// split: the label's share of the width.
void ui_choice(SettingChoice *choice, int selected, const float cursor[2], const float pixel_scale[2],
               float width, float align, float split);
void ui_slider(SettingFloat *setting, int selected, const float cursor[2], const float pixel_scale[2],
               float width, float align, float split);
void ui_text_field(SettingString *field, int selected, const float cursor[2],
                   const float pixel_scale[2], float width, float align, float split);
// An opaque block over the character at position p; nothing past the text.
void ui_text_caret(const SettingString *field, float r, float g, float b, int position);
void ui_rect_unset(UiRect *rect);

// Input; the mouse is mouse_pos.
int ui_mouse_in(const UiRect *rect);
// The first rectangle of a null-ended list that holds the mouse, else -1.
int ui_hit_index(const UiRect *const *rects);
// 1 when the key activates the button.
int ui_button_key(const UiButton *button, uint32_t key);
// Each changes the record in place and returns 1 when it changed it.
int ui_choice_key(SettingChoice *choice, uint32_t key);
int ui_slider_key(SettingFloat *setting, uint32_t key);
int ui_text_key(SettingString *field, uint32_t key);
