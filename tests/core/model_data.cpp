// The generated models read back through the game's own reader: the start
// gate and the statues load whole without a warning, every face turns its
// front outwards with the normals it carries, the start gate matches its
// collision shape, and the textures are the binary PPMs the texture manager
// reads.
#include "core/files.h"
#include "core/image.h"
#include "core/model.h"
#include "core/shapes.h"
#include "core/stream.h"
#include "tests/support/console.h"
#include "tests/support/files.h"
#include "tests/support/program.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The data root is the game's own folder, while the other root is inside an empty temporary
// folder, so these tests read the game's files and not copies from a user's folder.
struct GeneratedModels : ::testing::Test {
    TestFolder tmp;
    void SetUp() override {
        test_use_roots(tmp.path + "xdg/", program_game_dir());
    }
    void TearDown() override {
        model_reset_for_tests();
        fs_reset_for_tests();
    }
};

// One row ties a model to its texture, its collision shape and the texture size expected in
// pixels.
struct Kind {
    const char *model, *texture, *shape;
    int tex_w, tex_h;
};
const Kind kinds[] = {
    {"@startgate.qm", "@startgate.ppm", "@startgate.shp", 64, 64},
    {"@haybale.qm", "@haybale.ppm", "@haybale.shp", 64, 64},
    {"@tuffblock.qm", "@tuffblock.ppm", "@tuffblock.shp", 64, 64},
    {"@banner.qm", "@banner.ppm", "@banner.shp", 128, 64},
};

// Every mesh of each model is checked, not only the first. The models come from the cache, so the
// tests do not free them; TearDown resets it.
TEST_F(GeneratedModels, LoadWholeWithOutwardFaces) {
    for (const Kind &k : kinds) {
        ConsoleCapture console;
        Mesh *m = model_load(k.model);
        ASSERT_NE(m, nullptr) << k.model;
        // The part after << is evaluated only when the check fails, so lines()[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(console.lines().empty()) << k.model << ": " << console.lines()[0];
        EXPECT_EQ(m->bone_count, 0);
        EXPECT_EQ(m->reflective, 0);
        // Starts above any real height and is lowered across all meshes of the model, so the check
        // after the loop concerns the whole model and not one part.
        float lo_y = 1e9f;
        for (const Mesh *mesh = m; mesh; mesh = mesh->next) {
            ASSERT_GT(mesh->face_count, 0) << k.model;
            EXPECT_GE(mesh->shininess, 0);
            for (int v = 0; v < mesh->vertex_count; v++) {
                const float *n = mesh->normals + 3 * v;
                EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-4) << k.model << " vertex " << v;
                const float *uv = mesh->texcoords + 2 * v;
                EXPECT_TRUE(uv[0] >= 0 && uv[0] <= 1 && uv[1] >= 0 && uv[1] <= 1) << k.model << " vertex " << v;
                lo_y = std::fmin(lo_y, mesh->positions[3 * v + 1]);
            }
            for (int f = 0; f < mesh->face_count; f++) {
                const int *i = mesh->faces + 3 * f;
                const float *p0 = mesh->positions + 3 * i[0], *p1 = mesh->positions + 3 * i[1],
                            *p2 = mesh->positions + 3 * i[2];
                float e1[3], e2[3];
                for (int c = 0; c < 3; c++) {
                    e1[c] = p1[c] - p0[c];
                    e2[c] = p2[c] - p0[c];
                }
                // The cross product of the two edges points to the side from which the corners run
                // counter-clockwise, which is the front of the face.
                float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                  e1[0] * e2[1] - e1[1] * e2[0]};
                const float *n = mesh->normals + 3 * i[0];
                // The normal of the face's first corner stands for the face. The comparison is
                // strict, so a face without area, whose cross product is 0, fails as well.
                EXPECT_GT(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2], 0)
                    << k.model << " face " << f << " is wound against its normal";
            }
        }
        EXPECT_FLOAT_EQ(lo_y, 0) << k.model << " stands on its origin";
    }
}

TEST_F(GeneratedModels, StartGatePlateCoversItsShape) {
    Mesh *gate = model_load("@startgate.qm");
    CollisionShape *shape = shape_load("@startgate.shp");
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(shape, nullptr);
    // The limits start inside out, so the first vertex sets both of them on each axis.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int v = 0; v < gate->vertex_count; v++)
        for (int c = 0; c < 3; c++) {
            lo[c] = std::fmin(lo[c], gate->positions[3 * v + c]);
            hi[c] = std::fmax(hi[c], gate->positions[3 * v + c]);
        }
    for (int s = 0; s < shape->count; s++) {
        const ShapeSphere &p = shape->spheres[s];
        // Only the centres of the spheres are compared, in x and z; their radii and heights do not
        // enter into it.
        EXPECT_TRUE(p.x >= lo[0] && p.x <= hi[0] && p.z >= lo[2] && p.z <= hi[2]) << "sphere " << s;
    }
    // The front edge of the plate is fixed at z = 3, so changing the model's depth means changing
    // this number too.
    EXPECT_NEAR(hi[2], 3, 1e-6) << "3 ft towards the riders";
    EXPECT_LT(hi[1], 0.5f) << "a flat plate";
}

TEST_F(GeneratedModels, TexturesAreBinaryPpmsOfPowerOfTwoSides) {
    for (const Kind &k : kinds) {
        Stream *s = stream_new(k.texture, "rb");
        ASSERT_NE(s, nullptr) << k.texture;
        // Sixteen bytes hold the fifteen characters the scan may store plus the closing zero.
        char magic[16] = "";
        ASSERT_EQ(stream_scanf(s, "%15s", magic), 1);
        EXPECT_STREQ(magic, "P6");
        unsigned char *pixels = nullptr;
        int w = 0, h = 0;
        // The magic word has to be read from the stream first: ppm_read() is handed the word and
        // goes on from where the stream stands. The pixels it returns belong to the caller, hence
        // the free() below.
        ASSERT_EQ(ppm_read(magic, s, &pixels, &w, &h), 1) << k.texture;
        stream_delete(s);
        // The sides are compared with the table, whose values 64 and 128 are the powers of two the
        // test's name speaks of.
        EXPECT_EQ(w, k.tex_w);
        EXPECT_EQ(h, k.tex_h);
        free(pixels);
        // Each shape must load and hold at least one sphere, so a model without a usable collision
        // shape is noticed here.
        CollisionShape *shape = shape_load(k.shape);
        ASSERT_NE(shape, nullptr) << k.shape;
        EXPECT_GT(shape->count, 0);
    }
}

}  // namespace
