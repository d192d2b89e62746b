// Picture formats: the mip-chain buffer every decoded colour picture uses,
// PPM/PGM (binary and text) and the game's own predictive Q6/Q7 format (PNG
// lives in core/image_png.h). All file access goes through Stream, so '@'
// names, archives and gzip work for every format.
#pragma once
#include <cstddef>

struct Stream;

// Mip flags: a reduced pixel takes the largest alpha of its sources instead
// of their average.
enum { IMAGE_MIP_MAX_ALPHA = 1 };

// Largest picture a reader accepts (pixels of level 0; each side at least 1).
// Fuzz targets lower it to keep runs fast.
extern size_t image_max_pixels;
// 1 when w x h is a picture the readers accept.
int image_size_ok(long long w, long long h);
// Bytes of a whole chain for a w x h picture of c bytes per pixel.
size_t image_chain_bytes(int w, int h, int c);

void image_mip_next(unsigned char *level, int w, int h, int c, int flags);
// Every smaller level of a chain from level 0, with the given flags.
void image_mips_fill(unsigned char *pixels, int w, int h, int c, int flags);
void image_mips_rgb(unsigned char *pixels, int w, int h);
void image_mips_rgba(unsigned char *pixels, int w, int h);

// Reads up to n bytes (any size) and returns how many arrived.
size_t image_stream_read(Stream *stream, void *buffer, size_t n);

// Readers return 1 and a block the caller frees with free(), or 0.
int ppm_read(const char *magic, Stream *stream, unsigned char **pixels, int *w, int *h);
int pgm_read(Stream *stream, unsigned char **pixels, int *w, int *h);
int qimg_read(const char *magic, Stream *stream, unsigned char **pixels, int *w, int *h, int c);
int image_read_rgb_stream(Stream *stream, unsigned char **pixels, int *w, int *h);
int image_read_rgba_file(const char *name, unsigned char **pixels, int *w, int *h);
