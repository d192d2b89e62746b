// The adjustable setting records that the menus edit in place, the
// configuration and bike-setup files store by text, and the rest of the game
// reads directly: a float with its range and step, a choice among fixed
// option texts, and a bounded text. Each carries the hit rectangle its widget
// wrote when last drawn.
#pragma once
#include <string>

// Window pixels, origin top-left, y downwards. A drawn widget has x0 < x1 and
// y0 < y1; one that was not drawn this frame holds -1 everywhere, so it
// cannot be hit.
struct UiRect {
    int x0, y0, x1, y1;
};

struct SettingChoice {
    const char *label;
    const char *const *options;  // the texts the files store
    int count;
    int value;  // index of the current option
    UiRect rect;
};

struct SettingFloat {
    const char *label;
    double value, step, min, max;
    UiRect rect;
    int bar_x0, bar_x1;  // the slider bar's extent in pixels, written when drawn
};

struct SettingString {
    const char *label;
    int max_len;       // longest text the field holds
    std::string text;  // never longer than max_len after a set or a key
    int caret;         // 0..text length
    int insert;        // 1 insert, else overwrite
    UiRect rect;
};

// The option text of the current value; "" when the value is out of range.
const char *setting_choice_text(const SettingChoice *choice);

// Selects the option equal to text (case-sensitive); 1 if found, else 0 and
// the value stays.
int ui_choice_set(SettingChoice *choice, const char *text);
// Reads one number ("%f"), clamps it into [min, max] (an infinity goes to its
// bound) and stores it (1). No number, or NaN, keeps the value (0).
int ui_slider_set(SettingFloat *setting, const char *text);
// Copies at most max_len characters and keeps the caret within the text; 1.
int ui_text_set(SettingString *field, const char *text);
