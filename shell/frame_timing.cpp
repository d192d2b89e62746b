// Frame timing and tick scheduling: the frame step with its cap, the fixed
// rates of "--lock-fps" and "--warp", the online time synchronisation, the
// frame-time statistics, and the ticks of a frame with their wall times.
#include "shell/frame_timing.h"
#include "core/util.h"
#include "platform/vexa_log.h"
#include "shell/options.h"
#include <cmath>

int frame_time_histogram[8];
double min_frame_step = 1.0;
double max_frame_step = 0.0;

static double platform_now(void *) {
    long s, us;
    vexa_time_get(&s, &us);
    return (double)s + (double)us * 1e-6;
}

static void platform_sleep(void *, double seconds) {
    if (!(seconds > 0.0)) return;
    // A "--lock-fps" near 0 asks for an endless frame; keep the count in range.
    if (seconds > 1e9) seconds = 1e9;
    long s = (long)seconds;
    long us = (long)((seconds - (double)s) * 1e6);
    vexa_sleep(s, us);
}

const FrameClock frame_clock_platform = {platform_now, platform_sleep, nullptr};

void frame_timing_init(FrameTiming *ft, const FrameClock *clock) {
    ft->clock = clock;
    ft->frame_start = clock->now(clock->user);
    ft->tick_clock = 0.0;
    ft->frame_target = 0.0;
}

void frame_stats_reset() {
    for (int &n : frame_time_histogram) n = 0;
    min_frame_step = 1.0;
    max_frame_step = 0.0;
}

static double clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

double frame_sync_factor(const FrameSync *sync) {
    // Seconds by which the local race clock is behind the server's estimate.
    double behind = TICK_DT * (double)(sync->server_tick - sync->race_tick - 1);
    if (behind >= 0.0) {
        // Before the gate drop nothing is at stake yet: catch up fast.
        if (sync->race_tick < sync->gate_drop_tick) return 1.0 + 3.0 * clamp01(behind);
        return 1.0 + 0.125 * clamp01(8.0 * behind);
    }
    return 0.5 + 0.5 * clamp01(behind + 1.0);
}

static void frame_histogram_count(double s) {
    int k = 0;
    while (k < 7 && !(s < std::ldexp(TICK_DT, k))) k++;
    frame_time_histogram[k]++;
}

double frame_step_measure(FrameTiming *ft, const FrameSync *sync) {
    const FrameClock *c = ft->clock;
    int offline = sync == nullptr;
    double now, step;
    for (int first = 1;; first = 0) {
        now = c->now(c->user);
        double s = now - ft->frame_start;
        if (first) frame_histogram_count(s);
        if (offline && lock_fps > 0.0f) {
            double frame = 1.0 / (double)lock_fps;
            if (s < frame) {
                c->sleep(c->user, frame - s);
                now = c->now(c->user);
            }
            step = frame;
            break;
        }
        if (offline && warp) {
            step = 100.0 * TICK_DT;
            break;
        }
        if (s >= TICK_DT) {
            // A slow frame slows the game down instead of piling up ticks.
            step = s < FRAME_STEP_CAP ? s : FRAME_STEP_CAP;
            break;
        }
        c->sleep(c->user, TICK_DT - s);
    }
    ft->frame_start = now;
    if (step < min_frame_step) min_frame_step = step;
    if (step > max_frame_step) max_frame_step = step;
    if (!offline) step *= frame_sync_factor(sync);
    ft->frame_target += step;
    game_clock += step;
    return step;
}

int tick_schedule_next(FrameTiming *ft, TickSlot *tick) {
    if (!(ft->tick_clock < ft->frame_target)) return 0;
    ft->tick_clock += TICK_DT;
    double ahead = ft->frame_target - ft->tick_clock;
    tick->wall_time = ft->frame_start - ahead;
    tick->last = !(ahead > 0.0);
    return 1;
}

// Microseconds of the platform clock at or before the tick's wall time; the
// small bias keeps a wall time that is a whole microsecond from rounding down.
static long long tick_wall_us(const TickSlot *tick) {
    return (long long)std::floor(tick->wall_time * 1e6 + 1e-3);
}

int tick_takes_event(const TickSlot *tick, long seconds, long microseconds) {
    if (tick->last) return 1;
    return (long long)seconds * 1000000 + microseconds <= tick_wall_us(tick);
}

void tick_wall_time_split(const TickSlot *tick, long *seconds, long *microseconds) {
    long long us = tick_wall_us(tick);
    long long s = us >= 0 ? us / 1000000 : -((999999 - us) / 1000000);
    *seconds = (long)s;
    *microseconds = (long)(us - s * 1000000);
}

int tick_halts_under_menu(int viewed_is_local, int menu_open, int has_server) {
    return viewed_is_local && menu_open && !has_server;
}

int tick_runs_race_step(int paused, int title_mode, int has_server, int server_tick) {
    return !paused && !title_mode && (!has_server || server_tick > 0);
}
