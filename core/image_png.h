// PNG through libpng over Stream: 8-bit colour pictures with their info text
// and custom mip levels, 16-bit grey height maps, and the writers for height
// maps and screenshots.
#pragma once

// Chain of 3 or 4 bytes per pixel (c). info receives the texts of the text
// chunks and the ".info" side file, concatenated (free() it), or null.
int image_read_png(const char *name, unsigned char **pixels, int *w, int *h, int *c, char **info);
// Grey samples, little-endian in memory, no chain.
int image_read_png_gray16(const char *name, unsigned short **samples, int *w, int *h);
int image_write_png_gray16(const char *name, const unsigned short *samples, int w, int h);
// Rows stored bottom row first (as GL reads them back) become an upright PNG.
int image_write_png_rgb_flipped(const char *name, const unsigned char *pixels, int w, int h);
