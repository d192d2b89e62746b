// The layout of "rabbithill": a closed centreline through fixed control
// points, the ground it is laid on, the jumps, whoops and berms along it, and
// the speeds a 450 can hold on it. Everything follows from the numbers here;
// nothing depends on the time or a random seed that changes.
#include <algorithm>
#include <cmath>

#include "tools/datagen/gen_track.h"

namespace {

struct P2 {
    double x, z;
};

// In riding order from the start straight. The start straight runs along
// z = 760 toward +x; the lap then climbs the right side, crosses the flank
// of the hill in the north, winds back through the infield and returns to
// the start pad from the west.
const P2 control_points[] = {
    {340, 760}, {440, 760}, {550, 760}, {630, 760},   // start straight
    {700, 750}, {748, 702},                           // turn 1, a long left sweeper
    {768, 620}, {772, 500}, {766, 392},               // table-top and double
    {746, 318}, {694, 280},                           // turn 2
    {610, 266}, {500, 262}, {390, 268},               // whoops across the hill's flank
    {302, 282}, {244, 324},                           // turn 3
    {222, 384},                                       // down the west side
    {242, 438}, {304, 458},                           // turn 4
    {400, 462}, {490, 458},                           // rhythm section
    {568, 462}, {614, 494}, {606, 540}, {558, 558},   // hairpin
    {490, 562}, {420, 562},                           // finish jump
    {345, 572}, {300, 612},                           // turn 5
    {290, 680}, {302, 728},                           // down to the pad
};
const int control_count = sizeof control_points / sizeof control_points[0];

// The start-gate line lies where the straight passes this point.
const P2 gate_anchor = {460, 760};

struct FeatureAt {
    TrackFeatureKind kind;
    P2 anchor;  // the feature begins where the lap passes closest to this
};
const FeatureAt feature_anchors[] = {
    {FEATURE_TABLE, {768, 640}},
    {FEATURE_DOUBLE, {772, 490}},
    {FEATURE_WHOOPS, {600, 266}},
    {FEATURE_RHYTHM, {345, 461}},
    {FEATURE_FINISH_JUMP, {535, 562}},
};
// The finish line, some way past the finish jump's landing.
const P2 finish_anchor = {390, 564};

// Centripetal Catmull-Rom point between p1 and p2 at u in 0..1.
P2 catmull_rom(const P2 &p0, const P2 &p1, const P2 &p2, const P2 &p3, double u) {
    auto knot = [](const P2 &a, const P2 &b) { return std::sqrt(std::hypot(b.x - a.x, b.z - a.z)); };
    double t0 = 0, t1 = t0 + knot(p0, p1), t2 = t1 + knot(p1, p2), t3 = t2 + knot(p2, p3);
    double t = t1 + (t2 - t1) * u;
    auto lerp = [](const P2 &a, const P2 &b, double ta, double tb, double t) {
        double f = (t - ta) / (tb - ta);
        return P2{a.x + (b.x - a.x) * f, a.z + (b.z - a.z) * f};
    };
    P2 a1 = lerp(p0, p1, t0, t1, t), a2 = lerp(p1, p2, t1, t2, t), a3 = lerp(p2, p3, t2, t3, t);
    P2 b1 = lerp(a1, a2, t0, t2, t), b2 = lerp(a2, a3, t1, t3, t);
    return lerp(b1, b2, t1, t2, t);
}

// Box filter of radius r samples round a closed loop, applied twice.
void smooth_closed(std::vector<float> &v, int r) {
    int n = (int)v.size();
    for (int pass = 0; pass < 2; pass++) {
        std::vector<float> out(n);
        double sum = 0;
        for (int k = -r; k <= r; k++) sum += v[((k % n) + n) % n];
        for (int i = 0; i < n; i++) {
            out[i] = (float)(sum / (2 * r + 1));
            sum += v[(i + r + 1) % n] - v[((i - r) % n + n) % n];
        }
        v = out;
    }
}

float smoothstep(float a, float b, float x) {
    float t = (x - a) / (b - a);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

// Value noise on an integer lattice, smooth between lattice points.
float lattice(int x, int z, uint32_t seed) {
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)z * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (float)(h & 0xffffff) / (float)0xffffff * 2.0f - 1.0f;
}

float value_noise(float x, float z, uint32_t seed) {
    int ix = (int)std::floor(x), iz = (int)std::floor(z);
    float fx = x - ix, fz = z - iz;
    fx = fx * fx * fx * (fx * (fx * 6 - 15) + 10);
    fz = fz * fz * fz * (fz * (fz * 6 - 15) + 10);
    float a = lattice(ix, iz, seed), b = lattice(ix + 1, iz, seed);
    float c = lattice(ix, iz + 1, seed), d = lattice(ix + 1, iz + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fz;
}

// Height of a feature at t feet from its beginning (0 outside it).
float feature_profile(TrackFeatureKind kind, float t, float *length, float *height) {
    // Piecewise-linear profiles as (distance, height) knots.
    struct Knot {
        float d, h;
    };
    static const Knot table[] = {{0, 0}, {14, 5.5f}, {50, 5.5f}, {72, 0}};
    static const Knot dbl[] = {{0, 0}, {13, 5}, {19, 3.2f}, {24, 0}, {44, 0}, {50, 5}, {72, 0}};
    static const Knot finish[] = {{0, 0}, {17, 7}, {62, 7}, {90, 0}};
    const Knot *k = nullptr;
    int n = 0;
    switch (kind) {
    case FEATURE_TABLE: k = table; n = 4; break;
    case FEATURE_DOUBLE: k = dbl; n = 7; break;
    case FEATURE_FINISH_JUMP: k = finish; n = 4; break;
    case FEATURE_WHOOPS: {
        const int count = 11;
        const float spacing = 15, rise = 2.2f;
        *length = count * spacing;
        *height = rise;
        if (t < 0 || t > *length) return 0;
        return rise * (0.5f - 0.5f * std::cos(2 * (float)M_PI * t / spacing));
    }
    case FEATURE_RHYTHM: {
        // Five kickers, each a steep face and a softer back.
        const int count = 5;
        const float spacing = 27, up = 9, down = 12, rise = 3.5f;
        *length = count * spacing;
        *height = rise;
        if (t < 0 || t > *length) return 0;
        float local = std::fmod(t, spacing);
        if (local < up) return rise * local / up;
        if (local < up + down) return rise * (1 - (local - up) / down);
        return 0;
    }
    }
    *length = k[n - 1].d;
    *height = 0;
    for (int i = 0; i < n; i++) *height = std::max(*height, k[i].h);
    if (t <= 0 || t >= *length) return 0;
    for (int i = 1; i < n; i++)
        if (t <= k[i].d) return k[i - 1].h + (k[i].h - k[i - 1].h) * (t - k[i - 1].d) / (k[i].d - k[i - 1].d);
    return 0;
}

int nearest_point(const std::vector<TrackPlanPoint> &pts, const P2 &p) {
    int best = 0;
    double best_d = 1e30;
    for (int i = 0; i < (int)pts.size(); i++) {
        double d = std::hypot(pts[i].x - p.x, pts[i].z - p.z);
        if (d < best_d) best_d = d, best = i;
    }
    return best;
}

TrackLayout layout_build() {
    TrackLayout l;
    TrackPlan &plan = l.plan;
    l.gate_slots = 40;
    l.gate_slot_pitch = 3.4f;

    // Dense polyline through the control points, then even 1-ft spacing.
    std::vector<P2> dense;
    const int sub = 400;
    for (int i = 0; i < control_count; i++) {
        const P2 &p0 = control_points[(i + control_count - 1) % control_count];
        const P2 &p1 = control_points[i];
        const P2 &p2 = control_points[(i + 1) % control_count];
        const P2 &p3 = control_points[(i + 2) % control_count];
        for (int k = 0; k < sub; k++) dense.push_back(catmull_rom(p0, p1, p2, p3, (double)k / sub));
    }
    std::vector<double> acc(dense.size() + 1, 0);
    for (size_t i = 0; i < dense.size(); i++) {
        const P2 &a = dense[i], &b = dense[(i + 1) % dense.size()];
        acc[i + 1] = acc[i] + std::hypot(b.x - a.x, b.z - a.z);
    }
    double total = acc.back();
    int count = (int)std::lround(total);
    double step = total / count;
    std::vector<P2> even(count);
    size_t seg = 0;
    for (int k = 0; k < count; k++) {
        double want = k * step;
        while (acc[seg + 1] < want) seg++;
        double f = (want - acc[seg]) / (acc[seg + 1] - acc[seg]);
        const P2 &a = dense[seg], &b = dense[(seg + 1) % dense.size()];
        even[k] = {a.x + (b.x - a.x) * f, a.z + (b.z - a.z) * f};
    }

    // Start the lap at the gate line.
    int gate = 0;
    double best = 1e30;
    for (int k = 0; k < count; k++) {
        double d = std::hypot(even[k].x - gate_anchor.x, even[k].z - gate_anchor.z);
        if (d < best) best = d, gate = k;
    }
    std::rotate(even.begin(), even.begin() + gate, even.end());

    plan.length = (float)total;
    plan.points.resize(count);
    for (int k = 0; k < count; k++) {
        TrackPlanPoint &p = plan.points[k];
        p = TrackPlanPoint();
        p.s = (float)(k * step);
        p.x = (float)even[k].x;
        p.z = (float)even[k].z;
        const P2 &a = even[(k + count - 1) % count], &b = even[(k + 1) % count];
        double dx = b.x - a.x, dz = b.z - a.z, len = std::hypot(dx, dz);
        p.dir_x = (float)(dx / len);
        p.dir_z = (float)(dz / len);
        p.half_width = track_half_width_at(p.s, plan.length);
    }
    // Curvature from the change of heading, smoothed over a few feet.
    std::vector<float> curv(count);
    for (int k = 0; k < count; k++) {
        const TrackPlanPoint &a = plan.points[(k + count - 1) % count], &b = plan.points[(k + 1) % count];
        double turn = std::atan2(a.dir_x * b.dir_z - a.dir_z * b.dir_x, a.dir_x * b.dir_x + a.dir_z * b.dir_z);
        curv[k] = (float)(turn / (2 * step));
    }
    smooth_closed(curv, 4);
    for (int k = 0; k < count; k++) plan.points[k].curvature = curv[k];

    // The bed: the ground under the centreline, smoothed along the lap so
    // the track rolls with the hills but never tilts sideways; flat round
    // the start pad.
    l.bed.resize(count);
    for (int k = 0; k < count; k++) l.bed[k] = track_ground_height(plan.points[k].x, plan.points[k].z);
    smooth_closed(l.bed, 60);
    double pad_sum = 0;
    int pad_n = 0;
    for (int k = 0; k < count; k++) {
        float s = plan.points[k].s > plan.length / 2 ? plan.points[k].s - plan.length : plan.points[k].s;
        if (s > -60 && s < 60) pad_sum += l.bed[k], pad_n++;
    }
    float pad_height = (float)(pad_sum / pad_n);
    for (int k = 0; k < count; k++) {
        float s = plan.points[k].s > plan.length / 2 ? plan.points[k].s - plan.length : plan.points[k].s;
        float f = smoothstep(-120, -75, s) * (1 - smoothstep(60, 200, s));
        l.bed[k] += (pad_height - l.bed[k]) * f;
    }

    // Jumps and bumps.
    l.profile.assign(count, 0);
    for (const FeatureAt &fa : feature_anchors) {
        int at = nearest_point(plan.points, P2{fa.anchor.x, fa.anchor.z});
        float length = 0, height = 0;
        feature_profile(fa.kind, 0, &length, &height);
        TrackFeature f;
        f.kind = fa.kind;
        f.s_begin = plan.points[at].s;
        f.s_end = f.s_begin + length;
        f.height = height;
        l.features.push_back(f);
        for (int k = 0; k <= (int)std::ceil(length / step); k++) {
            float dummy_l, dummy_h;
            float h = feature_profile(fa.kind, (float)(k * step), &dummy_l, &dummy_h);
            l.profile[(at + k) % count] += h;
        }
    }
    smooth_closed(l.profile, 1);
    plan.finish_s = plan.points[nearest_point(plan.points, finish_anchor)].s;

    // Berms: banked on the outside of every turn, rising with its tightness
    // and reaching into the turn's entry and exit.
    l.berm.resize(count);
    for (int k = 0; k < count; k++) l.berm[k] = 4.5f * smoothstep(0.004f, 0.02f, std::fabs(curv[k]));
    smooth_closed(l.berm, 8);
    for (int k = 0; k < count; k++) l.berm[k] = std::copysign(l.berm[k], curv[k]);

    for (int k = 0; k < count; k++) plan.points[k].y = track_surface(l, plan.points[k].s, 0);

    // Speeds: grip in turns (a berm lets a rider lean on it), top speed, the
    // whoops skimmed, then braking and acceleration round the loop.
    const float g = 32, top = 62, whoops_top = 40, accel = 10, brake = 18;
    std::vector<float> v(count);
    for (int k = 0; k < count; k++) {
        float bank = std::fabs(l.berm[k]) / 4.5f;
        float grip = g * (0.55f + 0.3f * bank);
        float c = std::fabs(curv[k]);
        v[k] = c > 1e-6f ? std::min(top, std::sqrt(grip / c)) : top;
    }
    // Jumps are ridden at the speed that lands on their landing ramps: the
    // table's top just cleared, the double's gap cleared onto the back of
    // its landing (slower cases the landing's face and flies off its crest
    // to the flat), the rhythm lane's kickers two at a time onto the back of
    // the next (slower cases every face), the finish jump's down ramp.
    for (const TrackFeature &f : l.features) {
        float cap = f.kind == FEATURE_TABLE ? 45 : f.kind == FEATURE_DOUBLE ? 50 : f.kind == FEATURE_WHOOPS ? whoops_top
                  : f.kind == FEATURE_RHYTHM ? 42 : 50;
        for (int k = 0; k < count; k++)
            if (plan.points[k].s >= f.s_begin - 4 && plan.points[k].s <= f.s_end) v[k] = std::min(v[k], cap);
    }
    for (int round = 0; round < 2; round++) {
        for (int k = 1; k <= count; k++) {
            float prev = v[(k - 1) % count];
            v[k % count] = std::min(v[k % count], std::sqrt(prev * prev + 2 * accel * (float)step));
        }
        for (int k = count - 1; k >= 0; k--) {
            float next = v[(k + 1) % count];
            v[k] = std::min(v[k], std::sqrt(next * next + 2 * brake * (float)step));
        }
    }
    double seconds = 0;
    for (int k = 0; k < count; k++) {
        plan.points[k].speed = v[k];
        seconds += step / v[k];
    }
    plan.lap_seconds = (float)seconds;

    // Flights: a point mass at the planned speed leaves the surface where the
    // ground falls away faster than its path, and lands where they meet.
    for (int k = 0; k < count;) {
        const TrackPlanPoint &p = plan.points[k];
        const TrackPlanPoint &q = plan.points[(k + 1) % count];
        float slope = (q.y - p.y) / (float)step;
        float vx = p.speed / std::sqrt(1 + slope * slope);
        auto path = [&](float d) { return p.y + slope * d - 0.5f * g * d * d / (vx * vx); };
        const TrackPlanPoint &r = plan.points[(k + 2) % count];
        if (path(2 * (float)step) <= r.y + 0.05f) {
            k++;
            continue;
        }
        int j = k + 2;
        while (j < k + count && path((float)((j - k) * step)) > plan.points[j % count].y) {
            plan.points[j % count].airborne = 1;
            j++;
        }
        k = j;
    }
    return l;
}

}  // namespace

float track_half_width_at(float s, float length) {
    if (s > length / 2) s -= length;
    // Widening behind the gate for the rows, the full pad round the gate
    // line, then the funnel into turn 1.
    float w = smoothstep(-58, -42, s) * (1 - smoothstep(10, 150, s));
    return track_half_width + (track_pad_half_width - track_half_width) * w;
}

float track_ground_height(float x, float z) {
    float h = 10.0f * value_noise(x / 380.0f, z / 380.0f, 11) + 3.5f * value_noise(x / 130.0f, z / 130.0f, 23) +
              0.8f * value_noise(x / 45.0f, z / 45.0f, 37);
    // Rabbit Hill itself, north of the track.
    float dx = x - 540, dz = z - 80;
    h += 38.0f * std::exp(-(dx * dx + dz * dz) / (2 * 140.0f * 140.0f));
    return h + 40.0f;
}

float track_layout_value(const TrackLayout &l, const std::vector<float> &v, float s) {
    int n = (int)v.size();
    double step = l.plan.length / n;
    double f = std::fmod((double)s, (double)l.plan.length);
    if (f < 0) f += l.plan.length;
    f /= step;
    int i = (int)f;
    float w = (float)(f - i);
    i %= n;
    return v[i] + (v[(i + 1) % n] - v[i]) * w;
}

float track_surface(const TrackLayout &l, float s, float u) {
    float h = track_layout_value(l, l.bed, s) + track_layout_value(l, l.profile, s);
    float berm = track_layout_value(l, l.berm, s);
    if (berm != 0) {
        // Rises across the corridor toward the outside of the turn, steepest
        // at the outer edge, with a lip just beyond it.
        float hw = track_half_width_at(s, l.plan.length);
        float out = berm > 0 ? -u : u;
        float f = (out + hw) / (2 * hw);
        if (f < 0) f = 0;
        float rise = f <= 1 ? f * f : 1 + 0.35f * std::min(1.0f, (f - 1) * 2 * hw / 3);
        h += std::fabs(berm) * rise;
    }
    return h;
}

const TrackLayout &track_layout() {
    static const TrackLayout layout = layout_build();
    return layout;
}

const TrackPlan &track_plan_rabbithill() { return track_layout().plan; }

TrackPlanPoint track_plan_at(const TrackPlan &plan, float s) {
    int n = (int)plan.points.size();
    double step = plan.length / n;
    double f = std::fmod((double)s, (double)plan.length);
    if (f < 0) f += plan.length;
    f /= step;
    int i = (int)f % n;
    float w = (float)(f - std::floor(f));
    const TrackPlanPoint &a = plan.points[i], &b = plan.points[(i + 1) % n];
    TrackPlanPoint p = a;
    p.s = (float)(f * step);
    p.x += (b.x - a.x) * w;
    p.y += (b.y - a.y) * w;
    p.z += (b.z - a.z) * w;
    float dx = a.dir_x + (b.dir_x - a.dir_x) * w, dz = a.dir_z + (b.dir_z - a.dir_z) * w;
    float len = std::sqrt(dx * dx + dz * dz);
    p.dir_x = dx / len;
    p.dir_z = dz / len;
    p.curvature += (b.curvature - a.curvature) * w;
    p.half_width += (b.half_width - a.half_width) * w;
    p.speed += (b.speed - a.speed) * w;
    p.airborne = w < 0.5f ? a.airborne : b.airborne;
    return p;
}
