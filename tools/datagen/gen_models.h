// Names of the generated track objects, for the generators that place them
// (track statues), and the binary PPM form the model textures are written in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DataGen;

// A statue kind: its model, its texture and its collision shape.
struct GenStatueKind {
    const char *model;
    const char *texture;
    const char *shape;
};
// The hay bale, the tuff block and the banner, in that order.
extern const GenStatueKind gen_statue_kinds[3];

// A binary "P6" picture of w x h RGB pixels, rows top to bottom.
std::string gen_ppm_bytes(int w, int h, const std::vector<uint8_t> &rgb);

// The start gate ("@startgate.qm", "@startgate.ppm") and the statue models
// with their textures and shapes.
void gen_models(DataGen &g);
