// Input bindings: their configuration text, resolving the built-in keys,
// the axis range arithmetic, the control map that sums twelve bindings into
// the nine controls, and learning a binding from a key or an axis.
#include "shell/bindings.h"
#include "core/widgets.h"
#include "platform/vexa_input.h"
#include "sim/bike_controls.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

// Drives the input bindings through the shared tables input_bindings and control_map, which SetUp
// puts back to their defaults before each test. A binding's text is parsed into a key name or an
// axis name with a range, resolving turns a key name into a key code, events carrying that code
// reach the control map, and a tick sums the map into a BikeControls. Learning is the other way
// into the same records: a pressed key or a moved axis overwrites the binding being watched.
struct Bindings : ::testing::Test {
    void SetUp() override {
        bindings_reset_defaults();
        control_map_init();
        bindings_resolve_all(nullptr);
    }
    // The binding being learned is state outside the fixture, so a test that stops on a failed
    // ASSERT in the middle of learning must not leave it to the next test.
    void TearDown() override { binding_learn_end(); }
    static InputBinding &b(int index) { return input_bindings[index]; }
};

struct ParseCase {
    const char *text;
    const char *key_name;   // null: an axis binding
    const char *axis_name;
    float lo, hi;
    bool resolves;          // the key name names a key
};

// All rows go through the same throttle binding, so each also shows that nothing of the row before
// stays behind. The first axis row follows "right ctrl": it must end with no key name and with the
// key code back at 0.
TEST_F(Bindings, ParseKeysAndAxes) {
    const ParseCase cases[] = {
        {"(k)x", "x", nullptr, 0, 1, true},
        {"x", "x", nullptr, 0, 1, true},
        {"  \tx", "x", nullptr, 0, 1, true},
        {"(k)right ctrl", "right ctrl", nullptr, 0, 1, true},
        {"(0.25,0.75)Joystick1 axis 0", nullptr, "Joystick1 axis 0", 0.25f, 0.75f, false},
        {"(-0.0625,-0.9375)Joystick2 axis 3", nullptr, "Joystick2 axis 3", -0.0625f, -0.9375f, false},
        {"( 1, 2)pedal", nullptr, "pedal", 1, 2, false},
        // One number is no range: the whole text is a key name naming nothing.
        {"(0.5)x", "(0.5)x", nullptr, 0, 1, false},
        {"(1,2", "(1,2", nullptr, 0, 1, false},
        {"(1 ,2)a", "(1 ,2)a", nullptr, 0, 1, false},
        // A range that is not a pair of numbers would turn every reading into NaN.
        {"(nan,1)a", "(nan,1)a", nullptr, 0, 1, false},
        {"(0,inf)a", "(0,inf)a", nullptr, 0, 1, false},
        {"", "", nullptr, 0, 1, false},
        {"(k)", "", nullptr, 0, 1, false},
    };
    for (const ParseCase &c : cases) {
        InputBinding &t = b(BINDING_THROTTLE);
        // Parsing returns 1 for every row, even for "(1,2" or an empty text. That a key name means
        // nothing shows only after resolving, as a key code of 0.
        EXPECT_EQ(binding_parse(&t, c.text), 1);
        binding_resolve(nullptr, &t);
        SCOPED_TRACE(c.text);
        if (c.key_name) {
            ASSERT_NE(t.key_name, nullptr);
            EXPECT_STREQ(t.key_name, c.key_name);
            EXPECT_EQ(t.axis_name, nullptr);
            EXPECT_EQ(t.key_code != 0, c.resolves);
        } else {
            EXPECT_EQ(t.key_name, nullptr);
            ASSERT_NE(t.axis_name, nullptr);
            EXPECT_STREQ(t.axis_name, c.axis_name);
            EXPECT_EQ(t.key_code, 0u);
            EXPECT_FLOAT_EQ(t.lo, c.lo);
            EXPECT_FLOAT_EQ(t.hi, c.hi);
        }
    }
    binding_parse(&b(BINDING_THROTTLE), "x");
    binding_resolve(nullptr, &b(BINDING_THROTTLE));
    EXPECT_EQ(b(BINDING_THROTTLE).key_code, vexa_key_code(nullptr, "x"));
}

// A bare "x" comes back with the "(k)" mark, so the text written may differ from the text first
// read; what must hold is that writing is stable from then on.
TEST_F(Bindings, WrittenTextReadsBackTheSame) {
    struct Case {
        const char *text, *line;
    } cases[] = {
        {"x", "throttle_key=(k)x\n"},
        {"(-0.0625,-0.9375)Joystick1 axis 1", "throttle_key=(-0.062500,-0.937500)Joystick1 axis 1\n"},
        {"(k)\\", "throttle_key=(k)\\\n"},
    };
    for (const Case &c : cases) {
        binding_parse(&b(BINDING_THROTTLE), c.text);
        std::string out;
        binding_write_text(&b(BINDING_THROTTLE), &out);
        EXPECT_EQ(out, c.line);
        // Cuts the value out of the line: the 13 characters of "throttle_key=" in front and the
        // newline behind make 14. From the 18 characters written for "x" that leaves the 4 of
        // "(k)x".
        binding_parse(&b(BINDING_THROTTLE), out.substr(strlen("throttle_key="), out.size() - 14).c_str());
        std::string again;
        binding_write_text(&b(BINDING_THROTTLE), &again);
        EXPECT_EQ(again, out);
    }
    // A binding with neither a key nor an axis writes nothing.
    b(BINDING_THROTTLE).key_name = nullptr;
    b(BINDING_THROTTLE).axis_name = nullptr;
    std::string none;
    binding_write_text(&b(BINDING_THROTTLE), &none);
    EXPECT_EQ(none, "");
}

TEST_F(Bindings, EveryDefaultBindsAKey) {
    const char *const labels[BINDING_COUNT] = {
        "Throttle", "Front Brake", "Rear Brake", "Left", "Right", "Clutch", "Upshift", "Downshift",
        "Sit/Dab", "Back up", "Lean Forward", "Lean Backward", "Pause", "Step", "Rewind", "Skip",
        "Previous Bike", "Next Bike", "Chat", "Screenshot"};
    for (int i = 0; i < BINDING_COUNT; i++) {
        EXPECT_STREQ(b(i).label, labels[i]);
        EXPECT_NE(b(i).key_code, 0u) << b(i).label << " '" << b(i).key_name << "'";
    }
    EXPECT_STREQ(b(BINDING_REWIND).key_name, "\\");
    EXPECT_STREQ(b(BINDING_CHAT).config_key, "console_key");
}

struct AxisCase {
    float lo, hi;
    int raw;
    float value;
};

// With 32768 as full scale, raw 16384 is 0.5, and (0.5 - 0.0625) / (0.9375 - 0.0625) gives 0.5;
// raw 2048 and 30720 are the two ends, and readings outside are held at 0 and 1. In an empty range
// the sign of the point picks the direction: at -0.5, raw -20000 (about -0.61) is on and raw 0 is
// off.
TEST_F(Bindings, AxisRangeMapsToZeroOne) {
    const AxisCase cases[] = {
        {0.0625f, 0.9375f, 0, 0},
        {0.0625f, 0.9375f, 2048, 0},
        {0.0625f, 0.9375f, 16384, 0.5f},
        {0.0625f, 0.9375f, 30720, 1},
        {0.0625f, 0.9375f, 32767, 1},
        {0.0625f, 0.9375f, -32767, 0},
        // The negative side: 0 at rest, 1 pushed fully negative.
        {-0.0625f, -0.9375f, 0, 0},
        {-0.0625f, -0.9375f, -16384, 0.5f},
        {-0.0625f, -0.9375f, -32767, 1},
        {-0.0625f, -0.9375f, 32767, 0},
        {0, 1, 8192, 0.25f},
        {-1, 1, 0, 0.5f},
        // An empty range switches at its point instead of dividing by zero.
        {0.5f, 0.5f, 8192, 0},
        {0.5f, 0.5f, 20000, 1},
        {-0.5f, -0.5f, -20000, 1},
        {-0.5f, -0.5f, 0, 0},
    };
    for (const AxisCase &c : cases) {
        InputBinding t = {};
        t.lo = c.lo;
        t.hi = c.hi;
        EXPECT_NEAR(binding_axis_value(&t, c.raw), c.value, 1e-4) << c.lo << ".." << c.hi << " raw " << c.raw;
    }
}

TEST_F(Bindings, EachMapEntryAddsItsScale) {
    // Rows stand in the order of the control map. Left and right share control 0 with opposite
    // signs, as the shifts do with 4 and the leans with 8.
    struct Row {
        int binding, control;
        float scale;
    } rows[] = {
        {BINDING_LEFT, 0, 1},         {BINDING_RIGHT, 0, -1},        {BINDING_THROTTLE, 1, 1},
        {BINDING_FRONT_BRAKE, 2, 1},  {BINDING_REAR_BRAKE, 3, 1},    {BINDING_UPSHIFT, 4, 1},
        {BINDING_DOWNSHIFT, 4, -1},   {BINDING_CLUTCH, 5, 1},        {BINDING_DAB, 6, 1},
        {BINDING_BACK_UP, 7, 1},      {BINDING_LEAN_FORWARD, 8, -1}, {BINDING_LEAN_BACKWARD, 8, 1},
    };
    // The loop below indexes rows by the map's length, so a longer map would read past the array;
    // hence an ASSERT and not an EXPECT.
    ASSERT_EQ(sizeof rows / sizeof rows[0], (size_t)CONTROL_MAP_ENTRIES);
    EXPECT_EQ(control_map[CONTROL_MAP_ENTRIES].binding, nullptr);
    for (int i = 0; i < CONTROL_MAP_ENTRIES; i++) {
        const Row &r = rows[i];
        // The map holds pointers into input_bindings, not copies, so a rebound key is picked up
        // without building the map again.
        EXPECT_EQ(control_map[i].binding, &b(r.binding)) << i;
        uint32_t code = b(r.binding).key_code;
        control_map_event(control_map, code, 1);
        BikeControls c;
        control_map_tick(control_map, &c);
        for (int k = 0; k < 9; k++)
            EXPECT_EQ(*bike_controls_value(&c, k), k == r.control ? r.scale : 0.0f) << b(r.binding).label << " " << k;
        // A release is the same code with VEXA_RELEASE_BIT set. Were it missed, left would still
        // be held when right is pressed in the next row, and the sum would be 0 instead of -1.
        control_map_event(control_map, code | VEXA_RELEASE_BIT, 0);
        control_map_tick(control_map, &c);
        EXPECT_EQ(*bike_controls_value(&c, r.control), 0) << b(r.binding).label;
    }
}

TEST_F(Bindings, OpposedKeysCancelAndSharedKeysDriveBoth) {
    BikeControls c;
    control_map_event(control_map, b(BINDING_LEFT).key_code, 1);
    control_map_event(control_map, b(BINDING_RIGHT).key_code, 1);
    control_map_event(control_map, b(BINDING_UPSHIFT).key_code, 1);
    control_map_event(control_map, b(BINDING_DOWNSHIFT).key_code, 1);
    control_map_event(control_map, b(BINDING_LEAN_BACKWARD).key_code, 1);
    control_map_tick(control_map, &c);
    EXPECT_EQ(c.steer, 0);
    EXPECT_EQ(c.shift, 0);
    EXPECT_EQ(c.rider_lean, 1);
    // The digital value holds from tick to tick until the release.
    control_map_tick(control_map, &c);
    EXPECT_EQ(c.rider_lean, 1);

    // Starts over with the default keys. The throttle is then on its default key x, so giving x to
    // the clutch as well makes one press drive two controls.
    SetUp();
    binding_parse(&b(BINDING_CLUTCH), "x");
    bindings_resolve_all(nullptr);
    control_map_event(control_map, vexa_key_code(nullptr, "x"), 1);
    control_map_tick(control_map, &c);
    EXPECT_EQ(c.throttle, 1);
    EXPECT_EQ(c.clutch_lever, 1);

    // An axis binding has no key code, and code 0 matches nothing.
    binding_parse(&b(BINDING_FRONT_BRAKE), "(0,1)Joystick1 axis 0");
    bindings_resolve_all(nullptr);
    control_map_event(control_map, 0, 1);
    control_map_tick(control_map, &c);
    EXPECT_EQ(c.front_brake, 0);
}

TEST_F(Bindings, LearningAKey) {
    const uint32_t esc = vexa_key_code(nullptr, "esc"), k = vexa_key_code(nullptr, "k");
    InputBinding &t = b(BINDING_THROTTLE);
    binding_parse(&t, "(0,1)Joystick1 axis 0");
    binding_learn_watch(&t, nullptr, 0);
    EXPECT_EQ(binding_learning(), &t);
    // A code without a name is passed over and learning goes on.
    EXPECT_EQ(binding_learn_press_named('k', nullptr, esc), 1);
    EXPECT_EQ(binding_learning(), &t);
    EXPECT_EQ(binding_learn_press_named(k, "k", esc), 1);
    EXPECT_EQ(binding_learning(), nullptr);
    EXPECT_STREQ(t.key_name, "k");
    EXPECT_EQ(t.key_code, k);
    EXPECT_EQ(t.axis_name, nullptr);
    // Not learning: the press is not taken.
    EXPECT_EQ(binding_learn_press_named(k, "k", esc), 0);

    // Esc cancels without a change.
    binding_learn_watch(&t, nullptr, 0);
    EXPECT_EQ(binding_learn_press_named(esc, "esc", esc), 1);
    EXPECT_EQ(binding_learning(), nullptr);
    EXPECT_STREQ(t.key_name, "k");

    // Through the window's own key names.
    menu_keys.esc = esc;
    binding_learn_watch(&t, nullptr, 0);
    // This form takes neither a name nor a cancel code, so menu_keys.esc is set before it is
    // called.
    EXPECT_EQ(binding_learn_press(nullptr, vexa_key_code(nullptr, "f1")), 1);
    EXPECT_STREQ(t.key_name, vexa_key_name(nullptr, vexa_key_code(nullptr, "f1")));
}

TEST_F(Bindings, LearningAnAxis) {
    InputBinding &t = b(BINDING_LEFT);
    const WatchedAxis axes[] = {{nullptr, "Joystick1 axis 0"}, {nullptr, "Joystick1 axis 1"},
                                {nullptr, "Joystick1 axis 2"}};
    binding_learn_watch(&t, axes, 3);
    EXPECT_EQ(binding_learn_watch_count(), 3);
    // Nothing past half yet.
    const int small[] = {1000, -16000, 16384};
    // 16384 is exactly half of 32768 and does not count: an axis has to go past the half, as 17000
    // does further down.
    binding_learn_axes_raw(small, 3);
    EXPECT_EQ(binding_learning(), &t);
    // The axis moved furthest wins, and its side gives the range.
    const int moved[] = {20000, -30000, 100};
    // Distance is compared without the sign: -30000 beats 20000, though it is the smaller number.
    binding_learn_axes_raw(moved, 3);
    EXPECT_EQ(binding_learning(), nullptr);
    EXPECT_EQ(binding_learn_watch_count(), 0);
    EXPECT_EQ(t.key_name, nullptr);
    EXPECT_EQ(t.key_code, 0u);
    EXPECT_STREQ(t.axis_name, "Joystick1 axis 1");
    // The range leaves a sixteenth free at each end: movement starts to count at raw -2048 and is
    // full at -30720.
    EXPECT_FLOAT_EQ(t.lo, -0.0625f);
    EXPECT_FLOAT_EQ(t.hi, -0.9375f);

    binding_learn_watch(&t, axes, 3);
    const int positive[] = {0, 0, 17000};
    binding_learn_axes_raw(positive, 3);
    EXPECT_STREQ(t.axis_name, "Joystick1 axis 2");
    EXPECT_FLOAT_EQ(t.lo, 0.0625f);
    EXPECT_FLOAT_EQ(t.hi, 0.9375f);
}

}  // namespace
