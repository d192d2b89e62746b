// RIPEMD-160 against the published test vectors, whole and in random pieces.
#include "core/ripemd160.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

struct Vector {
    std::string message;
    const char *hex;
};

std::vector<Vector> published_vectors() {
    // Eight copies of ten digits make 80 bytes, one full 64-byte block and 16 bytes more. The
    // million-byte message is exactly 15625 blocks, so its padding falls into a block of its own.
    std::string eight;
    for (int i = 0; i < 8; i++) eight += "1234567890";
    return {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {eight, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
}

std::string to_hex(const uint8_t digest[20]) {
    // Room for 40 digits and a terminator. Each snprintf writes two digits and a zero byte at text
    // + 2 * i, and the next round overwrites that zero; the last one lands at index 40.
    char text[41];
    for (int i = 0; i < 20; i++) snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::string hash_whole(const std::string &m) {
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, m.data(), m.size());
    ripemd160_final(&ctx);
    return to_hex(ctx.digest);
}

TEST(Ripemd160, PublishedVectorsWhole) {
    for (const Vector &v : published_vectors())
        EXPECT_EQ(hash_whole(v.message), v.hex) << "length " << v.message.size();
}

TEST(Ripemd160, PiecesGiveTheSameDigest) {
    // The fixed seed makes a failing split come back on the next run.
    std::mt19937 rng(7);
    for (const Vector &v : published_vectors()) {
        for (int trial = 0; trial < 5; trial++) {
            // Small pieces for short messages, up to a few blocks for long ones.
            size_t max_piece = v.message.size() > 1000 ? 300 : 9;
            Ripemd160Ctx ctx;
            ripemd160_init(&ctx);
            size_t pos = 0;
            // An empty message skips this loop, so its digest comes from init and final alone.
            while (pos < v.message.size()) {
                // Zero is in the range, so empty updates can occur between the others. The clamp
                // below keeps the last piece inside the message: with 26 bytes and pos at 24, a
                // draw of 9 becomes 2.
                size_t n = std::uniform_int_distribution<size_t>(0, max_piece)(rng);
                if (n > v.message.size() - pos) n = v.message.size() - pos;
                ripemd160_update(&ctx, v.message.data() + pos, n);
                pos += n;
            }
            ripemd160_final(&ctx);
            EXPECT_EQ(to_hex(ctx.digest), v.hex) << "length " << v.message.size();
        }
    }
}

TEST(Ripemd160, LengthsAroundThePaddingBoundary) {
    // 55 bytes fit the length into the same block; 56..63 need a second one.
    // Compare byte-at-a-time feeding against whole feeding and check that
    // neighbouring lengths differ (a dropped final block would collide).
    std::string previous;
    // The range covers the step from 55 to 56, where the padding spills over, and the lengths 63
    // to 65 around a full block.
    for (size_t len = 50; len <= 70; len++) {
        std::string m(len, 'x');
        Ripemd160Ctx ctx;
        ripemd160_init(&ctx);
        for (char c : m) ripemd160_update(&ctx, &c, 1);
        ripemd160_final(&ctx);
        std::string hex = to_hex(ctx.digest);
        EXPECT_EQ(hex, hash_whole(m)) << len;
        // previous is empty in the first round, so the comparison starts to mean something at
        // length 51.
        EXPECT_NE(hex, previous) << len;
        previous = hex;
    }
    // The 56-byte published vector goes through two final compressions.
    EXPECT_EQ(hash_whole("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "12a053384a9c0c88e405a06c27dcf49ada62eb2b");
}

TEST(Ripemd160, DigestEqualsHex) {
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, "abc", 3);
    ripemd160_final(&ctx);
    struct Case {
        const char *text;
        int expected;
    } cases[] = {
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 1},
        {"8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", 1},
        {"8Eb208F7e05D987a9B044A8e98C6b087F15a0BfC", 1},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", 0},  // last digit differs
        {"9eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 0},  // first digit differs
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0b", 0},    // too short
        {"", 0},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfcff", 1},  // only 40 digits are read
        {"zzb208f7e05d987a9b044a8e98c6b087f15a0bfc", 0},
    };
    // The digest in ctx is that of "abc". Letter case does not matter, the first 40 digits decide,
    // and a text that ends sooner or holds a letter outside a..f gives 0.
    for (const Case &c : cases) EXPECT_EQ(digest_equals_hex(c.text, ctx.digest), c.expected) << c.text;
    // A null text is accepted and counts as no match.
    EXPECT_EQ(digest_equals_hex(nullptr, ctx.digest), 0);
}

}  // namespace
