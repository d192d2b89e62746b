// Collision shape files and their cache. A shape is one allocation (header,
// spheres, name) so that an instance is a single copy with its pointers
// moved into it. Counts are bounded and every value must be a finite number:
// a shape feeds the physics directly.
#include "core/shapes.h"
#include "core/ripemd160.h"
#include "core/stream.h"
#include "core/util.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

DynArray shape_cache;
bool shape_cache_ready = false;

// The block for count spheres and a name of name_len bytes, or null when the
// size would not fit.
CollisionShape *shape_alloc(int count, size_t name_len) {
    if (count < 0 || count > SHAPE_MAX_SPHERES) return nullptr;
    size_t size = sizeof(CollisionShape) + (size_t)count * sizeof(ShapeSphere);
    if (name_len > (size_t)-1 - size - 1) return nullptr;
    size += name_len + 1;
    CollisionShape *s = (CollisionShape *)mem_alloc(size);
    s->count = count;
    s->spheres = (ShapeSphere *)(s + 1);
    s->name = (char *)(s->spheres + count);
    s->source = nullptr;
    s->bound_radius = 0;
    return s;
}

size_t shape_block_size(const CollisionShape *s) {
    return sizeof(CollisionShape) + (size_t)s->count * sizeof(ShapeSphere) + strlen(s->name) + 1;
}

// False when the bound does not fit a float (centres near the float range):
// such a shape would hand infinities to every test against it.
bool shape_bound(CollisionShape *s) {
    double bound = 0;
    for (int i = 0; i < s->count; i++) {
        const ShapeSphere &p = s->spheres[i];
        double r = std::sqrt((double)p.x * p.x + (double)p.y * p.y + (double)p.z * p.z) + p.radius;
        if (r > bound) bound = r;
    }
    s->bound_radius = (float)bound;
    return std::isfinite(s->bound_radius);
}

bool sphere_values_ok(const ShapeSphere &p) {
    const float v[7] = {p.x, p.y, p.z, p.radius, p.mu, p.kp, p.kd};
    for (float f : v)
        if (!std::isfinite(f)) return false;
    return true;
}

}  // namespace

CollisionShape *shape_read_stream(const char *name, Stream *f) {
    int count;
    if (stream_scanf(f, "%d", &count) != 1 || count < 0 || count > SHAPE_MAX_SPHERES) return nullptr;
    size_t name_len = strlen(name);
    CollisionShape *s = shape_alloc(count, name_len);
    if (!s) return nullptr;
    memcpy(s->name, name, name_len + 1);
    for (int i = 0; i < count; i++) {
        ShapeSphere *p = &s->spheres[i];
        if (stream_scanf(f, "%f%f%f", &p->x, &p->y, &p->z) != 3 ||
            stream_scanf(f, "%f %f %f %f", &p->radius, &p->mu, &p->kp, &p->kd) != 4 ||
            !sphere_values_ok(*p)) {
            free(s);
            return nullptr;
        }
    }
    if (!shape_bound(s)) {
        free(s);
        return nullptr;
    }
    return s;
}

CollisionShape *shape_load(const char *name) {
    if (!name) return nullptr;
    if (!shape_cache_ready) {
        dynarray_init(&shape_cache, sizeof(CollisionShape *));
        shape_cache_ready = true;
    }
    for (int i = 0; i < shape_cache.count; i++) {
        CollisionShape *s = *(CollisionShape **)dynarray_get(&shape_cache, i);
        if (!strcmp(s->name, name)) return s;
    }
    Stream *f = stream_new(name, "rb");
    if (!f) return nullptr;
    CollisionShape *s = shape_read_stream(name, f);
    stream_delete(f);
    if (!s) return nullptr;
    dynarray_append(&shape_cache, &s);  // when the cache cannot grow the shape stays uncached
    return s;
}

CollisionShape *shape_instance(const char *name) {
    CollisionShape *cached = shape_load(name);
    if (!cached) return nullptr;
    size_t size = shape_block_size(cached);
    CollisionShape *copy = (CollisionShape *)mem_alloc(size);
    memcpy(copy, cached, size);
    copy->spheres = (ShapeSphere *)(copy + 1);
    copy->name = (char *)(copy->spheres + copy->count);
    copy->source = cached;
    return copy;
}

const char *shape_get_name(const CollisionShape *shape) { return shape ? shape->name : nullptr; }

float shape_get_bound_radius(const CollisionShape *shape) { return shape ? shape->bound_radius : 0.0f; }

std::string shape_format(const ShapeSphere *spheres, int count) {
    std::string out = std::to_string(count) + "\n";
    char line[256];
    for (int i = 0; i < count; i++) {
        const ShapeSphere &s = spheres[i];
        snprintf(line, sizeof line, "%.4f %.4f %.4f  %.4f %.2f %.0f %.0f\n", s.x, s.y, s.z, s.radius,
                 s.mu, s.kp, s.kd);
        out += line;
    }
    return out;
}

const char *const shape_fixed_files[7] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp",
    "@generic_swingarm.shp", "@front_wheel.shp", "@rear_wheel.shp", "@generic_rider.shp"};

// Online riders must agree on these shapes; the value follows from the files
// the data generator writes (tools/datagen/gen_shapes.cpp).
const char *const shape_fixed_files_digest = "94b088afc17c8ffabbbb28c580fdc708a53575e6";

int fixed_files_ok = 0;

std::string fixed_files_digest() {
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    for (const char *name : shape_fixed_files) {
        Stream *s = stream_new(name, "rb");
        if (!s) continue;
        char block[1024];
        int n;
        while ((n = stream_read(s, block, sizeof block)) > 0) ripemd160_update(&ctx, block, (size_t)n);
        stream_delete(s);
    }
    ripemd160_final(&ctx);
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
    return std::string(hex, 40);
}

void fixed_files_check() { fixed_files_ok = fixed_files_digest() == shape_fixed_files_digest; }
