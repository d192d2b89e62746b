// Billboards and statues of the track: adding and re-seating them on the
// ground, their files, and the object grid. Names from files become '@'
// names below the data roots (others are refused with a warning), and the
// names are kept with each object so that saving never loses an asset that
// happened not to load.
#include "terrain/track_objects.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "core/model.h"
#include "core/shapes.h"
#include "core/stream.h"
#include "core/texture.h"
#include "platform/vexa_log.h"
#include "shell/options.h"
#include "terrain/terrain_files.h"
#include "terrain/track.h"

// Holds the track's billboards and statues in growing lists, set up on first use and emptied
// together. The file readers hand each parsed entry with finite numbers to the add functions,
// which resolve the names, load the assets, seat the object on the ground and append it. Height
// and tilt are computed at that moment, so the terrain has to be loaded before the objects;
// statue_update_height seats a statue again later. The object grid is filled in a separate step
// from the statue list and stores statue indices. Saving goes the other way, from the lists
// through plain entries to text the readers accept.
DynArray track_billboards;
// Gets one zeroed pair of ints for each billboard added, so it has to be emptied together with
// track_billboards.
DynArray track_billboard_sort;
DynArray track_statues;
ObjectGrid object_grid;
// Billboards below this index are not written by billboards_save; first_file_statue does the same
// for statues_save.
int first_file_billboard = 0;
int first_file_statue = 0;

// True from track_objects_create until track_objects_free. It keeps the free and grid functions
// from touching lists that have not been set up.
static bool objects_ready = false;

// Normal and specular variants found for a texture and model name during
// this track's load: a track places many statues of one kind, and every
// miss would probe six files in every root again.
static std::map<std::string, std::pair<TextureId, TextureId>> variant_memo;

// Frees a list's block; it stays usable (empty, growing from 16 again).
static void list_empty(DynArray *a)
{
    free(a->data);
    a->data = nullptr;
    a->capacity = a->count = 0;
}

void track_objects_free()
{
    if (!objects_ready) return;
    for (int c = 0; c < OBJECT_GRID_CELLS; c++) list_empty(&object_grid.cells[c]);
    // The statues own their shape instances, and the pointers live inside the list's block, so
    // they are freed before the block itself goes.
    for (int k = 0; k < track_statues.count; k++) free(((Statue *)dynarray_get(&track_statues, k))->shape);
    list_empty(&track_statues);
    list_empty(&track_billboards);
    list_empty(&track_billboard_sort);
    first_file_billboard = first_file_statue = 0;
    variant_memo.clear();
    objects_ready = false;
}

void track_objects_create()
{
    // Releases the blocks and shapes of an earlier track before the lists are set up anew; it does
    // nothing on the first call.
    track_objects_free();
    dynarray_init(&track_billboard_sort, 2 * sizeof(int));
    dynarray_init(&track_billboards, sizeof(Billboard));
    dynarray_init(&track_statues, sizeof(Statue));
    for (int c = 0; c < OBJECT_GRID_CELLS; c++) dynarray_init(&object_grid.cells[c], sizeof(int));
    objects_ready = true;
}

static void objects_ensure()
{
    if (!objects_ready) track_objects_create();
}

// The ground under (x, z); 0 when no terrain is loaded.
static float ground_height(float x, float z)
{
    const Terrain *t = current_terrain;
    return t && t->heights ? terrain_height(t, x, z) : 0.0f;
}

// The interned '@' form of a name from a file, or null (none, or refused).
static const char *asset_name(const char *name)
{
    if (!name || !*name) return nullptr;
    std::string safe;
    if (!track_asset_name(name, &safe)) return nullptr;
    // Objects store just this pointer and free none of their names, so the text must outlive the
    // local string.
    return string_intern(safe.c_str());
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits "#rrggbb#name" into a colour and the remaining name: "#ff8000#tree.png" gives 255, 128, 0
// and "tree.png". On 0 neither rgb nor *rest is written, so the caller's defaults stand.
int billboard_colour_prefix(const char *name, uint8_t rgb[3], const char **rest)
{
    // The length test comes before the look at name[7], which keeps that read inside the string.
    if (!name || strlen(name) <= 7 || name[0] != '#' || name[7] != '#') return 0;
    for (int k = 1; k <= 6; k++)
        if (hex_digit(name[k]) < 0) return 0;
    for (int c = 0; c < 3; c++) rgb[c] = (uint8_t)(hex_digit(name[1 + 2 * c]) * 16 + hex_digit(name[2 + 2 * c]));
    *rest = name + 8;
    return 1;
}

int billboard_add(float x, float offset, float z, float height, float width, const char *texture_name)
{
    objects_ensure();
    Billboard b;
    memset(&b, 0, sizeof b);
    b.colour[0] = b.colour[1] = b.colour[2] = b.colour[3] = 255;
    const char *name = texture_name;
    uint8_t rgb[3];
    // With a prefix, name moves past it and the fourth colour component stays 255; without one,
    // the whole texture_name is used and the colour stays white.
    if (billboard_colour_prefix(texture_name, rgb, &name)) memcpy(b.colour, rgb, 3);
    b.texture_name = asset_name(name);
    b.texture = b.texture_name ? tex_load(b.texture_name) : 0;
    b.x = x;
    b.z = z;
    b.offset = offset;
    b.y = ground_height(x, z) + offset;
    b.height = height;
    b.width = width;
    int before = track_billboards.count;
    const int zero[2] = {0, 0};
    dynarray_append(&track_billboard_sort, zero);
    dynarray_append(&track_billboards, &b);
    if (track_billboards.count == before) return before - 1;
    return track_billboards.count - 1;
}

// Builds a 3x3 matrix, stored by rows, whose columns are the object's right, up and forward axes.
// The angle picks the case: from STATUE_FACING_ANGLE on the matrix is the identity, above
// STATUE_UPRIGHT_ANGLE the object leans with the ground, and otherwise it stands vertical.
void object_orient_on_terrain(float out[9], float x, float z, float angle)
{
    if (angle >= STATUE_FACING_ANGLE) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(out, identity, sizeof identity);
        return;
    }
    float r0[3] = {cosf(angle), 0.0f, -sinf(angle)};
    float up[3] = {0.0f, 1.0f, 0.0f};
    if (angle > STATUE_UPRIGHT_ANGLE) {
        float h0 = ground_height(x, z);
        float hx = ground_height(x + 1, z);
        float hz = ground_height(x, z + 1);
        // The ground normal comes from the height change over one unit in x and in z. Ground
        // rising by 1 per unit of x gives (-1, 1, 0), which is (-0.707, 0.707, 0) after scaling.
        // The length is at least 1, so the division cannot hit zero.
        up[0] = -(hx - h0);
        up[2] = -(hz - h0);
        float len = sqrtf(up[0] * up[0] + 1.0f + up[2] * up[2]);
        for (float &v : up) v /= len;
    }
    // Forward is the cross product of the level heading r0 and up. Right is then taken again from
    // up and forward, because on a slope r0 need not be perpendicular to up. Both factors are unit
    // length and perpendicular by then, so r needs no scaling.
    float f[3] = {r0[1] * up[2] - r0[2] * up[1], r0[2] * up[0] - r0[0] * up[2], r0[0] * up[1] - r0[1] * up[0]};
    float flen = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (flen > 0)
        for (float &v : f) v /= flen;
    float r[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]};
    for (int row = 0; row < 3; row++) {
        out[3 * row + 0] = r[row];
        out[3 * row + 1] = up[row];
        out[3 * row + 2] = f[row];
    }
}

// `name` with its text from the last `mark` on replaced by `suffix` (the
// suffix appended when there is no such character).
static std::string replace_from_last(const char *name, char mark, const char *suffix)
{
    // Cutting "rock-repeat.png" at '-' and adding "_norm-repeat.png" gives "rock_norm-repeat.png".
    std::string s = name;
    size_t at = s.rfind(mark);
    if (at != std::string::npos) s.erase(at);
    return s + suffix;
}

static bool ends_with(const char *text, const char *end)
{
    size_t a = strlen(text), b = strlen(end);
    // The length comparison goes first, since text + a - b would point before the string if text
    // were the shorter one.
    return a >= b && !strcmp(text + a - b, end);
}

// The first of the three variants that loads.
static TextureId first_loading(const char *name, char mark, const char *const suffixes[3])
{
    for (int k = 0; k < 3; k++) {
        std::string variant = replace_from_last(name, mark, suffixes[k]);
        TextureId id = tex_load(variant.c_str());
        if (id) return id;
    }
    return 0;
}

// The normal ("_norm") or specular ("_spec") variant of a statue's texture,
// else of its model's name.
static TextureId statue_variant(const char *texture, const char *model, const char *kind)
{
    // These strings own the characters that rs and ps point to, so they must live until the last
    // lookup below.
    std::string repeat[3], plain[3];
    const char *exts[3] = {".seq", ".png", ".ppm"};
    const char *rs[3], *ps[3];
    for (int k = 0; k < 3; k++) {
        repeat[k] = std::string(kind) + "-repeat" + exts[k];
        plain[k] = std::string(kind) + exts[k];
        rs[k] = repeat[k].c_str();
        ps[k] = plain[k].c_str();
    }
    TextureId id;
    // A repeating texture is cut at its last '-' so that the kind lands before "-repeat"; cutting
    // at the dot would put it after.
    if (ends_with(texture, "-repeat.png") || ends_with(texture, "-repeat.ppm") || ends_with(texture, "-repeat.seq"))
        id = first_loading(texture, '-', rs);
    else
        id = first_loading(texture, '.', ps);
    if (!id) id = first_loading(model, '.', ps);
    return id;
}

// Appends a statue even when its model, texture or shape is missing; the names that were accepted
// stay with it. The list entry takes ownership of the shape instance.
int statue_add(float x, float offset, float z, float angle, const char *model_name, const char *texture_name,
               const char *shape_name)
{
    objects_ensure();
    Statue st;
    memset(&st, 0, sizeof st);
    st.model_name = asset_name(model_name);
    st.texture_name = asset_name(texture_name);
    st.shape_name = asset_name(shape_name);
    // For facing statues the angle is an exponent and not a heading: an angle of 10 in that range
    // means a distance of 1024.
    st.facing_distance = angle >= STATUE_FACING_ANGLE ? powf(2.0f, angle) : 0.0f;
    if (st.model_name) st.model = model_load(st.model_name);
    // Without a loaded model no texture is looked up, and the texture fields stay 0 from the
    // memset.
    if (st.model && st.texture_name) {
        st.diffuse = tex_load(st.texture_name);
        if (shaders_active) {
            // The newline keeps the two names apart, so that "ab" with "c" and "a" with "bc" get
            // different keys. A pair of zeros is stored as well, which is what spares repeated
            // probing for variants that do not exist.
            std::string key = std::string(st.texture_name) + '\n' + st.model_name;
            auto hit = variant_memo.find(key);
            if (hit == variant_memo.end()) {
                std::pair<TextureId, TextureId> v(statue_variant(st.texture_name, st.model_name, "_norm"),
                                                  statue_variant(st.texture_name, st.model_name, "_spec"));
                hit = variant_memo.emplace(key, v).first;
            }
            st.normal = hit->second.first;
            st.specular = hit->second.second;
        }
    }
    if (st.shape_name) {
        st.shape = shape_instance(st.shape_name);
        if (!st.shape) console_printf("Warning: missing shape file %.900s", st.shape_name);
    }
    st.x = x;
    st.z = z;
    st.offset = offset;
    st.angle = angle;
    st.y = ground_height(x, z) + offset;
    object_orient_on_terrain(st.orientation, x, z, angle);
    st.last_contact = 0;
    int before = track_statues.count;
    dynarray_append(&track_statues, &st);
    if (track_statues.count == before) {
        // The list did not grow, so no entry owns the shape and track_objects_free would never
        // reach it.
        free(st.shape);
        return before - 1;
    }
    return track_statues.count - 1;
}

// Recomputes height and tilt from the stored x, z, offset and angle, for use after the ground or
// those values change. The object grid is not updated, so a statue moved in x or z also needs
// object_grid_rebuild.
void statue_update_height(int statue)
{
    Statue *st = (Statue *)dynarray_get(&track_statues, statue);
    if (!st) return;
    st->y = ground_height(st->x, st->z) + st->offset;
    object_orient_on_terrain(st->orientation, st->x, st->z, st->angle);
}

int object_grid_cell(float v, float world_size)
{
    // Written as a negated comparison so that a NaN size also ends in cell 0.
    if (!(world_size > 0) || !std::isfinite(world_size)) return 0;
    // The eight cells divide the middle three quarters of the world, from 0.125 to 0.875 of its
    // size; positions outside fall into the edge cells. With a world size of 800 a cell is 75 wide
    // and the first starts at 100, so v = 450 gives 4.67 and cell 4.
    float c = floorf(((v / world_size) - 0.125f) * (4.0f / 3.0f) * 8.0f);
    // Clamped as a float: a far (or not finite) coordinate must not reach
    // the int conversion.
    if (!(c >= 0.0f)) return 0;
    if (c > 7.0f) return 7;
    return (int)c;
}

// Enters the statue in all cells touched by the square of its bounding radius around (x, z), so
// one index can appear in several cells. Statues without a shape are left out. A second call for
// the same statue would enter it twice, which is why object_grid_rebuild empties the cells first.
void object_grid_insert(int statue)
{
    const Statue *st = (const Statue *)dynarray_get(&track_statues, statue);
    if (!st || !st->shape || !objects_ready) return;
    // Without a terrain the size is 0 and object_grid_cell puts everything in cell 0.
    float ws = current_terrain ? current_terrain->world_size : 0.0f;
    float r = shape_get_bound_radius(st->shape);
    int c0 = object_grid_cell(st->x - r, ws), c1 = object_grid_cell(st->x + r, ws);
    int r0 = object_grid_cell(st->z - r, ws), r1 = object_grid_cell(st->z + r, ws);
    for (int row = r0; row <= r1; row++)
        for (int col = c0; col <= c1; col++) dynarray_append(&object_grid.cells[col + OBJECT_GRID_SIDE * row], &statue);
}

void object_grid_rebuild()
{
    if (!objects_ready) return;
    // Resetting just the count keeps the cells' blocks for the refill.
    for (int c = 0; c < OBJECT_GRID_CELLS; c++) object_grid.cells[c].count = 0;
    for (int k = 0; k < track_statues.count; k++) object_grid_insert(k);
}

static bool finite_all(const float *v, int n)
{
    for (int k = 0; k < n; k++)
        if (!std::isfinite(v[k])) return false;
    return true;
}

void billboards_read(Stream *s)
{
    float v[5];
    char name[1024];
    // Reading ends at the first entry that does not yield all six fields, and nothing after it is
    // read. The width 1023 leaves room for the terminator in name.
    while (stream_scanf(s, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) == 6) {
        // An entry with a NaN or infinite number would carry it into positions and sizes. The scan
        // has already consumed the entry, so the loop can go on with the next one.
        if (!finite_all(v, 5)) {
            console_printf("Warning: billboard '%.900s' dropped, its numbers are not finite", name);
            continue;
        }
        billboard_add(v[0], v[1], v[2], v[3], v[4], name);
    }
}

void billboards_load(const char *path)
{
    track_file_read(path, billboards_read);
}

// "null" stands for no asset.
static const char *file_name_or_none(const char *name) { return strcmp(name, "null") ? name : nullptr; }

void statues_read(Stream *s)
{
    float v[4];
    char model[1024], texture[1024], shape[1024];
    while (stream_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3], model, texture,
                        shape) == 7) {
        if (!finite_all(v, 4)) {
            console_printf("Warning: statue '%.900s' dropped, its numbers are not finite", model);
            continue;
        }
        // Turning "null" into a null pointer here means no file of that name is looked for and no
        // missing-shape warning appears.
        statue_add(v[0], v[1], v[2], v[3], file_name_or_none(model), file_name_or_none(texture),
                   file_name_or_none(shape));
    }
}

void statues_load(const char *path)
{
    track_file_read(path, statues_read);
}

std::string billboards_format(const std::vector<BillboardEntry> &entries)
{
    std::string out;
    for (const BillboardEntry &b : entries) {
        track_text_appendf(&out, "[%f %f %f] %f %f ", b.x, b.offset, b.z, b.height, b.width);
        // White is written without a prefix because billboard_add starts from white, so the entry
        // reads back the same.
        if (b.colour[0] == 255 && b.colour[1] == 255 && b.colour[2] == 255)
            track_text_appendf(&out, "%s\n", b.texture.c_str());
        else
            track_text_appendf(&out, "#%02x%02x%02x#%s\n", b.colour[0], b.colour[1], b.colour[2], b.texture.c_str());
    }
    return out;
}

std::string statues_format(const std::vector<StatueEntry> &entries)
{
    std::string out;
    for (const StatueEntry &st : entries) {
        // An empty name would leave the line one field short, and statues_read needs all seven to
        // accept an entry.
        const char *m = st.model.empty() ? "null" : st.model.c_str();
        const char *t = st.texture.empty() ? "null" : st.texture.c_str();
        const char *sh = st.shape.empty() ? "null" : st.shape.c_str();
        track_text_appendf(&out, "[%f %f %f] %f %s %s %s\n", st.x, st.offset, st.z, st.angle, m, t, sh);
    }
    return out;
}

int billboards_save()
{
    std::vector<BillboardEntry> entries;
    for (int k = first_file_billboard; k < track_billboards.count; k++) {
        const Billboard *b = (const Billboard *)dynarray_get(&track_billboards, k);
        // A billboard without a name has nothing to write in the last field, and the next line's
        // text would be read in its place. Statues need no such test, as statues_format writes
        // "null" for them.
        if (!b->texture_name) continue;
        BillboardEntry e = {b->x, b->offset, b->z, b->height, b->width, {b->colour[0], b->colour[1], b->colour[2]},
                            b->texture_name};
        entries.push_back(e);
    }
    return track_file_save("billboards", billboards_format(entries));
}

int statues_save()
{
    std::vector<StatueEntry> entries;
    for (int k = first_file_statue; k < track_statues.count; k++) {
        const Statue *st = (const Statue *)dynarray_get(&track_statues, k);
        StatueEntry e = {st->x, st->offset, st->z, st->angle, st->model_name ? st->model_name : "",
                         st->texture_name ? st->texture_name : "", st->shape_name ? st->shape_name : ""};
        entries.push_back(e);
    }
    return track_file_save("statues", statues_format(entries));
}
