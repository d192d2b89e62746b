// Runs the real game program for end-to-end tests: its own home folder and
// data root, a chosen display (none by default), standard input closed, and
// standard output and error captured. A run that does not end by itself is
// ended with SIGTERM after `term_after_ms` (when set) and killed at the limit.
#pragma once
#include <string>
#include <vector>

struct ProgramRun {
    int exit_code = -1;  // -1 when it did not exit on its own
    int term_sent = 0;   // SIGTERM was sent by the runner
    std::string out, err;
};

struct ProgramOptions {
    std::string home;       // XDG_DATA_HOME of the run
    std::string data_root;  // KV_HOME of the run
    // Keep the test's DISPLAY (the window opens); otherwise there is no
    // display and SDL's dummy video driver is used.
    bool with_display = false;
    // Extra environment entries ("NAME=value").
    std::vector<std::string> env;
    // Send SIGTERM once this text appears in the log (checked every 10 ms),
    // or after term_after_ms when the text is empty; 0 = never.
    std::string term_when_logged;
    int term_after_ms = 0;
    int limit_ms = 60000;
};

// The program under test: $KV_BIN, else the built one in the game folder.
std::string program_path();
// The game folder with the generated data ($KV_GAME_DIR, else the build's).
std::string program_game_dir();
ProgramRun program_run(const std::vector<std::string> &args, const ProgramOptions &options);
