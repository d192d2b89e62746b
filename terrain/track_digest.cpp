// Feeding the track digest: whole files as the stream layer delivers them
// (so archived and gzip files count with their content), in the loader's
// order. A file that does not open adds nothing.
#include "terrain/track_digest.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/shapes.h"
#include "core/stream.h"
#include "core/util.h"
#include "terrain/track_objects.h"

TrackDigest track_digest;

void track_digest_feed_file(Ripemd160Ctx *ctx, const char *path)
{
    Stream *s = stream_new(path, "rb");
    if (!s) return;
    char block[1024];
    int n;
    while ((n = stream_read(s, block, sizeof block)) > 0) ripemd160_update(ctx, block, (size_t)n);
    stream_delete(s);
}

void track_digest_feed_terrain(Ripemd160Ctx *ctx, const char *folder)
{
    static const char *const files[] = {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"};
    for (const char *file : files) {
        std::string path = std::string(folder) + "/" + file;
        track_digest_feed_file(ctx, path.c_str());
    }
}

void track_digest_feed_statue_shapes(Ripemd160Ctx *ctx)
{
    std::vector<const char *> seen;
    for (int k = 0; k < track_statues.count; k++) {
        const Statue *st = (const Statue *)dynarray_get(&track_statues, k);
        const char *name = shape_get_name(st->shape);
        if (!name) continue;
        bool known = false;
        for (const char *n : seen)
            if (!strcmp(n, name)) known = true;
        if (known) continue;
        seen.push_back(name);
        track_digest_feed_file(ctx, name);
    }
}

void track_digest_hex(const TrackDigest *digest, char out[41])
{
    for (int k = 0; k < 20; k++) snprintf(out + 2 * k, 3, "%02x", digest->bytes[k]);
}
