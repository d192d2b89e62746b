// Racing lines: segment numbering, emptying slots, the "ct03" lines files
// (reading, pruning, writing) and the eviction rule for new recordings. The
// slots themselves live in the storage the timing gates allocate.
//
// A lines file is outside input: counts in it never size a buffer (points
// are collected as they parse), statistics are held non-negative and within
// the documented bounds, and numbers that are not finite break their record.
#include "sim/lines.h"

#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "platform/vexa_log.h"
#include "shell/options.h"
#include "sim/bike.h"
#include "sim/line_analysis.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

// Moves racing lines between text files and the fixed groups of slots in line_storage, and thins
// those groups when they grow crowded. A load records the skill, empties the storage and parses
// record by record into slots; pruning then clears the lines that cross others most or have the
// worst estimated time, before the analysis looks at the rest. Saving walks the same slots and
// writes the full ones in the layout the reader expects. lines_remember has to run before the next
// load, because a load replaces both the recorded skill that names the file and the slot contents.
// Functions that touch the storage first check that it exists.
int lines_loaded_skill = LINE_SKILL_NONE;

// Indexed by the LINE_SKILL_ values, so the order here must follow that enum.
static const char *const line_file_names[LINE_SKILL_COUNT] = {"lines_novice", "lines_amateur", "lines_expert"};

const char *lines_file_name(int skill)
{
    return skill >= 0 && skill < LINE_SKILL_COUNT ? line_file_names[skill] : nullptr;
}

static bool storage_ready()
{
    return line_storage.slots && line_storage.segment_count > 0;
}

// With 5 first-lap and 4 normal segments, segment 11 gives 5 + (11 - 5) % 4 = 7, so every later
// lap shares the same stored segments 5 to 8.
int lines_stored_segment(int segment)
{
    if (!storage_ready() || segment < 0) return -1;
    int s1 = lap_sequence.first_switches, s2 = lap_sequence.normal_switches;
    if (s1 + s2 != line_storage.segment_count) {
        // Lists and storage out of step: only the plain index is safe.
        return segment < line_storage.segment_count ? segment : -1;
    }
    if (segment < s1) return segment;
    // Without normal segments there is no later lap to map to, and the modulo below would divide
    // by zero.
    if (s2 < 1) return -1;
    return s1 + (segment - s1) % s2;
}

LineSlot *lines_segment_slots(int stored)
{
    if (!storage_ready() || stored < 0 || stored >= line_storage.segment_count) return nullptr;
    return line_storage.slots + (size_t)stored * LINE_SLOTS_PER_SEGMENT;
}

// A slot counts as occupied only with both a positive count and a points block; code that reads
// points[0] relies on this test.
static bool slot_full(const LineSlot *s)
{
    return s->count > 0 && s->points;
}

// The slot owns its points block, so a filled slot must pass through here before its pointer is
// replaced. Nulling the pointer makes a second clear harmless.
void line_slot_clear(LineSlot *slot)
{
    free(slot->points);
    slot->points = nullptr;
    slot->count = 0;
    slot->time1 = slot->time2 = LINE_TIME_NONE;
    slot->runs = 0;
    slot->best1 = slot->best2 = LINE_TIME_NONE;
    slot->total1 = slot->total2 = 0;
    slot->crashes = 0;
    slot->id = 0;
}

void lines_clear()
{
    if (!storage_ready()) return;
    // Widened before multiplying so the slot total is computed in size_t, not int.
    size_t n = (size_t)line_storage.segment_count * LINE_SLOTS_PER_SEGMENT;
    for (size_t k = 0; k < n; k++) line_slot_clear(&line_storage.slots[k]);
}

void lines_reset_picks()
{
    if (!storage_ready()) return;
    size_t n = (size_t)line_storage.segment_count * LINE_SLOTS_PER_SEGMENT;
    for (size_t k = 0; k < n; k++) line_storage.slots[k].last_picked = LINE_PICKED_NEVER;
}

// --- Reading -----------------------------------------------------------------

static bool point_read(Stream *s, PathPoint *p)
{
    return stream_scanf(s, " [ %f %f %f ] %f %f ", &p->x, &p->y, &p->z, &p->speed, &p->lean) == 5;
}

static bool point_finite(const PathPoint &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.speed) &&
           std::isfinite(p.lean);
}

// Oversized statistics are halved (keeping their averages) a few times, then
// held within the bounds; counts and sums below zero mean nothing and are 0.
static void slot_statistics_bound(LineSlot *slot)
{
    // Negative values go first, so the halving and the upper bounds below deal only with values of
    // zero or more.
    if (slot->runs < 0) slot->runs = 0;
    if (slot->crashes < 0) slot->crashes = 0;
    if (slot->total1 < 0) slot->total1 = 0;
    if (slot->total2 < 0) slot->total2 = 0;
    for (int pass = 0; pass < 17; pass++) {
        if (!(slot->total2 > LINE_STAT_TOTAL_MAX || slot->runs > LINE_STAT_COUNT_MAX ||
              slot->crashes > LINE_STAT_COUNT_MAX))
            break;
        // With 0 or 1 runs the half is 0, which would wipe the average, so runs and totals are
        // left for the final bounds to cut.
        int half = slot->runs / 2;
        if (half != 0) {
            // Dividing before multiplying keeps the product from overflowing, at the cost of the
            // remainder. 100000 runs with a total2 of 50000000 average 500 and become 50000 runs
            // with 25000000.
            slot->total2 = (slot->total2 / slot->runs) * half;
            slot->total1 = (slot->total1 / slot->runs) * half;
            slot->runs = half;
        }
        slot->crashes /= 2;
    }
    if (slot->total1 > LINE_STAT_TOTAL_MAX) slot->total1 = LINE_STAT_TOTAL_MAX;
    if (slot->total2 > LINE_STAT_TOTAL_MAX) slot->total2 = LINE_STAT_TOTAL_MAX;
    if (slot->runs > LINE_STAT_COUNT_MAX) slot->runs = LINE_STAT_COUNT_MAX;
    if (slot->crashes > LINE_STAT_COUNT_MAX) slot->crashes = LINE_STAT_COUNT_MAX;
}

int lines_read_line(Stream *s, LineSlot *slot)
{
    int v[9];
    if (stream_scanf(s, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                     &v[8]) != 9)
        return 0;
    int count = v[0];
    // A dropped record is still parsed point by point, since that is the only way to bring the
    // stream to the next record.
    if (!slot) {
        PathPoint p;
        for (int k = 0; k < count; k++)
            if (!point_read(s, &p)) return 0;
        return 1;
    }
    if (slot->points || slot->count) line_slot_clear(slot);
    // The points are collected as they parse: the count only says how many
    // to try, so a file cannot make us reserve more than it holds.
    std::vector<PathPoint> points;
    // A value that is not finite is noted, not acted on at once: the remaining points are still
    // read, so the next record starts at the right place.
    bool finite = true;
    for (int k = 0; k < count; k++) {
        PathPoint p;
        if (!point_read(s, &p)) return 0;
        if (!point_finite(p)) finite = false;
        points.push_back(p);
    }
    // Nothing has been written to the slot up to here, so a rejected record leaves it empty. Zero
    // and negative counts end here too, having collected no points.
    if (points.empty() || !finite) return 0;
    slot->points = (PathPoint *)mem_alloc(points.size() * sizeof(PathPoint));
    memcpy(slot->points, points.data(), points.size() * sizeof(PathPoint));
    // Every point parsed, so count equals points.size() and matches the block just allocated.
    slot->count = count;
    slot->time1 = v[1];
    slot->time2 = v[2];
    slot->runs = v[3];
    slot->best1 = v[4];
    slot->best2 = v[5];
    slot->total1 = v[6];
    slot->total2 = v[7];
    slot->crashes = v[8];
    // Only stored records use up an id, and counting up before assigning keeps ids apart from the
    // 0 of an empty slot while the counter runs from zero upward.
    slot->id = ++line_storage.next_id;
    slot_statistics_bound(slot);
    return 1;
}

int lines_read(Stream *s)
{
    if (!storage_ready()) return 0;
    // Emptied before the header is checked, so a file that is refused does not leave the previous
    // lines in place.
    lines_clear();
    int segments = 0;
    if (stream_scanf(s, "ct03 %d ", &segments) != 1 || segments != line_storage.segment_count) return 0;
    int stored = 0;
    for (int m = 0; m < segments; m++) {
        int n = 0;
        // A file that ends early keeps the segments already read; the later ones stay empty.
        if (stream_scanf(s, " %d ", &n) != 1) break;
        LineSlot *slots = lines_segment_slots(m);
        for (int k = 0; k < n; k++) {
            long long before = stream_tell(s);
            // Records past the last slot are read with a null slot, which keeps the stream in step
            // for the next segment. A failed record leaves a gap in the slots, so users of a
            // segment must test each slot instead of stopping at the first empty one.
            int ok = lines_read_line(s, k < LINE_SLOTS_PER_SEGMENT ? &slots[k] : nullptr);
            if (ok && k < LINE_SLOTS_PER_SEGMENT) stored++;
            // A record that fails where it started fails the same way for
            // every later one: the rest of this count reads nothing.
            if (!ok && stream_tell(s) == before) break;
        }
        if (debug_level > 0) vexa_log("%d: %d\n", m, n);
    }
    return stored;
}

int lines_load(int skill)
{
    // Recorded before any check, so when a skill has no file yet, lines_remember still knows which
    // file to create from newly learned lines.
    lines_loaded_skill = skill;
    const char *file = lines_file_name(skill);
    if (!file || !storage_ready()) return 0;
    std::string path = "@" + track_name + "/" + file;
    Stream *s = stream_new(path.c_str(), "rb");
    if (!s) {
        // Lines of the previously loaded skill must not remain under the new one.
        lines_clear();
        return 0;
    }
    int stored = lines_read(s);
    stream_delete(s);
    return stored;
}

// --- Pruning -----------------------------------------------------------------

bool lines_segments_cross(const PathPoint &a, const PathPoint &b, const PathPoint &c, const PathPoint &d)
{
    // Sign of a cross product in the x-z plane; height is ignored and a point exactly on the line
    // counts as not negative. For a (0,0), b (10,0), c (5,-1), d (5,1), u is 10 and w is 0, giving
    // -10 for c and 10 for d, so the sides differ. Measuring d from b instead of a changes
    // nothing, as both lie on the line.
    float u = b.x - a.x, w = a.z - b.z;
    auto side = [&](const PathPoint &p, const PathPoint &q) { return u * (p.z - q.z) + (p.x - q.x) * w < 0; };
    return side(c, a) != side(d, b);
}

struct LineBox {
    float x0, z0, x1, z1;
};

// Needs at least one point, since the box starts from points[0].
static LineBox line_box(const LineSlot *s)
{
    LineBox b = {s->points[0].x, s->points[0].z, s->points[0].x, s->points[0].z};
    for (int k = 1; k < s->count; k++) {
        const PathPoint &p = s->points[k];
        if (p.x < b.x0) b.x0 = p.x;
        if (p.x > b.x1) b.x1 = p.x;
        if (p.z < b.z0) b.z0 = p.z;
        if (p.z > b.z1) b.z1 = p.z;
    }
    return b;
}

static bool polylines_cross(const LineSlot *h, const LineBox &bh, const LineSlot *j, const LineBox &bj)
{
    // Pieces that cross lie in both boxes; a foot of margin keeps rounding
    // at the edges from hiding a touch.
    if (bh.x1 + 1 < bj.x0 || bj.x1 + 1 < bh.x0 || bh.z1 + 1 < bj.z0 || bj.z1 + 1 < bh.z0) return false;
    for (int a = 0; a + 1 < j->count; a++)
        for (int c = 0; c + 1 < h->count; c++) {
            const PathPoint &pa = j->points[a], &pb = j->points[a + 1];
            const PathPoint &pc = h->points[c], &pd = h->points[c + 1];
            // One test alone treats its first pair as an endless line, so a piece passing beyond
            // the end of the other would count. Only both directions together mean the two pieces
            // meet.
            if (lines_segments_cross(pa, pb, pc, pd) && lines_segments_cross(pc, pd, pa, pb)) return true;
        }
    return false;
}

static int average2(const LineSlot *s)
{
    return s->runs > 0 ? s->total2 / s->runs : 0;
}

// Among equally crossed lines the later one takes the candidate's place when
// it is the better-proven or faster one.
static bool prune_prefers(const LineSlot *h, const LineSlot *cand)
{
    // A line with runs beats one without; two with runs compare average times, two without compare
    // time2. The comparisons are strict, so on a tie the earlier slot remains the candidate.
    bool hr = h->runs > 0, cr = cand->runs > 0;
    if (hr && !cr) return true;
    if (hr && cr) return average2(h) < average2(cand);
    if (!hr && !cr) return h->time2 < cand->time2;
    return false;
}

// Each round empties up to two slots and then counts crossings afresh, because removing a line
// lowers the counts of those it crossed. A segment with 45 lines drops to 43 in one round and
// stops there.
static void segment_prune(LineSlot *slots)
{
    int count = 0;
    for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++)
        if (slot_full(&slots[k])) count++;
    while (count >= LINE_PRUNE_LIMIT) {
        int crossings[LINE_SLOTS_PER_SEGMENT] = {0};
        LineBox boxes[LINE_SLOTS_PER_SEGMENT];
        bool usable[LINE_SLOTS_PER_SEGMENT];
        for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++) {
            // A single point has no piece that could cross, and its box stays unset, so usable
            // must be checked before boxes is read.
            usable[k] = slot_full(&slots[k]) && slots[k].count >= 2;
            if (usable[k]) boxes[k] = line_box(&slots[k]);
        }
        for (int h = 0; h < LINE_SLOTS_PER_SEGMENT; h++) {
            if (!usable[h]) continue;
            // Starting after h visits each pair once, and a crossing is credited to both lines.
            for (int j = h + 1; j < LINE_SLOTS_PER_SEGMENT; j++) {
                if (!usable[j]) continue;
                if (polylines_cross(&slots[h], boxes[h], &slots[j], boxes[j])) {
                    crossings[h]++;
                    crossings[j]++;
                }
            }
        }
        int candidate = -1;
        for (int h = 0; h < LINE_SLOTS_PER_SEGMENT; h++) {
            if (crossings[h] < 1) continue;
            if (candidate < 0 || crossings[h] > crossings[candidate] ||
                (crossings[h] == crossings[candidate] && prune_prefers(&slots[h], &slots[candidate])))
                candidate = h;
        }
        int emptied = 0;
        if (candidate >= 0) {
            line_slot_clear(&slots[candidate]);
            emptied++;
        }
        // Asked after the first clear, so the slot just emptied is no longer full and cannot be
        // named again; count would otherwise drop by two for one line.
        int evict = line_slot_to_evict(slots);
        if (evict >= 0) {
            line_slot_clear(&slots[evict]);
            emptied++;
        }
        // Keeps the loop from running forever should neither rule find a line to empty.
        if (emptied == 0) break;
        count -= emptied;
    }
}

void lines_prune()
{
    if (!storage_ready()) return;
    int s1 = lap_sequence.first_switches;
    // Held to the storage size because segment_prune does not accept the null that
    // lines_segment_slots returns outside it.
    if (s1 > line_storage.segment_count) s1 = line_storage.segment_count;
    for (int k = 0; k < s1; k++) segment_prune(lines_segment_slots(k));
}

void lines_load_and_prune(int skill)
{
    lines_load(skill);
    lines_prune();
    lines_analyze();
}

// --- Eviction ----------------------------------------------------------------

static int clamp_int(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

// The penalty grows with the share of attempts that crashed: 10 runs totalling 15000 with 10
// crashes give 1500 + 640 * 10 / 20 = 1820. A line never run with time2 1600 gives 2000, or 2640
// once it has crashed. The sums are made in long long because time2 comes from the file without a
// bound.
int line_slot_estimate(const LineSlot *slot)
{
    long long crashes = slot->crashes > 0 ? slot->crashes : 0;
    if (slot->runs > 0)
        return clamp_int((long long)slot->total2 / slot->runs + LINE_FIVE_SECONDS * crashes / (slot->runs + crashes));
    return clamp_int((long long)slot->time2 * 5 / 4 + (crashes > 0 ? LINE_FIVE_SECONDS : 0));
}

// Names the full slot with the highest adjusted estimate, the lowest index winning a tie. The
// result is -1 when no slot is full or every full one is protected.
int line_slot_to_evict(const LineSlot *slots)
{
    // Filled only for full slots, so the second loop must skip the same ones.
    long long estimate[LINE_SLOTS_PER_SEGMENT];
    int good = 0;
    for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++) {
        const LineSlot *s = &slots[k];
        // Empty slots have 0 crashes and 0 runs and therefore do not count as good.
        if (s->crashes < s->runs) good++;
        if (!slot_full(s)) continue;
        estimate[k] = line_slot_estimate(s);
        bool isolated = true;
        for (int j = 0; j < LINE_SLOTS_PER_SEGMENT && isolated; j++) {
            if (j == k || !slot_full(&slots[j])) continue;
            float dx = slots[j].points[0].x - s->points[0].x, dy = slots[j].points[0].y - s->points[0].y,
                  dz = slots[j].points[0].z - s->points[0].z;
            // Compares squared distance, so 4 means starting points less than 2 units apart.
            if (dx * dx + dy * dy + dz * dz < 4) isolated = false;
        }
        // A line with no neighbour at its start is favoured: an estimate of 2000 becomes 1500 and
        // outlasts a clustered line at 1600.
        if (isolated) estimate[k] = estimate[k] * 3 / 4;
    }
    int best = -1;
    for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++) {
        const LineSlot *s = &slots[k];
        if (!slot_full(s)) continue;
        // While fewer than 23 lines have more runs than crashes, those lines are kept and only the
        // others can be chosen.
        if (good < 23 && s->crashes < s->runs) continue;
        if (best < 0 || estimate[k] > estimate[best]) best = k;
    }
    return best;
}

// --- Writing -----------------------------------------------------------------

static void appendf(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void appendf(std::string *out, const char *format, ...)
{
    char buffer[512];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted to write, so the append is held to what the buffer
    // really contains; an error adds nothing.
    if (n > 0) out->append(buffer, (size_t)n < sizeof buffer ? (size_t)n : sizeof buffer - 1);
}

std::string lines_format(const LineSlot *slots, int segment_count)
{
    std::string out;
    if (segment_count < 0) segment_count = 0;
    appendf(&out, "ct03 %d\n", segment_count);
    for (int m = 0; m < segment_count; m++) {
        const LineSlot *seg = slots + (size_t)m * LINE_SLOTS_PER_SEGMENT;
        int n = 0;
        // The count precedes the records, so it has to use the same test as the writing loop
        // below, or the reader would lose its place. Gaps are not written: lines come back packed
        // from slot 0, with new ids.
        for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++)
            if (slot_full(&seg[k])) n++;
        appendf(&out, "%d\n", n);
        for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++) {
            const LineSlot *s = &seg[k];
            if (!slot_full(s)) continue;
            appendf(&out, "%d %d %d %d %d %d %d %d %d\n", s->count, s->time1, s->time2, s->runs, s->best1, s->best2,
                    s->total1, s->total2, s->crashes);
            for (int j = 0; j < s->count; j++) {
                const PathPoint &p = s->points[j];
                appendf(&out, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
            }
        }
    }
    return out;
}

int lines_save(const char *file_name)
{
    if (!learn_lines || !file_name || !storage_ready()) return 0;
    std::string path = "@" + track_name + "/" + file_name;
    Stream *s = stream_new(path.c_str(), "wb");
    if (!s) return 0;
    std::string text = lines_format(line_storage.slots, line_storage.segment_count);
    // A short write counts as a failure.
    int ok = stream_write(s, text.data(), (int)text.size()) == (int)text.size();
    stream_delete(s);
    return ok;
}

void lines_remember()
{
    if (track_name.empty() || !storage_ready()) return;
    // Before any load the skill has no file name, so nothing is saved and the storage is just
    // emptied.
    if (const char *file = lines_file_name(lines_loaded_skill)) lines_save(file);
    lines_clear();
}
