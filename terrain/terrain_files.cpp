// Loading, saving and freeing the terrain files of a track folder, and the
// name and header checks that keep outside files from reaching beyond the
// data roots or sizing the grid from nonsense.
#include "terrain/terrain_files.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/image.h"
#include "core/image_png.h"
#include "core/ripemd160.h"
#include "core/stream.h"
#include "core/util.h"
#include "platform/vexa_log.h"
#include "shell/options.h"
#include "terrain/tile_materials.h"

// Static storage starts this with null members, so a load works before a renderer has filled it
// in. terrain_load and terrain_free therefore test a member before calling it.
TerrainGfx terrain_gfx;

static std::string terrain_path(const char *folder, const char *name)
{
    return std::string(folder) + "/" + name;
}

// The caller owns the returned stream and must end it with stream_delete. Optional files pass
// required as 0, so their absence stays silent and the caller picks the fallback.
Stream *terrain_open_file(const char *folder, const char *name, const char *mode, int required)
{
    std::string path = terrain_path(folder, name);
    Stream *s = stream_new(path.c_str(), mode);
    if (!s && required) console_printf("Can't open '%.950s'", path.c_str());
    return s;
}

// The result is rebuilt as an optional '!', one '@' and the rest: "rock" becomes "@rock", "!rock"
// becomes "!@rock", and "@rock" comes out unchanged, so a saved name can be read again. On refusal
// *out is left untouched.
int track_asset_name(const char *name, std::string *out)
{
    std::string result;
    const char *p = name ? name : "";
    if (*p == '!') result += *p++;
    if (*p == '@') p++;
    // Each part between '/' or '\' (both separate folders once joined).
    bool bad = *p == '\0';
    // part marks the start of the current path part. A part is refused when it is exactly two
    // dots, so "a/../b" fails while "a..b" passes. The terminating zero is tested like a
    // separator, which catches a trailing ".." as well.
    const char *part = p;
    for (const char *c = p;; c++) {
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (c - part == 2 && part[0] == '.' && part[1] == '.') bad = true;
            if (*c == '\0') break;
            part = c + 1;
        }
    }
    if (bad) {
        console_printf("Warning: refused file name '%.900s'", name ? name : "");
        return 0;
    }
    result += '@';
    result += p;
    *out = result;
    return 1;
}

// The exponent tests come first because the last test shifts by n + 1, which needs a bounded n. At
// the upper limit of 13 the grid has 2^14 + 1 = 16385 samples a side, and its sample count still
// fits an int.
const char *terrain_header_problem(int n, float cell, float min_height, float max_height)
{
    if (n < TERRAIN_MIN_EXPONENT) return "size exponent below 7";
    if (n > TERRAIN_MAX_EXPONENT) return "size exponent above 13 (the grid would overflow)";
    // Written as a negated comparison, so zero and negative cells fail together.
    if (!std::isfinite(cell) || !(cell > 0.0f)) return "cell is not a finite number above 0";
    if (!std::isfinite(min_height) || !std::isfinite(max_height)) return "height range is not finite";
    if (max_height < min_height) return "maximum height below minimum height";
    // Two finite heights can still lie too far apart for a float: -3e38 and 3e38 pass the tests
    // above, but their difference is infinite and would spoil the heights scaled by it.
    if (!std::isfinite(max_height - min_height)) return "height range is not finite";
    if (!std::isfinite((float)(1 << (n + 1)) * cell)) return "world size is not finite";
    return nullptr;
}

// Reuses an existing map, so it can be called again after a change. Heights and shadows must be in
// place first, which is why terrain_load calls it after reading the shadows.
void terrain_normal_map_build(Terrain *t)
{
    int s = t->size;
    if (!t->normal_map) t->normal_map = (uint8_t *)mem_alloc((size_t)s * s * 3);
    for (int j = 0; j < s; j++)
        for (int i = 0; i < s; i++)
            terrain_normal_texel(t, i, j, t->normal_map + 3 * ((size_t)i + (size_t)s * j));
}

// Reads S x S heights: from the body after ':' or else from "terrain.png".
// Every sample is fed to the digest as 2 bytes, low byte first.
static int terrain_read_heights(Terrain *t, Stream *hf, const char *folder)
{
    int s = t->size;
    float range = t->max_height - t->min_height;
    Ripemd160Ctx digest;
    ripemd160_init(&digest);
    std::vector<uint8_t> row((size_t)s * 2);
    // The header scan in terrain_load ends by skipping white space, so the next character decides
    // the source. A file holding just the header, as terrain_save writes it, gives no ':' here and
    // leads to the image.
    if (stream_getc(hf) == ':') {
        for (int j = 0; j < s; j++) {
            if (stream_read(hf, row.data(), s * 2) != s * 2) return 0;
            ripemd160_update(&digest, row.data(), row.size());
            for (int i = 0; i < s; i++) {
                int v = row[2 * i] | row[2 * i + 1] << 8;
                // Maps 0..65535 linearly onto the header's height range. With a range of 0 to 100,
                // the bytes 255 and 127 make 32767 and a height of about 50.
                t->heights[i + s * j] = t->min_height + range * (float)v / 65535.0f;
            }
        }
    } else {
        // An unreadable image is not an error: png stays null, all samples become 0 and the
        // terrain is flat at min_height.
        unsigned short *png = nullptr;
        int w = 0, h = 0;
        std::string path = terrain_path(folder, "terrain.png");
        if (!image_read_png_gray16(path.c_str(), &png, &w, &h) || w <= 0 || h <= 0) {
            free(png);
            png = nullptr;
        }
        for (int j = 0; j < s; j++) {
            for (int i = 0; i < s; i++) {
                int v = 0;
                if (png) {
                    // An image smaller than the grid has its last column and row repeated; the
                    // surplus of a larger one is ignored.
                    int x = i < w - 1 ? i : w - 1;
                    int y = j < h - 1 ? j : h - 1;
                    v = png[(size_t)x + (size_t)w * y];
                }
                // The samples are put back into the byte order of the embedded form, so equal
                // heights give the same digest from either source.
                row[2 * i] = (uint8_t)(v & 255);
                row[2 * i + 1] = (uint8_t)(v >> 8);
                t->heights[i + s * j] = t->min_height + range * (float)v / 65535.0f;
            }
            ripemd160_update(&digest, row.data(), row.size());
        }
        free(png);
    }
    ripemd160_final(&digest);
    if (debug_level >= 2) {
        // Twenty digest bytes take 40 hex digits plus the terminator. The digest is logged and has
        // no effect on the load.
        char hex[41];
        for (int k = 0; k < 20; k++) snprintf(hex + 2 * k, 3, "%02x", digest.digest[k]);
        vexa_log("%s\n", hex);
    }
    return 1;
}

// 1 when the shading was read; 0 after its message.
static int terrain_read_shading(Terrain *t, const char *folder)
{
    // In memory the shading has the scale of "shadingx2.ppm". "shading.ppm" holds doubled values,
    // so a 200 read from it is stored as 100.
    int halve = 0;
    Stream *s = terrain_open_file(folder, "shadingx2.ppm", "rb", 0);
    if (!s) {
        s = terrain_open_file(folder, "shading.ppm", "rb", 1);
        if (!s) return 0;
        halve = 1;
    }
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    int ok = image_read_rgb_stream(s, &pixels, &w, &h);
    stream_delete(s);
    if (!ok) {
        console_print("Error reading shading");
        return 0;
    }
    // The renderer indexes shading by height sample, so the image must match the grid exactly, for
    // example 257 x 257 for n = 7.
    if (w != t->size || h != t->size) {
        console_printf("Bad shading dimensions (%dx%d)", w, h);
        free(pixels);
        return 0;
    }
    size_t bytes = (size_t)t->size * t->size * 3;
    t->shading = (uint8_t *)mem_alloc(bytes);
    for (size_t k = 0; k < bytes; k++) t->shading[k] = halve ? pixels[k] >> 1 : pixels[k];
    free(pixels);
    return 1;
}

// Shadows are optional: the zeroed map is made before the file is opened and stays as it is when
// there is none. The file is stored inverted, so white (255) becomes 0, the same as no file.
static int terrain_read_shadows(Terrain *t, const char *folder)
{
    size_t count = (size_t)t->size * t->size;
    t->shadow = (uint8_t *)mem_alloc(count);
    memset(t->shadow, 0, count);
    Stream *s = terrain_open_file(folder, "shadows.pgm", "rb", 0);
    if (!s) return 1;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    int ok = pgm_read(s, &pixels, &w, &h);
    stream_delete(s);
    if (!ok) {
        console_print("Error reading shadows");
        return 0;
    }
    if (w != t->size || h != t->size) {
        vexa_log("Bad shadow dimensions (%dx%d)\n", w, h);
        free(pixels);
        return 0;
    }
    for (size_t k = 0; k < count; k++) t->shadow[k] = (uint8_t)(255 - pixels[k]);
    free(pixels);
    return 1;
}

// "tileinfo" wins over "texturelist"; the second is required once the first is missing. name
// follows the choice so that the message below names the file really read.
static int terrain_read_materials(Terrain *t, const char *folder)
{
    const char *name = "tileinfo";
    Stream *s = terrain_open_file(folder, name, "rb", 0);
    if (s) {
        tileinfo_read(t, s);
    } else {
        name = "texturelist";
        s = terrain_open_file(folder, name, "rb", 1);
        if (!s) return 0;
        texturelist_read(t, s);
    }
    stream_delete(s);
    if (t->material_count == 0) {
        // A tile map over no materials would index nothing.
        console_printf("No materials in '%.950s'", terrain_path(folder, name).c_str());
        return 0;
    }
    // Must follow the material list, which is complete at this point.
    terrain_tile_codes_set(t);
    return 1;
}

static int terrain_read_tilemap(Terrain *t, const char *folder)
{
    Stream *s = terrain_open_file(folder, "tilemap", "rb", 1);
    if (!s) return 0;
    int tiles = terrain_tiles(t);
    size_t count = (size_t)tiles * tiles;
    t->tilemap = (uint8_t *)mem_alloc(count);
    memset(t->tilemap, 0, count);  // a short file leaves material 0
    image_stream_read(s, t->tilemap, count);
    stream_delete(s);
    // Tile values index the materials, so those past the end are pulled to the last one. The count
    // is at least 1 here because terrain_read_materials refuses an empty list; with 0 the
    // subtraction would wrap to 255.
    uint8_t last = (uint8_t)(t->material_count - 1);
    for (size_t k = 0; k < count; k++)
        if (t->tilemap[k] > last) t->tilemap[k] = last;
    return 1;
}

// A missing file leaves decals_present at its reset value, and terrain_free then skips the arrays.
// It is set right after they are initialised, even if no decal follows.
static void terrain_read_decals(Terrain *t, const char *folder)
{
    Stream *s = terrain_open_file(folder, "decals", "rb", 0);
    if (!s) return;
    dynarray_init(&t->decals, sizeof(Decal));
    dynarray_init(&t->decal_query[0], sizeof(int));
    dynarray_init(&t->decal_query[1], sizeof(int));
    for (int c = 0; c < 64; c++) dynarray_init(&t->decal_grid[c], sizeof(int));
    t->decals_present = 1;
    for (;;) {
        Decal d;
        memset(&d, 0, sizeof d);
        char name[1024];
        // Reading stops at the first record that does not yield all six fields, so decals after a
        // malformed one are lost. A record with non-finite numbers or a refused name is skipped by
        // itself and reading goes on.
        if (stream_scanf(s, "[ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle, &d.size, &d.aspect, name) != 6)
            break;
        if (!std::isfinite(d.x) || !std::isfinite(d.z) || !std::isfinite(d.angle) || !std::isfinite(d.size) ||
            !std::isfinite(d.aspect)) {
            console_printf("Warning: decal '%.900s' dropped, its numbers are not finite", name);
            continue;
        }
        std::string safe;
        if (!track_asset_name(name, &safe)) continue;
        // safe ends with this pass of the loop, so the decal takes the interned string instead of
        // a pointer into it.
        d.name = string_intern(safe.c_str());
        d.sin_angle = sinf(d.angle);
        d.cos_angle = cosf(d.angle);
        dynarray_append(&t->decals, &d);
    }
    stream_delete(s);
}

// Once the grid is allocated, a failure goes through terrain_free, which also lets the renderer
// drop what it made so far. Earlier failures return with the record just reset.
int terrain_load(Terrain *t, const char *folder, int requested_method)
{
    // Reads heights before the reset, so a record must have been emptied once before its first
    // load.
    if (t->heights) terrain_free(t);
    terrain_reset(t);

    Stream *hf = terrain_open_file(folder, "terrain.hf", "rb", 1);
    if (!hf) return 0;
    int n = 0;
    float cell = 0, min_height = 0, max_height = 0;
    int got = stream_scanf(hf, "%d %f %f %f ", &n, &cell, &min_height, &max_height);
    const char *problem = got == 4 ? terrain_header_problem(n, cell, min_height, max_height) : nullptr;
    if (got != 4 || problem) {
        if (problem) console_printf("Bad height field parameters: %s", problem);
        else console_print("Bad height field parameters");
        console_print("Error reading heights");
        stream_delete(hf);
        return 0;
    }

    t->n = n;
    // Two samples per tile side plus the closing edge: n = 7 gives 257 samples, and tile_size is
    // two cells.
    t->size = (1 << (n + 1)) + 1;
    t->cell = cell;
    t->tile_size = 2 * cell;
    t->world_size = (float)(1 << (n + 1)) * cell;
    t->detail_divisor = terrain_detail;
    t->min_height = min_height;
    t->max_height = max_height;
    // Starts at 1, the value terrain_count_change also wraps to, so the counter stays positive.
    t->change_counter = 1;
    memset(&t->lod, 0, sizeof t->lod);
    // The sum 1 + 4 + ... + 4^n of a full quadtree: n = 7 gives 21845 nodes, and 2731 bytes for
    // their split bits.
    size_t nodes = (((size_t)1 << (2 * (n + 1))) - 1) / 3;  // levels 0..n
    t->node_split_bits = (uint8_t *)mem_alloc(nodes / 8 + 1);
    memset(t->node_split_bits, 0, nodes / 8 + 1);
    size_t samples = (size_t)t->size * t->size;
    t->heights = (float *)mem_alloc(samples * sizeof(float));

    if (!terrain_read_heights(t, hf, folder)) {
        console_print("Error reading heights");
        stream_delete(hf);
        terrain_free(t);
        return 0;
    }
    // Allocated and zeroed before after_heights, which fills in the level-of-detail metric.
    t->lod_error_front = (float *)mem_alloc(nodes * sizeof(float));
    t->lod_error_back = (float *)mem_alloc(nodes * sizeof(float));
    memset(t->lod_error_front, 0, nodes * sizeof(float));
    memset(t->lod_error_back, 0, nodes * sizeof(float));
    stream_delete(hf);
    if (terrain_gfx.after_heights) terrain_gfx.after_heights(t, requested_method);

    if (!terrain_read_shading(t, folder) || !terrain_read_shadows(t, folder) ||
        !terrain_read_materials(t, folder)) {
        terrain_free(t);
        return 0;
    }
    if (terrain_gfx.load_materials) terrain_gfx.load_materials(t);
    if (!terrain_read_tilemap(t, folder)) {
        terrain_free(t);
        return 0;
    }
    // ground_layers is decided in after_heights, and the map needs the shadows, so this cannot
    // move up. It comes before after_tilemap, which expects the normal map to exist.
    if (t->ground_layers) terrain_normal_map_build(t);
    if (terrain_gfx.after_tilemap) terrain_gfx.after_tilemap(t);

    terrain_read_decals(t, folder);
    if (t->decals_present && terrain_gfx.load_decals) terrain_gfx.load_decals(t);
    return 1;
}

void terrain_free(Terrain *t)
{
    // Goes first, while the record still holds what the renderer needs to find its objects. It can
    // run after a load that failed before any other hook was called, so it must cope with a record
    // that has none.
    if (terrain_gfx.release) terrain_gfx.release(t);
    if (t->decals_present) {
        free(t->decals.data);
        free(t->decal_query[0].data);
        free(t->decal_query[1].data);
        for (int c = 0; c < 64; c++) free(t->decal_grid[c].data);
    }
    free(t->shadow);
    free(t->lowdetail_dirty);
    free(t->base_tile_states);
    free(t->lowdetail_textures);
    free(t->base_colour);
    free(t->base_normal);
    free(t->base_specular);
    free(t->tilemap);
    free(t->shading);
    free(t->normal_map);
    free(t->heights);
    free(t->node_split_bits);
    free(t->lod_error_front);
    free(t->lod_error_back);
    free(t->scratch);
    terrain_reset(t);
}

// Opens as not required to keep terrain_open_file quiet, then prints its own message with the bare
// file name.
static Stream *terrain_save_open(const char *folder, const char *name)
{
    Stream *s = terrain_open_file(folder, name, "wb", 0);
    if (!s) console_printf("Can't open '%s'", name);
    return s;
}

// Doubling saturates: 100 is written as 200, but 150 becomes 255 and would load as 127. The
// undoubled "shadingx2.ppm" keeps the exact values, and terrain_read_shading prefers it. Without
// shading the image is black.
static int terrain_save_shading(const Terrain *t, const char *folder, const char *name, int doubled)
{
    Stream *s = terrain_save_open(folder, name);
    if (!s) return 0;
    int size = t->size;
    stream_printf(s, "P6\n%d %d\n255\n", size, size);
    std::vector<uint8_t> row((size_t)size * 3);
    for (int j = 0; j < size; j++) {
        const uint8_t *src = t->shading ? t->shading + (size_t)j * size * 3 : nullptr;
        for (size_t k = 0; k < row.size(); k++) {
            int v = src ? src[k] : 0;
            if (doubled) v = v * 2 > 255 ? 255 : v * 2;
            row[k] = (uint8_t)v;
        }
        stream_write(s, row.data(), (int)row.size());
    }
    stream_delete(s);
    return 1;
}

// Stops at the first failure, leaving the files written before it in place. Shadows and the
// material list are not written, and terrain_load needs a material list in the folder.
int terrain_save(Terrain *t, const char *folder)
{
    int size = t->size;
    size_t samples = (size_t)size * size;
    // Measured afresh because terrain_deform only widens the stored range. A lowered peak would
    // otherwise leave part of the 16-bit scale unused and make the height steps coarser.
    float lo = t->heights[0], hi = t->heights[0];
    for (size_t k = 1; k < samples; k++) {
        if (t->heights[k] < lo) lo = t->heights[k];
        if (t->heights[k] > hi) hi = t->heights[k];
    }
    t->min_height = lo;
    t->max_height = hi;

    Stream *s = terrain_save_open(folder, "terrain.hf");
    if (!s) return 0;
    stream_printf(s, "%d %f %f %f\n", t->n, t->cell, lo, hi);
    stream_delete(s);

    std::vector<unsigned short> png(samples, 0);
    // Flat ground would divide by zero; its samples stay 0, which loads as lo.
    if (hi > lo) {
        // Double precision keeps the rounding to the nearest step exact.
        double scale = 1.0 / ((double)hi - (double)lo);
        for (size_t k = 0; k < samples; k++) {
            // Adding 0.5 before the cut rounds to the nearest step. With heights from 0 to 10, 2.5
            // gives 16384.25 and is stored as 16384, which loads as about 2.50004.
            double v = ((double)t->heights[k] - lo) * scale * 65535.0 + 0.5;
            png[k] = (unsigned short)(v >= 65535.0 ? 65535 : v > 0.0 ? (int)v : 0);
        }
    }
    std::string png_path = terrain_path(folder, "terrain.png");
    if (!image_write_png_gray16(png_path.c_str(), png.data(), size, size)) {
        console_print("Can't open 'terrain.png'");
        return 0;
    }

    if (!terrain_save_shading(t, folder, "shading.ppm", 1)) return 0;
    if (!terrain_save_shading(t, folder, "shadingx2.ppm", 0)) return 0;

    s = terrain_save_open(folder, "tilemap");
    if (!s) return 0;
    int tiles = terrain_tiles(t);
    stream_write(s, t->tilemap, tiles * tiles);
    stream_delete(s);

    if (t->decals_present) {
        s = terrain_save_open(folder, "decals");
        if (!s) return 0;
        for (int k = 0; k < t->decals.count; k++) {
            const Decal *d = (const Decal *)dynarray_get(&t->decals, k);
            stream_printf(s, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect,
                          d->name ? d->name : "");
        }
        stream_delete(s);
    }
    return 1;
}
