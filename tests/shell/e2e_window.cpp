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
    // The configuration is written at the end of every normal run.
    EXPECT_NE(test_read_file(options.home + "/Kavrix/config").find("fov="), std::string::npos);
}

TEST_F(WindowRun, TheConfigurationChoosesAWindowedVideoMode) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    options.with_display = true;
    // A window keeps its size, so no resize is logged: stop once GL is up.
    options.term_when_logged = "] GL_EXTENSIONS: ";
    test_write_file(options.home + "/Kavrix/config", "video_mode=Windowed\nxres=640\nyres=480\n");
    ProgramRun r = program_run({}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Fullscreen would have switched to the desktop size and said so.
    EXPECT_EQ(log_text().find("] WM_SIZE message"), std::string::npos) << log_text();
    std::string config = test_read_file(options.home + "/Kavrix/config");
    EXPECT_NE(config.find("video_mode=Windowed"), std::string::npos) << config;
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
