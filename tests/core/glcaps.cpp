// GL capability parsing without a context: whole-word extension search over
// long strings, the version numbers and the "NULL" stand-in.
#include "core/glcaps.h"
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(GlExtensionPresent, WholeWordsOnly) {
    struct Case {
        const char *list;
        int present;
    };
    const Case cases[] = {
        {"GL_ARB_vertex_shader", 1},
        {"GL_A GL_ARB_vertex_shader GL_B", 1},
        {"GL_A GL_ARB_vertex_shader", 1},
        {"GL_ARB_vertex_shader_tessellator", 0},            // only a prefix of a longer name
        {"GL_ARB_vertex_shader_x GL_ARB_vertex_shader", 1}, // the search goes on past it
        {"XGL_ARB_vertex_shader", 0},
        {"GL_ARB_vertex_shaders GL_ARB_vertex_shader2", 0},
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gl_extension_present(c.list, "GL_ARB_vertex_shader"), c.present) << c.list;
    EXPECT_EQ(gl_extension_present(nullptr, "GL_ARB_vertex_shader"), 0);
}

TEST(GlCapsFromStrings, VersionFlagsAndMissingStrings) {
    // A driver's list runs to thousands of bytes; the wanted names sit at the far end.
    std::string ext;
    for (int i = 0; i < 400; i++)
        ext += "GL_EXT_filler_extension_" + std::to_string(i) + " ";
    ext += "GL_ARB_multitexture GL_ARB_fragment_shader GL_ARB_vertex_shader_not";
    GlCaps caps{};
    gl_caps_from_strings(&caps, "Vendor", nullptr, "2.1 Mesa 22.3.6", ext.c_str());
    EXPECT_EQ(caps.major, 2);
    EXPECT_EQ(caps.minor, 1);
    EXPECT_EQ(caps.renderer, "NULL");
    EXPECT_EQ(caps.extensions.size(), ext.size());
    EXPECT_EQ(caps.multitexture, 1);
    EXPECT_EQ(caps.fragment_shader, 1);
    EXPECT_EQ(caps.vertex_shader, 0);
    EXPECT_EQ(caps.generate_mipmap, 0);
    EXPECT_EQ(caps.framebuffer_object, 0);

    gl_caps_from_strings(&caps, nullptr, nullptr, "garbage", nullptr);
    EXPECT_EQ(caps.major, 0);
    EXPECT_EQ(caps.minor, 0);
    EXPECT_EQ(caps.vendor, "NULL");
    EXPECT_EQ(caps.extensions, "NULL");
    EXPECT_EQ(caps.multitexture, 0);
}

} // namespace
