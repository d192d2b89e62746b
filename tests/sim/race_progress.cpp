// Gate records, completed laps, lap times, standings order, the finish
// rule, the field's split average and the cut-track penalty, on bare bike
// records (no physics).
#include "sim/bike.h"
#include "sim/race.h"
#include "sim/race_progress.h"
#include "tests/support/race_field.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const int S = 128;  // ticks per second

// F = 5 and N = 4; every gate a switch point.
std::vector<int> five() { return {0, 1, 2, 3, 4}; }
std::vector<int> four() { return {5, 6, 7, 4}; }

// n gate positions timed one second apart from `from`.
std::vector<int> timed(int n, int from = 0) {
    std::vector<int> t;
    for (int i = 0; i < n; i++) t.push_back(from + (i + 1) * S);
    return t;
}

}  // namespace

TEST(RaceProgress, CompletedLaps) {
    struct Case {
        int first, normal, gates, laps;
    } cases[] = {
        {5, 4, 0, 0}, {5, 4, 4, 0}, {5, 4, 5, 1}, {5, 4, 8, 1}, {5, 4, 9, 2},
        {5, 4, 12, 2}, {5, 4, 13, 3},
        // No normal lap: the first lap is all there is, and nothing divides by 0.
        {3, 0, 3, 1}, {3, 0, 2, 0},
    };
    for (const Case &c : cases) {
        std::vector<int> first(c.first, 0), normal(c.normal, 1);
        TestRaceField field(first, normal);
        Bike *b = field.add(0, "1", "m", timed(c.gates));
        EXPECT_EQ(bike_lap_and_gate(b), c.laps) << c.first << "/" << c.normal << " after " << c.gates;
    }
    TestRaceField no_gates(five(), four(), 0);
    EXPECT_EQ(bike_lap_and_gate(no_gates.add(0, "1", "m", timed(13))), 0);
}

TEST(RaceProgress, LapTimes) {
    TestRaceField field(five(), four());
    race_state.drop_tick = 2 * S;
    // Positions 0..12; lap 1 ends at 4, lap 2 at 8, lap 3 at 12.
    std::vector<int> t = {3 * S, 5 * S, 6 * S, 8 * S, 20 * S, 24 * S, 26 * S, 28 * S, 50 * S,
                          52 * S, 60 * S, 61 * S, 62 * S};
    Bike *b = field.add(0, "1", "m", t);
    EXPECT_FLOAT_EQ(bike_lap_time(b, 1), 18.0f);  // from the drop
    EXPECT_FLOAT_EQ(bike_lap_time(b, 2), 30.0f);
    EXPECT_FLOAT_EQ(bike_lap_time(b, 3), 12.0f);
    EXPECT_FLOAT_EQ(bike_lap_time(b, -1), 12.0f);
    EXPECT_FLOAT_EQ(bike_lap_time(b, 4), 0.0f);
    EXPECT_FLOAT_EQ(bike_lap_time(b, 0), 0.0f);
    Bike *early = field.add(1, "2", "m", timed(4));
    EXPECT_FLOAT_EQ(bike_lap_time(early, -1), 0.0f);
    // An untimed lap end gives no time.
    t[8] = -1;
    Bike *missed = field.add(2, "3", "m", t);
    EXPECT_FLOAT_EQ(bike_lap_time(missed, 2), 0.0f);
    EXPECT_FLOAT_EQ(bike_lap_time(missed, 3), 0.0f);
}

TEST(RaceProgress, GateRecord) {
    TestRaceField field(five(), four());
    Bike *b = field.add(0, "1", "m", timed(12));
    EXPECT_EQ(bike_gate_time(b, 20), -1);
    EXPECT_EQ(bike_gate_time(b, -1), -1);
    EXPECT_EQ(bike_gate_time(b, 11), 12 * S);

    Bike *c = field.add(1, "2", "m", timed(3));
    bike_set_gate_time(c, 7, 999);
    ASSERT_EQ(c->gate_times.count, 8);
    for (int i = 3; i < 7; i++) EXPECT_EQ(bike_gate_time(c, i), -1) << i;
    EXPECT_EQ(bike_gate_time(c, 7), 999);
    EXPECT_EQ(bike_gates_passed(c), 3);
    bike_set_gate_time(c, -2, 5);  // ignored
    EXPECT_EQ(c->gate_times.count, 8);

    // Rewinding a finished bike clears the flag; moving it on does not.
    b->finished = 1;
    b->incident = 1;
    bike_reset_to_gate(b, 14);
    EXPECT_EQ(b->finished, 1);
    EXPECT_EQ(b->gates_passed, 14);
    EXPECT_EQ(b->gate_times.count, 12);
    EXPECT_EQ(b->incident, 0);
    bike_reset_to_gate(b, 6);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(b->gates_passed, 6);
    EXPECT_EQ(b->gate_times.count, 6);
}

TEST(RaceProgress, StandingsOrder) {
    TestRaceField field(five(), four());
    // slot: gates, last tick
    field.add(0, "a", "m", timed(3, 100));     // 3 gates at 484
    field.add(1, "b", "m", timed(4, 0));       // 4 gates at 512
    field.add(2, "c", "m", timed(4, -10));     // 4 gates at 502: earlier than b
    field.add(5, "d", "m", timed(3, 100));     // as slot 0: the lower slot first
    field.add(7, "e", "m", {});                // nothing passed: tick 0
    standings_rebuild();
    ASSERT_EQ(live_standings_count, 5);
    const int order[] = {2, 1, 0, 5, 7};
    for (int k = 0; k < 5; k++) EXPECT_EQ(live_standings[k].slot, order[k]) << k;
    EXPECT_EQ(live_standings[4].tick, 0);
    EXPECT_EQ(standings_leader(), race_state.bikes[2]);

    StandingsEntry x{3, 4, 10}, y{1, 4, 10};
    EXPECT_GT(standings_compare(&x, &y), 0);
    EXPECT_LT(standings_compare(&y, &x), 0);
    EXPECT_EQ(standings_compare(&x, &x), 0);
}

TEST(RaceProgress, FinishRule) {
    TestRaceField field({0, 1}, {2, 3});  // F = 2, N = 2
    race_state.final_lap = 3;             // finish position 1 + 2 x 2 = 5
    Bike *leader = field.add(0, "1", "m", {100, 200, 300, 400, 500});
    Bike *late = field.add(1, "2", "m", {110, 210, 310, 600});  // its lap 2 ends at 600
    Bike *slow = field.add(2, "3", "m", {120, 220, 320, 450});
    standings_rebuild();
    // Nobody has passed the finish yet.
    EXPECT_EQ(bike_check_finished(leader), 0);
    EXPECT_EQ(bike_check_finished(late), 0);

    bike_set_gate_time(leader, 5, 550);
    leader->gates_passed = 6;
    standings_rebuild();
    EXPECT_EQ(bike_check_finished(leader), 1);
    // Completed a lap (at 600) after the winner's 550: finished, and it stays so.
    EXPECT_EQ(bike_check_finished(late), 1);
    EXPECT_EQ(late->finished, 1);
    late->gate_times.count = 0;
    EXPECT_EQ(bike_check_finished(late), 1);
    // Last lap completed (450) before the winner finished: still racing.
    EXPECT_EQ(bike_check_finished(slow), 0);

    // A final lap of 0: every gate after the leader's first finishes.
    race_state.final_lap = 0;
    EXPECT_EQ(bike_check_finished(slow), 1);
}

TEST(RaceProgress, LineSegments) {
    // First lap: switch, no switch, switch; normal: switch, no switch.
    TestRaceField field({0, LAP_NO_SWITCH + 1, 2}, {3, LAP_NO_SWITCH + 4});
    const int expected[] = {0, 1, 1, 2, 3, 3, 4, 4, 5};
    for (int n = 0; n < 9; n++) EXPECT_EQ(line_segment_of_gate(n), expected[n]) << n;
    EXPECT_EQ(line_segment_of_gate(-4), 0);
    TestRaceField first_only({0, 1}, {});
    EXPECT_EQ(line_segment_of_gate(7), 2);
}

TEST(RaceProgress, SplitAverage) {
    TestRaceField field(std::vector<int>(10, 0), {0, 1});  // F = 10
    field.add(0, "1", "m", {S, 2 * S, 3 * S, 14 * S, 15 * S, 16 * S, 13 * S});  // 3..6 runs backwards: dropped
    field.add(1, "2", "m", {S, 2 * S, 3 * S, 4 * S, 8 * S, 10 * S, 13 * S});   // 9 s
    field.add(2, "3", "m", {S, 2 * S, 3 * S, 4 * S, -1, -1, 9 * S});           // missed gates: dropped
    field.add(3, "4", "m", {S, 2 * S, 3 * S, 4 * S, 9 * S, 12 * S, 15 * S});   // 11 s
    standings_rebuild();
    EXPECT_EQ(split_time_average(3, 6), 10 * S);
    EXPECT_EQ(split_time_average(-1, 0), S);  // from the start (tick 0)
    // Nobody rode 6..8 cleanly.
    EXPECT_EQ(split_time_average(6, 8), 7680);
}

TEST(RaceProgress, SplitAverageOverLaps) {
    TestRaceField field({0, 1}, {2, 3});  // F = 2, N = 2
    // Stretch 3..5 appears as 3..5 and 5..7 on later laps.
    field.add(0, "1", "m", {S, 2 * S, 3 * S, 4 * S, 8 * S, 10 * S, 11 * S, 14 * S});  // 6 s and 4 s
    standings_rebuild();
    EXPECT_EQ(split_time_average(3, 5), 5 * S);
    EXPECT_EQ(split_time_average(5, 7), 5 * S);
}

TEST(RaceProgress, CutTrackPenalty) {
    TestRaceField field(std::vector<int>(10, 0), {0, 1});
    field.add(0, "1", "m", {S, 2 * S, 3 * S, 4 * S, 6 * S, 9 * S, 13 * S});  // 3..6 in 9 s
    // Skipped 4 and 5, rode 3..6 in 5 s: 9 + 1 - 5 = 5 s.
    Bike *cutter = field.add(1, "2", "m", {S, 2 * S, 3 * S, 4 * S, -1, -1, 9 * S});
    standings_rebuild();
    EXPECT_EQ(bike_cut_penalty(cutter), 5 * S);
    EXPECT_EQ(bike_cut_penalty(race_state.bikes[0]), 0);
    // One completed lap or none: the penalty stays time.
    StandingsEntry e = standings_penalised_entry(cutter, 1);
    EXPECT_EQ(e.gates_passed, 7);
    EXPECT_EQ(e.tick, 9 * S + 5 * S);
}

TEST(RaceProgress, PenaltyCostsWholeBestLaps) {
    TestRaceField field({0, 1}, {2, 3});  // F = 2, N = 2
    auto s = [](int seconds) { return seconds * S; };
    // The field's stretches 3..5 and 5..7: 318 s each for one rider, 60 s for
    // the cutter's clean one: an average of 189 s.
    field.add(0, "1", "m", {s(0), s(50), s(100), s(150), s(300), s(468), s(600), s(786)});
    // Laps 2, 3 and 4 of 60 s each; 5..7 with gate 6 missed in 60 s: a
    // penalty of 189 + 1 - 60 = 130 s.
    Bike *cutter = field.add(1, "2", "m", {s(10), s(70), s(100), s(130), s(160), s(190), -1, s(250)});
    standings_rebuild();
    EXPECT_EQ(bike_cut_penalty(cutter), s(130));
    EXPECT_EQ(bike_penalty_best_lap(cutter), 2);
    // Two whole laps of 60 s come off; 10 s are left as time.
    StandingsEntry e = standings_penalised_entry(cutter, 1);
    EXPECT_EQ(e.gates_passed, 4);
    EXPECT_EQ(e.tick, s(250) + s(10));
}

TEST(RaceProgress, PenaltyWithAnEmptyBestLapEnds) {
    TestRaceField field({0, 1}, {2, 3});
    // Laps 2 and 3 of no length at all (the same tick): the penalty cannot
    // be taken off in laps and stays time, rather than every lap but the
    // first being taken for nothing.
    field.add(0, "1", "m", {S, 2 * S, 30 * S, 60 * S, 90 * S, 120 * S});
    Bike *b = field.add(1, "2", "m", {S, 2 * S, -1, 2 * S, 2 * S, 2 * S});
    standings_rebuild();
    int p = bike_cut_penalty(b);
    EXPECT_GT(p, 0);
    StandingsEntry e = standings_penalised_entry(b, 1);
    EXPECT_EQ(e.gates_passed, 6);
    EXPECT_EQ(e.tick, 2 * S + p);
}
