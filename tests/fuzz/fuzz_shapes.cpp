// Fuzz target for the ".shp" reader: the bytes become a file that the game's
// own stream and formatted reader parse, as shape_load would.
#include "core/shapes.h"
#include "core/stream.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/kv_fuzz_shapes_" + std::to_string(getpid()) + ".shp";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    Stream *s = stream_new(path.c_str(), "rb");
    if (!s) return 0;
    CollisionShape *shape = shape_read_stream("@fuzz.shp", s);
    stream_delete(s);
    if (shape) {
        if (shape->count < 0 || shape->count > SHAPE_MAX_SPHERES || !std::isfinite(shape->bound_radius)) abort();
        for (int i = 0; i < shape->count; i++) {
            const ShapeSphere &p = shape->spheres[i];
            if (!std::isfinite(p.x + p.y + p.z) && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
                continue;  // finite values whose sum overflows are fine
            if (!std::isfinite(p.x) || !std::isfinite(p.radius) || !std::isfinite(p.kd)) abort();
        }
        free(shape);
    }
    return 0;
}
