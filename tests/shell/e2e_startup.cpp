// The real program's start-up: the data check, the command line's errors and
// exit codes, and the track and demo lists as the debug log shows them. Every
// run has its own home folder and data root and no display.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int exit_code = -1;  // -1 when it did not exit on its own
    std::string out, err;
};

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

std::string game_dir() {
    const char *d = getenv("KV_GAME_DIR");
    return d ? d : KV_GAME_DIR;
}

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
        const char *bin = getenv("KV_BIN");
        std::string program = bin ? bin : game_dir() + "/kavrix";
        std::vector<std::string> env;
        const char *dropped[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_DATA_HOME=", "KV_HOME=",
                                 "SDL_VIDEODRIVER=", "VEXA_LOGFILE=", "VEXA_LOGFILE_FLAGS="};
        for (char **e = environ; *e; e++) {
            bool keep = true;
            for (const char *d : dropped) keep = keep && strncmp(*e, d, strlen(d)) != 0;
            if (keep) env.push_back(*e);
        }
        env.push_back("XDG_DATA_HOME=" + home.string());
        env.push_back("KV_HOME=" + data_root.string());
        env.push_back("SDL_VIDEODRIVER=dummy");
        std::vector<char *> envp, argv;
        for (std::string &e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        for (std::string &a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);

        fs::path out = tmp / "stdout", err = tmp / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        ProgramRun r;
        int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << program << ": " << strerror(rc);
            return r;
        }
        int status = 0;
        for (int waited_ms = 0;; waited_ms += 10) {
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            if (waited_ms > 60000) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the program did not end within 60 s";
                break;
            }
            usleep(10000);
        }
        if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
        r.out = read_all(out);
        r.err = read_all(err);
        return r;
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

    ProgramRun r = run({"--debug"}, data);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string log = log_text();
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
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(log_text().find("atrack ->"), std::string::npos);
}

}  // namespace
