// Fuzzes the "tileinfo" and "texturelist" readers and the corner codes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/stream.h"
#include "terrain/tile_materials.h"

// Puts each input through both readers in turn. The bytes go into one temporary file, and
// fuzz_read resets this shared terrain, parses the file into it, derives the corner codes and
// aborts when a result breaks one of its checks. What the reader returns is ignored, so the checks
// also cover rejected input.
static Terrain fuzz_terrain;

static void fuzz_read(const std::string &path, int (*reader)(Terrain *, Stream *))
{
    terrain_reset(&fuzz_terrain);
    Stream *s = stream_new(path.c_str(), "rb");
    if (!s) abort();
    reader(&fuzz_terrain, s);
    stream_delete(s);
    if (fuzz_terrain.material_count > TERRAIN_MAX_MATERIALS) abort();
    terrain_tile_codes_set(&fuzz_terrain);
    for (int m = 0; m < fuzz_terrain.material_count; m++) {
        const TileType &tile = fuzz_terrain.materials[m];
        // Speeds may not fall from one point to the next, but a zero is exempt: 0, 5, 0 passes and
        // 0, 5, 3 aborts.
        for (int k = 1; k < TERRAIN_CURVE_POINTS; k++)
            if (tile.friction_speed[k] != 0 && tile.friction_speed[k] < tile.friction_speed[k - 1]) abort();
        if (tile.corner_code != -256 && (tile.corner_code >> 16) >= fuzz_terrain.material_count) abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string path = [] {
        char name[] = "/tmp/kv_fuzz_tileinfo_XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        return std::string(name);
    }();
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    fuzz_read(path, tileinfo_read);
    fuzz_read(path, texturelist_read);
    return 0;
}
