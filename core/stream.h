// The one file abstraction: a real file, a member of a ".saf" archive, or gzip
// data inflated on the fly, with one pushed-back byte and a byte limit, plus
// the game's own formatted reader that parses every text format.
#pragma once
#include <cstdio>
#include <cstddef>

struct Stream;  // opaque outside core/stream.cpp

Stream *stream_new(const char *name, const char *mode);
void stream_delete(Stream *s);
int stream_getc(Stream *s);
char *stream_gets(Stream *s, char *buffer, int n);
int stream_read(Stream *s, void *buffer, int n);
int stream_putc(Stream *s, int byte);
int stream_puts(Stream *s, const char *text);
int stream_write(Stream *s, const void *data, int n);
int stream_printf(Stream *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Returns the number of assigned conversions, -1 as described with the reader.
// Every %s, %[ and %c must carry a width no larger than its buffer.
// %s and %[ store up to width bytes plus a terminator (so the buffer holds
// width + 1); without a width (and without '*') they are refused and end the
// call. %c without a width reads one byte.
int stream_scanf(Stream *s, const char *format, ...);
int stream_seek(Stream *s, long long offset);
void stream_flush(Stream *s);
// Bytes delivered so far (position within the data); a byte the reader has
// peeked at but not taken is not counted.
long long stream_tell(const Stream *s);

int fs_rename(const char *from, const char *to);
// Expected digest of the first MiB of "zzzz.saf", 40 hex digits; the program
// sets it from the value generated at build time.
extern const char *fs_expected_game_digest;
int fs_check_game_data();
void mem_set_working_set();
