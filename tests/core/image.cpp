// Picture readers and writers: the mip chain, Q6/Q7 decoding, PPM/PGM maxima,
// PNG colour types written here with libpng itself, info texts and custom mip
// levels, 16-bit grey height images and the screenshot writer.
#include "core/image.h"
#include "core/image_png.h"
#include "core/stream.h"
#include "core/util.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Gives each test its own scratch folder. Googletest builds a new fixture object per test, so
// files left by one test can't be picked up by another; within a test, a repeated name replaces
// the earlier file.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array, and dir_
        // is copied from it only after the call.
        char pattern[] = "/tmp/kv_image_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(const char *name) const { return dir_ + "/" + name; }
    // Takes the length from the string's size and opens in binary mode, so zero bytes inside the
    // picture data reach the file unchanged. Returns the full path, which lets calls be nested in
    // the readers below.
    std::string write(const char *name, const std::string &bytes) const {
        std::string p = path(name);
        FILE *f = fopen(p.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return p;
    }
    std::string dir_;
};

// Reads a whole file through the stream reader of the given kind.
struct Picture {
    // Stays 0 when the stream can't be opened, so a missing file and a rejected one look the same
    // to the tests.
    int ok = 0;
    int w = 0, h = 0;
    // Left empty unless ok is set; further mip levels in the reader's buffer are not copied here.
    Bytes level0;  // w x h x c bytes
};

// The stream reader takes the magic word itself and picks the format. Its buffer also holds the
// smaller levels, so only the first w * h * 3 bytes are kept. The pointer starts as null, which
// makes the free at the end valid when nothing was returned.
Picture read_stream_rgb(const std::string &file) {
    Picture p;
    Stream *s = stream_new(file.c_str(), "rb");
    if (!s) return p;
    unsigned char *pixels = nullptr;
    p.ok = image_read_rgb_stream(s, &pixels, &p.w, &p.h);
    stream_delete(s);
    if (p.ok) p.level0.assign(pixels, pixels + (size_t)p.w * p.h * 3);
    free(pixels);
    return p;
}

// Unlike the other two helpers, this one consumes the magic word first and hands it to qimg_read,
// which then continues from the stream's position. c is the number of channels wanted in the
// result (3 or 4), independent of what the file stores.
Picture read_q(const std::string &file, int c) {
    Picture p;
    Stream *s = stream_new(file.c_str(), "rb");
    if (!s) return p;
    char magic[16] = "";
    unsigned char *pixels = nullptr;
    // The limit of 15 leaves room for the terminator in the 16-byte buffer. If no word can be
    // read, ok stays 0.
    if (stream_scanf(s, "%15s", magic) == 1) p.ok = qimg_read(magic, s, &pixels, &p.w, &p.h, c);
    stream_delete(s);
    if (p.ok) p.level0.assign(pixels, pixels + (size_t)p.w * p.h * c);
    free(pixels);
    return p;
}

// Grey pictures have one byte per sample, so the copied size has no channel factor.
Picture read_pgm(const std::string &file) {
    Picture p;
    Stream *s = stream_new(file.c_str(), "rb");
    if (!s) return p;
    unsigned char *pixels = nullptr;
    p.ok = pgm_read(s, &pixels, &p.w, &p.h);
    stream_delete(s);
    if (p.ok) p.level0.assign(pixels, pixels + (size_t)p.w * p.h);
    free(pixels);
    return p;
}

// Builds binary data that may contain zeros, which a plain literal passed as a C string would cut
// off. Values of 128 to 255 keep their bit pattern: 255 becomes the byte 0xFF.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back((char)v);
    return s;
}

// ---- mip chain ----

TEST(ImageMip, ChainSizesOfOddPictures) {
    // Each level halves both sides rounding down, but never below 1, until 1 x 1 is reached. So 5
    // x 3 goes to 2 x 1 and 1 x 1 (15 + 2 + 1 pixels), and in the last case 20 x 15 is followed by
    // 10 x 7, which gives the 70.
    struct Case {
        int w, h;
        size_t pixels;  // over all levels
    } cases[] = {
        {1, 1, 1},
        {5, 3, 15 + 2 + 1},
        {7, 1, 7 + 3 + 1},
        {1, 6, 6 + 3 + 1},
        {2, 2, 4 + 1},
        {3, 3, 9 + 1},
        {8, 4, 32 + 8 + 2 + 1},
        {640, 480, 307200 + 76800 + 19200 + 4800 + 1200 + 300 + 70 + 15 + 2 + 1},
    };
    for (const Case &c : cases) {
        // The size is exactly pixels times channels: no padding between rows or levels. The
        // offsets used throughout these tests depend on that.
        EXPECT_EQ(image_chain_bytes(c.w, c.h, 3), c.pixels * 3) << c.w << "x" << c.h;
        EXPECT_EQ(image_chain_bytes(c.w, c.h, 4), c.pixels * 4) << c.w << "x" << c.h;
    }
}

// The expected values are 22 / 4 = 5 and 30 / 4 = 7 on level 1, then 12 / 2 = 6 on level 2. A
// single 250 mixed into a block would raise its average far above these.
TEST(ImageMip, FiveByThreeDropsTheOddRowAndColumn) {
    // Level 0 holds x + 10 y in red; the trailing column 4 and row 2 carry 250
    // and must not reach level 1.
    const int w = 5, h = 3;
    Bytes chain(image_chain_bytes(w, h, 3), 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) chain[(y * w + x) * 3] = (x == 4 || y == 2) ? 250 : (unsigned char)(x + 10 * y);
    image_mips_rgb(chain.data(), w, h);
    // Levels follow each other directly, so level 1 starts 5 * 3 * 3 = 45 bytes in.
    const unsigned char *l1 = chain.data() + w * h * 3;  // 2 x 1
    EXPECT_EQ(l1[0], (0 + 1 + 10 + 11) / 4);
    EXPECT_EQ(l1[3], (2 + 3 + 12 + 13) / 4);
    const unsigned char *l2 = l1 + 2 * 3;  // 1 x 1 from the pair
    EXPECT_EQ(l2[0], (l1[0] + l1[3]) / 2);
}

// Colours are weighted by alpha so that nearly transparent pixels don't darken opaque ones: 200 *
// 255 / 258 gives 197 where a plain average would give 50. With all alphas 0 there is no weight to
// divide by, and the plain average is expected. The flag changes only the resulting alpha, from
// the average 258 / 4 = 64 to the largest, 255.
TEST(ImageMip, AlphaWeightedReduction) {
    struct Case {
        const char *what;
        unsigned char src[4][4];  // four RGBA pixels of a 2 x 2 level
        int flags;
        unsigned char expected[4];
    } cases[] = {
        {"alpha 0: plain average", {{10, 20, 30, 0}, {20, 30, 40, 0}, {30, 40, 50, 0}, {41, 50, 60, 0}}, 0,
         {25, 35, 45, 0}},
        {"opaque: plain average", {{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {41, 0, 0, 255}}, 0,
         {25, 0, 0, 255}},
        {"weighted by alpha", {{200, 0, 0, 255}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}, 0,
         {(200 * 255) / 258, 0, 0, 258 / 4}},
        {"max alpha", {{200, 0, 0, 255}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}, IMAGE_MIP_MAX_ALPHA,
         {(200 * 255) / 258, 0, 0, 255}},
    };
    for (const Case &c : cases) {
        Bytes chain(image_chain_bytes(2, 2, 4), 0);
        for (int i = 0; i < 4; i++) memcpy(&chain[i * 4], c.src[i], 4);
        // The reduced level is written straight behind its source in the same buffer. Here the
        // source is 4 pixels of 4 bytes, so the result occupies bytes 16 to 19.
        image_mip_next(chain.data(), 2, 2, 4, c.flags);
        EXPECT_EQ(Bytes(chain.begin() + 16, chain.begin() + 20), Bytes(c.expected, c.expected + 4)) << c.what;
    }
    // Along a line (one side 1): pairs.
    unsigned char line[4 * 3] = {100, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    // Two pixels of 4 bytes come first, so the result starts at byte 8. Its alpha is (255 + 0) / 2
    // = 127, while the colour keeps the opaque pixel's 100.
    image_mip_next(line, 2, 1, 4, 0);
    EXPECT_EQ(line[8], 100);  // only the opaque pixel counts
    EXPECT_EQ(line[11], 127);
    unsigned char clear[4 * 3] = {100, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0};
    // The vertical pair, with both alphas 0: the colour falls back to (100 + 50) / 2 = 75, and the
    // largest alpha is still 0.
    image_mip_next(clear, 1, 2, 4, IMAGE_MIP_MAX_ALPHA);
    EXPECT_EQ(clear[8], 75);
    EXPECT_EQ(clear[11], 0);
}

// ---- Q6 / Q7 ----

TEST_F(ImageTest, QDecodingTable) {
    // Each stored byte is added modulo 256 to a prediction for its channel. The first pixel
    // predicts 0, the rest of the first row uses the left pixel, the first column the one above,
    // and elsewhere it is left + above - above-left, clamped to 0..255 before the addition. For
    // example, 200 left of a stored 100 gives 300 - 256 = 44. Q6 stores three channels and Q7
    // four, whichever number the caller asks for.
    struct Case {
        const char *what;
        std::string file;
        int c;
        int w, h;
        Bytes level0;
    } cases[] = {
        {"one pixel", "Q6\n1 1\n" + bytes({10, 20, 30}), 3, 1, 1, {10, 20, 30}},
        {"left prediction", "Q6\n2 1\n" + bytes({10, 20, 30, 1, 1, 1}), 3, 2, 1, {10, 20, 30, 11, 21, 31}},
        {"above prediction", "Q6\n1 2\n" + bytes({10, 20, 30, 255, 1, 0}), 3, 1, 2, {10, 20, 30, 9, 21, 30}},
        // left 200, above 200, above-left 50: 350 clamps to 255.
        {"clamp high", "Q6\n2 2\n" + bytes({50, 0, 0, 150, 0, 0, 150, 0, 0, 0, 0, 0}), 3, 2, 2,
         {50, 0, 0, 200, 0, 0, 200, 0, 0, 255, 0, 0}},
        // left 10, above 10, above-left 200: -180 clamps to 0; byte 5 gives 5.
        {"clamp low", "Q6\n2 2\n" + bytes({200, 0, 0, 66, 0, 0, 66, 0, 0, 5, 0, 0}), 3, 2, 2,
         {200, 0, 0, 10, 0, 0, 10, 0, 0, 5, 0, 0}},
        {"wraps modulo 256", "Q6\n2 1\n" + bytes({200, 0, 0, 100, 0, 0}), 3, 2, 1, {200, 0, 0, 44, 0, 0}},
        // The file ends after the first pixel: missing bytes are 255 (= -1).
        {"missing bytes", "Q6\n3 1\n" + bytes({10, 20, 30}), 3, 3, 1, {10, 20, 30, 9, 19, 29, 8, 18, 28}},
        {"no pixel data at all", "Q6\n1 1\n", 3, 1, 1, {255, 255, 255}},
        {"comments", "Q6\n# made by hand\n2\n#\n1\n" + bytes({1, 2, 3, 1, 1, 1}), 3, 2, 1, {1, 2, 3, 2, 3, 4}},
        {"Q7 read as RGB drops alpha", "Q7\n2 1\n" + bytes({1, 2, 3, 4, 1, 1, 1, 1}), 3, 2, 1, {1, 2, 3, 2, 3, 4}},
        {"Q7 read as RGBA", "Q7\n2 1\n" + bytes({1, 2, 3, 4, 1, 1, 1, 1}), 4, 2, 1, {1, 2, 3, 4, 2, 3, 4, 5}},
        {"Q6 read as RGBA is opaque", "Q6\n2 1\n" + bytes({1, 2, 3, 1, 1, 1}), 4, 2, 1, {1, 2, 3, 255, 2, 3, 4, 255}},
    };
    for (const Case &c : cases) {
        Picture p = read_q(write("q.img", c.file), c.c);
        // Fatal, because the size and pixels compared next mean nothing after a failed read.
        ASSERT_EQ(p.ok, 1) << c.what;
        EXPECT_EQ(p.w, c.w) << c.what;
        EXPECT_EQ(p.h, c.h) << c.what;
        // Comparing whole vectors checks the length too, so a wrong channel count can't pass.
        EXPECT_EQ(p.level0, c.level0) << c.what;
    }
}

TEST_F(ImageTest, QRejectsBadHeaders) {
    // Covers absent, negative, zero and non-numeric sizes, a size of about 10^16 pixels, which no
    // int can hold, and a magic word that is neither Q6 nor Q7. The last one reaches qimg_read
    // because the helper passes on whatever word it finds.
    const char *files[] = {"Q6\n", "Q6\n-1 1\n", "Q6\n1 -1\n", "Q6\n0 1\n", "Q6\n1 0\n", "Q6\nx 1\n",
                           "Q6\n99999999 99999999\n", "Q8\n1 1\nabc"};
    for (const char *f : files) EXPECT_EQ(read_q(write("q.img", f), 3).ok, 0) << f;
}

// Reads the buffer directly, since the Picture helpers drop everything after level 0.
TEST_F(ImageTest, QChainIsFilled) {
    Stream *s = stream_new(write("q.img", "Q6\n2 1\n" + bytes({10, 0, 0, 20, 0, 0})).c_str(), "rb");
    ASSERT_NE(s, nullptr);
    unsigned char *pixels = nullptr;
    int w, h;
    ASSERT_EQ(image_read_rgb_stream(s, &pixels, &w, &h), 1);
    stream_delete(s);
    // Two RGB pixels take 6 bytes, so byte 6 is the red of level 1. The second pixel decodes to 10
    // + 20 = 30, which makes the average 20.
    EXPECT_EQ(pixels[6], (10 + 30) / 2);
    free(pixels);
}

// ---- PPM / PGM ----

TEST_F(ImageTest, PpmMaximaAndForms) {
    // Samples are scaled by 255 / maximum, so with a maximum of 15 a 7 becomes 119 and a 1 becomes
    // 17. The two forms treat a short file differently: missing P3 numbers count as -1, stored as
    // 255, while a P6 file that ends early is refused.
    struct Case {
        const char *what;
        std::string file;
        int ok;
        Bytes level0;
    } cases[] = {
        {"P6 maximum 255", "P6\n1 1\n255\n" + bytes({1, 128, 255}), 1, {1, 128, 255}},
        {"P6 maximum 15 scales 15 to 255", "P6\n1 1\n15\n" + bytes({15, 0, 7}), 1, {255, 0, 119}},
        {"P6 maximum 1", "P6 2 1 1\n" + bytes({1, 0, 1, 0, 1, 0}), 1, {255, 0, 255, 0, 255, 0}},
        {"P6 comments", "P6\n# a\n# b\n1\n# c\n1\n255\n" + bytes({9, 8, 7}), 1, {9, 8, 7}},
        {"P3", "P3\n2 1\n255\n1 2 3\n# mid\n4 5 6\n", 1, {1, 2, 3, 4, 5, 6}},
        {"P3 maximum 15", "P3 1 1 15 15 0 1", 1, {255, 0, 17}},
        {"P3 missing samples read -1", "P3 1 1 255 7", 1, {7, 255, 255}},
        {"maximum 0 is unreadable", "P6\n1 1\n0\n" + bytes({0, 0, 0}), 0, {}},
        {"maximum 256 is unreadable", "P3\n1 1\n256\n1 2 3\n", 0, {}},
        {"maximum 65535 is unreadable", "P6\n1 1\n65535\n" + bytes({0, 0, 0, 0, 0, 0}), 0, {}},
        {"negative width", "P6\n-1 1\n255\n", 0, {}},
        {"zero height", "P6\n1 0\n255\n", 0, {}},
        {"missing maximum", "P6\n1 1\n", 0, {}},
        {"P6 ends before its pixels", "P6\n2 1\n255\n" + bytes({1, 2, 3, 4}), 0, {}},
        {"PGM magic is not a colour picture", "P5\n1 1\n255\n" + bytes({1}), 0, {}},
        {"unknown magic", "P7\n1 1\n255\n" + bytes({1, 2, 3}), 0, {}},
    };
    for (const Case &c : cases) {
        Picture p = read_stream_rgb(write("p.ppm", c.file));
        EXPECT_EQ(p.ok, c.ok) << c.what;
        // The pixels are compared only when a picture was both expected and read, so one wrong
        // result is not reported twice.
        if (c.ok && p.ok) {
            EXPECT_EQ(p.level0, c.level0) << c.what;
        }
    }
}

// The same scaling as for colour (5 of 15 gives 85), with one sample per pixel. The last case
// mirrors the PPM test: each reader refuses the other's magic word.
TEST_F(ImageTest, PgmMaximaAndForms) {
    struct Case {
        const char *what;
        std::string file;
        int ok;
        Bytes samples;
    } cases[] = {
        {"P5", "P5\n3 1\n255\n" + bytes({0, 100, 255}), 1, {0, 100, 255}},
        {"P5 maximum 15", "P5\n2 1\n15\n" + bytes({15, 5}), 1, {255, 85}},
        {"P2", "P2\n# c\n2 2\n255\n1 2\n3 4\n", 1, {1, 2, 3, 4}},
        {"maximum 0", "P5\n1 1\n0\n" + bytes({0}), 0, {}},
        {"maximum 300", "P2\n1 1\n300\n1\n", 0, {}},
        {"short P5", "P5\n2 2\n255\n" + bytes({1, 2, 3}), 0, {}},
        {"colour magic", "P6\n1 1\n255\n" + bytes({1, 2, 3}), 0, {}},
    };
    for (const Case &c : cases) {
        Picture p = read_pgm(write("p.pgm", c.file));
        EXPECT_EQ(p.ok, c.ok) << c.what;
        if (c.ok && p.ok) {
            EXPECT_EQ(p.level0, c.samples) << c.what;
        }
    }
}

// ---- PNG ----

struct PngSpec {
    // The defaults describe a 2 x 2 picture of 8-bit RGB, so a test sets only what differs from
    // that.
    int w = 2, h = 2;
    int colour = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlace = false;
    std::vector<png_color> palette;
    std::vector<unsigned char> trns_alpha;  // palette transparency
    bool trns_gray = false;
    // Used only with trns_gray set: the one grey value that counts as fully transparent.
    png_uint_16 trns_gray_value = 0;
    // Texts for chunks in front of the pixel data and behind it; a reader meets the second group
    // only if it goes on to the end of the file.
    std::vector<std::string> text_before, text_after;
    // There must be h rows, because the writer loops over this list and not over h.
    std::vector<Bytes> rows;  // packed as the file stores them
};

// Writes the file with libpng directly, so the readers are tested against data that doesn't come
// from the project's own writer. It returns void because ASSERT_NE may only be used in such
// functions.
void write_test_png(const std::string &file, const PngSpec &spec) {
    FILE *f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks given, libpng reports an error by jumping back here, and setjmp then
    // returns non-zero.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not write " << file;
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, spec.w, spec.h, spec.depth, spec.colour,
                 spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), (int)spec.palette.size());
    if (!spec.trns_alpha.empty())
        png_set_tRNS(png, info, spec.trns_alpha.data(), (int)spec.trns_alpha.size(), nullptr);
    if (spec.trns_gray) {
        png_color_16 value = {};
        value.gray = spec.trns_gray_value;
        // Grey pictures mark transparency by one sample value instead of a table of alphas, hence
        // the null table and the count of 0.
        png_set_tRNS(png, info, nullptr, 0, &value);
    }
    std::vector<png_text> before;
    for (const std::string &t : spec.text_before) {
        png_text e = {};
        e.compression = PNG_TEXT_COMPRESSION_NONE;
        e.key = const_cast<char *>("Comment");
        // png_text has non-const pointers, but libpng copies the text in png_set_text and doesn't
        // change the original.
        e.text = const_cast<char *>(t.c_str());
        before.push_back(e);
    }
    if (!before.empty()) png_set_text(png, info, before.data(), (int)before.size());
    png_write_info(png, info);
    // Gives 7 passes for an Adam7 picture and 1 otherwise. libpng wants the full set of rows again
    // in each pass and picks the pixels it needs.
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; pass++)
        for (const Bytes &row : spec.rows) png_write_row(png, row.data());
    // A second info struct carries the trailing texts: png_write_end puts its chunks after the
    // pixels, whereas those in the first were written by png_write_info.
    png_infop end = png_create_info_struct(png);
    std::vector<png_text> after;
    for (const std::string &t : spec.text_after) {
        png_text e = {};
        // Compressed, unlike the leading texts, so the reader has to handle both kinds of text
        // chunk.
        e.compression = PNG_TEXT_COMPRESSION_zTXt;
        e.key = const_cast<char *>("Note");
        e.text = const_cast<char *>(t.c_str());
        after.push_back(e);
    }
    if (!after.empty()) png_set_text(png, end, after.data(), (int)after.size());
    png_write_end(png, end);
    png_destroy_info_struct(png, &end);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

struct PngResult {
    int ok = 0;
    int w = 0, h = 0, c = 0;
    // All mip levels, unlike Picture::level0.
    Bytes chain;
    std::string info;
    // Tells a file without any text apart from one whose text is empty.
    bool info_null = true;
};

PngResult read_png(const std::string &file) {
    PngResult r;
    unsigned char *pixels = nullptr;
    char *info = nullptr;
    r.ok = image_read_png(file.c_str(), &pixels, &r.w, &r.h, &r.c, &info);
    // The length comes from the returned size and channel count, so it also fits pictures whose
    // height shrinks when their custom levels are split off.
    if (r.ok) r.chain.assign(pixels, pixels + image_chain_bytes(r.w, r.h, r.c));
    if (info) {
        r.info = info;
        r.info_null = false;
    }
    free(pixels);
    free(info);
    return r;
}

TEST_F(ImageTest, PngColourTypes) {
    struct Case {
        const char *what;
        PngSpec spec;
        int c;
        Bytes level0;
    };
    std::vector<Case> cases;
    {
        PngSpec s;
        s.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
        cases.push_back({"RGB 8", s, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
        // Same rows and same expected pixels: the storage order must not show in the result.
        s.interlace = true;
        cases.push_back({"RGB 8 interlaced", s, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
    }
    {
        PngSpec s;
        s.w = 1;
        s.h = 1;
        s.colour = PNG_COLOR_TYPE_RGB_ALPHA;
        s.rows = {{9, 8, 7, 6}};
        cases.push_back({"RGBA 8", s, 4, {9, 8, 7, 6}});
    }
    {
        PngSpec s;
        s.w = 2;
        s.h = 1;
        s.colour = PNG_COLOR_TYPE_GRAY;
        s.rows = {{40, 200}};
        cases.push_back({"grey 8 to RGB", s, 3, {40, 40, 40, 200, 200, 200}});
        s.trns_gray = true;
        // Matches the first pixel, which therefore gets alpha 0; the other gets 255. The
        // transparency alone raises the channel count from 3 to 4.
        s.trns_gray_value = 40;
        cases.push_back({"grey with transparency reads as RGBA", s, 4, {40, 40, 40, 0, 200, 200, 200, 255}});
    }
    {
        PngSpec s;
        s.w = 3;
        s.h = 1;
        s.colour = PNG_COLOR_TYPE_GRAY;
        s.depth = 1;
        // Bits are packed from the top: 0xA0 is 1010 0000, of which the last five bits are
        // padding.
        s.rows = {{0xA0}};  // 1 0 1
        cases.push_back({"grey 1-bit expands", s, 3, {255, 255, 255, 0, 0, 0, 255, 255, 255}});
    }
    {
        PngSpec s;
        s.w = 2;
        s.h = 1;
        s.colour = PNG_COLOR_TYPE_GRAY_ALPHA;
        s.rows = {{10, 20, 30, 40}};
        cases.push_back({"grey with alpha", s, 4, {10, 10, 10, 20, 30, 30, 30, 40}});
    }
    {
        PngSpec s;
        s.w = 2;
        s.h = 1;
        s.colour = PNG_COLOR_TYPE_PALETTE;
        s.depth = 4;
        s.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        // The high half of the byte is the left pixel, so this is entry 2 followed by entry 1.
        s.rows = {{0x21}};
        cases.push_back({"palette 4-bit", s, 3, {7, 8, 9, 4, 5, 6}});
        // Shorter than the palette on purpose: entry 2 has no alpha of its own and counts as
        // opaque, while entry 1 becomes fully transparent.
        s.trns_alpha = {255, 0};
        cases.push_back({"palette with transparency", s, 4, {7, 8, 9, 255, 4, 5, 6, 0}});
    }
    {
        PngSpec s;
        s.w = 1;
        s.h = 1;
        s.depth = 16;
        s.rows = {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}};
        cases.push_back({"RGB 16 keeps the high bytes", s, 3, {0x12, 0xAB, 0xFF}});
    }
    for (const Case &c : cases) {
        std::string file = path("t.png");
        write_test_png(file, c.spec);
        PngResult r = read_png(file);
        ASSERT_EQ(r.ok, 1) << c.what;
        EXPECT_EQ(r.c, c.c) << c.what;
        EXPECT_EQ(r.w, c.spec.w) << c.what;
        EXPECT_EQ(r.h, c.spec.h) << c.what;
        // Only the front of the chain is compared, because smaller levels follow for pictures
        // larger than 1 x 1.
        EXPECT_EQ(Bytes(r.chain.begin(), r.chain.begin() + (long)c.level0.size()), c.level0) << c.what;
        EXPECT_TRUE(r.info_null) << c.what;
    }
}

TEST_F(ImageTest, PngChainAndInfoText) {
    PngSpec s;
    s.colour = PNG_COLOR_TYPE_RGB_ALPHA;
    s.rows = {{200, 0, 0, 255, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1}};
    s.text_before = {"one ", "two "};
    s.text_after = {"after "};
    std::string file = path("a.png");
    write_test_png(file, s);
    // The side file's name is the complete picture name plus ".info". Its text is appended to the
    // texts in the PNG with no separator, which is why those end in a space.
    write(("a.png.info"), "side [mip_max_alpha]");
    PngResult r = read_png(file);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.info, "one two after side [mip_max_alpha]");
    ASSERT_EQ(r.chain.size(), 20u);
    EXPECT_EQ(r.chain[16], 200 * 255 / 258);
    EXPECT_EQ(r.chain[19], 255);  // the max-alpha flag from the side file

    // Without the side file the flag is gone, and the same picture's level 1 alpha drops from 255
    // to 258 / 4 = 64.
    unlink(path("a.png.info").c_str());
    r = read_png(file);
    EXPECT_EQ(r.info, "one two after ");
    EXPECT_EQ(r.chain[19], 258 / 4);
}

TEST_F(ImageTest, PngCustomMipLevels) {
    // 8 x 12: level 0 is the top 8 x 8, 4 x 4 at rows 8-11 column 0, 2 x 2 at
    // rows 8-9 column 4, 1 x 1 at row 10 column 4. Red = x, green = y.
    PngSpec s;
    s.w = 8;
    s.h = 12;
    for (int y = 0; y < 12; y++) {
        Bytes row;
        // Colours record the position in the file, so a pixel of any level shows where it was
        // taken from.
        for (int x = 0; x < 8; x++) row.insert(row.end(), {(unsigned char)x, (unsigned char)y, 7});
        s.rows.push_back(row);
    }
    std::string file = path("m.png");
    write_test_png(file, s);
    write("m.png.info", "[mip_custom]");
    PngResult r = read_png(file);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.w, 8);
    EXPECT_EQ(r.h, 8);
    ASSERT_EQ(r.chain.size(), (64u + 16 + 4 + 1) * 3);
    // level_start is a byte offset and lw the width of that level. The levels start after 64, 64 +
    // 16 = 80 and 80 + 4 = 84 pixels.
    auto at = [&](size_t level_start, int lw, int x, int y) {
        const unsigned char *p = &r.chain[level_start + (size_t)(y * lw + x) * 3];
        return std::make_pair((int)p[0], (int)p[1]);
    };
    EXPECT_EQ(at(0, 8, 7, 7), std::make_pair(7, 7));
    EXPECT_EQ(at(64 * 3, 4, 0, 0), std::make_pair(0, 8));
    EXPECT_EQ(at(64 * 3, 4, 3, 3), std::make_pair(3, 11));
    EXPECT_EQ(at(80 * 3, 2, 0, 0), std::make_pair(4, 8));
    EXPECT_EQ(at(80 * 3, 2, 1, 1), std::make_pair(5, 9));
    EXPECT_EQ(at(84 * 3, 1, 0, 0), std::make_pair(4, 10));

    // A height not divisible into 2:1 keeps the picture and warns.
    s.h = 10;
    // The side file is still in place, so custom levels are requested again, now for 8 x 10.
    s.rows.resize(10);
    write_test_png(file, s);
    r = read_png(file);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.h, 10);
    // Adding 999 modulo 1000 steps back one slot without going negative: an index of 0 leads to
    // slot 999.
    const char *last = message_ring.lines[(message_ring.write_index + 999) % 1000];
    // Compares just the 47 characters up to the opening quote, since the path after it contains
    // the random folder name.
    EXPECT_EQ(strncmp(last, "Warning: Invalid height for custom MIP map in '", 47), 0) << last;
    EXPECT_EQ(r.chain[80 * 3], (0 + 1 + 0 + 1) / 4);  // level 1 computed
}

TEST_F(ImageTest, PngFailures) {
    PngSpec s;
    s.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    std::string file = path("t.png");
    write_test_png(file, s);
    FILE *f = fopen(file.c_str(), "rb");
    std::string whole;
    int ch;
    while ((ch = getc(f)) != EOF) whole.push_back((char)ch);
    fclose(f);

    EXPECT_EQ(read_png(path("missing.png")).ok, 0);
    EXPECT_EQ(read_png(write("x.png", "not a png at all")).ok, 0);
    // Eight bytes are the PNG signature alone, so the file passes for a PNG but has no header
    // chunk.
    EXPECT_EQ(read_png(write("x.png", whole.substr(0, 8))).ok, 0);
    EXPECT_EQ(read_png(write("x.png", whole.substr(0, whole.size() / 2))).ok, 0);
    std::string bad_crc = whole;
    // The signature takes 8 bytes, then IHDR has 4 of length, 4 of type and 13 of data, so its
    // checksum fills bytes 29 to 32 and the next chunk starts at 33.
    bad_crc[29] ^= 1;  // inside the IHDR checksum
    EXPECT_EQ(read_png(write("x.png", bad_crc)).ok, 0);

    // A text chunk claiming almost 2 GiB in a file of a hundred bytes fails
    // without that block ever being allocated (the peak size stays small).
    std::string huge = whole.substr(0, 33) + bytes({0x76, 0, 0, 0}) + "tEXtComment" + std::string(1, '\0') +
                       "[mip_custom]" + whole.substr(33);
    // The false length 0x76000000 is 1979711488 bytes, and the chunk sits right behind the header,
    // before the pixels.
    EXPECT_EQ(read_png(write("x.png", huge)).ok, 0);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss counts KiB and is the peak of the whole process, earlier tests included.
    // The bound is 1 GiB, well below the claimed length.
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "peak KiB";

    // A picture larger than the readers accept.
    size_t saved = image_max_pixels;
    // The limit is a global shared with the other tests and has to be put back. The check in
    // between is non-fatal so that the restoring line is reached even if it fails. The picture has
    // 4 pixels, one too many; reading it again afterwards shows that the limit was the cause.
    image_max_pixels = 3;
    EXPECT_EQ(read_png(file).ok, 0);
    image_max_pixels = saved;
    EXPECT_EQ(read_png(file).ok, 1);
}

TEST_F(ImageTest, Gray16RoundTripAndFileByteOrder) {
    const int w = 3, h = 2;
    // 0x1234 and 0x00FF change when their bytes are swapped, whereas 0 and 0xFFFF would hide such
    // a mistake.
    const unsigned short samples[w * h] = {0, 1, 0x1234, 0xFFFF, 0x8000, 0x00FF};
    std::string file = path("h.png");
    ASSERT_EQ(image_write_png_gray16(file.c_str(), samples, w, h), 1);

    unsigned short *back = nullptr;
    int bw = 0, bh = 0;
    ASSERT_EQ(image_read_png_gray16(file.c_str(), &back, &bw, &bh), 1);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    EXPECT_EQ(std::vector<unsigned short>(back, back + w * h), std::vector<unsigned short>(samples, samples + w * h));
    free(back);

    // The file holds 16-bit grey, big-endian as PNG requires.
    FILE *f = fopen(file.c_str(), "rb");
    // The round trip alone would still pass if writer and reader both swapped bytes wrongly.
    // Reading with libpng and no conversions shows the bytes as stored; the third sample is at
    // bytes 4 and 5, high byte first.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not read " << file;
        return;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    EXPECT_EQ(png_get_bit_depth(png, info), 16);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_GRAY);
    unsigned char row[w * 2];
    png_read_row(png, row, nullptr);
    EXPECT_EQ(row[4], 0x12);
    EXPECT_EQ(row[5], 0x34);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
}

TEST_F(ImageTest, Gray16FromOtherKinds) {
    struct Case {
        const char *what;
        PngSpec spec;
        std::vector<unsigned short> expected;
    };
    std::vector<Case> cases;
    {
        PngSpec s;
        s.w = 3;
        s.h = 1;
        s.colour = PNG_COLOR_TYPE_GRAY;
        s.rows = {{0, 1, 255}};
        // Widening multiplies by 257, so 1 becomes 257 and 255 reaches exactly 65535.
        cases.push_back({"8-bit grey widens", s, {0, 257, 65535}});
        s.colour = PNG_COLOR_TYPE_GRAY_ALPHA;
        s.rows = {{0, 9, 1, 9, 255, 9}};
        cases.push_back({"alpha is stripped", s, {0, 257, 65535}});
    }
    {
        PngSpec s;
        s.w = 2;
        s.h = 1;
        s.colour = PNG_COLOR_TYPE_RGB;
        // White and black give the same grey whatever weights the three channels have, so the test
        // doesn't depend on them.
        s.rows = {{255, 255, 255, 0, 0, 0}};
        cases.push_back({"RGB to grey", s, {65535, 0}});
        s.colour = PNG_COLOR_TYPE_PALETTE;
        s.palette = {{0, 0, 0}, {255, 255, 255}};
        s.rows = {{1, 0}};
        cases.push_back({"palette to grey", s, {65535, 0}});
    }
    for (const Case &c : cases) {
        std::string file = path("g.png");
        write_test_png(file, c.spec);
        unsigned short *samples = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(image_read_png_gray16(file.c_str(), &samples, &w, &h), 1) << c.what;
        EXPECT_EQ(std::vector<unsigned short>(samples, samples + w * h), c.expected) << c.what;
        free(samples);
    }
}

TEST_F(ImageTest, ScreenshotRowsAreUpright) {
    // Bottom row first in memory, as GL reads a frame back.
    const int w = 2, h = 3;
    unsigned char bottom_up[h][w * 3];
    // Rows hold 0..5, 10..15 and 20..25. No value occurs twice, so swapped rows or shifted pixels
    // show up.
    for (int y = 0; y < h; y++)
        for (int i = 0; i < w * 3; i++) bottom_up[y][i] = (unsigned char)(10 * y + i);
    std::string file = path("screenshot001.png");
    ASSERT_EQ(image_write_png_rgb_flipped(file.c_str(), &bottom_up[0][0], w, h), 1);
    PngResult r = read_png(file);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.c, 3);
    // Row 0 of the file must be row 2 in memory, the last one stored.
    for (int y = 0; y < h; y++)
        EXPECT_EQ(Bytes(r.chain.begin() + y * w * 3, r.chain.begin() + (y + 1) * w * 3),
                  Bytes(bottom_up[h - 1 - y], bottom_up[h - 1 - y] + w * 3))
            << "row " << y;

    // A folder in the way of the file: the writer fails.
    std::string blocked = path("dir.png");
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    EXPECT_EQ(image_write_png_rgb_flipped(blocked.c_str(), &bottom_up[0][0], w, h), 0);
    // A width of 0 must fail too, although the path itself can be written.
    EXPECT_EQ(image_write_png_rgb_flipped(file.c_str(), &bottom_up[0][0], 0, h), 0);
}

TEST_F(ImageTest, RgbaFileFromPngOrQ) {
    PngSpec s;
    s.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    std::string file = path("f.png");
    write_test_png(file, s);
    unsigned char *pixels = nullptr;
    int w, h;
    ASSERT_EQ(image_read_rgba_file(file.c_str(), &pixels, &w, &h), 1);
    EXPECT_EQ(Bytes(pixels, pixels + 8), Bytes({1, 2, 3, 255, 4, 5, 6, 255}));
    // Level 1 starts after 4 pixels of 4 bytes: red is 22 / 4 = 5, and the added alpha stays 255.
    EXPECT_EQ(pixels[16], (1 + 4 + 7 + 10) / 4);
    EXPECT_EQ(pixels[19], 255);
    free(pixels);

    std::string q = write("f.q", "Q6\n1 1\n" + bytes({5, 6, 7}));
    ASSERT_EQ(image_read_rgba_file(q.c_str(), &pixels, &w, &h), 1);
    EXPECT_EQ(Bytes(pixels, pixels + 4), Bytes({5, 6, 7, 255}));
    free(pixels);

    std::string ppm = write("f.ppm", "P6\n1 1\n255\n" + bytes({5, 6, 7}));
    // A valid picture for image_read_rgb_stream, but this reader accepts only PNG and the Q
    // formats.
    EXPECT_EQ(image_read_rgba_file(ppm.c_str(), &pixels, &w, &h), 0);
    EXPECT_EQ(image_read_rgba_file(path("none").c_str(), &pixels, &w, &h), 0);
}

}  // namespace
