// Fuzz target for the ".qm" reader: the bytes become a file that the game's
// own stream and formatted reader parse, as model_load would; every model
// read must keep its counts, face indices and bone slots in bounds and its
// numbers finite, and posing it must stay inside its arrays.
#include "core/model.h"
#include "core/stream.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void check_mesh(Mesh *m) {
    const int V = m->vertex_count, F = m->face_count, B = m->bone_count;
    if (V < 0 || V > MODEL_MAX_VERTICES || F < 0 || F > MODEL_MAX_FACES || B < 0 || B > MODEL_MAX_BONES) abort();
    for (int i = 0; i < 3 * F; i++)
        if (m->faces[i] < 0 || m->faces[i] >= V) abort();
    for (int i = 0; i < 3 * V; i++)
        if (!std::isfinite(m->positions[i]) || !std::isfinite(m->normals[i]) || !std::isfinite(m->tangents[i]))
            abort();
    if (B > 0) {
        for (int v = 0; v < V; v++) {
            float sum = 0;
            for (int k = 0; k < 4; k++) {
                if (m->bone_indices[4 * v + k] < 0 || m->bone_indices[4 * v + k] >= B) abort();
                sum += m->weights[4 * v + k];
            }
            if (!(std::fabs(sum - 1) < 1e-3f)) abort();
        }
        float centres[3 * MODEL_MAX_BONES] = {}, translations[3 * MODEL_MAX_BONES] = {};
        float rotations[9 * MODEL_MAX_BONES];
        for (int g = 0; g < MODEL_MAX_BONES; g++)
            for (int i = 0; i < 9; i++) rotations[9 * g + i] = i % 4 == 0 ? 1.0f : 0.0f;
        mesh_skin_cpu(m, centres, translations, rotations);
    }
    static float uv[2 * 4096];
    if (V <= 4096) {
        const float camera[3] = {1, 2, 3}, position[3] = {0, 0, 0}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        mesh_env_texcoords(m, camera, position, rotation, uv);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/kv_fuzz_qm_" + std::to_string(getpid()) + ".qm";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    Stream *s = stream_new(path.c_str(), "rb");
    if (!s) return 0;
    Mesh *model = model_read_stream(s, "@fuzz.qm");
    stream_delete(s);
    for (Mesh *m = model; m; m = m->next) check_mesh(m);
    model_free(model);
    return 0;
}
