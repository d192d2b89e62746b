// The track side of the riding assists: lap lists, timing gates and the
// best racing line of a segment.
#include "sim/bike_assists_track.h"
#include "sim/bike.h"
#include "sim/race_progress.h"
#include "terrain/timing_gates.h"
#include <cstddef>

namespace {

bool lap_list_usable() { return lap_sequence.entries && lap_sequence.first_count + lap_sequence.normal_count > 0; }

// Past the first lap's segments a segment number wraps into the normal lap.
int segment_wrap(int s) {
    int first = lap_sequence.first_switches, normal = lap_sequence.normal_switches;
    if (s < first || normal <= 0) return s;
    return first + (s - first) % normal;
}

// The best line of a segment: the slot with points and the smallest first
// time, the first of equal times.
const LineSlot *best_line(int segment) {
    if (!line_storage.slots || segment < 0 || segment >= line_storage.segment_count) return nullptr;
    const LineSlot *slots = line_storage.slots + (size_t)segment * LINE_SLOTS_PER_SEGMENT, *best = nullptr;
    for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++)
        if (slots[k].count > 0 && slots[k].points && (!best || slots[k].time1 < best->time1)) best = &slots[k];
    return best;
}

void point_of(const PathPoint &p, float out[3]) {
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

int gate_target(int gates_passed, float out[3]) {
    if (!timing_gates || timing_gate_count <= 0 || !lap_list_usable()) return 0;
    int g = gates_passed < 0 ? 0 : gates_passed;
    if (g >= lap_sequence.first_count && lap_sequence.normal_count <= 0) g = lap_sequence.first_count - 1;
    int entry = gate_position_entry(g);
    if (entry >= LAP_NO_SWITCH) entry -= LAP_NO_SWITCH;
    if (entry < 0 || entry >= timing_gate_count) return 0;
    for (int k = 0; k < 3; k++) out[k] = timing_gates[entry].position[k];
    return 1;
}

// The line target in the segment `ahead` segments past the rider's own.
int line_target(int gates_passed, const float f[3], int ahead, float out[3]) {
    int s = line_segment_of_gate(gates_passed) + ahead;
    const LineSlot *line = best_line(segment_wrap(s));
    if (!line || line->count < 2 || ahead > 1) return gate_target(gates_passed, out);
    int nearest = 0;
    double best = 0;
    for (int k = 0; k < line->count; k++) {
        const PathPoint &p = line->points[k];
        double d = (double)(p.x - f[0]) * (p.x - f[0]) + (p.y - f[1]) * (p.y - f[1]) + (p.z - f[2]) * (p.z - f[2]);
        if (k == 0 || d < best) best = d, nearest = k;
    }
    if (nearest == line->count - 1) return line_target(gates_passed, f, ahead + 1, out);
    int k = nearest + 4;
    if (k < line->count) {
        point_of(line->points[k], out);
        return 1;
    }
    const LineSlot *next = best_line(segment_wrap(s + 1));
    if (next && next->count > 0) {
        int i = k - line->count;
        point_of(next->points[i < next->count - 1 ? i : next->count - 1], out);
    } else {
        point_of(line->points[nearest], out);
    }
    return 1;
}

}  // namespace

int assist_line_target(int personality, int gates_passed, const float frame[3], int depth, float out[3]) {
    if (personality == 0) return line_target(gates_passed, frame, depth, out);
    return gate_target(gates_passed, out);
}
