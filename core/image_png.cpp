// PNG reading and writing through libpng, with read and write callbacks over
// Stream. libpng reports errors by long-jumping back into the function that
// set the jump, so each job keeps everything it owns in one record outside
// that function and is cleaned up by its caller.
#include "core/image_png.h"

#include "core/image.h"
#include "core/stream.h"
#include "core/util.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void png_on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Warnings (odd chunks, CRC in ancillary data) do not stop a read.
void png_on_warning(png_structp, png_const_charp) {}

// A chunk may claim any length up to 2 GiB, and libpng allocates a text
// chunk's claimed length before reading it. No block a picture within the
// size limits needs comes near this (a row of the widest picture is 8 MiB).
const png_alloc_size_t kPngMaxBlock = (png_alloc_size_t)32 << 20;

png_voidp png_on_malloc(png_structp, png_alloc_size_t size) {
    return size <= kPngMaxBlock ? malloc(size) : nullptr;
}

void png_on_free(png_structp, png_voidp block) { free(block); }

void png_stream_read(png_structp png, png_bytep data, png_size_t n) {
    Stream *s = static_cast<Stream *>(png_get_io_ptr(png));
    if (image_stream_read(s, data, n) != n) png_error(png, "unexpected end of file");
}

void png_stream_write(png_structp png, png_bytep data, png_size_t n) {
    Stream *s = static_cast<Stream *>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < n) {
        size_t want = n - done;
        if (want > ((size_t)1 << 20)) want = (size_t)1 << 20;
        int put = stream_write(s, data + done, (int)want);
        if (put != (int)want) png_error(png, "write failed");
        done += want;
    }
}

void png_stream_flush(png_structp png) { stream_flush(static_cast<Stream *>(png_get_io_ptr(png))); }

struct PngReadJob {
    Stream *stream = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    png_bytep *rows = nullptr;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0, c = 0;
};

// Opens the file and checks the signature; 0 when it is not a PNG.
int png_job_open(PngReadJob *job, const char *name) {
    job->stream = stream_new(name, "rb");
    if (!job->stream) return 0;
    unsigned char signature[8];
    if (image_stream_read(job->stream, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) return 0;
    job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_on_error, png_on_warning, nullptr,
                                        png_on_malloc, png_on_free);
    if (!job->png) return 0;
    job->info = png_create_info_struct(job->png);
    job->end = png_create_info_struct(job->png);
    if (!job->info || !job->end) return 0;
    return 1;
}

void png_job_close(PngReadJob *job) {
    if (job->png) png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr, job->end ? &job->end : nullptr);
    free(job->rows);
    if (job->stream) stream_delete(job->stream);
    job->png = nullptr;
    job->rows = nullptr;
    job->stream = nullptr;
}

// The header, with our own size limits ahead of any allocation.
void png_job_header(PngReadJob *job, png_uint_32 *w, png_uint_32 *h, int *depth, int *colour) {
    png_set_read_fn(job->png, job->stream, png_stream_read);
    png_set_sig_bytes(job->png, 8);
    png_set_user_limits(job->png, 1u << 20, 1u << 20);
    png_set_chunk_malloc_max(job->png, kPngMaxBlock);
    png_set_chunk_cache_max(job->png, 1000);
    png_read_info(job->png, job->info);
    png_get_IHDR(job->png, job->info, w, h, depth, colour, nullptr, nullptr, nullptr);
    if (!image_size_ok(*w, *h)) png_error(job->png, "picture too large");
    job->w = (int)*w;
    job->h = (int)*h;
}

// Level 0 of an 8-bit RGB or RGBA chain. Returns 1, or 0 through libpng's jump.
int png_job_read_colour(PngReadJob *job) {
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_uint_32 w, h;
    int depth, colour;
    png_job_header(job, &w, &h, &depth, &colour);
    int c = (colour & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    if (png_get_valid(job->png, job->info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(job->png);
        c = 4;
    }
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
    if (depth == 16) png_set_strip_16(job->png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(job->png);
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    // The rows must be exactly what the buffer holds, whatever the file says.
    if (png_get_channels(job->png, job->info) != c || png_get_bit_depth(job->png, job->info) != 8 ||
        png_get_rowbytes(job->png, job->info) != (size_t)w * (size_t)c)
        png_error(job->png, "unexpected row layout");
    job->c = c;
    job->pixels = (unsigned char *)mem_alloc(image_chain_bytes(job->w, job->h, c));
    job->rows = (png_bytep *)mem_alloc(sizeof(png_bytep) * h);
    for (png_uint_32 y = 0; y < h; y++) job->rows[y] = job->pixels + (size_t)y * w * (size_t)c;
    png_read_image(job->png, job->rows);
    png_read_end(job->png, job->end);
    return 1;
}

// 16-bit grey samples, little-endian; 8-bit rows are widened afterwards.
int png_job_read_gray16(PngReadJob *job) {
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_uint_32 w, h;
    int depth, colour;
    png_job_header(job, &w, &h, &depth, &colour);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
    if (depth == 16) png_set_swap(job->png);
    if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(job->png);
    // Palette pictures are colour too once expanded.
    if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray(job->png, PNG_ERROR_ACTION_NONE, -1.0, -1.0);
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    int out_depth = png_get_bit_depth(job->png, job->info);
    if (png_get_channels(job->png, job->info) != 1 || (out_depth != 8 && out_depth != 16) ||
        png_get_rowbytes(job->png, job->info) != (size_t)w * (size_t)(out_depth / 8))
        png_error(job->png, "unexpected row layout");
    job->c = out_depth / 8;
    job->pixels = (unsigned char *)mem_alloc((size_t)w * h * 2);
    job->rows = (png_bytep *)mem_alloc(sizeof(png_bytep) * h);
    for (png_uint_32 y = 0; y < h; y++) job->rows[y] = job->pixels + (size_t)y * w * 2;
    png_read_image(job->png, job->rows);
    return 1;
}

void png_collect_text(png_structp png, png_infop info, std::string *out) {
    png_textp text = nullptr;
    int count = 0;
    if (png_get_text(png, info, &text, &count) > 0 && text)
        for (int i = 0; i < count; i++)
            if (text[i].text) out->append(text[i].text);
}

void png_append_side_file(const char *name, std::string *out) {
    std::string side = std::string(name) + ".info";
    Stream *s = stream_new(side.c_str(), "rb");
    if (!s) return;
    char buffer[4096];
    int got;
    while ((got = stream_read(s, buffer, (int)sizeof buffer)) > 0) out->append(buffer, (size_t)got);
    stream_delete(s);
}

// The custom levels of a W x (3D/2) picture: level 0 on top, the smaller
// levels packed below it. Returns the new chain, or null when a level would
// not lie inside the picture.
unsigned char *png_custom_mips(const unsigned char *picture, int width, int height, int c) {
    const int d = 2 * height / 3;
    // Walk the layout once to check that every level lies inside the picture.
    for (int pass = 0; pass < 2; pass++) {
        unsigned char *chain = pass ? (unsigned char *)mem_alloc(image_chain_bytes(width, d, c)) : nullptr;
        unsigned char *out = chain;
        int lw = width, lh = d, row = 0, col = 0;
        for (;;) {
            if (row + lh > height || col + lw > width) return nullptr;
            if (pass) {
                for (int y = 0; y < lh; y++) {
                    memcpy(out, picture + ((size_t)(row + y) * (size_t)width + (size_t)col) * (size_t)c,
                           (size_t)lw * (size_t)c);
                    out += (size_t)lw * (size_t)c;
                }
            }
            if (lw == 1 && lh == 1) break;
            if (row + lh < height)
                row += lh;
            else
                col += lw;
            lw = lw / 2 ? lw / 2 : 1;
            lh = lh / 2 ? lh / 2 : 1;
        }
        if (pass) return chain;
    }
    return nullptr;
}

struct PngWriteJob {
    Stream *stream = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep *rows = nullptr;
};

int png_job_write(PngWriteJob *job, int w, int h, int depth, int colour, int transforms) {
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_set_write_fn(job->png, job->stream, png_stream_write, png_stream_flush);
    png_set_IHDR(job->png, job->info, (png_uint_32)w, (png_uint_32)h, depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(job->png, job->info, job->rows);
    png_write_png(job->png, job->info, transforms, nullptr);
    return 1;
}

// rows_of fills one row pointer per PNG row.
template <typename RowOf>
int png_write_file(const char *name, int w, int h, int depth, int colour, int transforms, RowOf rows_of) {
    if (!image_size_ok(w, h)) return 0;
    PngWriteJob job;
    job.stream = stream_new(name, "wb");
    if (!job.stream) return 0;
    int ok = 0;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_on_error, png_on_warning);
    if (job.png) job.info = png_create_info_struct(job.png);
    if (job.png && job.info) {
        job.rows = (png_bytep *)mem_alloc(sizeof(png_bytep) * (size_t)h);
        for (int y = 0; y < h; y++) job.rows[y] = rows_of(y);
        ok = png_job_write(&job, w, h, depth, colour, transforms);
    }
    if (job.png) png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
    free(job.rows);
    stream_delete(job.stream);
    return ok;
}

}  // namespace

int image_read_png(const char *name, unsigned char **pixels, int *w, int *h, int *c, char **info) {
    PngReadJob job;
    int ok = png_job_open(&job, name) && png_job_read_colour(&job);
    std::string text;
    if (ok) {
        png_collect_text(job.png, job.info, &text);
        png_collect_text(job.png, job.end, &text);
    }
    png_job_close(&job);
    if (!ok) {
        free(job.pixels);
        return 0;
    }
    png_append_side_file(name, &text);

    int flags = text.find("[mip_max_alpha]") != std::string::npos ? IMAGE_MIP_MAX_ALPHA : 0;
    unsigned char *chain = job.pixels;
    int height = job.h;
    bool custom = false;
    if (text.find("[mip_custom]") != std::string::npos) {
        unsigned char *levels = (job.h * 2) % 3 == 0 ? png_custom_mips(job.pixels, job.w, job.h, job.c) : nullptr;
        if (levels) {
            free(job.pixels);
            chain = levels;
            height = 2 * job.h / 3;
            custom = true;
        } else {
            console_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
        }
    }
    if (!custom) image_mips_fill(chain, job.w, height, job.c, flags);

    *pixels = chain;
    *w = job.w;
    *h = height;
    *c = job.c;
    if (info) {
        if (text.empty()) {
            *info = nullptr;
        } else {
            *info = (char *)mem_alloc(text.size() + 1);
            memcpy(*info, text.c_str(), text.size() + 1);
        }
    }
    return 1;
}

int image_read_png_gray16(const char *name, unsigned short **samples, int *w, int *h) {
    PngReadJob job;
    int ok = png_job_open(&job, name) && png_job_read_gray16(&job);
    png_job_close(&job);
    if (!ok) {
        free(job.pixels);
        return 0;
    }
    if (job.c == 1) {
        // 8-bit values v become samples v x 257; widen each row from its end.
        for (int y = 0; y < job.h; y++) {
            unsigned char *row = job.pixels + (size_t)y * (size_t)job.w * 2;
            for (int x = job.w - 1; x >= 0; x--) {
                unsigned char v = row[x];
                row[2 * x] = v;
                row[2 * x + 1] = v;
            }
        }
    }
    *samples = reinterpret_cast<unsigned short *>(job.pixels);
    *w = job.w;
    *h = job.h;
    return 1;
}

int image_write_png_gray16(const char *name, const unsigned short *samples, int w, int h) {
    if (!samples) return 0;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(samples);
    return png_write_file(name, w, h, 16, PNG_COLOR_TYPE_GRAY, PNG_TRANSFORM_SWAP_ENDIAN, [&](int y) {
        return const_cast<png_bytep>(bytes + (size_t)y * (size_t)w * 2);
    });
}

int image_write_png_rgb_flipped(const char *name, const unsigned char *pixels, int w, int h) {
    if (!pixels) return 0;
    return png_write_file(name, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_TRANSFORM_IDENTITY, [&](int y) {
        return const_cast<png_bytep>(pixels + (size_t)(h - 1 - y) * (size_t)w * 3);
    });
}
