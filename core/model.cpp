// ".qm" models without OpenGL: the reader and its bounds, the cache with the
// model generation, levels of detail by name, tangents, CPU skinning, the
// level choice, the environment-map coordinates and the POV-Ray writer.
// Drawing is core/model_draw.cpp.
#include "core/model.h"
#include "core/files.h"
#include "core/shaders.h"
#include "core/stream.h"
#include "core/util.h"
#include "shell/options.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// Turns ".qm" text into meshes, keeps loaded models in a cache and does the per-vertex work that
// needs no OpenGL. On a cache miss model_load goes through model_read_file and model_read_stream,
// which gather numbers in a MeshText; mesh_from_text then copies them into one block per mesh.
// Meshes of a model hang together by next, levels of detail by next_lod from the base model's
// first mesh. Each model_load stamps the model with model_generation, and model_purge drops models
// with an older stamp, so wanted models must be loaded again between a change of generation and
// the purge.
static_assert((int)MODEL_MAX_BONES == (int)SHADER_MAX_BONE, "a vertex's bone must fit the shaders' bone array");

// Compared for equality only. A model stamped while this is 0 survives every purge until it is
// loaded again under another value.
int model_generation = 0;
int model_stat_vertices = 0;
int model_stat_triangles = 0;

namespace {

// Owns the base models only; their levels of detail are reached through next_lod and have no entry
// of their own.
std::vector<Mesh *> model_cache;

// The lighting block's built-in ambient values until a track sets its own.
float track_ambient[3] = {0.5f, 0.5f, 0.5f};
float track_global_ambient[3] = {0.2f, 0.2f, 0.2f};

// Serves both as the smallest texture determinant worth dividing by and as the length of the
// substitute tangent for faces below it.
const float tiny = 1.0f / 1048576.0f;  // 2^-20

// What one mesh holds while it is read, before its one block is made.
struct MeshText {
    int vertex_count = 0, face_count = 0, bone_count = 0;
    // These defaults stay in force for files without the "QM" magic, which carry no material line.
    float colour[4] = {1, 1, 1, 1};
    float shininess = 32;
    // Three floats per position and normal, two per texture coordinate and four per weight;
    // weights and bone_indices stay empty in a mesh without bones.
    std::vector<float> positions, normals, texcoords, weights;
    std::vector<int> bone_indices, faces;
};

bool all_finite(const float *v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Adds n elements of `size` bytes to a running block size, keeping every
// array 8-byte aligned; false when the total would not fit.
bool size_add(size_t *total, size_t n, size_t size) {
    // Dividing instead of multiplying keeps the test itself from wrapping, and the 8 held back
    // leaves room for the + 7 of the rounding below.
    if (n && size > (SIZE_MAX - 8) / n) return false;
    // Rounds up to a multiple of 8: 5 floats are 20 bytes, 20 + 7 = 27, and clearing the low three
    // bits gives 24.
    size_t bytes = (n * size + 7) & ~(size_t)7;
    if (*total > SIZE_MAX - bytes) return false;
    *total += bytes;
    return true;
}

// The four strongest influences of one vertex from its weights in bone order.
void vertex_influences(const float *bone_weights, int bones, float out_w[4], int out_b[4], bool *overflow) {
    // Unused slots keep weight 0 and bone 0, so they are valid indices that add nothing when
    // skinned.
    for (int k = 0; k < 4; k++) {
        out_w[k] = 0;
        out_b[k] = 0;
    }
    bool used[4] = {false, false, false, false};
    for (int g = 0; g < bones; g++) {
        float w = bone_weights[g];
        // Written as a negation so that a NaN would be skipped along with zero and negative
        // weights.
        if (!(w > 0)) continue;
        int slot = 0;
        for (int k = 1; k < 4; k++)
            if (out_w[k] < out_w[slot]) slot = k;
        // An empty slot holds 0, less than any stored weight, so the first four positive weights
        // fill slots 0 to 3 in order. The flag therefore goes up only from the fifth positive
        // weight on.
        if (used[slot]) *overflow = true;
        used[slot] = true;
        out_w[slot] = w;
        out_b[slot] = g;
    }
    // Each weight is at most FLT_MAX, so the sum in double stays finite.
    double sum = (double)out_w[0] + out_w[1] + out_w[2] + out_w[3];
    // Scales the weights to a sum of 1: 2 and 6 become 0.25 and 0.75. A vertex without a positive
    // weight gets four quarters, all on bone 0, and so follows that bone rigidly.
    for (int k = 0; k < 4; k++) out_w[k] = sum > 0 ? (float)(out_w[k] / sum) : 0.25f;
}

// Vertices and faces of a mesh whose counts are known; false when the text
// is short, holds a bad number or a face names a missing vertex.
bool mesh_text_read_body(Stream *s, const char *name, MeshText *m) {
    const int V = m->vertex_count, F = m->face_count, B = m->bone_count;
    // The counts come straight from the file and are checked nowhere earlier. The bone limit also
    // protects the fixed bone_weights array below.
    if (V < 0 || V > MODEL_MAX_VERTICES || F < 0 || F > MODEL_MAX_FACES || B < 0 || B > MODEL_MAX_BONES)
        return false;
    // Arrays grow as the data arrives, so a count the file does not back up
    // costs nothing.
    const int ahead = V < 4096 ? V : 4096;
    m->positions.reserve(3 * (size_t)ahead);
    m->normals.reserve(3 * (size_t)ahead);
    m->texcoords.reserve(2 * (size_t)ahead);
    bool warned = false;
    for (int i = 0; i < V; i++) {
        float v[8];
        if (stream_scanf(s, "%f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 8)
            return false;
        if (!all_finite(v, 8)) return false;
        m->positions.insert(m->positions.end(), v, v + 3);
        m->normals.insert(m->normals.end(), v + 3, v + 6);
        m->texcoords.push_back(v[6]);
        // The second texture coordinate is stored flipped, so 0.25 in the file becomes 0.75;
        // tangents and the POV-Ray writer work from the flipped value.
        m->texcoords.push_back(1 - v[7]);
        if (B > 0) {
            float bone_weights[MODEL_MAX_BONES];
            // The file lists one weight for every bone of the model, zeros included, right after
            // the vertex's eight numbers.
            for (int g = 0; g < B; g++)
                if (stream_scanf(s, "%f", &bone_weights[g]) != 1 || !std::isfinite(bone_weights[g])) return false;
            float w[4];
            int b[4];
            bool overflow = false;
            vertex_influences(bone_weights, B, w, b, &overflow);
            // One warning per mesh is enough; without the flag a large mesh could print thousands.
            if (overflow && !warned) {
                console_printf("Warning: vertex with more than 4 bone influences in '%.900s'", name);
                warned = true;
            }
            m->weights.insert(m->weights.end(), w, w + 4);
            m->bone_indices.insert(m->bone_indices.end(), b, b + 4);
        }
    }
    m->faces.reserve(3 * (size_t)(F < 4096 ? F : 4096));
    for (int i = 0; i < F; i++) {
        int f[3];
        if (stream_scanf(s, "%d %d %d", &f[0], &f[1], &f[2]) != 3) return false;
        // Later code indexes the vertex arrays with these numbers unchecked, so this is the place
        // that keeps it in bounds. With no vertices, any face fails here.
        for (int k = 0; k < 3; k++)
            if (f[k] < 0 || f[k] >= V) return false;
        m->faces.insert(m->faces.end(), f, f + 3);
    }
    return true;
}

// The one block of a mesh read into `m`, with its tangents; null when its
// size does not fit.
Mesh *mesh_from_text(const MeshText &m, const char *name, bool list_wanted) {
    const size_t V = (size_t)m.vertex_count, F = (size_t)m.face_count;
    const bool skinned = m.bone_count > 0;
    // A skinned mesh stores positions, normals and tangents twice: the first V entries are the
    // current pose, the next V the rest pose that mesh_skin_cpu reads.
    const size_t poses = skinned ? 2 : 1;
    const size_t name_len = strlen(name);
    size_t total = 0;
    // This sizing pass must list the same arrays with the same counts as the take calls below; an
    // array added to only one of them would run past the block or waste space.
    bool ok = size_add(&total, 1, sizeof(Mesh));
    const size_t offset_arrays = total;
    for (int i = 0; i < 3; i++) ok = ok && size_add(&total, 3 * poses * V, sizeof(float));
    ok = ok && size_add(&total, 2 * V, sizeof(float));
    if (skinned) {
        ok = ok && size_add(&total, 4 * V, sizeof(float));
        ok = ok && size_add(&total, 4 * V, sizeof(int));
    }
    ok = ok && size_add(&total, 3 * F, sizeof(int));
    ok = ok && size_add(&total, name_len + 1, 1);
    if (!ok) return nullptr;

    char *block = (char *)mem_alloc(total);
    // Clearing the block leaves next and next_lod null and the generation 0, and gives an
    // unskinned mesh null weights and bone_indices.
    memset(block, 0, total);
    Mesh *mesh = (Mesh *)block;
    char *p = block + offset_arrays;
    // Hands out consecutive pieces with the same rounding as size_add, which is what makes the
    // pieces add up to total.
    auto take = [&p](size_t n, size_t size) {
        char *at = p;
        p += (n * size + 7) & ~(size_t)7;
        return at;
    };
    mesh->positions = (float *)take(3 * poses * V, sizeof(float));
    mesh->normals = (float *)take(3 * poses * V, sizeof(float));
    mesh->tangents = (float *)take(3 * poses * V, sizeof(float));
    mesh->texcoords = (float *)take(2 * V, sizeof(float));
    if (skinned) {
        mesh->weights = (float *)take(4 * V, sizeof(float));
        mesh->bone_indices = (int *)take(4 * V, sizeof(int));
    }
    mesh->faces = (int *)take(3 * F, sizeof(int));
    // The name lives in the block too, so one free() of the mesh releases everything read from the
    // file.
    mesh->name = take(name_len + 1, 1);
    memcpy(mesh->name, name, name_len + 1);

    mesh->vertex_count = m.vertex_count;
    mesh->face_count = m.face_count;
    mesh->bone_count = m.bone_count;
    memcpy(mesh->colour, m.colour, sizeof mesh->colour);
    mesh->shininess = m.shininess;
    // A shininess of exactly -1 is the file's mark for a reflective mesh; other negative values do
    // not set it.
    mesh->reflective = m.shininess == -1;
    mesh->list_wanted = list_wanted;
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (V) {
        memcpy(mesh->positions, m.positions.data(), 3 * V * sizeof(float));
        memcpy(mesh->normals, m.normals.data(), 3 * V * sizeof(float));
        memcpy(mesh->texcoords, m.texcoords.data(), 2 * V * sizeof(float));
        if (skinned) {
            // Until the first skinning both halves are equal, so an unposed mesh appears in its
            // rest pose.
            memcpy(mesh->positions + 3 * V, mesh->positions, 3 * V * sizeof(float));
            memcpy(mesh->normals + 3 * V, mesh->normals, 3 * V * sizeof(float));
            memcpy(mesh->weights, m.weights.data(), 4 * V * sizeof(float));
            memcpy(mesh->bone_indices, m.bone_indices.data(), 4 * V * sizeof(int));
        }
    }
    if (F) memcpy(mesh->faces, m.faces.data(), 3 * F * sizeof(int));
    // Has to come after the copies, since tangents are derived from positions, texture coordinates
    // and faces.
    mesh_compute_tangents(mesh);
    return mesh;
}

void free_mesh_chain(Mesh *mesh) {
    while (mesh) {
        // The link sits inside the block about to be freed, so it is read first; likewise the GL
        // objects are released while the mesh still exists.
        Mesh *next = mesh->next;
        mesh_release_gl(mesh);
        free(mesh);
        mesh = next;
    }
}

// The levels of detail of an '@' model: index names stem + "_lod" + k +
// the base's extension (or that + ".gz"), each loaded once.
void model_load_lods(Mesh *model, const char *name) {
    // Skips the '@', which model_name_ok has already required, because the listed names are
    // compared without it.
    const char *rest = name + 1;
    const char *dot = strrchr(rest, '.');
    const char *slash = strrchr(rest, '/');
    // A dot before the last slash belongs to a folder, so a name such as "@a.b/c" has no extension
    // and gets no levels.
    if (!dot || (slash && slash > dot)) return;
    const std::string stem(rest, dot - rest);
    const std::string ext(dot);
    const std::string prefix = stem + "_lod";
    std::vector<std::string> seen;
    for (const char *const *list = fs_list_names(); list && *list; list++) {
        const char *n = *list;
        if (strncmp(n, prefix.c_str(), prefix.size())) continue;
        const char *d = n + prefix.size();
        if (*d < '0' || *d > '9') continue;
        // Stopping once k passes the limit keeps a long run of digits from overflowing the int;
        // the check after the loop then rejects the name.
        int k = 0;
        while (*d >= '0' && *d <= '9' && k <= MODEL_MAX_LOD_EXPONENT) k = k * 10 + (*d++ - '0');
        if (k > MODEL_MAX_LOD_EXPONENT) continue;
        std::string tail(d);
        // For a base "car.qm", both "car_lod3.qm" and "car_lod3.qm.gz" end up as "@car_lod3.qm",
        // so the seen list lets only the first of them load.
        if (tail.size() >= 3 && !strcasecmp(tail.c_str() + tail.size() - 3, ".gz")) tail.resize(tail.size() - 3);
        if (tail != ext) continue;
        std::string level_name = "@" + std::string(n, d - n) + tail;
        bool dup = false;
        for (const std::string &s : seen) dup = dup || s == level_name;
        if (dup) continue;
        seen.push_back(level_name);
        Mesh *level = model_read_file(level_name.c_str());
        // An unreadable level is left out and the model keeps its others.
        if (!level) continue;
        // The index is a power of two: level 3 starts at distance 8.
        level->lod_distance = ldexpf(1.0f, k);
        // Inserts in ascending distance, an order model_choose_lod depends on because it stops at
        // the first level that is too far.
        Mesh **at = &model->next_lod;
        while (*at && (*at)->lod_distance < level->lod_distance) at = &(*at)->next_lod;
        level->next_lod = *at;
        *at = level;
    }
}

bool model_name_ok(const char *name) {
    if (name && name[0] == '@' && fs_name_is_safe(name + 1)) return true;
    console_printf("Warning: model name '%.900s' is not a name below the data folders", name ? name : "");
    return false;
}

}  // namespace

// Null means either the end of the stream or a mesh that could not be read; model_read_stream ends
// its loop on both and keeps the meshes before it.
Mesh *model_read_mesh(Stream *stream, const char *name, int bones) {
    MeshText m;
    float shininess, alpha, r, g, b;
    if (stream_scanf(stream, "%f %f %f %f %f %d %d", &shininess, &alpha, &r, &g, &b, &m.vertex_count,
                     &m.face_count) != 7)
        return nullptr;
    const float material[5] = {shininess, alpha, r, g, b};
    if (!all_finite(material, 5)) return nullptr;
    m.shininess = shininess;
    m.colour[0] = r;
    m.colour[1] = g;
    m.colour[2] = b;
    // The file's alpha counts only when shininess is negative; otherwise the mesh is opaque.
    m.colour[3] = shininess >= 0 ? 1.0f : alpha;
    m.bone_count = bones;
    if (!mesh_text_read_body(stream, name, &m)) return nullptr;
    // Without shaders, skinned meshes and those with negative shininess are not marked for a list.
    bool list = shaders_active || (bones == 0 && shininess >= 0);
    return mesh_from_text(m, name, list);
}

Mesh *model_read_stream(Stream *s, const char *name) {
    int version = 0;
    int got = stream_scanf(s, "QM%d", &version);
    if (got == -1) {
        // No magic: the unmatched byte is still there for the counts.
        MeshText m;
        if (stream_scanf(s, "%d %d", &m.vertex_count, &m.face_count) != 2) return nullptr;
        if (!mesh_text_read_body(s, name, &m)) return nullptr;
        return mesh_from_text(m, name, true);
    }
    // A "QM" without a number also ends here, since got is then not 1.
    if (got != 1 || (version != 1 && version != 2)) return nullptr;
    int bones = 0;
    // Version 1 has no bone count and stays at 0; in version 2 one count holds for all meshes of
    // the file.
    if (version == 2) {
        char word[1024];
        // The word is read only to move past it; the width 1023 leaves the last byte for the
        // terminator.
        if (stream_scanf(s, "%d %1023s", &bones, word) != 2) return nullptr;
        if (bones < 0 || bones > MODEL_MAX_BONES) {
            console_printf("Warning: '%.900s' has %d bones, more than the %d a model may have", name, bones,
                           (int)MODEL_MAX_BONES);
            return nullptr;
        }
    }
    // The tail pointer addresses the link to fill next, so meshes keep file order and the first
    // needs no special case.
    Mesh *first = nullptr, **tail = &first;
    int reflective = 0;
    while (Mesh *mesh = model_read_mesh(s, name, bones)) {
        reflective |= mesh->reflective;
        *tail = mesh;
        tail = &mesh->next;
    }
    // The first mesh answers for the whole chain, because model_has_reflections looks at no other.
    if (first) first->reflective = reflective;
    return first;
}

// Bypasses the cache and the name check; the caller owns the result and frees it with model_free.
Mesh *model_read_file(const char *name) {
    Stream *s = stream_new(name, "rb");
    if (!s) return nullptr;
    Mesh *model = model_read_stream(s, name);
    stream_delete(s);
    return model;
}

void model_free(Mesh *model) {
    while (model) {
        // Must be read before the chain goes, as the link is held by the level's first mesh. The
        // cache is not touched here, so a cached model has to leave model_cache separately.
        Mesh *next_lod = model->next_lod;
        free_mesh_chain(model);
        model = next_lod;
    }
}

// The cache keeps ownership of the result: callers must not free it, and the pointer is good only
// until a purge drops the model. Failures are not remembered, so a missing file is tried again on
// each call.
Mesh *model_load(const char *name) {
    for (Mesh *m : model_cache)
        if (!strcmp(m->name, name)) {
            m->generation = model_generation;
            return m;
        }
    // Runs only after the whole cache has been searched for an exact match, so a name differing in
    // case never wins over the right one.
    for (Mesh *m : model_cache)
        if (!strcasecmp(m->name, name)) {
            console_printf("Warning: case mismatch on '%.900s'", name);
            m->generation = model_generation;
            return m;
        }
    if (!model_name_ok(name)) return nullptr;
    Mesh *model = model_read_file(name);
    if (!model) return nullptr;
    model->next_lod = nullptr;
    model->lod_distance = 0;
    model->generation = model_generation;
    model_cache.push_back(model);
    model_load_lods(model, name);
    return model;
}

void model_purge() {
    // Going from the end means an erase shifts only entries already visited.
    for (size_t i = model_cache.size(); i-- > 0;) {
        Mesh *m = model_cache[i];
        if (m->generation == 0 || m->generation == model_generation) continue;
        if (debug_level > 0) console_printf("deleting model %.900s", m->name);
        model_cache.erase(model_cache.begin() + i);
        model_free(m);
    }
}

int model_cache_count() { return (int)model_cache.size(); }

void model_reset_for_tests() {
    for (Mesh *m : model_cache) model_free(m);
    model_cache.clear();
    model_generation = 0;
}

const char *mesh_name(const Mesh *mesh) { return mesh ? mesh->name : nullptr; }

int model_has_reflections(const Mesh *model) { return model && reflections_on && model->reflective ? 1 : 0; }

void mesh_compute_tangents(Mesh *mesh) {
    const int V = mesh->vertex_count;
    float *t = mesh->tangents;
    // The face loop adds into these entries, so they must start at zero; this also makes a
    // repeated call give the same result.
    memset(t, 0, 3 * (size_t)V * sizeof(float));
    const float *p = mesh->positions, *uv = mesh->texcoords;
    for (int f = 0; f < mesh->face_count; f++) {
        const int *i = mesh->faces + 3 * f;
        const float *p0 = p + 3 * i[0], *p1 = p + 3 * i[1], *p2 = p + 3 * i[2];
        const float *t0 = uv + 2 * i[0], *t1 = uv + 2 * i[1], *t2 = uv + 2 * i[2];
        float e1[3], e2[3], T[3];
        for (int k = 0; k < 3; k++) {
            e1[k] = p1[k] - p0[k];
            e2[k] = p2[k] - p0[k];
        }
        float ds1 = t1[0] - t0[0], dt1 = t1[1] - t0[1], ds2 = t2[0] - t0[0], dt2 = t2[1] - t0[1];
        float det = ds1 * dt2 - ds2 * dt1;
        // Solves for the direction in which the first texture coordinate grows. With edges (1,0,0)
        // and (0,1,0) and texture steps (1,0) and (0,1), det is 1, T is (1,0,0) and B is (0,1,0).
        if (std::fabs(det) >= tiny) {
            float B[3];
            for (int k = 0; k < 3; k++) {
                T[k] = (e1[k] * dt2 - e2[k] * dt1) / det;
                B[k] = (e2[k] * ds1 - e1[k] * ds2) / det;
            }
            float txb[3] = {T[1] * B[2] - T[2] * B[1], T[2] * B[0] - T[0] * B[2], T[0] * B[1] - T[1] * B[0]};
            float n[3] = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2], e2[0] * e1[1] - e2[1] * e1[0]};
            // Makes T independent of mirrored mapping. In the example above T x B is (0,0,1) and n
            // is (0,0,-1), so T stays; with the first step at (-1,0) T comes out as (-1,0,0), the
            // product is positive and T turns back to (1,0,0).
            if (txb[0] * n[0] + txb[1] * n[1] + txb[2] * n[2] >= 0)
                for (float &c : T) c = -c;
        } else {
            // With no usable mapping, the longer edge gives the direction, or the x axis if both
            // edges have no length. Its tiny length lets a properly mapped neighbour dominate the
            // sum, while a vertex with only such faces still gets a unit tangent.
            float l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
            float l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
            const float *e = l1 > l2 ? e1 : e2;
            float l = l1 > l2 ? l1 : l2;
            for (int k = 0; k < 3; k++) T[k] = l > 0 ? e[k] / l * tiny : (k == 0 ? tiny : 0);
        }
        for (int c = 0; c < 3; c++)
            for (int k = 0; k < 3; k++) t[3 * i[c] + k] += T[k];
    }
    for (int v = 0; v < V; v++) {
        float *a = t + 3 * v;
        float l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        // A vertex in no face, or whose faces cancel, keeps a zero tangent.
        if (l > 0 && std::isfinite(l))
            for (int k = 0; k < 3; k++) a[k] /= l;
        else
            a[0] = a[1] = a[2] = 0;
    }
    // Skinning starts from the second half, so the rest pose needs the tangents as well.
    if (mesh->bone_count > 0) memcpy(t + 3 * V, t, 3 * (size_t)V * sizeof(float));
}

namespace {

// The matrix is stored by columns: d = (1,0,0) yields m[0], m[1], m[2].
void rotate(const float *m, const float *d, float *out) {
    out[0] = m[0] * d[0] + m[3] * d[1] + m[6] * d[2];
    out[1] = m[1] * d[0] + m[4] * d[1] + m[7] * d[2];
    out[2] = m[2] * d[0] + m[5] * d[1] + m[8] * d[2];
}

void normalise(float *v) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is instead of being divided by zero.
    if (l > 0)
        for (int k = 0; k < 3; k++) v[k] /= l;
}

}  // namespace

// Poses the mesh from its rest half into its first half, so calls do not build on each other. Per
// bone it takes 3 floats of centre, 3 of translation and 9 of rotation, and the arrays must cover
// every index in bone_indices.
void mesh_skin_cpu(Mesh *mesh, const float *centres, const float *translations, const float *rotations) {
    const int V = mesh->vertex_count;
    // A mesh without bones has no second half, so the reads below would leave its arrays.
    if (mesh->bone_count <= 0) return;
    for (int v = 0; v < V; v++) {
        const float *q = mesh->positions + 3 * (V + v);
        const float *n = mesh->normals + 3 * (V + v);
        const float *a = mesh->tangents + 3 * (V + v);
        float pos[3] = {0, 0, 0}, nrm[3] = {0, 0, 0}, tan[3] = {0, 0, 0};
        for (int k = 0; k < 4; k++) {
            float w = mesh->weights[4 * v + k];
            int g = mesh->bone_indices[4 * v + k];
            const float *c = centres + 3 * g, *t = translations + 3 * g, *m = rotations + 9 * g;
            // Rotates about the bone's centre, and the translation is where that centre ends up.
            // With centre (0,1,0), vertex (0,3,0), no rotation and translation (5,1,0), d is
            // (0,2,0) and the result (5,3,0).
            float d[3] = {q[0] - c[0], q[1] - c[1], q[2] - c[2]}, r[3];
            rotate(m, d, r);
            for (int j = 0; j < 3; j++) pos[j] += w * (r[j] + t[j]);
            // Normals and tangents are directions, so they take the rotation but neither centre
            // nor translation.
            rotate(m, n, r);
            for (int j = 0; j < 3; j++) nrm[j] += w * r[j];
            rotate(m, a, r);
            for (int j = 0; j < 3; j++) tan[j] += w * r[j];
        }
        // A blend of differently rotated unit vectors is shorter than 1, hence the rescaling.
        normalise(nrm);
        normalise(tan);
        memcpy(mesh->positions + 3 * v, pos, sizeof pos);
        memcpy(mesh->normals + 3 * v, nrm, sizeof nrm);
        memcpy(mesh->tangents + 3 * v, tan, sizeof tan);
    }
}

const Mesh *model_choose_lod(const Mesh *model, const float camera[3], const float position[3],
                             float lod_scale, float lod_bias) {
    if (!model) return nullptr;
    float dx = position[0] - camera[0], dy = position[1] - camera[1], dz = position[2] - camera[2];
    float reach = lod_scale * std::sqrt(dx * dx + dy * dy + dz * dz);
    const Mesh *chosen = model;
    for (const Mesh *level = model->next_lod; level; level = level->next_lod) {
        float d = level->lod_distance - lod_bias;
        // With levels at 8, 16 and 32, scale 1, bias 0 and a camera 20 away, 8 and 16 pass and 32
        // stops the loop, so level 16 is chosen. A bias at or above a level's distance admits it
        // however near the camera is.
        if (!(d <= 0 || d <= reach)) break;
        chosen = level;
    }
    return chosen;
}

// Writes two floats per vertex into out. The rotation is read by rows here, unlike the bone
// matrices given to rotate, so the two layouts cannot be exchanged.
void mesh_env_texcoords(const Mesh *mesh, const float camera[3], const float position[3],
                        const float rotation[9], float *out) {
    const float *R = rotation;
    // The camera in model space: k = R^T (camera - position).
    float c[3] = {camera[0] - position[0], camera[1] - position[1], camera[2] - position[2]};
    float k[3];
    for (int j = 0; j < 3; j++) k[j] = R[j] * c[0] + R[3 + j] * c[1] + R[6 + j] * c[2];
    const double inv_two_pi = 0.15915494309189535;
    for (int i = 0; i < mesh->vertex_count; i++) {
        const float *x = mesh->positions + 3 * i, *n = mesh->normals + 3 * i;
        float v[3] = {x[0] - k[0], x[1] - k[1], x[2] - k[2]};
        float vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
        // Mirrors the line from camera to vertex at the surface; the formula holds for normals of
        // unit length.
        float r[3] = {v[0] - 2 * vn * n[0], v[1] - 2 * vn * n[1], v[2] - 2 * vn * n[2]};
        float d[3];
        for (int j = 0; j < 3; j++) d[j] = R[3 * j] * r[0] + R[3 * j + 1] * r[1] + R[3 * j + 2] * r[2];
        normalise(d);
        // Rounding can push a component slightly past 1, and acos would then return NaN.
        float y = d[1] < -1 ? -1 : d[1] > 1 ? 1 : d[1];
        // The angle from straight up, as a fraction of a full turn: 0 up, 0.25 level, 0.5 down. It
        // becomes the distance from the map's centre, so direction (1,0,0) lands at (0.75, 0.5).
        double a = std::acos((double)y) * inv_two_pi;
        double h = std::sqrt((double)d[0] * d[0] + (double)d[2] * d[2]);
        if (h > 0) {
            out[2 * i] = (float)(a * d[0] / h + 0.5);
            out[2 * i + 1] = (float)(a * d[2] / h + 0.5);
        } else {
            // Straight up or down leaves no sideways direction to divide by: up is the centre, and
            // down takes one fixed point on the rim.
            out[2 * i] = y < 0 ? 1.0f : 0.5f;
            out[2 * i + 1] = 0.5f;
        }
    }
}

// Writes this one mesh, without following next, in its current pose, since only the first V
// entries are used. Each list starts with its count, and the last element has no comma. The face
// indices serve for normals and texture coordinates too, as all three arrays run in step.
void mesh_write_pov(const Mesh *mesh, Stream *s) {
    const int V = mesh->vertex_count, F = mesh->face_count;
    stream_puts(s, "mesh2 {\n");
    const char *blocks[2] = {"\tvertex_vectors {\n", "\tnormal_vectors {\n"};
    const float *arrays[2] = {mesh->positions, mesh->normals};
    for (int b = 0; b < 2; b++) {
        stream_puts(s, blocks[b]);
        stream_printf(s, "\t\t%d\n", V);
        for (int i = 0; i < V; i++) {
            const float *p = arrays[b] + 3 * i;
            stream_printf(s, "\t\t<%f,%f,%f>%s\n", p[0], p[1], p[2], i + 1 < V ? "," : "");
        }
        stream_puts(s, "\t}\n");
    }
    stream_puts(s, "\tuv_vectors {\n");
    stream_printf(s, "\t\t%d\n", V);
    for (int i = 0; i < V; i++)
        stream_printf(s, "\t\t<%f,%f>%s\n", mesh->texcoords[2 * i], mesh->texcoords[2 * i + 1], i + 1 < V ? "," : "");
    stream_puts(s, "\t}\n");
    stream_puts(s, "\tface_indices {\n");
    stream_printf(s, "\t\t%d\n", F);
    for (int i = 0; i < F; i++) {
        const int *f = mesh->faces + 3 * i;
        stream_printf(s, "\t\t<%d,%d,%d>%s\n", f[0], f[1], f[2], i + 1 < F ? "," : "");
    }
    stream_puts(s, "\t}\n");
    stream_puts(s, "}\n");
}

void model_set_lighting(const float ambient[3], const float global_ambient[3]) {
    memcpy(track_ambient, ambient, sizeof track_ambient);
    memcpy(track_global_ambient, global_ambient, sizeof track_global_ambient);
}

void model_track_lighting(float ambient[4], float global_ambient[4]) {
    for (int k = 0; k < 3; k++) {
        ambient[k] = track_ambient[k];
        global_ambient[k] = track_global_ambient[k];
    }
    // Widens the three stored values to the four components of a colour, with alpha fixed at 1.
    ambient[3] = global_ambient[3] = 1;
}
