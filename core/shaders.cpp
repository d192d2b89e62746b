// The seven GLSL programs (written for the fixed-function state of OpenGL 2:
// they read the built-in matrices, light 0, the front material, the light
// model and the fog), their build with logged driver messages, the program
// switch and the bone and environment-matrix uniforms.
#include "core/shaders.h"
#include "core/glcaps.h"
#include "platform/vexa_log.h"
#include <string>

// Slot 0 never receives a program, so its handle 0 selects the fixed-function pipeline. A location
// of -1 means not looked up yet.
ShaderSlots shader_slots = {{}, -1, -1, 0, 0};

// with_defines puts this in front of every source. The number sizes the bone arrays in the vertex
// part and has to agree with SHADER_MAX_BONE, the limit shader_set_bones clamps to.
static const char kHeader[] = "#define MAX_BONE 10\n";

// Vertex part of the model programs (slots 1-5). LIT: light 0 and material
// colours for the fragment; otherwise the vertex colour. NORMAL_MAP: the
// tangent from texture coordinate set 1. Skinned vertices take their weights
// from set 2 and their bone indices from set 3.
static const char kModelVertex[] = R"(
uniform int nbones;
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];
varying vec3 normal;
varying vec3 viewer;
#ifdef NORMAL_MAP
varying vec3 tangent;
#endif
#ifdef LIT
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
#else
varying vec4 colour;
#endif
void main()
{
    vec4 eye;
    vec3 n;
    vec3 t = vec3(0.0);
    if (nbones == 0) {
        gl_Position = ftransform();
        eye = gl_ModelViewMatrix * gl_Vertex;
        n = gl_Normal;
        t = gl_MultiTexCoord1.xyz;
    } else {
        vec3 p = vec3(0.0);
        n = vec3(0.0);
        for (int i = 0; i < 4; i++) {
            float w = gl_MultiTexCoord2[i];
            int b = int(gl_MultiTexCoord3[i]);
            p += w * (bone_r[b] * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);
            n += w * (bone_r[b] * gl_Normal);
#ifdef NORMAL_MAP
            t += w * (bone_r[b] * gl_MultiTexCoord1.xyz);
#endif
        }
        vec4 v = vec4(p, 1.0);
        gl_Position = gl_ModelViewProjectionMatrix * v;
        eye = gl_ModelViewMatrix * v;
    }
    normal = gl_NormalMatrix * n;
#ifdef NORMAL_MAP
    tangent = gl_NormalMatrix * t;
#endif
    viewer = eye.xyz;
    gl_TexCoord[0] = gl_MultiTexCoord0;
#ifdef LIT
    light = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient
            + gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
#else
    colour = gl_Color;
#endif
}
)";

// Shared by every fragment part that bends its normal by a normal map.
static const char kNormalMap[] = R"(
vec3 normal_mapped(vec3 n, vec3 tangent, sampler2D nmap, vec2 st)
{
    vec3 t = normalize(tangent - n * dot(n, tangent));
    vec3 b = cross(n, t);
    return normalize(mat3(t, b, n) * (texture2D(nmap, st).rgb * 2.0 - 1.0));
}
)";

// Shared by the lit fragment parts: fog, specular power, light terms.
static const char kFog[] = R"(
vec3 fogged(vec3 c)
{
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    return mix(gl_Fog.color.rgb, c, f);
}
float specular_power(float rdl, float e)
{
    return rdl > 0.0 ? pow(rdl, e) : 0.0;
}
// (n . light, reflected view . light), both 0 facing away from the light.
vec2 light_terms(vec3 n, vec3 light, vec3 viewer)
{
    float ndl = dot(n, light);
    if (ndl < 0.0)
        return vec2(0.0);
    return vec2(ndl, max(dot(reflect(normalize(viewer), n), light), 0.0));
}
)";

// Lit fragment part: "lit", "norm_lit" (NORMAL_MAP), "norm_spec_lit"
// (NORMAL_MAP and SPEC_MAP).
static const char kLitFragment[] = R"(
uniform sampler2D tex;
#ifdef NORMAL_MAP
uniform sampler2D nmap;
varying vec3 tangent;
#endif
#ifdef SPEC_MAP
uniform sampler2D smap;
#endif
varying vec3 normal;
varying vec3 viewer;
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
void main()
{
    vec2 st = gl_TexCoord[0].st;
    vec3 n = normalize(normal);
#ifdef NORMAL_MAP
    n = normal_mapped(n, tangent, nmap, st);
#endif
    vec2 lt = light_terms(n, light, viewer);
    float ndl = lt.x;
    float rdl = lt.y;
    vec4 colour = ambient + diffuse * ndl;
    colour *= texture2D(tex, st);
#ifdef SPEC_MAP
    vec4 s = texture2D(smap, st);
    float e = s.a * 128.0 + 0.125;
    if (e >= 127.875)
        e = gl_FrontMaterial.shininess;
    colour.rgb += s.rgb * gl_LightSource[0].specular.rgb * specular_power(rdl, e);
#else
    colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb
                * specular_power(rdl, gl_FrontMaterial.shininess);
#endif
    colour.rgb = fogged(colour.rgb);
    gl_FragColor = colour;
}
)";

// Environment fragment part: "env", "norm_env" (NORMAL_MAP). The reflected
// view ray, turned into world directions by envmat, looks up an angular map.
static const char kEnvFragment[] = R"(
uniform sampler2D tex;
uniform mat3 envmat;
#ifdef NORMAL_MAP
uniform sampler2D nmap;
varying vec3 tangent;
#endif
varying vec3 normal;
varying vec3 viewer;
varying vec4 colour;
void main()
{
    vec3 n = normalize(normal);
#ifdef NORMAL_MAP
    n = normal_mapped(n, tangent, nmap, gl_TexCoord[0].st);
#endif
    vec3 v = normalize(envmat * reflect(viewer, n));
    float side = length(v.xz);
    vec2 dir = side > 0.0 ? v.xz / side : vec2(0.0);
    vec2 tc = dir * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;
    gl_FragColor = texture2D(tex, tc) * colour;
}
)";

// There is no normal varying here because kTerrainFragment takes its normal from the normal map.
// The light is treated as directional: its position is normalised without subtracting the vertex.
// Unlike the lit model part, the ambient term leaves out the light model's ambient. The varyings
// must keep the names and types that the fragment part declares, or the link fails.
static const char kTerrainVertex[] = R"(
varying vec3 viewer;
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
void main()
{
    gl_Position = ftransform();
    viewer = (gl_ModelViewMatrix * gl_Vertex).xyz;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    light = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;
    ambient.a = min(ambient.a, 1.0);
}
)";

// Ground textures with their normal companion (xz of the normal, green the
// light factor) and specular companion (red strength, green exponent).
static const char kTerrainFragment[] = R"(
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D smap;
varying vec3 viewer;
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
void main()
{
    vec2 st = gl_TexCoord[0].st;
    vec3 n = texture2D(nmap, st).rgb;
    float len = n.g;
    n = n * 2.0 - 1.0;
    n.y = sqrt(max(1.0 - n.z * n.z - n.x * n.x, 0.0));
    n = normalize(gl_NormalMatrix * n);
    vec2 lt = light_terms(n, light, viewer);
    float ndl = lt.x;
    float rdl = lt.y;
    vec4 colour = ambient + diffuse * ndl * len;
    colour *= texture2D(tex, st);
    vec4 s = texture2D(smap, st);
    colour.rgb += s.r * gl_LightSource[0].specular.rgb * specular_power(rdl, s.g * 128.0 + 0.125) * len;
    colour.rgb = fogged(colour.rgb);
    gl_FragColor = colour;
}
)";

// Texture matrix 1 maps the vertex position to a coordinate in the base normal map, so it has to
// be loaded before drawing with this program. The division by w happens per vertex, and the result
// is interpolated as a plain 2D coordinate. Coordinate set 0 addresses the tile's own texture, and
// the fragment part also derives the tile's rotation from how its s changes across the screen.
static const char kTerrainNormalsVertex[] = R"(
varying vec2 tc;
void main()
{
    gl_Position = ftransform();
    vec4 p = gl_TextureMatrix[1] * gl_Vertex;
    tc = p.xy / p.w;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
)";

// Renders a ground tile's normal map: the tile texture's normal, turned to
// the tile's screen orientation, set into the frame of the base normal.
static const char kTerrainNormalsFragment[] = R"(
uniform sampler2D tex;
uniform sampler2D base;
varying vec2 tc;
void main()
{
    float s = gl_TexCoord[0].s;
    vec2 c0 = normalize(vec2(dFdx(s), -dFdy(s)));
    mat2 rot = mat2(c0, vec2(-c0.y, c0.x));
    vec4 tile = texture2D(tex, gl_TexCoord[0].st);
    vec3 n = tile.xzy * 2.0 - 1.0;
    n.x = -n.x;
    n.xz = rot * n.xz;
    vec4 b = texture2D(base, tc);
    float baselen = b.g;
    vec3 r1 = b.rgb * 2.0 - 1.0;
    r1.y = sqrt(max(1.0 - r1.z * r1.z - r1.x * r1.x, 0.0));
    vec3 r0 = vec3(1.0, 0.0, 0.0);
    vec3 r2 = normalize(cross(r0, r1));
    r0 = normalize(cross(r1, r2));
    n = normalize(mat3(r0, r1, r2) * n);
    float lim = 126.0 / 128.0;
    if (n.x * n.x + n.z * n.z > lim * lim) {
        n.y = 0.0;
        n *= lim / length(n);
    }
    vec3 o = (n + 1.0) * 0.5;
    o.y = baselen;
    gl_FragColor = vec4(o, tile.a);
}
)";

// Indexed by slot number, so the order must match the SHADER_ constants and the programs table in
// shaders_init.
static const char *const kNames[SHADER_SLOT_COUNT] = {
    "fixed", "lit", "env", "norm_lit", "norm_env", "norm_spec_lit", "terrain_normals", "terrain",
};

// Returns null for a slot outside the table.
const char *shader_program_name(int slot) {
    return slot >= 0 && slot < SHADER_SLOT_COUNT ? kNames[slot] : nullptr;
}

// Forgets the handles without deleting anything, so live objects have to be deleted first, as
// slots_delete_all does. Resetting the locations to -1 matters because a rebuilt program may place
// its uniforms elsewhere.
static void slots_clear() {
    for (ShaderSlot &s : shader_slots.slots) {
        s.program = s.vertex = s.fragment = 0;
        s.nbones = s.bone_c = s.bone_t = s.bone_r = -1;
    }
    shader_slots.envmat_env = shader_slots.envmat_norm_env = -1;
}

// Zero handles are skipped, so this also works on slots that shader_build left half finished, and
// does nothing in GL when no slot was ever built.
static void slots_delete_all() {
    const GlEntryPoints &gl = gl_caps.fn;
    for (ShaderSlot &s : shader_slots.slots) {
        if (s.program) {
            // A shader that is still attached is only marked for deletion, so detaching first lets
            // the delete calls below release it.
            if (s.vertex)
                gl.glDetachObjectARB(s.program, s.vertex);
            if (s.fragment)
                gl.glDetachObjectARB(s.program, s.fragment);
        }
        if (s.vertex)
            gl.glDeleteObjectARB(s.vertex);
        if (s.fragment)
            gl.glDeleteObjectARB(s.fragment);
        if (s.program)
            gl.glDeleteObjectARB(s.program);
    }
    slots_clear();
}

// Logs the driver's message about one object when it has one; returns the
// status asked for.
static int object_report(GLhandleARB obj, GLenum status, const char *what, const char *name) {
    const GlEntryPoints &gl = gl_caps.fn;
    GLint length = 0;
    gl.glGetObjectParameterivARB(obj, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length includes the terminating zero, so 1 means an empty message.
    if (length > 1) {
        std::string log((size_t)length, '\0');
        GLsizei got = 0;
        gl.glGetInfoLogARB(obj, length, &got, &log[0]);
        // got excludes the terminator that the buffer had room for; trimming to it drops that byte
        // and leaves an empty string if nothing was written.
        log.resize((size_t)(got > 0 ? got : 0));
        if (!log.empty())
            vexa_log("%s for %s:\n%s\n", what, name, log.c_str());
    }
    // Starting from 0 makes a status query that writes nothing count as failure.
    GLint ok = 0;
    gl.glGetObjectParameterivARB(obj, status, &ok);
    return ok != 0;
}

// Each handle goes into the slot as soon as it is created, so after a failed step the caller can
// release everything through slots_delete_all; this function returns 0 without cleaning up. Driver
// messages are logged on success too, since warnings can come with a good status.
static int shader_build(int slot, const std::string &vsrc, const std::string &fsrc, const char *name) {
    const GlEntryPoints &gl = gl_caps.fn;
    ShaderSlot &s = shader_slots.slots[slot];
    s.vertex = gl.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    s.fragment = gl.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    const GLcharARB *vtext = vsrc.c_str(), *ftext = fsrc.c_str();
    // The null length array tells GL that the text is zero-terminated. GL copies the source during
    // the call, so the strings need not outlive the build.
    gl.glShaderSourceARB(s.vertex, 1, &vtext, nullptr);
    gl.glShaderSourceARB(s.fragment, 1, &ftext, nullptr);
    gl.glCompileShaderARB(s.vertex);
    if (!object_report(s.vertex, GL_OBJECT_COMPILE_STATUS_ARB, "vertex shader status", name))
        return 0;
    gl.glCompileShaderARB(s.fragment);
    if (!object_report(s.fragment, GL_OBJECT_COMPILE_STATUS_ARB, "fragment shader status", name))
        return 0;
    s.program = gl.glCreateProgramObjectARB();
    gl.glAttachObjectARB(s.program, s.vertex);
    gl.glAttachObjectARB(s.program, s.fragment);
    gl.glLinkProgramARB(s.program);
    // Linking is where mismatched varyings between the two parts show up, so both compile checks
    // passing is not enough.
    return object_report(s.program, GL_OBJECT_LINK_STATUS_ARB, "link status", name);
}

// The defines have to precede the parts whose #ifdef lines test them, and helper parts such as
// kFog and kNormalMap have to precede the part that calls them, because GLSL requires a function
// to be declared before use.
static std::string with_defines(const char *defines, const char *a, const char *b = "",
                                const char *c = "") {
    return std::string(kHeader) + defines + a + b + c;
}

// glUniform1iARB writes to the program in use, hence the switch to the slot and back to fixed
// function. The value stays with the program until it is linked again, so once after the build is
// enough.
static void sampler_set(int slot, const char *uniform, int unit) {
    shader_use(slot);
    GLint loc = gl_caps.fn.glGetUniformLocationARB(shader_slots.slots[slot].program, uniform);
    // The location is -1 when the linker dropped an unused sampler, and then there is nothing to
    // set.
    if (loc != -1)
        gl_caps.fn.glUniform1iARB(loc, unit);
    shader_use(0);
}

// Returns 1 only when all seven programs are built; with missing capabilities or any failed build
// it returns 0. Slot 0 is current afterwards.
int shaders_init() {
    if (!gl_caps.fragment_shader || !gl_caps.vertex_shader)
        return 0;
    // A second set-up (a new context) starts from nothing.
    shader_use(0);
    // Fixed function is selected first because GL only marks a program for deletion while it is in
    // use.
    slots_delete_all();
    struct Program {
        std::string vertex, fragment;
    };
    // Rows are in slot order. A define that adds a varying, such as NORMAL_MAP or LIT, must suit
    // both halves: the lit fragment part always reads the LIT varyings, so its vertex half needs
    // LIT, while SPEC_MAP concerns the fragment alone.
    const Program programs[SHADER_SLOT_COUNT] = {
        {"", ""},
        {with_defines("#define LIT\n", kModelVertex), with_defines("", kFog, kLitFragment)},
        {with_defines("", kModelVertex), with_defines("", kEnvFragment)},
        {with_defines("#define LIT\n#define NORMAL_MAP\n", kModelVertex),
         with_defines("#define NORMAL_MAP\n", kFog, kNormalMap, kLitFragment)},
        {with_defines("#define NORMAL_MAP\n", kModelVertex),
         with_defines("#define NORMAL_MAP\n", kNormalMap, kEnvFragment)},
        {with_defines("#define LIT\n#define NORMAL_MAP\n", kModelVertex),
         with_defines("#define NORMAL_MAP\n#define SPEC_MAP\n", kFog, kNormalMap, kLitFragment)},
        {with_defines("", kTerrainNormalsVertex), with_defines("", kTerrainNormalsFragment)},
        {with_defines("", kTerrainVertex), with_defines("", kFog, kTerrainFragment)},
    };
    // Starts at 1 because slot 0 stands for fixed function and has empty sources.
    for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++) {
        if (!shader_build(slot, programs[slot].vertex, programs[slot].fragment, kNames[slot])) {
            // One failure discards the programs already built, so later code finds either the full
            // set or none.
            slots_delete_all();
            return 0;
        }
    }
    // Unit 1 carries the normal map and unit 2 the specular map. The sampler "tex" is not set
    // anywhere here because samplers start at 0 after linking, which is the unit it uses.
    static const int kNmap[] = {SHADER_NORM_LIT, SHADER_NORM_ENV, SHADER_NORM_SPEC_LIT, SHADER_TERRAIN};
    for (int slot : kNmap)
        sampler_set(slot, "nmap", 1);
    sampler_set(SHADER_NORM_SPEC_LIT, "smap", 2);
    sampler_set(SHADER_TERRAIN, "smap", 2);
    // Unit 1 again, the same unit whose texture matrix kTerrainNormalsVertex uses to address the
    // base map.
    sampler_set(SHADER_TERRAIN_NORMALS, "base", 1);
    return 1;
}

// A request for the current slot is dropped, so switches counts real changes only. This depends on
// program changes going through here: a direct GL call would leave current out of step, and the
// next request could be skipped wrongly.
void shader_use(int slot) {
    if (slot < 0 || slot >= SHADER_SLOT_COUNT || slot == shader_slots.current)
        return;
    shader_slots.current = slot;
    shader_slots.switches++;
    // A slot without a program holds 0, so choosing it gives fixed function. The entry point is
    // tested because it can be null, and then only the bookkeeping changes.
    if (gl_caps.fn.glUseProgramObjectARB)
        gl_caps.fn.glUseProgramObjectARB(shader_slots.slots[slot].program);
}

// Looks a location up on first need and keeps it in the caller's cache. Since -1 means both not
// looked up and not present, a uniform the program lacks is asked for again on every call.
static GLint uniform_location(GLint *cache, int slot, const char *name) {
    if (*cache == -1)
        *cache = gl_caps.fn.glGetUniformLocationARB(shader_slots.slots[slot].program, name);
    return *cache;
}

// Uploads the matrix to both environment programs and leaves fixed function current, so a caller
// has to select its drawing program afterwards. As an example of the reordering, m[1], the second
// entry of the first row, becomes columns[3], the top of the second column.
void shader_set_envmat(const float *m) {
    // The programs read envmat column by column; m comes row by row.
    const float columns[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    static const int kSlots[2] = {SHADER_ENV, SHADER_NORM_ENV};
    // Same order as kSlots, so index i pairs a program with its own cached location.
    GLint *caches[2] = {&shader_slots.envmat_env, &shader_slots.envmat_norm_env};
    for (int i = 0; i < 2; i++) {
        // Skipped when the programs were not built; looking up a uniform in handle 0 would be a GL
        // error.
        if (!shader_slots.slots[kSlots[i]].program)
            continue;
        shader_use(kSlots[i]);
        GLint loc = uniform_location(caches[i], kSlots[i], "envmat");
        if (loc != -1)
            gl_caps.fn.glUniformMatrix3fvARB(loc, 1, GL_FALSE, columns);
    }
    shader_use(0);
}

// Writes to the program in use, so shader_use has to come first; with fixed function current
// nothing happens. Each bone takes 3 floats of centre, 3 of translation and 9 of rotation, stored
// column by column. The vertex part moves a point by rotation * (point - centre) + translation and
// blends four such results by weight.
void shader_set_bones(int n, const float *centres, const float *translations,
                      const float *rotations) {
    int slot = shader_slots.current;
    if (slot < 1 || slot >= SHADER_SLOT_COUNT || !shader_slots.slots[slot].program)
        return;
    if (n < 0)
        n = 0;
    // Beyond MAX_BONE the upload would run past the programs' arrays.
    if (n > SHADER_MAX_BONE)
        n = SHADER_MAX_BONE;
    ShaderSlot &s = shader_slots.slots[slot];
    const GlEntryPoints &gl = gl_caps.fn;
    // Programs without skinning, such as the terrain ones, have no such uniform; every lookup then
    // gives -1 and nothing is uploaded.
    GLint loc = uniform_location(&s.nbones, slot, "nbones");
    if (loc != -1)
        gl.glUniform1iARB(loc, n);
    // With nbones 0 the vertex part takes its unskinned branch and ignores the arrays, so the
    // pointers are not read and may be null.
    if (n == 0)
        return;
    // Only the first n elements are replaced. A vertex whose bone index is n or more would use
    // what an earlier call left there.
    if ((loc = uniform_location(&s.bone_c, slot, "bone_c")) != -1)
        gl.glUniform3fvARB(loc, n, centres);
    if ((loc = uniform_location(&s.bone_t, slot, "bone_t")) != -1)
        gl.glUniform3fvARB(loc, n, translations);
    if ((loc = uniform_location(&s.bone_r, slot, "bone_r")) != -1)
        gl.glUniformMatrix3fvARB(loc, n, GL_FALSE, rotations);
}
