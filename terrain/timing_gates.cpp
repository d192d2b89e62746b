// Reading and writing "timing_gates": starting gates with their statues,
// the timing gates and the two lap lists, and the racing-line storage sized
// by the lists' switch points. Gates and laps are kept only as a whole: a
// lap list that names no switch point, or gates with numbers that are not
// finite, leave the track without gates (its starting gates stay).
#include "terrain/timing_gates.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "platform/vexa_log.h"
#include "shell/options.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

// Loads, holds, frees and saves the starting gates, timing gates and lap lists of the current
// track, all in the globals below. timing_gates_load clears the old state and runs
// timing_gates_read on the file. The reader adds starting gates as it meets them, but collects
// timing gates and laps in local lists and copies them to the globals only after every check has
// passed. The number of switch entries in the two laps sets the size of the racing-line storage.
// timing_gates_save writes the same sections back through timing_gates_format.
TimingGate *timing_gates = nullptr;
int timing_gate_count = 0;
LapSequence lap_sequence;
StartGate start_gates[START_GATE_SLOTS];
int start_gate_count = 0;
LineStorage line_storage;

static const double kPi = 3.14159265358979323846;

float timing_gate_angle_normalise(float angle)
{
    // Angles already in range come back bit for bit, including both ends.
    if (angle >= -(float)kPi && angle <= (float)kPi) return angle;
    double a = angle;
    // Subtracts whole turns: for 3 pi / 2 the floor is 1, which gives -pi / 2.
    double r = a - 2 * kPi * std::floor((a + kPi) / (2 * kPi));
    // Far from zero the float has no fraction left; keep the result in range.
    if (!(r >= -kPi)) r = -kPi;
    // These negated tests also catch a NaN, as an infinite angle produces above; it ends as -pi.
    if (!(r <= kPi)) r = kPi;
    return (float)r;
}

// With 4 gates, 7 becomes 3 and 100009 becomes 100003. An entry never changes sides of
// LAP_NO_SWITCH, so the switch counts taken before this call stay right.
int lap_entry_normalise(int entry, int gate_count)
{
    if (entry < 0) return 0;
    int marker = entry >= LAP_NO_SWITCH ? LAP_NO_SWITCH : 0;
    int index = entry % LAP_NO_SWITCH;
    if (index > gate_count - 1) index = gate_count - 1;
    // Needed when gate_count is 0, where the limit above gives -1.
    if (index < 0) index = 0;
    return marker + index;
}

// Frees the points of each slot before the slot array that holds their pointers, taking the slot
// count from segment_count. Clearing the struct afterwards makes a repeated call harmless.
static void line_storage_free()
{
    if (line_storage.slots) {
        int slots = line_storage.segment_count * LINE_SLOTS_PER_SEGMENT;
        for (int k = 0; k < slots; k++) free(line_storage.slots[k].points);
    }
    free(line_storage.slots);
    free(line_storage.segment_table);
    memset(&line_storage, 0, sizeof line_storage);
}

// Every slot empty, ids from 1 again.
static void line_storage_allocate(int segments)
{
    line_storage_free();
    // For 7 segments this is 315 slots, and the segment table below has 21 entries.
    size_t slots = (size_t)segments * LINE_SLOTS_PER_SEGMENT;
    line_storage.slots = (LineSlot *)mem_alloc(slots * sizeof(LineSlot));
    for (size_t k = 0; k < slots; k++) {
        LineSlot *slot = &line_storage.slots[k];
        memset(slot, 0, sizeof *slot);
        slot->time1 = slot->time2 = LINE_TIME_NONE;
        slot->best1 = slot->best2 = LINE_TIME_NONE;
    }
    line_storage.segment_table = (int *)mem_alloc((size_t)3 * segments * sizeof(int));
    memset(line_storage.segment_table, 0, (size_t)3 * segments * sizeof(int));
    line_storage.segment_count = segments;
    line_storage.next_id = 0;
}

// Leaves every pointer null and every count 0, so it can run before the first load or twice in a
// row. The statues of the starting gates are not removed here.
void timing_gates_free()
{
    free(timing_gates);
    timing_gates = nullptr;
    timing_gate_count = 0;
    free(lap_sequence.entries);
    memset(&lap_sequence, 0, sizeof lap_sequence);
    line_storage_free();
    start_gate_count = 0;
}

static bool all_finite(const float *v, int n)
{
    for (int k = 0; k < n; k++)
        if (!std::isfinite(v[k])) return false;
    return true;
}

// Integers until one does not parse or LAP_ENTRY_MAX are read; `switches`
// counts the entries below the marker as read.
static void lap_read(Stream *s, std::vector<int> *entries, int *switches)
{
    int v;
    while ((int)entries->size() < LAP_ENTRY_MAX && stream_scanf(s, "%d", &v) == 1) {
        entries->push_back(v);
        // Negative entries count as switches too; lap_entry_normalise later turns them into gate
        // 0, still below the marker.
        if (v < LAP_NO_SWITCH) ++*switches;
    }
}

// Fills the next slot and adds its statue. The caller checks for a free slot.
static void start_gate_add(float x, float y, float z, float angle)
{
    StartGate *g = &start_gates[start_gate_count];
    angle = timing_gate_angle_normalise(angle);
    g->position[0] = x;
    g->position[1] = y;
    g->position[2] = z;
    g->angle = angle;
    g->bar = 1.0f;
    // The statue stands 3 units back along (sin angle, cos angle): at angle 0 it is at z - 3, at
    // pi / 2 at x - 3.
    g->statue = statue_add(x - 3 * sinf(angle), y, z - 3 * cosf(angle), angle, "@startgate.qm", "@startgate.ppm",
                           "@startgate.shp");
    start_gate_count++;
}

// Reads the sections in fixed order: optional starting gates, then checkpoints, first lap and
// normal lap. It appends to the slots already present, so timing_gates_load resets them first.
void timing_gates_read(Stream *s)
{
    char word[81] = "";
    if (stream_scanf(s, " %80s ", word) != 1) return;
    if (!strcmp(word, "startinggate:")) {
        float v[4];
        while (start_gate_count < START_GATE_SLOTS &&
               stream_scanf(s, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4) {
            if (!all_finite(v, 4)) {
                console_printf("Warning: starting gate %d dropped, its numbers are not finite", start_gate_count);
                // The whole record has been consumed, so reading goes on with the next one.
                continue;
            }
            start_gate_add(v[0], v[1], v[2], v[3]);
        }
        word[0] = 0;
        if (stream_scanf(s, " %80s ", word) != 1) return;
    }
    if (strcmp(word, "checkpoints:")) return;

    std::vector<TimingGate> gates;
    bool finite = true;
    for (;;) {
        if ((int)gates.size() >= TIMING_GATE_MAX) break;
        TimingGate g;
        // The scan does not fill lit, which has to start at 0.
        memset(&g, 0, sizeof g);
        if (stream_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &g.radius, &g.position[0], &g.position[1],
                         &g.position[2], &g.direction[0], &g.direction[1], &g.direction[2]) != 7)
            break;
        // Only noted here; the gate is kept so that the rest can still be parsed, and the decision
        // falls below.
        if (!all_finite(g.position, 3) || !all_finite(g.direction, 3) || !std::isfinite(g.radius)) finite = false;
        gates.push_back(g);
    }
    std::vector<int> first, normal;
    int first_switches = 0, normal_switches = 0;
    word[0] = 0;
    if (stream_scanf(s, " %80s ", word) == 1 && !strcmp(word, "firstlap:")) {
        lap_read(s, &first, &first_switches);
        word[0] = 0;
        stream_scanf(s, " %80s ", word);
    }
    // If the earlier word was not "firstlap:", it is still in word and is tested here.
    if (!strcmp(word, "normallap:")) lap_read(s, &normal, &normal_switches);

    if (!finite) {
        // A gate nobody can pass (or that every bike passes) breaks the lap.
        console_print("Warning: timing gates not used, a gate has numbers that are not finite");
        return;
    }
    // Nothing global has been touched for gates and laps up to this point, so returning leaves the
    // track without them.
    if (gates.empty() || first.empty() || normal.empty() || first_switches < 1 || normal_switches < 1) return;

    int count = (int)gates.size();
    for (int &e : first) e = lap_entry_normalise(e, count);
    for (int &e : normal) e = lap_entry_normalise(e, count);
    line_storage_allocate(first_switches + normal_switches);
    timing_gates = (TimingGate *)mem_alloc(gates.size() * sizeof(TimingGate));
    memcpy(timing_gates, gates.data(), gates.size() * sizeof(TimingGate));
    timing_gate_count = count;
    lap_sequence.entries = (int *)mem_alloc((first.size() + normal.size()) * sizeof(int));
    memcpy(lap_sequence.entries, first.data(), first.size() * sizeof(int));
    // The normal lap starts at entries + first_count, an offset timing_gates_save relies on.
    memcpy(lap_sequence.entries + first.size(), normal.data(), normal.size() * sizeof(int));
    lap_sequence.first_count = (int)first.size();
    lap_sequence.normal_count = (int)normal.size();
    lap_sequence.first_switches = first_switches;
    lap_sequence.normal_switches = normal_switches;
    if (debug_level >= 1)
        vexa_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", timing_gate_count,
                 lap_sequence.first_count, lap_sequence.normal_count);
}

void timing_gates_load(const char *path)
{
    timing_gates_free();
    track_file_read(path, timing_gates_read);
}

// Writes the sections in the order timing_gates_read expects them. Numbers go out with six
// decimals, so finer digits are lost on saving.
std::string timing_gates_format(const StartGate *slots, int slot_count, const TimingGate *gates, int gate_count,
                                const int *first_lap, int first_count, const int *normal_lap, int normal_count)
{
    std::string out;
    if (slot_count > 0) {
        out += "startinggate:\n";
        for (int k = 0; k < slot_count; k++) {
            const StartGate &g = slots[k];
            track_text_appendf(&out, "[%f %f %f]", g.position[0], g.position[1], g.position[2]);
            track_text_appendf(&out, " %f\n", g.angle);
        }
    }
    if (gate_count > 0) {
        out += "checkpoints:\n";
        for (int k = 0; k < gate_count; k++) {
            const TimingGate &g = gates[k];
            track_text_appendf(&out, "%f ", g.radius);
            track_text_appendf(&out, "[%f %f %f]", g.position[0], g.position[1], g.position[2]);
            out += " ";
            track_text_appendf(&out, "[%f %f %f]", g.direction[0], g.direction[1], g.direction[2]);
            out += "\n";
        }
    }
    if (first_count > 0) {
        out += "firstlap:\n";
        for (int k = 0; k < first_count; k++) track_text_appendf(&out, "%d ", first_lap[k]);
        out += "\n";
    }
    if (normal_count > 0) {
        out += "normallap:\n";
        for (int k = 0; k < normal_count; k++) track_text_appendf(&out, "%d ", normal_lap[k]);
        out += "\n";
    }
    return out;
}

int timing_gates_save()
{
    // Null when no laps are loaded; both counts are then 0 and neither list is read.
    const int *entries = lap_sequence.entries;
    std::string text = timing_gates_format(start_gates, start_gate_count, timing_gates, timing_gate_count, entries,
                                           lap_sequence.first_count,
                                           entries ? entries + lap_sequence.first_count : nullptr,
                                           lap_sequence.normal_count);
    return track_file_save("timing_gates", text);
}
