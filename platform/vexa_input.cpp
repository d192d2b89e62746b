// Input events, key names and devices: the timed event ring of the window,
// the translation of SDL keyboard, text and mouse events into the game's
// event codes (PC set-1 scan codes), the key-name tables and aliases, and
// the input devices (the cursor pseudo-device and SDL joysticks) with their
// buttons and axes.
#include "platform/vexa.h"
#include "platform/vexa_window_private.h"
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct VexaAxis {
    VexaInputDevice *device;
    int index;
};

// ---------------------------------------------------------------------------
// Interned names

static std::mutex intern_mutex;
static std::set<std::string> interned;

const char *vexa_intern(const char *text) {
    if (!text)
        return nullptr;
    std::lock_guard<std::mutex> lock(intern_mutex);
    return interned.insert(text).first->c_str();
}

// ---------------------------------------------------------------------------
// Scan codes

struct ScanMap {
    SDL_Scancode sdl;
    int set1;
};

// SDL scancodes (USB usage positions) to the PC set-1 codes that the event
// codes carry; 0x100 marks an extended key. The first row of a set-1 code is
// the one its name is taken from.
static const ScanMap kScanMap[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},       {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},            {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},            {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},            {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},            {SDL_SCANCODE_9, 0x0a},
    {SDL_SCANCODE_0, 0x0b},            {SDL_SCANCODE_MINUS, 0x0c},
    {SDL_SCANCODE_EQUALS, 0x0d},       {SDL_SCANCODE_BACKSPACE, 0x0e},
    {SDL_SCANCODE_TAB, 0x0f},          {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},            {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},            {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},            {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},            {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},            {SDL_SCANCODE_LEFTBRACKET, 0x1a},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1b}, {SDL_SCANCODE_RETURN, 0x1c},
    {SDL_SCANCODE_LCTRL, 0x1d},        {SDL_SCANCODE_A, 0x1e},
    {SDL_SCANCODE_S, 0x1f},            {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},            {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},            {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},            {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},        {SDL_SCANCODE_LSHIFT, 0x2a},
    {SDL_SCANCODE_BACKSLASH, 0x2b},    {SDL_SCANCODE_NONUSHASH, 0x2b},
    {SDL_SCANCODE_Z, 0x2c},            {SDL_SCANCODE_X, 0x2d},
    {SDL_SCANCODE_C, 0x2e},            {SDL_SCANCODE_V, 0x2f},
    {SDL_SCANCODE_B, 0x30},            {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},            {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},       {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},       {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},         {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3a},     {SDL_SCANCODE_F1, 0x3b},
    {SDL_SCANCODE_F2, 0x3c},           {SDL_SCANCODE_F3, 0x3d},
    {SDL_SCANCODE_F4, 0x3e},           {SDL_SCANCODE_F5, 0x3f},
    {SDL_SCANCODE_F6, 0x40},           {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},           {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},          {SDL_SCANCODE_PAUSE, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},   {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},         {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4a},     {SDL_SCANCODE_KP_4, 0x4b},
    {SDL_SCANCODE_KP_5, 0x4c},         {SDL_SCANCODE_KP_6, 0x4d},
    {SDL_SCANCODE_KP_PLUS, 0x4e},      {SDL_SCANCODE_KP_1, 0x4f},
    {SDL_SCANCODE_KP_2, 0x50},         {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},         {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},          {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_F13, 0x64},          {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},          {SDL_SCANCODE_F16, 0x67},
    {SDL_SCANCODE_F17, 0x68},          {SDL_SCANCODE_F18, 0x69},
    {SDL_SCANCODE_F19, 0x6a},          {SDL_SCANCODE_F20, 0x6b},
    {SDL_SCANCODE_F21, 0x6c},          {SDL_SCANCODE_F22, 0x6d},
    {SDL_SCANCODE_F23, 0x6e},          {SDL_SCANCODE_F24, 0x76},
    {SDL_SCANCODE_KP_ENTER, 0x11c},    {SDL_SCANCODE_RCTRL, 0x11d},
    {SDL_SCANCODE_MUTE, 0x120},        {SDL_SCANCODE_VOLUMEDOWN, 0x12e},
    {SDL_SCANCODE_VOLUMEUP, 0x130},    {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_HOME, 0x147},
    {SDL_SCANCODE_UP, 0x148},          {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_LEFT, 0x14b},        {SDL_SCANCODE_RIGHT, 0x14d},
    {SDL_SCANCODE_END, 0x14f},         {SDL_SCANCODE_DOWN, 0x150},
    {SDL_SCANCODE_PAGEDOWN, 0x151},    {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_DELETE, 0x153},      {SDL_SCANCODE_LGUI, 0x15b},
    {SDL_SCANCODE_RGUI, 0x15c},        {SDL_SCANCODE_APPLICATION, 0x15d},
};

int vexa_scancode_to_set1(int sdl_scancode) {
    for (const ScanMap &m : kScanMap)
        if ((int)m.sdl == sdl_scancode)
            return m.set1;
    return -1;
}

int vexa_set1_to_scancode(int set1) {
    for (const ScanMap &m : kScanMap)
        if (m.set1 == set1)
            return (int)m.sdl;
    return SDL_SCANCODE_UNKNOWN;
}

// ---------------------------------------------------------------------------
// Name tables

struct NamedCode {
    uint32_t code;
    const char *name;
};

static const NamedCode kSpecialNames[] = {
    {VEXA_CLOSE, "Close"},
    {VEXA_MOUSE_LEFT, "Mouse Left"},
    {VEXA_MOUSE_MIDDLE, "Mouse Middle"},
    {VEXA_MOUSE_RIGHT, "Mouse Right"},
};

// The game's own spellings of the keys, whatever the system calls them.
static const NamedCode kScanNames[] = {
    {0x01, "Esc"},        {0x0b, "0"},          {0x02, "1"},          {0x03, "2"},
    {0x04, "3"},          {0x05, "4"},          {0x06, "5"},          {0x07, "6"},
    {0x08, "7"},          {0x09, "8"},          {0x0a, "9"},          {0x1e, "A"},
    {0x30, "B"},          {0x2e, "C"},          {0x20, "D"},          {0x12, "E"},
    {0x21, "F"},          {0x22, "G"},          {0x23, "H"},          {0x17, "I"},
    {0x24, "J"},          {0x25, "K"},          {0x26, "L"},          {0x32, "M"},
    {0x31, "N"},          {0x18, "O"},          {0x19, "P"},          {0x10, "Q"},
    {0x13, "R"},          {0x1f, "S"},          {0x14, "T"},          {0x16, "U"},
    {0x2f, "V"},          {0x11, "W"},          {0x2d, "X"},          {0x15, "Y"},
    {0x2c, "Z"},          {0x0c, "-"},          {0x0d, "="},          {0x1a, "["},
    {0x1b, "]"},          {0x27, ";"},          {0x28, "'"},          {0x29, "`"},
    {0x2b, "\\"},         {0x33, ","},          {0x34, "."},          {0x35, "/"},
    {0x0e, "Backspace"},  {0x0f, "Tab"},        {0x1c, "Enter"},      {0x1d, "Left Ctrl"},
    {0x2a, "Left Shift"}, {0x36, "Right Shift"}, {0x39, "Space"},     {0x39, " "},
    {0x3a, "Caps Lock"},  {0x11d, "Right Ctrl"}, {0x152, "Insert"},   {0x153, "Delete"},
    {0x147, "Home"},      {0x14f, "End"},       {0x149, "Page Up"},   {0x151, "Page Down"},
    {0x148, "Up"},        {0x150, "Down"},      {0x14b, "Left"},      {0x14d, "Right"},
    {0x3b, "F1"},         {0x3c, "F2"},         {0x3d, "F3"},         {0x3e, "F4"},
    {0x3f, "F5"},         {0x40, "F6"},         {0x41, "F7"},         {0x42, "F8"},
    {0x43, "F9"},         {0x44, "F10"},        {0x57, "F11"},        {0x58, "F12"},
    {0x45, "Pause"},      {0x145, "Num Lock"},  {0x135, "Keypad /"},  {0x37, "Keypad *"},
    {0x4a, "Keypad -"},   {0x47, "Keypad 7"},   {0x48, "Keypad 8"},   {0x49, "Keypad 9"},
    {0x4e, "Keypad +"},   {0x4b, "Keypad 4"},   {0x4c, "Keypad 5"},   {0x4d, "Keypad 6"},
    {0x4f, "Keypad 1"},   {0x50, "Keypad 2"},   {0x51, "Keypad 3"},   {0x11c, "Keypad Enter"},
    {0x52, "Keypad 0"},   {0x53, "Keypad ."},
};
static_assert(sizeof kScanNames / sizeof kScanNames[0] == 98, "98 rows of key names");

// The system's name of each of the 512 codes, empty where it has none.
static const char *system_key_names[512];

static void key_names_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 512; i++) {
            int sc = vexa_set1_to_scancode(i);
            const char *name = sc != SDL_SCANCODE_UNKNOWN ? SDL_GetScancodeName((SDL_Scancode)sc) : "";
            system_key_names[i] = vexa_intern(name ? name : "");
        }
    });
}

// A name reduced to the form names are compared in: lower case, blanks,
// white space and '_' as one blank per run, none at either end.
static std::string name_fold(const char *s) {
    std::string out;
    bool blank = false;
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (isspace(c) || c == '_') {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += (char)tolower(c);
    }
    return out;
}

int vexa_name_compare(const char *a, const char *b) {
    std::string fa = name_fold(a), fb = name_fold(b);
    // Both ends take part: a name is never equal to a prefix of itself.
    size_t i = 0;
    for (;; i++) {
        int ca = i < fa.size() ? (unsigned char)fa[i] : 0;
        int cb = i < fb.size() ? (unsigned char)fb[i] : 0;
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

uint32_t vexa_key_lookup(const char *name) {
    if (!name || !*name)
        return 0;
    key_names_init();
    for (const NamedCode &n : kSpecialNames)
        if (strcmp(n.name, name) == 0)
            return n.code;
    for (int i = 0; i < 512; i++)
        if (system_key_names[i][0] && strcmp(system_key_names[i], name) == 0)
            return VEXA_KEY_BASE + i;
    for (const NamedCode &n : kScanNames)
        if (strcmp(n.name, name) == 0)
            return VEXA_KEY_BASE + n.code;
    // Empty names are skipped: a folded empty text would match them all.
    if (!name_fold(name).empty()) {
        for (const NamedCode &n : kSpecialNames)
            if (vexa_name_compare(n.name, name) == 0)
                return n.code;
        for (int i = 0; i < 512; i++)
            if (system_key_names[i][0] && vexa_name_compare(system_key_names[i], name) == 0)
                return VEXA_KEY_BASE + i;
        for (const NamedCode &n : kScanNames)
            if (vexa_name_compare(n.name, name) == 0)
                return VEXA_KEY_BASE + n.code;
    }
    if ((name[0] == '0') && (name[1] == 'x' || name[1] == 'X') && isxdigit((unsigned char)name[2])) {
        char *end = nullptr;
        unsigned long v = strtoul(name + 2, &end, 16);
        if (*end == 0 && v < 512)
            return VEXA_KEY_BASE + (uint32_t)v;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Aliases

static std::mutex alias_mutex;
static std::vector<std::pair<std::string, std::string>> aliases; // newest first

const char *vexa_alias_lookup(const char *name) {
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> lock(alias_mutex);
    for (const auto &a : aliases)
        if (a.first == name)
            return vexa_intern(a.second.c_str());
    return name;
}

int vexa_alias(const char *name, const char *target) {
    if (!name || !target)
        return 0;
    std::lock_guard<std::mutex> lock(alias_mutex);
    for (const auto &a : aliases) {
        if (a.first != name)
            continue;
        if (a.second == target)
            return 1;
        vexa_log("Second alias for '%s' ('%s') ignored\n", name, target);
        return 0;
    }
    aliases.insert(aliases.begin(), {name, target});
    return 1;
}

// ---------------------------------------------------------------------------
// Event ring

static void ring_push(VexaEventRing *ring, uint32_t code, int pressed, long sec, long usec) {
    if (ring->count >= VEXA_RING_SIZE)
        return;
    int at = (ring->head + ring->count) % VEXA_RING_SIZE;
    ring->codes[at] = pressed ? code : (code | VEXA_RELEASE_BIT);
    ring->seconds[at] = sec;
    ring->micros[at] = usec;
    ring->count++;
}

static int ring_pop(VexaEventRing *ring, uint32_t *code, int *pressed, long *sec, long *usec) {
    if (ring->count == 0)
        return 0;
    int at = ring->head;
    uint32_t c = ring->codes[at];
    if (code)
        *code = c & ~VEXA_RELEASE_BIT;
    if (pressed)
        *pressed = (c & VEXA_RELEASE_BIT) == 0;
    if (sec)
        *sec = ring->seconds[at];
    if (usec)
        *usec = ring->micros[at];
    ring->head = (ring->head + 1) % VEXA_RING_SIZE;
    ring->count--;
    return 1;
}

static int ring_pop_before(VexaEventRing *ring, long lim_sec, long lim_usec, uint32_t *code,
                           int *pressed) {
    if (ring->count == 0)
        return 0;
    long s = ring->seconds[ring->head], us = ring->micros[ring->head];
    if (s > lim_sec || (s == lim_sec && us > lim_usec))
        return 0;
    return ring_pop(ring, code, pressed, nullptr, nullptr);
}

void vexa_input_push_event(VexaWindow *window, uint32_t code, int pressed, long seconds,
                           long micros) {
    if (!window)
        return;
    std::lock_guard<std::mutex> lock(window->input_mutex);
    ring_push(&window->ring, code, pressed, seconds, micros);
}

void vexa_input_push_event_now(VexaWindow *window, uint32_t code, int pressed) {
    long s, us;
    vexa_time_get(&s, &us);
    vexa_input_push_event(window, code, pressed, s, us);
}

static void devices_poll(VexaWindow *window) {
    for (VexaInputDevice *d = window->devices; d; d = d->next)
        if (d->buttons_bound && d->ops->poll)
            d->ops->poll(d);
}

// Pumps the window, then takes an event; when none is ready, polls the
// devices whose buttons are bound and tries once more.
template <class Pop> static int next_event_with(VexaWindow *window, Pop pop) {
    if (!window)
        return 0;
    vexa_pump_messages(window);
    {
        std::lock_guard<std::mutex> lock(window->input_mutex);
        if (pop(&window->ring))
            return 1;
    }
    devices_poll(window);
    std::lock_guard<std::mutex> lock(window->input_mutex);
    return pop(&window->ring);
}

int vexa_input_next_event_before(VexaWindow *window, long limit_seconds, long limit_micros,
                                 uint32_t *code, int *pressed) {
    return next_event_with(window, [&](VexaEventRing *ring) {
        return ring_pop_before(ring, limit_seconds, limit_micros, code, pressed);
    });
}

int vexa_input_next_event_timed(VexaWindow *window, uint32_t *code, int *pressed, long *seconds,
                                long *micros) {
    return next_event_with(window, [&](VexaEventRing *ring) {
        return ring_pop(ring, code, pressed, seconds, micros);
    });
}

int vexa_input_next_event(VexaWindow *window, uint32_t *code, int *pressed) {
    return vexa_input_next_event_timed(window, code, pressed, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// SDL events into the ring

// Characters the system sends as text in a key's own message but SDL never
// delivers as text input.
static int control_character(const SDL_Keysym &k) {
    switch (k.scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: break;
    }
    if ((k.mod & KMOD_CTRL) && !(k.mod & KMOD_ALT) && k.scancode >= SDL_SCANCODE_A &&
        k.scancode <= SDL_SCANCODE_Z) {
        // Ctrl+letter by the letter the layout puts there.
        SDL_Keycode sym = k.sym;
        if (sym >= 'a' && sym <= 'z')
            return (int)(sym - 'a' + 1);
        return (int)(k.scancode - SDL_SCANCODE_A + 1);
    }
    return -1;
}

// Keys the system keeps to itself (Alt and its combinations, F10) give no
// key event, as on the desktop the game was made for.
static bool system_key(const SDL_Keysym &k) {
    if (k.scancode == SDL_SCANCODE_LALT || k.scancode == SDL_SCANCODE_RALT ||
        k.scancode == SDL_SCANCODE_F10)
        return true;
    return (k.mod & KMOD_ALT) && !(k.mod & KMOD_CTRL);
}

static void text_input_events(VexaWindow *window, const char *text, long sec, long usec) {
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        uint32_t cp;
        int len;
        if (p[0] < 0x80) {
            cp = p[0];
            len = 1;
        } else if ((p[0] & 0xe0) == 0xc0 && (p[1] & 0xc0) == 0x80) {
            cp = ((p[0] & 0x1fu) << 6) | (p[1] & 0x3fu);
            len = 2;
        } else {
            // Longer sequences are beyond 0xff; skip the lead and its tail.
            len = 1;
            while ((p[len] & 0xc0) == 0x80)
                len++;
            p += len;
            continue;
        }
        if (cp <= 0xff)
            vexa_input_push_event(window, cp, 1, sec, usec);
        p += len;
    }
}

void vexa_input_handle_sdl_event(VexaWindow *window, const SDL_Event *ev, long sec, long usec) {
    switch (ev->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Keysym &k = ev->key.keysym;
        if (system_key(k))
            return;
        int set1 = vexa_scancode_to_set1(k.scancode);
        if (set1 >= 0)
            vexa_input_push_event(window, VEXA_KEY_BASE + (uint32_t)set1, ev->type == SDL_KEYDOWN,
                                  sec, usec);
        if (ev->type == SDL_KEYDOWN) {
            int c = control_character(k);
            if (c >= 0)
                vexa_input_push_event(window, (uint32_t)c, 1, sec, usec);
        }
        return;
    }
    case SDL_TEXTINPUT:
        text_input_events(window, ev->text.text, sec, usec);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        uint32_t code;
        switch (ev->button.button) {
        case SDL_BUTTON_LEFT: code = VEXA_MOUSE_LEFT; break;
        case SDL_BUTTON_MIDDLE: code = VEXA_MOUSE_MIDDLE; break;
        case SDL_BUTTON_RIGHT: code = VEXA_MOUSE_RIGHT; break;
        default: return;
        }
        vexa_input_push_event(window, code, ev->type == SDL_MOUSEBUTTONDOWN, sec, usec);
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// Devices

static VexaInputDevice *device_find(VexaWindow *window, const char *name) {
    for (VexaInputDevice *d = window->devices; d; d = d->next)
        if (d->name == name)
            return d;
    return nullptr;
}

static uint32_t device_code(VexaWindow *window, const std::string &name) {
    uint32_t s = 0, t = 0;
    for (size_t i = 0; i < name.size(); i++) {
        if (i % 2 == 0)
            s = (s + (unsigned char)name[i]) & 0xffff;
        else
            t = (t + (unsigned char)name[i]) & 0xff;
    }
    uint32_t code = ((s + 256 * t) & 0x7fff) << 16;
    for (int tries = 0; tries < 0x8000; tries++) {
        bool taken = code == 0;
        for (VexaInputDevice *d = window->devices; d && !taken; d = d->next)
            taken = d->code == code;
        if (!taken)
            return code;
        code = (code + 0x10000) & 0x7fff0000;
    }
    return 0;
}

static void axis_name_add(VexaWindow *window, const std::string &name) {
    window->axis_name_texts.push_back(name);
    window->axis_names.clear();
    for (const std::string &s : window->axis_name_texts)
        window->axis_names.push_back(vexa_intern(s.c_str()));
    window->axis_names.push_back(nullptr);
}

const char *const *vexa_axis_names(VexaWindow *window) {
    static const char *const none[] = {nullptr};
    if (!window || window->axis_names.empty())
        return none;
    return window->axis_names.data();
}

static VexaInputDevice *device_add(VexaWindow *window, const std::string &name, int axes,
                                   int buttons, const VexaDeviceOps *ops) {
    VexaInputDevice *d = new VexaInputDevice();
    d->window = window;
    d->name = name;
    d->code = device_code(window, name);
    d->axis_count = axes;
    d->button_count = buttons;
    d->ops = ops;
    d->next = window->devices;
    window->devices = d;
    return d;
}

// The cursor pseudo-device: the mouse position in window pixels.
static int cursor_true(VexaInputDevice *) { return 1; }
static void cursor_nothing(VexaInputDevice *) {}
static int cursor_read_axis(VexaInputDevice *d, int axis) {
    int x, y;
    vexa_window_cursor_position(d->window, &x, &y);
    return axis == 0 ? x : y;
}
static void device_delete(VexaInputDevice *d) { delete d; }
static const VexaDeviceOps kCursorOps = {cursor_true,    cursor_true,    cursor_nothing,
                                         cursor_read_axis, cursor_nothing, device_delete};

// SDL joysticks: every state change of a button since the last look becomes
// an event stamped now; axes are absolute, -32767..32767.
static void joystick_poll(VexaInputDevice *d) {
    SDL_JoystickUpdate();
    for (int b = 0; b < d->button_count; b++) {
        uint8_t v = SDL_JoystickGetButton(d->joystick, b) ? 1 : 0;
        if (v == d->last_buttons[b])
            continue;
        d->last_buttons[b] = v;
        vexa_input_push_event_now(d->window, d->code | (uint32_t)b, v);
    }
}
static int joystick_read_axis(VexaInputDevice *d, int axis) {
    joystick_poll(d);
    int v = SDL_JoystickGetAxis(d->joystick, axis);
    return v < -32767 ? -32767 : v;
}
static void joystick_free(VexaInputDevice *d) {
    vexa_log("Killing %s\n", d->name.c_str());
    if (d->joystick)
        SDL_JoystickClose(d->joystick);
    delete d;
}
static const VexaDeviceOps kJoystickOps = {cursor_true,        cursor_true,   cursor_nothing,
                                           joystick_read_axis, joystick_poll, joystick_free};

static std::string device_unique_name(VexaWindow *window, const std::string &instance) {
    std::string base;
    for (char c : instance)
        if (c != ' ' && c != '.')
            base += c;
    std::string name = base;
    for (int n = 2; device_find(window, name.c_str()); n++)
        name = base + "#" + std::to_string(n);
    return name;
}

// Returns 0 when the roll call must stop.
static int joystick_create(VexaWindow *window, int index) {
    std::string instance = "Joystick " + std::to_string(index + 1);
    const char *product = SDL_JoystickNameForIndex(index);
    vexa_log("%s (%s)\n", instance.c_str(), product ? product : "");
    SDL_Joystick *js = SDL_JoystickOpen(index);
    if (!js) {
        vexa_log("Can't create \"%s\"\n", instance.c_str());
        return 1;
    }
    int axes = SDL_JoystickNumAxes(js), buttons = SDL_JoystickNumButtons(js);
    if (axes < 0 || buttons < 0) {
        vexa_log("Can't get device caps\n");
        SDL_JoystickClose(js);
        return 1;
    }
    if (axes == 0 && buttons == 0) {
        vexa_log("Ignoring Dunsel device\n");
        SDL_JoystickClose(js);
        return 1;
    }
    vexa_log("%d axes, %d keys\n", axes, buttons);
    if (axes > 100) {
        vexa_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n",
                 "Axis 100");
        axes = 100;
    }
    if (buttons > 500) {
        vexa_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s\"\n",
                 "Button 500");
        buttons = 500;
    }
    std::string name = device_unique_name(window, instance);
    VexaInputDevice *d = device_add(window, name, axes, buttons, &kJoystickOps);
    d->joystick = js;
    d->last_buttons.assign((size_t)buttons, 0);
    for (int a = 0; a < axes; a++)
        vexa_log("axis %d is %s\n", a, "absolute");
    for (int a = 0; a < axes; a++) {
        char axis_name[256];
        snprintf(axis_name, sizeof axis_name, "%.200s axis %d", name.c_str(), a);
        vexa_log("Adding axis \"%s\"\n", axis_name);
        axis_name_add(window, axis_name);
    }
    return 1;
}

static void joysticks_init(VexaWindow *window) {
    if (!vexa_option_bool("dinput", 1)) {
        vexa_log("DirectInput disabled\n");
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        vexa_log("Can't open direct input library\n");
        return;
    }
    window->joystick_subsystem = 1;
    // Joysticks are polled by the game, never queued by SDL.
    SDL_JoystickEventState(SDL_IGNORE);
    // Only joysticks exist here, so "dinputsticksonly" changes nothing; it is
    // still read so that its log line shows up like the others.
    vexa_option_bool("dinputsticksonly", 1);
    vexa_log("DirectInput roll call...\n");
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++)
        if (!joystick_create(window, i))
            break;
    vexa_log("End of DirectInput roll call\n");
    static const char *const kAliases[][2] = {
        {"mouse-x", "Mouse.axis[0]"},          {"mouse-y", "Mouse.axis[1]"},
        {"mouse-left", "Mouse.key[0]"},        {"mouse-right", "Mouse.key[1]"},
        {"mouse-middle", "Mouse.key[2]"},      {"joystick-a-x", "Joystick1.axis[0]"},
        {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
        {"joystick-a-2", "Joystick1.key[1]"},  {"joystick-b-x", "Joystick2.axis[0]"},
        {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
        {"joystick-b-2", "Joystick2.key[1]"},
    };
    for (const auto &a : kAliases)
        vexa_alias(a[0], a[1]);
}

void vexa_input_devices_init(VexaWindow *window) {
    joysticks_init(window);
    device_add(window, "cursor", 2, 0, &kCursorOps);
    vexa_alias("cursor-x", "cursor.axis[0]");
    vexa_alias("cursor-y", "cursor.axis[1]");
}

void vexa_input_devices_close(VexaWindow *window) {
    VexaInputDevice *d = window->devices;
    window->devices = nullptr;
    while (d) {
        VexaInputDevice *next = d->next;
        if (d->open_axes > 0 && d->ops->release)
            d->ops->release(d);
        d->ops->free(d);
        d = next;
    }
    if (window->joystick_subsystem) {
        window->joystick_subsystem = 0;
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
}

// ---------------------------------------------------------------------------
// Key codes and names, axes

uint32_t vexa_key_code(VexaWindow *window, const char *name) {
    name = vexa_alias_lookup(name);
    if (!name)
        return 0;
    uint32_t code = vexa_key_lookup(name);
    if (code)
        return code;
    if (!window)
        return 0;
    char dev[64];
    int button;
    if (sscanf(name, "%63[^.].key[%d]", dev, &button) != 2 &&
        sscanf(name, "%63s button %d", dev, &button) != 2)
        return 0;
    if (button < 0 || button > 255)
        return 0;
    VexaInputDevice *d = device_find(window, dev);
    if (!d || button >= d->button_count)
        return 0;
    d->buttons_bound = d->ops->bind_buttons ? d->ops->bind_buttons(d) : 0;
    return d->code | (uint32_t)button;
}

const char *vexa_key_name(VexaWindow *window, uint32_t code) {
    code &= ~VEXA_RELEASE_BIT;
    for (const NamedCode &n : kSpecialNames)
        if (n.code == code)
            return vexa_intern(n.name);
    char text[1100];
    if (code < VEXA_KEY_BASE || code > VEXA_KEY_BASE + 0x1ff) {
        if (!window)
            return nullptr;
        for (VexaInputDevice *d = window->devices; d; d = d->next) {
            if (d->code != (code & 0xffff0000u))
                continue;
            snprintf(text, sizeof text, "%.1000s button %d", d->name.c_str(), (int)(code & 0xff));
            return vexa_intern(text);
        }
        return nullptr;
    }
    key_names_init();
    int i = (int)(code - VEXA_KEY_BASE);
    if (system_key_names[i][0])
        return system_key_names[i];
    for (const NamedCode &n : kScanNames)
        if ((int)n.code == i)
            return vexa_intern(n.name);
    snprintf(text, sizeof text, "0x%x", i);
    return vexa_intern(text);
}

VexaAxis *vexa_axis_open(VexaWindow *window, const char *name) {
    if (!window)
        return nullptr;
    name = vexa_alias_lookup(name);
    if (!name)
        return nullptr;
    char dev[64];
    int index;
    if (sscanf(name, "%63[^.].axis[%d]", dev, &index) != 2 &&
        sscanf(name, "%63s axis %d", dev, &index) != 2)
        return nullptr;
    if (index < 0)
        return nullptr;
    VexaInputDevice *d = device_find(window, dev);
    if (!d || index >= d->axis_count)
        return nullptr;
    VexaAxis *axis = new VexaAxis{d, index};
    if (d->open_axes > 0) {
        d->open_axes++;
    } else if (d->ops->acquire && d->ops->acquire(d)) {
        d->open_axes = 1;
    } else {
        delete axis;
        return nullptr;
    }
    return axis;
}

int vexa_axis_read(VexaAxis *axis) {
    if (!axis || !axis->device->ops->read_axis)
        return 0;
    return axis->device->ops->read_axis(axis->device, axis->index);
}

void vexa_axis_close(VexaAxis *axis) {
    if (!axis)
        return;
    VexaInputDevice *d = axis->device;
    if (--d->open_axes == 0 && d->ops->release)
        d->ops->release(d);
    delete axis;
}
