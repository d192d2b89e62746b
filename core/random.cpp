// MT19937: the published initialisation and the output sequence, one state
// word regenerated per call so that every call costs the same.
#include "core/random.h"

MtState mt_state;

void mt_seed(uint32_t seed) {
    mt_state.state[0] = seed;
    for (int i = 1; i < 624; i++) {
        uint32_t prev = mt_state.state[i - 1];
        mt_state.state[i] = 1812433253u * (prev ^ (prev >> 30)) + (uint32_t)i;
    }
    mt_state.index = 624;
}

uint32_t mt_rand() {
    if (mt_state.index > 623 || mt_state.index < 0) mt_state.index = 0;
    int i = mt_state.index;
    uint32_t *s = mt_state.state;
    uint32_t y = (s[i] & 0x80000000u) | (s[(i + 1) % 624] & 0x7FFFFFFFu);
    s[i] = s[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    mt_state.index = i + 1;

    uint32_t z = s[i];
    z ^= z >> 11;
    z ^= (z << 7) & 0x9D2C5680u;
    z ^= (z << 15) & 0xEFC60000u;
    z ^= z >> 18;
    return z;
}
