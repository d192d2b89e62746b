// The main loop on a fake clock and a window record without a display:
// which tick takes which input event, and the close request ending the loop.
#include "shell/main_loop.h"
#include "platform/vexa.h"
#include "platform/vexa_window_private.h"
#include "shell/video_setup.h"
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct FakeClock {
    double t = 100.0;
    static double now(void *u) { return static_cast<FakeClock *>(u)->t; }
    static void sleep(void *u, double s) { static_cast<FakeClock *>(u)->t += s; }
};

struct Loop : ::testing::Test {
    std::unique_ptr<VexaWindow> w{new VexaWindow()};
    FakeClock clock;
    FrameClock fc{FakeClock::now, FakeClock::sleep, &clock};
    FrameTiming ft{};
    void SetUp() override {
        window = w.get();
        main_loop_quit = 0;
        frame_timing_init(&ft, &fc);
    }
    void TearDown() override { window = nullptr; }
    void push(uint32_t code, double at) {
        long s = (long)at;
        long us = (long)((at - (double)s) * 1e6 + 0.5);
        vexa_input_push_event(w.get(), code, 1, s, us);
    }
};

using TickEvents = std::vector<std::pair<int, uint32_t>>;

struct Taken {
    int tick;
    TickEvents events;
};

void record(uint32_t code, int, void *user) {
    Taken *t = static_cast<Taken *>(user);
    t->events.push_back({t->tick, code});
}

// Measures a frame that ended at `frame_end` and runs its ticks; returns
// (tick number, code) of every event taken.
TickEvents run_frame_ticks(VexaWindow *w, FakeClock *clock, FrameTiming *ft, double frame_end,
                           int *tick_count = nullptr) {
    clock->t = frame_end;
    frame_step_measure(ft, nullptr);
    Taken taken;
    TickSlot tick;
    int ticks = 0;
    while (tick_schedule_next(ft, &tick)) {
        taken.tick = ++ticks;
        main_loop_tick_events(w, &tick, record, &taken);
        if (tick.last) {
            EXPECT_FALSE(tick_schedule_next(ft, &tick)) << "the last tick ends the frame";
        }
    }
    if (tick_count)
        *tick_count = ticks;
    return taken.events;
}

// A frame of 50 ms runs 7 ticks with wall times 100 + k/128 s (k = 1..7,
// the 7th being the last); each event goes to the first tick at or after
// its stamp, and the last tick takes everything still queued.
TEST_F(Loop, EachEventGoesToTheTickOfItsMoment) {
    push(1, 100.001);       // before the first tick's wall time
    push(2, 100.010);       // between ticks 1 and 2: the later one
    push(3, 100.015625);    // exactly tick 2's wall time
    push(4, 100.0157);      // just after: tick 3
    push(5, 100.049);       // after tick 6, before the frame's end: the last tick
    push(6, 100.3);         // after the frame's time: still the last tick
    int ticks = 0;
    TickEvents got = run_frame_ticks(w.get(), &clock, &ft, 100.05, &ticks);
    EXPECT_EQ(ticks, 7);
    EXPECT_EQ(got, (TickEvents{{1, 1}, {2, 2}, {2, 3}, {3, 4}, {7, 5}, {7, 6}}));
}

TEST_F(Loop, AnEarlyEventQueuedLateWaitsBehindTheHead) {
    push(1, 100.030); // due at tick 4
    push(2, 100.001); // stamped earlier but queued after it
    EXPECT_EQ(run_frame_ticks(w.get(), &clock, &ft, 100.05), (TickEvents{{4, 1}, {4, 2}}));
}

// A slow frame stands for 16 ticks only; their wall times are the last
// 0.125 s of the frame, so everything earlier goes to the first tick.
TEST_F(Loop, AfterASlowFrameEarlierEventsGoToTheFirstTick) {
    push(1, 100.1);
    push(2, 100.38);  // tick 1 is at 100.375 + 1/128
    push(3, 100.386); // after tick 1
    int ticks = 0;
    TickEvents got = run_frame_ticks(w.get(), &clock, &ft, 100.5, &ticks);
    EXPECT_EQ(ticks, 16);
    EXPECT_EQ(got, (TickEvents{{1, 1}, {1, 2}, {2, 3}}));
}

TEST_F(Loop, CloseRequestEndsTheLoop) {
    clock.t = 100.02;
    EXPECT_EQ(main_loop_frame(&ft), 1);
    vexa_input_push_event(w.get(), VEXA_CLOSE, 1, 100, 30000);
    clock.t = 100.04;
    EXPECT_EQ(main_loop_frame(&ft), 0);
    EXPECT_EQ(main_loop_quit, 1);
    EXPECT_EQ(w->ring.count, 0);
}

} // namespace
