// Collision shapes: lists of spheres with contact properties read from ".shp"
// text files, cached by name; users take private instances to work on. Also
// the start-up digest check of the seven generic shapes that every bike uses.
#pragma once
#include <string>

struct ShapeSphere {
    float x, y, z;  // centre in the body's frame, feet
    float radius;
    float mu, kp, kd;  // friction, spring (lbf/ft), damper (lbf per ft/s)
};

// One block: this header, the spheres, then the name.
struct CollisionShape {
    char *name;
    int count;
    ShapeSphere *spheres;
    CollisionShape *source;  // for an instance: the cached shape it copies
    float bound_radius;      // max over spheres of |centre| + radius
};

// Files with more spheres than this are refused rather than allocated.
enum { SHAPE_MAX_SPHERES = 65536 };

// The cached shape of that name (loaded on first use), or null.
CollisionShape *shape_load(const char *name);
// A private copy (free() it), or null when the shape cannot be loaded.
CollisionShape *shape_instance(const char *name);
const char *shape_get_name(const CollisionShape *shape);
float shape_get_bound_radius(const CollisionShape *shape);

struct Stream;
// Reads ".shp" text from an open stream; null when it ends early or holds
// anything but finite numbers. Uncached: the caller frees the result.
CollisionShape *shape_read_stream(const char *name, Stream *stream);
// The ".shp" text of a list of spheres, as the data generator writes it.
std::string shape_format(const ShapeSphere *spheres, int count);

// The seven generic shapes, in the order their digest is taken.
extern const char *const shape_fixed_files[7];
// The digest of those files as they ship, 40 lower-case hex digits.
extern const char *const shape_fixed_files_digest;
// 1 when the seven files on the search path match that digest.
extern int fixed_files_ok;
// The digest of the seven files as they are now (a missing file is skipped).
std::string fixed_files_digest();
void fixed_files_check();
