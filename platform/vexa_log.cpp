// The process log file (opened by its first message, written by the game,
// audio and window threads), the last error text, the platform options read
// from VEXA_OPTIONS, the millisecond clock and a sleep that does not return
// early.
#include "platform/vexa_log.h"
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sched.h>
#include <set>
#include <string>
#include <unistd.h>

uint64_t (*vexa_time_override)() = nullptr;

// Guards everything below: the audio thread logs while the game thread may
// close the file.
static std::mutex log_mutex;
static FILE *log_file = nullptr;
static bool log_opened = false;
static bool log_flush = true;
// Every error text ever set stays here, so a pointer handed out by
// vexa_last_error never dangles when another thread sets a new one.
static std::set<std::string> error_texts;
static const char *last_error = "Unknown";

static std::mutex options_mutex;
static bool options_read = false;
static std::string options_text;

static const char kConfigPrefix[] = "VEXA_LOGFILE=";

std::string vexa_format_v(const char *format, va_list ap) {
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    std::string out;
    if (n > 0) {
        out.resize((size_t)n + 1);
        vsnprintf(&out[0], out.size(), format, ap2);
        out.resize((size_t)n);
    }
    va_end(ap2);
    return out;
}

// One entry with its time prefix, in one write so that entries of two
// threads never interleave. Caller holds log_mutex.
static void log_write_locked(const std::string &text) {
    if (!log_file)
        return;
    uint64_t ms = vexa_time_ms();
    uint64_t s = ms / 1000;
    fprintf(log_file, "[%llu:%02u:%02u.%02u] %s", (unsigned long long)(s / 3600),
            (unsigned)(s / 60 % 60), (unsigned)(s % 60), (unsigned)(ms % 1000 / 10), text.c_str());
    if (log_flush) {
        fflush(log_file);
        fdatasync(fileno(log_file));
    }
}

// The first message of the process opens the file. Caller holds log_mutex.
static void log_open_locked(const std::string &first) {
    const char *env = getenv("VEXA_LOGFILE");
    std::string name;
    if (env)
        name = env;
    else if (first.compare(0, sizeof kConfigPrefix - 1, kConfigPrefix) == 0)
        name = first.substr(sizeof kConfigPrefix - 1);
    std::string mode = "w";
    if (name.compare(0, 2, ">>") == 0) {
        name.erase(0, 2);
        mode = "a";
    } else if (name.compare(0, 1, ">") == 0) {
        name.erase(0, 1);
    }
    if (const char *flags = getenv("VEXA_LOGFILE_FLAGS"))
        mode = flags;
    if (!name.empty())
        log_file = fopen(name.c_str(), mode.c_str());
    log_opened = true;
    log_write_locked("Logfile \"" + name + "\" opened\n");
    log_write_locked("VEXA 0.31\n");
}

static void log_close_locked() {
    if (log_file) {
        fclose(log_file);
        log_file = nullptr;
    }
}

void vexa_log(const char *format, ...) {
    if (!format) {
        std::lock_guard<std::mutex> lock(log_mutex);
        log_close_locked();
        // Later messages are dropped: the log is never opened a second time.
        log_opened = true;
        return;
    }
    va_list ap;
    va_start(ap, format);
    std::string text = vexa_format_v(format, ap);
    va_end(ap);

    std::lock_guard<std::mutex> lock(log_mutex);
    if (!log_opened) {
        log_open_locked(text);
        if (text.compare(0, sizeof kConfigPrefix - 1, kConfigPrefix) == 0)
            return;
    }
    if (!text.empty() && text[0] == 0x13) {
        if (text.compare(1, 5, "FLUSH") == 0)
            log_flush = true;
        else if (text.compare(1, 7, "NOFLUSH") == 0)
            log_flush = false;
        return;
    }
    log_write_locked(text);
}

void vexa_set_error(const char *text) {
    if (!text)
        text = "Unknown";
    vexa_log("Error: %s\n", text);
    std::lock_guard<std::mutex> lock(log_mutex);
    last_error = error_texts.insert(text).first->c_str();
}

const char *vexa_last_error() {
    std::lock_guard<std::mutex> lock(log_mutex);
    return last_error;
}

void vexa_log_reset_for_tests() {
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        log_close_locked();
        log_opened = false;
        log_flush = true;
        last_error = "Unknown";
    }
    std::lock_guard<std::mutex> lock(options_mutex);
    options_read = false;
    options_text.clear();
}

// The text right after "[name:" in VEXA_OPTIONS, or null when the option is
// not given. The returned pointer stays valid until the next reset.
static const char *option_value(const char *name) {
    std::lock_guard<std::mutex> lock(options_mutex);
    if (!options_read) {
        const char *env = getenv("VEXA_OPTIONS");
        options_text = env ? env : "";
        options_read = true;
    }
    std::string key = "[" + std::string(name).substr(0, 60) + ":";
    size_t at = options_text.find(key);
    if (at == std::string::npos)
        return nullptr;
    return options_text.c_str() + at + key.size();
}

static bool starts_with(const char *s, const char *prefix) {
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

int vexa_option_bool(const char *name, int def) {
    const char *v = option_value(name);
    if (!v)
        return def;
    if (starts_with(v, "yes]") || starts_with(v, "on]"))
        return 1;
    if (starts_with(v, "no]") || starts_with(v, "off]"))
        return 0;
    vexa_log("unrecognized setting for %s\n", name);
    return def;
}

int vexa_option_int(const char *name, int def) {
    const char *v = option_value(name);
    if (!v)
        return def;
    char *end = nullptr;
    errno = 0;
    long n = strtol(v, &end, 10);
    // A number that does not fit an int is as unusable as no number.
    if (end == v || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
        vexa_log("unrecognized setting for %s\n", name);
        return def;
    }
    return (int)n;
}

uint64_t vexa_time_ms() {
    if (vexa_time_override)
        return vexa_time_override();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void vexa_time_get(long *seconds, long *microseconds) {
    uint64_t ms = vexa_time_ms();
    if (seconds)
        *seconds = (long)(ms / 1000);
    if (microseconds)
        *microseconds = (long)(ms % 1000 * 1000);
}

static void sleep_ms(uint64_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec req{(time_t)(ms / 1000), (long)(ms % 1000 * 1000000)}, rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

void vexa_sleep(long seconds, long microseconds) {
    if (seconds < 0)
        seconds = 0;
    if (microseconds < 0)
        microseconds = 0;
    uint64_t start_ms = vexa_time_ms();
    uint64_t target_us = start_ms * 1000 + (uint64_t)seconds * 1000000 + (uint64_t)microseconds;
    // The coarse sleep stops a millisecond short; the spin takes the rest.
    uint64_t m = (uint64_t)seconds * 1000 + (uint64_t)microseconds / 1000;
    sleep_ms(m > 1 ? m - 1 : m);
    while (vexa_time_ms() * 1000 < target_us)
        sched_yield();
}
