// What the riding assists read of the track besides the race progress
// queries: the turn target from the racing lines or the timing gates.
#pragma once

// The turn target of a rider (ai_line_target): personality 0 follows the
// best racing line of its segment, looked ahead `depth` segments, else the
// next timing gate. 0 when the track gives no target.
int assist_line_target(int personality, int gates_passed, const float frame[3], int depth, float out[3]);
