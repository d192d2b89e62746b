// The robot roster, its shuffle and the grid codes that pick from it, and
// the start-grid spots behind the start gates.
#include "sim/race.h"
#include "sim/race_reset.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

TEST(RobotRoster, TableAndTextures) {
    EXPECT_STREQ(robot_roster[0].number, "20");
    EXPECT_STREQ(robot_roster[79].number, "99");
    // Every race number once, 20 to 99 in order.
    for (int i = 0; i < ROBOT_ROSTER_SIZE; i++) EXPECT_EQ(std::stoi(robot_roster[i].number), 20 + i);
    const RobotRosterEntry &e27 = robot_roster[7];  // 27 brevin yz125 1/2/1
    EXPECT_STREQ(e27.personality, "brevin");
    EXPECT_EQ(roster_gear_texture(e27), "@rider_body-alt1.png");
    EXPECT_EQ(roster_helmet_texture(e27), "@rider_head-alt2.png");
    EXPECT_EQ(roster_bike_texture(e27), "@yz125-alt1.png");
    EXPECT_EQ(roster_wheels_texture(e27), "@wheels-alt1.png");
    const RobotRosterEntry &e43 = robot_roster[23];  // 43 olvar crf250 -/-/-
    EXPECT_EQ(roster_gear_texture(e43), "");
    EXPECT_EQ(roster_bike_texture(e43), "");
    EXPECT_EQ(roster_wheels_texture(e43), "");
    const RobotRosterEntry &e91 = robot_roster[71];  // tamsen, odd: full set of 2
    EXPECT_STREQ(e91.personality, "tamsen");
    EXPECT_STREQ(e91.model, "yz250f");
    EXPECT_EQ(roster_helmet_texture(e91), "@rider_head-alt2.png");
}

TEST(RobotRoster, ShuffleIsAPermutationFixedByTheSeed) {
    roster_shuffle(1234);
    std::vector<int> first(roster_order, roster_order + ROBOT_ROSTER_SIZE);
    std::vector<bool> seen(ROBOT_ROSTER_SIZE, false);
    for (int v : first) {
        ASSERT_GE(v, 0);
        ASSERT_LT(v, ROBOT_ROSTER_SIZE);
        EXPECT_FALSE(seen[v]);
        seen[v] = true;
    }
    roster_shuffle(1234);
    EXPECT_EQ(std::vector<int>(roster_order, roster_order + ROBOT_ROSTER_SIZE), first);
    roster_shuffle(1235);
    EXPECT_NE(std::vector<int>(roster_order, roster_order + ROBOT_ROSTER_SIZE), first);
}

TEST(RobotRoster, GridCodesPick) {
    roster_shuffle(99);
    std::string number;
    // Robot number 42 on its crf250, wherever it stood.
    int e = roster_take(GRID_ROBOT_NUMBER + 42, 0, &number);
    EXPECT_STREQ(robot_roster[e].number, "42");
    EXPECT_STREQ(robot_roster[e].model, "crf250");
    EXPECT_EQ(number, "42");
    EXPECT_EQ(roster_order[0], e);
    // No robot 10: the next shuffled entry rides with number 10.
    int next = roster_order[1];
    e = roster_take(GRID_ROBOT_NUMBER + 10, 1, &number);
    EXPECT_EQ(e, next);
    EXPECT_EQ(number, "10");
    // Twenty 125s exist; asking for more gives whatever stands next.
    roster_shuffle(7);
    int v = 0;
    for (; v < 20; v++) {
        e = roster_take(GRID_ROBOT_125, v, &number);
        EXPECT_NE(strstr(robot_roster[e].model, "125"), nullptr) << v;
        EXPECT_EQ(number, robot_roster[e].number);
    }
    int standing = roster_order[20];
    EXPECT_EQ(roster_take(GRID_ROBOT_125, 20, &number), standing);
    EXPECT_EQ(strstr(robot_roster[standing].model, "125"), nullptr);
    // 250s likewise; a plain robot takes its place in the order.
    e = roster_take(GRID_ROBOT_250, 21, &number);
    EXPECT_NE(strstr(robot_roster[e].model, "250"), nullptr);
    EXPECT_EQ(roster_take(GRID_ROBOT, 22, &number), roster_order[22]);
    // More robots than the roster holds ride it round again.
    EXPECT_EQ(roster_take(GRID_ROBOT, 80 + 22, &number), roster_order[22]);
}

TEST(StartGrid, RowsBehindTheGates) {
    int saved = start_gate_count;
    start_gate_count = 10;
    for (int g = 0; g < 10; g++) start_gates[g] = StartGate{{100.0f + 4 * g, 0, 300}, 0.5f, 1, -1};
    struct Case {
        int slot;
        int gate;
        float back;
    } cases[] = {{0, 0, 0.625f}, {9, 9, 0.625f}, {10, 0, 10.625f}, {19, 9, 10.625f}, {23, 3, 20.625f}};
    for (const Case &c : cases) {
        float x, z, heading;
        race_grid_spot(c.slot, GRID_LOCAL, &x, &z, &heading);
        EXPECT_NEAR(x, 100.0f + 4 * c.gate + c.back * std::sin(0.5f), 1e-4) << c.slot;
        EXPECT_NEAR(z, 300 + c.back * std::cos(0.5f), 1e-4) << c.slot;
        EXPECT_FLOAT_EQ(heading, 0.5f) << c.slot;
    }
    // Without start gates the bikes stand in a line from the middle.
    start_gate_count = 0;
    float world = current_terrain->world_size;
    current_terrain->world_size = 512;
    float x, z, heading;
    race_grid_spot(3, GRID_ROBOT, &x, &z, &heading);
    EXPECT_FLOAT_EQ(x, 256 + 15);
    EXPECT_FLOAT_EQ(z, 256);
    EXPECT_FLOAT_EQ(heading, 0);
    // Online, riders other than the local one wait off to the side, and
    // the local rider in warm-up stands in the middle.
    race_net.online = 1;
    race_net.local_start_gate = RACE_NO_SLOT;
    race_grid_spot(3, GRID_REMOTE, &x, &z, &heading);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(z, 25);
    race_grid_spot(3, GRID_LOCAL, &x, &z, &heading);
    EXPECT_FLOAT_EQ(x, 256);
    EXPECT_FLOAT_EQ(z, 256);
    race_net.online = 0;
    race_net.local_start_gate = RACE_NO_SLOT;
    current_terrain->world_size = world;
    start_gate_count = saved;
}
