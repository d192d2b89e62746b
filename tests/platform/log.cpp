// The log file (naming, open modes, time prefix, control and configuration
// messages), the last error, the VEXA_OPTIONS parser and the clock and sleep.
#include "platform/vexa_log.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the file in binary so that line ends compare byte for byte. A file that cannot be opened
// gives an empty string and no failure, so a test that expects text to be absent needs a second
// check that the file was written.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Milliseconds handed out by fake_clock. It is a global because fake_clock takes no argument and
// captures nothing, so a test moves time by assigning here between log calls.
uint64_t fake_ms;
uint64_t fake_clock() { return fake_ms; }

// A private folder for log files, with the log and the environment reset
// around each test.
class LogTest : public ::testing::Test {
protected:
    std::string dir;
    // The variables are removed before the reset because options, once looked up, stay as they
    // were until vexa_log_reset_for_tests runs. With the clock held at 0, entries carry the prefix
    // "[0:00:00.00] " that the expected texts spell out.
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kv_log_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        unsetenv("VEXA_LOGFILE");
        unsetenv("VEXA_LOGFILE_FLAGS");
        unsetenv("VEXA_OPTIONS");
        vexa_log_reset_for_tests();
        fake_ms = 0;
        vexa_time_override = fake_clock;
    }
    void TearDown() override {
        vexa_log_reset_for_tests();
        // The override outlives the fixture, and the Clock tests below measure real time.
        vexa_time_override = nullptr;
        unsetenv("VEXA_LOGFILE");
        unsetenv("VEXA_LOGFILE_FLAGS");
        unsetenv("VEXA_OPTIONS");
        // googletest runs TearDown even after a fatal failure in SetUp. If mkdtemp failed, dir is
        // empty and the command removes nothing.
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string file(const char *name) { return dir + "/" + name; }
    // Opens the log on `name` through the environment, logs `text`, closes.
    void log_once(const std::string &env_name, const char *text) {
        setenv("VEXA_LOGFILE", env_name.c_str(), 1);
        // A closed log stays closed, so without this reset a second call in the same test would
        // write nothing.
        vexa_log_reset_for_tests();
        vexa_log("%s", text);
        vexa_log(nullptr);
    }
};

// The two entries that open a log file. `name` is the path without a ">" or ">>" in front, and the
// times are right only when the file is opened while fake_ms is below 10.
std::string banner(const std::string &name) {
    return "[0:00:00.00] Logfile \"" + name + "\" opened\n[0:00:00.00] VEXA 0.31\n";
}

TEST_F(LogTest, TimePrefixFromTheClock) {
    // Hundredths are cut off, not rounded: 59999 ms stays at 59.99 and does not become a full
    // minute. Hours run on past a day, so 90000000 ms is 25:00:00. In 3723456 ms there are 3600000
    // for the hour, 120000 for two minutes and 3.456 s, shown as 03.45.
    struct Case { uint64_t ms; const char *prefix; } cases[] = {
        {0, "[0:00:00.00] "},
        {9, "[0:00:00.00] "},
        {10, "[0:00:00.01] "},
        {59999, "[0:00:59.99] "},
        {3723456, "[1:02:03.45] "},
        {90000000, "[25:00:00.00] "},
        {(uint64_t)5000 * 3600 * 1000 + 61990, "[5000:01:01.99] "},
        // Past the 2^32 ms where a 32-bit clock would wrap.
        {(uint64_t)1 << 32, "[1193:02:47.29] "},
    };
    std::string path = file("prefix.txt");
    setenv("VEXA_LOGFILE", path.c_str(), 1);
    // The banner is stamped by the entry that opens the file, so the 0 ms case has to stay first
    // in the table.
    std::string want = banner(path);
    for (auto &c : cases) {
        fake_ms = c.ms;
        vexa_log("entry %d\n", 1);
        want += std::string(c.prefix) + "entry 1\n";
    }
    vexa_log(nullptr);
    EXPECT_EQ(read_file(path), want);
}

TEST_F(LogTest, OpenModesByName) {
    std::string path = file("log.txt");
    struct Case { const char *prefix; bool appends; } cases[] = {
        {">>", true}, {">", false}, {"", false},
    };
    // Two sessions over a file that already has text tell the modes apart: appending keeps "old"
    // and both sessions, while the other two prefixes leave just the second session.
    for (auto &c : cases) {
        {
            std::ofstream f(path);
            f << "old\n";
        }
        log_once(c.prefix + path, "first\n");
        log_once(c.prefix + path, "second\n");
        std::string got = read_file(path);
        std::string second = banner(path) + "[0:00:00.00] second\n";
        std::string want = c.appends ? "old\n" + banner(path) + "[0:00:00.00] first\n" + second : second;
        EXPECT_EQ(got, want) << "prefix '" << c.prefix << "'";
    }
}

TEST_F(LogTest, FlagsVariableGivesTheMode) {
    std::string path = file("flags.txt");
    setenv("VEXA_LOGFILE_FLAGS", "a", 1);
    log_once(path, "one\n");
    log_once(path, "two\n");
    EXPECT_EQ(read_file(path), banner(path) + "[0:00:00.00] one\n" + banner(path) + "[0:00:00.00] two\n");
    // A mode the C library refuses leaves the game without a log, not stopped.
    setenv("VEXA_LOGFILE_FLAGS", "q", 1);
    std::string other = file("refused.txt");
    log_once(other, "three\n");
    EXPECT_FALSE(exists(other));
}

TEST_F(LogTest, ControlMessagesAreNotWritten) {
    std::string path = file("control.txt");
    setenv("VEXA_LOGFILE", path.c_str(), 1);
    // A leading \x13 marks a control message. This one switches flushing off, so the later FLUSH
    // has something to undo before the file is read while still open.
    vexa_log("\x13NOFLUSH");
    vexa_log("a\n");
    // The literal is split because a hex escape takes in as many hex digits as follow, and the F
    // of FLUSH is one: joined, it would be read as \x13F.
    vexa_log("\x13" "FLUSH");
    vexa_log("b\n");
    vexa_log("\x13whatever\n");
    vexa_log("c\n");
    // In flush mode each entry is on disk before the next call.
    EXPECT_EQ(read_file(path), banner(path) + "[0:00:00.00] a\n[0:00:00.00] b\n[0:00:00.00] c\n");
    vexa_log(nullptr);
}

TEST_F(LogTest, NoFlushHoldsEntriesUntilClose) {
    std::string path = file("noflush.txt");
    setenv("VEXA_LOGFILE", path.c_str(), 1);
    vexa_log("\x13NOFLUSH");
    vexa_log("held\n");
    // A missing file would pass this check too. The search after the close is what shows that the
    // entry was held back and not lost.
    EXPECT_EQ(read_file(path).find("held"), std::string::npos);
    vexa_log(nullptr);
    EXPECT_NE(read_file(path).find("held"), std::string::npos);
}

TEST_F(LogTest, ConfigurationMessageNamesTheFile) {
    // A long path: the message is checked on its formatted text, whole.
    std::string path = dir;
    // Each "/." names the same folder again, so the path grows by 1400 characters while the file
    // still lands directly in dir, where the short name finds it below.
    for (int i = 0; i < 700; i++)
        path += "/.";
    path += "/lastlog.txt";
    ASSERT_GT(path.size(), 1400u);
    vexa_log("VEXA_LOGFILE=%s", path.c_str());
    vexa_log("after\n");
    vexa_log(nullptr);
    std::string got = read_file(file("lastlog.txt"));
    EXPECT_EQ(got, banner(path) + "[0:00:00.00] after\n");
    EXPECT_EQ(got.find("VEXA_LOGFILE="), std::string::npos);
}

TEST_F(LogTest, EnvironmentWinsOverConfigurationMessage) {
    std::string env_path = file("env.txt"), msg_path = file("msg.txt");
    setenv("VEXA_LOGFILE", env_path.c_str(), 1);
    vexa_log("VEXA_LOGFILE=%s", msg_path.c_str());
    vexa_log("x\n");
    vexa_log(nullptr);
    EXPECT_FALSE(exists(msg_path));
    EXPECT_EQ(read_file(env_path), banner(env_path) + "[0:00:00.00] x\n");
}

TEST_F(LogTest, ClosedLogIsNeverReopened) {
    std::string path = file("closed.txt");
    setenv("VEXA_LOGFILE", path.c_str(), 1);
    vexa_log("one\n");
    vexa_log(nullptr);
    // The variable still names the file and the default mode truncates, so a reopened log would
    // show "two" in place of "one".
    vexa_log("two\n");
    vexa_log(nullptr);
    EXPECT_EQ(read_file(path), banner(path) + "[0:00:00.00] one\n");
}

TEST_F(LogTest, NoNameNoFile) {
    vexa_log("nothing\n");
    vexa_log(nullptr);
    // `test -z` succeeds only on an empty listing, and `ls -A` includes names that begin with a
    // dot.
    EXPECT_EQ(system(("test -z \"$(ls -A '" + dir + "')\"").c_str()), 0);
}

TEST_F(LogTest, SetErrorLogsAndRemembers) {
    std::string path = file("err.txt");
    setenv("VEXA_LOGFILE", path.c_str(), 1);
    EXPECT_STREQ(vexa_last_error(), "Unknown");
    vexa_set_error("Can't create window");
    // The pointer is kept across the next vexa_set_error: the earlier text must stay readable
    // through it. The second message holds percent signs to show that it is taken as plain text
    // and not as a format.
    const char *first = vexa_last_error();
    EXPECT_STREQ(first, "Can't create window");
    vexa_set_error("100% %s");
    EXPECT_STREQ(vexa_last_error(), "100% %s");
    EXPECT_STREQ(first, "Can't create window");  // still readable
    vexa_log(nullptr);
    EXPECT_EQ(read_file(path),
              banner(path) + "[0:00:00.00] Error: Can't create window\n[0:00:00.00] Error: 100% %s\n");
}

// The audio thread logs while the game thread closes: every entry that made
// it into the file is whole.
TEST_F(LogTest, WritesFromTwoThreadsStayWhole) {
    std::string path = file("threads.txt");
    setenv("VEXA_LOGFILE", path.c_str(), 1);
    vexa_log("\x13NOFLUSH");
    std::thread other([] {
        for (int i = 0; i < 2000; i++)
            vexa_log("audio %d\n", i);
    });
    // These entries are all logged before the close below, so exactly 1000 must be in the file.
    // How many audio entries get in depends on timing, so they are checked for shape and not
    // counted.
    for (int i = 0; i < 1000; i++)
        vexa_log("game %d\n", i);
    vexa_log(nullptr);
    other.join();
    std::istringstream lines(read_file(path));
    std::string line;
    int game = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.rfind("[0:00:00.00] ", 0), 0u) << line;
        // The prefix "[0:00:00.00] " is 13 characters long. The rfind calls with position 0 are
        // tests for how the text starts.
        std::string text = line.substr(13);
        bool ok = text.rfind("audio ", 0) == 0 || text.rfind("game ", 0) == 0 ||
                  text.rfind("Logfile", 0) == 0 || text == "VEXA 0.31";
        EXPECT_TRUE(ok) << line;
        game += text.rfind("game ", 0) == 0;
    }
    EXPECT_EQ(game, 1000);
}

TEST_F(LogTest, OptionsBoolAndInt) {
    std::string path = file("opts.txt");
    setenv("VEXA_LOGFILE", path.c_str(), 1);
    // Text outside brackets is skipped. "[sound-mixahead:-40 [yes:1]" has no closing bracket after
    // the number, and 99999999999 does not fit a 32-bit int, so `big` falls back to its default
    // with a warning.
    setenv("VEXA_OPTIONS",
           "junk [threaded:on] [dsnd:no] text [waveout:off][dinput:yes]"
           "[dinputsticksonly:maybe] [sound-rate:44100] [sound-channels:many]"
           "[sound-mixahead:-40 [yes:1] [big:99999999999] [tail:on",
           1);
    struct Case { const char *name; bool is_int; int def; int want; bool warns; } cases[] = {
        {"threaded", false, 0, 1, false},
        {"dsnd", false, 1, 0, false},
        {"waveout", false, 1, 0, false},
        {"dinput", false, 0, 1, false},
        {"dinputsticksonly", false, 1, 1, true},
        {"tail", false, 0, 0, true},  // the bracket is required after a yes/no
        {"absent", false, 1, 1, false},
        {"sound-rate", true, 22050, 44100, false},
        {"sound-channels", true, 16, 16, true},
        {"sound-mixahead", true, 125, -40, false},  // no closing bracket needed
        {"big", true, 7, 7, true},
        {"absent-int", true, 22050, 22050, false},
        {"sound", true, 5, 5, false},  // a prefix of a name is not the name
    };
    std::string want_warnings;
    for (auto &c : cases) {
        int got = c.is_int ? vexa_option_int(c.name, c.def) : vexa_option_bool(c.name, c.def);
        EXPECT_EQ(got, c.want) << c.name;
        // Warnings are gathered in look-up order, as the log must hold them in that order. An
        // option that is absent gives its default without a warning.
        if (c.warns)
            want_warnings += std::string("[0:00:00.00] unrecognized setting for ") + c.name + "\n";
    }
    vexa_log(nullptr);
    std::string got = read_file(path);
    // Skips the banner: "VEXA 0.31" and its line feed are 10 characters.
    EXPECT_EQ(got.substr(got.find("VEXA 0.31\n") + 10), want_warnings);
}

TEST_F(LogTest, OptionsAreReadOnce) {
    setenv("VEXA_OPTIONS", "[sound-rate:11025]", 1);
    EXPECT_EQ(vexa_option_int("sound-rate", 22050), 11025);
    setenv("VEXA_OPTIONS", "[sound-rate:8000]", 1);
    EXPECT_EQ(vexa_option_int("sound-rate", 22050), 11025);
    vexa_log_reset_for_tests();
    EXPECT_EQ(vexa_option_int("sound-rate", 22050), 8000);
    unsetenv("VEXA_OPTIONS");
    vexa_log_reset_for_tests();
    EXPECT_EQ(vexa_option_int("sound-rate", 22050), 22050);
}

TEST(Clock, SplitsMillisecondsAndSleepsAtLeastTheTime) {
    vexa_time_override = nullptr;
    long s0, us0;
    vexa_time_get(&s0, &us0);
    EXPECT_GE(us0, 0);
    EXPECT_LT(us0, 1000000);
    EXPECT_EQ(us0 % 1000, 0);
    struct Case { long s, us; } cases[] = {{0, 0}, {0, 500}, {0, 1000}, {0, 62500}, {0, 1500000}};
    for (auto &c : cases) {
        uint64_t before = vexa_time_ms();
        vexa_sleep(c.s, c.us);
        uint64_t after = vexa_time_ms();
        // The clock counts whole milliseconds, so the 500 us case passes only if it moved by at
        // least 1 ms, since 0 * 1000 is less than 500. The last case checks that a microsecond
        // part above one second is slept in full.
        EXPECT_GE((after - before) * 1000, (uint64_t)(c.s * 1000000 + c.us)) << c.us;
    }
}

TEST(Clock, OverrideDrivesTimeGet) {
    fake_ms = 3723456;
    vexa_time_override = fake_clock;
    long s, us;
    vexa_time_get(&s, &us);
    vexa_time_override = nullptr;
    EXPECT_EQ(s, 3723);
    EXPECT_EQ(us, 456000);
}

}  // namespace
