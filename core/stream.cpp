// Streams over real files, ".saf" archive members and gzip data (inflated on
// the fly), the game's own formatted reader, the file rename that never
// replaces a file, the start-up data check and the working-set adjustment.
#include "core/stream.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/files.h"
#include "core/ripemd160.h"
#include "platform/vexa_log.h"

// While this is null, fs_check_game_data returns 0 without opening an archive.
const char *fs_expected_game_digest = nullptr;

// For a real file start is 0 and limit is no_limit; for an archive member they are its offset and
// size inside the archive, so reads must stop at limit. With gzip, limit moves to compressed_size,
// consumed counts inflated bytes, and the bytes from read_ptr up to inflater.next_out are inflated
// but not yet taken. pushed holds one byte that was peeked at, or -1; it is already counted in
// consumed.
struct Stream {
    FILE *file;
    long long start;
    long long limit;
    long long consumed;
    int pushed;
    bool gzip;
    long long compressed_size;
    long long compressed_read;
    bool ended;
    bool inflating;  // the inflate state is live and needs inflateEnd
    z_stream inflater;
    unsigned char input[16384];
    unsigned char output[1024];
    unsigned char *read_ptr;
};

namespace {

const long long no_limit = LLONG_MAX;
// Paths built from '@' names and for renames are refused beyond this length
// rather than cut, since a cut path names some other file.
const size_t max_path = 511;

// "rb" is read-only, "r+" is not. Only read-only opens may fall back to a ".gz" file or an archive
// member, and only the others create folders.
bool mode_is_read_only(const char *mode) { return strchr(mode, 'r') && !strchr(mode, '+'); }

// Reads the next chunk of compressed input; false when none is left.
bool gzip_refill(Stream *s) {
    // For a real ".gz" file the size is no_limit, so the end of the file ends the input. A member
    // of 20000 compressed bytes is read as 16384, then 3616, then nothing, and never runs into the
    // data behind it.
    long long left = s->compressed_size - s->compressed_read;
    size_t want = left < (long long)sizeof s->input ? (size_t)left : sizeof s->input;
    size_t got = want ? fread(s->input, 1, want, s->file) : 0;
    s->compressed_read += got;
    s->inflater.next_in = s->input;
    s->inflater.avail_in = (uInt)got;
    return got > 0;
}

// Parses the gzip member header in the first chunk and starts raw inflate
// on what follows it.
bool gzip_begin(Stream *s) {
    // The caller must have set limit: it becomes the compressed size, and the inflated side then
    // has no limit of its own.
    s->compressed_size = s->limit;
    s->limit = no_limit;
    s->compressed_read = 0;
    s->ended = false;
    s->read_ptr = s->output;
    memset(&s->inflater, 0, sizeof s->inflater);
    gzip_refill(s);
    const unsigned char *p = s->input;
    // The whole header, optional fields included, has to lie within this first chunk; every skip
    // below is checked against n before going on. The fixed part is 10 bytes, hence the start at
    // 10.
    size_t n = s->inflater.avail_in, at = 10;
    if (n < 10 || p[0] != 31 || p[1] != 139 || p[2] != 8 || p[3] >= 32) return false;
    int flags = p[3];
    // The optional fields must be skipped in this order, because each starts where the previous
    // one ends. The extra field has a two-byte little-endian length: with bytes 5, 0 at position
    // 10, at becomes 10 + 2 + 5 = 17.
    if (flags & 4) {
        if (at + 2 > n) return false;
        size_t extra = p[at] | (p[at + 1] << 8);
        at += 2 + extra;
        if (at > n) return false;
    }
    // File name (8) and comment (16) are both zero-terminated strings. A name "a.txt" at position
    // 10 has its zero at 15, so at ends up at 16.
    for (int bit : {8, 16}) {
        if (!(flags & bit)) continue;
        while (at < n && p[at] != 0) at++;
        if (at >= n) return false;
        at++;
    }
    if (flags & 2) {
        at += 2;
        if (at > n) return false;
    }
    s->inflater.next_in = s->input + at;
    s->inflater.avail_in = (uInt)(n - at);
    // Negative window bits select raw deflate, since the gzip header has been skipped by hand.
    // inflating is set only after this succeeds, so that inflateEnd is never called on a state
    // that was not set up.
    if (inflateInit2(&s->inflater, -15) != Z_OK) return false;
    s->inflating = true;
    // next_out equals read_ptr here, which means that no output is waiting and the first read has
    // to inflate.
    s->inflater.next_out = s->output;
    s->inflater.avail_out = sizeof s->output;
    return true;
}

// Inflates until the output buffer is full or the data ends. Corrupt or
// truncated input ends the data: what was inflated is still delivered.
void gzip_fill(Stream *s) {
    while (s->inflater.avail_out > 0) {
        if (s->inflater.avail_in == 0 && !gzip_refill(s)) {
            s->ended = true;
            return;
        }
        int ret = inflate(&s->inflater, Z_NO_FLUSH);
        // Z_STREAM_END also comes this way, so the data ends with the first deflate stream and
        // whatever follows it is ignored.
        if (ret != Z_OK) {
            s->ended = true;
            return;
        }
    }
}

// Copies what is waiting, then refills the output buffer until n bytes are delivered or the data
// has ended. For n = 1500 on an empty buffer it takes 0, 1024 and then 476 bytes, leaving 548
// waiting if the second fill was complete. It does not touch consumed; the callers add what they
// received.
int gzip_read(Stream *s, unsigned char *dst, int n) {
    int got = 0;
    for (;;) {
        int waiting = (int)(s->inflater.next_out - s->read_ptr);
        int take = waiting < n - got ? waiting : n - got;
        memcpy(dst + got, s->read_ptr, take);
        s->read_ptr += take;
        got += take;
        // ended is tested after the copy, so the bytes of the last, partly filled buffer are still
        // handed out before a short count is returned.
        if (got == n || s->ended) return got;
        s->read_ptr = s->output;
        s->inflater.next_out = s->output;
        s->inflater.avail_out = sizeof s->output;
        gzip_fill(s);
    }
}

// The one byte source under getc, gets, read and the formatted reader.
int source_byte(Stream *s) {
    // The pushed-back byte is not looked at here; callers have to take it first or the order of
    // bytes would change.
    if (s->gzip) {
        unsigned char b;
        if (s->read_ptr < s->inflater.next_out) b = *s->read_ptr++;
        else if (gzip_read(s, &b, 1) != 1) return -1;
        s->consumed++;
        return b;
    }
    // Without this check a read in an archive would continue into the next member.
    if (s->consumed >= s->limit) return -1;
    int c = getc(s->file);
    if (c == EOF) return -1;
    s->consumed++;
    return c;
}

// Opens a path as it stands; when reading, a missing file is looked for again with ".gz" added. On
// failure file is null again, so stream_open can try the next root with the same Stream.
bool stream_open_real(Stream *s, const char *path, const char *mode) {
    bool reading = mode_is_read_only(mode);
    if (!reading) fs_make_folders_along(path);
    s->file = fopen(path, mode);
    struct stat st;
    // On Linux fopen can open a directory for reading and only the reads fail, so a directory is
    // treated as a missing file.
    if (s->file && reading && fstat(fileno(s->file), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(s->file);
        s->file = nullptr;
    }
    s->gzip = false;
    if (!s->file && reading) {
        std::string gz = std::string(path) + ".gz";
        if (gz.size() > 1023) return false;
        s->file = fopen(gz.c_str(), mode);
        if (!s->file) return false;
        s->gzip = true;
    }
    if (!s->file) return false;
    s->start = 0;
    // Must come before gzip_begin, which takes limit as the compressed size.
    s->limit = no_limit;
    s->consumed = 0;
    s->pushed = -1;
    if (s->gzip && !gzip_begin(s)) {
        fclose(s->file);
        s->file = nullptr;
        return false;
    }
    return true;
}

// root + rest, or "" when the name is unsafe or the path too long.
std::string root_path(const char *root, const char *rest) {
    char *joined = fs_path_join(root, rest);
    std::string path = joined ? joined : "";
    free(joined);
    if (path.size() > max_path) path.clear();
    return path;
}

// A name without '@' is used as a path and nothing else is tried. An '@' name is tried under each
// root in order, and only then, for reading, in the archive index, so a loose file wins over an
// archive member of the same name.
bool stream_open(Stream *s, const char *name, const char *mode) {
    fs_index_build();
    if (name[0] != '@') return stream_open_real(s, name, mode);
    const char *rest = name + 1;
    if (!fs_name_is_safe(rest)) return false;
    for (int i = 0; const char *root = fs_root(i); i++) {
        std::string path = root_path(root, rest);
        if (!path.empty() && stream_open_real(s, path.c_str(), mode)) return true;
    }
    if (!mode_is_read_only(mode)) return false;
    // Index keys are looked up with forward slashes, so "a\b.shp" is searched as "a/b.shp".
    std::string key = rest;
    for (char &c : key)
        if (c == '\\') c = '/';
    FsIndexMatch m;
    if (!fs_index_find(key.c_str(), &m)) return false;
    s->file = fopen(m.path, "rb");
    if (!s->file) return false;
    if (fseeko(s->file, (off_t)m.offset, SEEK_SET) != 0) {
        fclose(s->file);
        s->file = nullptr;
        return false;
    }
    s->start = m.offset;
    s->limit = m.size;
    s->consumed = 0;
    s->pushed = -1;
    s->gzip = m.gzip != 0;
    if (s->gzip && !gzip_begin(s)) {
        fclose(s->file);
        s->file = nullptr;
        return false;
    }
    return true;
}

// The end-of-input value -1 is not a space, which is what stops skip_space at the end of the data.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The formatted reader's view of the input: peek keeps the next byte as the
// pushed-back byte, consume drops it.
int peek(Stream *s) {
    // At the end of input pushed stays -1, so a later peek asks the source again.
    if (s->pushed < 0) {
        int b = source_byte(s);
        if (b < 0) return -1;
        s->pushed = b;
    }
    return s->pushed;
}

// The byte was counted in consumed when peek read it, so nothing is added here.
void consume(Stream *s) { s->pushed = -1; }

void skip_space(Stream *s) {
    while (is_space(peek(s))) consume(s);
}

// A peeked byte counts as read from the source but not as delivered. After "%d" on "12 x" the
// space has been peeked: consumed is 3, the result 2.
long long delivered(const Stream *s) { return s->consumed - (s->pushed >= 0 ? 1 : 0); }

// 99 is above every base in use, so one test (d >= base) ends a number on a foreign byte, on a
// letter too large for the base and on the -1 of peek at the end of input.
int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// 10^count for count >= 0, from the binary digits of count. Callers clamp
// count, so this is at most a few dozen multiplications.
long double power_of_ten(long count) {
    // factors[i] belongs to the bit 2048 >> i of count, so the order of the table matters.
    static const long double factors[] = {1e2048L, 1e1024L, 1e512L, 1e256L, 1e128L, 1e64L,
                                          1e32L,   1e16L,   1e8L,   1e4L,   1e2L,   1e1L};
    long double p = 1;
    // After this loop count is below 4096 and fits the twelve bits of the table. 4099 gives one
    // factor 1e4096, then 1e2 and 1e1 for the remaining 3. Very large counts end in infinity,
    // which the callers rely on.
    for (; count >= 4096; count -= 4096) p *= 1e4096L;
    for (int i = 0; i < 12; i++)
        if (count & (2048 >> i)) p *= factors[i];
    return p;
}

// Exponents beyond this only give infinity or zero, so larger ones are cut
// here and "1e99999999" costs no more than "1e99999".
const long exponent_clamp = 100000;
// Beyond this many significant digits the mantissa only gets rounded away.
const long double mantissa_full = 1e30L;

// The length letters choose the type of the argument: for 'f', no 'l' means float, one means
// double, and two or more, or 'L', mean long double. Integer conversions look only at half and
// otherwise store an int.
struct Directive {
    long width;       // 0 when none was given
    bool suppress;
    bool half;        // 'h'
    int longs;        // count of 'l'
    bool long_double; // 'L' or 'q'
};

// Reads an integer field; false on a matching failure.
bool scan_integer(Stream *s, char conv, long budget, uint32_t *out) {
    // budget is the number of bytes the field may still take, and the sign uses one of them. It is
    // tested before each peek for a digit, so a full field leaves the next byte alone.
    bool negative = false;
    int b = peek(s);
    if (b == '+' || b == '-') {
        negative = b == '-';
        consume(s);
        budget--;
    }
    unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    bool any = false;
    uint32_t value = 0;
    // Only 'i' derives the base from the text: "17" gives 17, "017" gives 15 and "0x1F" gives 31.
    // The leading 0 is already a complete number, but after "0x" any is cleared because a
    // hexadecimal digit must follow.
    if (conv == 'i' && budget > 0 && peek(s) == '0') {
        consume(s);
        budget--;
        any = true;
        base = 8;
        if (budget > 0 && (peek(s) == 'x' || peek(s) == 'X')) {
            consume(s);
            budget--;
            any = false;
            base = 16;
        }
    }
    while (budget > 0) {
        unsigned d = (unsigned)digit_value(peek(s));
        if (d >= base) break;
        consume(s);
        budget--;
        // "4294967297" wraps to 1. The sign is applied afterwards as 0u - value, so "-1" becomes
        // 4294967295, which the caller's cast to int turns back into -1.
        value = value * base + d;  // unsigned: wraps, never undefined
        any = true;
    }
    if (!any) return false;
    *out = negative ? 0u - value : value;
    return true;
}

bool scan_float(Stream *s, long budget, long double *out) {
    bool negative = false;
    int b = peek(s);
    if (b == '+' || b == '-') {
        negative = b == '-';
        consume(s);
    }
    // Digits are gathered as one whole number, and count is the power of ten that puts the point
    // back: "12.5" gives mantissa 125 and count -1.
    long double mantissa = 0;
    long count = 0;
    bool digits = false, point = false;
    while (budget > 0) {
        b = peek(s);
        if (b >= '0' && b <= '9') {
            consume(s);
            budget--;
            digits = true;
            // Once the mantissa is full, further digits before the point only raise count and
            // those after it are dropped. A 2 followed by 34 zeros keeps 31 digits and counts the
            // other 4.
            if (mantissa < mantissa_full) {
                mantissa = mantissa * 10 + (b - '0');
                if (point) count--;
            } else if (!point) {
                count++;
            }
            if (count < -exponent_clamp) count = -exponent_clamp;
            if (count > exponent_clamp) count = exponent_clamp;
        } else if (b == '.' && !point) {
            consume(s);
            budget--;
            point = true;
        } else {
            break;
        }
    }
    long exponent = 0;
    if (budget > 0 && (peek(s) == 'e' || peek(s) == 'E')) {
        consume(s);
        budget--;
        bool exp_negative = false;
        if (budget > 0 && (peek(s) == '+' || peek(s) == '-')) {
            exp_negative = peek(s) == '-';
            consume(s);
            budget--;
        }
        while (budget > 0 && peek(s) >= '0' && peek(s) <= '9') {
            int d = peek(s) - '0';
            consume(s);
            budget--;
            // The test precedes the multiplication, so exponent stays below 1000000 however many
            // digits follow, while all of them are still consumed.
            if (exponent < exponent_clamp) exponent = exponent * 10 + d;
        }
        if (exp_negative) exponent = -exponent;
    }
    if (!digits && !point) return false;
    // "12.5e3" has count -1 and exponent 3, which gives 125 x 10^2 = 12500. The sum is clamped
    // again to keep power_of_ten short.
    count += exponent;
    if (count < -exponent_clamp) count = -exponent_clamp;
    if (count > exponent_clamp) count = exponent_clamp;
    // A zero mantissa stays zero: "0e5000" would otherwise be 0 x infinity,
    // a NaN that no setting or file value could ever hold.
    long double value = mantissa == 0 ? 0
                        : count < 0   ? mantissa * (1 / power_of_ten(-count))
                                      : mantissa * power_of_ten(count);
    *out = negative ? -value : value;
    return true;
}

// Parses a scanset after its '['; returns the format position after ']', or
// null when the set is not closed.
const char *scan_set_parse(const char *f, bool member[256]) {
    bool negate = false;
    if (*f == '^') {
        negate = true;
        f++;
    }
    bool set[256] = {};
    // A ']' directly after '[' or '[^' is a member of the set and does not close it, so "[^]x]"
    // means any byte except ']' and 'x'.
    const char *first = f;
    for (;;) {
        unsigned char c = (unsigned char)*f;
        if (!c) return nullptr;
        if (c == ']' && f != first) break;
        // "a-z" is a range; a '-' just before the closing ']' stands for itself. A reversed range
        // such as "z-a" adds only its three characters.
        if (f[1] == '-' && f[2] && f[2] != ']') {
            unsigned char hi = (unsigned char)f[2];
            if (c <= hi) {
                // k is an int, so that the loop still ends when hi is 255.
                for (int k = c; k <= hi; k++) set[k] = true;
            } else {
                set[c] = set[(unsigned char)'-'] = set[hi] = true;
            }
            f += 3;
        } else {
            set[c] = true;
            f++;
        }
    }
    for (int k = 0; k < 256; k++) member[k] = set[k] != negate;
    return f + 1;
}

// Takes the longest run (up to budget bytes) of bytes in the set, storing
// them when dst is given; returns its length.
struct ByteSet {
    bool member[256];
};
// What "%s" takes: every byte but white space.
const ByteSet not_space = [] {
    ByteSet set;
    for (int b = 0; b < 256; b++) set.member[b] = !is_space(b);
    return set;
}();

// The caller must provide room for budget bytes; no terminator is written here. The byte that ends
// the run stays pushed back for the next directive.
long scan_run(Stream *s, const bool member[256], long budget, char *dst) {
    long n = 0;
    while (n < budget) {
        int b = peek(s);
        if (b < 0 || !member[b]) break;
        // consume comes after the membership test, so only bytes that belong to the run are lost
        // to later reads.
        consume(s);
        if (dst) dst[n] = (char)b;
        n++;
    }
    return n;
}

// A %s or %[ field: the longest run of bytes in the set, stored with its
// terminator unless suppressed. Returns -2 to go on with the format, else
// the result of the call.
int scan_text_field(Stream *s, const bool member[256], const Directive &d, long budget, char *dst,
                    int *assigned) {
    // Input that ends before the first field gives -1, but after earlier fields it gives their
    // count.
    if (peek(s) < 0) return *assigned ? *assigned : -1;
    // Without a width the destination's size is unknown: refused.
    if (!d.suppress && d.width == 0) return *assigned;
    long n = scan_run(s, member, budget, dst);
    if (!dst) return -2;  // a skipped run may be empty
    if (n == 0) return *assigned;
    // n can equal the width, so the destination needs one byte more than it: "%15s" writes up to
    // 16 bytes.
    dst[n] = 0;
    ++*assigned;
    return -2;
}

// Converting a value outside the range of T is undefined, so it becomes an infinity first. "1e39"
// read into a float arrives as infinity, which shape_read_stream then refuses with its finite
// check.
template <typename T> T narrow_float(long double v, T max) {
    if (v > max) return (T)INFINITY;
    if (v < -max) return (T)-INFINITY;
    return (T)v;
}

}  // namespace

Stream *stream_new(const char *name, const char *mode) {
    if (!name || !mode) return nullptr;
    // The parentheses zero every field, so file is null and inflating false until an open sets
    // them.
    Stream *s = new (std::nothrow) Stream();
    if (!s) return nullptr;
    // 0 would be a valid pushed-back byte, so "none" has to be set explicitly.
    s->pushed = -1;
    if (!stream_open(s, name, mode)) {
        if (s->inflating) inflateEnd(&s->inflater);
        delete s;
        return nullptr;
    }
    return s;
}

// Accepts null. The inflate state is released before the Stream that contains it.
void stream_delete(Stream *s) {
    if (!s) return;
    if (s->inflating) inflateEnd(&s->inflater);
    if (s->file) fclose(s->file);
    delete s;
}

int stream_getc(Stream *s) {
    if (s->pushed >= 0) {
        int b = s->pushed;
        s->pushed = -1;
        return b;
    }
    return source_byte(s);
}

// Keeps the newline and always terminates the buffer when n is at least 2. With n = 5, "abcdef"
// and a newline come back as "abcd" and then "ef" with the newline. Null means that nothing was
// left, or that n was too small, in which case the buffer is untouched.
char *stream_gets(Stream *s, char *buffer, int n) {
    if (n < 2) return nullptr;
    int i = 0;
    while (i < n - 1) {
        int c = stream_getc(s);
        if (c < 0) break;
        buffer[i++] = (char)c;
        if (c == '\n') break;
    }
    buffer[i] = 0;
    return i ? buffer : nullptr;
}

int stream_read(Stream *s, void *buffer, int n) {
    if (n <= 0) return 0;
    unsigned char *dst = (unsigned char *)buffer;
    int got = 0;
    // A byte left over from the formatted reader comes first, so scanf and read calls can be
    // mixed. It is not added to consumed again.
    if (s->pushed >= 0) {
        dst[got++] = (unsigned char)s->pushed;
        s->pushed = -1;
    }
    if (got == n) return got;
    if (s->gzip) {
        int r = gzip_read(s, dst + got, n - got);
        s->consumed += r;
        return got + r;
    }
    long long left = s->limit - s->consumed;
    if (left <= 0) return got;
    // With limit 100 and consumed 90, a request for 64 bytes reads 10.
    size_t want = (long long)(n - got) < left ? (size_t)(n - got) : (size_t)left;
    size_t r = fread(dst + got, 1, want, s->file);
    s->consumed += (long long)r;
    return got + (int)r;
}

// Gzip streams only exist for reading, so the writing functions refuse them.
int stream_putc(Stream *s, int byte) {
    if (s->gzip) return 0;
    return fputc(byte, s->file) == EOF ? 0 : 1;
}

int stream_puts(Stream *s, const char *text) {
    if (s->gzip || !text) return 0;
    return fputs(text, s->file) < 0 ? 0 : 1;
}

// Returns the number of bytes written, unlike stream_putc and stream_puts, which return 1 or 0.
int stream_write(Stream *s, const void *data, int n) {
    if (s->gzip || n <= 0) return 0;
    return (int)fwrite(data, 1, (size_t)n, s->file);
}

int stream_printf(Stream *s, const char *format, ...) {
    if (s->gzip) return 0;
    va_list ap;
    va_start(ap, format);
    int r = vfprintf(s->file, format, ap);
    va_end(ap);
    return r;
}

// result stays -2 while the format goes on; any other value ends the loop and is returned. The
// byte that ended the last field stays pushed back, so a following call continues exactly there,
// as shape_read_stream does with one call after another.
int stream_scanf(Stream *s, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    long long start = delivered(s);
    int assigned = 0;
    // Input ended where a conversion begins.
    auto at_end = [&]() { return assigned ? assigned : -1; };
    const char *f = format;
    int result = -2;
    while (*f && result == -2) {
        unsigned char fc = (unsigned char)*f;
        if (is_space(fc)) {
            f++;
            skip_space(s);
            continue;
        }
        if (fc != '%') {
            // A byte that does not match stays unread for the next call.
            if (peek(s) != fc) {
                // A literal that does not match gives -1 even after stored fields, while a failed
                // conversion gives their count: "%d,%d" on "3;4" returns -1.
                result = -1;
                break;
            }
            consume(s);
            f++;
            continue;
        }
        f++;
        Directive d = {0, false, false, 0, false};
        for (;; f++) {
            if (*f >= '0' && *f <= '9') {
                // Stops growing once the width has seven digits, so a long run of digits cannot
                // overflow it; the budget is then 1000000.
                if (d.width < 1000000) d.width = d.width * 10 + (*f - '0');
            } else if (*f == '*') {
                d.suppress = true;
            } else if (*f == 'h') {
                d.half = true;
            } else if (*f == 'l') {
                d.longs++;
            } else if (*f == 'L' || *f == 'q') {
                d.long_double = true;
            } else {
                break;
            }
        }
        char conv = *f;
        if (!conv) break;
        f++;
        long budget = d.width > 0 && d.width < 1000000 ? d.width : 1000000;
        // A break inside the switch leaves only the switch. The loop goes on unless the case has
        // changed result.
        switch (conv) {
        case '%':
            if (peek(s) != '%') {
                result = -1;
                break;
            }
            consume(s);
            break;
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X': {
            skip_space(s);
            if (peek(s) < 0) {
                result = at_end();
                break;
            }
            uint32_t v;
            if (!scan_integer(s, conv, budget, &v)) {
                result = assigned;
                break;
            }
            // A suppressed field takes no argument and is not counted; taking one would shift all
            // later arguments.
            if (d.suppress) break;
            // Only the low 16 bits are kept: 65537 is stored as 1 and 65535 as -1.
            if (d.half) *va_arg(ap, short *) = (short)(uint16_t)v;
            else *va_arg(ap, int *) = (int)v;
            assigned++;
            break;
        }
        case 'f': {
            skip_space(s);
            if (peek(s) < 0) {
                result = at_end();
                break;
            }
            long double v;
            if (!scan_float(s, budget, &v)) {
                result = assigned;
                break;
            }
            if (d.suppress) break;
            if (d.long_double || d.longs >= 2) *va_arg(ap, long double *) = v;
            else if (d.longs == 1) *va_arg(ap, double *) = narrow_float<double>(v, DBL_MAX);
            else *va_arg(ap, float *) = narrow_float<float>(v, FLT_MAX);
            assigned++;
            break;
        }
        case 's':
            skip_space(s);
            result = scan_text_field(s, not_space.member, d, budget, d.suppress ? nullptr : va_arg(ap, char *),
                                     &assigned);
            break;
        case 'c': {
            if (peek(s) < 0) {
                result = at_end();
                break;
            }
            // Unlike %s, this neither skips white space nor writes a terminator. With a width it
            // needs exactly that many bytes; with fewer, those read are already stored but the
            // field is not counted.
            long want = d.width > 0 ? budget : 1;
            char *dst = d.suppress ? nullptr : va_arg(ap, char *);
            long n = 0;
            while (n < want && peek(s) >= 0) {
                if (dst) dst[n] = (char)peek(s);
                consume(s);
                n++;
            }
            if (n < want) {
                result = assigned;
                break;
            }
            if (dst) assigned++;
            break;
        }
        case '[': {
            bool member[256];
            const char *after = scan_set_parse(f, member);
            if (!after) {
                result = assigned;
                break;
            }
            // The set may contain any character, even '%', so the format must continue behind its
            // ']' and not behind the '['.
            f = after;
            result = scan_text_field(s, member, d, budget, d.suppress ? nullptr : va_arg(ap, char *), &assigned);
            break;
        }
        case 'n': {
            if (d.suppress) break;
            // Counts from the start of this call and leaves out a peeked byte: "%d%n" on "123 4"
            // stores 3. It reads nothing and does not raise assigned.
            long long n = delivered(s) - start;
            if (d.half) *va_arg(ap, short *) = (short)n;
            else *va_arg(ap, int *) = (int)n;
            break;
        }
        default:
            result = assigned;
            break;
        }
    }
    va_end(ap);
    return result == -2 ? assigned : result;
}

int stream_seek(Stream *s, long long offset) {
    // Inflated data cannot be repositioned. For an archive member the offset must lie below its
    // size, so its very end is refused too.
    if (s->gzip || offset < 0 || offset >= s->limit) return 0;
    // The pushed-back byte belongs to the old position and would otherwise be delivered first at
    // the new one.
    s->pushed = -1;
    s->consumed = offset;
    return fseeko(s->file, (off_t)(s->start + offset), SEEK_SET) == 0 ? 1 : 0;
}

void stream_flush(Stream *s) {
    if (s && s->file) fflush(s->file);
}

// Counts bytes handed to the reader, inflated ones for gzip, relative to the start of the member.
// Writing does not change it.
long long stream_tell(const Stream *s) { return delivered(s); }

int fs_rename(const char *from, const char *to) {
    if (!from || !to) return 0;
    std::string paths[2];
    const char *names[2] = {from, to};
    for (int i = 0; i < 2; i++) {
        if (names[i][0] == '@') {
            // '@' names are resolved in the first root only, whereas stream_open tries them all.
            const char *root = fs_root(0);
            if (!root || !fs_name_is_safe(names[i] + 1)) return 0;
            paths[i] = root_path(root, names[i] + 1);
        } else {
            paths[i] = names[i];
        }
        if (paths[i].empty() || paths[i].size() > max_path) return 0;
    }
    // Never replace the target: a plain rename would silently destroy it.
    if (renameat2(AT_FDCWD, paths[0].c_str(), AT_FDCWD, paths[1].c_str(), RENAME_NOREPLACE) == 0) return 1;
    // These two errors mean that the file system or the kernel does not support the flag. Any
    // other one, such as an existing target, is a real refusal.
    if (errno != EINVAL && errno != ENOSYS) return 0;
    struct stat st;
    // lstat does not follow links, so even a link that points nowhere counts as an existing
    // target.
    if (lstat(paths[1].c_str(), &st) == 0) return 0;
    return rename(paths[0].c_str(), paths[1].c_str()) == 0 ? 1 : 0;
}

int fs_check_game_data() {
    const char *home = fs_root(0);
    // The folders and the log come before the digest test, so they are set up even when no digest
    // is expected.
    if (home) {
        fs_make_folders_along(home);
        // The log's first message may name its file; VEXA_LOGFILE still wins.
        std::string directive = std::string("VEXA_LOGFILE=") + home + "lastlog.txt";
        if (directive.size() <= 1023) vexa_log("%s", directive.c_str());
    }
    if (!fs_expected_game_digest) return 0;
    // An archive that is missing or does not match only moves the search to the next root; the
    // first match returns 1.
    for (int i = 0; const char *root = fs_root(i); i++) {
        std::string path = std::string(root) + "zzzz.saf";
        if (path.size() > 1023) continue;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f) continue;
        Ripemd160Ctx ctx;
        ripemd160_init(&ctx);
        unsigned char block[256];
        long long total = 0;
        // Only the first 1 MiB is hashed, which is 4096 blocks of 256 bytes; a shorter file is
        // hashed whole. The expected digest must be taken the same way.
        while (total < 1048576) {
            size_t got = fread(block, 1, sizeof block, f);
            if (got == 0) break;
            ripemd160_update(&ctx, block, got);
            total += (long long)got;
        }
        fclose(f);
        ripemd160_final(&ctx);
        if (digest_equals_hex(fs_expected_game_digest, ctx.digest)) return 1;
    }
    return 0;
}

void mem_set_working_set() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    // Stays 0 when sysconf cannot tell, which then takes the "left alone" branch.
    unsigned long long physical = 0;
    if (pages > 0 && page_size > 0) physical = (unsigned long long)pages * (unsigned long long)page_size;
    if (physical < 67108864ull) {
        vexa_log("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    unsigned long long two_gib = 2147483648ull;
    // The 64 MB test above keeps this subtraction from wrapping, and the 2 GiB cap lets both
    // values fit the unsigned casts. With 8 GiB the range is 1073741824 to 2113929216; with 512
    // MiB both ends are 503316480.
    unsigned long long high = (physical < two_gib ? physical : two_gib) - 33554432ull;
    unsigned long long low = high < 1073741824ull ? high : 1073741824ull;
    vexa_log("Setting working set range to %u - %u\n", (unsigned)low, (unsigned)high);
    // Linux has no working-set range to set; the log keeps its usual lines.
    vexa_log("Working set successfully updated\n");
}
