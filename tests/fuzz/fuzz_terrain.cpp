// Fuzzes terrain_load over a track folder made from the input: the parts
// between "\x01\x02" separators become "terrain.hf", "tileinfo", "decals" and
// "shadows.pgm"; a valid shading file and tile map for n = 7 are always there
// so that inputs reach the later steps.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/util.h"
#include "terrain/terrain_files.h"

static Terrain fuzz_terrain;

static void fuzz_write(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string dir = [] {
        char name[] = "/tmp/kv_fuzz_terrain_XXXXXX";
        std::string d = mkdtemp(name);
        const int s = 257;
        fuzz_write(d + "/shadingx2.ppm", "P6\n257 257\n255\n" + std::string((size_t)s * s * 3, 'x'));
        fuzz_write(d + "/tilemap", std::string(128 * 128, '\7'));
        return d;
    }();
    static const char *const names[] = {"terrain.hf", "tileinfo", "decals", "shadows.pgm"};
    std::string input((const char *)data, size);
    std::vector<std::string> parts;
    size_t at = 0;
    while (parts.size() < 4) {
        size_t sep = input.find("\x01\x02", at);
        parts.push_back(input.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
        if (sep == std::string::npos) break;
        at = sep + 2;
    }
    // Huge grids are a memory limit, not a fault: keep runs small.
    int n = atoi(parts[0].c_str());
    if (n > 9) return 0;
    for (size_t k = 0; k < 4; k++) {
        std::string path = dir + "/" + names[k];
        if (k < parts.size()) fuzz_write(path, parts[k]);
        else remove(path.c_str());
    }
    if (terrain_load(&fuzz_terrain, dir.c_str(), 1)) {
        Terrain *t = &fuzz_terrain;
        if (t->material_count < 1) abort();
        for (int k = 0; k < terrain_tiles(t) * terrain_tiles(t); k++)
            if (t->tilemap[k] >= t->material_count) abort();
        float probe[3];
        terrain_triangle_normal(t, 3.5f, 7.25f, probe);
        terrain_grid_normal(t, t->size - 1, 0, probe);
        (void)terrain_height(t, t->world_size * 0.5f, -1.0f);
    }
    terrain_free(&fuzz_terrain);
    return 0;
}
