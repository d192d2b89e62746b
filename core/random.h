// The game's one pseudo-random generator, MT19937 with 32-bit output. The race
// reset seeds it so that a race can be replayed from its start tick.
#pragma once
#include <cstdint>

struct MtState {
    uint32_t state[624];
    int index;
};
// All zero until seeded.
extern MtState mt_state;

void mt_seed(uint32_t seed);
uint32_t mt_rand();
