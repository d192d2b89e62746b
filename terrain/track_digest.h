// The track digest: one RIPEMD-160 over the files that decide how a track
// rides (terrain, materials, tile map, gates, statues and their shapes), so a
// race server and its clients can check that they race the same track.
// Lighting, flaggers, billboards, cameras, decals, shadows, shading and
// textures are left out on purpose: tracks that differ only in looks match.
#pragma once
#include <cstdint>

#include "core/ripemd160.h"

struct TrackDigest {
    uint8_t bytes[20];
};
// Set at the end of each successful track_load.
extern TrackDigest track_digest;

// Feeds the whole content of an '@' file (decompressed as the stream layer
// delivers it); a file that does not open adds nothing.
void track_digest_feed_file(Ripemd160Ctx *ctx, const char *path);
// "terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo" of
// `folder` (an '@' path), in that order.
void track_digest_feed_terrain(Ripemd160Ctx *ctx, const char *folder);
// The shape file of every statue with a shape, each distinct name once, in
// the order of first occurrence in the statue list.
void track_digest_feed_statue_shapes(Ripemd160Ctx *ctx);
// 40 lower-case hexadecimal digits.
void track_digest_hex(const TrackDigest *digest, char out[41]);
