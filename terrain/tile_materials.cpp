// The ground-material readers ("tileinfo" and "texturelist") and the corner
// codes of transition tiles. Readers store names and numbers; the renderer
// loads the textures later (see terrain_files.h).
#include "terrain/tile_materials.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "terrain/terrain_files.h"

// Turns the text of a ground-material list into entries of a terrain's material table, then works
// out corner codes from the names stored there. tileinfo_read gathers statements in a pending
// material and appends it at "addtile", while texturelist_read makes a finished material of each
// line that is not blank. Both start from tile_type_defaults, append at material_count and stop
// once the table is full. Texture names pass track_asset_name and are interned, and the kept name
// stored beside them is what terrain_tile_code matches. terrain_tile_codes_set therefore has to
// run after the materials are in the table.
static const float kMinCurveSpeed = 1.0f / 1048576.0f;  // 2^-20

void roost_type_defaults(RoostType *r)
{
    memset(r, 0, sizeof *r);
    r->kind = 0;
    r->texture_name = string_intern("@roost.png");
    r->count = 10;
    r->dig = 1;
    r->slip_threshold = 4;
    r->slow_angle = (float)(M_PI / 2);
    r->fast_angle = (float)(M_PI / 16);
    r->slow_speed = 0;
    r->fast_speed = 64;
    r->size = 0.25f;
    r->grow = 4;
    r->drag = 0.5f;
    r->vscale = 1;
    r->randomize = 15;
    for (int c = 0; c < 4; c++) r->colour[c] = 255;
    r->fade[0] = r->fade[1] = r->fade[2] = 0;
    // The value a "fade_a=-256" token would store, because roost_apply_token divides by 128.
    r->fade[3] = -2;
}

void tile_type_defaults(TileType *tile)
{
    // Same order as erode_names in tileinfo_statement; the two arrays are paired by index and must
    // change together.
    static const float erode[TERRAIN_ERODE_PARAMS] = {1, 50, 150, 2, 4, 0.25f, 10, 15};
    memset(tile, 0, sizeof *tile);
    // Every point gets a value, so points a file does not give keep speed 0. Points read by
    // tileinfo_statement have at least kMinCurveSpeed and cannot be mistaken for them.
    for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
        tile->friction[k] = 1;
        tile->friction_speed[k] = 0;
        tile->roll_a[k] = 5;
        tile->roll_b[k] = 15;
        tile->roll_speed[k] = 0;
    }
    for (int r = 0; r < TERRAIN_ROOST_KINDS; r++) roost_type_defaults(&tile->roost[r]);
    memcpy(tile->erode, erode, sizeof erode);
}

// A number as the formatted reader's "%f" reads it: blanks, an optional sign,
// digits with at most one point (at least one digit or the point), an
// optional exponent. Values that overflow to infinity count as unreadable.
// Returns 1 and advances *p past the number.
static int tile_parse_float(const char **p, float *out)
{
    const char *s = *p;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') s++;
    // Taken before the sign, so the copy handed to strtod below still carries it.
    const char *start = s;
    if (*s == '+' || *s == '-') s++;
    int digits = 0, point = 0;
    for (;; s++) {
        if (*s >= '0' && *s <= '9') digits++;
        else if (*s == '.' && !point) point = 1;
        else break;
    }
    // The exponent is scanned apart from the mantissa because one without digits is consumed but
    // not used: "2e+" gives 2 and moves past the plus sign.
    const char *mantissa_end = s;
    if (*s == 'e' || *s == 'E') {
        s++;
        if (*s == '+' || *s == '-') s++;
        while (*s >= '0' && *s <= '9') s++;
    }
    // A failure can move the position too: "e5" has no mantissa, yet *p ends up behind the 5.
    if (!digits && !point) {
        *p = s;
        return 0;
    }
    // strtod sees only the characters accepted above, so it cannot take hexadecimal, "inf" or
    // "nan". From "0x10" it gets just "0", and *p stops at the x.
    std::string text(start, mantissa_end);
    if (!digits) text += '0';  // "." and "-." read as zero
    if (*mantissa_end == 'e' || *mantissa_end == 'E') {
        std::string e(mantissa_end + 1, s);
        if (e.find_first_of("0123456789") != std::string::npos) text += 'e' + e;
    }
    *p = s;
    double v = strtod(text.c_str(), nullptr);
    // 1e39 is a finite double but too large for a float, hence the second test. *out is left
    // untouched on failure, although *p has already moved.
    if (!std::isfinite(v) || fabs(v) > FLT_MAX) return 0;
    *out = (float)v;
    return 1;
}

// Reads up to `want` numbers from text; returns how many were read in a row.
static int tile_parse_floats(const char *text, float *out, int want)
{
    int got = 0;
    const char *p = text;
    while (got < want && tile_parse_float(&p, &out[got])) got++;
    // The count tells the caller which entries are valid: "1 2 x" with three wanted returns 2 and
    // leaves out[2] unset. Text after the last wanted number is ignored.
    return got;
}

// The name from its last '/' on, after a leading '@'.
static const char *tile_kept_name(const char *name)
{
    if (*name == '@') name++;
    // "@ground/sand.png" and "@sand.png" both give "sand.png", so materials match by file name
    // whatever their folder.
    const char *slash = strrchr(name, '/');
    return string_intern(slash ? slash + 1 : name);
}

// A refused name changes nothing, so a fresh material keeps its null names; the corner-code
// functions accept a null kept name. Interning is needed because the checked string ends with this
// call.
static void tile_set_texture(TileType *tile, const char *name)
{
    std::string safe;
    if (!track_asset_name(name, &safe)) return;
    tile->texture_name = string_intern(safe.c_str());
    tile->kept_name = tile_kept_name(safe.c_str());
}

// Holds a speed together with its values so that sorting moves them as one. Friction curves use
// only the first value.
struct CurvePoint {
    float speed;
    float a, b;
};

static int curve_point_compare(const void *x, const void *y)
{
    float p = ((const CurvePoint *)x)->speed, q = ((const CurvePoint *)y)->speed;
    // Compares instead of subtracting, since a difference cut to int would make 0.25 and 0.5
    // equal.
    return p < q ? -1 : p > q ? 1 : 0;
}

// Sorts the first count points by rising speed and leaves the rest alone. Passing the full array
// size would bring the unused points, whose speed is 0, to the front. count must not exceed
// TERRAIN_CURVE_POINTS, which the checks in tileinfo_statement ensure. b is null for a curve with
// one value per point.
static void tile_sort_curve(float *speed, float *a, float *b, int count)
{
    CurvePoint points[TERRAIN_CURVE_POINTS];
    for (int k = 0; k < count; k++) {
        points[k].speed = speed[k];
        points[k].a = a[k];
        points[k].b = b ? b[k] : 0;
    }
    heap_sort(points, count, sizeof points[0], curve_point_compare);
    for (int k = 0; k < count; k++) {
        speed[k] = points[k].speed;
        a[k] = points[k].a;
        if (b) b[k] = points[k].b;
    }
}

static float clamp_byte_range(float v, float lo, float hi)
{
    // Written as a negated test so that a NaN also ends at lo, which keeps the integer casts of
    // the callers defined.
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return v;
}

// Splits a roost argument into tokens at blanks; a stretch in double quotes
// is taken literally without its quotes.
static std::vector<std::string> roost_tokens(const char *text)
{
    std::vector<std::string> tokens;
    const char *p = text;
    auto is_sep = [](char c) {
        return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\b';
    };
    while (*p) {
        while (*p && is_sep(*p)) p++;
        if (!*p) break;
        std::string token;
        bool quoted = false;
        // Quotes may open in the middle of a token: texture="@my dust.png" count=5 gives two
        // tokens, the first with its blank kept. A quote left open runs to the end of the text,
        // and an empty pair of quotes yields an empty token.
        while (*p && (quoted || !is_sep(*p))) {
            if (*p == '"') quoted = !quoted;
            else token += *p;
            p++;
        }
        tokens.push_back(token);
    }
    return tokens;
}

// Applies one key=value token to a roost record, trying the texture, then the splash switch, then
// the two tables. Each prefix ends in its equals sign, so none is the start of another and the
// table order does not matter. A number that cannot be read stores 0 with a warning instead of
// keeping the default.
static void roost_apply_token(RoostType *r, const std::string &token)
{
    struct FloatKey {
        const char *prefix;
        // A member pointer lets a single loop fill whichever field the matching row names.
        float RoostType::*field;
        const char *warning;
    };
    static const FloatKey float_keys[] = {
        {"count=", &RoostType::count, "tileinfo warning: bad count\n"},
        {"dig=", &RoostType::dig, "tileinfo warning: bad dig\n"},
        {"slip_threshold=", &RoostType::slip_threshold, "tileinfo warning: bad slip_threshold\n"},
        {"slow_angle=", &RoostType::slow_angle, "tileinfo warning: bad slow_angle\n"},
        {"fast_angle=", &RoostType::fast_angle, "tileinfo warning: bad fast_angle\n"},
        {"slow_speed=", &RoostType::slow_speed, "tileinfo warning: bad slow_speed\n"},
        {"fast_speed=", &RoostType::fast_speed, "tileinfo warning: bad fast_speed\n"},
        {"size=", &RoostType::size, "tileinfo warning: bad size\n"},
        {"grow=", &RoostType::grow, "tileinfo warning: bad grow\n"},
        {"drag=", &RoostType::drag, "tileinfo warning: bad drag\n"},
        {"vscale=", &RoostType::vscale, "tileinfo warning: bad vscale\n"},
        {"randomize=", &RoostType::randomize, "tileinfo warning: bad randomize\n"},
    };
    // Colour bytes and their fades (given per second, stored per tick).
    struct ByteKey {
        const char *prefix;
        int channel;
        // Nonzero sends the value to the fade array, zero to the colour array; channel is the
        // index in either.
        int fade;
        const char *warning;
    };
    static const ByteKey byte_keys[] = {
        {"r=", 0, 0, "tileinfo warning: bad r\n"},
        {"g=", 1, 0, "tileinfo warning: bad g\n"},
        {"b=", 2, 0, "tileinfo warning: bad b\n"},
        {"a=", 3, 0, "tileinfo warning: bad a\n"},
        {"fade_r=", 0, 1, "tileinfo warning: bad fade_r\n"},
        {"fade_g=", 1, 1, "tileinfo warning: bad fade_g\n"},
        {"fade_b=", 2, 1, "tileinfo warning: bad fade_b\n"},
        {"fade_a=", 3, 1, "tileinfo warning: bad fade_a\n"},
    };

    const char *tok = token.c_str();
    auto starts = [&](const char *prefix) { return strncmp(tok, prefix, strlen(prefix)) == 0; };
    float v = 0;
    if (starts("texture=")) {
        std::string safe;
        if (track_asset_name(tok + 8, &safe)) r->texture_name = string_intern(safe.c_str());
        return;
    }
    if (starts("splash=")) {
        const char *p = tok + 7;
        // Raises the kind from the 1 set by tileinfo_statement. Zero or an unreadable number
        // leaves the kind alone, without a warning.
        if (tile_parse_float(&p, &v) && v != 0) r->kind = 2;
        return;
    }
    for (const FloatKey &k : float_keys) {
        if (!starts(k.prefix)) continue;
        const char *p = tok + strlen(k.prefix);
        if (!tile_parse_float(&p, &v)) {
            // tile_parse_float does not write v when it fails, so the stored 0 is set here.
            v = 0;
            console_print(k.warning);
        }
        r->*k.field = v;
        return;
    }
    // The casts cut toward zero: "fade_g=-300" is -2.34 per tick and is stored as -2, while a fade
    // between -128 and 128 becomes 0. "a=300" is stored as 255.
    for (const ByteKey &k : byte_keys) {
        if (!starts(k.prefix)) continue;
        const char *p = tok + strlen(k.prefix);
        if (!tile_parse_float(&p, &v)) {
            v = 0;
            console_print(k.warning);
        }
        // Out-of-range values saturate rather than wrap.
        if (k.fade) r->fade[k.channel] = (int8_t)(int)clamp_byte_range(v / 128.0f, -128, 127);
        else r->colour[k.channel] = (uint8_t)(int)clamp_byte_range(v, 0, 255);
        return;
    }
    console_printf("tileinfo warning: unknown roost parameter '%.40s'\n", tok);
}

// State of one "tileinfo" read: the pending material and its point counts.
struct TileinfoPending {
    TileType tile;
    // Number of points filled so far, which is also the index of the next one.
    int friction_points;
    int roll_points;
    int roost_records;
};

static void tileinfo_pending_reset(TileinfoPending *p)
{
    tile_type_defaults(&p->tile);
    p->friction_points = 0;
    p->roll_points = 0;
    p->roost_records = 0;
}

// Sorts the curves, copies the pending material into the table and resets it, so the next material
// starts from the defaults and not from this one. There is no bounds check here: tileinfo_read
// tests for room before each line.
static void tileinfo_commit(Terrain *t, TileinfoPending *p)
{
    TileType *tile = &p->tile;
    tile_sort_curve(tile->friction_speed, tile->friction, nullptr, p->friction_points);
    tile_sort_curve(tile->roll_speed, tile->roll_a, tile->roll_b, p->roll_points);
    t->materials[t->material_count++] = *tile;
    tileinfo_pending_reset(p);
}

// Applies one statement to the pending material. A friction, rolling or erode line that cannot be
// read prints a warning and changes nothing.
static void tileinfo_statement(TileinfoPending *p, const std::string &keyword, const char *arg)
{
    static const char *const erode_names[TERRAIN_ERODE_PARAMS] = {
        "erode_depth", "erode_lower", "erode_upper", "erode_displacement",
        "erode_radius", "erode_max_slope", "erode_off_speed", "erode_on_speed"};
    TileType *tile = &p->tile;
    float v[3];
    if (keyword == "texture") {
        tile_set_texture(tile, arg);
    } else if (keyword == "friction") {
        if (p->friction_points >= TERRAIN_CURVE_POINTS) {
            console_print("tileinfo warning: too many friction points\n");
        } else if (tile_parse_floats(arg, v, 2) != 2) {
            console_print("tileinfo warning: bad friction parameters\n");
        } else {
            // The point is claimed only after both numbers were read, so a bad line leaves no gap
            // in the curve.
            int k = p->friction_points++;
            tile->friction[k] = v[0] > 0 ? v[0] : 0;
            // Keeps the speed of a given point above 0, even when the file says 0 or less.
            tile->friction_speed[k] = v[1] < kMinCurveSpeed ? kMinCurveSpeed : v[1];
        }
    } else if (keyword == "roll_resist") {
        if (p->roll_points >= TERRAIN_CURVE_POINTS) {
            console_print("tileinfo warning: too many roll_resist points\n");
        } else if (tile_parse_floats(arg, v, 3) != 3) {
            console_print("tileinfo warning: bad roll_resist parameters\n");
        } else {
            int k = p->roll_points++;
            tile->roll_a[k] = v[0] > 0 ? v[0] : 0;
            tile->roll_b[k] = v[1] > 0 ? v[1] : 0;
            tile->roll_speed[k] = v[2] < kMinCurveSpeed ? kMinCurveSpeed : v[2];
        }
    } else if (keyword == "roost") {
        if (p->roost_records >= TERRAIN_ROOST_KINDS) {
            console_print("tileinfo warning: too many roost types\n");
            return;
        }
        RoostType *r = &tile->roost[p->roost_records++];
        // Set before the tokens are applied, so that a splash token can still change it to 2.
        r->kind = 1;
        for (const std::string &token : roost_tokens(arg)) roost_apply_token(r, token);
    } else {
        for (int e = 0; e < TERRAIN_ERODE_PARAMS; e++) {
            // The matching index selects the erode parameter. Its value is stored as read, with no
            // limit on sign or size.
            if (keyword != erode_names[e]) continue;
            if (tile_parse_floats(arg, v, 1) != 1) console_printf("tileinfo warning: bad %s\n", erode_names[e]);
            else tile->erode[e] = v[0];
            return;
        }
        console_printf("tileinfo warning: Unknown identifier '%.950s'\n", keyword.c_str());
    }
}

// Splits each line into a keyword and the rest, and passes them to tileinfo_statement or commits
// on "addtile". Statements after the last "addtile" are dropped with the local pending material.
int tileinfo_read(Terrain *t, Stream *s)
{
    TileinfoPending pending;
    tileinfo_pending_reset(&pending);
    char line[1024];
    // Room is tested before reading, so a commit always has a free entry and a full table takes no
    // further line from the stream.
    while (t->material_count < TERRAIN_MAX_MATERIALS && stream_gets(s, line, sizeof line)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        if (!*p) continue;
        const char *end = p;
        while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') end++;
        std::string keyword(p, end);
        while (*end == ' ' || *end == '\t') end++;
        std::string arg(end, strcspn(end, "\r\n"));
        if (keyword == "addtile") tileinfo_commit(t, &pending);
        else tileinfo_statement(&pending, keyword, arg.c_str());
    }
    return 1;
}

// Accepts either a bare texture name or three numbers (friction and the two rolling values)
// followed by the name.
int texturelist_read(Terrain *t, Stream *s)
{
    char line[1024];
    while (t->material_count < TERRAIN_MAX_MATERIALS && stream_gets(s, line, sizeof line)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') p++;
        if (!*p) continue;
        float v[3];
        const char *name = p;
        const char *q = p;
        int got = 0;
        while (got < 3 && tile_parse_float(&q, &v[got])) got++;
        // All three numbers are needed. With fewer, the name is the whole line from its first
        // character, so "2 rocks.png" is a texture called "2 rocks.png" with the default values.
        if (got == 3) {
            while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\v' || *q == '\f' || *q == '\r') q++;
            name = q;
        } else {
            v[0] = 1;
            v[1] = 5;
            v[2] = 15;
        }
        std::string texture(name);
        while (!texture.empty() && (texture.back() == '\n' || texture.back() == '\r')) texture.pop_back();

        TileType *tile = &t->materials[t->material_count++];
        tile_type_defaults(tile);
        for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
            tile->friction[k] = v[0] > 0 ? v[0] : 0;
            // Only the first point gets a speed; the others stay at 0 like the unused points of a
            // tileinfo curve.
            tile->friction_speed[k] = k == 0 ? 1.0f : 0.0f;
            tile->roll_a[k] = v[1] > 0 ? v[1] : 0;
            tile->roll_b[k] = v[2] > 0 ? v[2] : 0;
            tile->roll_speed[k] = k == 0 ? 1.0f : 0.0f;
        }
        // The first roost record becomes active with its default look; the others stay at kind 0.
        tile->roost[0].kind = 1;
        tile_set_texture(tile, ("@" + texture).c_str());
    }
    return 1;
}

// Index of the material whose kept name is `stem` followed by '.', or -1.
static int tile_find_stem(const char *stem, size_t len, const char *const *kept, int count)
{
    for (int m = 0; m < count; m++) {
        const char *k = kept[m] ? kept[m] : "";
        // The '.' must follow the stem directly: "sand" finds "sand.png" but not "sandy.png".
        // k[len] is read only after len characters matched, so it lies within the string. The
        // first match wins.
        if (strncmp(k, stem, len) == 0 && k[len] == '.') return m;
    }
    return -1;
}

// With "dirt.png" as material 0 and "sand.png" as 1, "sand-dirt-0110.png" gives 1 * 65536 + 0 *
// 256 + 6 = 65542.
int terrain_tile_code(const char *name, const char *const *kept_names, int count)
{
    if (!name) return -1;
    const char *dash = strchr(name, '-');
    if (!dash) return -1;
    int a = tile_find_stem(name, (size_t)(dash - name), kept_names, count);
    // A hyphen alone makes no transition; the part before it has to name a known material.
    if (a < 0) return -1;
    const char *rest = dash + 1;
    // A numbered alternative shares the plain code of its base material: "sand-alt2.png" gets
    // 65792 when sand is material 1.
    if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9') return a * 65536 + a * 256;
    const char *dash2 = strchr(rest, '-');
    if (!dash2) return -256;
    int b = tile_find_stem(rest, (size_t)(dash2 - rest), kept_names, count);
    if (b < 0) return -256;
    int code = a * 65536 + b * 256;
    int bits = 0;
    for (int k = 0; k < 4; k++) {
        char c = dash2[1 + k];
        // Fewer than four digits count as no corner bits at all. Returning here also keeps the
        // loop from running past the end of the name. The first digit becomes the highest bit.
        if (c != '0' && c != '1') return code;
        bits = bits * 2 + (c - '0');
    }
    return code + bits;
}

void terrain_tile_codes_set(Terrain *t)
{
    const char *kept[TERRAIN_MAX_MATERIALS];
    // The names are all collected first because a transition may refer to a material further down
    // the list.
    for (int m = 0; m < t->material_count; m++) kept[m] = t->materials[m].kept_name;
    for (int m = 0; m < t->material_count; m++) {
        int code = terrain_tile_code(kept[m], kept, t->material_count);
        // Only -1 is replaced, by the material's own plain code (197376 for material 3); -256 is
        // stored as it is.
        t->materials[m].corner_code = code == -1 ? m * 65536 + m * 256 : code;
    }
}
