// Bare bike records and lap lists for standings and results tests.
#include "tests/support/race_field.h"

#include "sim/bike.h"
#include "sim/race.h"
#include "sim/race_progress.h"
#include "sim/race_results.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Replaces the global race data with a small hand-made field. The constructor saves the lap list
// and gate globals, clears the race and points those globals into vectors the object owns, so the
// object must outlive their use. add then puts zeroed bike records into slots. Destruction frees
// the records, leaves the race empty and restores the saved lap list and gates.
void race_clear() {
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        Bike *b = race_state.bikes[slot];
        if (b) {
            // The array goes first, because its pointer is stored in the record freed next.
            free(b->gate_times.data);
            free(b);
        }
    }
    memset(&race_state, 0, sizeof race_state);
    // Has to follow the memset, which would wipe the kinds again.
    for (int slot = 0; slot < RACE_SLOTS; slot++) race_state.kinds[slot] = BIKE_KIND_FRAMES;
    live_standings_count = final_results_count = 0;
    results_final = 0;
    race_net = RaceNetLink{0, RACE_NO_SLOT, RACE_NO_SLOT, 0, {0}};
}

int switches(const std::vector<int> &list) {
    int n = 0;
    // Values from LAP_NO_SWITCH upwards mark positions without a switch point, so {0, 1,
    // LAP_NO_SWITCH + 2} counts 2.
    for (int e : list) n += e < LAP_NO_SWITCH;
    return n;
}

}  // namespace

TestRaceField::TestRaceField(const std::vector<int> &first, const std::vector<int> &normal, int gates)
    : saved_laps(lap_sequence), saved_gates(timing_gates), saved_gate_count(timing_gate_count) {
    race_clear();
    // Both lists lie end to end in one array: with 2 first and 3 normal entries, the normal part
    // begins at index 2.
    entries = first;
    entries.insert(entries.end(), normal.begin(), normal.end());
    entries.push_back(0);  // never read: keeps data() valid for empty lists
    gate_table.assign(gates > 0 ? gates : 1, TimingGate{});
    lap_sequence = LapSequence{entries.data(), (int)first.size(), (int)normal.size(), switches(first),
                               switches(normal)};
    timing_gates = gates > 0 ? gate_table.data() : nullptr;
    timing_gate_count = gates;
}

TestRaceField::~TestRaceField() {
    race_clear();
    lap_sequence = saved_laps;
    timing_gates = saved_gates;
    timing_gate_count = saved_gate_count;
}

Bike *TestRaceField::add(int slot, const char *number, const char *model, const std::vector<int> &times,
                         int kind) {
    // Allocated with calloc to match the free in race_clear, which takes over the record once it
    // is in its slot.
    Bike *b = (Bike *)calloc(1, sizeof(Bike));
    dynarray_init(&b->gate_times, sizeof(int32_t));
    for (int t : times) {
        // dynarray_append takes an address, so the value is copied into a variable of the element
        // size given to dynarray_init.
        int32_t v = t;
        dynarray_append(&b->gate_times, &v);
    }
    b->gates_passed = (int)times.size();
    b->model.name = model;
    snprintf(b->race_number, sizeof b->race_number, "%s", number);
    b->slot = slot;
    race_state.bikes[slot] = b;
    race_state.kinds[slot] = kind;
    return b;
}
