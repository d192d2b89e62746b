// A race field for tests of standings and results without physics: lap
// lists of F and N gate positions, and bare bike records in race slots with
// given gate times. Everything it sets is put back when it goes.
#pragma once
#include <vector>

#include "terrain/timing_gates.h"

struct Bike;

struct TestRaceField {
    // first / normal: the lap-list entries (gate indices, LAP_NO_SWITCH + i
    // for no switch point); gates: how many timing gates exist.
    TestRaceField(const std::vector<int> &first, const std::vector<int> &normal, int gates = 8);
    ~TestRaceField();
    TestRaceField(const TestRaceField &) = delete;
    TestRaceField &operator=(const TestRaceField &) = delete;

    // A bike record in `slot` of the given kind; times: ticks per gate
    // position passed (-1 untimed), so gates passed = times.size().
    Bike *add(int slot, const char *number, const char *model, const std::vector<int> &times, int kind = 2);

private:
    std::vector<int> entries;
    std::vector<TimingGate> gate_table;
    LapSequence saved_laps;
    TimingGate *saved_gates;
    int saved_gate_count;
};
