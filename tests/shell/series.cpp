// Points series: which series files load and which are dropped, standings
// files read back (short lines, numbers out of the field), recording an
// event into the exact standings text, round rankings with their ties, the
// start grid from the previous finishing order, and standings writes that
// fail or would reach outside the home folder.
#include "shell/series.h"

#include "core/files.h"
#include "core/stream.h"
#include "shell/startup.h"
#include "sim/race_reset.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Puts a blank after every copy, so the result can be joined straight to more numbers: "25 20 16 "
// + repeat("0", 37) makes a full table of 40. Zero times gives an empty string.
std::string repeat(const std::string &value, int times) {
    std::string out;
    for (int i = 0; i < times; i++) out += value + " ";
    return out;
}

// One event: name, track, minutes laps, 40 points, 40 round points.
std::string event_text(const std::string &name, const std::string &track, const std::string &points,
                       const std::string &round_points) {
    // Name, track and tables go in exactly as given. A name with a blank must bring its own
    // quotes, and a caller can pass 39 numbers to get an event that ends too early.
    return name + "\n" + track + "\n10 3\n" + points + "\n" + round_points + "\n";
}

// A series with points 25 20 16 .. and no round, n ids 20, 21, ...
std::string series_text(const std::string &name, int n, const std::string &skill, int events,
                        const std::string &track = "hills") {
    // The name is not quoted here either, which lets a test write a broken header on purpose. With
    // n = 2 and "Novice" the second line is "2 Novice" and the id line "20 21 "; n = 0 leaves the
    // id line empty.
    std::string out = name + "\n" + std::to_string(n) + " " + skill + "\n";
    for (int i = 0; i < n; i++) out += std::to_string(20 + i) + " ";
    out += "\n" + std::to_string(events) + "\n";
    for (int e = 0; e < events; e++)
        out += event_text("\"Race " + std::to_string(e + 1) + "\"", track, "25 20 16 " + repeat("0", 37),
                          repeat("0", 40));
    return out;
}

// The series code keeps its state in globals: the track lists, the series list, the selected
// series and the raced series and event. SetUp puts them all back for every test, so no test
// depends on what an earlier one left, and the files go below the test's own folder.
struct SeriesTest : ::testing::Test {
    TestFolder folder;
    std::string home, data;

    void SetUp() override {
        data = folder.path + "data/";
        test_write_file(data + "keep", "");
        home = test_use_roots(folder.path + "xdg/", data);
        // The index here is what a parsed event stores as its track, so "dunes" becomes 1. Folders
        // and shown names differ in their capital, which tells a lookup by folder from a lookup by
        // name.
        track_folders = {"hills", "dunes"};
        track_names = {"Hills", "Dunes"};
        series_list.clear();
        series_selected = 0;
        // -1 in both means that no series is being raced; recording a finish then changes nothing.
        series_raced = series_raced_event = -1;
    }

    // Writes the text to a real file and parses it from there. The second argument of series_parse
    // is the name from which the standings path is made, and it is unlike the path on disk. The
    // stream stays the caller's to delete, whether parsing succeeds or not.
    int parse(const std::string &text, Series *out) {
        std::string path = folder.path + "parse.series";
        test_write_file(path, text);
        Stream *s = stream_new(path.c_str(), "rb");
        EXPECT_NE(s, nullptr);
        int ok = series_parse(s, "series/parse.series", out);
        stream_delete(s);
        return ok;
    }

    // A parsed series made the one being raced at its next event.
    Series &raced(const std::string &text) {
        // The returned reference points into series_list, so it holds only until the vector grows
        // again. Index 0 is right because SetUp emptied the list; a second call in one test would
        // add a series at index 1 but still race index 0.
        Series s;
        EXPECT_TRUE(parse(text, &s));
        // Replaces the path made by parsing, so that recordings land in series/t.series_standings
        // below the home folder, where the tests look for them.
        s.standings_path = "@series/t.series_standings";
        series_list.push_back(std::move(s));
        series_raced = 0;
        // A finish is recorded when the raced event equals events_done, the next event to run.
        // That is 0 for a freshly parsed series.
        series_raced_event = series_list[0].events_done;
        return series_list[0];
    }
};

TEST_F(SeriesTest, ParseKeepsGoodFilesAndDropsBadOnes) {
    std::string good_event = event_text("\"Opening Round\"", "dunes", repeat("5", 40), repeat("1", 40));
    // One character more than the longest accepted name, which has 1023; the quotes do not count.
    std::string long_name = "\"" + std::string(1024, 'x') + "\"";
    // For a text that must be dropped, the fields after ok are placeholders, as the loop goes on
    // to the next case before reading them.
    struct Case {
        const char *what;
        std::string text;
        int ok;
        std::string name;
        int skill, entries, events;
    };
    // Skill is 0 for Novice and 1 for Amateur, spelled exactly so; other words give 2, the same as
    // Expert, and do not drop the file. The limit of 159 entries leaves room for the player as one
    // more rider, 160 in all. In the unquoted two-word name, "Cup" stands where the entry count is
    // expected.
    const Case cases[] = {
        {"quoted name keeps the blank", series_text("\"Spring Cup\"", 2, "Novice", 1), 1, "Spring Cup", 0, 2, 1},
        {"one-word name", series_text("Cup", 1, "Amateur", 2), 1, "Cup", 1, 1, 2},
        {"lower-case skill", series_text("Cup", 1, "novice", 1), 1, "Cup", 2, 1, 1},
        {"unknown skill", series_text("Cup", 1, "Pro", 1), 1, "Cup", 2, 1, 1},
        {"no events", series_text("Cup", 0, "Expert", 0), 1, "Cup", 2, 0, 0},
        {"159 entries", series_text("Cup", 159, "Expert", 1), 1, "Cup", 2, 159, 1},
        {"quoted event fields", "Cup\n1 Expert\n20\n1\n" + good_event, 1, "Cup", 2, 1, 1},
        {"1023-character name", "\"" + std::string(1023, 'y') + "\"\n0 Expert\n0\n", 1, std::string(1023, 'y'), 2,
         0, 0},
        {"unquoted two-word name", series_text("Spring Cup", 2, "Novice", 1), 0, "", 0, 0, 0},
        {"160 entries", series_text("Cup", 160, "Expert", 1), 0, "", 0, 0, 0},
        {"negative entry count", "Cup\n-1 Expert\n0\n", 0, "", 0, 0, 0},
        {"ids run short", "Cup\n3 Expert\n20 21\n", 0, "", 0, 0, 0},
        {"negative id", "Cup\n1 Expert\n-999\n0\n", 0, "", 0, 0, 0},
        {"id past the numbers", "Cup\n1 Expert\n2147483647\n0\n", 0, "", 0, 0, 0},
        {"track not in the list", series_text("Cup", 1, "Expert", 1, "Hills"), 0, "", 0, 0, 0},
        {"no event count", "Cup\n1 Expert\n20\n", 0, "", 0, 0, 0},
        {"negative event count", "Cup\n1 Expert\n20\n-2\n", 0, "", 0, 0, 0},
        {"fewer events than counted", "Cup\n1 Expert\n20\n2\n" + good_event, 0, "", 0, 0, 0},
        {"huge event count", "Cup\n1 Expert\n20\n2000000000\n" + good_event, 0, "", 0, 0, 0},
        {"39 round points", "Cup\n1 Expert\n20\n1\n" +
                                event_text("E", "hills", repeat("5", 40), repeat("1", 39)),
         0, "", 0, 0, 0},
        {"laps not a number", "Cup\n1 Expert\n20\n1\nE\nhills\n10 x\n", 0, "", 0, 0, 0},
        {"name too long", long_name + "\n0 Expert\n0\n", 0, "", 0, 0, 0},
        {"unclosed quote", "\"Cup\n0 Expert\n0\n", 0, "", 0, 0, 0},
        {"empty file", "", 0, "", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Series s;
        int ok = parse(c.text, &s);
        // Stops the test on a wrong verdict, because the checks below would read a series that was
        // not filled.
        ASSERT_EQ(ok, c.ok);
        if (!ok) continue;
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.skill, c.skill);
        EXPECT_EQ(s.entry_count, c.entries);
        EXPECT_EQ(s.event_count, c.events);
        // Must stop on failure too: the vector has to hold as many events as the count says, since
        // other code indexes it by event number.
        ASSERT_EQ((int)s.events.size(), c.events);
        EXPECT_EQ(s.events_done, 0);
        // Comes from the name handed to series_parse, with "@" in front and "_standings" behind;
        // the temporary path of the file plays no part.
        EXPECT_EQ(s.standings_path, "@series/parse.series_standings");
    }
}

TEST_F(SeriesTest, ParsedEventHoldsTablesAndUnplacedPositions) {
    Series s;
    std::string points, rounds;
    // Every value differs from its neighbours, so a table shifted by one place shows up: points
    // run from 100 down to 61, round points from 1 up to 40.
    for (int i = 0; i < 40; i++) points += std::to_string(100 - i) + " ", rounds += std::to_string(i + 1) + " ";
    // The event stands on one line here, while event_text spreads it over five; blanks and line
    // breaks separate fields equally well.
    ASSERT_TRUE(parse("Cup\n2 Expert\n20 42\n1\n\"Big One\" dunes 7 4\n" + points + rounds, &s));
    const SeriesEvent &ev = s.events[0];
    EXPECT_STREQ(ev.name, "Big One");
    EXPECT_EQ(ev.track, 1);
    EXPECT_EQ(ev.minutes, 7);
    EXPECT_EQ(ev.laps, 4);
    EXPECT_EQ(ev.points[0], 100);
    EXPECT_EQ(ev.points[39], 61);
    // A file gives 40 values, but the tables reach further. Positions past the fortieth are worth
    // 0 points, both here and for round points up to index 159.
    EXPECT_EQ(ev.points[40], 0);
    EXPECT_EQ(ev.round_points[39], 40);
    EXPECT_EQ(ev.round_points[159], 0);
    EXPECT_EQ(s.entry_ids[1], 42);
    // Riders 0 and 1 are the entries and rider 2 is the player. Before a result is known all of
    // them hold the entry count, 2, which is also the last position among three riders counted
    // from 0.
    for (int i = 0; i <= 2; i++) EXPECT_EQ(ev.positions[i], 2);
}

TEST_F(SeriesTest, StandingsReadCountsCompleteEventsOnly) {
    struct Case {
        const char *what;
        std::string text;
        int done;
        std::vector<std::vector<int>> positions;  // of the done events, riders 0..n
    };
    // A line has one number per rider, entries first and the player last, giving the position from
    // 1; it is stored from 0. So "3 1 2" becomes {2, 0, 1}. With three riders a number outside 1
    // to 3 is stored as 2, not placed. A bad number ends the reading, so the good line after it is
    // not counted either.
    const Case cases[] = {
        {"empty", "", 0, {}},
        {"one line", "1 2 3 \n", 1, {{0, 1, 2}}},
        {"short last line", "3 1 2 \n2 1", 1, {{2, 0, 1}}},
        {"no line breaks needed", "1 2 3 2 3 1", 2, {{0, 1, 2}, {1, 2, 0}}},
        {"stops at a bad number", "1 2 3 \n1 x 3 \n1 2 3 \n", 1, {{0, 1, 2}}},
        {"more lines than events", "1 2 3 \n1 2 3 \n1 2 3 \n1 2 3 \n", 3, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}},
        {"numbers outside the field are not placed", "0 4 -7 \n2147483647 1 2 \n", 2, {{2, 2, 2}, {2, 0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Series s;
        // Two entries and three events: three numbers make a complete event, and a fourth line has
        // no event to go to.
        ASSERT_TRUE(parse(series_text("Cup", 2, "Expert", 3), &s));
        std::string path = folder.path + "standings";
        test_write_file(path, c.text);
        Stream *st = stream_new(path.c_str(), "rb");
        ASSERT_NE(st, nullptr);
        series_standings_read_stream(st, &s);
        stream_delete(st);
        // Must stop on failure, since events_done bounds the loop below, which indexes the
        // expected positions.
        ASSERT_EQ(s.events_done, c.done);
        for (int e = 0; e < c.done; e++)
            for (int r = 0; r <= 2; r++) EXPECT_EQ(s.events[e].positions[r], c.positions[e][r]) << e << " " << r;
    }
}

TEST_F(SeriesTest, LoadAllDropsBadFilesAndRestoresStandings) {
    test_write_file(data + "series/a.series", series_text("\"Cup A\"", 2, "Novice", 3));
    test_write_file(data + "series/b.series", series_text("Two Words", 2, "Novice", 3));
    test_write_file(data + "series/c.series", series_text("\"Cup C\"", 1, "Amateur", 2));
    test_write_file(data + "series/d.txt", series_text("NotSeries", 1, "Amateur", 2));
    // Two complete lines and a short third one, so two events count as done. Standings lie below
    // the home folder although the series file itself is in the data folder.
    test_write_file(home + "series/a.series_standings", "3 1 2 \n1 2 3 \n2 3");
    // Comes after all files are in place and before loading, so that the load works from the
    // folders as they are now.
    fs_reset_for_tests();
    // Stale values on purpose: the checks at the end show that loading resets the selection to 0
    // and the raced pair to -1.
    series_selected = 5;
    series_raced = series_raced_event = 2;
    series_load_all();
    ASSERT_EQ(series_list.size(), 2u);
    EXPECT_STREQ(series_list[0].name, "Cup A");
    EXPECT_EQ(series_list[0].events_done, 2);
    EXPECT_EQ(series_list[0].events[1].positions[2], 2);
    EXPECT_STREQ(series_list[1].name, "Cup C");
    EXPECT_EQ(series_list[1].events_done, 0);
    EXPECT_EQ(series_list[1].standings_path, "@series/c.series_standings");
    EXPECT_EQ(series_selected, 0);
    EXPECT_EQ(series_raced, -1);
    EXPECT_EQ(series_raced_event, -1);
}

TEST_F(SeriesTest, LoadAllRefusesArchiveNamesOutsideTheRoots) {
    // Both texts are valid series, so the name leading upwards is the one reason to refuse the
    // first. Finding "Good" shows that the archive itself was read.
    ASSERT_TRUE(saf_write((data + "pack.saf").c_str(), {{"../evil.series", series_text("Evil", 0, "Expert", 0)},
                                                        {"good.series", series_text("Good", 0, "Expert", 0)}}));
    fs_reset_for_tests();
    series_load_all();
    ASSERT_EQ(series_list.size(), 1u);
    EXPECT_STREQ(series_list[0].name, "Good");
}

TEST_F(SeriesTest, RecordingWritesExactStandings) {
    // Riders in order: robot 21, the player, robot 20; robot 22 never shows.
    Series &s = raced(series_text("Cup", 3, "Expert", 2));
    // The first flag marks the player, the second says whether the player's finish counts, and the
    // string is the race number that is matched against the entry ids.
    const SeriesFinisher order[] = {{0, 0, "21"}, {1, 1, "999"}, {0, 0, "20"}};
    series_record_order(order, 3);
    EXPECT_EQ(s.events_done, 1);
    EXPECT_EQ(series_raced, -1);
    EXPECT_EQ(series_raced_event, -1);
    // Columns are robots 20, 21, 22 and then the player: third, first, not there and so 4, second.
    EXPECT_EQ(series_standings_text(s), "3 1 4 2 \n");
    EXPECT_EQ(test_read_file(home + "series/t.series_standings"), "3 1 4 2 \n");

    // A second event, the player not placed (a cut track), robot 20 twice:
    // the second bike numbered 20 does not move the first one down.
    series_raced = 0;
    series_raced_event = 1;
    const SeriesFinisher second[] = {{0, 0, "20"}, {1, 0, "999"}, {0, 0, "20"}, {0, 0, "22"}, {0, 0, nullptr}};
    series_record_order(second, 5);
    // Robot 22 is fourth in the list but is recorded second, because neither the unplaced player
    // nor the repeated 20 uses up a position. Robot 21 is missing and the player is not placed, so
    // both get 4. The file holds the whole standings, first event included.
    EXPECT_EQ(test_read_file(home + "series/t.series_standings"), "3 1 4 2 \n1 4 2 4 \n");

    // Every event done: nothing more is recorded.
    series_raced = 0;
    series_raced_event = 2;
    series_record_order(order, 3);
    // Both events are done, so the index 2 lies past the last one. The raced series is cleared all
    // the same.
    EXPECT_EQ(s.events_done, 2);
    EXPECT_EQ(series_raced, -1);
}

TEST_F(SeriesTest, RecordingNeedsTheEventBeingRaced) {
    Series &s = raced(series_text("Cup", 1, "Expert", 2));
    const SeriesFinisher order[] = {{1, 1, "999"}, {0, 0, "20"}};
    // Reset Points after entering: the raced event no longer matches.
    series_raced_event = 1;
    // events_done is 0 while the raced event is 1, so the finish is dropped, no file is made and
    // the raced series is cleared.
    series_record_order(order, 2);
    EXPECT_EQ(s.events_done, 0);
    EXPECT_EQ(series_raced, -1);
    EXPECT_FALSE(test_file_exists(home + "series/t.series_standings"));
    // Nothing raced (practice): nothing recorded.
    series_record_order(order, 2);
    EXPECT_EQ(s.events_done, 0);
    // The player's own number never places a robot.
    series_raced = 0;
    series_raced_event = 0;
    // The player and the one entry share number 20. The player takes position 1 through the flag
    // and the robot position 2 through its number, hence "2 1".
    const SeriesFinisher same_number[] = {{1, 1, "20"}, {0, 0, "20"}};
    series_record_order(same_number, 2);
    EXPECT_EQ(series_standings_text(s), "2 1 \n");
}

TEST_F(SeriesTest, RankingsSumEventsUpToTheRoundAndBreakTies) {
    // Three events; only the third closes a round. Points by position:
    // 10 6 3 0.
    std::string head = "Cup\n3 Expert\n20 21 22\n4\n";
    std::string pts = "10 6 3 " + repeat("0", 37);
    // A first round value other than 0 marks the end of a round. A and B have none, so C sums
    // three events; D is a round of its own.
    std::string text = head + event_text("A", "hills", pts, repeat("0", 40)) +
                       event_text("B", "hills", pts, repeat("0", 40)) +
                       event_text("C", "hills", pts, "1 " + repeat("0", 39)) +
                       event_text("D", "hills", "-5 " + repeat("-2000000", 39), "1 " + repeat("0", 39));
    struct Case {
        const char *what;
        std::string standings;
        // Indexed by rider, not by rank: {1, 2, 0, 3} says that entry 2 leads, entry 0 is second,
        // entry 1 third and the player last. An empty ranking_d leaves D unchecked.
        std::vector<int> ranking_c, ranking_d;
    };
    // In D the player is first with -5 and the entries tie on -2000000, so the better position in
    // D decides: entry 2, then 1, then 0. If the points of the first round were carried over,
    // entry 0 would come before entry 2 instead.
    const Case cases[] = {
        // Sums: entry0 10+6+3 = 19, entry1 0+10+6 = 16, entry2 6+3+10 = 19,
        // player 3+0+0 = 3; entries 0 and 2 tie on 19, entry 2 did better in C.
        {"sum of three events", "1 4 2 3 \n2 1 3 4 \n3 2 1 4 \n", {1, 2, 0, 3}, {}},
        // All equal, none placed in C: the lower index wins the tie.
        {"tie on everything", "4 4 4 4 \n4 4 4 4 \n4 4 4 4 \n", {0, 1, 2, 3}, {}},
        // D starts afresh; points of -2000000 must not make a rider be ranked
        // twice and another never.
        {"negative points", "1 2 3 4 \n1 2 3 4 \n1 2 3 4 \n4 3 2 1 \n", {0, 1, 2, 3}, {3, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Series s;
        ASSERT_TRUE(parse(text, &s));
        std::string path = folder.path + "standings";
        test_write_file(path, c.standings);
        Stream *st = stream_new(path.c_str(), "rb");
        // Reading also works out the rankings; nothing else is called before they are checked.
        series_standings_read_stream(st, &s);
        stream_delete(st);
        for (int r = 0; r < 4; r++) EXPECT_EQ(s.events[2].ranking[r], c.ranking_c[r]) << r;
        for (int r = 0; r < (int)c.ranking_d.size(); r++) EXPECT_EQ(s.events[3].ranking[r], c.ranking_d[r]) << r;
    }
}

TEST_F(SeriesTest, GridFollowsThePreviousFinishingOrder) {
    Series s;
    ASSERT_TRUE(parse(series_text("Cup", 3, "Expert", 2), &s));
    int codes[SERIES_SLOTS];
    // With no event done there is no finishing order, so the entries take the gates in file order,
    // then comes the player, and the rest stay empty.
    series_event_grid(s, codes);
    EXPECT_EQ(codes[0], GRID_ROBOT_NUMBER + 20);
    EXPECT_EQ(codes[2], GRID_ROBOT_NUMBER + 22);
    EXPECT_EQ(codes[3], GRID_LOCAL);
    EXPECT_EQ(codes[4], GRID_EMPTY);

    // Entry 0 third, entry 1 second, entry 2 not placed, the player first.
    s.events_done = 1;
    int prev[] = {2, 1, 3, 0};
    // Indexed by rider: entry 0, 1, 2 and then the player. The grid for event 1 is made from event
    // 0, the one before events_done.
    for (int i = 0; i < 4; i++) s.events[0].positions[i] = prev[i];
    series_event_grid(s, codes);
    // Gates are handed out from the last finisher to the first. Four riders get 6, 8, 10 and 12,
    // so the player, who won, sits at 12.
    EXPECT_EQ(codes[6], GRID_ROBOT_NUMBER + 22);
    EXPECT_EQ(codes[8], GRID_ROBOT_NUMBER + 20);
    EXPECT_EQ(codes[10], GRID_ROBOT_NUMBER + 21);
    EXPECT_EQ(codes[12], GRID_LOCAL);
    int used = 0;
    for (int c : codes) used += c != GRID_EMPTY;
    // Entries and the player together; a gate given twice would make the count smaller.
    EXPECT_EQ(used, 4);
}

TEST_F(SeriesTest, GridPlacesRidersBeyondTheLargerTable) {
    Series s;
    // Fifty entries and the player are 51 riders, which is more than there are values in an
    // event's points table.
    ASSERT_TRUE(parse(series_text("Cup", 50, "Expert", 2), &s));
    s.events_done = 1;
    // Finishing order by index: entry k at position k, the player last.
    for (int k = 0; k <= 50; k++) s.events[0].positions[k] = k;
    int codes[SERIES_SLOTS];
    series_event_grid(s, codes);
    EXPECT_EQ(codes[10], GRID_LOCAL);                // last finisher, first gate
    EXPECT_EQ(codes[9], GRID_ROBOT_NUMBER + 20 + 49);
    int used = 0;
    for (int c : codes) used += c != GRID_EMPTY;
    EXPECT_EQ(used, 51);  // every rider has a gate of its own
    EXPECT_EQ(codes[50], GRID_ROBOT_NUMBER + 20);    // the winner is the last assigned
}

TEST_F(SeriesTest, FailedWriteKeepsThePreviousStandings) {
    Series &s = raced(series_text("Cup", 1, "Expert", 3));
    // Must come before mkdir, which makes just the last folder of its path and needs the series
    // folder to be there.
    test_write_file(home + "series/t.series_standings", "2 1 \n");
    // The new file cannot be created where a folder stands.
    ASSERT_EQ(mkdir((home + "series/t.series_standings.new").c_str(), 0755), 0);
    s.events_done = 1;
    series_raced_event = 1;
    const SeriesFinisher order[] = {{1, 1, "999"}, {0, 0, "20"}};
    series_record_order(order, 2);
    // The event counts as done in memory even though its standings could not be written; the file
    // keeps its old text.
    EXPECT_EQ(s.events_done, 2);
    EXPECT_EQ(test_read_file(home + "series/t.series_standings"), "2 1 \n");

    // A standings path leading out of the home folder is never written.
    s.standings_path = "@../outside_standings";
    // 0 is the result of a write that did not happen.
    EXPECT_EQ(series_standings_write(s), 0);
    EXPECT_FALSE(test_file_exists(home + "../outside_standings"));
}

}  // namespace
