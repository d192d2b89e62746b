// Entry of the data generator: runs every generator, packs "zzzz.saf" and
// writes the digest source the program compiles in.
#include "tools/datagen/datagen.h"
#include <cstdio>
#include <cstring>
#include <string>

int datagen_pack_and_digest(DataGen &g, const char *digest_source);

int main(int argc, char **argv) {
    DataGen g;
    const char *digest_source = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--out")) g.out_dir = argv[i + 1];
        else if (!strcmp(argv[i], "--digest-source")) digest_source = argv[i + 1];
    }
    if (g.out_dir.empty() || !digest_source) {
        fprintf(stderr, "usage: datagen --out DIR --digest-source FILE\n");
        return 2;
    }
    if (g.out_dir.back() != '/') g.out_dir += '/';

    // Generators, in the order the data builds on itself.
    gen_shapes(g);
    gen_fonts(g);
    gen_models(g);
    gen_bikes(g);
    gen_track(g);
    gen_lines(g);
    gen_sounds(g);

    return datagen_pack_and_digest(g, digest_source);
}
