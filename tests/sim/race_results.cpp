// The results of a small race by laps: the end of the race, the penalty
// that moves a rider, the exact "results.txt" text with its "\r\n" endings,
// and the timed race's final lap.
#include "sim/bike.h"
#include "sim/race.h"
#include "sim/race_progress.h"
#include "sim/race_results.h"
#include "terrain/track.h"
#include "tests/support/files.h"
#include "tests/support/race_field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const int S = 128;
const int DROP = 14 * S;

// Two laps on F = 2, N = 2. Slot 0 wins; slot 1 missed gate 2 and is
// charged a quarter second.
struct SmallRace {
    TestRaceField field{{0, 1}, {2, 3}};
    Bike *winner, *second;
    SmallRace() {
        race_state.drop_tick = DROP;
        race_state.laps = race_state.final_lap = 2;
        race_state.halfway_lap = 1;
        winner = field.add(0, "7", "crf450", {DROP + 5 * S, DROP + 30 * S, DROP + 45 * S, DROP + 60 * S});
        second = field.add(1, "12", "yz250f", {DROP + 6 * S, DROP + 4032, -1, DROP + 7968});
        track_name = "testtrack";
    }
    ~SmallRace() { track_name.clear(); }
};

const char *const small_race_body =
    " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
    "   7 |       crf450 |    2 |   1:00.000 |    2 |   0:30.000\r\n"
    "  12 |       yz250f |    2 |   1:02.500 |    2 |   0:30.750\r\n"
    "\r\n4\r\n"
    "   5.000   30.000\r\n"
    "  45.000   60.000\r\n"
    "\r\n4\r\n"
    "   6.000   31.500\r\n"
    "      -1   62.250\r\n";

}  // namespace

TEST(RaceResults, SmallRaceText) {
    SmallRace race;
    race_update_results();
    ASSERT_EQ(results_final, 1);
    ASSERT_EQ(final_results_count, 2);
    EXPECT_EQ(final_results[1].tick, DROP + 7968 + 32);  // 31 s field split - 30.75 s ridden
    EXPECT_EQ(race_results_text(1234), std::string("Time=0.00|Laps=2|Track=testtrack|Date=1234\r\n") +
                                           small_race_body);
}

TEST(RaceResults, FileInTheHomeFolder) {
    TestFolder tmp;
    std::string home = test_use_roots(tmp.path + "xdg", tmp.path + "data");
    SmallRace race;
    race_update_results();
    std::string text = test_read_file(home + "results.txt");
    const std::string head = "Time=0.00|Laps=2|Track=testtrack|Date=";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    size_t line = text.find("\r\n");
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(text.substr(line + 2), small_race_body);
    // Final results are made once.
    race.second->gates_passed = 0;
    race_update_results();
    EXPECT_EQ(final_results[1].gates_passed, 4);
}

TEST(RaceResults, NotOverWhileSomeoneRides) {
    SmallRace race;
    // A third rider has completed lap 1 only, before the winner's finish.
    race.field.add(2, "3", "kx125", {DROP + 7 * S, DROP + 40 * S});
    race_update_results();
    EXPECT_EQ(results_final, 0);
    EXPECT_EQ(live_standings_count, 3);
    EXPECT_EQ(live_standings[0].slot, 0);
    // The winner and the second are already finished.
    EXPECT_EQ(race.winner->finished, 1);
    EXPECT_EQ(race.second->finished, 1);
}

TEST(RaceResults, SilentRemoteRiderDoesNotHoldTheResults) {
    SmallRace race;
    race_net.online = 1;
    race_net.local_slot = 0;
    race_net.local_start_gate = 0;
    race_state.kinds[0] = BIKE_KIND_LOCAL;
    race_state.kinds[1] = BIKE_KIND_FRAMES;
    race.field.add(2, "3", "kx125", {DROP + 7 * S, DROP + 40 * S}, BIKE_KIND_FRAMES);
    race_state.tick = DROP + 100 * S;
    race_net.last_update_tick[1] = race_state.tick;
    race_net.last_update_tick[2] = race_state.tick - S + 1;  // heard from just under a second ago
    race_update_results();
    EXPECT_EQ(results_final, 0);
    race_net.last_update_tick[2] = race_state.tick - S;  // a full second of silence
    race_update_results();
    ASSERT_EQ(results_final, 1);
    // The silent rider never finished and is left out of the file.
    std::string text = race_results_text(0);
    EXPECT_EQ(text.find("kx125"), std::string::npos);
    EXPECT_NE(text.find("yz250f"), std::string::npos);
}

TEST(RaceResults, TimedRaceFixesItsFinalLap) {
    TestRaceField field({0, 1}, {2, 3});
    RaceState &r = race_state;
    r.duration_ticks = 100 * S;
    r.laps = 1;
    r.halfway_lap = r.final_lap = RACE_LAP_UNSET;
    Bike *leader = field.add(0, "1", "m", {10 * S, 20 * S, 30 * S, 40 * S});  // 2 laps done
    r.tick = 49 * S;
    race_update_results();
    EXPECT_EQ(r.halfway_lap, RACE_LAP_UNSET);
    r.tick = 50 * S;
    race_update_results();
    EXPECT_EQ(r.halfway_lap, 3);
    EXPECT_EQ(r.final_lap, RACE_LAP_UNSET);
    // Time is up: the lap in progress, then one more.
    r.tick = 100 * S;
    race_update_results();
    EXPECT_EQ(r.final_lap, 2 + 1 + 1);
    EXPECT_EQ(results_final, 0);
    // The leader had finished lap final - laps (position 1 + 2 x 2 = 5)
    // before the time ran out: one more lap.
    bike_set_gate_time(leader, 5, 99 * S);
    leader->gates_passed = 6;
    race_update_results();
    EXPECT_EQ(r.final_lap, 5);
}
