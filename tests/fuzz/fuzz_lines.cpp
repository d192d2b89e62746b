// Fuzzes the racing-lines reader: the input is a lines file for a track of
// two first-lap and three normal-lap segments; it is read, pruned, analysed,
// checked, written and read again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/stream.h"
#include "sim/bike.h"
#include "sim/line_analysis.h"
#include "sim/lines.h"
#include "terrain/timing_gates.h"

// Runs each input through the global line storage that every step here shares. A fixed
// five-segment gate file is read once per process; after that each input is written to disk, read,
// counted, pruned, analysed, formatted and read back. Pruning changes the counts, so they are
// taken again before the round trip is compared.
static void fuzz_write(const std::string &path, const void *bytes, size_t n)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (n) fwrite(bytes, 1, n, f);
    fclose(f);
}

static const std::string &fuzz_dir()
{
    static std::string dir = [] {
        char name[] = "/tmp/kv_fuzz_lines_XXXXXX";
        std::string d = mkdtemp(name);
        std::string gates = "checkpoints:\n";
        for (int k = 0; k < 5; k++) gates += "4 [" + std::to_string(10 * k) + " 0 5] [1 0 0]\n";
        // Six numbers are listed but five segments are required below, so 100000 must not count as
        // a segment.
        gates += "firstlap:\n0 1\nnormallap:\n2 100000 3 4\n";
        fuzz_write(d + "/timing_gates", gates.data(), gates.size());
        Stream *s = stream_new((d + "/timing_gates").c_str(), "rb");
        if (!s) abort();
        timing_gates_read(s);
        stream_delete(s);
        if (line_storage.segment_count != 5) abort();
        return d;
    }();
    return dir;
}

static int read_file(const std::string &path)
{
    Stream *s = stream_new(path.c_str(), "rb");
    if (!s) abort();
    int n = lines_read(s);
    stream_delete(s);
    return n;
}

// Counts the used slots of each segment into per_segment, which needs room for segment_count ints.
// A slot is empty exactly when count is 0 and points is null; the other fields are checked only
// for used slots.
static void check_storage(int *per_segment)
{
    for (int m = 0; m < line_storage.segment_count; m++) {
        per_segment[m] = 0;
        const LineSlot *slots = lines_segment_slots(m);
        for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++) {
            const LineSlot &s = slots[k];
            if ((s.count == 0) != (s.points == nullptr) || s.count < 0) abort();
            if (s.count == 0) continue;
            per_segment[m]++;
            if (s.runs < 0 || s.runs > LINE_STAT_COUNT_MAX || s.crashes < 0 || s.crashes > LINE_STAT_COUNT_MAX)
                abort();
            if (s.total1 < 0 || s.total1 > LINE_STAT_TOTAL_MAX || s.total2 < 0 || s.total2 > LINE_STAT_TOTAL_MAX)
                abort();
            if (s.id <= 0 || s.id > line_storage.next_id) abort();
            for (int type = 0; type < 4; type++)
                if (line_slot_cost(&s, type) < 0) abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &dir = fuzz_dir();
    std::string path = dir + "/lines";
    fuzz_write(path, data, size);
    int stored = read_file(path);
    int before[5], after[5];
    check_storage(before);
    int total = 0;
    for (int m = 0; m < 5; m++) total += before[m];
    // The reader's return value must equal the lines held: with used slots 2, 0, 1, 0, 0 it must
    // be 3.
    if (total != stored) abort();
    lines_prune();
    check_storage(before);
    // Only the two first-lap segments, 0 and 1, are held to the prune limit.
    for (int m = 0; m < 2; m++)
        if (before[m] >= LINE_PRUNE_LIMIT) abort();
    lines_analyze();
    for (int k = 0; k < 15; k++)
        if (line_storage.segment_table[k] < 0 || line_storage.segment_table[k] > line_storage.next_id) abort();
    // A negative result means there is no slot to evict; otherwise the slot named must be in use.
    for (int m = 0; m < 5; m++)
        if (int evict = line_slot_to_evict(lines_segment_slots(m)); evict >= 0 &&
                                                                   lines_segment_slots(m)[evict].count == 0)
            abort();

    // What the writer writes reads back line for line.
    std::string text = lines_format(line_storage.slots, line_storage.segment_count);
    fuzz_write(path, text.data(), text.size());
    // Nothing is cleared first, so this read must replace the stored lines; adding to them would
    // raise the counts.
    read_file(path);
    check_storage(after);
    for (int m = 0; m < 5; m++)
        if (after[m] != before[m]) abort();
    lines_clear();
    return 0;
}
