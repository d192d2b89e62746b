// The mip-chain buffer and the stream picture readers: PPM and PGM (binary and
// text) and the game's own Q6/Q7 format, whose bytes are differences against a
// prediction from the left, upper and upper-left neighbours.
#include "core/image.h"

#include "core/image_png.h"
#include "core/stream.h"
#include "core/util.h"

#include <cstdlib>
#include <cstring>

// 8192 x 8192: well above any texture or height map of the game, and small
// enough that a chain of it is an ordinary allocation.
size_t image_max_pixels = (size_t)1 << 26;

namespace {

// Largest single side; keeps w x c and row offsets far inside int.
const long long kImageMaxSide = 1 << 20;

}  // namespace

// The side limit is tested first, so the product is at most 2^40 and can't overflow. With the
// default maximum, 1048576 x 64 is exactly 2^26 pixels and passes, while 1048576 x 65 does not.
int image_size_ok(long long w, long long h) {
    if (w < 1 || h < 1 || w > kImageMaxSide || h > kImageMaxSide) return 0;
    return (unsigned long long)w * (unsigned long long)h <= image_max_pixels ? 1 : 0;
}

// Levels lie back to back without padding, each side halved and rounded down but never below 1.
// The loop stops at 1 x 1, which the + 1 adds: 4 x 2 with 3 channels is 8 + 2 + 1 = 11 pixels, 33
// bytes.
size_t image_chain_bytes(int w, int h, int c) {
    size_t total = 0;
    size_t sw = (size_t)w, sh = (size_t)h;
    while (sw > 1 || sh > 1) {
        total += sw * sh;
        sw = sw / 2 ? sw / 2 : 1;
        sh = sh / 2 ? sh / 2 : 1;
    }
    return (total + 1) * (size_t)c;
}

// Writes the next smaller level directly behind this one, so the buffer must have room for it, as
// image_chain_bytes provides. An odd side loses its last column or row: 5 x 3 shrinks to 2 x 1.
void image_mip_next(unsigned char *level, int w, int h, int c, int flags) {
    if (w <= 1 && h <= 1) return;
    const size_t cc = (size_t)c;
    unsigned char *out = level + (size_t)w * (size_t)h * cc;
    const bool max_alpha = (flags & IMAGE_MIP_MAX_ALPHA) != 0;
    if (w > 1 && h > 1) {
        const int nw = w / 2, nh = h / 2;
        const size_t row = (size_t)w * cc;
        for (int y = 0; y < nh; y++) {
            for (int x = 0; x < nw; x++) {
                const unsigned char *p[4];
                p[0] = level + (size_t)(2 * y) * row + (size_t)(2 * x) * cc;
                p[1] = p[0] + cc;
                p[2] = p[0] + row;
                p[3] = p[2] + cc;
                unsigned char *o = out + ((size_t)y * (size_t)nw + (size_t)x) * cc;
                if (c == 4) {
                    int t = p[0][3] + p[1][3] + p[2][3] + p[3][3];
                    for (int k = 0; k < 3; k++) {
                        // Weighting by alpha keeps the colour of transparent pixels out of the
                        // result: a 200 with alpha 255 beside three pixels with alpha 0 gives 200
                        // * 255 / 255 = 200. The plain average handles t == 0, which would divide
                        // by zero, and 1020 (4 * 255), where both ways agree.
                        if (t == 0 || t == 1020) {
                            o[k] = (unsigned char)((p[0][k] + p[1][k] + p[2][k] + p[3][k]) / 4);
                        } else {
                            int weighted = p[0][k] * p[0][3] + p[1][k] * p[1][3] + p[2][k] * p[2][3] +
                                           p[3][k] * p[3][3];
                            o[k] = (unsigned char)(weighted / t);
                        }
                    }
                    // In the same example the averaged alpha is 63, while the maximum keeps 255,
                    // so thin opaque details don't fade in the small levels.
                    if (max_alpha) {
                        unsigned char a = p[0][3];
                        for (int i = 1; i < 4; i++)
                            if (p[i][3] > a) a = p[i][3];
                        o[3] = a;
                    } else {
                        o[3] = (unsigned char)(t / 4);
                    }
                } else {
                    for (size_t k = 0; k < cc; k++)
                        o[k] = (unsigned char)((p[0][k] + p[1][k] + p[2][k] + p[3][k]) / 4);
                }
            }
        }
        return;
    }
    // One side is 1: reduce along the line in pairs.
    const int n = (w > 1 ? w : h) / 2;
    // One loop serves rows and columns, because in an image one pixel wide the next row starts
    // just cc bytes on.
    for (int i = 0; i < n; i++) {
        const unsigned char *a = level + (size_t)(2 * i) * cc;
        const unsigned char *b = a + cc;
        unsigned char *o = out + (size_t)i * cc;
        if (c == 4) {
            int t = a[3] + b[3];
            for (int k = 0; k < 3; k++) {
                if (t == 0 || t == 510)
                    o[k] = (unsigned char)((a[k] + b[k]) / 2);
                else
                    o[k] = (unsigned char)((a[k] * a[3] + b[k] * b[3]) / t);
            }
            o[3] = max_alpha ? (a[3] > b[3] ? a[3] : b[3]) : (unsigned char)(t / 2);
        } else {
            for (size_t k = 0; k < cc; k++) o[k] = (unsigned char)((a[k] + b[k]) / 2);
        }
    }
}

void image_mips_fill(unsigned char *pixels, int w, int h, int c, int flags) {
    unsigned char *level = pixels;
    while (w > 1 || h > 1) {
        image_mip_next(level, w, h, c, flags);
        // Steps past the current level before halving, with the same rounding as
        // image_chain_bytes; if the two differed, levels would land in the wrong place or past the
        // end.
        level += (size_t)w * (size_t)h * (size_t)c;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
}

void image_mips_rgb(unsigned char *pixels, int w, int h) { image_mips_fill(pixels, w, h, 3, 0); }

void image_mips_rgba(unsigned char *pixels, int w, int h) { image_mips_fill(pixels, w, h, 4, 0); }

namespace {

// Comment lines ("# ...") may stand before every header number.
void pnm_skip_comments(Stream *s) {
    char hash[4];
    // The leading blank skips white space and the suppressed part takes the rest of the line. Only
    // the mark is counted, so a bare # still gives 1 and the loop goes on.
    while (stream_scanf(s, " %1[#]%*[^\n]", hash) == 1) {
    }
}

// A header number: comments, then a decimal; -1 when missing or negative.
int pnm_header_number(Stream *s) {
    pnm_skip_comments(s);
    int value = -1;
    if (stream_scanf(s, "%d", &value) != 1 || value < 0) return -1;
    return value;
}

// Width, height and (for PPM/PGM) the maximum of a header; 0 when any is
// missing, the size is unusable or the maximum is not 1..255.
int pnm_header(Stream *s, int *w, int *h, int *maximum) {
    int width = pnm_header_number(s);
    if (width < 0) return 0;
    int height = pnm_header_number(s);
    if (height < 0) return 0;
    // The Q6/Q7 reader passes null because its header has no maximum; reading one would eat
    // picture data.
    if (maximum) {
        int m = pnm_header_number(s);
        if (m < 1 || m > 255) return 0;
        *maximum = m;
    }
    if (!image_size_ok(width, height)) return 0;
    *w = width;
    *h = height;
    return 1;
}

}  // namespace

size_t image_stream_read(Stream *s, void *buffer, size_t n) {
    unsigned char *dst = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    while (done < n) {
        size_t want = n - done;
        // Pieces of at most 1 MiB keep the count within the int that stream_read takes. A short
        // piece ends the loop, and the caller sees a total below n.
        if (want > ((size_t)1 << 20)) want = (size_t)1 << 20;
        int got = stream_read(s, dst + done, (int)want);
        if (got <= 0) break;
        done += (size_t)got;
        if ((size_t)got < want) break;
    }
    return done;
}

namespace {

// The pixel samples of a PPM or PGM after its header, scaled to 0..255.
// A binary file that ends early is unreadable.
int pnm_body(Stream *s, bool binary, int maximum, unsigned char *dst, size_t n) {
    if (binary) {
        stream_getc(s);  // the single separator after the maximum
        if (image_stream_read(s, dst, n) != n) return 0;
        if (maximum != 255)
            for (size_t i = 0; i < n; i++) dst[i] = (unsigned char)(dst[i] * 255 / maximum);
        return 1;
    }
    for (size_t i = 0; i < n; i++) {
        pnm_skip_comments(s);
        int sample = -1;
        // A missing sample counts as -1, which a maximum of 255 turns into 255, so a text file
        // that ends early is still accepted, unlike a binary one.
        if (stream_scanf(s, "%d", &sample) != 1) sample = -1;
        // Out-of-range samples keep the low 8 bits of the scaled value.
        dst[i] = (unsigned char)((long long)sample * 255 / maximum);
    }
    return 1;
}

}  // namespace

// The caller has already read the magic word, so the stream stands just behind it. On success the
// caller owns the block and releases it with free(); on failure the outputs are left untouched.
int ppm_read(const char *magic, Stream *stream, unsigned char **pixels, int *w, int *h) {
    bool binary = strcmp(magic, "P6") == 0;
    if (!binary && strcmp(magic, "P3") != 0) return 0;
    int width, height, maximum;
    if (!pnm_header(stream, &width, &height, &maximum)) return 0;
    unsigned char *block = (unsigned char *)mem_alloc(image_chain_bytes(width, height, 3));
    if (!pnm_body(stream, binary, maximum, block, (size_t)width * (size_t)height * 3)) {
        free(block);
        return 0;
    }
    image_mips_rgb(block, width, height);
    *pixels = block;
    *w = width;
    *h = height;
    return 1;
}

int pgm_read(Stream *stream, unsigned char **pixels, int *w, int *h) {
    char magic[16] = "";
    if (stream_scanf(stream, "%15s", magic) != 1) return 0;
    bool binary = strcmp(magic, "P5") == 0;
    if (!binary && strcmp(magic, "P2") != 0) return 0;
    int width, height, maximum;
    if (!pnm_header(stream, &width, &height, &maximum)) return 0;
    size_t n = (size_t)width * (size_t)height;
    // One byte per pixel and no room for a mip chain, so image_mips_fill must not be run on this
    // block.
    unsigned char *block = (unsigned char *)mem_alloc(n);
    if (!pnm_body(stream, binary, maximum, block, n)) {
        free(block);
        return 0;
    }
    *pixels = block;
    *w = width;
    *h = height;
    return 1;
}

int qimg_read(const char *magic, Stream *stream, unsigned char **pixels, int *w, int *h, int c) {
    int fc;  // channels in the file
    if (strcmp(magic, "Q6") == 0)
        fc = 3;
    else if (strcmp(magic, "Q7") == 0)
        fc = 4;
    else
        return 0;
    if (c != 3 && c != 4) return 0;
    int width, height;
    if (!pnm_header(stream, &width, &height, nullptr)) return 0;
    stream_getc(stream);  // the one byte after the height

    const size_t cc = (size_t)c, fcc = (size_t)fc;
    const size_t row_bytes = (size_t)width * fcc;
    unsigned char *block = (unsigned char *)mem_alloc(image_chain_bytes(width, height, c));
    unsigned char *row = (unsigned char *)mem_alloc(row_bytes);
    // Q7 read as three channels still steps over the alpha byte through fcc; Q6 read as four gets
    // alpha 255 below.
    const int decoded = fc < c ? fc : c;  // channels that come from the file
    bool ended = false;
    for (int y = 0; y < height; y++) {
        // Bytes missing at the end of the file count as 255.
        size_t got = ended ? 0 : image_stream_read(stream, row, row_bytes);
        // As a difference, 255 means -1 modulo 256, so each missing byte decodes to one less than
        // its prediction, not to plain white. Once a row is short, later rows aren't read at all.
        if (got < row_bytes) {
            ended = true;
            memset(row + got, 255, row_bytes - got);
        }
        unsigned char *out = block + (size_t)y * (size_t)width * cc;
        const unsigned char *above = y > 0 ? out - (size_t)width * cc : out;
        for (int x = 0; x < width; x++) {
            const unsigned char *in = row + (size_t)x * fcc;
            unsigned char *o = out + (size_t)x * cc;
            for (int k = 0; k < decoded; k++) {
                int predicted;
                if (y == 0)
                    predicted = x == 0 ? 0 : o[k - c];
                else if (x == 0)
                    predicted = above[k];
                else {
                    // Left plus above minus upper-left continues the local slope: 100 + 120 - 90
                    // predicts 130. The neighbours are decoded output, so rows and pixels must be
                    // handled in this order.
                    predicted = o[k - c] + above[(size_t)x * cc + k] - above[(size_t)(x - 1) * cc + k];
                    predicted = predicted < 0 ? 0 : (predicted > 255 ? 255 : predicted);
                }
                // The sum wraps modulo 256, which lets a byte express a negative difference: 130 +
                // 250 = 380 is stored as 124, that is 130 - 6.
                o[k] = (unsigned char)(predicted + in[k]);
            }
            if (c == 4 && fc == 3) o[3] = 255;
        }
    }
    free(row);
    image_mips_fill(block, width, height, c, 0);
    *pixels = block;
    *w = width;
    *h = height;
    return 1;
}

int image_read_rgb_stream(Stream *stream, unsigned char **pixels, int *w, int *h) {
    char magic[16] = "";
    if (stream_scanf(stream, "%15s", magic) != 1) return 0;
    if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0) return ppm_read(magic, stream, pixels, w, h);
    if (strcmp(magic, "Q6") == 0 || strcmp(magic, "Q7") == 0) return qimg_read(magic, stream, pixels, w, h, 3);
    return 0;
}

// Tries PNG first, then opens the same name again as Q6/Q7; PPM isn't accepted here. The result
// has four channels, and the caller releases it with free().
int image_read_rgba_file(const char *name, unsigned char **pixels, int *w, int *h) {
    unsigned char *png = nullptr;
    int pw = 0, ph = 0, pc = 0;
    char *info = nullptr;
    if (image_read_png(name, &png, &pw, &ph, &pc, &info)) {
        free(info);
        if (pc == 4) {
            *pixels = png;
            *w = pw;
            *h = ph;
            return 1;
        }
        if (pc == 3) {
            // The smaller levels sit at other offsets with four channels, so only the first level
            // is copied and the rest are rebuilt from it.
            unsigned char *rgba = (unsigned char *)mem_alloc(image_chain_bytes(pw, ph, 4));
            size_t n = (size_t)pw * (size_t)ph;
            for (size_t i = 0; i < n; i++) {
                memcpy(rgba + 4 * i, png + 3 * i, 3);
                rgba[4 * i + 3] = 255;
            }
            free(png);
            image_mips_rgba(rgba, pw, ph);
            *pixels = rgba;
            *w = pw;
            *h = ph;
            return 1;
        }
        // Any other channel count is dropped, and the name goes on to the Q6/Q7 attempt.
        free(png);
    }
    Stream *s = stream_new(name, "rb");
    if (!s) return 0;
    char magic[16] = "";
    int ok = 0;
    if (stream_scanf(s, "%15s", magic) == 1 && (strcmp(magic, "Q6") == 0 || strcmp(magic, "Q7") == 0))
        ok = qimg_read(magic, s, pixels, w, h, 4);
    stream_delete(s);
    return ok;
}
