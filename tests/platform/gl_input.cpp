// Input through a real window (Xvfb): SDL events pushed into the window's
// queue arrive as timed events with their codes, release bit and stamps in
// order; the close button and SIGINT/SIGTERM become the close event; the
// cursor axes read the mouse in window pixels.
#include "platform/vexa.h"
#include "platform/vexa_window_private.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

struct Event {
    uint32_t code;
    int pressed;
    long sec, usec;
    uint64_t ms() const { return (uint64_t)sec * 1000 + (uint64_t)usec / 1000; }
};

struct RealWindow : ::testing::Test {
    VexaWindow *w = nullptr;
    void SetUp() override {
        // Another video back end would open a window the mouse cannot reach.
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        w = vexa_gl_open("Kavrix input test", 320, 240, 16, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr) << vexa_last_error();
        drain(); // whatever the window system said on opening
    }
    void TearDown() override {
        if (w)
            vexa_gl_close(w);
    }
    std::vector<Event> drain() {
        std::vector<Event> out;
        Event e;
        while (vexa_input_next_event_timed(w, &e.code, &e.pressed, &e.sec, &e.usec))
            out.push_back(e);
        return out;
    }
    void push_key(SDL_Scancode sc, bool down) {
        SDL_Event ev;
        memset(&ev, 0, sizeof ev);
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.windowID = SDL_GetWindowID(w->sdl);
        ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        ev.key.keysym.scancode = sc;
        ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    }
};

TEST_F(RealWindow, PushedKeysArriveInOrderWithReleaseBitAndStamps) {
    uint64_t before = vexa_time_ms();
    push_key(SDL_SCANCODE_W, true);
    SDL_Delay(30);
    push_key(SDL_SCANCODE_RCTRL, true);
    push_key(SDL_SCANCODE_W, false);
    SDL_Delay(30);
    push_key(SDL_SCANCODE_RCTRL, false);
    uint64_t after = vexa_time_ms();
    std::vector<Event> got = drain();
    ASSERT_EQ(got.size(), 4u);
    const uint32_t codes[] = {0x1011, 0x111d, 0x1011, 0x111d};
    const int pressed[] = {1, 1, 0, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(got[i].code, codes[i]) << i;
        EXPECT_EQ(got[i].pressed, pressed[i]) << i;
        // Two millisecond clocks, each truncated, meet in a stamp: allow a
        // few milliseconds of rounding either way.
        EXPECT_GE(got[i].ms() + 3, before) << i;
        EXPECT_LE(got[i].ms(), after + 3) << i;
        if (i) {
            EXPECT_GE(got[i].ms() + 2, got[i - 1].ms());
        }
    }
    // The stamps keep the real spacing of the events.
    EXPECT_GE(got[1].ms() - got[0].ms(), 25u);
    EXPECT_GE(got[3].ms() - got[2].ms(), 25u);
}

TEST_F(RealWindow, AnEventNotYetDueWaits) {
    push_key(SDL_SCANCODE_SPACE, true);
    uint32_t code;
    int pressed;
    long s, us;
    vexa_time_get(&s, &us);
    // A limit one second in the past: the event is not due for that tick.
    EXPECT_FALSE(vexa_input_next_event_before(w, s - 1, us, &code, &pressed));
    ASSERT_TRUE(vexa_input_next_event_before(w, s + 1, us, &code, &pressed));
    EXPECT_EQ(code, 0x1039u);
}

TEST_F(RealWindow, CloseButtonAndSignalsBecomeTheCloseEvent) {
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_CLOSE;
    ev.window.windowID = SDL_GetWindowID(w->sdl);
    SDL_PushEvent(&ev);
    std::vector<Event> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 0xDEADu);
    EXPECT_EQ(got[0].pressed, 1);
    // The window stays: the game decides what a close request means.
    EXPECT_NE(vexa_gl_begin_frame(w), nullptr);
    vexa_gl_end_frame(w);

    for (int sig : {SIGINT, SIGTERM}) {
        raise(sig);
        got = drain();
        ASSERT_EQ(got.size(), 1u) << sig;
        EXPECT_EQ(got[0].code, 0xDEADu);
    }
}

TEST_F(RealWindow, CursorAxesReadTheMouseInWindowPixels) {
    VexaAxis *x = vexa_axis_open(w, "cursor-x");
    VexaAxis *y = vexa_axis_open(w, "cursor-y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    // The pointer belongs to the whole display, which other test programs
    // share; the warp also reaches the server asynchronously. Warp again
    // until one reading sees it.
    int rx = 0, ry = 0;
    for (int i = 0; i < 200; i++) {
        SDL_WarpMouseInWindow(w->sdl, 37, 91);
        drain();
        SDL_Delay(10);
        rx = vexa_axis_read(x);
        ry = vexa_axis_read(y);
        if (rx == 37 && ry == 91)
            break;
    }
    EXPECT_EQ(rx, 37);
    EXPECT_EQ(ry, 91);
    vexa_axis_close(x);
    vexa_axis_close(y);
    EXPECT_EQ(vexa_key_code(w, "cursor-left"), 0x2000u);
    EXPECT_EQ(vexa_key_code(w, "cursor-right"), 0x2002u);
}

} // namespace
