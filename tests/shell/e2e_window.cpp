// The real program with a display: it opens its window with a GL context,
// logs what the GL offers, and ends through its normal shutdown on SIGTERM,
// SIGINT or a failed window. Each run has its own home folder and data root.
#include "tests/support/files.h"
#include "tests/support/program.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace {

class WindowRun : public ::testing::Test {
protected:
    TestFolder tmp;
    ProgramOptions options;

    void SetUp() override {
        options.home = tmp.path + "xdg";
        options.data_root = tmp.path + "data";
        test_write_file(options.data_root + "/zzzz.saf",
                        test_read_file(program_game_dir() + "/zzzz.saf"));
        // The smallest thing the track list accepts; nothing loads it yet.
        test_write_file(options.data_root + "/hill/terrain.hf", "");
    }
    std::string log_text() { return test_read_file(options.home + "/Kavrix/lastlog.txt"); }
};

TEST_F(WindowRun, OpensItsWindowAndShutsDownOnSignals) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    options.with_display = true;
    options.term_when_logged = "WM_SIZE message";
    ProgramRun r = program_run({}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.term_sent);
    std::string log = log_text();
    for (const char *line : {"] Creating OpenGL context\n", "] GL_VENDOR: ", "] GL_RENDERER: ",
                             "] GL_VERSION: ", "] GL_EXTENSIONS: GL_", "] Close requested by signal 15\n",
                             "] Deleting OpenGL context\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(r.out, "");
}

TEST_F(WindowRun, LoadsTheDefaultTrackNamedOnTheCommandLine) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    options.with_display = true;
    options.data_root = program_game_dir();
    options.term_when_logged = "WM_SIZE message";
    ProgramRun r = program_run({"--track", "rabbithill"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string log = log_text();
    size_t loading = log.find("] Loading track...");
    EXPECT_NE(loading, std::string::npos) << log;
    EXPECT_LT(loading, log.find("] WM_SIZE message")) << log;
    for (const char *bad : {"Warning", "warning", "Can't", "Error"})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
    EXPECT_NE(log.find("] Deallocating track\n"), std::string::npos) << log;
}

TEST_F(WindowRun, WithoutAVideoDeviceTheWindowFailsWithExitCodeOne) {
    ProgramRun r = program_run({}, options);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(log_text().find("Error: "), std::string::npos) << log_text();
}

}  // namespace
