// Frame timing and tick scheduling of the main loop: how much simulated time
// a drawn frame stands for (capped, fixed by "--lock-fps" and "--warp",
// scaled online to follow the server's clock), and the fixed 1/128 s ticks
// run to catch up with it, each with the wall time that decides which input
// events it takes. Works over an exchangeable clock so it can run on a fake.
#pragma once

constexpr double TICK_DT = 1.0 / 128.0;
// The most simulated time one frame may stand for (16 ticks) offline.
constexpr double FRAME_STEP_CAP = 0.125;

// Where the loop reads time and sleeps; `user` is handed back to both.
struct FrameClock {
    double (*now)(void *user);                 // seconds
    void (*sleep)(void *user, double seconds);
    void *user;
};
// The platform clock (vexa_time_get) and vexa_sleep.
extern const FrameClock frame_clock_platform;

// Frames counted by measured frame time: bucket k holds frames shorter than
// 2^k ticks (k = 0..6), bucket 7 everything longer.
extern int frame_time_histogram[8];
extern double min_frame_step;  // smallest frame step so far (starts at 1.0)
extern double max_frame_step;  // largest frame step so far (starts at 0)

// Online, what the time synchronisation needs; offline pass null.
struct FrameSync {
    int server_tick;     // estimated tick of the race server
    int race_tick;       // local race clock
    int gate_drop_tick;  // tick at which the start gates drop
};

struct FrameTiming {
    const FrameClock *clock;
    double frame_start;   // reading at which the previous frame's step was measured
    double tick_clock;    // simulated time of the last tick run
    double frame_target;  // ticks are run until the tick clock reaches this
};

// One tick handed out by tick_schedule_next.
struct TickSlot {
    double wall_time;  // the moment of the frame this tick stands for
    int last;          // the frame's last tick: it takes every queued event
};

// Reads the clock as the loop's time origin; the tick clock and frame
// target start at 0.
void frame_timing_init(FrameTiming *ft, const FrameClock *clock);
// Zeroes the histogram and the smallest/largest step.
void frame_stats_reset();

// Factor on the frame step that lets the local race clock catch up with (up
// to 4 before the gate drop, 1.125 after it) or wait for (down to 0.5) the
// server's estimated clock.
double frame_sync_factor(const FrameSync *sync);

// Measures the frame step (sleeping when the frame took less than a tick or
// less than the "--lock-fps" frame), adds it to the frame target and to
// game_clock, and returns it. `sync` is null offline.
double frame_step_measure(FrameTiming *ft, const FrameSync *sync);

// The next tick of this frame, advancing the tick clock; 0 when the tick
// clock has caught up with the frame target.
int tick_schedule_next(FrameTiming *ft, TickSlot *tick);

// Whether an event stamped (seconds, microseconds) on the platform clock
// belongs to this tick: the last tick takes everything still queued, earlier
// ones only events stamped at or before their wall time.
int tick_takes_event(const TickSlot *tick, long seconds, long microseconds);
// The tick's wall time on the platform clock's (seconds, microseconds), for
// vexa_input_next_event_before.
void tick_wall_time_split(const TickSlot *tick, long *seconds, long *microseconds);

// Offline with the local rider viewed and a menu open, the race stands still
// (the tick ends before the controls reach the bike); someone else's race, a
// robot's or a replay, goes on under the menu.
int tick_halts_under_menu(int viewed_is_local, int menu_open, int has_server);
// Whether the tick runs race_step: not paused, outside the title, and online
// only once the server's tick estimate is above 0.
int tick_runs_race_step(int paused, int title_mode, int has_server, int server_tick);
