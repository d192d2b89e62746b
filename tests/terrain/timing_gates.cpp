// The "timing_gates" file: lap entries and their switch points, when the
// gates are kept, starting-gate angles and their statues, the racing-line
// storage the laps size, and the saver's exact text.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "tests/support/console.h"
#include "tests/support/files.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

namespace {

// A home folder and a data root holding the track folder "trk".
struct GatesFixture : ::testing::Test {
    TestFolder home, data;
    // The two folders must exist before they are set as roots, so this has to stay below them.
    // Files are loaded from data here, while saving goes to home.
    std::string home_dir = test_use_roots(home.path, data.path);
    void SetUp() override
    {
        track_name = "trk";
        // Needed before any load, because each starting gate adds a statue to the object lists.
        track_objects_create();
    }
    void TearDown() override
    {
        // Gates, objects and the track name are globals, so whatever is left here would leak into
        // the next test.
        timing_gates_free();
        track_objects_free();
        track_name.clear();
    }
    // Can be called repeatedly in one test; each call overwrites the file and replaces the gates
    // loaded before.
    void load(const std::string &text)
    {
        test_write_file(data.path + "trk/timing_gates", text);
        timing_gates_load("@trk/timing_gates");
    }
};

// Gate k has radius 4 and stands at x = 10 * k. The heading is written even when count is 0.
std::string gates_text(int count)
{
    std::string s = "checkpoints:\n";
    for (int k = 0; k < count; k++) s += "4 [" + std::to_string(10 * k) + " 0 5] [1 0 0]\n";
    return s;
}

TEST(LapEntry, NormalisedAsTheLoaderStoresIt)
{
    struct Case { int entry, gates, stored; };
    // An entry of 100000 or more keeps that mark, and the gate is the remainder by 100000, limited
    // to the last gate. With five gates 200003 gives gate 3, while 250003 leaves 50003 and ends at
    // 4. Negative entries become 0.
    const Case cases[] = {
        {100007, 5, 100004}, {7, 5, 4}, {-3, 5, 0}, {3, 5, 3}, {100000, 5, 100000},
        {100002, 5, 100002}, {200003, 5, 100003}, {250003, 5, 100004}, {4, 5, 4}, {0, 1, 0}, {2147483647, 5, 100004},
    };
    for (const Case &c : cases) EXPECT_EQ(lap_entry_normalise(c.entry, c.gates), c.stored) << c.entry;
}

TEST(StartGateAngle, BroughtIntoMinusPiToPi)
{
    const double pi = 3.14159265358979323846;
    struct Case { float in; double out; };
    // Whole turns are added or taken away until the angle fits: 10 needs two, -20 needs three.
    // Both ends of the range are left as they are.
    const Case cases[] = {
        {4.0f, 4.0 - 2 * pi}, {-4.0f, -4.0 + 2 * pi}, {1.0f, 1.0}, {(float)pi, pi},
        {-(float)pi, -pi}, {10.0f, 10.0 - 4 * pi}, {-20.0f, -20.0 + 6 * pi},
    };
    for (const Case &c : cases) EXPECT_NEAR(timing_gate_angle_normalise(c.in), c.out, 1e-6) << c.in;
    // Floats of this size are much further apart than a full turn, so subtracting one turn at a
    // time would change nothing and never finish. Only the range of the result can be checked.
    float far = timing_gate_angle_normalise(3e30f);
    EXPECT_GE(far, -(float)pi);
    EXPECT_LE(far, (float)pi);
}

TEST_F(GatesFixture, LapEntriesAreLimitedToTheGatesAndSwitchPointsCounted)
{
    load(gates_text(5) + "firstlap:\n100007 7 -3 2\nnormallap:\n0 100001 3 100004\n");
    ASSERT_EQ(timing_gate_count, 5);
    EXPECT_EQ(timing_gates[3].position[0], 30.0f);
    EXPECT_EQ(timing_gates[3].radius, 4.0f);
    EXPECT_EQ(timing_gates[3].lit, 0);
    ASSERT_EQ(lap_sequence.first_count, 4);
    ASSERT_EQ(lap_sequence.normal_count, 4);
    // Both laps share one array, with the normal lap directly behind the first lap's four entries.
    // 100007 and 7 were limited to the last gate, and -3 was raised to 0.
    const int expected[] = {100004, 4, 0, 2, 0, 100001, 3, 100004};
    for (int k = 0; k < 8; k++) EXPECT_EQ(lap_sequence.entries[k], expected[k]) << k;
    // 7, -3 and 2 are switch points (counted as read); 0 and 3 in the normal lap.
    EXPECT_EQ(lap_sequence.first_switches, 3);
    // Entries below 100000 are the switch points; the marked ones do not count.
    EXPECT_EQ(lap_sequence.normal_switches, 2);
}

TEST_F(GatesFixture, GatesAreKeptOnlyAsAWhole)
{
    struct Case { const char *name; std::string text; };
    // Each text breaks one requirement: at least one gate, finite numbers, and a switch point in
    // both laps. 1e39 is beyond the range of float and becomes infinite, and this single gate
    // discards the good ones too.
    const Case cases[] = {
        {"first lap without a switch point", gates_text(3) + "firstlap:\n100000 100001\nnormallap:\n0 1 2\n"},
        {"normal lap without a switch point", gates_text(3) + "firstlap:\n0 1\nnormallap:\n100002\n"},
        {"no normal lap", gates_text(3) + "firstlap:\n0 1 2\n"},
        {"no first lap", gates_text(3) + "normallap:\n0 1 2\n"},
        {"no gates", "checkpoints:\nfirstlap:\n0\nnormallap:\n0\n"},
        {"no checkpoints word", "firstlap:\n0\nnormallap:\n0\n"},
        {"a gate too far away", gates_text(2) + "4 [1e39 0 0] [1 0 0]\nfirstlap:\n0\nnormallap:\n1\n"},
    };
    for (const Case &c : cases) {
        // One fixture serves all cases, so state surviving from an earlier load would show up here
        // as well.
        load(c.text);
        EXPECT_EQ(timing_gate_count, 0) << c.name;
        EXPECT_EQ(timing_gates, nullptr) << c.name;
        EXPECT_EQ(lap_sequence.first_count + lap_sequence.normal_count, 0) << c.name;
        EXPECT_EQ(line_storage.slots, nullptr) << c.name;
    }
    // The counterpart that passes: the normal lap needs no more than one unmarked entry.
    load(gates_text(3) + "firstlap:\n0 1\nnormallap:\n2\n");
    EXPECT_EQ(timing_gate_count, 3);
}

TEST_F(GatesFixture, MissingFileLeavesNoGatesOrSlots)
{
    load(gates_text(3) + "firstlap:\n0\nnormallap:\n1\n");
    ASSERT_EQ(timing_gate_count, 3);
    remove((data.path + "trk/timing_gates").c_str());
    // Called directly, since load() would write the file again.
    timing_gates_load("@trk/timing_gates");
    EXPECT_EQ(timing_gate_count, 0);
    EXPECT_EQ(start_gate_count, 0);
}

TEST_F(GatesFixture, LineStorageIsSizedBySwitchPointsAndEmpty)
{
    load(gates_text(6) + "firstlap:\n0 100001 2\nnormallap:\n3 4 100005 0\n");
    // Switch points of both laps make the segments: 0 and 2, then 3, 4 and 0. The two marked
    // entries add none.
    ASSERT_EQ(line_storage.segment_count, 5);
    ASSERT_NE(line_storage.slots, nullptr);
    ASSERT_NE(line_storage.segment_table, nullptr);
    EXPECT_EQ(line_storage.next_id, 0);
    for (int k = 0; k < 5 * LINE_SLOTS_PER_SEGMENT; k++) {
        const LineSlot &s = line_storage.slots[k];
        EXPECT_EQ(s.points, nullptr);
        EXPECT_EQ(s.count, 0);
        // Unused slots start with times of 1000000, not 0, so clearing the memory alone would not
        // be enough.
        EXPECT_EQ(s.time1, 1000000);
        EXPECT_EQ(s.time2, 1000000);
        EXPECT_EQ(s.best1, 1000000);
        EXPECT_EQ(s.best2, 1000000);
        EXPECT_EQ(s.runs + s.total1 + s.total2 + s.crashes + s.last_picked + s.id, 0);
    }
    // Three entries for each of the five segments.
    for (int k = 0; k < 15; k++) EXPECT_EQ(line_storage.segment_table[k], 0);
}

TEST_F(GatesFixture, StartingGatesGetTheirStatuesBehindThem)
{
    // Ground rising 0.5 ft per foot along x: the statue stands on it.
    std::unique_ptr<Terrain> t(new Terrain);
    terrain_reset(t.get());
    // The loader refuses exponents this small, so the terrain is filled in by hand: (1 << 2) + 1 =
    // 5 samples a side, four cells of 10, 40 across.
    t->n = 1;
    t->size = 5;
    t->cell = 10;
    t->world_size = 40;
    std::vector<float> heights(25);
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 5; i++) heights[i + 5 * j] = 5.0f * i;
    // The vector owns the heights, so this terrain must not go through terrain_free.
    t->heights = heights.data();
    Terrain *saved = current_terrain;
    current_terrain = t.get();

    ConsoleCapture console;
    load("startinggate:\n[20 1.5 20] 4\n[10 0 12] 0\n");
    // Restored before the first ASSERT, which could leave the test early with the global pointing
    // at a terrain about to be destroyed.
    current_terrain = saved;

    ASSERT_EQ(start_gate_count, 2);
    // The file's angle 4 is stored one turn lower, about -2.283.
    const float a = (float)(4.0 - 2 * 3.14159265358979323846);
    EXPECT_FLOAT_EQ(start_gates[0].angle, a);
    EXPECT_EQ(start_gates[0].position[1], 1.5f);
    EXPECT_EQ(start_gates[0].bar, 1.0f);
    ASSERT_EQ(track_statues.count, 2);
    // A gate refers to its statue by index into track_statues, not by pointer.
    const Statue *st = (const Statue *)dynarray_get(&track_statues, start_gates[0].statue);
    // The gate faces along (sin, cos) of its angle, and the statue stands 3 back from it.
    EXPECT_FLOAT_EQ(st->x, 20 - 3 * sinf(a));
    EXPECT_FLOAT_EQ(st->z, 20 - 3 * cosf(a));
    // Ground height at the statue's own x, not the gate's, plus the 1.5 given as the gate's
    // height.
    EXPECT_FLOAT_EQ(st->y, 0.5f * st->x + 1.5f);
    EXPECT_EQ(st->angle, a);
    EXPECT_STREQ(st->model_name, "@startgate.qm");
    EXPECT_STREQ(st->texture_name, "@startgate.ppm");
    EXPECT_STREQ(st->shape_name, "@startgate.shp");
    // No shape file in this root.
    EXPECT_TRUE(console.has("Warning: missing shape file @startgate.shp"));
    const Statue *second = (const Statue *)dynarray_get(&track_statues, start_gates[1].statue);
    EXPECT_FLOAT_EQ(second->x, 10);
    // With angle 0 only z moves: 12 - 3 = 9.
    EXPECT_FLOAT_EQ(second->z, 9);
    // Without "checkpoints:" the slots (and their statues) stay, no gates.
    EXPECT_EQ(timing_gate_count, 0);
}

TEST_F(GatesFixture, StartingGatesStopAt160AndDropNumbersThatAreNotFinite)
{
    std::string text = "startinggate:\n[1 0 1] 0\n[1e39 0 1] 0\n";
    // One good gate and these 170 exceed the 160 slots.
    for (int k = 0; k < 170; k++) text += "[2 0 2] 0.5\n";
    text += gates_text(2) + "firstlap:\n0\nnormallap:\n1\n";
    ConsoleCapture console;
    load(text);
    EXPECT_EQ(start_gate_count, START_GATE_SLOTS);
    EXPECT_EQ(start_gates[0].position[0], 1.0f);
    // The dropped gate leaves no hole; the next good one takes slot 1, the number the warning
    // names.
    EXPECT_EQ(start_gates[1].position[0], 2.0f);
    EXPECT_TRUE(console.has("Warning: starting gate 1 dropped, its numbers are not finite"));
    // The slots past 160 do not parse as a word: the gates after them are lost.
    EXPECT_EQ(timing_gate_count, 0);
}

TEST_F(GatesFixture, SavingWritesTheSectionsExactly)
{
    // The first angle lies outside the range on purpose, so the saved text shows the normalised
    // value, 4 - 2 * pi.
    load("startinggate:\n[1 2 3] 4\n[-1.5 0 2.25] -0.5\n"
         "checkpoints:\n6 [10 0.5 20] [0 0 -1]\n8.5 [30 1 40] [1 0 0]\n"
         "firstlap:\n0 100001\nnormallap:\n1 0\n");
    ASSERT_EQ(timing_gates_save(), 1);
    // Numbers have six decimals, and each lap entry is followed by a space, the last one included.
    const std::string expected =
        "startinggate:\n"
        "[1.000000 2.000000 3.000000] -2.283185\n"
        "[-1.500000 0.000000 2.250000] -0.500000\n"
        "checkpoints:\n"
        "6.000000 [10.000000 0.500000 20.000000] [0.000000 0.000000 -1.000000]\n"
        "8.500000 [30.000000 1.000000 40.000000] [1.000000 0.000000 0.000000]\n"
        "firstlap:\n"
        "0 100001 \n"
        "normallap:\n"
        "1 0 \n";
    EXPECT_EQ(test_read_file(home_dir + "trk/timing_gates"), expected);

    // Reloading what was saved gives the same text again.
    timing_gates_load("@trk/timing_gates");
    EXPECT_EQ(timing_gate_count, 2);
    EXPECT_EQ(start_gate_count, 2);
    ASSERT_EQ(timing_gates_save(), 1);
    // A second save must not drift: the angle is already in range, and the six decimals read back
    // to values that print the same.
    EXPECT_EQ(test_read_file(home_dir + "trk/timing_gates"), expected);
}

TEST(TimingGatesFormat, LeavesOutEmptySections)
{
    StartGate slot = {{1, 0, 2}, 0.25f, 1, 0};
    // Of the slot only the position and angle reach the text. Sections with a count of 0 lose
    // their heading too, and their null arrays are accepted.
    EXPECT_EQ(timing_gates_format(&slot, 1, nullptr, 0, nullptr, 0, nullptr, 0),
              "startinggate:\n[1.000000 0.000000 2.000000] 0.250000\n");
    EXPECT_EQ(timing_gates_format(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), "");
}

TEST_F(GatesFixture, SaveReportsAnUnwritableFile)
{
    // The save path is built from track_name, so this alone makes opening fail; TearDown clears
    // the name again.
    track_name = "..";
    ConsoleCapture console;
    EXPECT_EQ(timing_gates_save(), 0);
    EXPECT_TRUE(console.has("Can't open 'timing_gates'\n"));
}

}  // namespace
