// The real program's start-up: the data check, the command line's errors and
// exit codes, and the track and demo lists as the debug log shows them. Every
// run has its own home folder and data root and no display.
#include "tests/support/program.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string game_dir() { return program_game_dir(); }

class StartupRun : public ::testing::Test {
protected:
    fs::path tmp, home, data;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kv_e2e_startup_XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        tmp = pattern;
        home = tmp / "xdg";
        data = tmp / "data";
        fs::create_directories(home);
        fs::create_directories(data);
    }
    void TearDown() override { fs::remove_all(tmp); }

    // A data root holding the game's own archive, without any track.
    void data_with_archive() {
        fs::copy_file(fs::path(game_dir()) / "zzzz.saf", data / "zzzz.saf");
    }
    std::string log_text() { return read_all(home / "Kavrix" / "lastlog.txt"); }

    // Runs the program with no display; kills it when it does not end in time.
    ProgramRun run(const std::vector<std::string> &args, const fs::path &data_root) {
        ProgramOptions o;
        o.home = home.string();
        o.data_root = data_root.string();
        return program_run(args, o);
    }
};

TEST_F(StartupRun, MissingGameDataFailsWithoutBlocking) {
    ProgramRun r = run({}, data);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Can't find game data"), std::string::npos) << r.err;
    // The check comes before the command line is read.
    r = run({"--bogus"}, data);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Can't find game data"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bad option"), std::string::npos) << r.err;
}

TEST_F(StartupRun, CommandLineErrorsHaveExactTextsAndExitCodeOne) {
    data_with_archive();
    struct { std::vector<std::string> args; const char *err; } cases[] = {
        {{"--bogus"}, "bad option '--bogus'\n"},
        {{"--erode", "abc"}, "Bad arg for --erode\n"},
        {{"--lock-fps=inf"}, "Bad arg for --lock-fps\n"},
        {{"--texture-detail"}, "Bad arg for --texture-detail\n"},
        {{"one.kvdemo", "--", "two.kvdemo"}, "Too many files!\n"},
    };
    for (auto &c : cases) {
        ProgramRun r = run(c.args, data);
        EXPECT_EQ(r.exit_code, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(StartupRun, NoTrackFolderEndsWithExitCodeOne) {
    data_with_archive();
    ProgramRun r = run({}, data);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "No tracks found\n");
}

TEST_F(StartupRun, TrackAndDemoListsAreBuiltFromEveryRoot) {
    data_with_archive();
    write_file(data / "btrack" / "terrain.hf", "");
    write_file(data / "btrack" / "desc", "Beta Hills\r\nsecond line\n");
    write_file(data / "atrack" / "terrain.hf.gz", "");
    write_file(data / "atrack" / "desc", "alpha valley");
    write_file(data / "ctrack" / "terrain.hf", "");  // no desc: listed by folder
    write_file(data / "dtrack" / "terrain.hf", "");  // both forms: one track
    write_file(data / "dtrack" / "terrain.hf.gz", "");
    write_file(data / "dtrack" / "desc", "Delta");
    write_file(data / "notatrack" / "terrain.hfx", "");
    write_file(home / "Kavrix" / "etrack" / "terrain.hf", "");
    write_file(home / "Kavrix" / "demos" / "first race.kvdemo", "");
    write_file(home / "Kavrix" / "demos" / "notes.txt", "");

    // The lists are built before the window, which cannot open here.
    ProgramRun r = run({"--debug", "--nommx"}, data);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::string log = log_text();
    // The processor test comes before the options, so "--nommx" has MMX to
    // turn off (every x86-64 processor has it).
    EXPECT_NE(log.find("] Ignoring MMX\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("does not have MMX"), std::string::npos) << log;
    const char *expected[] = {"] atrack -> alpha valley\n", "] btrack -> Beta Hills\n", "] ctrack -> ctrack\n",
                              "] dtrack -> Delta\n", "] etrack -> etrack\n"};
    size_t at = 0;
    for (const char *line : expected) {
        size_t found = log.find(line);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        EXPECT_GT(found, at) << "out of order: " << line;
        at = found;
    }
    EXPECT_EQ(log.find("] dtrack -> Delta\n", log.find("] dtrack -> Delta\n") + 1), std::string::npos);
    EXPECT_EQ(log.find("notatrack"), std::string::npos);
    EXPECT_NE(log.find("] demos/first race.kvdemo -> first race\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("notes"), std::string::npos);

    // Without "--debug" the lists are not logged.
    r = run({}, data);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(log_text().find("atrack ->"), std::string::npos);
}

}  // namespace
