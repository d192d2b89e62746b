// Setting records from text: what the configuration and bike-setup readers
// call for every value they find. Values from a file are never trusted: a
// number is clamped into the setting's range and NaN refused, since it would
// be written back at exit and never read again.
#include "core/settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const char *setting_choice_text(const SettingChoice *choice) {
    if (!choice->options || choice->value < 0 || choice->value >= choice->count)
        return "";
    const char *text = choice->options[choice->value];
    return text ? text : "";
}

int ui_choice_set(SettingChoice *choice, const char *text) {
    if (!text || !choice->options)
        return 0;
    for (int i = 0; i < choice->count; i++) {
        if (choice->options[i] && strcmp(choice->options[i], text) == 0) {
            choice->value = i;
            return 1;
        }
    }
    return 0;
}

int ui_slider_set(SettingFloat *setting, const char *text) {
    double v;
    // A number too large for a double reads as an infinity and clamps to the
    // bound like any other; NaN has no place in the range at all.
    if (!text || sscanf(text, "%lf", &v) != 1 || std::isnan(v))
        return 0;
    if (v < setting->min)
        v = setting->min;
    if (v > setting->max)
        v = setting->max;
    if (!std::isfinite(v))
        return 0;
    setting->value = v;
    return 1;
}

int ui_text_set(SettingString *field, const char *text) {
    size_t limit = field->max_len > 0 ? (size_t)field->max_len : 0;
    if (!text)
        text = "";
    field->text.assign(text, strnlen(text, limit));
    if (field->caret > (int)field->text.size())
        field->caret = (int)field->text.size();
    if (field->caret < 0)
        field->caret = 0;
    return 1;
}
