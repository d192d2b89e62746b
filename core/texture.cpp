// The texture manager: the texture, alias, animation and CPU-image caches
// with their generations, the LINK and ANIM1 readers, power-of-two
// resampling, the texture reduction, the GL upload of mip chains and the
// purge that the race reset runs. Game thread only.
#include "core/texture.h"

#include "core/font.h"
#include "core/glcaps.h"
#include "core/image.h"
#include "core/image_png.h"
#include "core/stream.h"
#include "core/util.h"
#include "shell/options.h"

#include <GL/gl.h>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Cached textures and CPU images are stamped with this number when they load, and a cache hit from
// an older generation is stamped again. tex_purge drops records that are neither 0 nor current.
// Because it starts at 0, whatever is loaded before it is first raised stays through every purge.
int asset_generation = 0;
// tex_upload adds to this level by level. tex_load reads it before and after its upload and stores
// the difference in the record, so that a later hit can add the same amount again. Deleting a
// texture does not subtract anything.
unsigned texture_memory = 0;
// 1 << 28 is 268435456 bytes, or 256 MiB.
size_t tex_anim_max_bytes = (size_t)1 << 28;
const TexGlHooks *tex_gl_hooks = nullptr;

namespace {

const char *const kWhiteName = "@colors/white.png";

// Lists of pointers, set up on first use.
DynArray texture_list, alias_list, anim_list, image_list;

// An elem_size of 0 marks a list that has not been set up. Code that reads count or data directly
// must have passed the list through here first.
DynArray *list_ready(DynArray *list) {
    if (list->elem_size == 0) dynarray_init(list, (int)sizeof(void *));
    return list;
}

// Nothing records which type a list holds, so T must match the pointers that were added to it.
template <typename T>
T *list_at(DynArray *list, int i) {
    void **slot = (void **)dynarray_get(list_ready(list), i);
    return slot ? (T *)*slot : nullptr;
}

// 1 when the pointer made it into the list.
int list_add(DynArray *list, void *p) {
    list_ready(list);
    // Success is judged by whether the count grew. When it did not, the caller still owns p and
    // has to free it.
    int before = list->count;
    dynarray_append(list, &p);
    return list->count > before;
}

// Closes the gap and keeps the order. With 5 entries and i = 1, the 3 pointers behind it move down
// one slot. Only the pointer goes, so the caller frees the object beforehand.
void list_remove_at(DynArray *list, int i) {
    if (i < 0 || i >= list->count) return;
    char *base = (char *)list->data;
    size_t size = (size_t)list->elem_size;
    memmove(base + (size_t)i * size, base + (size_t)(i + 1) * size, (size_t)(list->count - 1 - i) * size);
    list->count--;
}

int verbose() { return debug_level > 0; }

// A power of two has a single bit set, so n & (n - 1) clears it to 0: 64 & 63 is 0, while 96 & 95
// leaves 64. Zero and negative sizes are refused first.
int is_pow2(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Smallest power of two not below n: 300 gives 512, 256 stays 256. The stop at 1 << 30 keeps the
// shift within int.
int next_pow2(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

// One mip step for one side, held at 1 so that a long picture still ends at 1x1: 8x2 goes to 4x1,
// 2x1, 1x1. The upload loops rely on reaching exactly that size.
int half(int n) { return n / 2 ? n / 2 : 1; }

// Exact match first; failing that, the first match ignoring case, with the
// warning that tells a data author the name is spelt differently.
template <typename T>
T *cache_find(DynArray *list, const char *name) {
    list_ready(list);
    for (int i = 0; i < list->count; i++) {
        T *r = list_at<T>(list, i);
        if (r->name == name) return r;
    }
    for (int i = 0; i < list->count; i++) {
        T *r = list_at<T>(list, i);
        // The record found here is used as it is, so a different spelling adds no second copy. The
        // warning comes again on each such lookup.
        if (strcasecmp(r->name.c_str(), name) == 0) {
            console_printf("Warning: case mismatch on '%.900s'", name);
            return r;
        }
    }
    return nullptr;
}

// Calls visit(x, y) for the whole top and bottom rows and the left and
// right columns of a w x h picture; corners (and a single row or column)
// come twice, as the border-colour count expects.
template <typename Visit>
void for_each_edge_pixel(int w, int h, Visit visit) {
    for (int x = 0; x < w; x++) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int y = 0; y < h; y++) {
        visit(0, y);
        visit(w - 1, y);
    }
}

// Wrapping is chosen by markers in the file name, found anywhere in it. "road-hrepeat.png" repeats
// horizontally only, because "-repeat." needs the dash directly before the r.
int flags_from_name(const char *name) {
    int flags = 0;
    if (strstr(name, "-hrepeat.")) flags |= TEX_REPEAT_S;
    if (strstr(name, "-vrepeat.")) flags |= TEX_REPEAT_T;
    if (strstr(name, "-repeat.")) flags |= TEX_REPEAT_S | TEX_REPEAT_T;
    return flags;
}

// A new chain of W x H (powers of two) from level 0 of a w x h chain by
// nearest sampling.
unsigned char *resample(const unsigned char *pixels, int w, int h, int c, int W, int H) {
    // Room for the whole chain is taken at once. Only level 0 is sampled from the source; the
    // smaller levels are then made from the new level 0. The caller frees the result.
    unsigned char *out = (unsigned char *)mem_alloc(image_chain_bytes(W, H, c));
    const size_t cc = (size_t)c;
    for (int y = 0; y < H; y++) {
        // Multiplying in long long avoids int overflow, and rounding down keeps the source row
        // below h: for 300 rows stretched to 512, row 511 reads 511 * 300 / 512 = 299.
        size_t sy = (size_t)((long long)y * h / H);
        for (int x = 0; x < W; x++) {
            size_t sx = (size_t)((long long)x * w / W);
            memcpy(out + ((size_t)y * (size_t)W + (size_t)x) * cc, pixels + (sy * (size_t)w + sx) * cc, cc);
        }
    }
    image_mips_fill(out, W, H, c, 0);
    return out;
}

// Bytes to step past up to `reduction` top levels, as long as both sides stay
// above 128; updates the sides.
size_t reduction_offset(int *w, int *h, int c, int reduction) {
    // For 512x256 with 4 channels and a reduction of 2, the first step skips 524288 bytes and
    // leaves 256x128. The second is refused because 128 is not above 128. A reduction of 0 or less
    // skips nothing.
    size_t offset = 0;
    for (int skipped = 0; skipped < reduction && *w > 128 && *h > 128; skipped++) {
        offset += (size_t)*w * (size_t)*h * (size_t)c;
        *w = half(*w);
        *h = half(*h);
    }
    return offset;
}

// Clears errors left by earlier calls, so that a following glGetError speaks for the calls made in
// between.
void gl_drain_errors() {
    // Bounded: a lost context may report an error on every call.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
}

// Converts every level of an RGB chain, not just the first; n is the pixel count of all levels
// together. The input is freed, so the caller must continue with the returned block.
unsigned char *widen_to_rgba(unsigned char *pixels, int w, int h) {
    size_t n = image_chain_bytes(w, h, 3) / 3;
    unsigned char *out = (unsigned char *)mem_alloc(n * 4);
    for (size_t i = 0; i < n; i++) {
        out[4 * i] = pixels[3 * i];
        out[4 * i + 1] = pixels[3 * i + 1];
        out[4 * i + 2] = pixels[3 * i + 2];
        out[4 * i + 3] = 255;
    }
    free(pixels);
    return out;
}

// Frees the first image_count images, so that count must cover each one whose pixels are stored.
// The GL texture is left alone; its lifetime belongs to the texture record.
void anim_free(AnimTexture *a) {
    for (int i = 0; i < a->image_count; i++) free(a->images[i].pixels);
    delete[] a->images;
    delete[] a->frames;
    delete a;
}

void gl_delete(TextureId id) {
    if (tex_gl_hooks && tex_gl_hooks->remove) {
        tex_gl_hooks->remove(id);
        return;
    }
    GLuint name = id;
    glDeleteTextures(1, &name);
}

// Puts every level of an image's chain into an existing texture.
void gl_replace(TextureId id, const AnimImage &img) {
    // The texture must already have this size and all its levels, since glTexSubImage2D overwrites
    // storage without creating it. anim_read ensures that by demanding equal size and depth for
    // all images of an animation.
    if (tex_gl_hooks && tex_gl_hooks->replace) {
        tex_gl_hooks->replace(id, img.pixels, img.width, img.height, img.channels);
        return;
    }
    GLenum format = img.channels == 4 ? GL_RGBA : GL_RGB;
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Rows are packed without padding. A 2-pixel RGB row is 6 bytes, and GL's default alignment of
    // 4 would step 8 bytes and shear the picture. The attribute push and pop confine the change to
    // this upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, id);
    const unsigned char *p = img.pixels;
    int w = img.width, h = img.height;
    for (int level = 0;; level++) {
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, p);
        if (w == 1 && h == 1) break;
        p += (size_t)w * (size_t)h * (size_t)img.channels;
        w = half(w);
        h = half(h);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopClientAttrib();
}

// Cuts the tail before the head, in place. For " a.png\r\n" the length first drops to 6, then 6
// bytes move down, the terminator among them. A text of blanks alone becomes empty.
void trim(char *text) {
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = 0;
    size_t start = 0;
    while (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' || text[start] == '\n') start++;
    if (start) memmove(text, text + start, n - start + 1);
}

// The picture of a texture file whose magic word has been read: Q7, Q6 and
// PPM from the stream, anything else (or a failed read) as a PNG by name.
// Closes the stream. A PNG sets *png and gives its info text.
int picture_read(Stream *s, const char *magic, const char *name, unsigned char **pixels, int *w, int *h, int *c,
                 char **info, bool *png) {
    bool read = false;
    if (strcmp(magic, "Q7") == 0 || strcmp(magic, "Q6") == 0) {
        *c = magic[1] == '7' ? 4 : 3;
        read = qimg_read(magic, s, pixels, w, h, *c) != 0;
    } else if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0) {
        *c = 3;
        read = ppm_read(magic, s, pixels, w, h) != 0;
    }
    // The stream is finished with on every path here: the PNG reader takes the file name instead
    // of the stream.
    stream_delete(s);
    *png = !read;
    if (read) return 1;
    return image_read_png(name, pixels, w, h, c, info);
}

// LINK: the rest of the file names the texture to use instead.
TextureId link_load(Stream *s, const std::string &name) {
    char target[1024];
    // One byte is held back for the terminator, and a zero or negative result gives an empty
    // target.
    int n = stream_read(s, target, 1023);
    target[n > 0 ? n : 0] = 0;
    stream_delete(s);
    trim(target);
    // A chain of links that comes back to this name stops at white.
    TextureAlias *alias = new TextureAlias{string_intern(name.c_str()), kWhiteName};
    // The alias has to be listed before the target is loaded, because the nested tex_load finds it
    // there and so ends a cycle.
    if (!list_add(&alias_list, alias)) {
        delete alias;
        alias = nullptr;
    }
    // If A links to B and B links back to A, loading A lists A as white and loads B, which lists B
    // as white and asks for A. That request now resolves to white, and its id comes back through
    // both calls.
    TextureId id = tex_load(target);
    if (!id) {
        // The alias already leads to white for every later load; give the
        // same texture now, so the first load does not differ from the rest.
        id = tex_load(kWhiteName);
    }
    // The provisional white target is replaced by the name of the texture that was finally
    // reached. tex_load follows a single alias step, so a chain has to be flattened here to work
    // from the cache. If no record carries the id, the alias keeps white.
    if (alias && id) {
        for (int i = 0; i < texture_list.count; i++) {
            TextureRecord *r = list_at<TextureRecord>(&texture_list, i);
            if (r->id == id) {
                alias->target = string_intern(r->name.c_str());
                break;
            }
        }
    }
    return id;
}

// ANIM1: a frame table and its images, inline Q7 pictures or named PNG files.
// Returns the new animation (not yet listed), or null with the stream closed.
AnimTexture *anim_read(Stream *s, int flags) {
    int F = 0, N = 0, T = 0, loop = 0;
    AnimTexture *a = nullptr;
    // The header holds the frame count, image count, ticks per frame and loop flag. All limits are
    // checked before anything is allocated, and T > 0 also protects the division in
    // tex_anim_update.
    bool ok = stream_scanf(s, "%d %d %d %d", &F, &N, &T, &loop) == 4 && F > 0 && N > 0 && T > 0 &&
              F <= TEX_ANIM_MAX_FRAMES && N <= TEX_ANIM_MAX_IMAGES;
    if (ok) {
        a = new AnimTexture();
        a->frame_count = F;
        a->ticks_per_frame = T;
        a->loop = loop;
        a->frames = new int[F];
        // The trailing parentheses zero the entries, so images not yet read have null pixels.
        a->images = new AnimImage[N]();
        // Each frame entry is an index into images and is later used without another check, so one
        // outside 0..N-1 rejects the file.
        for (int i = 0; ok && i < F; i++)
            ok = stream_scanf(s, "%d ", &a->frames[i]) == 1 && a->frames[i] >= 0 && a->frames[i] < N;
    }
    for (int i = 0; ok && i < N; i++) {
        char word[16] = "";
        AnimImage img = {0, 0, 4, nullptr};
        if (stream_scanf(s, "%15s", word) == 1 && strcmp(word, "Q7") == 0) {
            if (!qimg_read(word, s, &img.pixels, &img.width, &img.height, 4)) {
                console_printf("Error reading .seq frame %d", i);
                ok = false;
                break;
            }
        } else if (strcmp(word, "PNG") == 0) {
            char file[1024];
            // The rest of the line is the file name; trim then removes the blank before it and the
            // line end.
            if (!stream_gets(s, file, (int)sizeof file)) {
                console_print("EOF while reading .seq");
                ok = false;
                break;
            }
            trim(file);
            char *info = nullptr;
            if (!image_read_png(file, &img.pixels, &img.width, &img.height, &img.channels, &info)) {
                console_printf("Can't read %.900s", file);
                ok = false;
                break;
            }
            free(info);
        } else {
            console_printf("Error reading .seq frame %d", i);
            ok = false;
            break;
        }
        // The image is stored and counted before its size is compared, so that anim_free also
        // releases one that fails the checks below.
        a->images[i] = img;
        a->image_count = i + 1;
        const AnimImage &first = a->images[0];
        // All images share one GL texture, which gl_replace overwrites in place, so they must
        // agree in size and channels.
        if (img.width != first.width || img.height != first.height) {
            console_print("Width/height mismatch reading .seq");
            ok = false;
        } else if (img.channels != first.channels) {
            console_print("Depth mismatch reading .seq");
            // Dividing the limit avoids overflowing N * bytes. A 1024x1024 RGBA chain is 5592404
            // bytes, so at most 48 such images pass; a single chain above the limit gives 0 and is
            // refused. Checking the first image is enough, as the others must match it.
            ok = false;
        } else if (i == 0 && (size_t)N > tex_anim_max_bytes / image_chain_bytes(img.width, img.height, img.channels)) {
            ok = false;  // more image memory than any animation needs
        }
    }
    stream_delete(s);
    if (!ok) {
        if (a) anim_free(a);
        return nullptr;
    }
    a->image_count = N;
    // The texture is created with the image of frame 0, and current_image must name it, or
    // tex_anim_update would skip a needed change or make a needless one.
    a->current_image = a->frames[0];
    const AnimImage &img = a->images[a->current_image];
    a->id = tex_upload(img.pixels, img.width, img.height, img.channels, flags);
    return a;
}

}  // namespace

// Linear search by id. The text belongs to the record and dies with it. tex_purge takes a null
// result to mean that the texture is gone.
const char *tex_name(TextureId id) {
    list_ready(&texture_list);
    for (int i = 0; i < texture_list.count; i++) {
        TextureRecord *r = list_at<TextureRecord>(&texture_list, i);
        if (r->id == id) return r->name.c_str();
    }
    return nullptr;
}

// Null can mean either that the id has no record or that its file carried no info text.
const char *tex_info(TextureId id) {
    list_ready(&texture_list);
    for (int i = 0; i < texture_list.count; i++) {
        TextureRecord *r = list_at<TextureRecord>(&texture_list, i);
        if (r->id == id) return r->info;
    }
    return nullptr;
}

// The name goes through the aliases, then the cache, then the file, whose first word selects the
// reader. A leading '!' turns the reduction off but is not part of the key, so "!x" and "x" share
// one record, with the size given by whichever loaded first. Returns 0 on failure.
TextureId tex_load(const char *requested) {
    if (!requested) return 0;
    int reduction = model_texture_reduction;
    if (requested[0] == '!') {
        reduction = 0;
        requested++;
    }
    std::string name = requested;
    list_ready(&alias_list);
    // Aliases are matched exactly and followed once, without looking up the target as another
    // alias. A null target leaves the name as it is.
    for (int i = 0; i < alias_list.count; i++) {
        TextureAlias *a = list_at<TextureAlias>(&alias_list, i);
        if (name == a->name) {
            if (a->target) name = a->target;
            break;
        }
    }
    if (TextureRecord *hit = cache_find<TextureRecord>(&texture_list, name.c_str())) {
        // The new stamp saves the record from the next purge. Its bytes are added again because
        // the counter restarts at a track change while the texture stays loaded. Permanent records
        // keep generation 0.
        if (hit->generation != 0 && hit->generation != asset_generation) {
            hit->generation = asset_generation;
            texture_memory += (unsigned)hit->bytes;
        }
        return hit->id;
    }

    Stream *s = stream_new(name.c_str(), "rb");
    if (!s) {
        if (verbose()) console_printf("Can't open texture \"%.900s\"", name.c_str());
        return 0;
    }
    char magic[16] = "";
    if (stream_scanf(s, "%15s", magic) != 1) {
        stream_delete(s);
        return 0;
    }
    // link_load takes over the stream and closes it. The link gets an alias rather than a texture
    // record of its own.
    if (strcmp(magic, "LINK") == 0) return link_load(s, name);

    int flags = flags_from_name(name.c_str());
    unsigned before = texture_memory;
    TextureId id = 0;
    char *info = nullptr;
    AnimTexture *anim = nullptr;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0, c = 0;
    if (strcmp(magic, "ANIM1") == 0) {
        anim = anim_read(s, flags);
        if (!anim) return 0;
        // anim_read has already uploaded the first image, so no resampling or reduction applies to
        // animations.
        id = anim->id;
        w = anim->images[0].width;
        h = anim->images[0].height;
    } else {
        bool png = false;
        if (!picture_read(s, magic, name.c_str(), &pixels, &w, &h, &c, &info, &png)) return 0;
        // The compression setting applies to PNG pictures only.
        if (png) {
            // The order decides: the info text may ask for compression, setting 0 then cancels it
            // and setting 2 forces it. Other values leave the choice to the picture.
            if (info && strstr(info, "[compress]")) flags |= TEX_COMPRESS;
            if (texture_compression == 0) flags &= ~TEX_COMPRESS;
            if (texture_compression == 2) flags |= TEX_COMPRESS;
        }
        id = tex_upload_pow2(pixels, w, h, c, reduction, flags);
        free(pixels);
    }
    // w and h are still the file's own sizes, since tex_upload_pow2 received copies.
    if (!is_pow2(w) || !is_pow2(h)) console_printf("Warning: Non power of 2 texture '%.950s'", name.c_str());

    // An animation that cannot be listed is dropped, and its texture stays usable as a still
    // picture.
    if (anim && !list_add(&anim_list, anim)) anim_free(anim);
    // The record takes ownership of info. If it cannot be listed, the id is still returned, but
    // the texture is uncached and tex_purge will not find it.
    TextureRecord *r = new TextureRecord{id, asset_generation, (int)(texture_memory - before), info, name};
    if (!list_add(&texture_list, r)) {
        free(r->info);
        delete r;
    }
    return id;
}

// The CPU counterpart of tex_load: same '!' prefix, generations and picture readers, but no
// aliases, links or animations. The outputs are written only on success, and the pixels belong to
// the cache.
int image_load(const char *requested, unsigned char **out_pixels, int *out_w, int *out_h) {
    if (!requested) return 0;
    int reduction = model_texture_reduction;
    if (requested[0] == '!') {
        reduction = 0;
        requested++;
    }
    if (ImageRecord *hit = cache_find<ImageRecord>(&image_list, requested)) {
        if (hit->generation != 0 && hit->generation != asset_generation) hit->generation = asset_generation;
        *out_pixels = hit->pixels;
        *out_w = hit->width;
        *out_h = hit->height;
        return 1;
    }
    Stream *s = stream_new(requested, "rb");
    if (!s) {
        if (verbose()) console_printf("Can't open texture \"%.900s\"", requested);
        return 0;
    }
    char magic[16] = "";
    if (stream_scanf(s, "%15s", magic) != 1) {
        stream_delete(s);
        return 0;
    }
    unsigned char *pixels = nullptr;
    int w = 0, h = 0, c = 0;
    char *info = nullptr;
    bool png = false;
    int read = picture_read(s, magic, requested, &pixels, &w, &h, &c, &info, &png);
    free(info);
    if (!read) return 0;
    // Sizes are settled first, while the chain still has c channels; w and h change here, and the
    // widening and the record depend on the new values.
    pixels = image_make_pow2(pixels, &w, &h, c, reduction);
    if (c == 3) pixels = widen_to_rgba(pixels, w, h);
    ImageRecord *r = new ImageRecord{w, h, 4, pixels, asset_generation, w * h * 4, requested};
    *out_pixels = pixels;
    *out_w = w;
    *out_h = h;
    if (!list_add(&image_list, r)) {
        // The picture is still handed out, uncached, when the list is full.
        delete r;
    }
    return 1;
}

// Compares addresses, so only a pointer handed out by image_load and still cached gives a name.
const char *image_name(const unsigned char *pixels) {
    list_ready(&image_list);
    for (int i = 0; i < image_list.count; i++) {
        ImageRecord *r = list_at<ImageRecord>(&image_list, i);
        if (r->pixels == pixels) return r->name.c_str();
    }
    return nullptr;
}

void tex_border_colour(const unsigned char *pixels, int w, int h, int c, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (c != 3 || w < 1 || h < 1) return;
    static int counts[512];
    memset(counts, 0, sizeof counts);
    for_each_edge_pixel(w, h, [&](int x, int y) {
        const unsigned char *p = pixels + ((size_t)y * (size_t)w + (size_t)x) * 3;
        // Each channel falls into a bin 0..7, and the three bins form one index 0..511. Pure red
        // gives 7 * 64 = 448, which is unpacked below to (1, 0, 0). Only 255 itself reaches bin 7;
        // 254 gives 6.
        counts[(p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255]++;
    });
    // A later bin must have a strictly higher count to win, so ties go to the lowest index.
    int best = 0;
    for (int i = 1; i < 512; i++)
        if (counts[i] > counts[best]) best = i;
    out[0] = (float)(best / 64) / 7.0f;
    out[1] = (float)(best / 8 % 8) / 7.0f;
    out[2] = (float)(best % 8) / 7.0f;
}

// The pixels must hold a full chain down to 1x1, level after level without gaps, unless
// TEX_NO_MIPS is set; then level 0 is enough.
TextureId tex_upload(const unsigned char *pixels, int w, int h, int c, int flags) {
    const bool mips = !(flags & TEX_NO_MIPS);
    if (tex_gl_hooks && tex_gl_hooks->upload) {
        TextureId id = tex_gl_hooks->upload(pixels, w, h, c, flags);
        // The counter follows the same level sizes as the GL path, so the byte counts in records
        // work with hooks too.
        for (int lw = w, lh = h;; lw = half(lw), lh = half(lh)) {
            texture_memory += (unsigned)((size_t)lw * (size_t)lh * (size_t)c);
            if (!mips || (lw == 1 && lh == 1)) break;
        }
        return id;
    }
    const bool compress = (flags & TEX_COMPRESS) && gl_caps.major > 1;
    GLint internal = c == 4 ? (compress ? GL_COMPRESSED_RGBA : GL_RGBA) : (compress ? GL_COMPRESSED_RGB : GL_RGB);
    GLenum format = c == 4 ? GL_RGBA : GL_RGB;
    const bool repeat_s = flags & TEX_REPEAT_S, repeat_t = flags & TEX_REPEAT_T;

    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // Plain clamping is set first so that a valid mode remains if the driver rejects edge clamping
    // below.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
    // Edge clamping is newer than plain clamping; where the driver refuses
    // it, point sampling keeps the border from bleeding in.
    gl_drain_errors();
    if (!repeat_s) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!repeat_t) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The error queue was emptied just before, so an error here comes from the edge clamping
    // calls. With both directions repeating, neither call is made and linear filtering stays.
    bool clamp_failed = glGetError() != GL_NO_ERROR;
    // Without mips the filter must not be a mipmap one: GL treats a texture lacking the levels its
    // filter needs as incomplete.
    GLint min_filter = clamp_failed ? (mips ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST)
                                    : (mips ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    float border[4];
    tex_border_colour(pixels, w, h, c, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const unsigned char *p = pixels;
    int lw = w, lh = h;
    // Walks the packed levels. For 4x2 RGB they start at bytes 0, 24 and 30, and the loop ends
    // after the 1x1 level.
    for (int level = 0;; level++) {
        glTexImage2D(GL_TEXTURE_2D, level, internal, lw, lh, 0, format, GL_UNSIGNED_BYTE, p);
        GLint compressed = 0, size = 0;
        // Only a level the driver really compressed has a compressed size;
        // asking for it otherwise is an error and reads as garbage.
        if (compress) glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &compressed);
        if (compressed) glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        texture_memory += compressed && size > 0 ? (unsigned)size : (unsigned)((size_t)lw * (size_t)lh * (size_t)c);
        if (!mips || (lw == 1 && lh == 1)) break;
        p += (size_t)lw * (size_t)lh * (size_t)c;
        lw = half(lw);
        lh = half(lh);
    }
    glPopClientAttrib();
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

TextureId tex_upload_mipmapped(const unsigned char *pixels, int w, int h, int c) {
    return tex_upload(pixels, w, h, c, 0);
}

TextureId tex_upload_nomip(const unsigned char *pixels, int w, int h, int c) {
    return tex_upload(pixels, w, h, c, TEX_NO_MIPS);
}

// A 300x200 picture with reduction 1 is resampled to 512x256 and uploaded from its second level,
// 256x128. The copy exists only when a side needed changing; otherwise resampled stays null and
// free does nothing.
TextureId tex_upload_pow2(const unsigned char *pixels, int w, int h, int c, int reduction, int flags) {
    unsigned char *resampled = nullptr;
    if (!is_pow2(w) || !is_pow2(h)) {
        int W = next_pow2(w), H = next_pow2(h);
        resampled = resample(pixels, w, h, c, W, H);
        pixels = resampled;
        w = W;
        h = H;
    }
    size_t offset = reduction_offset(&w, &h, c, reduction);
    TextureId id = tex_upload(pixels + offset, w, h, c, flags);
    free(resampled);
    return id;
}

unsigned char *image_make_pow2(unsigned char *pixels, int *w, int *h, int c, int reduction) {
    if (!is_pow2(*w) || !is_pow2(*h)) {
        int W = next_pow2(*w), H = next_pow2(*h);
        unsigned char *resampled = resample(pixels, *w, *h, c, W, H);
        free(pixels);
        pixels = resampled;
        *w = W;
        *h = H;
    }
    size_t offset = reduction_offset(w, h, c, reduction);
    if (offset == 0) return pixels;
    // The kept levels move to a block of their own, because a pointer into the middle of the old
    // one could not be passed to free. This also releases the memory of the dropped levels.
    size_t bytes = image_chain_bytes(*w, *h, c);
    unsigned char *tail = (unsigned char *)mem_alloc(bytes);
    memcpy(tail, pixels + offset, bytes);
    free(pixels);
    return tail;
}

TextureId tex_number_plate(const char *text, int w, int h, const float colour1[3], const float colour2[3]) {
    if (w < 1 || h < 1) return 0;
    size_t bytes = image_chain_bytes(w, h, 4);
    unsigned char *pixels = (unsigned char *)mem_alloc(bytes);
    // Starts the whole chain as white with zero alpha, ready for the text to be drawn on level 0.
    for (size_t i = 0; i < bytes; i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
        pixels[i + 3] = 0;
    }
    // Black digits: the remap below turns 255 into colour1 and 0 into colour2.
    text_raster_rgba(pixels, w, h, 0.0f, 0.0f, 0.0f, 1.0f, text ? text : "");
    for (size_t i = 0; i < (size_t)w * (size_t)h * 4; i += 4) {
        for (int k = 0; k < 3; k++) {
            // Blends between the colours by brightness: with colour1 at 200 and colour2 at 20, a
            // value of 51 gives 20 + 180 * 51 / 255 = 56. Alpha is not touched.
            float v = colour2[k] + (colour1[k] - colour2[k]) * (float)pixels[i + k] / 255.0f;
            v = v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
            pixels[i + k] = (unsigned char)(v + 0.5f);
        }
    }
    // The smaller levels are derived after the remap, so they carry the plate's colours.
    image_mips_rgba(pixels, w, h);
    // Transparent edges on every level, so that clamped sampling fades out
    // at the plate's rim instead of smearing the last texel.
    unsigned char *level = pixels;
    for (int lw = w, lh = h; lw >= 1 && lh >= 1; lw /= 2, lh /= 2) {
        for_each_edge_pixel(lw, lh, [&](int x, int y) {
            unsigned char *p = level + ((size_t)y * (size_t)lw + (size_t)x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = 0;
        });
        level += (size_t)lw * (size_t)lh * 4;
    }
    TextureId id = tex_upload(pixels, w, h, 4, 0);
    free(pixels);
    return id;
}

// Null for a still texture, which turns restart and pause into no-ops for such ids.
AnimTexture *tex_anim_find(TextureId id) {
    list_ready(&anim_list);
    for (int i = 0; i < anim_list.count; i++) {
        AnimTexture *a = list_at<AnimTexture>(&anim_list, i);
        if (a->id == id) return a;
    }
    return nullptr;
}

void tex_anim_update(int tick) {
    if (tick < 0) return;
    list_ready(&anim_list);
    for (int i = 0; i < anim_list.count; i++) {
        AnimTexture *a = list_at<AnimTexture>(&anim_list, i);
        if (a->paused) continue;
        // Taken in long long so that the subtraction cannot overflow. A start in the future counts
        // as frame 0.
        long long since = (long long)tick - a->start_tick;
        long long frame = (since > 0 ? since : 0) / a->ticks_per_frame;
        // With 4 frames of 5 ticks started at 100, tick 127 gives 27 / 5 = 5: looping shows frame
        // 1, otherwise the last frame, 3, stays. The frame comes from the tick itself, so skipped
        // updates cause no drift.
        frame = a->loop ? frame % a->frame_count : (frame < a->frame_count ? frame : a->frame_count - 1);
        int image = a->frames[frame];
        // Neighbouring frames may use the same image, so the upload happens only when the image
        // differs.
        if (image != a->current_image) {
            gl_replace(a->id, a->images[image]);
            a->current_image = image;
        }
    }
}

// Moves the start and clears a pause; the picture itself changes at the next tex_anim_update.
void tex_anim_restart(TextureId id, int tick) {
    if (AnimTexture *a = tex_anim_find(id)) {
        a->start_tick = tick;
        a->paused = 0;
    }
}

// Freezes the image now shown. tex_anim_restart lifts the pause and begins again at the first
// frame.
void tex_anim_pause(TextureId id) {
    if (AnimTexture *a = tex_anim_find(id)) a->paused = 1;
}

void tex_purge() {
    list_ready(&texture_list);
    // Runs from the end so that a removal shifts only entries already visited.
    for (int i = texture_list.count - 1; i >= 0; i--) {
        TextureRecord *r = list_at<TextureRecord>(&texture_list, i);
        if (r->generation == 0 || r->generation == asset_generation) continue;
        if (verbose()) console_printf("deleting tid %d (%.900s)", (int)r->id, r->name.c_str());
        gl_delete(r->id);
        free(r->info);
        delete r;
        list_remove_at(&texture_list, i);
    }
    list_ready(&image_list);
    for (int i = image_list.count - 1; i >= 0; i--) {
        ImageRecord *r = list_at<ImageRecord>(&image_list, i);
        if (r->generation == 0 || r->generation == asset_generation) continue;
        if (verbose()) console_printf("deleting image %.900s", r->name.c_str());
        free(r->pixels);
        delete r;
        list_remove_at(&image_list, i);
    }
    list_ready(&anim_list);
    // Animations have no generation of their own and go when their texture record is gone, so this
    // loop must follow the texture loop, which also deleted the GL texture. Aliases survive the
    // purge, being just names that can be loaded again.
    for (int i = anim_list.count - 1; i >= 0; i--) {
        AnimTexture *a = list_at<AnimTexture>(&anim_list, i);
        if (tex_name(a->id)) continue;
        if (verbose()) console_printf("deleting anim %d for tid %d", i, (int)a->id);
        anim_free(a);
        list_remove_at(&anim_list, i);
    }
}

// Frees the CPU side only and makes no gl_delete call, so neither GL nor the remove hook hears of
// the dropped textures.
void tex_reset_for_tests() {
    for (int i = 0; i < list_ready(&texture_list)->count; i++) {
        TextureRecord *r = list_at<TextureRecord>(&texture_list, i);
        free(r->info);
        delete r;
    }
    for (int i = 0; i < list_ready(&alias_list)->count; i++) delete list_at<TextureAlias>(&alias_list, i);
    for (int i = 0; i < list_ready(&anim_list)->count; i++) anim_free(list_at<AnimTexture>(&anim_list, i));
    for (int i = 0; i < list_ready(&image_list)->count; i++) {
        ImageRecord *r = list_at<ImageRecord>(&image_list, i);
        free(r->pixels);
        delete r;
    }
    // Only the counts are reset; the lists keep their setup and can be filled again.
    texture_list.count = alias_list.count = anim_list.count = image_list.count = 0;
    asset_generation = 0;
    texture_memory = 0;
}
