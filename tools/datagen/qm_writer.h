// The ".qm" model writer of the data generator and the few solids the
// generated models are built from. It writes exactly what the game's reader
// takes: "QM1" for rigid models, "QM2" with a bone count for skinned ones.
#pragma once
#include <string>
#include <vector>

struct QmVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;  // v as the file holds it: 0 at the bottom row of the picture
};

struct QmMesh {
    float shininess = 32;  // -1 reflective, -2 lit by ambient light only
    float alpha = 1;       // used only with a negative shininess
    float colour[3] = {1, 1, 1};
    std::vector<QmVertex> vertices;
    std::vector<float> weights;  // skinned models: bone-count weights per vertex, in bone order
    std::vector<int> faces;      // three vertex indices per face, counter-clockwise seen from outside
};

struct QmModel {
    int bones = 0;  // 0 writes a rigid "QM1" file
    std::string skeleton = "skeleton";  // the word after the bone count (not used by the game)
    std::vector<QmMesh> meshes;
};

// The file text. Numbers are printed with "%.6g", so the bytes are the same
// on every machine.
std::string qm_format(const QmModel &model);

// A texture rectangle: u0, v0 (bottom left) to u1, v1 (top right).
struct QmUvRect {
    float u0, v0, u1, v1;
};

// A flat quad a-b-c-d (counter-clockwise seen from the side the normal
// points to) with its texture rectangle: a at (u0, v0), b at (u1, v0), c at
// (u1, v1), d at (u0, v1). Returns the index of its first vertex.
int qm_add_quad(QmMesh &mesh, const float a[3], const float b[3], const float c[3], const float d[3],
                const QmUvRect &uv);
// An axis-aligned box from lo to hi with outward faces; `uv` per face in the
// order -x, +x, -y, +y, -z, +z.
void qm_add_box(QmMesh &mesh, const float lo[3], const float hi[3], const QmUvRect uv[6]);
// A prism along x from x0 to x1 whose cross-section in (y, z) is the convex
// polygon `section` (n points counter-clockwise seen from +x): flat-shaded
// sides wrapping the texture rectangle `side` around, and two end caps
// mapped into `cap`.
void qm_add_prism_x(QmMesh &mesh, float x0, float x1, const float (*section)[2], int n, const QmUvRect &side,
                    const QmUvRect &cap);
// A box from lo to hi whose four edges along x are cut off by `chamfer`.
void qm_add_chamfered_box_x(QmMesh &mesh, const float lo[3], const float hi[3], float chamfer,
                            const QmUvRect &side, const QmUvRect &cap);
