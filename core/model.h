// ".qm" models: the text reader (versions 0, 1 and 2, up to four bones per
// vertex), the cache stamped with the model generation and its purge, the
// levels of detail found by name in the file index, tangents, CPU skinning,
// the choice of the level for a camera, the angular environment map and the
// POV-Ray "mesh2" writer. Drawing with OpenGL lives in core/model_draw.cpp;
// everything declared above the drawing section runs without a window.
#pragma once

struct Stream;

// One mesh of a model file, allocated as one block: this header, the arrays,
// then the name. A model is its first mesh; `next` chains the meshes of the
// same file and `next_lod` the levels of detail (each itself a model).
struct Mesh {
    char *name;          // the model file name, the same for every mesh of a file
    Mesh *next;          // next mesh of the same file, or null
    int generation;      // model generation of the last use (first mesh of a cached model)
    int reflective;      // shininess -1; on the first mesh: any mesh of the file is
    unsigned display_list;  // GL list name, 0 when drawn from the arrays
    int list_wanted;     // a display list is made at the first draw
    int vertex_count;    // V
    int face_count;      // F
    int bone_count;      // B, 0 for unskinned files
    float colour[4];     // red, green, blue, alpha
    float shininess;     // >= 0 ordinary; -1 reflective; -2 lit by ambient light only
    float *positions;    // 3 per vertex; skinned: 2V entries, the drawn pose then the bind pose
    float *normals;      // likewise
    float *tangents;     // likewise
    float *texcoords;    // u, v per vertex (v stored as 1 - v of the file)
    float *weights;      // 4 per vertex, summing to 1 (skinned only, else null)
    int *bone_indices;   // 4 per vertex (skinned only, else null)
    int *faces;          // 3 vertex indices per face
    float lod_distance;  // distance from which this level is used
    Mesh *next_lod;      // next level of detail, farther away
};

// Bounds of what a file may ask for; anything larger is refused before a
// byte is allocated for it. The bone limit is the shaders' bone array, so a
// bone index a vertex can name always fits it.
enum {
    MODEL_MAX_VERTICES = 1 << 20,
    MODEL_MAX_FACES = 1 << 21,
    MODEL_MAX_BONES = 10,
    MODEL_MAX_LOD_EXPONENT = 100,  // "_lod" numbers above this are not levels
};

// Raised by the race reset at every track change together with the asset
// generation; stamps cached models.
extern int model_generation;

// The cached model of an '@' name, loaded with its levels of detail on first
// use; null on failure. Names that are not '@' names below the roots are
// refused with a warning.
Mesh *model_load(const char *name);
// Reads a model file (uncached, no levels of detail); null on failure. The
// caller frees it with model_free.
Mesh *model_read_file(const char *name);
// Reads one mesh of a version 1 or 2 file (material line, vertices with
// `bones` weights each, faces); null when it cannot be read.
Mesh *model_read_mesh(Stream *stream, const char *name, int bones);
// A whole model from an open stream, as model_read_file reads it.
Mesh *model_read_stream(Stream *stream, const char *name);
// Frees a model: its meshes, display lists and levels of detail.
void model_free(Mesh *model);
// Race reset: frees the cached models whose generation is neither 0 nor current.
void model_purge();
// The number of cached models (for tests and the statistics).
int model_cache_count();

const char *mesh_name(const Mesh *mesh);
// 1 when "Enable Reflections" is on and the model has a reflective mesh.
int model_has_reflections(const Mesh *model);

void mesh_compute_tangents(Mesh *mesh);
// Poses a skinned mesh's drawn pose from its bind pose: per bone a centre
// (3 floats), a translation (3) and a rotation (9, see below); the bone
// arrays must hold the mesh's bone count.
// A rotation m0..m8 maps d to (m0 dx + m3 dy + m6 dz, m1 dx + m4 dy + m7 dz,
// m2 dx + m5 dy + m8 dz).
void mesh_skin_cpu(Mesh *mesh, const float *centres, const float *translations, const float *rotations);
// The level of detail to draw for a camera: walks the chain while a level's
// distance minus the bias is 0 or less or not above scale x distance.
const Mesh *model_choose_lod(const Mesh *model, const float camera[3], const float position[3],
                             float lod_scale, float lod_bias);
// Texture coordinates (2 per vertex into `out`) of an angular environment
// map for a mesh placed at `position` with `rotation` (nine floats,
// row-major, world = R x local), seen from `camera`. Straight up maps to the
// centre of the map, straight down to the middle of its right edge.
void mesh_env_texcoords(const Mesh *mesh, const float camera[3], const float position[3],
                        const float rotation[9], float *out);
// The mesh as a POV-Ray "mesh2" block.
void mesh_write_pov(const Mesh *mesh, Stream *stream);

// The track's light-0 ambient and global ambient, which the meshes lit by
// ambient light only put back after drawing. The track loader sets them
// from its lighting block; they start at that block's built-in defaults.
void model_set_lighting(const float ambient[3], const float global_ambient[3]);
// Those two values with alpha 1, as the drawing puts them back.
void model_track_lighting(float ambient[4], float global_ambient[4]);

// Vertices and triangles drawn since the counters were last cleared (the
// HUD's render statistics clear them every frame).
extern int model_stat_vertices;
extern int model_stat_triangles;

// --- Drawing (OpenGL, core/model_draw.cpp) ---------------------------------
// Rotations are nine floats, row-major, world = R x local. Bone arrays as
// for mesh_skin_cpu.

// The lit pass: the chosen level's meshes in order up to the first
// reflective one. model_draw is the same without bones.
void model_draw_lit(Mesh *model, const float camera[3], const float position[3], const float rotation[9],
                    const float *centres, const float *translations, const float *rotations, int bones);
void model_draw(Mesh *model, const float camera[3], const float position[3], const float rotation[9]);
// The reflective pass: only the reflective meshes, additive colour.
void model_draw_reflective(Mesh *model, const float camera[3], const float position[3], const float rotation[9],
                           const float *centres, const float *translations, const float *rotations, int bones);
void model_draw_reflective_pass(Mesh *model, const float camera[3], const float position[3],
                                const float rotation[9]);
// Each face as a line loop of its three positions (editor).
void mesh_draw_wireframe(const Mesh *mesh);
// One mesh from its arrays, or vertex by vertex; texcoords null = the mesh's own.
void mesh_draw_arrays(const Mesh *mesh, const float *texcoords);
void mesh_draw_immediate(const Mesh *mesh, const float *texcoords);
// Deletes the mesh's display list (called when a model is freed).
void mesh_release_gl(Mesh *mesh);

// Test hook: frees every cached model and sets the generation to 0.
void model_reset_for_tests();
