// The digest helper for tests that check data files.
#include "tests/support/digest.h"

#include <cstdio>

#include "core/ripemd160.h"

std::string test_ripemd160_hex(const std::string &bytes) {
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes.data(), bytes.size());
    ripemd160_final(&ctx);
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
    return hex;
}
