// GL capabilities: the driver's strings and version, whole-word extension
// detection, the texture-unit count and the extension entry points.
#include "core/glcaps.h"
#include "platform/vexa_log.h"
#include <SDL.h>
#include <cstdio>
#include <cstring>

// Turns what the driver reports into one global record of capabilities. gl_init_extensions fetches
// the strings while a GL context is current, gl_caps_from_strings turns them into a version and
// flags through the whole-word search, and the unit count and function addresses follow. The unit
// query depends on the multitexture flag, so the strings must be parsed first.
GlCaps gl_caps;

int gl_extension_present(const char *list, const char *name) {
    if (!list || !name || !*name)
        return 0;
    size_t n = strlen(name);
    // A substring hit is not enough: GL_EXT_texture is found inside GL_EXT_texture3D, but the 3
    // behind it fails the end test and the search resumes one byte on. An empty name is refused
    // above because it could step past the terminator.
    for (const char *p = list; (p = strstr(p, name)) != nullptr; p++) {
        bool starts = p == list || p[-1] == ' ';
        bool ends = p[n] == 0 || p[n] == ' ';
        if (starts && ends)
            return 1;
    }
    return 0;
}

void gl_caps_from_strings(GlCaps *caps, const char *vendor, const char *renderer,
                          const char *version, const char *extensions) {
    caps->vendor = vendor ? vendor : "NULL";
    caps->renderer = renderer ? renderer : "NULL";
    caps->version = version ? version : "NULL";
    caps->extensions = extensions ? extensions : "NULL";
    caps->major = caps->minor = 0;
    // A version such as 2.1.2 gives 2 and 1; text without a leading number, including NULL, leaves
    // both at 0.
    sscanf(caps->version.c_str(), "%d.%d", &caps->major, &caps->minor);
    const char *ext = caps->extensions.c_str();
    caps->generate_mipmap = gl_extension_present(ext, "GL_SGIS_generate_mipmap");
    caps->framebuffer_object = gl_extension_present(ext, "GL_EXT_framebuffer_object");
    caps->multitexture = gl_extension_present(ext, "GL_ARB_multitexture");
    caps->fragment_shader = gl_extension_present(ext, "GL_ARB_fragment_shader");
    caps->vertex_shader = gl_extension_present(ext, "GL_ARB_vertex_shader");
}

void gl_init_extensions() {
    gl_caps_from_strings(&gl_caps, (const char *)glGetString(GL_VENDOR),
                         (const char *)glGetString(GL_RENDERER), (const char *)glGetString(GL_VERSION),
                         (const char *)glGetString(GL_EXTENSIONS));
    gl_caps.texture_units = 1;
    if (gl_caps.multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        gl_caps.texture_units = units;
        vexa_log("%d texture units\n", gl_caps.texture_units);
    }
    // The loader hands out an address for any name; whether a function may
    // be called is decided by the extension flags alone.
#define GL_ENTRY_LOAD(type, name) gl_caps.fn.name = (type)SDL_GL_GetProcAddress(#name);
    GL_ENTRY_POINTS(GL_ENTRY_LOAD)
#undef GL_ENTRY_LOAD
}
