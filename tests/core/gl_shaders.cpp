// GL capabilities and the seven shader programs on Mesa (Xvfb): every
// program builds, the "lit" program agrees with the fixed-function lighting
// it replaces, bones move skinned vertices, and without the shader
// extensions everything stays on the fixed function.
#include "core/glcaps.h"
#include "core/shaders.h"
#include "platform/vexa.h"
#include <gtest/gtest.h>
#include <cmath>

namespace {

// The tests share one 64 x 64 window and its GL context, opened once for the suite, and reach the
// ARB entry points through gl_caps. The shader slots, lights and textures outlive a single test,
// so a test that needs programs calls shaders_init itself and goes back to slot 0 before it ends.
// The drawing tests set up a scene, draw a quad and read back single pixels, with either the fixed
// function or the "lit" program current.
struct Gl : ::testing::Test {
    static VexaWindow *w;
    static void SetUpTestSuite() {
        w = vexa_gl_open("Kavrix shader test", 64, 64, 24, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr) << vexa_last_error();
        // Needs the context opened above. When the window fails to open, the assertion leaves this
        // function before the call.
        gl_init_extensions();
    }
    static void TearDownTestSuite() {
        if (w)
            vexa_gl_close(w);
        w = nullptr;
    }
    // A failure here keeps the test body from running, so no test calls GL without a context.
    void SetUp() override { ASSERT_NE(w, nullptr); }
};
VexaWindow *Gl::w = nullptr;

TEST_F(Gl, MesaOffersWhatTheGameUses) {
    EXPECT_NE(gl_caps.vendor, "NULL");
    EXPECT_GT(gl_caps.extensions.size(), 1000u) << "the whole list is kept";
    EXPECT_GE(gl_caps.major, 2);
    EXPECT_TRUE(gl_caps.multitexture);
    EXPECT_TRUE(gl_caps.fragment_shader);
    EXPECT_TRUE(gl_caps.vertex_shader);
    EXPECT_TRUE(gl_caps.framebuffer_object);
    EXPECT_TRUE(gl_caps.generate_mipmap);
    EXPECT_GE(gl_caps.texture_units, 4);
    EXPECT_NE(gl_caps.fn.glUseProgramObjectARB, nullptr);
    EXPECT_NE(gl_caps.fn.glGenerateMipmapEXT, nullptr);
    EXPECT_NE(gl_caps.fn.glGetVertexAttribPointervARB, nullptr);
}

TEST_F(Gl, AllSevenProgramsBuildAndSlotZeroIsCurrent) {
    ASSERT_EQ(shaders_init(), 1);
    EXPECT_EQ(shader_slots.current, 0);
    // Slot 0 stands for the fixed function and has no program, so the loop starts at 1.
    for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++) {
        const ShaderSlot &s = shader_slots.slots[slot];
        EXPECT_NE(s.program, 0u) << shader_program_name(slot);
        GLint linked = 0;
        // A program object keeps its handle when linking fails, so a handle other than 0 is not
        // enough and GL is asked for the link status.
        gl_caps.fn.glGetObjectParameterivARB(s.program, GL_OBJECT_LINK_STATUS_ARB, &linked);
        EXPECT_EQ(linked, 1) << shader_program_name(slot);
    }
    EXPECT_EQ(shader_slots.slots[0].program, 0u);
    // The sampler units are set where the programs have those samplers.
    struct Sampler {
        int slot;
        const char *name;
        int unit;
    };
    const Sampler samplers[] = {{3, "nmap", 1}, {4, "nmap", 1}, {5, "nmap", 1}, {7, "nmap", 1},
                                {5, "smap", 2}, {7, "smap", 2}, {6, "base", 1}, {1, "tex", 0}};
    for (const Sampler &s : samplers) {
        GLhandleARB p = shader_slots.slots[s.slot].program;
        GLint loc = gl_caps.fn.glGetUniformLocationARB(p, s.name);
        // A location of -1 means the linked program has no active uniform of that name. The query
        // below would then raise a GL error, so the test stops here.
        ASSERT_NE(loc, -1) << s.slot << " " << s.name;
        GLint unit = -1;
        gl_caps.fn.glGetUniformivARB(p, loc, &unit);
        EXPECT_EQ(unit, s.unit) << s.slot << " " << s.name;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Gl, ShaderUseCountsOnlyRealSwitches) {
    ASSERT_EQ(shaders_init(), 1);
    // The count is compared with this starting value, so switches made earlier do not matter.
    int before = shader_slots.switches;
    shader_use(0);
    EXPECT_EQ(shader_slots.switches, before) << "already current";
    // Slots run from 0 to 7. The number 8 is ignored: the current slot and the count both stay as
    // they were.
    shader_use(8);
    EXPECT_EQ(shader_slots.current, 0);
    EXPECT_EQ(shader_slots.switches, before);
    shader_use(3);
    // Asked of GL rather than of shader_slots, to show that the bookkeeping and the driver agree.
    GLhandleARB current = gl_caps.fn.glGetHandleARB(GL_PROGRAM_OBJECT_ARB);
    EXPECT_EQ(current, shader_slots.slots[3].program);
    shader_use(3);
    // Two calls for slot 3 add one switch, because the second finds it already current.
    EXPECT_EQ(shader_slots.switches, before + 1);
    shader_use(0);
    EXPECT_EQ(gl_caps.fn.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
    // Bones with the fixed function current change nothing.
    const float c[3] = {}, t[3] = {}, r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_bones(1, c, t, r);
    EXPECT_EQ(shader_slots.slots[1].nbones, -1) << "not even looked up";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Draws a lit, white-textured quad from x0 to x1 (of -1..1) facing the light.
void draw_lit_quad(float x0, float x1, bool skinned) {
    glBegin(GL_QUADS);
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; i++) {
        if (skinned) {
            // Units 2 and 3 carry the skinning data: a first weight of 1 and bone index 0 tie the
            // vertex wholly to the first bone. Like the normal, they must be set before
            // glVertex3f, which takes the values current at that moment.
            gl_caps.fn.glMultiTexCoord4fARB(GL_TEXTURE2_ARB, 1, 0, 0, 0);
            gl_caps.fn.glMultiTexCoord4fARB(GL_TEXTURE3_ARB, 0, 0, 0, 0);
        }
        glNormal3f(0, 0, 1);
        glTexCoord2f(0.5f, 0.5f);
        glVertex3f(xs[i], ys[i], 0);
    }
    glEnd();
}

void lit_scene_setup() {
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float light_pos[4] = {0, 0, 1, 0}, amb[4] = {0.2f, 0.3f, 0.1f, 1},
                dif[4] = {0.5f, 0.25f, 0.6f, 1}, black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1},
                global[4] = {0.1f, 0.1f, 0.2f, 1};
    // The position is transformed by the modelview matrix of this moment, hence the identity
    // loaded above. Its w of 0 makes the light directional along +z, so the quad's normal meets it
    // head on and the diffuse factor is 1.
    glLightfv(GL_LIGHT0, GL_POSITION, light_pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
    // GL starts with a density of 1. At 0, exponential fog adds nothing, whoever evaluates it.
    glFogf(GL_FOG_DENSITY, 0);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // Made at the first call and kept for the later tests, which share the context.
    static GLuint tex = 0;
    if (!tex) {
        const unsigned char px[3] = {255, 255, 255};
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        // The default minifying filter wants mip levels. With only level 0 present the texture
        // would be incomplete and not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, px);
    }
    glBindTexture(GL_TEXTURE_2D, tex);
    glEnable(GL_TEXTURE_2D);
    // Modulating by a white texel leaves the lighting result unchanged, so the pixel read back is
    // the lit colour itself.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void read_pixel(int x, int y, unsigned char out[3]) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out);
}

TEST_F(Gl, LitProgramMatchesTheFixedFunction) {
    ASSERT_EQ(shaders_init(), 1);
    ASSERT_NE(vexa_gl_begin_frame(w), nullptr);
    lit_scene_setup();
    draw_lit_quad(-1, 1, false);
    unsigned char fixed[3];
    read_pixel(32, 32, fixed);
    // ambient x (light + global) + diffuse x 1: (0.3, 0.4, 0.3) + (0.5, 0.25, 0.6)
    const int expect[3] = {204, 166, 230};
    // Red is 0.8 x 255 = 204, green 0.65 x 255 = 165.75 and blue 0.9 x 255 = 229.5. The tolerance
    // of 1 allows for rounding either way.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(fixed[i], expect[i], 1) << i;

    // Without this clear, a program that drew nothing would leave the first picture and pass.
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(SHADER_LIT);
    draw_lit_quad(-1, 1, false);
    unsigned char lit[3];
    read_pixel(32, 32, lit);
    shader_use(0);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(lit[i], fixed[i], 1) << i;
    vexa_gl_end_frame(w);
}

TEST_F(Gl, BonesMoveSkinnedVertices) {
    ASSERT_EQ(shaders_init(), 1);
    ASSERT_NE(vexa_gl_begin_frame(w), nullptr);
    lit_scene_setup();
    shader_use(SHADER_LIT);
    // One bone: no rotation, moved one unit to the right.
    const float centre[3] = {0, 0, 0}, move[3] = {1, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_bones(1, centre, move, rot);
    // The quad spans x -1 to -0.5, which is pixels 0 to 16. Moved by 1 it spans 0 to 0.5, pixels
    // 32 to 48, so columns 12 and 40 lie inside the old and the new place.
    draw_lit_quad(-1, -0.5f, true);
    // Takes the bones away from the "lit" program again. This has to come before shader_use(0),
    // since setting bones changes nothing while the fixed function is current.
    shader_set_bones(0, nullptr, nullptr, nullptr);
    shader_use(0);
    unsigned char at_rest[3], moved[3];
    read_pixel(12, 32, at_rest); // where the quad was modelled
    read_pixel(40, 32, moved);   // where the bone put it
    EXPECT_EQ(at_rest[0], 0);
    // The same red as in the unskinned scene: an identity rotation leaves the normal facing the
    // light.
    EXPECT_NEAR(moved[0], 204, 1);
    vexa_gl_end_frame(w);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Gl, WithoutShaderExtensionsTheFixedFunctionStays) {
    GlCaps saved = gl_caps;
    gl_caps.fragment_shader = 0;
    EXPECT_EQ(shaders_init(), 0);
    // Restored in between, so that the second call lacks only the vertex shader. Either missing
    // extension alone must make shaders_init return 0.
    gl_caps = saved;
    gl_caps.vertex_shader = 0;
    EXPECT_EQ(shaders_init(), 0);
    gl_caps = saved;
    EXPECT_EQ(shader_slots.current, 0);
}

} // namespace
