// What the riding assists read of the track: its timing gates, lap lists and
// racing lines. Kept apart from the bike record, so that only plain values
// cross between the two.
#pragma once

int assist_timing_gate_count();
// Entries of the first-lap and the normal-lap list.
int assist_first_lap_count();
int assist_normal_lap_count();
// The racing-line segment of a rider who has passed n gate positions: the
// racing-line switch points among them.
int assist_line_segment(int n);
// The turn target of a rider (ai_line_target): personality 0 follows the
// best racing line of its segment, looked ahead `depth` segments, else the
// next timing gate. 0 when the track gives no target.
int assist_line_target(int personality, int gates_passed, const float frame[3], int depth, float out[3]);
