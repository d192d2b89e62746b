// Racing lines: the lines files (round trip, what a bad file leaves, bounded
// statistics), segment numbering, the eviction rule, pruning of crowded
// first-lap segments, and the analysis (curve test, slot costs, chains and
// the best-chain table).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "shell/options.h"
#include "sim/bike.h"
#include "sim/line_analysis.h"
#include "sim/lines.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/support/files.h"

namespace {

using Points = std::vector<PathPoint>;

PathPoint pt(float x, float z, float speed = 30, float y = 0, float lean = 0)
{
    return PathPoint{x, y, z, speed, lean};
}

// A straight line of n points 10 ft apart along x at height z.
Points straight(float x0, float z, int n, float speed = 30)
{
    Points p;
    for (int k = 0; k < n; k++) p.push_back(pt(x0 + 10 * k, z, speed));
    return p;
}

// n points on the circle of radius r round the origin, from angle a0 by da.
Points arc(float r, float a0, float da, int n, float speed = 30)
{
    Points p;
    for (int k = 0; k < n; k++) p.push_back(pt(r * std::cos(a0 + da * k), r * std::sin(a0 + da * k), speed));
    return p;
}

void set_line(LineSlot *s, const Points &p, int runs = 0, int total1 = 0, int total2 = 0, int crashes = 0,
              int time2 = 1000)
{
    line_slot_clear(s);
    s->points = (PathPoint *)mem_alloc(p.size() * sizeof(PathPoint));
    memcpy(s->points, p.data(), p.size() * sizeof(PathPoint));
    s->count = (int)p.size();
    s->time1 = time2 / 2;
    s->time2 = time2;
    s->runs = runs;
    s->total1 = total1;
    s->total2 = total2;
    s->crashes = crashes;
    s->id = ++line_storage.next_id;
}

int full_slots(int stored)
{
    const LineSlot *s = lines_segment_slots(stored);
    int n = 0;
    for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++) n += s[k].count > 0;
    return n;
}

// Track "trk" with gates whose laps give S1 first-lap and S2 normal-lap
// segments, a home folder and a data root.
struct LinesFixture : ::testing::Test {
    TestFolder home, data;
    std::string home_dir = test_use_roots(home.path, data.path);
    void SetUp() override
    {
        track_name = "trk";
        track_objects_create();
        gates(2, 3);
    }
    void TearDown() override
    {
        timing_gates_free();
        track_objects_free();
        track_name.clear();
        learn_lines = 0;
        lines_loaded_skill = LINE_SKILL_NONE;
    }
    void gates(int s1, int s2)
    {
        std::string t = "checkpoints:\n";
        for (int k = 0; k < s1 + s2; k++) t += "4 [" + std::to_string(10 * k) + " 0 5] [1 0 0]\n";
        t += "firstlap:\n";
        for (int k = 0; k < s1; k++) t += std::to_string(k) + " ";
        t += "\nnormallap:\n";
        for (int k = 0; k < s2; k++) t += std::to_string(s1 + k) + " " + std::to_string(LAP_NO_SWITCH + k) + " ";
        t += "\n";
        test_write_file(data.path + "trk/timing_gates", t);
        timing_gates_load("@trk/timing_gates");
        ASSERT_EQ(line_storage.segment_count, s1 + s2);
    }
    void lines_file(const std::string &text) { test_write_file(data.path + "trk/lines_expert", text); }
    LineSlot *seg(int stored) { return lines_segment_slots(stored); }
};

// --- Segments ------------------------------------------------------------

TEST_F(LinesFixture, SegmentsRepeatWithTheNormalLap)
{
    // S1 = 2, S2 = 3: 0 1 | 2 3 4 | 2 3 4 ...
    const int expect[] = {0, 1, 2, 3, 4, 2, 3, 4, 2};
    for (int s = 0; s < 9; s++) EXPECT_EQ(lines_stored_segment(s), expect[s]) << s;
    EXPECT_EQ(lines_stored_segment(-1), -1);
    EXPECT_EQ(lines_segment_slots(5), nullptr);
    timing_gates_free();
    EXPECT_EQ(lines_stored_segment(0), -1);
    EXPECT_EQ(lines_segment_slots(0), nullptr);
}

// --- Files ---------------------------------------------------------------

TEST_F(LinesFixture, SavedLinesReadBackInSlotOrderWithNewIds)
{
    set_line(&seg(0)[3], {pt(1.5f, 2.25f, 40.125f, 7, 0.5f), pt(11, 3, -20, 8, -0.25f)}, 7, 700, 1400, 2, 333);
    set_line(&seg(0)[9], straight(0, 5, 3), 0, 0, 0, 1, 900);
    set_line(&seg(4)[44], straight(100, 5, 4));
    std::string expected = lines_format(line_storage.slots, line_storage.segment_count);

    EXPECT_EQ(lines_save("lines_expert"), 0) << "written without --learn";
    EXPECT_FALSE(test_file_exists(home_dir + "trk/lines_expert"));
    learn_lines = 1;
    ASSERT_EQ(lines_save("lines_expert"), 1);
    std::string text = test_read_file(home_dir + "trk/lines_expert");
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.substr(0, 21), "ct03 5\n2\n2 166 333 7 ");
    EXPECT_NE(text.find("[1.500000 7.000000 2.250000] 40.125000 0.500000\n"), std::string::npos);

    lines_clear();
    int ids_before = line_storage.next_id;
    EXPECT_EQ(lines_load(LINE_SKILL_EXPERT), 3);
    EXPECT_EQ(lines_loaded_skill, LINE_SKILL_EXPERT);
    const LineSlot &a = seg(0)[0];
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.time1, 166);
    EXPECT_EQ(a.time2, 333);
    EXPECT_EQ(a.runs, 7);
    EXPECT_EQ(a.total1, 700);
    EXPECT_EQ(a.total2, 1400);
    EXPECT_EQ(a.crashes, 2);
    EXPECT_EQ(a.best1, LINE_TIME_NONE);
    EXPECT_FLOAT_EQ(a.points[0].x, 1.5f);
    EXPECT_FLOAT_EQ(a.points[0].y, 7);
    EXPECT_FLOAT_EQ(a.points[0].z, 2.25f);
    EXPECT_FLOAT_EQ(a.points[0].speed, 40.125f);
    EXPECT_FLOAT_EQ(a.points[1].speed, -20);
    EXPECT_FLOAT_EQ(a.points[1].lean, -0.25f);
    EXPECT_EQ(seg(0)[1].count, 3);
    EXPECT_EQ(seg(0)[2].count, 0);
    EXPECT_EQ(seg(4)[0].count, 4);
    EXPECT_EQ(a.id, ids_before + 1);
    EXPECT_EQ(seg(0)[1].id, ids_before + 2);
    EXPECT_EQ(seg(4)[0].id, ids_before + 3);
    // Written back, the same file.
    EXPECT_EQ(lines_format(line_storage.slots, line_storage.segment_count), expected);
}

TEST_F(LinesFixture, RememberingSavesTheLoadedSkillAndEmpties)
{
    learn_lines = 1;
    lines_load(LINE_SKILL_NOVICE);  // no file: nothing, but remembered
    EXPECT_EQ(lines_loaded_skill, LINE_SKILL_NOVICE);
    set_line(&seg(1)[0], straight(0, 0, 3));
    lines_remember();
    EXPECT_EQ(full_slots(1), 0);
    EXPECT_TRUE(test_file_exists(home_dir + "trk/lines_novice"));
    EXPECT_FALSE(test_file_exists(home_dir + "trk/lines_expert"));
    // The home copy is what the next race reads.
    EXPECT_EQ(lines_load(LINE_SKILL_NOVICE), 1);
    EXPECT_EQ(seg(1)[0].count, 3);
}

TEST_F(LinesFixture, AFileForOtherSwitchPointsOrBrokenHeaderIsIgnored)
{
    const char *files[] = {"ct03 4\n0\n0\n0\n0\n", "ct03 6\n1\n", "ct02 5\n", "", "ct03\n", "ct03 x 5\n"};
    for (const char *f : files) {
        lines_file(std::string(f) + "1\n2 0 0 0 0 0 0 0 0\n[0 0 0] 1 0\n[1 0 0] 1 0\n");
        set_line(&seg(2)[0], straight(0, 0, 3));
        EXPECT_EQ(lines_load(LINE_SKILL_EXPERT), 0) << f;
        for (int k = 0; k < 5; k++) EXPECT_EQ(full_slots(k), 0) << f;
    }
    remove((data.path + "trk/lines_expert").c_str());
    EXPECT_EQ(lines_load(LINE_SKILL_EXPERT), 0);
    EXPECT_EQ(lines_load(7), 0);
    EXPECT_EQ(lines_loaded_skill, 7);
    EXPECT_EQ(lines_file_name(7), nullptr);
}

std::string record(int count, const std::string &stats = "10 20 0 1000000 1000000 0 0 0", float x = 0)
{
    std::string s = std::to_string(count) + " " + stats + "\n";
    for (int k = 0; k < count; k++) s += "[" + std::to_string(x + k) + " 0 0] 30 0\n";
    return s;
}

TEST_F(LinesFixture, ASegmentOfFiftyLinesFillsItsSlotsAndReadsPastTheRest)
{
    std::string f = "ct03 5\n50\n";
    for (int k = 0; k < 50; k++) f += record(2, "10 20 0 1000000 1000000 0 0 0", (float)k);
    f += "1\n" + record(3, "10 20 0 1000000 1000000 0 0 0", 500);
    lines_file(f);
    EXPECT_EQ(lines_load(LINE_SKILL_EXPERT), 46);
    EXPECT_EQ(full_slots(0), 45);
    EXPECT_FLOAT_EQ(seg(0)[44].points[0].x, 44);
    ASSERT_EQ(seg(1)[0].count, 3);
    EXPECT_FLOAT_EQ(seg(1)[0].points[0].x, 500);
    EXPECT_EQ(seg(1)[0].id, 46);
}

TEST_F(LinesFixture, BrokenRecordsLeaveTheirSlotsEmptyAndKeepWhatWasRead)
{
    struct Case {
        const char *name;
        std::string file;
        int seg0, seg1;  // full slots afterwards
    };
    const Case cases[] = {
        // A bad point ends the record; the stream then stands at it, so
        // the rest of the file reads nothing more.
        {"bad point", "ct03 5\n3\n" + record(2) + "2 10 20 0 0 0 0 0 0\n[0 0 0] 1 0\n[1 x 0] 1 0\n" + record(2) +
                          "1\n" + record(2),
         1, 0},
        {"short numbers", "ct03 5\n2\n" + record(2) + "2 10 20\n", 1, 0},
        {"bad segment count", "ct03 5\n1\n" + record(2) + "x\n1\n" + record(2), 1, 0},
        // No points: an empty record leaves its slot empty and reading
        // goes on with the next record in the next slot.
        {"count 0 and -4", "ct03 5\n3\n" + record(0) + record(-4) + record(2) + "1\n" + record(2), 1, 1},
        {"truncated in a point", "ct03 5\n1\n2 10 20 0 0 0 0 0 0\n[0 0 0] 1 0\n[1 0", 0, 0},
        {"number too large for a float", "ct03 5\n2\n2 10 20 0 0 0 0 0 0\n[0 0 0] 1 0\n[1e39 0 0] 1 0\n" +
                                            record(2) + "1\n" + record(2),
         1, 1},
    };
    for (const Case &c : cases) {
        lines_file(c.file);
        lines_load(LINE_SKILL_EXPERT);
        EXPECT_EQ(full_slots(0), c.seg0) << c.name;
        EXPECT_EQ(full_slots(1), c.seg1) << c.name;
        for (int k = 0; k < LINE_SLOTS_PER_SEGMENT; k++) {
            const LineSlot &s = seg(0)[k];
            EXPECT_EQ(s.count == 0, s.points == nullptr) << c.name << " slot " << k;
            if (s.count == 0) {
                EXPECT_EQ(s.id, 0) << c.name;
            }
            for (int j = 0; j < s.count; j++) EXPECT_TRUE(std::isfinite(s.points[j].x)) << c.name;
        }
    }
}

TEST_F(LinesFixture, HugeCountsInAFileReserveNothingAndEndQuickly)
{
    auto start = std::chrono::steady_clock::now();
    lines_file("ct03 5\n2000000000\n2000000000 1 2 3 4 5 6 7 8\n[0 0 0] 1 0\n");
    EXPECT_EQ(lines_load(LINE_SKILL_EXPERT), 0);
    lines_file("ct03 5\n2147483647\n" + record(2) + record(2));
    EXPECT_EQ(lines_load(LINE_SKILL_EXPERT), 2);
    EXPECT_EQ(full_slots(0), 2);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

TEST_F(LinesFixture, OversizedStatisticsAreScaledKeepingAverages)
{
    struct Case {
        const char *stats;  // time1 time2 runs best1 best2 total1 total2 crashes
        int runs, total1, total2, crashes;
    };
    const Case cases[] = {
        {"10 20 70000 5 6 7000000 140000000 0", 35000, 3500000, 70000000, 0},
        {"10 20 10 5 6 1000 2000 3", 10, 1000, 2000, 3},
        // Crashes halve until they fit, and the runs with them.
        {"10 20 10 5 6 1000 2000 200000", 2, 200, 400, 50000},
        {"10 20 131072 5 6 131072 262144 0", 32768, 32768, 65536, 0},
        // One run cannot be halved: the totals are clamped.
        {"10 20 1 5 6 500000000 900000000 0", 1, 100000000, 100000000, 0},
        // Negative counts and sums mean nothing.
        {"10 20 -3 5 6 -100 -200 -7", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        lines_file(std::string("ct03 5\n1\n2 ") + c.stats + "\n[0 0 0] 1 0\n[1 0 0] 1 0\n");
        ASSERT_EQ(lines_load(LINE_SKILL_EXPERT), 1) << c.stats;
        const LineSlot &s = seg(0)[0];
        EXPECT_EQ(s.runs, c.runs) << c.stats;
        EXPECT_EQ(s.total1, c.total1) << c.stats;
        EXPECT_EQ(s.total2, c.total2) << c.stats;
        EXPECT_EQ(s.crashes, c.crashes) << c.stats;
        EXPECT_GE(line_slot_estimate(&s), 0) << c.stats;
        for (int type = 0; type < 4; type++) EXPECT_GE(line_slot_cost(&s, type), 0) << c.stats;
    }
}

TEST(LinesFile, NoStorageMeansNothingReadOrSaved)
{
    timing_gates_free();
    learn_lines = 1;
    EXPECT_EQ(lines_save("lines_expert"), 0);
    EXPECT_EQ(lines_load(LINE_SKILL_AMATEUR), 0);
    lines_prune();
    lines_analyze();
    lines_remember();
    learn_lines = 0;
    lines_loaded_skill = LINE_SKILL_NONE;
    EXPECT_EQ(lines_format(nullptr, 0), "ct03 0\n");
}

// --- Crossing, estimates and eviction -------------------------------------

TEST(LinesGeometry, SegmentsCrossSeenFromAbove)
{
    struct Case {
        PathPoint a, b, c, d;
        bool cross;
    };
    const Case cases[] = {
        {pt(0, 0), pt(10, 0), pt(5, -5), pt(5, 5), true},
        {pt(0, 0), pt(10, 0), pt(5, 1), pt(5, 5), false},    // same side
        {pt(0, 0), pt(10, 0), pt(5, 0), pt(5, 5), false},    // c on the line, d on the positive side
        {pt(0, 0), pt(10, 0), pt(5, 0), pt(5, -5), true},    // c on the line counts as the other side
        {pt(0, 0), pt(0, 0), pt(5, -5), pt(5, 5), false},    // no line at all
        {pt(0, 0), pt(10, 0), pt(20, -5, 30, 99), pt(20, 5), true},  // beyond b: only the side matters
    };
    for (const Case &c : cases) EXPECT_EQ(lines_segments_cross(c.a, c.b, c.c, c.d), c.cross);
}

TEST(LinesGeometry, SlotEstimates)
{
    struct Case {
        int runs, total2, crashes, time2, estimate;
    };
    const Case cases[] = {
        {4, 4000, 1, 0, 1000 + 640 / 5},
        {2, 2001, 0, 7, 1000},
        {0, 0, 0, 1000, 1250},
        {0, 0, 3, 1000, 1250 + 640},
        {0, 0, 0, -7, -8},
        {0, 0, 0, 2000000000, 2147483647},  // time2 * 5 / 4 held within int
    };
    for (const Case &c : cases) {
        LineSlot s;
        memset(&s, 0, sizeof s);
        s.runs = c.runs;
        s.total2 = c.total2;
        s.crashes = c.crashes;
        s.time2 = c.time2;
        EXPECT_EQ(line_slot_estimate(&s), c.estimate) << c.runs << " " << c.time2;
    }
}

struct SegmentSlots {
    LineSlot s[LINE_SLOTS_PER_SEGMENT];
    SegmentSlots() { memset(s, 0, sizeof s); }
    ~SegmentSlots()
    {
        for (LineSlot &x : s) free(x.points);
    }
    // A line starting at (x, z) with the given statistics.
    void put(int k, float x, float z, int runs, int crashes, int time2, int total2 = 0)
    {
        free(s[k].points);
        s[k].points = (PathPoint *)mem_alloc(2 * sizeof(PathPoint));
        s[k].points[0] = pt(x, z);
        s[k].points[1] = pt(x + 10, z);
        s[k].count = 2;
        s[k].runs = runs;
        s[k].crashes = crashes;
        s[k].time2 = time2;
        s[k].total2 = total2;
    }
};

TEST(LinesEviction, GoodLinesAreSparedUntilTwentyThreeAreGood)
{
    {
        SegmentSlots g;
        // 44 crashed or unridden lines side by side and one good, slow line.
        for (int k = 0; k < 44; k++) g.put(k, 0, k * 0.5f, 0, k % 2, 1000 + k);
        g.put(44, 0, 22.5f, 1, 0, 0, 100000000);
        int e = line_slot_to_evict(g.s);
        EXPECT_EQ(e, 43);
    }
    {
        SegmentSlots g;
        for (int k = 0; k < 45; k++)
            if (k < 23) g.put(k, 0, k * 0.5f, 2, 0, 0, 2000 * (k == 10 ? 5 : 1));
            else g.put(k, 0, k * 0.5f, 0, 0, 1000);
        EXPECT_EQ(line_slot_to_evict(g.s), 10);
    }
    {
        // An isolated line counts three quarters of its estimate: 1200 * 3/4
        // = 900 falls below the crowded ones (1250 and 1251).
        SegmentSlots g;
        g.put(0, 0, 0, 0, 0, 1000);
        g.put(1, 0, 1, 0, 0, 1000);
        g.put(2, 100, 100, 0, 0, 1200 * 4 / 5);
        g.put(3, 0, 1.5f, 0, 0, 1001);
        EXPECT_EQ(line_slot_to_evict(g.s), 3);
    }
    {
        SegmentSlots g;
        EXPECT_EQ(line_slot_to_evict(g.s), -1);
    }
}

// --- Pruning -------------------------------------------------------------

TEST_F(LinesFixture, CrowdedFirstLapSegmentsArePrunedBelowFortyFour)
{
    // Segment 0: 45 lines through one point (each crosses every other),
    // two go per pass. Segment 1: 45 parallel lines, one goes per pass
    // (the slowest). Segment 2 (normal lap) is never pruned.
    for (int k = 0; k < 45; k++) {
        float a = (float)k / 45 * 3.14159f;
        set_line(&seg(0)[k], {pt(50 - 40 * std::cos(a), 50 - 40 * std::sin(a)),
                              pt(50 + 40 * std::cos(a), 50 + 40 * std::sin(a))},
                 0, 0, 0, 0, 1000 + k);
        set_line(&seg(1)[k], straight(0, k * 0.5f, 3), 0, 0, 0, 0, 1000 + k);
        set_line(&seg(2)[k], straight(0, k * 0.5f, 3), 0, 0, 0, 0, 1000 + k);
    }
    lines_prune();
    EXPECT_EQ(full_slots(0), 43);
    EXPECT_EQ(full_slots(1), 43);
    EXPECT_EQ(seg(1)[44].count, 0);
    EXPECT_EQ(seg(1)[43].count, 0);
    EXPECT_EQ(full_slots(2), 45);
}

TEST_F(LinesFixture, PruningTakesTheMostCrossedLinePreferringProvenFasterOnes)
{
    // 44 parallel lines, and 3 and 7 moved aside where they cross each
    // other once. Equal counts: the later one (7) has runs, the earlier
    // none, so 7 goes.
    for (int k = 0; k < 44; k++) set_line(&seg(0)[k], straight(0, k * 3.0f, 3), 0, 0, 0, 0, 1000);
    set_line(&seg(0)[3], {pt(100, 0), pt(110, 0), pt(120, 10)}, 0, 0, 0, 0, 10);
    set_line(&seg(0)[7], {pt(100, 10), pt(110, 10), pt(120, 0)}, 1, 0, 100, 0, 10);
    set_line(&seg(0)[40], straight(0, 120, 3), 0, 0, 0, 0, 5000);
    lines_prune();
    EXPECT_EQ(seg(0)[7].count, 0);
    EXPECT_EQ(seg(0)[40].count, 0);  // the slowest, by the eviction rule
    EXPECT_EQ(seg(0)[3].count, 3);
    EXPECT_EQ(full_slots(0), 42);
    // 43 lines are left alone.
    for (int k = 0; k < 43; k++) set_line(&seg(1)[k], straight(0, 0, 3));
    lines_prune();
    EXPECT_EQ(full_slots(1), 43);
}

// --- Analysis ------------------------------------------------------------

TEST(LineAnalysis, CircleCentreThroughThreePoints)
{
    double k[3];
    circle_centre_3pt(pt(8, -4, 0, 2), pt(3, 1), pt(-2, -4), k);
    EXPECT_NEAR(k[0], 3, 1e-9);
    EXPECT_NEAR(k[1], 2, 1e-9);  // the first point's height
    EXPECT_NEAR(k[2], -4, 1e-9);
    // In a straight line: a million perpendiculars off the first midpoint.
    circle_centre_3pt(pt(0, 0), pt(1, 0), pt(2, 0), k);
    EXPECT_NEAR(k[0], 0.5, 1e-9);
    EXPECT_NEAR(k[2], -1000000, 1e-9);
}

TEST(LineAnalysis, CompatibleLinesContinueTheCurveWithoutSlowingDown)
{
    auto slot = [](const Points &p) {
        LineSlot s;
        memset(&s, 0, sizeof s);
        s.points = const_cast<PathPoint *>(p.data());
        s.count = (int)p.size();
        return s;
    };
    Points on = straight(0, 0, 4, 50);
    struct Case {
        const char *name;
        Points next;
        bool ok;
    };
    const Case cases[] = {
        {"straight on", straight(40, 0, 3, 40), true},
        {"2 ft aside", straight(40, 2, 3, 40), true},
        {"3 ft aside", straight(40, 3, 3, 40), false},
        {"turning off in its first step", {pt(40, 0, 40), pt(50, 3, 40)}, false},
        {"15 ft/s slower", straight(40, 0, 3, 35), true},
        {"16 ft/s slower", straight(40, 0, 3, 34), false},
        {"airborne, as fast", straight(40, 0, 3, -50), true},
        {"one point", straight(40, 0, 1, 40), false},
    };
    LineSlot a = slot(on);
    for (const Case &c : cases) {
        LineSlot b = slot(c.next);
        EXPECT_EQ(line_slots_compatible(&a, &b), c.ok) << c.name;
    }
    Points two = straight(0, 0, 2);
    LineSlot short_prev = slot(two), next = slot(cases[0].next);
    EXPECT_FALSE(line_slots_compatible(&short_prev, &next));
    // On a circle of 100 ft: a line on the same circle fits, one 10 ft out
    // does not.
    Points c1 = arc(100, 0, 0.1f, 5), c2 = arc(100, 0.5f, 0.1f, 5), c3 = arc(110, 0.5f, 0.1f, 5);
    LineSlot s1 = slot(c1), s2 = slot(c2), s3 = slot(c3);
    EXPECT_TRUE(line_slots_compatible(&s1, &s2));
    EXPECT_FALSE(line_slots_compatible(&s1, &s3));
}

TEST(LineAnalysis, SlotCostsByType)
{
    struct Case {
        int runs, total1, crashes, type, cost;
    };
    const Case cases[] = {
        {5, 5000, 0, 0, 1000},
        {5, 5000, 5, 0, 1320},
        {5, 5000, 5, 1, 1365},
        {5, 5000, 5, 2, 1640},
        {1, 700, 1, 2, 1340},
        {4, 4000, 0, 0, 1000000},
        {4, 4000, 0, 1, 1000000},
        {0, 0, 0, 2, 1000000},
        {0, 0, 0, 3, 0},
        {1, 0, 0, 3, 5000},
        {3, 0, 1, 3, 7000},
        {1, 0, 5, 3, 100000},
        {1, 0, 5, 9, 100000},
        {65535, 0, 65535, 3, (19 + 4) * 1000},
    };
    for (const Case &c : cases) {
        LineSlot s;
        memset(&s, 0, sizeof s);
        s.runs = c.runs;
        s.total1 = c.total1;
        s.crashes = c.crashes;
        EXPECT_EQ(line_slot_cost(&s, c.type), c.cost) << c.runs << " runs " << c.crashes << " crashes type " << c.type;
    }
}

// One first-lap segment and two normal-lap ones on a circle of 100 ft:
// lane 0 on the circle, lane 1 ten feet outside it (the lanes never join).
struct ChainFixture : LinesFixture {
    void SetUp() override
    {
        LinesFixture::SetUp();
        timing_gates_free();
        gates(1, 2);
        for (int m = 0; m < 3; m++) {
            float a0 = m * 2.0f;
            set_line(&seg(m)[0], arc(100, a0, 0.25f, 8), 5, 5 * 1000, 0);
            set_line(&seg(m)[1], arc(110, a0, 0.25f, 8), 5, 5 * 800, 0);
        }
    }
    int32_t *row(int type) { return line_storage.segment_table + type * line_storage.segment_count; }
};

TEST_F(ChainFixture, ChainCostsFollowCompatibleLines)
{
    std::vector<int32_t> cost(LINE_CHAIN_TABLE);
    std::vector<uint8_t> pred(2 * LINE_CHAIN_TABLE, 0);
    line_chain_costs(pred.data(), cost.data(), 1, 2, 0);
    EXPECT_EQ(cost[0 * 45 + 0], 2000);
    EXPECT_EQ(cost[1 * 45 + 1], 1600);
    EXPECT_GE(cost[0 * 45 + 1], LINE_NO_CHAIN);
    EXPECT_GE(cost[2 * 45 + 2], LINE_NO_CHAIN);
    EXPECT_EQ(pred[0 * 45 + 0], 0);
    EXPECT_EQ(pred[1 * 45 + 1], 1);
    EXPECT_EQ(pred[1 * 45 + 0], LINE_NO_PRED);
    // Without a predecessor buffer (the picker's use) the costs are the same.
    std::vector<int32_t> again(LINE_CHAIN_TABLE);
    line_chain_costs(nullptr, again.data(), 1, 2, 0);
    EXPECT_EQ(again, cost);
}

TEST_F(ChainFixture, BestLapTakesTheCheaperLaneAndNamesProvenLinesOnly)
{
    lines_analyze();
    for (int type = 0; type < 3; type++)
        for (int m = 0; m < 3; m++) EXPECT_EQ(row(type)[m], seg(m)[1].id) << type << " " << m;

    // A line of four runs: type 2 still trusts it (named 0, but on the
    // chain); types 0 and 1 price it at 1000000 and ride lane 0.
    seg(2)[1].runs = 4;
    seg(2)[1].total1 = 4 * 800;
    lines_analyze();
    EXPECT_EQ(row(2)[0], seg(0)[1].id);
    EXPECT_EQ(row(2)[1], seg(1)[1].id);
    EXPECT_EQ(row(2)[2], 0);
    for (int type = 0; type < 2; type++)
        for (int m = 0; m < 3; m++) EXPECT_EQ(row(type)[m], seg(m)[0].id) << type << " " << m;
}

TEST_F(ChainFixture, ABrokenNormalLapNamesOnlyItsFirstSegment)
{
    // Segment 2 moved 20 ft out: nothing there follows segment 1.
    for (int k = 0; k < 2; k++) {
        set_line(&seg(2)[k], arc(130.0f + 10 * k, 4, 0.25f, 8), 5, 5 * 500, 0);
    }
    lines_analyze();
    for (int type = 0; type < 3; type++) {
        EXPECT_EQ(row(type)[1], seg(1)[0].id) << type;  // f = slot 0
        EXPECT_EQ(row(type)[2], 0) << type;
        EXPECT_EQ(row(type)[0], seg(0)[0].id) << type;  // the first lap leads into slot 0
    }
}

TEST_F(ChainFixture, NoLinesAtAllGiveAnEmptyTable)
{
    lines_clear();
    for (int k = 0; k < 9; k++) line_storage.segment_table[k] = 77;
    lines_analyze();
    for (int k = 0; k < 9; k++) EXPECT_EQ(line_storage.segment_table[k], 0) << k;
}

}  // namespace
