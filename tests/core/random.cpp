// MT19937 against the standard library's mt19937, which is the published
// generator, across the wrap of the 624-word state.
#include "core/random.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(Random, MatchesPublishedGeneratorForSeveralSeeds) {
    const uint32_t seeds[] = {0u, 1u, 5489u, 19650218u, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t seed : seeds) {
        std::mt19937 reference(seed);
        mt_seed(seed);
        // 2000 outputs cross the regeneration point (624) three times.
        for (int n = 0; n < 2000; n++) {
            uint32_t expected = reference();
            uint32_t got = mt_rand();
            ASSERT_EQ(got, expected) << "seed " << seed << " output " << n;
        }
    }
}

TEST(Random, TenThousandthOutputOfDefaultSeed) {
    // The value the C++ standard pins for the default-seeded generator.
    mt_seed(5489u);
    uint32_t z = 0;
    for (int n = 0; n < 10000; n++) z = mt_rand();
    EXPECT_EQ(z, 4123659995u);
}

TEST(Random, ReseedingRestartsTheSequence) {
    mt_seed(42u);
    uint32_t first[700];
    for (uint32_t &v : first) v = mt_rand();
    mt_seed(42u);
    for (int n = 0; n < 700; n++) ASSERT_EQ(mt_rand(), first[n]) << n;
}

}  // namespace
