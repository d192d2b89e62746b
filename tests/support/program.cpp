// End-to-end runs of the real program (see program.h).
#include "tests/support/program.h"
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the program as a child process with a rebuilt environment, sends its output to temporary
// files and polls until it ends. program_run gets the executable from program_path, which falls
// back on program_game_dir when KV_BIN is unset. One loop waits for the child, decides when to
// send SIGTERM and enforces the time limit; the captured texts are read after that loop.
extern char **environ;

static std::string program_read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string program_game_dir() {
    const char *d = getenv("KV_GAME_DIR");
    return d ? d : KV_GAME_DIR;
}

std::string program_path() {
    const char *bin = getenv("KV_BIN");
    return bin ? bin : program_game_dir() + "/kavrix";
}

ProgramRun program_run(const std::vector<std::string> &args, const ProgramOptions &o) {
    std::string program = program_path();
    std::vector<std::string> env;
    // Each entry ends in '=' so that the prefix comparison matches a whole name. "VEXA_LOGFILE="
    // does not match VEXA_LOGFILE_FLAGS, which is why that one is listed too.
    const char *dropped[] = {"WAYLAND_DISPLAY=", "XDG_DATA_HOME=", "KV_HOME=", "SDL_VIDEODRIVER=",
                             "VEXA_LOGFILE=", "VEXA_LOGFILE_FLAGS=", "DISPLAY="};
    for (char **e = environ; *e; e++) {
        bool keep = true;
        for (const char *d : dropped) {
            if (o.with_display && !strcmp(d, "DISPLAY=")) continue;
            keep = keep && strncmp(*e, d, strlen(d)) != 0;
        }
        if (keep) env.push_back(*e);
    }
    env.push_back("XDG_DATA_HOME=" + o.home);
    env.push_back("KV_HOME=" + o.data_root);
    if (!o.with_display) env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("KV_NO_MESSAGE_BOX=1");
    for (const std::string &e : o.env) env.push_back(e);
    std::vector<char *> envp, argv;
    // The pointers refer to the strings inside env, so env must be complete before this loop and
    // stay unchanged until the spawn. The same holds for all and argv.
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string &a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    char out_name[] = "/tmp/kv_run_out_XXXXXX", err_name[] = "/tmp/kv_run_err_XXXXXX";
    int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
    ProgramRun r;
    if (out_fd < 0 || err_fd < 0) {
        ADD_FAILURE() << "cannot make capture files";
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own duplicates by now, so the parent can drop its descriptors; the files
    // are read back by name.
    close(out_fd);
    close(err_fd);
    if (rc != 0) {
        // posix_spawn returns the error number, so the message is built from rc and not from
        // errno.
        ADD_FAILURE() << "cannot start " << program << ": " << strerror(rc);
        unlink(out_name);
        unlink(err_name);
        return r;
    }
    std::string log_path = o.home + "/Kavrix/lastlog.txt";
    int status = 0;
    // waited_ms adds up the 10 ms sleeps and is not a clock reading, so the real time can be
    // somewhat longer than the count.
    for (int waited_ms = 0;; waited_ms += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (!r.term_sent) {
            bool due = false;
            if (!o.term_when_logged.empty())
                due = program_read_all(log_path).find(o.term_when_logged) != std::string::npos;
            else if (o.term_after_ms > 0)
                due = waited_ms >= o.term_after_ms;
            if (due) {
                kill(pid, SIGTERM);
                // Recorded so that the signal goes out once; the loop then keeps waiting for the
                // program to shut down, still under the limit.
                r.term_sent = 1;
            }
        }
        // With the default limit of 60000 the kill comes at a count of 60010, the first step above
        // it.
        if (waited_ms > o.limit_ms) {
            kill(pid, SIGKILL);
            // A blocking wait is fine after SIGKILL, and it reaps the child so that no zombie
            // remains.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end within " << o.limit_ms << " ms";
            break;
        }
        usleep(10000);
    }
    // A run ended by a signal keeps exit_code at -1, while a program that catches SIGTERM and
    // exits reports its own code.
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    r.out = program_read_all(out_name);
    r.err = program_read_all(err_name);
    unlink(out_name);
    unlink(err_name);
    return r;
}
