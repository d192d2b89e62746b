// Input without a display: the event ring, the translation of SDL events
// into event codes, key names and lookups, aliases, and SDL joysticks (a
// virtual one) as input devices.
#include "platform/vexa.h"
#include "platform/vexa_window_private.h"
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// One event as the reader returns it: the code without the release bit, pressed as 1 or 0, and the
// stamp in seconds and microseconds that was given when it was queued.
struct Event {
    uint32_t code;
    int pressed;
    long sec, usec;
};

// A window record without an SDL window: enough for the ring and devices.
struct BareWindow : ::testing::Test {
    // The parentheses value-initialise the record. Its SDL window is never opened, so these tests
    // may use just the parts that do without one.
    std::unique_ptr<VexaWindow> w{new VexaWindow()};

    std::vector<Event> drain() {
        std::vector<Event> out;
        Event e;
        // The call fails once nothing is queued, which ends the loop. Draining therefore also
        // empties the ring for the next step of a test.
        while (vexa_input_next_event_timed(w.get(), &e.code, &e.pressed, &e.sec, &e.usec))
            out.push_back(e);
        return out;
    }
    void key(SDL_Scancode sc, bool down, Uint16 mod = 0, SDL_Keycode sym = 0) {
        SDL_Event ev;
        memset(&ev, 0, sizeof ev);
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.keysym.scancode = sc;
        ev.key.keysym.mod = mod;
        ev.key.keysym.sym = sym;
        // The event goes straight to the translation with a fixed stamp of 5 seconds, so neither
        // SDL's queue nor a video driver is involved.
        vexa_input_handle_sdl_event(w.get(), &ev, 5, 0);
    }
};

using EventRing = BareWindow;

// The ring holds 256 events. When it is full the new event is lost and the queued ones stay, so
// the codes read back run from 0x1000 to 0x10ff and the 257th, 0x1100, is missing. Even indices
// are releases, which is why slot 0 carries the release bit.
TEST_F(EventRing, KeepsOrderReleaseBitAndStampsAndDropsThe257th) {
    for (int i = 0; i < 257; i++)
        vexa_input_push_event(w.get(), 0x1000 + (i % 300), i % 2, 10 + i, i);
    EXPECT_EQ(w->ring.count, 256);
    // The ring stores a release with bit 31 set; the reader sees it cleared.
    EXPECT_EQ(w->ring.codes[0], 0x1000u | VEXA_RELEASE_BIT);
    EXPECT_EQ(w->ring.codes[1], 0x1001u);
    std::vector<Event> got = drain();
    ASSERT_EQ(got.size(), 256u);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(got[i].code, 0x1000u + i);
        EXPECT_EQ(got[i].pressed, i % 2);
        EXPECT_EQ(got[i].sec, 10 + i);
        EXPECT_EQ(got[i].usec, i);
    }
    // Space again after draining, and the ring wraps around its end.
    vexa_input_push_event(w.get(), 0x42, 1, 1, 0);
    EXPECT_EQ(drain().size(), 1u);
}

TEST_F(EventRing, PopBeforeTakesOnlyDueEventsAndTheHeadHoldsBackLaterOnes) {
    vexa_input_push_event(w.get(), 1, 1, 2, 500000);
    vexa_input_push_event(w.get(), 2, 1, 1, 0); // earlier stamp, queued later
    uint32_t code;
    int pressed;
    // The second event, stamped 1.0, would be due at this limit. The head, stamped 2.5, is one
    // microsecond too late and blocks it, so order in the queue counts for more than the stamps.
    EXPECT_FALSE(vexa_input_next_event_before(w.get(), 2, 499999, &code, &pressed));
    // A stamp equal to the limit is due.
    ASSERT_TRUE(vexa_input_next_event_before(w.get(), 2, 500000, &code, &pressed));
    EXPECT_EQ(code, 1u);
    ASSERT_TRUE(vexa_input_next_event_before(w.get(), 2, 500000, &code, &pressed));
    EXPECT_EQ(code, 2u);
    // The ring is empty by now, and even a limit far ahead yields nothing.
    EXPECT_FALSE(vexa_input_next_event_before(w.get(), 99, 0, &code, &pressed));
    // Seconds are compared before microseconds.
    vexa_input_push_event(w.get(), 3, 0, 3, 0);
    // The microseconds of the limit, 999999, are greater than the event's 0, but its second 2 is
    // before 3. Comparing the parts in the wrong order would let the event through.
    EXPECT_FALSE(vexa_input_next_event_before(w.get(), 2, 999999, &code, &pressed));
    ASSERT_TRUE(vexa_input_next_event_before(w.get(), 3, 0, &code, &pressed));
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(pressed, 0);
}

using SdlTranslation = BareWindow;

TEST_F(SdlTranslation, KeysGiveSet1CodesAndControlCharacters) {
    struct Case {
        SDL_Scancode sc;
        Uint16 mod;
        SDL_Keycode sym;
        std::vector<uint32_t> codes; // pressed events, in order
    };
    // A key code is 0x1000 plus the set-1 scan code, with 0x100 more for extended keys: Return is
    // 0x101c and the keypad's Enter 0x111c. Some keys add a control character as a second event,
    // and Ctrl+C gives 3, the low five bits of 'c'. A plain 'a' gives no character here, because
    // text comes in through SDL_TEXTINPUT.
    const Case cases[] = {
        {SDL_SCANCODE_A, 0, 'a', {0x101e}},
        {SDL_SCANCODE_RCTRL, 0, 0, {0x111d}},
        {SDL_SCANCODE_KP_ENTER, 0, 0, {0x111c, 13}},
        {SDL_SCANCODE_RETURN, 0, 0, {0x101c, 13}},
        {SDL_SCANCODE_ESCAPE, 0, 0, {0x1001, 27}},
        {SDL_SCANCODE_BACKSPACE, 0, 0, {0x100e, 8}},
        {SDL_SCANCODE_TAB, 0, 0, {0x100f, 9}},
        {SDL_SCANCODE_C, KMOD_LCTRL, 'c', {0x102e, 3}},
        {SDL_SCANCODE_PAUSE, 0, 0, {0x1045}},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0, 0, {0x1145}},
        {SDL_SCANCODE_UP, 0, 0, {0x1148}},
        {SDL_SCANCODE_KP_DIVIDE, 0, 0, {0x1135}},
        // Alt combinations and F10 belong to the system.
        {SDL_SCANCODE_X, KMOD_LALT, 'x', {}},
        {SDL_SCANCODE_F10, 0, 0, {}},
    };
    for (const Case &c : cases) {
        key(c.sc, true, c.mod, c.sym);
        key(c.sc, false, c.mod, c.sym);
        std::vector<Event> got = drain();
        std::vector<uint32_t> pressed_codes;
        // Releases are left out of the comparison, since the table lists presses.
        for (const Event &e : got)
            if (e.pressed)
                pressed_codes.push_back(e.code);
        EXPECT_EQ(pressed_codes, c.codes) << SDL_GetScancodeName(c.sc);
        if (!c.codes.empty()) {
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back().code, c.codes[0]) << "release of the key itself comes last";
            EXPECT_EQ(got.back().pressed, 0);
        }
    }
}

TEST_F(SdlTranslation, TextInputAndMouseButtons) {
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = SDL_TEXTINPUT;
    // The text is UTF-8 and holds four characters. The bytes c3 a9 decode to 0xe9 and fit, while
    // e2 82 ac decode to 0x20ac, which is above 0xff and gives no event. Three events remain, and
    // '!' shows that decoding goes on correctly after the dropped character.
    strcpy(ev.text.text, "a\xc3\xa9\xe2\x82\xac!"); // a, e-acute, euro sign (beyond 0xff), !
    vexa_input_handle_sdl_event(w.get(), &ev, 7, 250000);
    std::vector<Event> got = drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, (uint32_t)'a');
    EXPECT_EQ(got[1].code, 0xe9u);
    EXPECT_EQ(got[2].code, (uint32_t)'!');
    EXPECT_EQ(got[1].sec, 7);
    EXPECT_EQ(got[1].usec, 250000);

    // The fourth button has no code. Eight SDL events therefore leave six in the ring, a press and
    // a release for each of the first three buttons.
    const Uint8 buttons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT, SDL_BUTTON_X1};
    for (Uint8 b : buttons) {
        memset(&ev, 0, sizeof ev);
        ev.type = SDL_MOUSEBUTTONDOWN;
        ev.button.button = b;
        vexa_input_handle_sdl_event(w.get(), &ev, 0, 0);
        // The record is used again with just its type changed, so the button number stays in
        // place.
        ev.type = SDL_MOUSEBUTTONUP;
        vexa_input_handle_sdl_event(w.get(), &ev, 0, 0);
    }
    got = drain();
    ASSERT_EQ(got.size(), 6u);
    const uint32_t expect[] = {0x2000, 0x2000, 0x2001, 0x2001, 0x2002, 0x2002};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(got[i].code, expect[i]);
        EXPECT_EQ(got[i].pressed, i % 2 == 0);
    }
}

TEST(KeyNames, LookupTable) {
    struct Case {
        const char *name;
        uint32_t code;
    };
    // Matching ignores case, treats an underscore as a space, joins runs of spaces and drops them
    // at the ends. A number in hexadecimal is a scan code below 0x200, to which 0x1000 is added,
    // so "0x1d" gives 0x101d. A single blank is the name of the space bar, while three blanks or
    // an empty text name nothing.
    const Case cases[] = {
        {"Right Ctrl", 0x111d},   {"right ctrl", 0x111d},   {"right_ctrl", 0x111d},
        {"RIGHT   CTRL", 0x111d}, {"  right ctrl ", 0x111d}, {"Keypad Enter", 0x111c},
        {"keypad enter", 0x111c}, {"Mouse Middle", 0x2001}, {"mouse_left", 0x2000},
        {"Close", 0xdead},        {"0x1d", 0x101d},         {"0x1ff", 0x11ff},
        {"Esc", 0x1001},          {"esc", 0x1001},          {"Escape", 0x1001},
        {"enter", 0x101c},        {"Page Up", 0x1149},      {"page down", 0x1151},
        {"up", 0x1148},           {"left", 0x114b},         {"Space", 0x1039},
        {" ", 0x1039},            {"Pause", 0x1045},        {"Num Lock", 0x1145},
        {"a", 0x101e},            {"Keypad .", 0x1053},     {"F12", 0x1058},
        // No code: unknown names, a prefix, an empty name, out-of-range numbers.
        {"No Such Key", 0},       {"Right", 0x114d},        {"Righ", 0},
        {"", 0},                  {"   ", 0},               {"0x300", 0},
        {"0x200", 0},             {"0x1dz", 0},             {"Right Ctrl Extra", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vexa_key_lookup(c.name), c.code) << "'" << c.name << "'";
}

TEST(KeyNames, EveryKeyNameLooksUpItsOwnCode) {
    // All 512 scan codes need a name, including those without a usual key. The way back also
    // proves the names distinct: if two codes shared one, the lookup could return just one of them
    // and the other would fail.
    for (uint32_t code = 0x1000; code <= 0x11ff; code++) {
        const char *name = vexa_key_name(nullptr, code);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(vexa_key_lookup(name), code) << name;
    }
    EXPECT_STREQ(vexa_key_name(nullptr, 0xdead), "Close");
    EXPECT_STREQ(vexa_key_name(nullptr, 0x2001), "Mouse Middle");
    EXPECT_STREQ(vexa_key_name(nullptr, 0x111d), "Right Ctrl");
    // Characters have no name, so they cannot be bound.
    EXPECT_EQ(vexa_key_name(nullptr, 'a'), nullptr);
    // Names are interned: the same pointer every time.
    EXPECT_EQ(vexa_key_name(nullptr, 0x1010), vexa_key_name(nullptr, 0x1010));
}

TEST(KeyNames, CompareNeedsBothEnds) {
    // Zero means equal under the same loose matching as the lookup. A name that is merely the
    // beginning of the other is different, whichever side it stands on.
    EXPECT_EQ(vexa_name_compare("Right Ctrl", "right_ctrl"), 0);
    EXPECT_NE(vexa_name_compare("Right", "Right Ctrl"), 0);
    EXPECT_NE(vexa_name_compare("Right Ctrl", "Right"), 0);
    EXPECT_NE(vexa_name_compare("", "A"), 0);
    EXPECT_LT(vexa_name_compare("a", "b"), 0);
}

TEST(KeyNames, ScanCodeTableIsConsistent) {
    for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
        int set1 = vexa_scancode_to_set1(sc);
        // A negative result means that the SDL scancode has no set-1 code, so there is nothing to
        // invert.
        if (set1 < 0)
            continue;
        EXPECT_LT(set1, 512);
        // The inverse gives a scancode with the same set-1 code.
        EXPECT_EQ(vexa_scancode_to_set1(vexa_set1_to_scancode(set1)), set1);
    }
}

// Aliases are registered without a window and so belong to the whole process. The names begin with
// "test-" to stay clear of others.
TEST(Aliases, FirstWinsAndResolveOneLevel) {
    EXPECT_EQ(vexa_alias("test-fire", "Space"), 1);
    EXPECT_EQ(vexa_alias("test-fire", "Space"), 1); // the same again is harmless
    // A different target for a known alias is refused with 0, and the lookup below still finds the
    // first one.
    EXPECT_EQ(vexa_alias("test-fire", "Enter"), 0);
    EXPECT_STREQ(vexa_alias_lookup("test-fire"), "Space");
    EXPECT_EQ(vexa_key_code(nullptr, "test-fire"), 0x1039u);
    EXPECT_EQ(vexa_alias("test-chain", "test-fire"), 1);
    EXPECT_STREQ(vexa_alias_lookup("test-chain"), "test-fire");
    // The alias leads to "test-fire", which is then looked up as a key name and not as another
    // alias. No key has that name, so the code is 0.
    EXPECT_EQ(vexa_key_code(nullptr, "test-chain"), 0u);
    // A name without an alias comes back unchanged, so callers can pass any name through the
    // lookup.
    EXPECT_STREQ(vexa_alias_lookup("unaliased"), "unaliased");
}

// A virtual SDL joystick stands in for a real one.
struct Joystick : BareWindow {
    int device_index = -1;
    SDL_Joystick *handle = nullptr;
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // The virtual joystick has 3 axes, 4 buttons and no hats, which sets the limits checked in
        // the tests. It must be attached before vexa_input_devices_init so that it is there when
        // the devices are listed.
        device_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 4, 0);
        ASSERT_GE(device_index, 0) << SDL_GetError();
        vexa_input_devices_init(w.get());
        // A handle of the test's own, used to set buttons and axes as a player would. The window's
        // device list is closed separately.
        handle = SDL_JoystickOpen(device_index);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override {
        // Both users let go of the joystick before it is detached, and the subsystem it lives in
        // is shut down last.
        if (handle)
            SDL_JoystickClose(handle);
        vexa_input_devices_close(w.get());
        SDL_JoystickDetachVirtual(device_index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
};

TEST_F(Joystick, AppearsAsJoystick1WithAxesAndButtons) {
    // The array ends with a null pointer. The expected list holds the joystick's axes alone, so
    // the cursor's axes are not reported here.
    const char *const *names = vexa_axis_names(w.get());
    std::vector<std::string> axis_names;
    for (; *names; names++)
        axis_names.push_back(*names);
    EXPECT_EQ(axis_names, (std::vector<std::string>{"Joystick1 axis 0", "Joystick1 axis 1",
                                                    "Joystick1 axis 2"}));

    uint32_t by_key = vexa_key_code(w.get(), "Joystick1.key[3]");
    EXPECT_NE(by_key, 0u);
    EXPECT_EQ(vexa_key_code(w.get(), "Joystick1 button 3"), by_key);
    // The low 16 bits hold the button number counted from 0; the bits above them distinguish the
    // code from a plain number.
    EXPECT_EQ(by_key & 0xffff, 3u);
    EXPECT_STREQ(vexa_key_name(w.get(), by_key), "Joystick1 button 3");
    EXPECT_EQ(vexa_key_code(w.get(), "Joystick1.key[4]"), 0u) << "only 4 buttons";
    EXPECT_EQ(vexa_key_code(w.get(), "Joystick2.key[0]"), 0u);
    // This form counts buttons from 1, so "joystick-a-2" is button 1, two below the button 3 in
    // by_key.
    EXPECT_EQ(vexa_key_code(w.get(), "joystick-a-2"), by_key - 2);

    // A bound button's changes become events when the ring is read.
    SDL_JoystickSetVirtualButton(handle, 3, 1);
    uint32_t code;
    int pressed;
    // Nothing was pushed into the ring by the test, so reading the next event must itself look at
    // the joystick and notice the change.
    ASSERT_TRUE(vexa_input_next_event(w.get(), &code, &pressed));
    EXPECT_EQ(code, by_key);
    EXPECT_EQ(pressed, 1);
    SDL_JoystickSetVirtualButton(handle, 3, 0);
    ASSERT_TRUE(vexa_input_next_event(w.get(), &code, &pressed));
    EXPECT_EQ(pressed, 0);

    VexaAxis *x = vexa_axis_open(w.get(), "joystick-a-x");
    VexaAxis *z = vexa_axis_open(w.get(), "Joystick1 axis 2");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(z, nullptr);
    // Axes are numbered from 0, so with three of them the index 3 is the first that does not
    // exist.
    EXPECT_EQ(vexa_axis_open(w.get(), "Joystick1.axis[3]"), nullptr);
    SDL_JoystickSetVirtualAxis(handle, 0, 12000);
    SDL_JoystickSetVirtualAxis(handle, 2, -32768);
    // No event is read after the axes were set, so the read has to fetch the current value by
    // itself. SDL's lowest value, -32768, is raised by one to make the range symmetric.
    EXPECT_EQ(vexa_axis_read(x), 12000);
    EXPECT_EQ(vexa_axis_read(z), -32767) << "range is -32767..32767";
    vexa_axis_close(x);
    vexa_axis_close(z);
}

TEST_F(Joystick, CursorDeviceCountsOpenAxes) {
    // The cursor is the first entry of the device list even with a joystick attached.
    VexaInputDevice *cursor = w->devices;
    ASSERT_EQ(cursor->name, "cursor");
    VexaAxis *a = vexa_axis_open(w.get(), "cursor-x");
    VexaAxis *b = vexa_axis_open(w.get(), "cursor-x");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both handles are for the same axis and still count as two, so closing one leaves the device
    // in use by the other.
    EXPECT_EQ(cursor->open_axes, 2);
    vexa_axis_close(a);
    EXPECT_EQ(cursor->open_axes, 1);
    vexa_axis_close(b);
    EXPECT_EQ(cursor->open_axes, 0);
    // The cursor has the axes 0 and 1, and an index beyond them gives null without changing the
    // count.
    EXPECT_EQ(vexa_axis_open(w.get(), "cursor.axis[2]"), nullptr);
    EXPECT_EQ(vexa_key_code(w.get(), "cursor.key[0]"), 0u) << "the cursor has no buttons";
}

} // namespace
