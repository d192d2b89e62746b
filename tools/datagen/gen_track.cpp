// The default track "rabbithill": lays out the track, builds its terrain,
// writes the terrain files through the game's own terrain saver and the rest
// of the folder beside them, and adds the track's pictures to the archive.
//
// Set KV_TRACK_PREVIEW to a file name to get a shaded top view of the ground
// as the game would colour it (a check for whoever edits the layout).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tools/datagen/datagen.h"
#include "tools/datagen/gen_track.h"

namespace {

void preview_write(const Terrain &t, const char *path) {
    int s = t.size, n = terrain_tiles(&t);
    TrackPicture p(s, s, 3);
    for (int j = 0; j < s; j++)
        for (int i = 0; i < s; i++) {
            int ti = i / 2 < n ? i / 2 : n - 1, tj = j / 2 < n ? j / 2 : n - 1;
            int m = t.tilemap[(size_t)tj * n + ti];
            float r = 118, g = 86, b = 58;  // dirt
            if (m == 1) r = 64, g = 104, b = 42;
            else if (m > 1) r = 92, g = 96, b = 50;
            const uint8_t *sh = t.shading + 3 * ((size_t)j * s + i);
            uint8_t *q = p.at(i, j);
            q[0] = (uint8_t)std::min(255.0f, r * sh[0] / 127.5f);
            q[1] = (uint8_t)std::min(255.0f, g * sh[1] / 127.5f);
            q[2] = (uint8_t)std::min(255.0f, b * sh[2] / 127.5f);
        }
    std::string name = path;
    bool ppm = name.size() > 4 && name.compare(name.size() - 4, 4, ".ppm") == 0;
    std::string bytes = ppm ? track_ppm_bytes(p) : track_png_bytes(p);
    FILE *f = fopen(path, "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

}  // namespace

void gen_track(DataGen &g) {
    const TrackLayout &l = track_layout();
    const std::string folder = "rabbithill";
    Terrain *t = new Terrain();
    track_terrain_build(t, l);
    track_files_write(g, t, l, folder);
    // The terrain saver writes terrain.hf, terrain.png, both shading files,
    // the tile map and the decals.
    if (!terrain_save(t, (g.out_dir + folder).c_str())) {
        fprintf(stderr, "datagen: cannot save the terrain of %s\n", folder.c_str());
        exit(1);
    }
    datagen_file_write(g, folder + "/map.png", track_png_bytes(track_map_picture(*t, l)));
    if (const char *preview = getenv("KV_TRACK_PREVIEW")) preview_write(*t, preview);
    printf("datagen: %s: lap %.0f ft, planned lap %.1f s, heights %.1f..%.1f ft\n", folder.c_str(), l.plan.length,
           l.plan.lap_seconds, t->min_height, t->max_height);
    terrain_free(t);
    delete t;
    track_textures_add(g);
}
