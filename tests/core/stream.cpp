// Streams over real files, archive members and gzip data, the formatted
// reader, the rename that never replaces a file, and the start-up data check.
#include "core/stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "platform/vexa_log.h"
#include "tests/support/digest.h"
#include "tests/support/files.h"

namespace {

// Each test gets a fresh folder with two roots: game, where most tests put the archive zzzz.saf,
// and home, the folder test_use_roots returns. The tests append names straight to both strings, so
// these must end in a slash. TearDown resets the file layer before tmp is destroyed.
class StreamTest : public ::testing::Test {
protected:
    TestFolder tmp;
    std::string home, game;
    void SetUp() override {
        game = tmp.path + "game/";
        home = test_use_roots(tmp.path + "xdg", game);
    }
    void TearDown() override { fs_reset_for_tests(); }
    // A real file holding `bytes`, opened for reading.
    Stream *open_bytes(const std::string &bytes, const char *name = "input") {
        test_write_file(tmp.path + name, bytes);
        return stream_new((tmp.path + name).c_str(), "rb");
    }
};

// ---- the formatted reader ----------------------------------------------

// One call of the reader: `kinds` names what each destination holds, one
// letter each: i int, h short, f float, g double, L long double, s text,
// c followed by a digit: that many raw bytes. `values` shows them joined by
// '|', "-" for a destination left untouched. `next` is the byte read after
// the call (-1: the end).
struct ScanCase {
    const char *format;
    std::string input;
    int result;
    int next;
    const char *kinds;
    std::string values;
};

// The buffers are filled with this byte before each call, so a destination that still holds it
// counts as not written. It also explains the expected "xy\x7f": a short %3c stores two bytes,
// returns 0 and leaves the third as it was.
const unsigned char untouched = 0x7f;

// Walks kinds and buffers side by side, one buffer per letter. The digit behind c belongs to the
// same buffer, so k moves one step further there, both when the buffer is untouched and when it is
// shown.
std::string render(const unsigned char (*buffers)[256], const char *kinds) {
    std::string out;
    int arg = 0;
    for (const char *k = kinds; *k; k++, arg++) {
        const unsigned char *b = buffers[arg];
        // Number of bytes to test for the fill. For s and c the first byte is enough. L uses 10
        // because an x87 long double keeps its value in 10 bytes, and the other 6 of its 16 are
        // padding that may keep the fill.
        size_t size = *k == 'i' ? sizeof(int) : *k == 'h' ? sizeof(short) : *k == 'f' ? sizeof(float)
                    : *k == 'g' ? sizeof(double) : *k == 'L' ? 10 : 1;
        bool same = true;
        for (size_t i = 0; i < size; i++) same = same && b[i] == untouched;
        if (!out.empty() || arg) out += '|';
        if (same) {
            out += '-';
            if (*k == 'c') k++;
            continue;
        }
        char text[300];
        switch (*k) {
        case 'i': snprintf(text, sizeof text, "%d", *(const int *)b); break;
        case 'h': snprintf(text, sizeof text, "%d", *(const short *)b); break;
        case 'f': snprintf(text, sizeof text, "%g", *(const float *)b); break;
        case 'g': snprintf(text, sizeof text, "%.17g", *(const double *)b); break;
        case 'L': snprintf(text, sizeof text, "%.21Lg", *(const long double *)b); break;
        case 's': snprintf(text, sizeof text, "%.255s", (const char *)b); break;
        case 'c': {
            int n = *++k - '0';
            snprintf(text, sizeof text, "%.*s", n, (const char *)b);
            break;
        }
        }
        out += text;
    }
    return out;
}

// Integers wrap to the size of their destination: 4294967297 is 2^32 + 1 and gives 1,
// 99999999999999999999 keeps its low 32 bits 0x630FFFFF = 1661992959, and 70000 in a short becomes
// 70000 - 65536 = 4464. Widths include the sign and the 0x prefix, so %3d on "-12345" reads -12
// and %3i on "0x1ff" reads 0x1.
TEST_F(StreamTest, ScanfTable) {
    const std::string a100(100, 'a');
    // The result counts stored conversions, leaving out %* and %n. A conversion that does not
    // match ends the call with the count so far. A literal that does not match gives -1 even after
    // values were stored, so "%d,%d" on "1;2" stores 1 and returns -1. Input that ends before the
    // first conversion also gives -1.
    const ScanCase cases[] = {
        // white space, literals and the -1 rule
        {"%d %d", "12 x", 1, 'x', "ii", "12|-"},
        {" [ %f %f %f ]", "[ 1 2 3", -1, -1, "fff", "1|2|3"},
        {" [ %f %f %f ]", " [ 1 2 3 ]z", 3, 'z', "fff", "1|2|3"},
        {"%d,%d", "1;2", -1, ';', "ii", "1|-"},   // the byte that differs stays unread
        {"a%d", "b5", -1, 'b', "i", "-"},
        {" x%d", " \t\n x7", 1, -1, "i", "7"},
        {"%d%d", "1\n\t 2", 2, -1, "ii", "1|2"},
        {"%%%d", "%5", 1, -1, "i", "5"},
        {"%%", "x", -1, 'x', "", ""},
        // end of input
        {"%d", "", -1, -1, "i", "-"},
        {"%d", "   ", -1, -1, "i", "-"},
        {"%d %d", "5", 1, -1, "ii", "5|-"},
        {"%5s", "  ", -1, -1, "s", "-"},
        {"%c", "", -1, -1, "c1", "-"},
        {"%d%9[a]", "5", 1, -1, "is", "5|-"},
        {"%d x", "5", -1, -1, "i", "5"},
        // d, i, o, x, X with signs, prefixes, widths, wrapping
        {"%d", "-42z", 1, 'z', "i", "-42"},
        {"%d", "+7", 1, -1, "i", "7"},
        {"%d", "+", 0, -1, "i", "-"},
        {"%d", "x", 0, 'x', "i", "-"},
        {"%2d", "12345", 1, '3', "i", "12"},
        {"%3d", "-12345", 1, '3', "i", "-12"},
        {"%1d", "-5", 0, '5', "i", "-"},
        {"%d", "4294967297", 1, -1, "i", "1"},
        {"%d", "99999999999999999999", 1, -1, "i", "1661992959"},
        {"%d", "-2147483648", 1, -1, "i", "-2147483648"},
        {"%ld", "5", 1, -1, "i", "5"},
        {"%hd", "70000", 1, -1, "h", "4464"},
        {"%hd %d", "-1 9", 2, -1, "hi", "-1|9"},
        {"%i", "0x1F", 1, -1, "i", "31"},
        {"%i", "-0X10", 1, -1, "i", "-16"},
        {"%i", "017", 1, -1, "i", "15"},
        {"%i", "0", 1, -1, "i", "0"},
        {"%i", "08", 1, '8', "i", "0"},
        {"%i", "0xg", 0, 'g', "i", "-"},
        {"%i", "42", 1, -1, "i", "42"},
        {"%3i", "0x1ff", 1, 'f', "i", "1"},
        {"%o", "777", 1, -1, "i", "511"},
        {"%o", "8", 0, '8', "i", "-"},
        {"%x", "ff", 1, -1, "i", "255"},
        {"%x", "0x1f", 1, 'x', "i", "0"},
        {"%X", "DEADg", 1, 'g', "i", "57005"},
        {"%x", "fffffffff", 1, -1, "i", "-1"},
        {"%*d %d", "1 2", 1, -1, "i", "2"},
        // f
        {"%f", "-.5e1", 1, -1, "f", "-5"},
        {"%f", "1e-3", 1, -1, "f", "0.001"},
        {"%f", "  +2.5;", 1, ';', "f", "2.5"},
        {"%f", "1.5.5", 1, '.', "f", "1.5"},
        {"%f", ".", 1, -1, "f", "0"},
        {"%f", "1e", 1, -1, "f", "1"},
        {"%f", "1e+x", 1, 'x', "f", "1"},
        {"%f", "e5x", 0, 'x', "f", "-"},   // the exponent is consumed all the same
        {"%f", "-", 0, -1, "f", "-"},
        {"%f", "inf", 0, 'i', "f", "-"},
        {"%3f", "1.2345", 1, '3', "f", "1.2"},
        {"%f", "1e99999", 1, -1, "f", "inf"},
        {"%f", "1e99999999999999999999", 1, -1, "f", "inf"},
        {"%f", "-1e-99999999999999999999", 1, -1, "f", "-0"},
        {"%f", "0e5000", 1, -1, "f", "0"},                // zero, not 0 x infinity = NaN
        {"%lf", "0.000e99999", 1, -1, "g", "0"},
        {"%f", "-0e99999999", 1, -1, "f", "-0"},
        {"%f", "3e38 3e39", 1, ' ', "f", "3e+38"},
        {"%f %f", "3e38 3e39", 2, -1, "ff", "3e+38|inf"},
        {"%lf", "0.1", 1, -1, "g", "0.10000000000000001"},
        {"%lf", "1e308", 1, -1, "g", "1e+308"},
        {"%lf", "1e309", 1, -1, "g", "inf"},
        {"%Lf", "0.5", 1, -1, "L", "0.5"},
        {"%llf", "0.25", 1, -1, "L", "0.25"},
        {"%qf", "4", 1, -1, "L", "4"},
        {"%f", "12345678901234567890123456789012345678", 1, -1, "f", "1.23457e+37"},
        // s
        {"%80s", a100, 1, 'a', "s", std::string(80, 'a')},
        {"%5s", "  ab cd", 1, ' ', "s", "ab"},
        {"%3s", "abcdef", 1, 'd', "s", "abc"},
        {"%s", "abc", 0, 'a', "s", "-"},            // no width: refused, nothing written
        {"%*s %d", "abc 5", 1, -1, "i", "5"},
        // c
        {"%c", "xyz", 1, 'y', "c1", "x"},
        {"%c", "  x", 1, ' ', "c1", " "},
        {"%3c", "xyz", 1, -1, "c3", "xyz"},
        {"%3c", "xy", 0, -1, "c3", "xy\x7f"},            // short: not assigned
        {"%*c%c", "ab", 1, -1, "c1", "b"},
        // scansets
        {"%5[a-c]", "abcabcd", 1, 'c', "s", "abcab"},
        {"%9[^,],%d", "name,5", 2, -1, "si", "name|5"},
        {"%9[]a]", "]a]b", 1, 'b', "s", "]a]"},
        {"%9[^]]", "ab]", 1, ']', "s", "ab"},
        {"%9[a-]", "a-b", 1, 'b', "s", "a-"},
        {"%9[-a]", "-ab", 1, 'b', "s", "-a"},
        {"%9[x]", "y", 0, 'y', "s", "-"},
        {"%9[x", "x", 0, 'x', "s", "-"},             // unclosed set
        {"%[x]", "x", 0, 'x', "s", "-"},             // no width: refused
        {"%*[x]%d", "5", 1, -1, "i", "5"},           // a skipped run may be empty
        {"%*[x]%d", "xx5", 1, -1, "i", "5"},
        {" %1[#]%*[^\n]", "# a comment\nnext", 1, '\n', "s", "#"},
        {" %1[#]%*[^\n]", "  #\nnext", 1, '\n', "s", "#"},
        {" %1[#]%*[^\n]", "12 3\n", 0, '1', "s", "-"},
        // n: bytes consumed by this call; a peeked byte is not yet consumed
        {"%d%n", "12 x", 1, ' ', "ii", "12|2"},
        {"%d %n", "12 x", 1, 'x', "ii", "12|3"},
        {"%*d%hn", "123", 0, -1, "h", "3"},
        {"%n", "", 0, -1, "i", "0"},
        // unknown conversions and an unfinished directive end the call
        {"%d%y%d", "1 2", 1, ' ', "ii", "1|-"},
        {"%d%e", "1 2", 1, ' ', "i", "1"},
        {"%d %5", "1 2", 1, '2', "i", "1"},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(std::string("format \"") + c.format + "\" input \"" + c.input + "\"");
        Stream *s = open_bytes(c.input);
        ASSERT_TRUE(s);
        // A long double is stored through these buffers, hence the 16-byte alignment. They are
        // static, so without the memset in each round values from the case before would show.
        static unsigned char buffers[4][256] alignas(16);
        memset(buffers, untouched, sizeof buffers);
        int r = stream_scanf(s, c.format, buffers[0], buffers[1], buffers[2], buffers[3]);
        EXPECT_EQ(r, c.result);
        // This read consumes a byte, so it must follow the scan directly. It shows which byte the
        // reader left unread; -1 means the input was used up.
        EXPECT_EQ(stream_getc(s), c.next);
        EXPECT_EQ(render(buffers, c.kinds), c.values);
        stream_delete(s);
    }
}

TEST_F(StreamTest, ScanfFloatsAreCorrectlyRounded) {
    const char *inputs[] = {"3.14159265358979", "2.718281828459045", "1e-300", "6.02214076e23", "0.3"};
    for (const char *in : inputs) {
        Stream *s = open_bytes(in);
        ASSERT_TRUE(s);
        double d = 0;
        ASSERT_EQ(stream_scanf(s, "%lf", &d), 1);
        // EXPECT_DOUBLE_EQ allows four units in the last place, while the float below must equal
        // strtof exactly. 1e-300 is too small for a float, so there both sides are 0.
        EXPECT_DOUBLE_EQ(d, strtod(in, nullptr)) << in;
        stream_delete(s);
        s = open_bytes(in);
        float f = 0;
        ASSERT_EQ(stream_scanf(s, "%f", &f), 1);
        EXPECT_EQ(f, strtof(in, nullptr)) << in;
        stream_delete(s);
    }
}

TEST_F(StreamTest, ScanfCallsShareOneFile) {
    // The pushed-back byte carries from call to call; %n counts per call.
    Stream *s = open_bytes("checkpoints: 3\n10 20\nrest");
    ASSERT_TRUE(s);
    int count = 0, a = 0, b = 0, n1 = -1, n2 = -1;
    EXPECT_EQ(stream_scanf(s, "checkpoints: %d%n", &count, &n1), 1);
    EXPECT_EQ(n1, 14);
    EXPECT_EQ(stream_scanf(s, "%d %d%n", &a, &b, &n2), 2);
    EXPECT_EQ(n2, 6);  // "\n10 20", the line feed read before was still unread
    EXPECT_EQ(count * 100 + a + b, 330);
    // 14 bytes from the first call and 6 from the second. The line feed behind 20 ended the number
    // but was not consumed, so it is not counted.
    EXPECT_EQ(stream_tell(s), 20);
    // A version-0 file lacks the literal: the byte that differs is kept.
    EXPECT_EQ(stream_scanf(s, " version"), -1);
    char word[8];
    // The space in the failed format took the line feed, then 'r' did not match 'v' and stayed
    // unread, so the whole word is still there. The width of 7 leaves room for the terminator.
    EXPECT_EQ(stream_scanf(s, "%7s", word), 1);
    EXPECT_STREQ(word, "rest");
    stream_delete(s);
}

TEST_F(StreamTest, ScanfLongFieldsEndQuickly) {
    // A million digits or letters: bounded by the default width, no overflow.
    std::string digits(1500000, '9');
    Stream *s = open_bytes(digits);
    ASSERT_TRUE(s);
    float f = 0;
    EXPECT_EQ(stream_scanf(s, "%f", &f), 1);
    EXPECT_TRUE(std::isinf(f));
    // Without a width in the format a number ends after 1000000 characters; the other 500000
    // digits stay unread.
    EXPECT_EQ(stream_tell(s), 1000000);
    stream_delete(s);

    s = open_bytes("0." + std::string(1500000, '0') + "1");
    ASSERT_TRUE(s);
    // Starts at 1 so that a stored zero can be told from no store. The closing 1 sits behind
    // 1500000 zeros, past the field's limit and far below the range of a double.
    double d = 1;
    EXPECT_EQ(stream_scanf(s, "%lf", &d), 1);
    EXPECT_EQ(d, 0.0);
    stream_delete(s);
}

// ---- reading and writing ---------------------------------------------------

TEST_F(StreamTest, ByteLineAndBlockReadsShareOneSource) {
    Stream *s = open_bytes("ab\ncdefgh\n\nlast");
    ASSERT_TRUE(s);
    EXPECT_EQ(stream_getc(s), 'a');
    // Room for four bytes and the terminator. A line read stops after a line feed, which it keeps,
    // or when the room is used up: "b\n" ends by the first rule, "cdef" by the second.
    char line[5];
    ASSERT_TRUE(stream_gets(s, line, sizeof line));
    EXPECT_STREQ(line, "b\n");
    ASSERT_TRUE(stream_gets(s, line, sizeof line));
    EXPECT_STREQ(line, "cdef");  // n - 1 bytes at most
    char block[16] = {};
    EXPECT_EQ(stream_read(s, block, 4), 4);
    EXPECT_EQ(std::string(block, 4), "gh\n\n");
    // 1 for 'a', 2 for "b\n", 4 for "cdef" and 4 for the block make 11, because the three ways of
    // reading move one shared position.
    EXPECT_EQ(stream_tell(s), 11);
    ASSERT_TRUE(stream_gets(s, line, sizeof line));
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_EQ(stream_read(s, block, 4), 0);
    EXPECT_EQ(stream_getc(s), -1);
    stream_delete(s);
}

TEST_F(StreamTest, SeekOnFilesAndMembers) {
    // The archive starts with a line of size and name for the member, then a line with "-", then
    // the data. m is the 4 bytes WXYZ; "trailing" lies behind it, so reading past the member would
    // show.
    test_write_file(game + "zzzz.saf", "4 m\n-\nWXYZtrailing");
    Stream *s = stream_new("@m", "rb");
    ASSERT_TRUE(s);
    int v;
    EXPECT_EQ(stream_scanf(s, "%d", &v), 0);  // leaves 'W' pushed back
    EXPECT_TRUE(stream_seek(s, 2));
    EXPECT_EQ(stream_getc(s), 'Y');           // the pushed-back byte was dropped
    EXPECT_EQ(stream_tell(s), 3);
    // Valid targets are 0 to 3. A refused seek leaves the position alone, so the next byte is
    // still 'Z'.
    EXPECT_FALSE(stream_seek(s, 4));          // at the member's size
    EXPECT_FALSE(stream_seek(s, -1));
    EXPECT_EQ(stream_getc(s), 'Z');
    EXPECT_EQ(stream_getc(s), -1);
    // Seeking back works even after the end was reached; the read then asks for 8 bytes and gets
    // the member's 4.
    EXPECT_TRUE(stream_seek(s, 0));
    char all[8];
    EXPECT_EQ(stream_read(s, all, sizeof all), 4);
    stream_delete(s);
}

TEST_F(StreamTest, WritersCreateFoldersAndFormat) {
    std::string path = tmp.path + "a/b/c/out.txt";
    Stream *s = stream_new(path.c_str(), "wb");
    ASSERT_TRUE(s);
    // stream_putc and stream_puts return 1 for success, not a length: "av" gives 1 as well.
    // stream_write returns the number of bytes.
    EXPECT_EQ(stream_putc(s, 'k'), 1);
    EXPECT_EQ(stream_puts(s, "av"), 1);
    EXPECT_EQ(stream_write(s, "rix", 3), 3);
    EXPECT_GT(stream_printf(s, " %d %.2f %s\n", 7, 0.5, "end"), 0);
    EXPECT_EQ(stream_tell(s), 0);  // writes leave the read position alone
    stream_delete(s);
    EXPECT_EQ(test_read_file(path), "kavrix 7 0.50 end\n");
    EXPECT_EQ(stream_new((tmp.path + "missing/file").c_str(), "rb"), nullptr);
    EXPECT_EQ(stream_new(tmp.path.c_str(), "rb"), nullptr);  // a folder is no file
}

// ---- gzip --------------------------------------------------------------------

std::string sample_text(size_t n) {
    std::string out;
    // A fixed sequence, so the text is the same in each run. x >> 20 gives numbers up to 4095, and
    // a line ends where (x >> 8) % 5 is 0. The varied numbers keep the gzip data long enough for
    // the tests that cut or damage it.
    unsigned x = 12345;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        out += "word" + std::to_string(x >> 20) + ((x >> 8) % 5 ? " " : "\n");
    }
    out.resize(n);
    return out;
}

TEST_F(StreamTest, GzipHeaderFields) {
    const std::string text = sample_text(5000);
    TestGzipHeader all;
    all.extra = std::string("\x01\x02xy", 4);
    all.name = "original.txt";
    all.comment = "made by a test";
    all.header_crc = true;
    TestGzipHeader only_crc;
    only_crc.header_crc = true;
    TestGzipHeader only_name;
    only_name.name = "n";
    TestGzipHeader only_extra;
    only_extra.extra = std::string(300, 'e');
    TestGzipHeader only_comment;
    only_comment.comment = "c";
    // No optional field, then each one alone, then all together, so a mistake in skipping one
    // field cannot hide behind another.
    const TestGzipHeader headers[] = {TestGzipHeader(), only_extra, only_name, only_comment, only_crc, all};
    int i = 0;
    for (const TestGzipHeader &h : headers) {
        SCOPED_TRACE(i);
        std::string gz = test_gzip_bytes(text, h);
        // As a real file named without ".gz", and as an archive member.
        std::string base = tmp.path + "file" + std::to_string(i);
        test_write_file(base + ".gz", gz);
        std::string out;
        ASSERT_TRUE(test_stream_slurp(base.c_str(), &out));
        EXPECT_EQ(out, text);
        TestFolder t;
        test_use_roots(t.path + "xdg", t.path + "game");
        // The neighbours on both sides make a wrong member offset or length show up in the
        // unpacked text.
        ASSERT_TRUE(saf_write((t.path + "game/zzzz.saf").c_str(), {{"before", "x"}, {"m.gz", gz}, {"after", "y"}}));
        ASSERT_TRUE(test_stream_slurp("@m", &out));
        EXPECT_EQ(out, text);
        i++;
    }
}

TEST_F(StreamTest, BadGzipHeadersFailTheOpen) {
    std::string good = test_gzip_bytes("data");
    auto with = [&](size_t at, char byte) {
        std::string b = good;
        b[at] = byte;
        return b;
    };
    // The ten fixed bytes of a gzip header; the length is given because of the zero bytes inside.
    // Byte 3 holds the flags, and 8 announces a file name.
    const std::string header_only = std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10);
    TestGzipHeader huge_extra;
    huge_extra.extra = std::string(20000, 'e');  // does not fit in the first chunk
    // 9 bytes are one short of the fixed header. The name case lacks the zero byte that ends a
    // name. The extra field case sets flag 4 and gives the length 0xff 0x00, low byte first, so
    // 255 bytes are announced and 5 follow.
    const std::string cases[] = {
        "",
        good.substr(0, 9),
        with(0, 30),
        with(1, 0),
        with(2, 7),     // not deflate
        with(3, 32),    // unknown flag bits
        header_only + "name without its end",
        std::string(header_only).replace(3, 1, 1, 4) + std::string("\xff\x00short", 7),  // extra field too long
        test_gzip_bytes("data", huge_extra),
    };
    int i = 0;
    for (const std::string &bytes : cases) {
        std::string base = tmp.path + "bad" + std::to_string(i++);
        test_write_file(base + ".gz", bytes);
        EXPECT_EQ(stream_new(base.c_str(), "rb"), nullptr) << "case " << i - 1;
    }
}

TEST_F(StreamTest, GzipBlockReadsTruncationAndSeek) {
    const std::string text = sample_text(60000);
    std::string gz = test_gzip_bytes(text);
    test_write_file(tmp.path + "whole.gz", gz);
    Stream *s = stream_new((tmp.path + "whole").c_str(), "rb");
    ASSERT_TRUE(s);
    EXPECT_EQ(stream_getc(s), (unsigned char)text[0]);
    EXPECT_FALSE(stream_seek(s, 0));  // refused, and nothing changes
    std::vector<char> block(5000);
    ASSERT_EQ(stream_read(s, block.data(), 5000), 5000);  // more than one output buffer
    // Compared from offset 1, because stream_getc took the first byte; for the same reason the
    // position is 5001 and not 5000.
    EXPECT_EQ(std::string(block.data(), 5000), text.substr(1, 5000));
    EXPECT_EQ(stream_tell(s), 5001);
    stream_delete(s);

    // Cut in the middle: the inflatable prefix, then nothing.
    test_write_file(tmp.path + "cut.gz", gz.substr(0, gz.size() / 2));
    s = stream_new((tmp.path + "cut").c_str(), "rb");
    ASSERT_TRUE(s);
    // Ten bytes more than the whole text, so a short result comes from the cut file and not from
    // lack of room.
    std::vector<char> all(text.size() + 10);
    int got = stream_read(s, all.data(), (int)all.size());
    EXPECT_GT(got, 0);
    EXPECT_LT(got, (int)text.size());
    EXPECT_EQ(std::string(all.data(), got), text.substr(0, got));
    EXPECT_EQ(stream_read(s, all.data(), 10), 0);
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_EQ(stream_write(s, "x", 1), 0);  // gzip data is never written
    stream_delete(s);

    // Corrupt deflate data ends the data early instead of failing the open.
    std::string broken = gz;
    // Byte 200 lies well behind the header, so the open succeeds and the damage is met in the
    // deflate data.
    for (size_t i = 200; i < 260; i++) broken[i] = (char)0xff;
    test_write_file(tmp.path + "broken.gz", broken);
    s = stream_new((tmp.path + "broken").c_str(), "rb");
    ASSERT_TRUE(s);
    got = stream_read(s, all.data(), (int)all.size());
    // Damaged bits may unpack to wrong text before the error is noticed, so the test asks for a
    // difference and not for a correct prefix.
    EXPECT_NE(std::string(all.data(), got), text);
    EXPECT_EQ(stream_read(s, all.data(), 10), 0);
    stream_delete(s);
}

TEST_F(StreamTest, GzipMemberStopsAtItsSize) {
    // The member's compressed bytes end where the next member begins.
    const std::string text = sample_text(40000);
    std::string gz = test_gzip_bytes(text);
    // The last 8 bytes of gzip data are its checksum and length, so dropping 100 also drops 92
    // bytes of deflate data. The next member follows at once, and a reader that ran on into it
    // could add text that does not belong.
    ASSERT_TRUE(saf_write((game + "zzzz.saf").c_str(), {{"cut.gz", gz.substr(0, gz.size() - 100)}, {"next", gz}}));
    std::string out;
    ASSERT_TRUE(test_stream_slurp("@cut", &out));
    EXPECT_LT(out.size(), text.size());
    EXPECT_EQ(out, text.substr(0, out.size()));
}

// ---- rename ------------------------------------------------------------------

TEST_F(StreamTest, RenameNeverReplacesAFile) {
    test_write_file(home + "demo1.kvdemo", "first");
    test_write_file(home + "demo2.kvdemo", "second");
    // The result is 1 for a completed rename and 0 for a refused one. The target exists here, so
    // both files must keep their content.
    EXPECT_EQ(fs_rename("@demo1.kvdemo", "@demo2.kvdemo"), 0);
    EXPECT_EQ(test_read_file(home + "demo1.kvdemo"), "first");
    EXPECT_EQ(test_read_file(home + "demo2.kvdemo"), "second");

    EXPECT_EQ(fs_rename("@demo1.kvdemo", "@demo3.kvdemo"), 1);
    EXPECT_FALSE(test_file_exists(home + "demo1.kvdemo"));
    EXPECT_EQ(test_read_file(home + "demo3.kvdemo"), "first");

    std::string real = tmp.path + "real.txt";
    // The target may also be a plain path outside the roots, while the '@' name stands for the
    // file in home.
    EXPECT_EQ(fs_rename("@demo3.kvdemo", real.c_str()), 1);
    EXPECT_EQ(test_read_file(real), "first");
    EXPECT_EQ(fs_rename("@missing", "@other"), 0);
    EXPECT_EQ(fs_rename(real.c_str(), ("@" + std::string(600, 'x')).c_str()), 0);  // too long
}

// ---- the start-up data check ---------------------------------------------

class DataCheckTest : public StreamTest {
protected:
    // fs_expected_game_digest is a global pointer, so its value is kept here and put back in
    // TearDown; otherwise it would be left pointing into a destroyed fixture.
    const char *saved = nullptr;
    // Owns the text the global points to. It must live as long as the calls to fs_check_game_data,
    // which is why expect stores hex here before taking c_str.
    std::string expected;
    void SetUp() override {
        StreamTest::SetUp();
        saved = fs_expected_game_digest;
    }
    void TearDown() override {
        fs_expected_game_digest = saved;
        StreamTest::TearDown();
    }
    void expect(const std::string &hex) {
        expected = hex;
        fs_expected_game_digest = expected.c_str();
    }
};

TEST_F(DataCheckTest, DigestOfTheFirstMebibyte) {
    const size_t mib = 1048576;
    // 300000 bytes longer than the part that is digested, so that a change behind the limit can be
    // tried.
    std::string archive = sample_text(mib + 300000);
    expect(test_ripemd160_hex(archive.substr(0, mib)));
    EXPECT_EQ(fs_check_game_data(), 0);  // missing archive

    test_write_file(game + "zzzz.saf", archive);
    EXPECT_EQ(fs_check_game_data(), 1);
    fs_expected_game_digest = nullptr;
    EXPECT_EQ(fs_check_game_data(), 0);  // no expectation: never passes
    fs_expected_game_digest = expected.c_str();

    std::string changed = archive;
    // Index 1048575 is the last byte inside the digested part, so one flipped bit there must fail
    // the check. The flip at mib + 10 further down lies outside and must not matter.
    changed[mib - 1] ^= 1;
    test_write_file(game + "zzzz.saf", changed);
    EXPECT_EQ(fs_check_game_data(), 0);

    changed = archive;
    changed[mib + 10] ^= 1;
    test_write_file(game + "zzzz.saf", changed);
    EXPECT_EQ(fs_check_game_data(), 1);

    // A short archive is digested whole; either root may hold it.
    std::string small = "12 readme.txt\n-\nKavrix data\n";
    remove((game + "zzzz.saf").c_str());
    test_write_file(home + "zzzz.saf", small);
    expect(test_ripemd160_hex(small));
    EXPECT_EQ(fs_check_game_data(), 1);
}

TEST_F(DataCheckTest, LogGoesToTheHomeFolder) {
    const char *env = getenv("VEXA_LOGFILE");
    // Copied, because the pointer from getenv may no longer be good after unsetenv. At the end env
    // serves just to tell whether the variable was set.
    std::string saved_env = env ? env : "";
    // The variable has to be gone before the log is reset and the first message is written, since
    // the test expects lastlog.txt in home.
    unsetenv("VEXA_LOGFILE");
    vexa_log_reset_for_tests();
    expect(std::string(40, '0'));
    EXPECT_EQ(fs_check_game_data(), 0);
    mem_set_working_set();
    vexa_log(nullptr);
    std::string log = test_read_file(home + "lastlog.txt");
    EXPECT_NE(log.find("Setting working set range to "), std::string::npos) << log;
    EXPECT_NE(log.find("Working set successfully updated"), std::string::npos) << log;
    vexa_log_reset_for_tests();
    if (env) setenv("VEXA_LOGFILE", saved_env.c_str(), 1);
}

}  // namespace
