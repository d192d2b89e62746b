// The game's GLSL programs: eight slots (slot 0 the fixed function), the
// switch between them and the bone and environment-matrix uniforms.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

enum {
    SHADER_FIXED = 0,
    SHADER_LIT = 1,
    SHADER_ENV = 2,
    SHADER_NORM_LIT = 3,
    SHADER_NORM_ENV = 4,
    SHADER_NORM_SPEC_LIT = 5,
    SHADER_TERRAIN_NORMALS = 6,
    SHADER_TERRAIN = 7,
    SHADER_SLOT_COUNT = 8,
    SHADER_MAX_BONE = 10,
};

struct ShaderSlot {
    GLhandleARB program, vertex, fragment; // 0 = none
    // -1 = not looked up yet.
    GLint nbones, bone_c, bone_t, bone_r;
};

struct ShaderSlots {
    ShaderSlot slots[SHADER_SLOT_COUNT];
    GLint envmat_env, envmat_norm_env; // "envmat" of slots 2 and 4
    int current;
    int switches; // program changes, for the HUD's statistics
};

extern ShaderSlots shader_slots;

// Builds slots 1-7. 1 on success; 0 when the shader extensions are missing
// or a program failed to build (then no program exists and everything runs
// on the fixed function).
int shaders_init();
// Makes slot 0..7 current; nothing for a larger slot or the current one.
void shader_use(int slot);
// "envmat" of slots 2 and 4 = m (nine floats, row-major); back to slot 0.
void shader_set_envmat(const float *m);
// Bone uniforms of the current program (slots 1..7); n is kept to
// SHADER_MAX_BONE, the most the programs hold.
void shader_set_bones(int n, const float *centres, const float *translations,
                      const float *rotations);
// The program's name ("lit", ...), "fixed" for slot 0.
const char *shader_program_name(int slot);
