// Line analysis over the loaded line storage: the curve test between lines
// of consecutive segments, slot costs, cheapest chains through a run of
// segments, and the best-chain table the line picker steers by.
#include "sim/line_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "platform/vexa_log.h"
#include "shell/options.h"
#include "sim/bike.h"
#include "sim/lines.h"
#include "terrain/timing_gates.h"

namespace {

const int kSlots = LINE_SLOTS_PER_SEGMENT;
const float kTick = 1.0f / 128.0f;

// Callers may pass null; a slot with a count but no points is treated as empty.
bool slot_full(const LineSlot *s) { return s && s->count > 0 && s->points; }

double horizontal_distance(const double k[3], const PathPoint &p)
{
    double dx = p.x - k[0], dz = p.z - k[2];
    return std::sqrt(dx * dx + dz * dz);
}

float clampf01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Whether the storage matches the lap lists: only then do segment numbers
// through the laps map onto it.
bool storage_matches_laps()
{
    // Both laps need at least one segment, so the tables line_best_lap sizes from these counts are
    // never empty.
    return line_storage.slots && lap_sequence.first_switches >= 1 && lap_sequence.normal_switches >= 1 &&
           lap_sequence.first_switches + lap_sequence.normal_switches == line_storage.segment_count;
}

}  // namespace

// The centre is sought along the perpendicular bisector of a and b, at the factor u where it also
// meets the bisector of b and c. For (0, 0), (2, 0), (2, 2) in x, z: midpoint (1, 0),
// perpendicular (0, -2), u = -0.5, centre (1, 1).
void circle_centre_3pt(const PathPoint &a, const PathPoint &b, const PathPoint &c, double out[3])
{
    double mx = (a.x + (double)b.x) * 0.5, mz = (a.z + (double)b.z) * 0.5;
    double px = (double)b.z - a.z, pz = (double)a.x - b.x;
    double hx = ((double)c.x - b.x) * 0.5, hz = ((double)c.z - b.z) * 0.5;
    double l = px * hx + pz * hz;
    double u = 1000000.0;
    // l vanishes when the two chords are parallel, and u then keeps its large default. If a and b
    // coincide the perpendicular is zero as well, and the centre falls on them.
    if (std::fabs(l) > 1e-6) u = (hx * (b.x + hx) + hz * (b.z + hz) - (hx * mx + hz * mz)) / l;
    out[0] = mx + u * px;
    out[1] = a.y;
    out[2] = mz + u * pz;
}

// The end of a line as the curve test sees it: the circle through its last
// three points and its last speed.
struct LineEnd {
    bool usable;
    double centre[3];
    double lo, hi;
    float speed;
};

static LineEnd line_end(const LineSlot *prev)
{
    LineEnd e;
    memset(&e, 0, sizeof e);
    // Fewer than three points give no circle; the zeroed result stays unusable and nothing can
    // follow that line.
    if (!slot_full(prev) || prev->count < 3) return e;
    const PathPoint *p = prev->points + prev->count - 3;
    circle_centre_3pt(p[0], p[1], p[2], e.centre);
    double rho = horizontal_distance(e.centre, p[2]);
    // The next line may start up to 2.5 either side of the circle. A radius of 1 gives the band 0
    // to 3.5.
    e.lo = rho - 2.5 > 0 ? rho - 2.5 : 0;
    e.hi = rho + 2.5;
    e.speed = std::fabs(p[2].speed);
    e.usable = true;
    return e;
}

static bool line_end_fits(const LineEnd &e, const LineSlot *next)
{
    if (!e.usable || !slot_full(next) || next->count < 2) return false;
    // The next line may start any amount faster, but at most 15 slower. Writing the test negated
    // makes a NaN speed fail.
    if (!(e.speed <= std::fabs(next->points[0].speed) + 15)) return false;
    double d0 = horizontal_distance(e.centre, next->points[0]);
    if (!(d0 >= e.lo && d0 <= e.hi)) return false;
    double d1 = horizontal_distance(e.centre, next->points[1]);
    // The second point must keep nearly the same distance, so the line runs along the circle and
    // not across it. With radius 50, a first point at 51 fits, but a second at 54 is refused.
    return std::fabs(d1 - d0) <= 2;
}

bool line_slots_compatible(const LineSlot *prev, const LineSlot *next)
{
    return line_end_fits(line_end(prev), next);
}

int line_slot_cost(const LineSlot *slot, int type)
{
    long long r = slot->runs > 0 ? slot->runs : 0;
    long long c = slot->crashes > 0 ? slot->crashes : 0;
    if (type >= 0 && type <= 2) {
        // The minimum number of runs also keeps the division below from being by zero. The cost is
        // still under LINE_NO_CHAIN, so an untested slot can bridge a gap in a chain, though a
        // hundred of them reach the limit.
        if (r < (type == 2 ? 1 : 5)) return 1000000;
        float average = (float)slot->total1 / (float)r;
        float share = (float)c / (float)(r + c);
        // Type 1 reaches the full penalty at a crash share of 7/8, type 2 already at 1/4.
        if (type == 1) share *= 1.1428572f;
        if (type == 2) share = 4.0f * (float)c / (float)(r + c);
        float cost = average + clampf01(share) * (float)LINE_FIVE_SECONDS;
        // Converting a float too large for int is undefined, and the negated test catches NaN as
        // well.
        if (!(cost < 2.0e9f)) return 2000000000;
        return (int)cost;
    }
    // One run and five crashes qualify; this outweighs the result below, which stays under 40000
    // for any int counts.
    if (r + c >= 6 && c > 4 * r) return 100000;
    long long tries = r + 4 * c;
    if (tries == 0) return 0;
    // Cost grows with the bit length of the tries, a crash counting as four: 3 runs and 1 crash
    // make 7, three bits, so 7000. An untried slot costs 0 and is preferred.
    int bits = 0;
    while (tries) {
        bits++;
        tries >>= 1;
    }
    return (bits + 4) * 1000;
}

// Works forward one segment at a time, keeping for each pair of start and arrival slot only the
// cheapest chain. The slot arrived at is not charged, so a closed lap counts its start slot once.
// An early return before the first segment is done leaves cost unwritten.
void line_chain_costs(uint8_t *pred, int32_t *cost, int a, int b, int type)
{
    if (b < 1 || !storage_matches_laps()) return;
    bool compatible[kSlots][kSlots];
    int slot_cost[kSlots];
    int32_t next[LINE_CHAIN_TABLE];
    // Only full slots take part; per arrival slot j, the slots k that it
    // may follow, in increasing order.
    int here_full[kSlots], after_full[kSlots];
    uint8_t feeders[kSlots][kSlots];
    int feeder_count[kSlots];
    // Set at the end of each pass and read only from the second pass on.
    bool live[kSlots];  // start slots with any chain so far
    for (int n = a; n < a + b; n++) {
        const LineSlot *here = lines_segment_slots(lines_stored_segment(n));
        const LineSlot *after = lines_segment_slots(lines_stored_segment(n + 1));
        if (!here || !after) return;
        int nh = 0, na = 0;
        for (int i = 0; i < kSlots; i++) {
            if (slot_full(&here[i])) here_full[nh++] = i;
            if (slot_full(&after[i])) after_full[na++] = i;
        }
        memset(compatible, 0, sizeof compatible);
        for (int x = 0; x < nh; x++) {
            int i = here_full[x];
            slot_cost[i] = line_slot_cost(&here[i], type);
            // The circle depends only on the earlier line, so it is worked out once for the whole
            // row.
            LineEnd end = line_end(&here[i]);
            for (int y = 0; y < na; y++) compatible[i][after_full[y]] = line_end_fits(end, &after[after_full[y]]);
        }
        // The first segment has no table, because its slot is the start slot itself. The pass for
        // a + 1 fills table 0 with the slot used in segment a + 1.
        uint8_t *table = pred && n > a ? pred + (size_t)(n - a - 1) * LINE_CHAIN_TABLE : nullptr;
        std::fill(next, next + LINE_CHAIN_TABLE, (int32_t)LINE_NO_CHAIN);
        if (table) memset(table, LINE_NO_PRED, LINE_CHAIN_TABLE);
        if (n == a) {
            for (int x = 0; x < nh; x++) {
                int s = here_full[x];
                for (int y = 0; y < na; y++) {
                    int j = after_full[y];
                    if (compatible[s][j]) next[s * kSlots + j] = slot_cost[s];
                }
            }
        } else {
            for (int y = 0; y < na; y++) {
                int j = after_full[y];
                feeder_count[j] = 0;
                for (int x = 0; x < nh; x++)
                    if (compatible[here_full[x]][j]) feeders[j][feeder_count[j]++] = (uint8_t)here_full[x];
            }
            for (int s = 0; s < kSlots; s++) {
                // A start slot with no chain left cannot regain one; its row in next already says
                // so.
                if (!live[s]) continue;
                const int32_t *from = cost + s * kSlots;
                for (int y = 0; y < na; y++) {
                    int j = after_full[y];
                    long long best = LINE_NO_CHAIN;
                    int via = LINE_NO_PRED;
                    // The first k wins on equal sums.
                    for (int f = 0; f < feeder_count[j]; f++) {
                        int k = feeders[j][f];
                        // The sum is 64 bits wide because a slot cost and a first-pass chain cost
                        // can each be 2000000000.
                        long long sum = (long long)slot_cost[k] + from[k];
                        if (sum < LINE_NO_CHAIN && sum < best) {
                            best = sum;
                            via = k;
                        }
                    }
                    next[s * kSlots + j] = (int32_t)best;
                    if (table) table[s * kSlots + j] = (uint8_t)via;
                }
            }
        }
        // The copy waits until every start is done, since the sums above still read the previous
        // costs.
        memcpy(cost, next, sizeof next);
        for (int s = 0; s < kSlots; s++) {
            live[s] = false;
            for (int y = 0; y < na && !live[s]; y++) live[s] = cost[s * kSlots + after_full[y]] < LINE_NO_CHAIN;
        }
    }
}

// Traces one lap back from slot `last` of the segment after it: fills the
// slots of segments a + 1 .. a + b - 1 (slot[m] for segment a + m) from the
// predecessor tables, LINE_NO_PRED from the first missing link on.
static void chain_trace(const uint8_t *pred, int b, int start, int last, int *slot)
{
    // The start is known from the cost table; the loop finds the others from the end backwards,
    // each slot found being the key for the one before it.
    slot[0] = start;
    int next = last;
    bool broken = false;
    for (int m = b - 1; m >= 1; m--) {
        int k = broken ? (int)LINE_NO_PRED : (int)pred[(size_t)(m - 1) * LINE_CHAIN_TABLE + start * kSlots + next];
        if (k >= kSlots) {
            broken = true;
            k = LINE_NO_PRED;
        }
        slot[m] = k;
        next = k;
    }
}

// With stride kSlots this searches one arrival column over all start slots; ties go to the lowest
// slot.
static int argmin(const int32_t *cost, int stride, int offset)
{
    int best = 0;
    for (int s = 1; s < kSlots; s++)
        if (cost[s * stride + offset] < cost[best * stride + offset]) best = s;
    return best;
}

void line_best_lap(int32_t *row, int type)
{
    if (!row || !storage_matches_laps()) return;
    int s1 = lap_sequence.first_switches, s2 = lap_sequence.normal_switches;
    int longest = s1 > s2 ? s1 : s2;
    // Sized for the longer lap so that both laps can use the same buffers in turn.
    uint8_t *pred = (uint8_t *)mem_alloc((size_t)longest * LINE_CHAIN_TABLE);
    memset(pred, LINE_NO_PRED, (size_t)longest * LINE_CHAIN_TABLE);
    int32_t cost[LINE_CHAIN_TABLE];
    int *slot = (int *)mem_alloc((size_t)longest * sizeof(int));

    // Normal lap: a chain that comes back to the slot it started from.
    line_chain_costs(pred, cost, s1, s2, type);
    // Only the diagonal counts here: a lap ending in another slot than it began in could not be
    // repeated lap after lap.
    int f = 0;
    for (int s = 1; s < kSlots; s++)
        if (cost[s * kSlots + s] < cost[f * kSlots + f]) f = s;
    int normal_cost = cost[f * kSlots + f];
    chain_trace(pred, s2, f, f, slot);
    for (int m = 0; m < s2; m++) {
        const LineSlot *seg = lines_segment_slots(s1 + m);
        // Type 2 accepts slots with a single run into a chain, but fewer than 5 runs still give 0
        // here. LINE_NO_PRED equals the slot count, so the first test also drops missing links.
        row[s1 + m] = slot[m] < kSlots && seg[slot[m]].runs >= 5 ? seg[slot[m]].id : 0;
    }

    // First lap: the cheapest way into the normal lap's starting line.
    memset(pred, LINE_NO_PRED, (size_t)longest * LINE_CHAIN_TABLE);
    line_chain_costs(pred, cost, 0, s1, type);
    // The segment after the first lap is the normal lap's first, so arriving at slot f joins the
    // two laps.
    int w = argmin(cost, kSlots, f);
    int first_cost = cost[w * kSlots + f];
    chain_trace(pred, s1, w, f, slot);
    for (int m = 0; m < s1; m++) {
        const LineSlot *seg = lines_segment_slots(m);
        row[m] = slot[m] < kSlots && seg[slot[m]].runs >= 5 ? seg[slot[m]].id : 0;
    }

    if (debug_level > 0) {
        // Costs are in ticks, hence the factor; a lap without a chain shows as 781250 or more.
        vexa_log("First lap: %f\n", first_cost * kTick);
        vexa_log("Normal lap: %f\n", normal_cost * kTick);
    }
    free(slot);
    free(pred);
}

void lines_analyze()
{
    if (!storage_matches_laps() || !line_storage.segment_table) return;
    int t = line_storage.segment_count;
    // Each row has one id per stored segment, first lap then normal lap, so row `type` starts at
    // type * t.
    for (int type = 0; type < LINE_CHAIN_TYPES; type++) line_best_lap(line_storage.segment_table + (size_t)type * t, type);
}
