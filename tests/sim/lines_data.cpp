// The generated racing lines of "rabbithill": every skill's file loads
// against the generated gates with lines in every segment, the lines run on
// from one segment into the next round both laps, start at the start-gate
// slots, fit together for the line analysis, and the skills are ordered.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/texture.h"
#include "shell/options.h"
#include "sim/bike.h"
#include "sim/line_analysis.h"
#include "sim/lines.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "tests/support/fake_gl.h"
#include "tests/support/files.h"

namespace {

const std::string game_dir = std::string(KV_GAME_DIR) + "/";

float horizontal(const PathPoint &a, const PathPoint &b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

struct SkillLines {
    int stored = 0;
    std::vector<std::vector<LineSlot>> segments;  // copies of the full slots
    std::vector<std::vector<std::vector<PathPoint>>> points;
};

class RabbitHillLines : public ::testing::Test {
protected:
    static TestFolder *home;
    static int loaded;
    static SkillLines skills[LINE_SKILL_COUNT];

    static void SetUpTestSuite()
    {
        home = new TestFolder();
        test_use_roots(home->path + "xdg", game_dir);
        tex_gl_hooks = &test_fake_tex_gl;
        track_name = "rabbithill";
        loaded = track_load();
        for (int k = 0; k < LINE_SKILL_COUNT; k++) {
            SkillLines &sl = skills[k];
            sl.stored = lines_load(k);
            for (int m = 0; m < line_storage.segment_count; m++) {
                const LineSlot *slots = lines_segment_slots(m);
                sl.segments.emplace_back();
                sl.points.emplace_back();
                for (int j = 0; j < LINE_SLOTS_PER_SEGMENT; j++) {
                    if (slots[j].count == 0) continue;
                    sl.segments.back().push_back(slots[j]);
                    sl.points.back().emplace_back(slots[j].points, slots[j].points + slots[j].count);
                }
            }
            // The copies point at the kept points, not at the storage's.
            for (size_t m = 0; m < sl.segments.size(); m++)
                for (size_t j = 0; j < sl.segments[m].size(); j++) sl.segments[m][j].points = sl.points[m][j].data();
        }
    }
    static void TearDownTestSuite()
    {
        track_unload();
        tex_reset_for_tests();
        model_reset_for_tests();
        tex_gl_hooks = nullptr;
        track_name.clear();
        lines_loaded_skill = LINE_SKILL_NONE;
        delete home;
        home = nullptr;
    }
    static int s1() { return lap_sequence.first_switches; }
    static int next_segment(int m) { return m + 1 < line_storage.segment_count ? m + 1 : s1(); }
};
TestFolder *RabbitHillLines::home = nullptr;
int RabbitHillLines::loaded = 0;
SkillLines RabbitHillLines::skills[LINE_SKILL_COUNT];

TEST_F(RabbitHillLines, EverySkillHasLinesInEverySegment)
{
    ASSERT_EQ(loaded, 1);
    ASSERT_GE(s1(), 1);
    ASSERT_GE(lap_sequence.normal_switches, 1);
    ASSERT_EQ(line_storage.segment_count, s1() + lap_sequence.normal_switches);
    for (int k = 0; k < LINE_SKILL_COUNT; k++) {
        const SkillLines &sl = skills[k];
        EXPECT_GT(sl.stored, 0) << lines_file_name(k);
        ASSERT_EQ((int)sl.segments.size(), line_storage.segment_count);
        for (int m = 0; m < line_storage.segment_count; m++) {
            EXPECT_GE(sl.segments[m].size(), 1u) << lines_file_name(k) << " segment " << m;
            // Below the pruning limit, so the file is kept as written.
            EXPECT_LT(sl.segments[m].size(), (size_t)LINE_PRUNE_LIMIT) << lines_file_name(k) << " segment " << m;
        }
    }
}

TEST_F(RabbitHillLines, LinesRunOnIntoTheNextSegment)
{
    for (int k = 0; k < LINE_SKILL_COUNT; k++) {
        const SkillLines &sl = skills[k];
        for (int m = 0; m < (int)sl.points.size(); m++) {
            int n = next_segment(m);
            for (size_t i = 0; i < sl.points[m].size(); i++) {
                const std::vector<PathPoint> &p = sl.points[m][i];
                ASSERT_GE(p.size(), 3u) << lines_file_name(k) << " " << m;
                // Four points a second: no step longer than 0.25 s at the
                // higher of its two speeds (and a little slack).
                for (size_t j = 0; j + 1 < p.size(); j++) {
                    float v = std::max(std::fabs(p[j].speed), std::fabs(p[j + 1].speed));
                    EXPECT_LE(horizontal(p[j], p[j + 1]), v * 0.25f * 1.1f + 0.5f)
                        << lines_file_name(k) << " segment " << m << " point " << j;
                }
                // The nearest start of a next line is about one step on.
                float gap = 1e30f;
                for (const std::vector<PathPoint> &q : sl.points[n]) gap = std::min(gap, horizontal(p.back(), q[0]));
                float v = std::fabs(p.back().speed);
                EXPECT_LE(gap, v * 0.25f * 1.15f + 0.5f) << lines_file_name(k) << " segment " << m << " line " << i;
                EXPECT_GT(gap, 0.5f) << lines_file_name(k) << " segment " << m << " line " << i;
                // And the analysis agrees that one of them may follow.
                bool fits = false;
                for (const LineSlot &next : sl.segments[n]) fits = fits || line_slots_compatible(&sl.segments[m][i], &next);
                EXPECT_TRUE(fits) << lines_file_name(k) << " segment " << m << " line " << i;
            }
        }
    }
}

TEST_F(RabbitHillLines, TheFirstSegmentStartsAtEveryStartSlot)
{
    for (int k = 0; k < LINE_SKILL_COUNT; k++) {
        const SkillLines &sl = skills[k];
        for (int g = 0; g < start_gate_count; g++) {
            float best = 1e30f;
            for (const std::vector<PathPoint> &p : sl.points[0])
                best = std::min(best, std::hypot(p[0].x - start_gates[g].position[0], p[0].z - start_gates[g].position[2]));
            // Within the 4 ft of a full match for a robot's first pick.
            EXPECT_LT(best, 4.0f) << lines_file_name(k) << " slot " << g;
        }
    }
}

TEST_F(RabbitHillLines, SpeedsAreSoundAndOrderedBySkill)
{
    int airborne = 0, points = 0;
    for (int k = 0; k < LINE_SKILL_COUNT; k++)
        for (const auto &seg : skills[k].segments)
            for (const LineSlot &s : seg) {
                EXPECT_GT(s.time1, 0);
                EXPECT_GT(s.time2, s.time1);
                EXPECT_EQ(s.runs, 0);
                EXPECT_EQ(s.crashes, 0);
                for (int j = 0; j < s.count; j++) {
                    const PathPoint &p = s.points[j];
                    EXPECT_GT(std::fabs(p.speed), 1.0f);
                    EXPECT_LE(std::fabs(p.speed), 70.0f);
                    EXPECT_LT(std::fabs(p.lean), 1.2f);
                    airborne += p.speed < 0;
                    points++;
                }
            }
    // The jumps are in the lines, and most of a lap is on the ground.
    EXPECT_GT(airborne, 0);
    EXPECT_LT(airborne * 5, points);

    // Per segment the fastest line of each skill: novice no quicker than
    // amateur, amateur no quicker than expert; over a lap strictly slower.
    std::vector<long> lap(LINE_SKILL_COUNT, 0);
    for (int m = 0; m < line_storage.segment_count; m++) {
        int best[LINE_SKILL_COUNT];
        for (int k = 0; k < LINE_SKILL_COUNT; k++) {
            best[k] = 1 << 30;
            for (const LineSlot &s : skills[k].segments[m]) best[k] = std::min(best[k], s.time1);
            if (m >= s1()) lap[k] += best[k];
        }
        EXPECT_GE(best[0], best[1]) << "segment " << m;
        EXPECT_GE(best[1], best[2]) << "segment " << m;
    }
    EXPECT_GT(lap[0], lap[1]);
    EXPECT_GT(lap[1], lap[2]);
    // A lap of roughly a minute.
    EXPECT_GT(lap[2] / 128.0, 40.0);
    EXPECT_LT(lap[0] / 128.0, 75.0);
}

TEST_F(RabbitHillLines, LoadingPruningAndAnalysisKeepTheLines)
{
    lines_load_and_prune(LINE_SKILL_AMATEUR);
    EXPECT_EQ(lines_loaded_skill, LINE_SKILL_AMATEUR);
    int full = 0;
    for (int m = 0; m < line_storage.segment_count; m++) {
        const LineSlot *slots = lines_segment_slots(m);
        for (int j = 0; j < LINE_SLOTS_PER_SEGMENT; j++) full += slots[j].count > 0;
    }
    EXPECT_EQ(full, skills[LINE_SKILL_AMATEUR].stored);
    // Unrated lines: the best chains name no line yet.
    for (int k = 0; k < 3 * line_storage.segment_count; k++) EXPECT_EQ(line_storage.segment_table[k], 0) << k;
    // The chain over eight segments from the start finds a way through.
    std::vector<int32_t> cost(LINE_CHAIN_TABLE);
    line_chain_costs(nullptr, cost.data(), 0, 8, 2);
    int32_t best = LINE_NO_CHAIN;
    for (int32_t c : cost) best = std::min(best, c);
    EXPECT_LT(best, LINE_NO_CHAIN);
}

}  // namespace
