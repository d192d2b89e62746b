// Texture uploads on a real context: every level of the chain, the wrap and
// filter modes, the border colour, the memory count with and without
// compression, animated textures changing their pixels, and the purge
// deleting the GL texture.
#include "core/glcaps.h"
#include "core/image.h"
#include "core/texture.h"
#include "shell/options.h"
#include "tests/support/files.h"
#include "tests/support/gl_context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Pixels go up through tex_upload or, from small files written to a temporary folder, through
// tex_load, and GL is then asked what it holds. The helper here fills a whole mip chain, all
// levels in one block of three-byte pixels, with one colour. Tests that check texture_memory zero
// it before the upload, so that it shows that upload alone. The query helpers leave texture 0
// bound, so a test that reads a texture directly has to bind it again.
std::vector<unsigned char> chain_rgb(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> px(image_chain_bytes(w, h, 3));
    for (size_t i = 0; i < px.size(); i += 3) px[i] = r, px[i + 1] = g, px[i + 2] = b;
    return px;
}

// The -1 stays if the query fails, so an error cannot pass for a real size or flag.
GLint level_param(TextureId id, int level, GLenum what) {
    GLint v = -1;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

GLint param(TextureId id, GLenum what) {
    GLint v = -1;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

class GlTexture : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running.
        if (!test_gl_window(64, 64)) GTEST_SKIP() << "no display";
        tex_reset_for_tests();
        tex_gl_hooks = nullptr;
        // With compression allowed globally, the TEX_COMPRESS flag of each upload decides.
        texture_compression = 1;
        model_texture_reduction = 0;
    }
    void TearDown() override {
        tex_reset_for_tests();
        options_reset();
    }
};

TEST_F(GlTexture, EveryLevelWithWrapFilterAndBorder) {
    // Edges mostly green, so the border is the binned green.
    std::vector<unsigned char> px = chain_rgb(8, 4, 0, 255, 0);
    // The pixel becomes (255, 255, 0), one of the 20 on the rim of an 8 x 4 picture. An average
    // would leave some red in the border colour, while the test expects exactly 0.
    px[0] = 255;  // one red-ish corner does not win
    texture_memory = 0;
    TextureId id = tex_upload(px.data(), 8, 4, 3, TEX_REPEAT_S);
    ASSERT_NE(id, 0u);
    // Each side halves until it reaches 1 and then stays there, so the height is 1 for the last
    // two levels.
    const int sides[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (int level = 0; level < 4; level++) {
        EXPECT_EQ(level_param(id, level, GL_TEXTURE_WIDTH), sides[level][0]);
        EXPECT_EQ(level_param(id, level, GL_TEXTURE_HEIGHT), sides[level][1]);
    }
    // (32 + 8 + 2 + 1) x 3 = 129 bytes, uncompressed because the upload has no TEX_COMPRESS flag.
    EXPECT_EQ(texture_memory, (unsigned)(8 * 4 + 4 * 2 + 2 * 1 + 1) * 3);
    EXPECT_EQ(param(id, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // TEX_REPEAT_S frees only the horizontal direction; the vertical one stays clamped.
    EXPECT_EQ(param(id, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(param(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(param(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    float border[4] = {-1, -1, -1, -1};
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_FLOAT_EQ(border[0], 0.0f);
    EXPECT_FLOAT_EQ(border[1], 1.0f);
    EXPECT_FLOAT_EQ(border[2], 0.0f);
    EXPECT_FLOAT_EQ(border[3], 0.0f);
    // Level 1 holds the chain's second level, not a driver-made one.
    std::vector<unsigned char> back(4 * 2 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, back.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(back[1], 255);

    texture_memory = 0;
    TextureId flat = tex_upload_nomip(px.data(), 8, 4, 3);
    EXPECT_EQ(texture_memory, 8u * 4 * 3) << "without mip levels only level 0 counts";
    // A texture with level 0 alone is complete only with a filter that uses no mip levels.
    EXPECT_EQ(param(flat, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(param(flat, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    GLuint names[2] = {id, flat};
    glDeleteTextures(2, names);
}

TEST_F(GlTexture, CompressedSizeIsAskedOnlyOfCompressedLevels) {
    std::vector<unsigned char> px = chain_rgb(64, 64, 90, 120, 30);
    const int real_major = gl_caps.major;
    // The flag on the real GL version, the flag with the version lowered to 1, and no flag. Only
    // gl_caps changes; the driver stays the same.
    struct Case {
        int major;
        int flags;
    } cases[] = {{real_major, TEX_COMPRESS}, {1, TEX_COMPRESS}, {real_major, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.major * 10 + c.flags);
        gl_caps.major = c.major;
        // GL can hold several error flags and returns one per call, so the loop runs until none is
        // left. The check at the end of the case then sees only its own errors.
        while (glGetError() != GL_NO_ERROR) {
        }
        texture_memory = 0;
        TextureId id = tex_upload(px.data(), 64, 64, 3, c.flags);
        unsigned expect = 0;
        bool any_compressed = false;
        // Seven levels, from 64 down to 1; halving 1 gives 0 and ends the loop.
        for (int level = 0, s = 64; s >= 1; level++, s /= 2) {
            bool compressed = level_param(id, level, GL_TEXTURE_COMPRESSED) == GL_TRUE;
            any_compressed = any_compressed || compressed;
            // Asking an uncompressed level for its compressed size is a GL error, hence the choice
            // per level. With nothing compressed the sum is 5461 pixels x 3 = 16383 bytes.
            expect += compressed ? (unsigned)level_param(id, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE)
                                 : (unsigned)(s * s * 3);
        }
        EXPECT_EQ(texture_memory, expect);
        // The remaining case does not insist on compression, because that depends on the driver;
        // there only the byte count has to agree.
        if (c.major < 2 || !(c.flags & TEX_COMPRESS)) {
            EXPECT_FALSE(any_compressed);
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        GLuint name = id;
        glDeleteTextures(1, &name);
    }
    gl_caps.major = real_major;
}

TEST_F(GlTexture, AnimationReplacesTheTexturePixels) {
    TestFolder home, data;
    std::string seq = "ANIM1 2 2 4 1\n0 1\n";
    for (unsigned char red : {40, 200}) {
        seq += "Q7\n2 2\n";
        // Four pixels of four bytes. Only the first gets a red value and full alpha; the others
        // stay zero.
        std::string body(16, '\0');
        body[0] = (char)red;
        body[3] = (char)255;
        seq += body;
    }
    test_write_file(data.path + "beacon.seq", seq);
    test_use_roots(home.path, data.path);
    TextureId id = tex_load("@beacon.seq");
    ASSERT_NE(id, 0u);
    // Reads the first pixel's red through the same id each time: the animation changes the pixels
    // and the id stays valid. The buffer holds the 2 x 2 level 0, the largest one read.
    auto red_at = [&](int level) {
        unsigned char px[4 * 4] = {};
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glBindTexture(GL_TEXTURE_2D, 0);
        return (int)px[0];
    };
    EXPECT_EQ(red_at(0), 40);
    tex_anim_update(4);
    EXPECT_EQ(red_at(0), 200);
    // Level 1 is a single pixel and must show the full 200; a plain mean of the four pixels would
    // give 50.
    EXPECT_EQ(red_at(1), 200) << "every level is replaced";
    // Time 4 showed the second frame, and at 8 the two-frame sequence is back at its first.
    tex_anim_update(8);
    EXPECT_EQ(red_at(0), 40);
}

TEST_F(GlTexture, PurgeDeletesTheGlTexture) {
    TestFolder home, data;
    test_write_file(data.path + "crate.ppm", "P6 2 2 255\n" + std::string(12, '\x80'));
    test_use_roots(home.path, data.path);
    asset_generation = 1;
    TextureId id = tex_load("@crate.ppm");
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(glIsTexture(id));
    // The texture was loaded under generation 1 and not asked for again, so it is out of date once
    // the number moves on, and the purge drops it.
    asset_generation = 2;
    tex_purge();
    EXPECT_FALSE(glIsTexture(id));
    // The name record goes together with the GL texture.
    EXPECT_EQ(tex_name(id), nullptr);
}

}  // namespace
