// Models drawn on Mesa (Xvfb), read back pixel by pixel: display lists,
// client arrays and immediate mode put the same triangles where they
// belong, CPU and shader skinning move a skinned quad, the lit pass stops at
// the first reflective mesh, the reflective pass draws only those, the level
// of detail follows the camera, and the generated start gate draws.
#include "core/glcaps.h"
#include "core/model.h"
#include "core/files.h"
#include "core/shaders.h"
#include "platform/vexa.h"
#include "shell/options.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>

namespace {

const int side = 64;

struct GlModels : ::testing::Test {
    static VexaWindow *w;
    TestFolder tmp;
    std::string data;
    static void SetUpTestSuite() {
        w = vexa_gl_open("Kavrix model test", side, side, 24, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr) << vexa_last_error();
        gl_init_extensions();
    }
    static void TearDownTestSuite() {
        model_reset_for_tests();
        if (w) vexa_gl_close(w);
        w = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(w, nullptr);
        data = tmp.path + "data/";
        test_use_roots(tmp.path + "xdg/", data);
        options_reset();
        shaders_active = 0;
        // The unit square of x and y fills the window; z is ignored.
        glViewport(0, 0, side, side);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 0, 0);
    }
    void TearDown() override {
        shader_use(0);
        model_reset_for_tests();
        fs_reset_for_tests();
        options_reset();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    void put(const std::string &name, const std::string &bytes) {
        test_write_file(data + name, bytes);
        fs_reset_for_tests();
    }
    // The pixel at (x, y) in units of the window (0..1).
    static unsigned pixel(float x, float y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels((int)(x * side), (int)(y * side), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return (unsigned)p[0] << 16 | (unsigned)p[1] << 8 | p[2];
    }
};
VexaWindow *GlModels::w = nullptr;

const unsigned white = 0xffffff, red = 0xff0000;
const float origin[3] = {0, 0, 0};
const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A version-1 quad from (x0, y0) to (x1, y1) with the given material line.
std::string quad_mesh(const char *material, float x0, float y0, float x1, float y1) {
    char text[512];
    snprintf(text, sizeof text,
             "%s 4 2\n%g %g 0 0 0 1 0 0\n%g %g 0 0 0 1 1 0\n%g %g 0 0 0 1 1 1\n%g %g 0 0 0 1 0 1\n0 1 2\n0 2 3\n",
             material, x0, y0, x1, y0, x1, y1, x0, y1);
    return text;
}

// A skinned quad on the left half of the window: the left column on bone 0,
// the right column on bone 1.
const char *skinned_quad =
    "QM2\n2 rig\n8 1 1 1 1 4 2\n"
    "0.1 0.3 0  0 0 1  0 0  1 0\n"
    "0.4 0.3 0  0 0 1  1 0  0 1\n"
    "0.4 0.7 0  0 0 1  1 1  0 1\n"
    "0.1 0.7 0  0 0 1  0 1  1 0\n"
    "0 1 2\n0 2 3\n";

TEST_F(GlModels, ListsArraysAndImmediateModeDrawTheSameTriangle) {
    put("v0.qm", "3 1\n0.25 0.25 0 0 0 1 0 0\n0.75 0.25 0 0 0 1 1 0\n0.25 0.75 0 0 0 1 0 1\n0 1 2\n");
    put("v1.qm", "QM1\n" + quad_mesh("-3 1 1 1 1", 0.25f, 0.25f, 0.75f, 0.75f));
    Mesh *list = model_load("@v0.qm"), *arrays = model_load("@v1.qm");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(arrays, nullptr);
    ASSERT_EQ(arrays->list_wanted, 0);
    for (int path = 0; path < 3; path++) {
        glClear(GL_COLOR_BUFFER_BIT);
        novertexarrays = path == 2;
        Mesh *m = path == 0 ? list : arrays;
        model_stat_vertices = model_stat_triangles = 0;
        model_draw(m, origin, origin, identity);
        EXPECT_EQ(pixel(0.3f, 0.3f), red) << path;
        EXPECT_EQ(pixel(0.1f, 0.5f), white) << path;
        EXPECT_EQ(pixel(0.9f, 0.9f), white) << path;
        EXPECT_EQ(model_stat_vertices, m->vertex_count);
        EXPECT_EQ(model_stat_triangles, m->face_count);
    }
    EXPECT_NE(list->display_list, 0u) << "made at the first draw";
    EXPECT_EQ(arrays->display_list, 0u);
    // A second draw of the list gives the same picture.
    glClear(GL_COLOR_BUFFER_BIT);
    model_draw(list, origin, origin, identity);
    EXPECT_EQ(pixel(0.3f, 0.3f), red);
    EXPECT_EQ(pixel(0.7f, 0.7f), white) << "the triangle's far corner is empty";
}

TEST_F(GlModels, CpuSkinningMovesTheBoneOneColumn) {
    put("arm.qm", skinned_quad);
    Mesh *m = model_load("@arm.qm");
    ASSERT_NE(m, nullptr);
    const float centres[6] = {0, 0, 0, 0, 0, 0};
    const float translations[6] = {0, 0, 0, 0.5f, 0, 0};  // bone 1 moves right by half the window
    float rotations[18];
    for (int b = 0; b < 2; b++)
        for (int i = 0; i < 9; i++) rotations[9 * b + i] = identity[i];
    for (int immediate = 0; immediate < 2; immediate++) {
        novertexarrays = immediate;
        glClear(GL_COLOR_BUFFER_BIT);
        model_draw_lit(m, origin, origin, identity, centres, translations, rotations, 2);
        EXPECT_EQ(pixel(0.2f, 0.5f), red) << immediate;
        EXPECT_EQ(pixel(0.8f, 0.5f), red) << "the right edge follows bone 1";
        EXPECT_EQ(pixel(0.95f, 0.5f), white);
        // A bone count that does not match the mesh leaves the last pose.
        glClear(GL_COLOR_BUFFER_BIT);
        model_draw(m, origin, origin, identity);
        EXPECT_EQ(pixel(0.8f, 0.5f), red) << immediate;
    }
}

TEST_F(GlModels, ShaderSkinningMovesTheBoneOneColumn) {
    ASSERT_EQ(shaders_init(), 1);
    shaders_active = 1;
    put("arm.qm", skinned_quad);
    Mesh *m = model_load("@arm.qm");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->list_wanted, 1);
    const float centres[6] = {0, 0, 0, 0, 0, 0};
    const float translations[6] = {0, 0, 0, 0.5f, 0, 0};
    float rotations[18];
    for (int b = 0; b < 2; b++)
        for (int i = 0; i < 9; i++) rotations[9 * b + i] = identity[i];
    shader_use(SHADER_LIT);
    model_draw_lit(m, origin, origin, identity, centres, translations, rotations, 2);
    shader_use(0);
    // The "lit" program darkens what it draws (no light, no texture): the
    // quad shows as anything but the white background.
    EXPECT_NE(pixel(0.2f, 0.5f), white);
    EXPECT_NE(pixel(0.8f, 0.5f), white) << "the vertex program moved bone 1";
    EXPECT_EQ(pixel(0.95f, 0.5f), white);
    EXPECT_FLOAT_EQ(m->positions[3], 0.4f) << "the arrays keep the bind pose";
}

TEST_F(GlModels, LitPassStopsAtTheFirstReflectiveMeshAndTheReflectivePassDrawsOnlyThose) {
    put("three.qm", "QM1\n" + quad_mesh("8 1 1 1 1", 0.0f, 0.0f, 0.3f, 1.0f) +
                        quad_mesh("-1 0.5 1 0.5 0", 0.35f, 0.0f, 0.65f, 1.0f) +
                        quad_mesh("8 1 1 1 1", 0.7f, 0.0f, 1.0f, 1.0f));
    Mesh *m = model_load("@three.qm");
    ASSERT_NE(m, nullptr);
    model_draw(m, origin, origin, identity);
    EXPECT_EQ(pixel(0.15f, 0.5f), red);
    EXPECT_EQ(pixel(0.5f, 0.5f), white);
    EXPECT_EQ(pixel(0.85f, 0.5f), white) << "meshes after the reflective one are not lit-pass meshes";
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    model_draw_reflective_pass(m, origin, origin, identity);
    EXPECT_EQ(pixel(0.15f, 0.5f), 0u);
    // Colour (alpha x red, alpha x green, alpha x blue): (0.5, 0.25, 0).
    unsigned p = pixel(0.5f, 0.5f);
    EXPECT_NEAR((int)(p >> 16), 128, 1);
    EXPECT_NEAR((int)(p >> 8 & 255), 64, 1);
    EXPECT_EQ(p & 255, 0u);
    EXPECT_EQ(pixel(0.85f, 0.5f), 0u);
}

TEST_F(GlModels, LevelOfDetailFollowsTheCamera) {
    put("m.qm", "QM1\n" + quad_mesh("8 1 1 1 1", 0.0f, 0.0f, 0.5f, 1.0f));
    put("m_lod3.qm", "QM1\n" + quad_mesh("8 1 1 1 1", 0.5f, 0.0f, 1.0f, 1.0f));
    Mesh *m = model_load("@m.qm");
    ASSERT_NE(m, nullptr);
    const float near_camera[3] = {0, 0, 4}, far_camera[3] = {0, 0, 20};
    model_draw(m, near_camera, origin, identity);
    EXPECT_EQ(pixel(0.25f, 0.5f), red);
    EXPECT_EQ(pixel(0.75f, 0.5f), white);
    glClear(GL_COLOR_BUFFER_BIT);
    model_draw(m, far_camera, origin, identity);
    EXPECT_EQ(pixel(0.25f, 0.5f), white);
    EXPECT_EQ(pixel(0.75f, 0.5f), red);
}

TEST_F(GlModels, GeneratedStartGateDrawsOnTheGameData) {
    test_use_roots(tmp.path + "xdg/", KV_GAME_DIR);
    Mesh *gate = model_load("@startgate.qm");
    ASSERT_NE(gate, nullptr) << "the generator writes it into zzzz.saf";
    // Seen from above: the plate covers x -1.6..1.6 and z -0.7..3.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -1, 3.5, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);  // look down the y axis, +z up the window
    model_draw(gate, origin, origin, identity);
    // Window fractions of the plate's middle and of a point beside it.
    EXPECT_EQ(pixel(0.5f, (1.5f + 1) / 4.5f), red);
    EXPECT_EQ(pixel(0.02f, (1.5f + 1) / 4.5f), white);
    EXPECT_GT(gate->face_count, 12);
}

}  // namespace
