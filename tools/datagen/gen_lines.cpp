// The robots' first racing lines of "rabbithill": "lines_novice",
// "lines_amateur" and "lines_expert", written with the game's own lines
// writer for the segments that the generated timing gates give (read back
// with the game's gates reader).
//
// Each line is what a rider recording at four points a second would leave:
// the planned line, on one of three lanes across the corridor (the first-lap
// lines start from every start-gate slot and merge into their lane over the
// start pad), ridden at speeds capped by the grip in turns. The skills
// differ in grip and top speed; the jumps are ridden at their planned speeds
// by all three so that every skill lands where the plan does. Expert is the
// plan itself. Lines are unrated (no runs); robots rate them as they ride.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "sim/bike.h"
#include "sim/line_analysis.h"
#include "sim/lines.h"
#include "terrain/timing_gates.h"
#include "tools/datagen/datagen.h"
#include "tools/datagen/gen_track.h"

namespace {

const float gravity = 32;
const float accel = 10, brake = 18;  // as the plan rides
const float whoops_top = 40;        // skimmed, as planned
const float start_speed = 5;         // ft/s a moment after the launch
const float frame_height = 2.5f;     // frame body above the riding surface
const float sample_seconds = 0.25f;  // a recording keeps four points a second
const float lanes[3] = {-4.5f, 0, 4.5f};
const float merge_begin = 5, merge_end = 135;  // the start pad funnels into turn 1

struct Skill {
    const char *file;
    float top;   // ft/s
    float grip;  // share of the plan's grip
};
const Skill skills[LINE_SKILL_COUNT] = {
    {"lines_novice", 50, 0.72f},
    {"lines_amateur", 56, 0.85f},
    {"lines_expert", 62, 1.0f},
};

float smoothstep(float a, float b, float x) {
    float t = (x - a) / (b - a);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

// One ride over plan points k0 .. k0 + n (indices wrap round the lap):
// lateral offset, riding surface, speed, flight and time at every point.
struct Ride {
    int k0 = 0, n = 0;
    std::vector<float> s, u, y, v, t, curv;
    std::vector<int> air;
};

// The feature under distance s (its run-up included), or null.
const TrackFeature *feature_at(const TrackLayout &l, float s) {
    s = std::fmod(s, l.plan.length);
    if (s < 0) s += l.plan.length;
    for (const TrackFeature &f : l.features)
        for (float lap = -l.plan.length; lap <= l.plan.length; lap += l.plan.length)
            if (s >= f.s_begin - 4 + lap && s <= f.s_end + lap) return &f;
    return nullptr;
}

// `lateral(s)` gives the offset from the centreline (positive to the rider's
// right). A loop ride wraps its speeds round; an open one starts at
// start_speed and ends at `end_speed`.
template <class Lateral>
Ride ride_make(const TrackLayout &l, const Skill &sk, int k0, int n, bool loop, float end_speed, Lateral lateral) {
    const TrackPlan &plan = l.plan;
    int count = (int)plan.points.size();
    float step = plan.length / count;
    Ride r;
    r.k0 = k0;
    r.n = n;
    r.s.resize(n + 1);
    r.u.resize(n + 1);
    r.y.resize(n + 1);
    r.v.resize(n + 1);
    r.t.assign(n + 1, 0);
    r.curv.resize(n + 1);
    r.air.assign(n + 1, 0);
    std::vector<int> pinned(n + 1, 0);
    std::vector<float> ds(n + 1, step);
    for (int i = 0; i <= n; i++) {
        const TrackPlanPoint &p = plan.points[(k0 + i) % count];
        r.s[i] = (k0 + i) * step;
        r.u[i] = lateral(r.s[i]);
        r.y[i] = track_surface(l, r.s[i], r.u[i]);
        // The lane's own bend: inside lanes turn tighter.
        float c = p.curvature, f = 1 - c * r.u[i];
        r.curv[i] = f > 0.2f ? c / f : c / 0.2f;
        float bank = std::fabs(track_layout_value(l, l.berm, r.s[i])) / 4.5f;
        float grip = sk.grip * gravity * (0.55f + 0.3f * bank);
        float cc = std::fabs(r.curv[i]);
        r.v[i] = cc > 1e-6f ? std::min(sk.top, std::sqrt(grip / cc)) : sk.top;
        if (const TrackFeature *f = feature_at(l, r.s[i])) {
            if (f->kind == FEATURE_WHOOPS) {
                r.v[i] = std::min(r.v[i], whoops_top);
            } else {
                r.v[i] = p.speed;
                pinned[i] = 1;
            }
        }
        if (i > 0) {
            float du = r.u[i] - r.u[i - 1];
            float along = step * std::max(0.2f, 1 - c * r.u[i]);
            ds[i] = std::sqrt(along * along + du * du);
        }
    }
    if (!loop) r.v[0] = std::min(r.v[0], start_speed);
    for (int round = 0; round < (loop ? 2 : 1); round++) {
        for (int i = 1; i <= n; i++) {
            if (pinned[i]) continue;
            r.v[i] = std::min(r.v[i], std::sqrt(r.v[i - 1] * r.v[i - 1] + 2 * accel * ds[i]));
        }
        if (loop) r.v[0] = std::min(r.v[0], r.v[n]);
        else r.v[n] = std::min(r.v[n], end_speed);
        for (int i = n - 1; i >= 0; i--) {
            if (pinned[i] || (!loop && i == 0)) continue;
            r.v[i] = std::min(r.v[i], std::sqrt(r.v[i + 1] * r.v[i + 1] + 2 * brake * ds[i + 1]));
        }
        if (loop) r.v[n] = r.v[0];
    }
    for (int i = 1; i <= n; i++) r.t[i] = r.t[i - 1] + 2 * ds[i] / (r.v[i - 1] + r.v[i]);
    // Flights: where the ground falls away faster than a point mass at this
    // speed, the frame flies until the ground meets its path again.
    for (int k = 0; k + 2 <= n;) {
        float slope = (r.y[k + 1] - r.y[k]) / step;
        float vx = r.v[k] / std::sqrt(1 + slope * slope);
        auto path = [&](float d) { return r.y[k] + slope * d - 0.5f * gravity * d * d / (vx * vx); };
        if (path(2 * step) <= r.y[k + 2] + 0.05f) {
            k++;
            continue;
        }
        int j = k + 2;
        while (j <= n && path((j - k) * step) > r.y[j]) {
            r.air[j] = 1;
            r.y[j] = path((j - k) * step);
            j++;
        }
        k = j;
    }
    return r;
}

// The ride's state at time `time` (0 .. end), as a recorded point.
PathPoint ride_point(const TrackLayout &l, const Ride &r, float time, float *s_out) {
    int i = (int)(std::upper_bound(r.t.begin(), r.t.end(), time) - r.t.begin()) - 1;
    i = std::max(0, std::min(i, r.n - 1));
    float span = r.t[i + 1] - r.t[i];
    float w = span > 0 ? (time - r.t[i]) / span : 0;
    w = std::max(0.0f, std::min(1.0f, w));
    float s = r.s[i] + (r.s[i + 1] - r.s[i]) * w;
    float u = r.u[i] + (r.u[i + 1] - r.u[i]) * w;
    TrackPlanPoint p = track_plan_at(l.plan, s);
    PathPoint q;
    q.x = p.x - p.dir_z * u;
    q.z = p.z + p.dir_x * u;
    q.y = r.y[i] + (r.y[i + 1] - r.y[i]) * w + frame_height;
    float v = r.v[i] + (r.v[i + 1] - r.v[i]) * w;
    float c = r.curv[i] + (r.curv[i + 1] - r.curv[i]) * w;
    // Leaning into the turn: to the right (negative) for a right-hand bend.
    q.lean = -std::atan(v * v * c / gravity);
    q.speed = (w < 0.5f ? r.air[i] : r.air[i + 1]) ? -v : v;
    *s_out = s;
    return q;
}

struct Sample {
    float s;
    PathPoint p;
};

// Samples a ride every `dt` seconds counted back from its end (so rides that
// end alike are sampled alike), oldest first; the end itself is left out
// when `with_end` is false.
std::vector<Sample> ride_samples(const TrackLayout &l, const Ride &r, float dt, bool with_end) {
    std::vector<Sample> out;
    float end = r.t[r.n];
    for (int j = with_end ? 0 : 1;; j++) {
        float time = end - j * dt;
        if (time < -1e-4f) break;
        Sample smp;
        smp.p = ride_point(l, r, std::max(0.0f, time), &smp.s);
        out.push_back(smp);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Ticks to ride from s_a to s_b (unwrapped distances within the ride).
int ride_ticks(const Ride &r, float s_a, float s_b) {
    auto time_at = [&](float s) {
        float f = (s - r.s[0]) / (r.s[1] - r.s[0]);
        int i = std::max(0, std::min((int)f, r.n - 1));
        float w = std::max(0.0f, std::min(1.0f, f - i));
        return r.t[i] + (r.t[i + 1] - r.t[i]) * w;
    };
    return (int)std::lround((time_at(s_b) - time_at(s_a)) * 128);
}

struct Segment {
    float s_a, s_b;  // unwrapped distances
    bool first;      // of the first lap
};

// The game's own duplicate rule for recordings: as many points, each within
// 1/16 ft/s and 1/16 ft of its partner.
bool same_points(const std::vector<PathPoint> &a, const LineSlot &b) {
    if ((int)a.size() != b.count) return false;
    for (size_t k = 0; k < a.size(); k++) {
        const PathPoint &p = a[k], &q = b.points[k];
        float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        if (std::fabs(p.speed - q.speed) > 0.0625f || dx * dx + dy * dy + dz * dz > 0.00390625f) return false;
    }
    return true;
}

// Stores a line in the first empty slot of a segment, unless the segment
// already holds the very same points.
void segment_store(LineSlot *slots, const std::vector<PathPoint> &pts, int time1) {
    if (pts.size() < 2) return;
    for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++)
        if (slots[k].count > 0 && same_points(pts, slots[k])) return;
    for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++) {
        LineSlot &slot = slots[k];
        if (slot.count > 0) continue;
        slot.points = (PathPoint *)mem_alloc(pts.size() * sizeof(PathPoint));
        memcpy(slot.points, pts.data(), pts.size() * sizeof(PathPoint));
        slot.count = (int)pts.size();
        slot.time1 = time1;
        slot.id = ++line_storage.next_id;
        return;
    }
}

std::vector<PathPoint> points_between(const std::vector<Sample> &samples, float s_a, float s_b) {
    std::vector<PathPoint> out;
    for (const Sample &smp : samples)
        if (smp.s >= s_a - 1e-3f && smp.s < s_b - 1e-3f) out.push_back(smp.p);
    return out;
}

// Reads back the generated gates with the game's reader (the starting-gate
// section, which would place statues, is left out).
void gates_read_back(DataGen &g) {
    std::string text = datagen_file_read(g, "rabbithill/timing_gates");
    size_t at = text.find("checkpoints:");
    if (at == std::string::npos) {
        fprintf(stderr, "datagen: rabbithill/timing_gates has no checkpoints\n");
        exit(1);
    }
    std::string tmp = g.out_dir + "rabbithill/.lines_gates.tmp";
    Stream *w = stream_new(tmp.c_str(), "wb");
    if (!w) exit(1);
    stream_write(w, text.data() + at, (int)(text.size() - at));
    stream_delete(w);
    Stream *s = stream_new(tmp.c_str(), "rb");
    if (!s) exit(1);
    timing_gates_read(s);
    stream_delete(s);
    remove(tmp.c_str());
    if (!line_storage.slots) {
        fprintf(stderr, "datagen: rabbithill/timing_gates gives no racing-line segments\n");
        exit(1);
    }
}

// Where along the lap a gate lies.
float gate_s(const TrackPlan &plan, const TimingGate &gate) {
    int best = 0;
    float best_d = 1e30f;
    for (int k = 0; k < (int)plan.points.size(); k++) {
        float dx = plan.points[k].x - gate.position[0], dz = plan.points[k].z - gate.position[2];
        float d = dx * dx + dz * dz;
        if (d < best_d) best_d = d, best = k;
    }
    const TrackPlanPoint &p = plan.points[best];
    float s = p.s + (gate.position[0] - p.x) * p.dir_x + (gate.position[2] - p.z) * p.dir_z;
    if (s < 0) s += plan.length;
    if (s >= plan.length) s -= plan.length;
    return s;
}

}  // namespace

void gen_lines(DataGen &g) {
    const TrackLayout &l = track_layout();
    const TrackPlan &plan = l.plan;
    const int count = (int)plan.points.size();
    const float step = plan.length / count;
    gates_read_back(g);

    // The segments in stored order: the first lap from the start (s = 0) to
    // each of its switch points, then the normal lap from the finish round
    // to each of its switch points.
    std::vector<Segment> segments;
    float prev = 0;
    for (int e = 0; e < lap_sequence.first_count; e++) {
        int entry = lap_sequence.entries[e];
        if (entry >= LAP_NO_SWITCH) continue;
        float s = gate_s(plan, timing_gates[entry]);
        if (s < prev) s += plan.length;
        segments.push_back({prev, s, true});
        prev = s;
    }
    float finish = prev;  // unwrapped end of the first lap
    float lap_from = finish;
    prev = finish;
    for (int e = 0; e < lap_sequence.normal_count; e++) {
        int entry = lap_sequence.entries[lap_sequence.first_count + e];
        if (entry >= LAP_NO_SWITCH) continue;
        float s = gate_s(plan, timing_gates[entry]);
        while (s <= prev + 1) s += plan.length;
        segments.push_back({prev, s, false});
        prev = s;
    }
    if ((int)segments.size() != line_storage.segment_count || std::fabs(prev - (lap_from + plan.length)) > 2) {
        fprintf(stderr, "datagen: the gates of rabbithill do not close a lap (%d segments, %.1f ft)\n",
                (int)segments.size(), prev - lap_from);
        exit(1);
    }

    int first_points = (int)std::lround(finish / step);
    int k_finish = (int)std::lround(lap_from / step);
    float pad_u0 = -(l.gate_slots - 1) * 0.5f * l.gate_slot_pitch;
    for (int si = 0; si < LINE_SKILL_COUNT; si++) {
        const Skill &sk = skills[si];
        lines_clear();
        int lines = 0;
        float lap_seconds = 0;
        for (float lane : lanes) {
            // The normal lap, sampled so that a whole number of steps fits.
            Ride normal = ride_make(l, sk, k_finish, count, true, 0, [&](float) { return lane; });
            float total = normal.t[normal.n];
            float dt = total / std::max(1.0f, std::round(total / sample_seconds));
            std::vector<Sample> lap = ride_samples(l, normal, dt, true);
            lap.pop_back();  // the end is the start again
            for (Sample &smp : lap) smp.s += lap_from - normal.s[0];
            if (lane == 0) lap_seconds = total;
            for (int m = 0; m < (int)segments.size(); m++) {
                const Segment &seg = segments[m];
                if (seg.first) continue;
                std::vector<PathPoint> pts = points_between(lap, seg.s_a, seg.s_b);
                segment_store(lines_segment_slots(m), pts, ride_ticks(normal, seg.s_a - lap_from + normal.s[0],
                                                                      seg.s_b - lap_from + normal.s[0]));
            }
            // The first lap from every start slot that merges into this lane.
            for (int slot = 0; slot < l.gate_slots; slot++) {
                float u0 = pad_u0 + slot * l.gate_slot_pitch;
                float target = u0 < -2.25f ? lanes[0] : u0 > 2.25f ? lanes[2] : lanes[1];
                if (target != lane) continue;
                float end_speed = normal.v[0];
                Ride first = ride_make(l, sk, 0, first_points, false, end_speed, [&](float s) {
                    return lane + (u0 - lane) * (1 - smoothstep(merge_begin, merge_end, s));
                });
                std::vector<Sample> smp = ride_samples(l, first, dt, false);
                for (int m = 0; m < (int)segments.size(); m++) {
                    const Segment &seg = segments[m];
                    if (!seg.first) continue;
                    segment_store(lines_segment_slots(m), points_between(smp, seg.s_a, seg.s_b),
                                  ride_ticks(first, seg.s_a, seg.s_b));
                }
            }
        }
        // time2: this segment and the one after it (the first normal-lap
        // segment follows both the first lap and the normal lap).
        int t = line_storage.segment_count;
        for (int m = 0; m < t; m++) {
            int next = m + 1 < t ? m + 1 : lap_sequence.first_switches;
            LineSlot *here = lines_segment_slots(m), *after = lines_segment_slots(next);
            int after_time = after[0].count > 0 ? after[0].time1 : 0;
            for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++) {
                if (here[k].count == 0) continue;
                // The lane that this line ends on leads into the same lane.
                int best = -1;
                float best_d = 1e30f;
                const PathPoint &end = here[k].points[here[k].count - 1];
                for (int j = 0; j < LINE_SLOTS_PER_SEGMENT; j++) {
                    if (after[j].count == 0) continue;
                    float dx = after[j].points[0].x - end.x, dz = after[j].points[0].z - end.z;
                    if (dx * dx + dz * dz < best_d) best_d = dx * dx + dz * dz, best = j;
                }
                here[k].time2 = here[k].time1 + (best >= 0 ? after[best].time1 : after_time);
                lines++;
            }
        }
        int joins = 0, fits = 0;
        for (int m = 0; m < t; m++) {
            int next = m + 1 < t ? m + 1 : lap_sequence.first_switches;
            LineSlot *here = lines_segment_slots(m), *after = lines_segment_slots(next);
            for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++) {
                if (here[k].count == 0) continue;
                joins++;
                for (int j = 0; j < LINE_SLOTS_PER_SEGMENT; j++)
                    if (line_slots_compatible(&here[k], &after[j])) {
                        fits++;
                        break;
                    }
            }
        }
        datagen_file_write(g, std::string("rabbithill/") + sk.file,
                           lines_format(line_storage.slots, line_storage.segment_count));
        printf("datagen: rabbithill/%s: %d segments, %d lines, %d of %d join a next line, lap %.1f s\n", sk.file, t,
               lines, fits, joins, lap_seconds);
    }
    timing_gates_free();
}
