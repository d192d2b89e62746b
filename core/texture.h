// The texture manager: names to GL textures through a cache stamped with the
// asset generation, texture aliases (LINK files), animated textures (ANIM1
// files), power-of-two resampling and the texture reduction, the mip-chain
// upload with its border colour and compression, race-number plates, the
// texture-memory count, CPU-side RGBA images for the software ground path,
// and the purge of older generations at race resets.
#pragma once
#include <string>

// The GL texture name; 0 means none.
typedef unsigned int TextureId;

struct TextureRecord {
    TextureId id;
    int generation;    // 0 = permanent
    int bytes;         // texture memory counted when it was loaded
    char *info;        // PNG info text (free()), or null
    std::string name;  // as requested, without a leading '!'
};

struct TextureAlias {
    const char *name;    // interned
    const char *target;  // interned, or null for none
};

struct AnimImage {
    int width, height, channels;  // channels 3 or 4
    unsigned char *pixels;        // a whole mip chain (free())
};

struct AnimTexture {
    TextureId id;
    int frame_count;      // F > 0
    int current_image;
    int ticks_per_frame;  // T > 0
    int loop;
    int start_tick;
    int paused;
    int image_count;      // N > 0
    AnimImage *images;    // N
    int *frames;          // F image indices, each 0..N-1
};

struct ImageRecord {
    int width, height;
    int bytes_per_pixel;    // always 4
    unsigned char *pixels;  // RGBA mip chain (free())
    int generation;
    int byte_size;          // width x height x 4
    std::string name;
};

// Upload flags.
enum {
    TEX_REPEAT_S = 1,
    TEX_REPEAT_T = 2,
    TEX_COMPRESS = 4,
    TEX_NO_MIPS = 8,
};

// Raised by the race reset at every track change; stamps textures, CPU
// images and animations.
extern int asset_generation;
// Bytes of texture memory uploaded; the race reset zeroes it at a track
// change and logs it after each reset.
extern unsigned texture_memory;

// ANIM1 files are bounded so that a bad header cannot ask for more memory
// than any animation of the game needs.
enum {
    TEX_ANIM_MAX_FRAMES = 65536,
    TEX_ANIM_MAX_IMAGES = 4096,
};
// Largest total of image bytes one ANIM1 file may hold.
extern size_t tex_anim_max_bytes;

TextureId tex_load(const char *name);
// Name or info text of the cached texture with that id; null when none.
const char *tex_name(TextureId id);
const char *tex_info(TextureId id);

// 1 and an RGBA chain owned by the cache (valid until a purge), or 0.
int image_load(const char *name, unsigned char **pixels, int *w, int *h);
const char *image_name(const unsigned char *pixels);

// A new GL texture from a mip chain of c (3 or 4) bytes per pixel.
TextureId tex_upload(const unsigned char *pixels, int w, int h, int c, int flags);
TextureId tex_upload_mipmapped(const unsigned char *pixels, int w, int h, int c);
TextureId tex_upload_nomip(const unsigned char *pixels, int w, int h, int c);
// As tex_upload after resampling to power-of-two sides and dropping up to
// `reduction` top levels; the input stays the caller's.
TextureId tex_upload_pow2(const unsigned char *pixels, int w, int h, int c, int reduction, int flags);
// A chain with power-of-two sides and up to `reduction` top levels dropped.
// The input is consumed: the result is either it or a new block (free()).
unsigned char *image_make_pow2(unsigned char *pixels, int *w, int *h, int c, int reduction);
// The most common edge colour of level 0 binned to 8 levels per channel
// (RGBA out, 0..1); (0, 0, 0, 0) for c = 4.
void tex_border_colour(const unsigned char *pixels, int w, int h, int c, float out[4]);

// A race-number plate: colour1 where the plate is empty, colour2 under the
// digits (each channel 0..255).
TextureId tex_number_plate(const char *text, int w, int h, const float colour1[3], const float colour2[3]);

// Per drawn frame: each animation shows its image for the race tick.
void tex_anim_update(int tick);
void tex_anim_restart(TextureId id, int tick);
void tex_anim_pause(TextureId id);
// The animation of a texture, or null.
AnimTexture *tex_anim_find(TextureId id);

// Race reset: frees the entries of generations that are neither 0 nor current.
void tex_purge();

// Test hook: when set, uploads, deletions and animation frame changes go
// here instead of to GL, so the cache and file logic runs without a window.
// The upload hook returns the new id; memory is counted as uncompressed.
struct TexGlHooks {
    TextureId (*upload)(const unsigned char *pixels, int w, int h, int c, int flags);
    void (*remove)(TextureId id);
    void (*replace)(TextureId id, const unsigned char *pixels, int w, int h, int c);
};
extern const TexGlHooks *tex_gl_hooks;
// Test hook: frees every record, alias, animation and image and zeroes the
// generation and the memory counter.
void tex_reset_for_tests();
