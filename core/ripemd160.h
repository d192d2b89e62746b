// RIPEMD-160, the game's one hash: data-file checks, the track digest and the
// server password proof.
#pragma once
#include <cstdint>
#include <cstddef>

struct Ripemd160Ctx {
    uint32_t chain[5];
    uint8_t digest[20];
    uint32_t count_low;
    uint32_t count_high;
    uint8_t block[64];
    int fill;
};

void ripemd160_init(Ripemd160Ctx *ctx);
void ripemd160_update(Ripemd160Ctx *ctx, const void *data, size_t n);
void ripemd160_final(Ripemd160Ctx *ctx);
int digest_equals_hex(const char *text, const uint8_t digest[20]);
