// The main loop: once per drawn frame, begin the frame, draw, present it,
// measure how much simulated time it stands for, then run the fixed ticks of
// 1/128 s that catch up with it, each taking the input events of its moment.
#pragma once
#include "shell/frame_timing.h"
#include <cstdint>

struct VexaWindow;

// The frame size in window pixels is window_width x window_height
// (core/overlay.h), taken from the last begun frame.
// The mouse in window pixels, read once per frame from "cursor-x"/"cursor-y".
extern int mouse_pos[2];
// Set to end the loop (the exit screen, a close request); shutdown follows.
extern int main_loop_quit;

// The frame size starts as "xres" x "yres".
void main_loop_frame_size_init();
// Start-up step 30: takes the platform clock as the time origin and runs
// frames until main_loop_quit is set or presenting a frame fails.
void main_loop_run();
// One frame over the given timing; 0 when the loop must end.
int main_loop_frame(FrameTiming *ft);

// Hands each input event the tick is due to take to fn, in queue order: an
// earlier tick only those stamped at or before its wall time, the frame's
// last tick everything still queued. Returns the number taken.
typedef void (*MainLoopEventFn)(uint32_t code, int pressed, void *user);
int main_loop_tick_events(VexaWindow *w, const TickSlot *tick, MainLoopEventFn fn, void *user);
// One tick: its events, then the game's per-tick work.
void main_loop_tick(const TickSlot *tick);
