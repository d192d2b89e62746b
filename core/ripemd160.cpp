// RIPEMD-160: the context's block buffering, the two-line compression and the
// final padding, plus the comparison of a digest with its hexadecimal text.
#include "core/ripemd160.h"

#include <cstring>

namespace {

// Message word order of each step, left line then right line.
const unsigned char kWordLeft[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
// Each row of 16 is one round and holds every index 0..15 once, so either line consumes the whole
// block in every round.
const unsigned char kWordRight[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
// Rotation amounts of each step.
const unsigned char kRotLeft[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
// All amounts in both tables lie in 5..15, which keeps the two shifts in rotl within the width of
// the word.
const unsigned char kRotRight[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
// Additive constants of each round.
const uint32_t kConstLeft[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
// Indexed by the same round number as the left constants; only the boolean function is taken in
// reverse order on the right line.
const uint32_t kConstRight[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};

// n must be 1..31, because n = 0 would shift by 32, which is undefined. The callers pass 5..15 or
// 10.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The five boolean functions; the right line uses them in reverse order.
inline uint32_t boolean_f(int round, uint32_t x, uint32_t y, uint32_t z) {
    // The right line passes 4 - round, so its first round lands in the default case and its last
    // in case 0.
    switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

// Folds one 64-byte block into the chain. The block is only read, so ripemd160_update and
// ripemd160_final manage and clear the buffer themselves.
void ripemd160_compress(uint32_t chain[5], const uint8_t block[64]) {
    uint32_t w[16];
    // Words are assembled byte by byte, least significant first, so neither host byte order nor
    // alignment matters: bytes 01 02 03 04 give 0x04030201.
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t)block[4 * i] | ((uint32_t)block[4 * i + 1] << 8) |
               ((uint32_t)block[4 * i + 2] << 16) | ((uint32_t)block[4 * i + 3] << 24);

    // Both lines start from the same chaining value and do not touch each other until the sums
    // after the loop.
    uint32_t al = chain[0], bl = chain[1], cl = chain[2], dl = chain[3], el = chain[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int j = 0; j < 80; j++) {
        int round = j / 16;
        uint32_t t = rotl(al + boolean_f(round, bl, cl, dl) + w[kWordLeft[j]] + kConstLeft[round],
                          kRotLeft[j]) + el;
        // The order of these moves matters: each variable takes its neighbour's old value before
        // that neighbour is overwritten, and t was computed from the old values beforehand.
        al = el; el = dl; dl = rotl(cl, 10); cl = bl; bl = t;
        t = rotl(ar + boolean_f(4 - round, br, cr, dr) + w[kWordRight[j]] + kConstRight[round],
                 kRotRight[j]) + er;
        ar = er; er = dr; dr = rotl(cr, 10); cr = br; br = t;
    }
    // The new first word waits in t because the old chain[0] is still needed for chain[4].
    uint32_t t = chain[1] + cl + dr;
    chain[1] = chain[2] + dl + er;
    chain[2] = chain[3] + el + ar;
    chain[3] = chain[4] + al + br;
    chain[4] = chain[0] + bl + cr;
    chain[0] = t;
}

// The terminating zero also yields -1, which digest_equals_hex depends on to stop at the end of a
// short text.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Needed before the first update and again before a context is reused, since ripemd160_final
// leaves the chain and the byte count as they ended.
void ripemd160_init(Ripemd160Ctx *ctx) {
    ctx->chain[0] = 0x67452301u;
    ctx->chain[1] = 0xEFCDAB89u;
    ctx->chain[2] = 0x98BADCFEu;
    ctx->chain[3] = 0x10325476u;
    ctx->chain[4] = 0xC3D2E1F0u;
    memset(ctx->digest, 0, sizeof ctx->digest);
    ctx->count_low = 0;
    ctx->count_high = 0;
    memset(ctx->block, 0, sizeof ctx->block);
    ctx->fill = 0;
}

// Between calls fill stays in 0..63, as a full block is compressed at once. With fill 60 and n =
// 10, the first pass takes 4 bytes and compresses, the second stores 6. With n = 0 data is not
// read.
void ripemd160_update(Ripemd160Ctx *ctx, const void *data, size_t n) {
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    size_t left = n;
    while (left > 0) {
        size_t take = 64 - (size_t)ctx->fill;
        if (take > left) take = left;
        memcpy(ctx->block + ctx->fill, bytes, take);
        ctx->fill += (int)take;
        bytes += take;
        left -= take;
        if (ctx->fill == 64) {
            ripemd160_compress(ctx->chain, ctx->block);
            ctx->fill = 0;
        }
    }
    // 64-bit byte count kept as two words; n itself may exceed 32 bits.
    uint64_t count = ((uint64_t)ctx->count_high << 32 | ctx->count_low) + (uint64_t)n;
    ctx->count_low = (uint32_t)count;
    ctx->count_high = (uint32_t)(count >> 32);
}

void ripemd160_final(Ripemd160Ctx *ctx) {
    int fill = ctx->fill;
    // There is always room for this marker byte because fill is at most 63 here.
    ctx->block[fill++] = 0x80;
    memset(ctx->block + fill, 0, 64 - (size_t)fill);
    // The length occupies bytes 56..63. A tail of 55 bytes plus the marker just fits, while 56
    // bytes needs a further block that carries only zeros and the length.
    if (fill > 56) {
        ripemd160_compress(ctx->chain, ctx->block);
        memset(ctx->block, 0, 64);
    }
    // Bytes times 8 as a 64-bit value: the top three bits of the low word carry into the high one,
    // so 0x20000000 bytes give low 0 and high 1.
    uint32_t bits_low = ctx->count_low << 3;
    uint32_t bits_high = (ctx->count_high << 3) | (ctx->count_low >> 29);
    for (int i = 0; i < 4; i++) {
        ctx->block[56 + i] = (uint8_t)(bits_low >> (8 * i));
        ctx->block[60 + i] = (uint8_t)(bits_high >> (8 * i));
    }
    ripemd160_compress(ctx->chain, ctx->block);
    ctx->fill = 0;
    // Chain words are written least significant byte first, mirroring how ripemd160_compress loads
    // the message.
    for (int i = 0; i < 5; i++)
        for (int b = 0; b < 4; b++) ctx->digest[4 * i + b] = (uint8_t)(ctx->chain[i] >> (8 * b));
}

// Compares the first 40 characters, two per digest byte with the high digit first, in either
// letter case. Null text counts as a mismatch.
int digest_equals_hex(const char *text, const uint8_t digest[20]) {
    if (!text) return 0;
    for (int i = 0; i < 20; i++) {
        // Stop at the terminator: a short text never matches.
        int hi = hex_digit(text[2 * i]);
        // Returning before the second digit is fetched keeps the loop from reading beyond the
        // terminator.
        if (hi < 0) return 0;
        int lo = hex_digit(text[2 * i + 1]);
        if (lo < 0) return 0;
        if ((hi << 4 | lo) != digest[i]) return 0;
    }
    return 1;
}
