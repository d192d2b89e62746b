// The process log file, the platform options from VEXA_OPTIONS, the platform
// clock and a precise sleep.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

// printf-style log entry; a null format closes the log.
void vexa_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf into a string of whatever length the text needs.
std::string vexa_format_v(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));
void vexa_set_error(const char *text);
const char *vexa_last_error();
int vexa_option_bool(const char *name, int def);
int vexa_option_int(const char *name, int def);
// Milliseconds of the platform clock (64-bit, never wraps).
uint64_t vexa_time_ms();
void vexa_time_get(long *seconds, long *microseconds);
void vexa_sleep(long seconds, long microseconds);

// Test hook: when set, the clock (and so the log's time prefix) reads this
// instead of the system's monotonic clock. vexa_sleep spins on the same clock,
// so leave it null around sleeps.
extern uint64_t (*vexa_time_override)();
// Test hook: closes the log and forgets that it was opened, restores the flush
// mode and the last error, and makes the options be read again from
// VEXA_OPTIONS, so that one test process can open the log several times.
void vexa_log_reset_for_tests();
