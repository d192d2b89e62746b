// Drawing ".qm" models with OpenGL: display lists made at a mesh's first
// draw, client arrays or immediate mode, the lit pass with its materials and
// the reflective pass with the angular environment map when no shader does
// it. The models themselves are read and posed in core/model.cpp.
#include "core/glcaps.h"
#include "core/model.h"
#include "core/shaders.h"
#include "shell/options.h"
#include <GL/gl.h>
#include <algorithm>
#include <vector>

namespace {

// Environment-map coordinates of the mesh being drawn; reused between draws.
std::vector<float> env_texcoords;

// The drawing functions test this before they use the extra texture units, because calling an
// extension pointer that is null would crash. It covers two entry points only; mesh_draw_immediate
// tests the two others it needs itself.
bool multitexture_ready() { return gl_caps.fn.glClientActiveTextureARB && gl_caps.fn.glMultiTexCoord3fvARB; }

// Texture coordinates passed in always bypass the display list, because the list has the mesh's
// own coordinates compiled into it. The counters rise on every call, whichever route draws the
// mesh.
void mesh_draw(Mesh *mesh, const float *texcoords) {
    model_stat_vertices += mesh->vertex_count;
    model_stat_triangles += mesh->face_count;
    if (!texcoords && !mesh->display_list && mesh->list_wanted) {
        GLuint list = glGenLists(1);
        // glGenLists returns 0 on failure; display_list then stays 0 and the choice below falls
        // through to the arrays or immediate mode.
        if (list) {
            glNewList(list, GL_COMPILE);
            // GL reads the client arrays while the list is being compiled, so the list keeps the
            // vertex values of this moment and later changes to the arrays don't show in it.
            mesh_draw_arrays(mesh, nullptr);
            glEndList();
            mesh->display_list = list;
        }
        // Made once: a failure draws from the arrays from now on.
        mesh->list_wanted = 0;
    }
    if (!texcoords && mesh->display_list) glCallList(mesh->display_list);
    else if (novertexarrays) mesh_draw_immediate(mesh, texcoords);
    else mesh_draw_arrays(mesh, texcoords);
}

// Poses the mesh on the CPU only when no shader does it. The bone count must match exactly, since
// mesh_skin_cpu reads as many entries as the mesh has bones; on a mismatch or a null array the
// mesh is drawn in the pose its arrays already hold.
void skin_if_needed(Mesh *mesh, const float *centres, const float *translations, const float *rotations,
                    int bones) {
    if (mesh->bone_count > 0 && !shaders_active && bones == mesh->bone_count && centres && translations &&
        rotations)
        mesh_skin_cpu(mesh, centres, translations, rotations);
}

// Called once per model, before its meshes are drawn, so that they all share one set of bones. The
// draws without bones pass 0 and null arrays.
void set_bones(int bones, const float *centres, const float *translations, const float *rotations) {
    if (shaders_active) shader_set_bones(bones, centres, translations, rotations);
}

}  // namespace

// The pointers start at the beginning of each array, so a skinned mesh is drawn from the first V
// entries, its drawn pose. Client state is switched on here and off again before returning, with
// unit 0 left as the active client unit.
void mesh_draw_arrays(const Mesh *mesh, const float *texcoords) {
    const bool units = shaders_active && multitexture_ready();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
    glNormalPointer(GL_FLOAT, 0, mesh->normals);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords ? texcoords : mesh->texcoords);
    // With shaders the spare texture units carry vertex attributes: tangents on unit 1 and, for
    // skinned meshes, weights on unit 2 and bone indices on unit 3.
    if (units) {
        gl_caps.fn.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, mesh->tangents);
        if (mesh->bone_count > 0) {
            gl_caps.fn.glClientActiveTextureARB(GL_TEXTURE2_ARB);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(4, GL_FLOAT, 0, mesh->weights);
            gl_caps.fn.glClientActiveTextureARB(GL_TEXTURE3_ARB);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(4, GL_INT, 0, mesh->bone_indices);
        }
    }
    glDrawElements(GL_TRIANGLES, 3 * mesh->face_count, GL_UNSIGNED_INT, mesh->faces);
    if (units) {
        // Each unit has its own enable flag, so each is selected before it is disabled: 3, 2, 1
        // for a skinned mesh, only 1 otherwise. Unit 0 must be active again afterwards, because
        // the next glTexCoordPointer for the ordinary coordinates goes to the active unit.
        for (int unit = mesh->bone_count > 0 ? 3 : 1; unit >= 1; unit--) {
            gl_caps.fn.glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        gl_caps.fn.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Sends the same attributes as mesh_draw_arrays, one face corner at a time, so a vertex shared by
// several faces is sent once for each.
void mesh_draw_immediate(const Mesh *mesh, const float *texcoords) {
    const bool units = shaders_active && multitexture_ready() && gl_caps.fn.glMultiTexCoord4fvARB &&
                       gl_caps.fn.glMultiTexCoord4ivARB;
    const float *uv = texcoords ? texcoords : mesh->texcoords;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3 * mesh->face_count; i++) {
        int v = mesh->faces[i];
        if (units) {
            gl_caps.fn.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, mesh->tangents + 3 * v);
            if (mesh->bone_count > 0) {
                gl_caps.fn.glMultiTexCoord4fvARB(GL_TEXTURE2_ARB, mesh->weights + 4 * v);
                gl_caps.fn.glMultiTexCoord4ivARB(GL_TEXTURE3_ARB, mesh->bone_indices + 4 * v);
            }
        }
        glNormal3fv(mesh->normals + 3 * v);
        glTexCoord2fv(uv + 2 * v);
        // The position goes last: glVertex emits the vertex with the normal and coordinates
        // current at that moment.
        glVertex3fv(mesh->positions + 3 * v);
    }
    glEnd();
}

void mesh_draw_wireframe(const Mesh *mesh) {
    for (int f = 0; f < mesh->face_count; f++) {
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 3; k++) glVertex3fv(mesh->positions + 3 * mesh->faces[3 * f + k]);
        glEnd();
    }
}

// Clearing the name makes a second call harmless, and a later draw doesn't call a deleted list.
void mesh_release_gl(Mesh *mesh) {
    if (mesh->display_list) glDeleteLists(mesh->display_list, 1);
    mesh->display_list = 0;
}

void model_draw_lit(Mesh *model, const float camera[3], const float position[3], const float rotation[9],
                    const float *centres, const float *translations, const float *rotations, int bones) {
    (void)rotation;
    if (!model) return;
    Mesh *chosen = const_cast<Mesh *>(model_choose_lod(model, camera, position, model_lod_scale, model_lod_bias));
    set_bones(bones, centres, translations, rotations);
    // The loop ends at the first reflective mesh instead of skipping it, so with shininess 20, -1,
    // 30 only the first mesh is drawn and the third is left out.
    for (Mesh *m = chosen; m && m->shininess != -1; m = m->next) {
        const bool ambient_only = m->shininess == -2;
        if (ambient_only) {
            // With global ambient, diffuse and specular all black, the light's ambient term, set
            // to the mesh colour, is what lights the mesh.
            const float black[4] = {0, 0, 0, 1};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
            glLightfv(GL_LIGHT0, GL_AMBIENT, m->colour);
            glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
            glMaterialfv(GL_FRONT, GL_SPECULAR, black);
            glMaterialf(GL_FRONT, GL_SHININESS, 1);
        } else {
            glMaterialfv(GL_FRONT, GL_SPECULAR, m->colour);
            // GL takes exponents up to 128 only.
            glMaterialf(GL_FRONT, GL_SHININESS, std::min(128.0f, std::max(0.125f, m->shininess)));
        }
        skin_if_needed(m, centres, translations, rotations, bones);
        mesh_draw(m, nullptr);
        // Puts back the state that the other branch doesn't set, so the next ordinary mesh isn't
        // drawn with black diffuse. Specular and shininess need no restoring here, as each mesh in
        // this loop sets its own.
        if (ambient_only) {
            float ambient[4], global_ambient[4];
            model_track_lighting(ambient, global_ambient);
            const float white[4] = {1, 1, 1, 1};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global_ambient);
            glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
            glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
        }
    }
}

void model_draw(Mesh *model, const float camera[3], const float position[3], const float rotation[9]) {
    model_draw_lit(model, camera, position, rotation, nullptr, nullptr, nullptr, 0);
}

void model_draw_reflective(Mesh *model, const float camera[3], const float position[3], const float rotation[9],
                           const float *centres, const float *translations, const float *rotations, int bones) {
    if (!model) return;
    Mesh *chosen = const_cast<Mesh *>(model_choose_lod(model, camera, position, model_lod_scale, model_lod_bias));
    set_bones(bones, centres, translations, rotations);
    // Unlike the lit pass, this walks the whole chain, so reflective meshes are found wherever
    // they stand.
    for (Mesh *m = chosen; m; m = m->next) {
        if (m->shininess != -1) continue;
        const float a = m->colour[3];
        // Alpha is folded into the colour as its strength and the alpha sent is 1: (1, 0.5, 0)
        // with alpha 0.5 becomes (0.5, 0.25, 0).
        glColor4f(a * m->colour[0], a * m->colour[1], a * m->colour[2], 1);
        // Posing comes before the coordinates and the draw, since both read the mesh.
        skin_if_needed(m, centres, translations, rotations, bones);
        if (shaders_active) {
            mesh_draw(m, nullptr);
        } else {
            // Two floats per vertex. The buffer can be reused by the next mesh because GL has read
            // the client arrays by the time the draw call returns.
            env_texcoords.resize(2 * (size_t)m->vertex_count);
            mesh_env_texcoords(m, camera, position, rotation, env_texcoords.data());
            mesh_draw(m, env_texcoords.data());
        }
    }
}

void model_draw_reflective_pass(Mesh *model, const float camera[3], const float position[3],
                                const float rotation[9]) {
    model_draw_reflective(model, camera, position, rotation, nullptr, nullptr, nullptr, 0);
}
