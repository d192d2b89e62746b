// Frame timing and ticks on a fake clock: the frame step's floor, cap and
// fixed rates, the online time synchronisation, the statistics, and which
// tick of a frame takes which input event.
#include "shell/frame_timing.h"
#include "core/util.h"
#include "shell/options.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

// A clock that only moves when the test renders (advance) or the code sleeps.
// With a quantum it reads like the platform's millisecond clock.
struct FakeClock {
    double t = 1000.0;
    double quantum = 0.0;
    std::vector<double> sleeps;
    FrameClock clock{now, sleep, this};

    static double now(void *user) {
        FakeClock *c = static_cast<FakeClock *>(user);
        return c->quantum > 0.0 ? std::floor(c->t / c->quantum + 1e-9) * c->quantum : c->t;
    }
    static void sleep(void *user, double seconds) {
        FakeClock *c = static_cast<FakeClock *>(user);
        c->sleeps.push_back(seconds);
        c->t += seconds;
    }
};

// Readings are sums on a clock far from zero, so most steps are exact only
// to about 1e-12 s.
class FrameTimingTest : public ::testing::Test {
protected:
    FakeClock fake;
    FrameTiming ft{};

    void SetUp() override {
        options_reset();
        frame_stats_reset();
        game_clock = 0.0;
        frame_timing_init(&ft, &fake.clock);
    }
    // Renders for `seconds`, measures the step and counts the frame's ticks.
    int frame(double seconds, const FrameSync *sync = nullptr, double *step = nullptr) {
        fake.t += seconds;
        double s = frame_step_measure(&ft, sync);
        if (step) *step = s;
        int ticks = 0;
        TickSlot tick;
        while (tick_schedule_next(&ft, &tick)) ticks++;
        return ticks;
    }
};

TEST_F(FrameTimingTest, ShortFrameSleepsUntilOneTickHasPassed) {
    double step;
    EXPECT_EQ(frame(0.003, nullptr, &step), 1);
    ASSERT_EQ(fake.sleeps.size(), 1u);
    EXPECT_NEAR(fake.sleeps[0], TICK_DT - 0.003, 1e-9);
    EXPECT_DOUBLE_EQ(step, TICK_DT);
    EXPECT_DOUBLE_EQ(game_clock, TICK_DT);
}

TEST_F(FrameTimingTest, EveryFrameRunsAtLeastOneTickOnAMillisecondClock) {
    fake.quantum = 0.001;
    frame_timing_init(&ft, &fake.clock);
    const double renders[] = {0.0, 0.001, 0.007, 0.0078, 0.008, 0.012, 0.0155, 0.016, 0.0, 0.3, 0.004};
    int total = 0;
    for (int round = 0; round < 20; round++) {
        for (double r : renders) {
            int ticks = frame(r);
            EXPECT_GE(ticks, 1) << "render " << r;
            EXPECT_LE(ticks, 16) << "render " << r;
            total += ticks;
        }
    }
    // The ticks keep up with the simulated time, never more than one ahead.
    EXPECT_NEAR(total * TICK_DT, game_clock, TICK_DT);
}

TEST_F(FrameTimingTest, SlowFrameIsCappedAtSixteenTicks) {
    double step;
    EXPECT_EQ(frame(0.5, nullptr, &step), 16);
    EXPECT_DOUBLE_EQ(step, FRAME_STEP_CAP);
    EXPECT_TRUE(fake.sleeps.empty());
    EXPECT_DOUBLE_EQ(max_frame_step, FRAME_STEP_CAP);
}

TEST_F(FrameTimingTest, LockedRateAdvancesExactlyOneFrameWhateverTheRenderTook) {
    lock_fps = 30.0f;
    double step;
    frame(0.005, nullptr, &step);
    EXPECT_DOUBLE_EQ(step, 1.0 / 30.0);
    ASSERT_EQ(fake.sleeps.size(), 1u);
    EXPECT_NEAR(fake.sleeps[0], 1.0 / 30.0 - 0.005, 1e-12);
    frame(0.2, nullptr, &step);
    EXPECT_DOUBLE_EQ(step, 1.0 / 30.0);
    EXPECT_EQ(fake.sleeps.size(), 1u);  // a slow frame does not sleep
}

TEST_F(FrameTimingTest, LockedRateAddsUpToWholeSeconds) {
    lock_fps = 32.0f;
    for (int i = 0; i < 32; i++) EXPECT_EQ(frame(i % 3 ? 0.001 : 0.09), 4) << i;
    EXPECT_DOUBLE_EQ(game_clock, 1.0);
    EXPECT_DOUBLE_EQ(ft.tick_clock, 1.0);
}

TEST_F(FrameTimingTest, LockedRateOf128RunsOneTickPerFrame) {
    lock_fps = 128.0f;
    for (int i = 0; i < 300; i++) ASSERT_EQ(frame(i % 2 ? 0.0 : 0.05), 1) << i;
}

TEST_F(FrameTimingTest, WarpRunsAHundredTicksWithoutSleeping) {
    warp = 1;
    EXPECT_EQ(frame(0.0), 100);
    EXPECT_EQ(frame(0.4), 100);
    EXPECT_TRUE(fake.sleeps.empty());
    lock_fps = 64.0f;  // the locked rate comes first
    EXPECT_EQ(frame(0.0), 2);
}

TEST_F(FrameTimingTest, OnlineIgnoresLockedRateAndWarp) {
    lock_fps = 30.0f;
    warp = 1;
    FrameSync in_step = {11, 10, 0};  // exactly on time: factor 1
    double step;
    frame(0.02, &in_step, &step);
    EXPECT_NEAR(step, 0.02, 1e-9);
    frame(0.9, &in_step, &step);
    EXPECT_DOUBLE_EQ(step, FRAME_STEP_CAP);
}

struct SyncCase {
    int server_tick, race_tick, gate_drop_tick;
    double factor;
};

TEST(FrameSyncFactor, FollowsTheServerClock) {
    const SyncCase cases[] = {
        {1000 + 64 + 1, 1000, 640, 1.125},  // 0.5 s behind during the race
        {100 + 64 + 1, 100, 640, 2.5},      // 0.5 s behind before the gate drop
        {1000 - 64 + 1, 1000, 640, 0.75},   // 0.5 s ahead
        {1000 + 1, 1000, 640, 1.0},         // in step
        {1000 + 1000, 1000, 640, 1.125},    // far behind in the race: at most 1.125
        {100 + 1000, 100, 640, 4.0},        // far behind before the drop: at most 4
        {640 + 65, 640, 640, 1.125},        // the drop tick itself counts as the race
        {0, 1000, 640, 0.5},                // far ahead: at least 0.5
        {1000 + 9, 1000, 640, 1.0 + 0.125 * (8.0 * 8 / 128)},
    };
    for (const SyncCase &c : cases) {
        FrameSync s = {c.server_tick, c.race_tick, c.gate_drop_tick};
        EXPECT_DOUBLE_EQ(frame_sync_factor(&s), c.factor)
            << c.server_tick << " " << c.race_tick << " " << c.gate_drop_tick;
    }
}

TEST_F(FrameTimingTest, OnlineStepIsScaledAfterTheStatistics) {
    FrameSync behind = {1000 + 65, 1000, 640};
    double step;
    frame(0.05, &behind, &step);
    EXPECT_NEAR(step, 0.05 * 1.125, 1e-9);
    EXPECT_NEAR(max_frame_step, 0.05, 1e-9);
    EXPECT_NEAR(min_frame_step, 0.05, 1e-9);
    EXPECT_NEAR(game_clock, 0.05 * 1.125, 1e-9);
    EXPECT_NEAR(ft.frame_target, 0.05 * 1.125, 1e-9);
}

TEST_F(FrameTimingTest, HistogramCountsTheFirstReadingOfEachFrame) {
    struct { double render; int bucket; } cases[] = {
        {0.003, 0},            // sleeps, but the frame counts as short
        {TICK_DT, 1},          // exactly one tick is not below one tick
        {0.010, 1},
        {3 * TICK_DT, 2},
        {0.05, 3},
        {0.1, 4},
        {0.2, 5},
        {0.49, 6},
        {0.5, 7},              // 64 ticks is not below 64 ticks
        {3.0, 7},
    };
    int expected[8] = {};
    for (auto &c : cases) {
        // Each frame from a whole second, so the boundaries are exact.
        fake.t = 1000.0;
        frame_timing_init(&ft, &fake.clock);
        frame(c.render);
        expected[c.bucket]++;
        for (int k = 0; k < 8; k++) EXPECT_EQ(frame_time_histogram[k], expected[k]) << c.render << " k=" << k;
    }
}

TEST_F(FrameTimingTest, SmallestAndLargestStep) {
    EXPECT_DOUBLE_EQ(min_frame_step, 1.0);
    EXPECT_DOUBLE_EQ(max_frame_step, 0.0);
    frame(0.02);
    frame(0.05);
    frame(0.011);
    EXPECT_NEAR(min_frame_step, 0.011, 1e-9);
    EXPECT_NEAR(max_frame_step, 0.05, 1e-9);
}

TEST_F(FrameTimingTest, EventsGoToTheTickWhoseWallTimeTheyPrecede) {
    // One frame of 2.5 ticks: ticks at 1, 2 and 3 ticks of simulated time,
    // standing for 1.5 and 0.5 ticks before the frame's reading and the last
    // for the reading itself.
    fake.t = 100.0;
    frame_timing_init(&ft, &fake.clock);
    fake.t += 2.5 * TICK_DT;
    frame_step_measure(&ft, nullptr);
    TickSlot t1, t2, t3, none;
    ASSERT_TRUE(tick_schedule_next(&ft, &t1));
    ASSERT_TRUE(tick_schedule_next(&ft, &t2));
    ASSERT_TRUE(tick_schedule_next(&ft, &t3));
    EXPECT_FALSE(tick_schedule_next(&ft, &none));
    EXPECT_DOUBLE_EQ(t1.wall_time, 100.0 + TICK_DT);
    EXPECT_DOUBLE_EQ(t2.wall_time, 100.0 + 2 * TICK_DT);
    EXPECT_FALSE(t1.last);
    EXPECT_FALSE(t2.last);
    EXPECT_TRUE(t3.last);

    // Tick 1 stands for 100.0078125 s, tick 2 for 100.015625 s.
    struct { long s, us; int first_taker; } events[] = {
        {99, 999000, 1},
        {100, 7812, 1},    // at or before the first tick's wall time
        {100, 7813, 2},    // between the two: the later tick
        {100, 15625, 2},
        {100, 15626, 3},   // after the last but one: the last tick
        {100, 19531, 3},
        {250, 0, 3},       // stamped after the frame's reading: still the last tick
    };
    const TickSlot *ticks[] = {&t1, &t2, &t3};
    for (auto &e : events) {
        int taker = 0;
        for (int i = 0; i < 3 && !taker; i++)
            if (tick_takes_event(ticks[i], e.s, e.us)) taker = i + 1;
        EXPECT_EQ(taker, e.first_taker) << e.s << "." << e.us;
    }

    long s, us;
    tick_wall_time_split(&t1, &s, &us);
    EXPECT_EQ(s, 100);
    EXPECT_EQ(us, 7812);
    tick_wall_time_split(&t2, &s, &us);
    EXPECT_EQ(s, 100);
    EXPECT_EQ(us, 15625);
}

TEST_F(FrameTimingTest, TicksCarryOverBetweenFrames) {
    // 1.5 ticks run 2; the next frame of one tick then runs one more.
    EXPECT_EQ(frame(1.5 * TICK_DT), 2);
    EXPECT_EQ(frame(TICK_DT), 1);
    EXPECT_EQ(frame(0.5 * TICK_DT + 0.0), 1);  // sleeps to one tick
    EXPECT_DOUBLE_EQ(ft.tick_clock, 4 * TICK_DT);
}

TEST(TickGates, RaceStandsStillUnderAMenuOfflineOnlyWhileRiding) {
    struct { int local, menu, server, halts; } cases[] = {
        {1, 1, 0, 1},  // riding offline with a menu open
        {0, 1, 0, 0},  // watching a replay or a robot: the race goes on
        {1, 1, 1, 0},  // online the race never waits for a menu
        {1, 0, 0, 0},
    };
    for (auto &c : cases) EXPECT_EQ(tick_halts_under_menu(c.local, c.menu, c.server), c.halts);
}

TEST(TickGates, RaceStepWaitsForTheFirstServerTick) {
    struct { int paused, title, server, server_tick, runs; } cases[] = {
        {0, 0, 0, 0, 1},   // offline: no server clock needed
        {0, 0, 1, 0, 0},   // online before the first estimate
        {0, 0, 1, 1, 1},
        {1, 0, 0, 0, 0},   // paused
        {0, 1, 0, 0, 0},   // title screen
    };
    for (auto &c : cases)
        EXPECT_EQ(tick_runs_race_step(c.paused, c.title, c.server, c.server_tick), c.runs);
}

}  // namespace
