// Demo files in a temporary home folder: a recorded race read back frame for
// frame and replayed onto other bikes, the header reader's rules and limits
// on hand-written files (missing numbers, versions, truncation, long lines,
// rider counts), the time-trial file names, "namedemo" renaming, the online
// writer's delay and parking, and riders whose frames run out.
#include "sim/demo.h"

#include "core/stream.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "tests/support/files.h"
#include "tests/support/riding.h"
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

const float ground = 10;

// Reads three bytes with the lowest first, so 01 02 00 gives 1 + 2 * 256 = 513. The result is a
// double, which lets EXPECT_NEAR compare two packed values with a tolerance.
double u24(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16; }

// Each test gets its own home folder, physics world, flat terrain and an empty table of bikes. The
// demo code keeps its state in globals (demo_playback, demo_recording, demo_riders, the chosen
// names), so SetUp and TearDown both reset the names to stop one test from steering the next.
struct DemoTest : ::testing::Test {
    TestFolder tmp;
    std::string home;
    Bike *bikes[DEMO_SLOTS] = {};
    int kinds[DEMO_SLOTS];
    DemoNetRider net[DEMO_SLOTS] = {};
    DemoRace race = {};

    // The folders are set before anything touches a file, and the physics world exists before any
    // test creates a bike in it.
    void SetUp() override {
        // The tests append names such as "demos/default.kvdemo" directly to home, so the returned
        // path has to end in a separator.
        home = test_use_roots(tmp.path + "xdg", tmp.path + "data");
        physics_world_create();
        riding_flat_terrain(ground);
        for (int &k : kinds) k = 1;
        // The race holds pointers to the fixture's own arrays, so a bike added or a kind changed
        // later is seen without setting up the race again. The net array is not linked here; only
        // the online test does that.
        race.bikes = bikes;
        race.kinds = kinds;
        race.duration_ticks = 0;
        race.laps = 3;
        race.drop_tick = 1500;
        race.track_name = "dunes";
        // With the online flag off these two play no part in the tests; the online test sets them
        // itself and returns the gate to 160 for its warm-up check.
        race.local_start_gate = 160;
        race.local_slot = 160;
        demo_playback_name.clear();
        demo_rename_to.clear();
        // The histories are global, and the frames one test pushes would otherwise still be there
        // for the next.
        state_history_clear_all();
    }
    // Undoes SetUp in reverse: files are closed first, then bikes and contact joints go while the
    // world they belong to still exists, and the world goes last.
    void TearDown() override {
        demo_close_recording();
        demo_close_playback();
        demo_rename_to.clear();
        demo_playback_name.clear();
        // The loop variable is a reference, so the null lands in the table itself and not in a
        // copy.
        for (Bike *&b : bikes) {
            if (b) bike_free(b);
            b = nullptr;
        }
        dJointGroupEmpty(physics_contacts);
        riding_terrain_free();
        physics_world_destroy();
    }
    // Fills an empty slot; a bike already there must be freed first, because its pointer is simply
    // overwritten. Bikes stand 20 units apart along x, so slot 2 is moved by 140. As the tests use
    // the kinds, 0 and 2 are recorded offline, while 1 is driven by outside frames and is the kind
    // that playback fills.
    Bike *add_bike(int slot, int kind, const char *model, const char *number) {
        bikes[slot] = bike_create(model, slot, number, nullptr, nullptr, nullptr, nullptr);
        kinds[slot] = kind;
        bike_translate(bikes[slot], 100 + 20 * slot, 5, 200);
        return bikes[slot];
    }
    // Takes the expected bytes from the same packer a state frame is made with. It shows the bike
    // as it is now, so call it before the bike changes again.
    std::vector<uint8_t> pack(int slot) {
        std::vector<uint8_t> f(STATE_FRAME_BYTES);
        bike_pack_state_frame(bikes[slot], f.data());
        return f;
    }
    // Reads the default demo (or the chosen one) with the race values preset.
    int read_header(int *duration = nullptr, int *laps = nullptr, int *drop = nullptr) {
        return demo_read_header("dunes", 0, duration, laps, drop);
    }
    void write_default(const std::string &bytes) { test_write_file(home + "demos/default.kvdemo", bytes); }
};

TEST_F(DemoTest, RecordedRaceReadsBackFrameForFrame) {
    add_bike(0, 0, "crf450(2013)", "7");
    add_bike(2, 2, "yz250f(2013)", "42");
    add_bike(3, 1, "crf450(2013)", "99");  // driven by outside frames: not recorded offline
    ASSERT_EQ(demo_write_header(&race), 1);
    std::vector<std::vector<uint8_t>> frames;
    for (int tick = 0; tick < 6; tick++) {
        // Position, engine speed and gear change from tick to tick, so a frame read back from the
        // wrong place should not match the expected one.
        for (int slot : {0, 2, 3}) bike_translate(bikes[slot], 0.5f, 0.1f * tick, -0.25f);
        bikes[0]->engine_speed = 100.0f * tick;
        bikes[2]->gear = tick % 4;
        race.tick = tick;
        demo_write_frames(&race);
        // Expected order within a tick is by rising slot: 0, then 2. Slot 3 adds nothing, which is
        // why the file holds 12 frames for 6 ticks.
        frames.push_back(pack(0));
        frames.push_back(pack(2));
    }
    demo_close_recording();

    std::string file = test_read_file(home + "demos/default.kvdemo");
    // Two riders, duration 0, three laps and drop tick 1500, all from SetUp apart from the rider
    // count, then the track name on its own line.
    std::string head = "KV05 2 0 3 1500\ndunes\n";
    ASSERT_EQ(file.compare(0, head.size(), head), 0) << file.substr(0, 40);
    // Counted back from the end, since the length of the rider lines depends on the texture names.
    // The header reader must later stop at exactly this offset.
    size_t frames_at = file.size() - 12 * STATE_FRAME_BYTES;

    // No file here holds -7, so an output that the reader leaves alone is easy to tell from one it
    // sets.
    int duration = -7, laps = -7, drop = -7;
    ASSERT_EQ(read_header(&duration, &laps, &drop), 1);
    EXPECT_EQ(demo_version, 5);
    EXPECT_EQ(demo_rider_count, 2);
    EXPECT_EQ(duration, 0);
    EXPECT_EQ(laps, 3);
    EXPECT_EQ(drop, 1500);
    EXPECT_EQ(demo_track_name, "dunes");
    // Riders are packed without gaps in the file: demo_riders[1] is the bike from slot 2.
    const int recorded[] = {0, 2};
    for (int i = 0; i < 2; i++) {
        const Bike *b = bikes[recorded[i]];
        const DemoRider &r = demo_riders[i];
        EXPECT_STREQ(r.model, bike_model_name(b));
        EXPECT_STREQ(r.race_number, bike_race_number(b));
        // The bikes were created without textures, and an empty field in the file reads back as an
        // empty string, so null and empty count as equal here.
        auto same = [](const char *got, const char *want) {
            EXPECT_STREQ(got ? got : "", want ? want : "");
        };
        same(r.gear_texture, bike_gear_texture_name(b));
        same(r.helmet_texture, bike_helmet_texture_name(b));
        same(r.bike_texture, bike_graphics_texture_name(b));
        same(r.wheels_texture, bike_wheel_texture_name(b));
    }
    EXPECT_EQ(stream_tell(demo_playback), (long long)frames_at);
    for (size_t k = 0; k < frames.size(); k++) {
        std::vector<uint8_t> got(STATE_FRAME_BYTES);
        ASSERT_EQ(demo_read_frame(got.data()), 1) << k;
        EXPECT_EQ(got, frames[k]) << "frame " << k;
    }
    uint8_t spare[STATE_FRAME_BYTES];
    EXPECT_EQ(demo_read_frame(spare), 0) << "no end marker: the file ends after the last tick";
}

TEST_F(DemoTest, PlaybackDrivesTheEmptySlotsAndSilencesRidersThatRunOut) {
    add_bike(0, 0, "crf450(2013)", "7");
    add_bike(1, 2, "crf450(2013)", "8");
    ASSERT_EQ(demo_write_header(&race), 1);
    std::vector<uint8_t> last[2];
    for (int tick = 0; tick < 3; tick++) {
        bike_translate(bikes[0], 1, 0, 0);
        bike_translate(bikes[1], 0, 0, 1);
        demo_write_frames(&race);
        // Overwritten every tick, so after the loop it holds the third tick, the one the replay
        // ends on.
        last[0] = pack(0), last[1] = pack(1);
    }
    demo_close_recording();
    // Cut the last tick short inside the second rider's frame.
    std::string file = test_read_file(home + "demos/default.kvdemo");
    // Ten bytes less leaves the first rider's third frame whole and the second rider's third frame
    // incomplete.
    write_default(file.substr(0, file.size() - 10));

    // The replay: the demo riders occupy slots 4 and 6; slot 5 has a bike of
    // another kind and gets nothing.
    for (Bike *&b : bikes) {
        // The replay starts with new bikes, so a matching state in slot 4 can only come from the
        // demo.
        if (b) bike_free(b);
        b = nullptr;
    }
    // Slots 0 and 1 still carry the kinds 0 and 2 from the recording.
    for (int &k : kinds) k = 1;
    ASSERT_EQ(read_header(), 1);
    add_bike(4, 1, "crf450(2013)", "7");
    add_bike(5, 2, "crf450(2013)", "8");
    add_bike(6, 1, "crf450(2013)", "8");
    // demo_play_tick reports per slot: 1 when a frame was applied, 0 when the slot's rider had
    // none left, -1 when the demo does not drive the slot.
    int heard[DEMO_SLOTS];
    for (int tick = 1; tick <= 2; tick++) {
        race.tick = tick;
        demo_play_tick(&race, heard);
        EXPECT_EQ(heard[4], 1);
        EXPECT_EQ(heard[6], 1);
        EXPECT_EQ(heard[5], -1);
    }
    race.tick = 3;
    demo_play_tick(&race, heard);
    EXPECT_EQ(heard[4], 1);
    EXPECT_EQ(heard[6], 0) << "its frame ran out";
    std::vector<uint8_t> got = pack(4);
    // Compares three 24-bit values at the start of the frame. Unpacking into the bike and packing
    // again may round, so one step of difference is allowed.
    for (int at : {0, 3, 6}) EXPECT_NEAR(u24(&got[at]), u24(&last[0][at]), 1) << at;
}

TEST_F(DemoTest, RidersWithoutABikeAreSkipped) {
    // Two riders in the file, one bike to drive: the second rider's frame of
    // each tick is skipped so that the next tick starts at its own record.
    std::string file = "KV05 2 0 3 10\ndunes\nm|||\n1\nm|||\n2\n";
    // Each frame is filled with its own number: 0 and 1 for the first tick, 10 and 11 for the
    // second. A first byte of 10 afterwards proves that rider 1 of the first tick was passed over;
    // without the skip it would be 1.
    for (int tick = 0; tick < 2; tick++)
        for (int rider = 0; rider < 2; rider++) file += std::string(STATE_FRAME_BYTES, char(10 * tick + rider));
    write_default(file);
    ASSERT_EQ(read_header(), 1);
    add_bike(0, 1, "crf450(2013)", "1");
    int heard[DEMO_SLOTS];
    race.tick = 1;
    demo_play_tick(&race, heard);
    std::vector<uint8_t> f(STATE_FRAME_BYTES);
    // Four frames were in the file and one tick uses two, though only one of them had a bike.
    EXPECT_EQ(stream_tell(demo_playback), (long long)(file.size() - 2 * STATE_FRAME_BYTES));
    ASSERT_EQ(demo_read_frame(f.data()), 1);
    EXPECT_EQ(f[0], 10);
}

TEST_F(DemoTest, HeaderRules) {
    // A track line and one complete rider block, which is a line of names and a line with the race
    // number.
    const std::string riders1 = "dunes\ncrf250|g.png|b.png|w.png|h.png\n12\n";
    struct Case {
        const char *what;
        std::string file;
        // The values after ok count only for accepted files. In the table, laps of -7 means the
        // caller's value was left alone, while a missing drop tick reads as 1792. Numbers beyond
        // the range of an int are held at its ends.
        int ok, version = 0, riders = 0, duration = 0, laps = 0, drop = 0;
    } cases[] = {
        {"all five numbers", "KV05 1 600 4 900\n" + riders1, 1, 5, 1, 600, 4, 900},
        {"no drop tick", "KV05 1 0 3\n" + riders1, 1, 5, 1, 0, 3, 1792},
        {"no laps either: laps kept", "KV05 1 300\n" + riders1, 1, 5, 1, 300, -7, 1792},
        {"version 4", "KV04 1 0 2 100\n" + riders1, 1, 4, 1, 0, 2, 100},
        {"no riders", "KV05 0 0 2 100\ndunes\n", 1, 5, 0, 0, 2, 100},
        {"160 riders is the limit", "", 1, 5, 160, 0, 1, 5},
        {"version 6", "KV06 1 0 3 5\n" + riders1, 0},
        {"version 0", "KV00 1 0 3 5\n" + riders1, 0},
        {"bad magic", "KW05 1 0 3 5\n" + riders1, 0},
        {"magic after a space", " KV05 1 0 3 5\n" + riders1, 0},
        {"only two numbers", "KV05 1\n" + riders1, 0},
        {"a word for the duration", "KV05 1 x 3 5\n" + riders1, 0},
        {"more riders than slots", "KV05 161 0 3 5\n" + riders1, 0},
        {"riders below zero", "KV05 -1 0 3 5\n" + riders1, 0},
        {"numbers too large for an int", "KV05 1 99999999999999999999 -99999999999999999999\n" + riders1, 1, 5, 1,
         INT_MAX, INT_MIN, 1792},
        {"no track line", "KV05 1 0 3 5\n", 0},
        {"track line cut short", "KV05 1 0 3 5\ndunes", 0},
        {"rider line cut short", "KV05 1 0 3 5\ndunes\ncrf250|g.png", 0},
        {"race number cut short", "KV05 1 0 3 5\ndunes\ncrf250|g.png|b.png|w.png|h.png\n12", 0},
        {"fewer rider blocks than announced", "KV05 2 0 3 5\n" + riders1, 0},
        {"a track line longer than any real one", "KV05 0 0 3 5\n" + std::string(5000, 'a') + "\n", 0},
        {"empty file", "", 0},
    };
    // Not const, because the file with 160 riders is built here instead of being written out in
    // the table.
    for (Case &c : cases) {
        if (std::string(c.what) == "160 riders is the limit") {
            c.file = "KV05 160 0 1 5\ndunes\n";
            for (int i = 0; i < 160; i++) c.file += "m|||\n" + std::to_string(i) + "\n";
        }
        write_default(c.file);
        int duration = -7, laps = -7, drop = -7;
        // Left over from an imagined earlier demo; a refused header must clear it and not leave
        // the old rider visible.
        demo_riders[0].model = "stale";
        ASSERT_EQ(read_header(&duration, &laps, &drop), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(demo_playback, nullptr) << c.what;
            EXPECT_EQ(demo_rider_count, 0) << c.what;
            EXPECT_EQ(demo_riders[0].model, nullptr) << c.what;
            EXPECT_EQ(demo_track_name, "") << c.what;
            EXPECT_EQ(duration, -7) << c.what << ": a refused demo decides nothing";
            continue;
        }
        EXPECT_EQ(demo_version, c.version) << c.what;
        EXPECT_EQ(demo_rider_count, c.riders) << c.what;
        EXPECT_EQ(duration, c.duration) << c.what;
        EXPECT_EQ(laps, c.laps) << c.what;
        EXPECT_EQ(drop, c.drop) << c.what;
        EXPECT_EQ(demo_track_name, "dunes") << c.what;
    }
    // Version 4 frames are 26 bytes.
    write_default("KV04 1 0 2 100\n" + riders1 + std::string(26, 'a') + std::string(26, 'b') + "c");
    ASSERT_EQ(read_header(), 1);
    // Larger than a version 4 frame, so only the reader's knowledge of the version keeps it to 26
    // bytes. The lone "c" at the end is too short for a third frame.
    uint8_t f[STATE_FRAME_BYTES];
    EXPECT_EQ(demo_read_frame(f), 1);
    EXPECT_EQ(f[0], 'a');
    EXPECT_EQ(demo_read_frame(f), 1);
    EXPECT_EQ(f[25], 'b');
    EXPECT_EQ(demo_read_frame(f), 0);
}

// Names are taken in the order model, gear, bike, wheels, helmet. A field that is missing gives
// null, an empty one gives an empty string, and fields after the fifth are dropped. Race numbers
// keep three characters, so "1234" becomes "123".
TEST_F(DemoTest, RiderFields) {
    struct Case {
        const char *line, *number;
        const char *model, *gear, *bike, *wheels, *helmet, *kept_number;
    } cases[] = {
        {"crf250|g|b|w|h", "12", "crf250", "g", "b", "w", "h", "12"},
        {"crf250|g", "1234", "crf250", "g", nullptr, nullptr, nullptr, "123"},
        {"crf250", "", "crf250", nullptr, nullptr, nullptr, nullptr, ""},
        {"crf250||||", "5", "crf250", "", "", "", "", "5"},
        {"a|b|c|d|e|f|g", "77", "a", "b", "c", "d", "e", "77"},
    };
    for (const Case &c : cases) {
        write_default(std::string("KV05 1 0 3 5\ndunes\n") + c.line + "\n" + c.number + "\n");
        ASSERT_EQ(read_header(), 1) << c.line;
        const DemoRider &r = demo_riders[0];
        // Unlike the comparison in the recording test, this one keeps null and empty apart, since
        // that difference is what is being checked.
        auto same = [&](const char *got, const char *want, const char *field) {
            if (!want) EXPECT_EQ(got, nullptr) << c.line << " " << field;
            else EXPECT_STREQ(got, want) << c.line << " " << field;
        };
        same(r.model, c.model, "model");
        same(r.gear_texture, c.gear, "gear");
        same(r.bike_texture, c.bike, "bike");
        same(r.wheels_texture, c.wheels, "wheels");
        same(r.helmet_texture, c.helmet, "helmet");
        same(r.race_number, c.kept_number, "number");
    }
}

TEST_F(DemoTest, FileNames) {
    // A chosen demo is opened as named; a time trial reads the track's
    // fastlap ghost and records its lastlap.
    test_write_file(home + "elsewhere/mine.kvdemo", "KV05 0 0 3 5\nchosen\n");
    // Each of the three files names a different track, so demo_track_name tells which one was
    // opened.
    test_write_file(home + "dunes/fastlap.kvdemo", "KV05 0 0 1000 5\nghost\n");
    write_default("KV05 0 0 3 5\ndefault\n");
    // The name after "@" is looked up from the home folder. It wins even though the call asks for
    // a time trial.
    demo_playback_name = "@elsewhere/mine.kvdemo";
    ASSERT_EQ(demo_read_header("dunes", 1, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(demo_track_name, "chosen");
    demo_playback_name.clear();
    ASSERT_EQ(demo_read_header("dunes", 1, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(demo_track_name, "ghost");
    ASSERT_EQ(demo_read_header("dunes", 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(demo_track_name, "default");
    // A track without a ghost is a failure; the default demo, which does exist, is not used in its
    // place.
    EXPECT_EQ(demo_read_header("nowhere", 1, nullptr, nullptr, nullptr), 0);

    add_bike(0, 0, "crf450(2013)", "7");
    race.time_trial = 1;
    ASSERT_EQ(demo_write_header(&race), 1);
    demo_close_recording();
    EXPECT_TRUE(test_file_exists(home + "dunes/lastlap.kvdemo"));
    // A track name that would leave the home folder records nothing.
    race.track_name = "../../escape";
    EXPECT_EQ(demo_write_header(&race), 0);
    EXPECT_EQ(demo_recording, nullptr);
}

TEST_F(DemoTest, NamedemoRenamesTheClosedRecordingOnce) {
    add_bike(0, 0, "crf450(2013)", "7");
    ASSERT_EQ(demo_write_header(&race), 1);
    // The request is made while the recording is open and takes effect when it closes, which also
    // clears it.
    demo_rename_to = "mine.kvdemo";
    demo_close_recording();
    EXPECT_TRUE(test_file_exists(home + "demos/mine.kvdemo"));
    EXPECT_FALSE(test_file_exists(home + "demos/default.kvdemo"));
    EXPECT_EQ(demo_rename_to, "");

    // The next recording writes the default name again and keeps it.
    ASSERT_EQ(demo_write_header(&race), 1);
    demo_close_recording();
    EXPECT_TRUE(test_file_exists(home + "demos/default.kvdemo"));

    // A name already taken is not overwritten.
    std::string kept = test_read_file(home + "demos/mine.kvdemo");
    // Gives the new recording a different header, so the comparison below would notice if it had
    // replaced the kept file.
    race.laps = 9;
    ASSERT_EQ(demo_write_header(&race), 1);
    demo_rename_to = "mine.kvdemo";
    demo_close_recording();
    EXPECT_EQ(test_read_file(home + "demos/mine.kvdemo"), kept);

    // A time-trial lap is not the default demo: an older default demo is
    // left where it is.
    race.time_trial = 1;
    ASSERT_EQ(demo_write_header(&race), 1);
    demo_rename_to = "lap.kvdemo";
    demo_close_recording();
    EXPECT_FALSE(test_file_exists(home + "demos/lap.kvdemo"));
    EXPECT_TRUE(test_file_exists(home + "demos/default.kvdemo"));
}

TEST_F(DemoTest, OnlineFramesComeFromTheHistory127TicksLate) {
    race.online = 1;
    race.local_slot = 0;
    race.local_start_gate = 3;  // racing
    // Links the per-slot network data, which supplies the remote riders' texture names and the
    // tick each was last heard from.
    race.net = net;
    add_bike(0, 0, "crf450(2013)", "7");
    add_bike(1, 1, "crf450(2013)", "8");  // fresh remote rider
    add_bike(2, 1, "crf450(2013)", "9");  // silent remote rider
    add_bike(3, 2, "crf450(2013)", "10");
    // Texts from a server: a line end or a field mark must not break the file.
    net[1].gear_texture = "gear|odd\nname";
    for (int slot = 0; slot < 4; slot++) {
        std::vector<uint8_t> f = pack(slot);
        // Marker bytes that a parked frame has as zero. The first byte becomes 0x10 only in the
        // entry for tick 8, so it also shows that the newer of the two entries was written.
        f[37] = f[38] = 0x44;
        state_history_push(&bike_state_histories[slot], 0, f.data());
        f[0] = 0x10;
        state_history_push(&bike_state_histories[slot], 8, f.data());
    }
    ASSERT_EQ(demo_write_header(&race), 1);
    // Seen from tick 200, slot 1 is up to date and slot 2 has been silent for 128 ticks. This is
    // set after the header is written; the silent rider still has its place in the file and gets a
    // parked frame every tick.
    net[1].last_update_tick = 200;
    net[2].last_update_tick = 200 - 128;
    net[3].last_update_tick = 199;
    // The writer looks 127 ticks back, so up to tick 126 the wanted tick is negative (126 - 127 =
    // -1) and there is nothing to write.
    for (race.tick = 1; race.tick <= 126; race.tick++) demo_write_frames(&race);
    std::string path = home + "demos/default.kvdemo";
    // Measured while the recording is still open, as the base to which tick 200 must add exactly
    // four frames.
    size_t header_size = test_read_file(path).size();
    race.tick = 200;  // T = 73: the newest entry of each history
    demo_write_frames(&race);
    demo_close_recording();
    std::string file = test_read_file(path);
    ASSERT_EQ(file.size(), header_size + 4 * STATE_FRAME_BYTES) << "nothing before tick 127";
    EXPECT_EQ(file.compare(0, 16, "KV05 4 0 3 1500\n"), 0);
    // The field mark and the line end each turn into an underscore; the mark found after the name
    // is the real separator.
    EXPECT_NE(file.find("gear_odd_name|"), std::string::npos);

    ASSERT_EQ(read_header(), 1);
    EXPECT_EQ(demo_rider_count, 4);
    EXPECT_STREQ(demo_riders[1].gear_texture, "gear_odd_name");
    for (int slot = 0; slot < 4; slot++) {
        uint8_t f[STATE_FRAME_BYTES];
        ASSERT_EQ(demo_read_frame(f), 1);
        bool parked = slot == 2;  // nothing heard from it for a second
        EXPECT_EQ(f[0], parked ? 0 : 0x10) << slot;
        EXPECT_EQ(f[37], parked ? 0 : 0x44) << slot;
    }

    // In warm-up the local rider is not recorded.
    race.local_start_gate = 160;
    ASSERT_EQ(demo_write_header(&race), 1);
    demo_close_recording();
    EXPECT_EQ(test_read_file(path).compare(0, 7, "KV05 3 "), 0);
}

}  // namespace
