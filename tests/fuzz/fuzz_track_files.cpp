// Fuzzes the track file readers the folder loader runs after the terrain:
// the parts of the input between "\x01\x02" separators become "lighting",
// "timing_gates", "flaggers", "billboards", "statues" and "cameras", read in
// the loader's order over a small sloped terrain, then checked, written back
// and freed. A shape file and a texture are in the data root so that names
// can reach them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/texture.h"
#include "core/util.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "terrain/track_digest.h"
#include "terrain/track_objects.h"

// Turns one input into up to six track files, runs the loaders on them and aborts when the loaded
// state breaks a rule. fuzz_root prepares the directory, the terrain and the texture hooks once
// per process, and LLVMFuzzerTestOneInput then splits, writes, loads, checks, formats and frees.
// The loaders leave their results in globals such as track_lighting and timing_gate_count, so a
// run ends with the frees and resets at the bottom to keep its state out of the next one.
static void fuzz_write(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

static TextureId fake_upload(const unsigned char *, int, int, int, int)
{
    // Starts at 1 because 0 is not the name of a texture object in OpenGL; each upload gets an id
    // of its own.
    static TextureId next = 1;
    return next++;
}
static void fake_remove(TextureId) {}
static const TexGlHooks fake_gl = {fake_upload, fake_remove, nullptr};

static Terrain fuzz_terrain;
static float fuzz_heights[25];

static const std::string &fuzz_root()
{
    static std::string dir = [] {
        char name[] = "/tmp/kv_fuzz_track_XXXXXX";
        std::string d = mkdtemp(name);
        setenv("XDG_DATA_HOME", d.c_str(), 1);
        setenv("KV_HOME", d.c_str(), 1);
        fuzz_write(d + "/s.shp", "2\n0 0 0  1 1 1000 10\n3 0 0  0.5 1 1000 10\n");
        // Two by two pixels of three bytes each need the 12 filler bytes.
        fuzz_write(d + "/t.ppm", "P6\n2 2\n255\n" + std::string(12, 'x'));
        terrain_reset(&fuzz_terrain);
        fuzz_terrain.n = 1;
        fuzz_terrain.size = 5;
        fuzz_terrain.cell = 16;
        fuzz_terrain.world_size = 64;
        // The heights run 0, 2, 4, 1, 3 and repeat every five entries, so all five rows are equal
        // and the ground slopes along one axis only.
        for (int k = 0; k < 25; k++) fuzz_heights[k] = (float)((k * 7) % 5);
        fuzz_terrain.heights = fuzz_heights;
        current_terrain = &fuzz_terrain;
        tex_gl_hooks = &fake_gl;
        return d;
    }();
    return dir;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &dir = fuzz_root();
    static const char *const names[] = {"lighting", "timing_gates", "flaggers", "billboards", "statues", "cameras"};
    std::string input((const char *)data, size);
    std::vector<std::string> parts;
    size_t at = 0;
    // Stops at six parts, so whatever follows a sixth separator is dropped. Input without a
    // separator gives one part, the lighting file.
    while (parts.size() < 6) {
        size_t sep = input.find("\x01\x02", at);
        parts.push_back(input.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
        if (sep == std::string::npos) break;
        at = sep + 2;
    }
    std::vector<std::string> paths;
    for (size_t k = 0; k < 6; k++) {
        paths.push_back(dir + "/" + names[k]);
        // A part that is present but empty still makes an empty file. A missing part removes the
        // file instead, or the loader would read what an earlier input left there.
        if (k < parts.size()) fuzz_write(paths[k], parts[k]);
        else remove(paths[k].c_str());
    }

    track_objects_create();
    lighting_load(paths[0].c_str());
    timing_gates_load(paths[1].c_str());
    flaggers_load(paths[2].c_str());
    // Both counts are taken after the flaggers and before the billboard and statue files, so they
    // mark where the entries from those two files begin.
    first_file_statue = track_statues.count;
    first_file_billboard = track_billboards.count;
    billboards_load(paths[3].c_str());
    statues_load(paths[4].c_str());
    object_grid_rebuild();
    cameras_load(paths[5].c_str());

    const LightingBlock &l = track_lighting;
    // Written as a negated range so that a NaN, which fails every comparison, aborts too.
    if (!(l.near_plane >= 1.0f / 1024 && l.near_plane <= 0.875f)) abort();
    if (!(l.far_plane >= l.near_plane && l.far_plane <= 1048576.0f)) abort();
    // One sum tests all three components, since an infinity or a NaN in any of them leaves the sum
    // not finite.
    if (!std::isfinite(l.sun_vector[0] + l.sun_vector[1] + l.sun_vector[2])) abort();
    for (int k = 0; k < track_flares.count; k++)
        if (((const Flare *)dynarray_get(&track_flares, k))->element_count > FLARE_ELEMENTS) abort();
    if (start_gate_count > START_GATE_SLOTS) abort();
    for (int k = 0; k < start_gate_count; k++)
        if (!(fabsf(start_gates[k].angle) <= 3.1416f)) abort();
    if (timing_gate_count > 0) {
        int total = lap_sequence.first_count + lap_sequence.normal_count;
        for (int k = 0; k < total; k++) {
            // An entry is a gate index, with LAP_NO_SWITCH added to some. The remainder must
            // therefore name a loaded gate, and the value must stay below twice LAP_NO_SWITCH.
            int e = lap_sequence.entries[k];
            if (e < 0 || e % LAP_NO_SWITCH >= timing_gate_count || e >= 2 * LAP_NO_SWITCH) abort();
        }
        if (line_storage.segment_count != lap_sequence.first_switches + lap_sequence.normal_switches) abort();
    }
    for (int k = 0; k < track_flaggers.count; k++) {
        const Flagger *f = (const Flagger *)dynarray_get(&track_flaggers, k);
        for (int g : f->gates)
            if (g < -1 || g >= timing_gate_count) abort();
    }
    for (int c = 0; c < OBJECT_GRID_CELLS; c++)
        for (int k = 0; k < object_grid.cells[c].count; k++) {
            int i = ((const int *)object_grid.cells[c].data)[k];
            if (i < 0 || i >= track_statues.count) abort();
        }
    if (track_billboard_sort.count != track_billboards.count) abort();

    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    track_digest_feed_statue_shapes(&ctx);
    (void)timing_gates_format(start_gates, start_gate_count, timing_gates, timing_gate_count, lap_sequence.entries,
                              lap_sequence.first_count,
                              lap_sequence.entries ? lap_sequence.entries + lap_sequence.first_count : nullptr,
                              lap_sequence.normal_count);

    timing_gates_free();
    track_objects_free();
    lighting_set_defaults();
    flaggers_load(nullptr);
    return 0;
}
