// Loading and unloading the current track folder in its fixed order, and
// the readers of "lighting", "cameras" and "flaggers". Every file but the
// terrain is optional; a failed terrain leaves nothing of the track behind.
// A track without "lighting" rides under the built-in lighting, exactly as
// one with an empty "lighting" file.
#include "terrain/track.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/overlay.h"
#include "core/model.h"
#include "core/stream.h"
#include "core/texture.h"
#include "platform/vexa_log.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "terrain/terrain_files.h"
#include "terrain/timing_gates.h"
#include "terrain/track_digest.h"
#include "terrain/track_objects.h"

// Loads and unloads the track folder named by track_name and keeps the results in the globals
// below. track_load runs its steps in a fixed order because later ones use what earlier ones left:
// flaggers need the gate count, and the digest depends on the order in which it is fed. Each
// optional file goes through track_file_read, which opens it and hands the stream to a reader,
// after the matching globals have been set to defaults. Lighting gets one more pass that limits
// its values and fills in the default sky. track_unload and the failed-terrain path share
// track_lists_free.
std::string track_name;
std::string track_long_name;
LightingBlock track_lighting;
TextureId sky_textures[SKY_FACES];
TextureId sky_env_texture = 0;
float fog_colour[4] = {0, 0, 0, 1};
float fog_density = 0;
DynArray track_flares;
FlaggerBoards flagger_boards;
DynArray track_flaggers;
TextureId track_map_texture = 0;
DynArray track_cameras;
int camera_of_gate[CAMERA_GATE_MAP];
int track_roost_billboards[TRACK_ROOST_PARTICLES];
int terrain_method_option = 0;
TrackGfx track_gfx;

// lighting_finish keeps the near plane between the first two values, and the far plane between the
// near plane and the third. The largest near plane is below the largest far plane, so both limits
// can always be met.
static const float kNearMin = 1.0f / 1024.0f;
static const float kNearMax = 0.875f;
static const float kFarMax = 1048576.0f;

static bool finite_all(const float *v, int n)
{
    for (int k = 0; k < n; k++)
        if (!std::isfinite(v[k])) return false;
    return true;
}

// Frees a list's block; it stays usable (empty, growing from 16 again).
static void list_empty(DynArray *a, int elem_size)
{
    free(a->data);
    a->data = nullptr;
    a->capacity = a->count = 0;
    a->elem_size = elem_size;
}

// tex_load of a name from a track file, once it is an '@' name below the
// roots; 0 for a refused name.
static TextureId track_texture(const char *name)
{
    std::string safe;
    // 0 stands for no texture, and lighting_finish relies on it to put in the default sky.
    if (!name || !*name || !track_asset_name(name, &safe)) return 0;
    return tex_load(safe.c_str());
}

// The result says only whether the file could be opened, not whether its contents were understood.
// The stream is closed here, so a reader must not hold on to it.
int track_file_read(const char *path, void (*reader)(Stream *s))
{
    Stream *s = path ? stream_new(path, "rb") : nullptr;
    if (!s) return 0;
    reader(s);
    stream_delete(s);
    return 1;
}

// Saves into the folder of the current track, so track_name must be set. Binary mode writes the
// text's line ends unchanged.
int track_file_save(const char *file, const std::string &text)
{
    std::string path = "@" + track_name + "/" + file;
    Stream *s = stream_new(path.c_str(), "wb");
    if (!s) {
        console_printf("Can't open '%s'\n", file);
        return 0;
    }
    stream_write(s, text.data(), (int)text.size());
    stream_delete(s);
    return 1;
}

void track_text_appendf(std::string *out, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    *out += vexa_format_v(format, ap);
    va_end(ap);
}

int track_terrain_method(int option)
{
    // Options 1 and 3 share method 2, options 2 and 4 share method 3; option 0 and anything out of
    // range give method 1.
    static const int methods[5] = {1, 2, 3, 2, 3};
    return option >= 0 && option < 5 ? methods[option] : 1;
}

// --- Lighting -------------------------------------------------------------

static void flare_defaults(Flare *f)
{
    memset(f, 0, sizeof *f);
    for (int k = 0; k < FLARE_ELEMENTS; k++) {
        // An element that sets no colour is white; everything not set here stays 0, including the
        // element count.
        f->element_colour[k][0] = f->element_colour[k][1] = f->element_colour[k][2] = 1;
        f->element_value[k] = 1;
    }
}

// Resets everything lighting_read can change, so nothing of the previous track's lighting shows
// through when a file leaves a value out. Also used after a failed terrain load, where
// lighting_finish does not run.
void lighting_set_defaults()
{
    LightingBlock d = {{1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.25f, 5000.0f, 0};
    track_lighting = d;
    // 0 marks a face as not chosen yet; lighting_finish loads the default for it.
    memset(sky_textures, 0, sizeof sky_textures);
    sky_env_texture = 0;
    fog_colour[0] = fog_colour[1] = fog_colour[2] = 0;
    fog_colour[3] = 1;
    fog_density = 0;
    // The old block is freed before the list is set up anew, which would otherwise lose its
    // pointer.
    free(track_flares.data);
    dynarray_init(&track_flares, sizeof(Flare));
    view_near_plane = track_lighting.near_plane;
    view_far_plane = track_lighting.far_plane;
    model_set_lighting(track_lighting.ambient, track_lighting.global_ambient);
}

// " [ %f %f %f ] " into v when all three parse and are finite.
static bool read_vector(const char *arg, float v[3])
{
    // Parsed into a temporary, so a bad vector leaves the caller's value, usually the default, as
    // it was.
    float t[3];
    // sscanf counts only the three numbers, so a missing closing bracket goes unnoticed.
    if (sscanf(arg, " [ %f %f %f ]", &t[0], &t[1], &t[2]) != 3 || !finite_all(t, 3)) return false;
    memcpy(v, t, sizeof t);
    return true;
}

// The argument of a name keyword without the trailing white space.
static std::string name_argument(const char *arg)
{
    // Only the end is trimmed; blanks inside a name survive.
    std::string s = arg;
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

// Reads one keyword per line straight into the lighting globals. A known keyword with a bad
// argument is skipped silently, whereas an unknown one ends the reading with everything before it
// kept.
void lighting_read(Stream *s)
{
    static const char *const sky_keys[SKY_FACES] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
    // Collects flare elements until a "flare_point" or "flare_vector" line completes the flare.
    // Elements after the last such line are dropped.
    Flare pending;
    flare_defaults(&pending);
    char line[1024];
    while (stream_gets(s, line, sizeof line)) {
        char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (*p == '\n' || *p == '\r' || *p == 0) continue;
        char *key_end = p;
        while (*key_end && *key_end != ' ' && *key_end != '\t' && *key_end != '\n' && *key_end != '\r') key_end++;
        std::string key(p, key_end);
        const char *arg = key_end;
        while (*arg == ' ' || *arg == '\t') arg++;

        LightingBlock &l = track_lighting;
        if (key == "sun_vector") {
            read_vector(arg, l.sun_vector);
        } else if (key == "sun_color") {
            read_vector(arg, l.sun_colour);
        } else if (key == "ambient") {
            read_vector(arg, l.ambient);
        } else if (key == "global_ambient") {
            read_vector(arg, l.global_ambient);
        } else if (key == "sky_env") {
            sky_env_texture = track_texture(name_argument(arg).c_str());
        } else if (key == "flare_element") {
            float v[6];
            char name[1024];
            // The name cannot contain blanks here, unlike the sky names. Elements beyond
            // FLARE_ELEMENTS are ignored.
            if (sscanf(arg, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], name) == 7 &&
                finite_all(v, 6) && pending.element_count < FLARE_ELEMENTS) {
                int k = pending.element_count++;
                pending.element_pair[k][0] = v[0];
                pending.element_pair[k][1] = v[1];
                memcpy(pending.element_colour[k], v + 2, 3 * sizeof(float));
                pending.element_value[k] = v[5];
                pending.element_texture[k] = track_texture(name);
            }
        } else if (key == "flare_point" || key == "flare_vector") {
            // With a bad vector the collected elements stay pending for the next position line.
            if (read_vector(arg, pending.position)) {
                // Both keywords fill the same three numbers; this flag tells a direction from a
                // point.
                pending.directional = key == "flare_vector";
                dynarray_append(&track_flares, &pending);
                flare_defaults(&pending);
            }
        } else if (key == "fog") {
            float v[4];
            if (sscanf(arg, " [ %f %f %f ] %f", &v[0], &v[1], &v[2], &v[3]) == 4 && finite_all(v, 4)) {
                memcpy(fog_colour, v, 3 * sizeof(float));
                fog_colour[3] = 1;
                fog_density = v[3];
            }
        } else if (key == "dynamic_lighting") {
            int v;
            // Any positive number is stored as 1, anything else as 0.
            if (sscanf(arg, "%d", &v) == 1) l.dynamic_lighting = v > 0;
        } else if (key == "near_plane" || key == "far_plane") {
            float v;
            // Stored without a range check. lighting_finish limits both planes once the file is
            // done, so their order in the file does not matter.
            if (sscanf(arg, "%f", &v) == 1 && std::isfinite(v)) (key == "near_plane" ? l.near_plane : l.far_plane) = v;
        } else {
            // The remaining keywords can only be sky faces, whose position in sky_keys is the
            // index in sky_textures.
            int face = -1;
            for (int k = 0; k < SKY_FACES; k++)
                if (key == sky_keys[k]) face = k;
            if (face < 0) {
                console_printf("Error reading lighting: Unknown identifier '%.950s'\n", key.c_str());
                return;
            }
            sky_textures[face] = track_texture(name_argument(arg).c_str());
        }
    }
}

// What every track's lighting goes through after its file (or without
// one): the planes clamped, a unit sun, the default sky faces, the fog.
static void lighting_finish()
{
    static const char *const sky_files[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                     "@sky-u.ppm"};
    LightingBlock &l = track_lighting;
    // A near plane of 0 becomes 1/1024 and one of 2 becomes 0.875.
    if (!(l.near_plane >= kNearMin)) l.near_plane = kNearMin;
    if (l.near_plane > kNearMax) l.near_plane = kNearMax;
    // Must follow the near-plane limits, as it compares with their result: a far plane of 0.5
    // after a near plane of 0.875 is raised to 0.875.
    if (!(l.far_plane >= l.near_plane)) l.far_plane = l.near_plane;
    if (l.far_plane > kFarMax) l.far_plane = kFarMax;
    float *sun = l.sun_vector;
    float len = sqrtf(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    // Catches a zero vector, and also one so large that its squares overflow to infinity; dividing
    // by either length would give no usable direction.
    if (!(len > 0) || !std::isfinite(len)) {
        // No direction at all: the sun of the built-in lighting.
        sun[0] = sun[1] = sun[2] = 1;
        len = sqrtf(3.0f);
    }
    // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    for (int k = 0; k < 3; k++) sun[k] /= len;
    for (int k = 0; k < SKY_FACES; k++)
        if (!sky_textures[k]) sky_textures[k] = tex_load(sky_files[k]);
    if (!sky_env_texture) sky_env_texture = tex_load("@sky-env.ppm");
    // Set a second time because lighting_set_defaults published the built-in planes before the
    // file was read.
    view_near_plane = l.near_plane;
    view_far_plane = l.far_plane;
    model_set_lighting(l.ambient, l.global_ambient);
    // The fog hook is optional and is skipped when null.
    if (track_gfx.fog_apply) track_gfx.fog_apply(fog_colour, fog_density);
}

// The finishing pass runs whether or not the file opened, so the default sky and the limits apply
// in both cases.
int lighting_load(const char *path)
{
    lighting_set_defaults();
    int opened = track_file_read(path, lighting_read);
    lighting_finish();
    return opened;
}

// --- Cameras --------------------------------------------------------------

static void cameras_reset()
{
    // The list is set up only on first use; later loads keep its block and just restart the count.
    if (track_cameras.elem_size != (int)sizeof(TrackCamera)) dynarray_init(&track_cameras, sizeof(TrackCamera));
    track_cameras.count = 0;
    // -1 means no camera is assigned to the gate.
    for (int &c : camera_of_gate) c = -1;
}

void cameras_read(Stream *s)
{
    // These belong to the next camera: "fov" and "autofovsize" lines come before their
    // "addcamera", which uses the values and then restores 90 and 0.
    float fov = 90, auto_size = 0;
    char line[1024];
    while (stream_gets(s, line, sizeof line)) {
        float v[3];
        if (sscanf(line, "addcamera %f %f %f", &v[0], &v[1], &v[2]) == 3) {
            // A dropped camera does not reset the pending values, so they pass to the next one.
            if (!finite_all(v, 3)) continue;
            TrackCamera c;
            memset(&c, 0, sizeof c);
            memcpy(c.position, v, sizeof v);
            c.fov = fov;
            c.auto_fov_size = auto_size;
            dynarray_append(&track_cameras, &c);
            fov = 90;
            auto_size = 0;
        } else if (sscanf(line, "fov %f", &v[0]) == 1) {
            if (std::isfinite(v[0])) fov = fabsf(v[0]);
        } else if (sscanf(line, "autofovsize %f", &v[0]) == 1) {
            if (std::isfinite(v[0])) auto_size = fabsf(v[0]);
        } else if (!strncmp(line, "gate", 4) && (line[4] == ' ' || line[4] == '\t')) {
            const char *p = line + 4;
            for (;;) {
                char *end;
                long g = strtol(p, &end, 10);
                // The range is tested before the number is used as an index. The first bad number
                // ends the line, but gates before it stay assigned.
                if (end == p || g < 0 || g >= CAMERA_GATE_MAP) break;
                // The count is the index the next added camera will get, so gate lines also
                // precede their "addcamera". After two cameras, "gate 4 5" assigns gates 4 and 5
                // to index 2. A later line for the same gate replaces the earlier one.
                camera_of_gate[g] = track_cameras.count;
                p = end;
            }
        }
    }
}

int cameras_load(const char *path)
{
    // Done even when the file is missing, so no camera of the previous track remains.
    cameras_reset();
    if (!track_file_read(path, cameras_read)) return 0;
    if (debug_level >= 1) vexa_log("%d cameras found\n", track_cameras.count);
    return 1;
}

// --- Flaggers -------------------------------------------------------------

static void flagger_boards_reset()
{
    memset(&flagger_boards, 0, sizeof flagger_boards);
    // 0 is a valid billboard index, so -1 has to mean none.
    flagger_boards.starter_billboard = -1;
    flagger_boards.lap_billboard = -1;
    flagger_boards.starter_duration = 1;
}

// With 10 gates, 15 becomes 9 and -7 becomes -1. Without gates everything becomes -1, which is why
// the timing gates must be loaded before the flaggers.
static int clamp_gate(int g)
{
    if (g < -1) return -1;
    if (g > timing_gate_count - 1) return timing_gate_count - 1;
    return g;
}

// Reads three parts in fixed order: the starter board with five textures, the lap board with four,
// then flaggers until a record does not parse. Stopping early keeps whatever was read before.
void flaggers_read(Stream *s)
{
    if (track_flaggers.elem_size != (int)sizeof(Flagger)) dynarray_init(&track_flaggers, sizeof(Flagger));
    FlaggerBoards &b = flagger_boards;
    float v[9];
    char name[1024];
    // The nine numbers are the start and end positions, the two size values passed to
    // billboard_add, and the duration.
    if (stream_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                     &v[7], &v[8]) != 9)
        return;
    if (!finite_all(v, 9)) {
        console_print("Warning: flaggers not read, the starter board's numbers are not finite");
        return;
    }
    memcpy(b.starter_start, v, 3 * sizeof(float));
    memcpy(b.starter_end, v + 3, 3 * sizeof(float));
    b.starter_duration = v[8];
    for (int k = 0; k < 5; k++) {
        if (stream_scanf(s, " %1023s ", name) != 1) return;
        // Only the first name creates the billboard, placed at the start position; the other four
        // are loaded just as textures.
        if (k == 0) b.starter_billboard = billboard_add(v[0], v[1], v[2], v[6], v[7], name);
        b.starter_textures[k] = track_texture(name);
    }

    if (stream_scanf(s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5) return;
    if (!finite_all(v, 5) || stream_scanf(s, " %1023s ", name) != 1) return;
    b.lap_billboard = billboard_add(v[0], v[1], v[2], v[3], v[4], name);
    b.lap_normal = track_texture(name);
    // The file gives these after the normal texture, in exactly this order.
    TextureId *later[3] = {&b.lap_halfway, &b.lap_last, &b.lap_finish};
    for (TextureId *t : later) {
        if (stream_scanf(s, " %1023s ", name) != 1) return;
        *t = track_texture(name);
    }

    for (;;) {
        int g[4];
        char alert[1024];
        if (stream_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d %1023s %1023s", &v[0], &v[1], &v[2], &v[3], &v[4],
                         &g[0], &g[1], &g[2], &g[3], name, alert) != 11)
            return;
        if (!finite_all(v, 5)) {
            console_printf("Warning: flagger '%.900s' dropped, its numbers are not finite", name);
            // The record was consumed in full, so the next flagger can still be read.
            continue;
        }
        Flagger f;
        f.billboard = billboard_add(v[0], v[1], v[2], v[3], v[4], name);
        f.normal_texture = track_texture(name);
        f.alert_texture = track_texture(alert);
        for (int k = 0; k < 4; k++) f.gates[k] = clamp_gate(g[k]);
        dynarray_append(&track_flaggers, &f);
    }
}

void flaggers_load(const char *path)
{
    // Boards and list are reset before the file is opened, so a track without flaggers has no
    // boards either.
    flagger_boards_reset();
    list_empty(&track_flaggers, sizeof(Flagger));
    track_file_read(path, flaggers_read);
}

// --- Load and unload ------------------------------------------------------

static void track_lists_free()
{
    // The shared cleanup of track_unload and of a failed load. It does not touch the terrain or
    // the lighting; its callers deal with those.
    timing_gates_free();
    track_objects_free();
    list_empty(&track_flares, sizeof(Flare));
    list_empty(&track_flaggers, sizeof(Flagger));
    // Before the first camera load the list has no element size yet and is left alone.
    if (track_cameras.elem_size == (int)sizeof(TrackCamera)) track_cameras.count = 0;
    for (int &c : camera_of_gate) c = -1;
    track_map_texture = 0;
    flagger_boards_reset();
}

static void texture_memory_log(const char *after)
{
    if (debug_level >= 1) vexa_log("%lu bytes texture memory used after %s creation\n", (unsigned long)texture_memory, after);
}

// Returns 1 with the track ready, or 0 when the terrain fails. The digest takes the terrain, the
// timing gates, the statues file and the statue shapes in that order; a hash depends on order, so
// moving a feed gives the same track a different digest.
int track_load()
{
    // A load over a loaded track would leak its lists.
    if (current_terrain->heights || track_billboards.data) track_unload();

    // 1
    track_long_name = track_name;
    // The folder name set above stays as the long name when no entry matches. Testing both sizes
    // guards against lists of unequal length.
    for (size_t k = 0; k < track_folders.size() && k < track_names.size(); k++)
        if (track_name == track_folders[k]) track_long_name = track_names[k];
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    // 2
    track_objects_create();
    list_empty(&track_flaggers, sizeof(Flagger));
    dynarray_init(&track_flaggers, sizeof(Flagger));
    // 3
    if (track_gfx.loading_screen) track_gfx.loading_screen("Loading track...");
    std::string folder = "@" + track_name;
    auto file = [&](const char *name) { return folder + "/" + name; };
    // 4
    track_digest_feed_terrain(&ctx, folder.c_str());
    // 5
    if (debug_level >= 1) vexa_log("Loading '%s'\n", folder.c_str());
    // 6
    lighting_load(file("lighting").c_str());
    // 7
    if (!terrain_load(current_terrain, folder.c_str(), track_terrain_method(terrain_method_option))) {
        // The lighting is already in place by now, so it has to be put back as well as the lists,
        // and both names are cleared.
        track_lists_free();
        lighting_set_defaults();
        track_name.clear();
        track_long_name.clear();
        return 0;
    }
    texture_memory_log("hf");
    // 8
    track_digest_feed_file(&ctx, file("timing_gates").c_str());
    // Comes before the flaggers, which limit their gate numbers by timing_gate_count, and before
    // first_file_statue is taken, so the starting-gate statues lie below that index.
    timing_gates_load(file("timing_gates").c_str());
    // 9
    for (int k = 0; k < TRACK_ROOST_PARTICLES; k++) track_roost_billboards[k] = billboard_add(0, 0, 0, 1, 1, nullptr);
    // 10
    flaggers_load(file("flaggers").c_str());
    texture_memory_log("flagger");
    // 11
    first_file_statue = track_statues.count;
    // Billboards from this index on come from the billboards file; the roost particles and flagger
    // boards added above come before it.
    first_file_billboard = track_billboards.count;
    // 12
    billboards_load(file("billboards").c_str());
    texture_memory_log("billboard");
    // 13
    track_digest_feed_file(&ctx, file("statues").c_str());
    statues_load(file("statues").c_str());
    texture_memory_log("statue");
    // 14
    track_map_texture = tex_load(file("map.png").c_str());
    // 15
    object_grid_rebuild();
    // 16: the editor starts on this terrain here when "--editor" is given.
    // 17
    track_digest_feed_statue_shapes(&ctx);
    // The result stays in ctx until the end of the load, so a failed terrain leaves track_digest
    // as it was.
    ripemd160_final(&ctx);
    // 18
    cameras_load(file("cameras").c_str());
    // 19
    memcpy(track_digest.bytes, ctx.digest, sizeof track_digest.bytes);
    return 1;
}

// Keeps track_name, which track_load relies on when it unloads the old track and then loads the
// folder of that name. The lighting also stays until the next load resets it.
void track_unload()
{
    vexa_log("Deallocating track\n");
    // The editor stops here when "--editor" is given.
    track_lists_free();
    terrain_free(current_terrain);
    vexa_log("Finished deallocating track\n");
}
