// The bikes and riders: the six part models of every asset base the built-in
// bikes name (frame, fork upper and lower, swingarm, side plates, front
// plate), the two wheels, the helmet, the skinned nine-bone rider body with
// its first-person cut and back plate, and their pictures: one bike picture
// per texture prefix with the colour variants the robots ride, wheels,
// helmets and riding gear. Everything is laid out on the models' own
// geometry (read from the built-in records) in each body's frame, as the
// drawing places them, and painted from fixed numbers.
#include "core/image_png.h"
#include "sim/bike_models.h"
#include "tools/datagen/datagen.h"
#include "tools/datagen/qm_writer.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// --- Vectors ------------------------------------------------------------------

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 unit(V3 a) {
    float l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1 / l) : a;
}
V3 v3(const float p[3]) { return {p[0], p[1], p[2]}; }

// --- Pictures -----------------------------------------------------------------

struct Rgb {
    int r, g, b;
};
Rgb mix(Rgb a, Rgb b, float t) {
    return {(int)(a.r + (b.r - a.r) * t), (int)(a.g + (b.g - a.g) * t), (int)(a.b + (b.b - a.b) * t)};
}
Rgb shade(Rgb a, float k) { return {(int)(a.r * k), (int)(a.g * k), (int)(a.b * k)}; }

// Rows bottom first, so that pixel (x, y) sits at texture coordinates
// (x / w, y / h) of the model files, and the game's writer takes the rows
// as they are.
struct Pic {
    int w, h;
    std::vector<uint8_t> rgb;
    Pic(int w_, int h_) : w(w_), h(h_), rgb(3 * (size_t)w_ * h_, 0) {}
    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t *p = &rgb[3 * ((size_t)y * w + x)];
        const int v[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; k++) p[k] = (uint8_t)(v[k] < 0 ? 0 : v[k] > 255 ? 255 : v[k]);
    }
    void rect(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) set(x, y, c);
    }
};

// The pictures are atlases of square cells; a model part maps onto one
// cell, kept a pixel and a half inside it so mipmaps do not bleed.
struct Atlas {
    int cols, rows, cell;  // cell side in pixels
};
struct Cell {
    int x0, y0, x1, y1;  // pixels, x1 and y1 exclusive
};
Cell cell_px(const Atlas &a, int index) {
    int cx = index % a.cols, cy = index / a.cols;
    return {cx * a.cell, cy * a.cell, (cx + 1) * a.cell, (cy + 1) * a.cell};
}
QmUvRect cell_uv(const Atlas &a, int index) {
    Cell c = cell_px(a, index);
    const float w = (float)(a.cols * a.cell), h = (float)(a.rows * a.cell), in = 1.5f;
    return {(c.x0 + in) / w, (c.y0 + in) / h, (c.x1 - in) / w, (c.y1 - in) / h};
}

// A fixed generator, so the pictures are the same on every machine.
struct Noise {
    uint32_t state;
    int next(int range) {
        state = state * 1664525u + 1013904223u;
        return (int)((state >> 8) % (uint32_t)range);
    }
};

// The picture as PNG bytes through the game's writer.
std::string png_bytes(DataGen &g, const Pic &p) {
    const std::string rel = "datagen-bike-picture.tmp";
    if (!image_write_png_rgb_flipped((g.out_dir + rel).c_str(), p.rgb.data(), p.w, p.h)) {
        fprintf(stderr, "datagen: cannot write %s\n", rel.c_str());
        exit(1);
    }
    std::string bytes = datagen_file_read(g, rel);
    unlink((g.out_dir + rel).c_str());
    return bytes;
}

// --- Solids -------------------------------------------------------------------

void vertex(QmMesh &m, V3 p, V3 n, float u, float v) { m.vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z, u, v}); }
void face(QmMesh &m, int a, int b, int c) { m.faces.insert(m.faces.end(), {a, b, c}); }

// One section of a swept tube: its centre and its half sizes across.
struct Ring {
    V3 c;
    float ra, rb;  // along the hint direction, and across it
};

// A tube through the rings with elliptical sections of `sides` facets; the
// hint fixes which way the first half size lies. The picture's u runs
// round the tube, v along it. A closed tube joins its last ring to its
// first; an open one may get flat caps.
void sweep(QmMesh &m, const std::vector<Ring> &rings, V3 hint, int sides, const QmUvRect &uv, bool caps = true,
           bool closed = false) {
    const int n = (int)rings.size();
    if (n < 2) return;
    std::vector<V3> tangents(n);
    for (int i = 0; i < n; i++) {
        int a = i > 0 ? i - 1 : closed ? n - 1 : 0, b = i + 1 < n ? i + 1 : closed ? 0 : n - 1;
        tangents[i] = unit(rings[b].c - rings[a].c);
    }
    const int first = (int)m.vertices.size(), rings_out = closed ? n + 1 : n;
    for (int i = 0; i < rings_out; i++) {
        const Ring &r = rings[i % n];
        V3 t = tangents[i % n];
        V3 e1 = unit(hint - t * dot(hint, t)), e2 = cross(t, e1);
        float v = uv.v0 + (uv.v1 - uv.v0) * i / (rings_out - 1);
        for (int j = 0; j <= sides; j++) {
            float phi = 2 * (float)M_PI * j / sides, c = std::cos(phi), s = std::sin(phi);
            V3 p = r.c + e1 * (r.ra * c) + e2 * (r.rb * s);
            V3 nrm = unit(e1 * (c / std::fmax(r.ra, 1e-4f)) + e2 * (s / std::fmax(r.rb, 1e-4f)));
            vertex(m, p, nrm, uv.u0 + (uv.u1 - uv.u0) * j / sides, v);
        }
    }
    for (int i = 0; i + 1 < rings_out; i++)
        for (int j = 0; j < sides; j++) {
            int a = first + i * (sides + 1) + j, b = a + 1, c = b + sides + 1, d = a + sides + 1;
            face(m, a, b, c);
            face(m, a, c, d);
        }
    if (!caps || closed) return;
    const float cu = (uv.u0 + uv.u1) / 2, cv = (uv.v0 + uv.v1) / 2;
    for (int end = 0; end < 2; end++) {
        const Ring &r = rings[end ? n - 1 : 0];
        V3 t = tangents[end ? n - 1 : 0], out = end ? t : t * -1.0f;
        V3 e1 = unit(hint - t * dot(hint, t)), e2 = cross(t, e1);
        int centre = (int)m.vertices.size();
        vertex(m, r.c, out, cu, cv);
        for (int j = 0; j <= sides; j++) {
            float phi = 2 * (float)M_PI * j / sides, c = std::cos(phi), s = std::sin(phi);
            vertex(m, r.c + e1 * (r.ra * c) + e2 * (r.rb * s), out, cu + (uv.u1 - uv.u0) * 0.4f * c,
                   cv + (uv.v1 - uv.v0) * 0.4f * s);
        }
        for (int j = 0; j < sides; j++) {
            if (end) face(m, centre, centre + 1 + j, centre + 2 + j);
            else face(m, centre, centre + 2 + j, centre + 1 + j);
        }
    }
}

// A round tube of one radius (or tapering) between two points.
void tube(QmMesh &m, V3 a, V3 b, float ra, float rb, int sides, const QmUvRect &uv, bool caps = true,
          V3 hint = {0, 1, 0}) {
    if (std::fabs(dot(unit(b - a), unit(hint))) > 0.95f) hint = {1, 0, 0};
    sweep(m, {{a, ra, ra}, {b, rb, rb}}, hint, sides, uv, caps);
}

// A tube through several points of one radius, open at its ends (which
// run into other parts).
void pipe(QmMesh &m, const std::vector<V3> &points, float r, int sides, const QmUvRect &uv, V3 hint = {1, 0, 0}) {
    std::vector<Ring> rings;
    for (V3 p : points) rings.push_back({p, r, r});
    sweep(m, rings, hint, sides, uv, false);
}

// An ellipsoid of half sizes `r` about `c`; u runs round y (the front, -z,
// at a quarter), v from the bottom to the top.
void ellipsoid(QmMesh &m, V3 c, V3 r, int slices, int stacks, const QmUvRect &uv) {
    const int first = (int)m.vertices.size();
    for (int i = 0; i <= stacks; i++) {
        float th = (float)M_PI * i / stacks;
        for (int j = 0; j <= slices; j++) {
            float phi = 2 * (float)M_PI * j / slices;
            V3 d = {std::sin(th) * std::cos(phi), -std::cos(th), -std::sin(th) * std::sin(phi)};
            V3 p = {c.x + r.x * d.x, c.y + r.y * d.y, c.z + r.z * d.z};
            V3 n = unit({d.x / r.x, d.y / r.y, d.z / r.z});
            vertex(m, p, n, uv.u0 + (uv.u1 - uv.u0) * j / slices, uv.v0 + (uv.v1 - uv.v0) * i / stacks);
        }
    }
    for (int i = 0; i < stacks; i++)
        for (int j = 0; j < slices; j++) {
            int a = first + i * (slices + 1) + j, b = a + 1, cc = b + slices + 1, d = a + slices + 1;
            if (i > 0) face(m, a, b, cc);
            if (i + 1 < stacks) face(m, a, cc, d);
        }
}

// A quad whose corners are turned, if need be, to face `out`.
void quad_facing(QmMesh &m, V3 a, V3 b, V3 c, V3 d, const QmUvRect &uv, V3 out) {
    const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z}, pc[3] = {c.x, c.y, c.z}, pd[3] = {d.x, d.y, d.z};
    if (dot(cross(b - a, d - a), out) < 0) {
        QmUvRect flipped = {uv.u1, uv.v0, uv.u0, uv.v1};
        qm_add_quad(m, pb, pa, pd, pc, flipped);
    } else {
        qm_add_quad(m, pa, pb, pc, pd, uv);
    }
}

// Turns the vertices added since `first` about x by `angle` (+y towards
// +z) and moves them by `offset`.
void place(QmMesh &m, size_t first, float angle, V3 offset) {
    const float c = std::cos(angle), s = std::sin(angle);
    for (size_t i = first; i < m.vertices.size(); i++) {
        QmVertex &v = m.vertices[i];
        float y = c * v.y - s * v.z, z = s * v.y + c * v.z;
        v.y = y + offset.y;
        v.z = z + offset.z;
        v.x += offset.x;
        float ny = c * v.ny - s * v.nz, nz = s * v.ny + c * v.nz;
        v.ny = ny;
        v.nz = nz;
    }
}

void box(QmMesh &m, V3 lo, V3 hi, const QmUvRect &uv) {
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    const QmUvRect six[6] = {uv, uv, uv, uv, uv, uv};
    qm_add_box(m, l, h, six);
}

void rounded_box(QmMesh &m, V3 lo, V3 hi, float chamfer, const QmUvRect &side, const QmUvRect &cap) {
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    qm_add_chamfered_box_x(m, l, h, chamfer, side, cap);
}

// A mesh with its material: plastics shine, metal less, rubber hardly.
QmMesh material(float shininess, float specular) {
    QmMesh m;
    m.shininess = shininess;
    m.colour[0] = m.colour[1] = m.colour[2] = specular;
    return m;
}

// The file text of a model with every number cut to what the eye can
// tell (a thousandth of a foot, of a normal, of the picture), which keeps
// the files about a third shorter.
std::string model_text(QmModel m) {
    auto cut = [](float &v) { v = std::round(v * 1000) / 1000; };
    for (QmMesh &mesh : m.meshes)
        for (QmVertex &v : mesh.vertices)
            for (float *f : {&v.x, &v.y, &v.z, &v.nx, &v.ny, &v.nz, &v.u, &v.v}) cut(*f);
    return qm_format(m);
}

// One gzip member of the bytes. The game reads an archived "name.gz" for
// "@name" and inflates it on the fly; the part models of the 29 asset bases
// are mostly the same text, so they are kept that way.
std::string gzip_bytes(const std::string &in) {
    z_stream z = {};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        fprintf(stderr, "datagen: deflateInit2 failed\n");
        exit(1);
    }
    std::string out(deflateBound(&z, in.size()) + 32, '\0');
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        fprintf(stderr, "datagen: deflate failed\n");
        exit(1);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A model into the archive as "name.gz" (name without the '@').
size_t add_model(DataGen &g, const char *name, const QmModel &m) {
    std::string bytes = gzip_bytes(model_text(m));
    datagen_archive_add(g, std::string(name + 1) + ".gz", bytes);
    return bytes.size();
}

// --- The bike picture ------------------------------------------------------------

const Atlas bike_atlas = {4, 4, 32};
enum BikeCell {
    BC_PLASTIC, BC_SHROUD, BC_FENDER, BC_PANEL, BC_FRAME, BC_ENGINE, BC_PIPE, BC_SILENCER,
    BC_SEAT, BC_FORK, BC_STANCHION, BC_ALLOY, BC_RUBBER, BC_CHROME, BC_RADIATOR, BC_SPRING,
};
QmUvRect bc(BikeCell c) { return cell_uv(bike_atlas, c); }

struct BikeColours {
    Rgb primary, secondary, accent, frame, fork, stanchion, spring, pipe;
    float number[3];  // race-number digits, 0..1
    int style;        // the graphics' year look
};

Rgb metal_grey(int v) { return {v, v + 2, v + 6}; }

// The maker's colours from the picture's name.
BikeColours bike_colours(const std::string &base, bool two_stroke) {
    const Rgb white = {236, 236, 232}, black = {28, 28, 30}, alloy = metal_grey(170);
    const Rgb gold = {200, 150, 40}, chrome = metal_grey(205);
    auto starts = [&](const char *p) { return base.compare(0, strlen(p), p) == 0; };
    BikeColours c;
    c.stanchion = chrome;
    c.pipe = two_stroke ? metal_grey(95) : chrome;  // a two-stroke's dark chamber
    c.number[0] = c.number[1] = c.number[2] = 0.05f;
    c.style = base.find("v2013") != std::string::npos ? 2 : base.find("v2010") != std::string::npos ? 1 : 0;
    if (base == "yz250f_se") {  // the special edition: white and black with blue
        c.primary = white, c.secondary = black, c.accent = {30, 70, 200}, c.frame = black;
        c.fork = black, c.spring = {30, 70, 200}, c.stanchion = gold, c.style = 1;
    } else if (starts("cr")) {
        c.primary = {206, 24, 28}, c.secondary = white, c.accent = black, c.frame = alloy;
        c.fork = {40, 40, 44}, c.spring = {206, 24, 28};
    } else if (starts("kx")) {
        c.primary = {105, 196, 30}, c.secondary = {105, 196, 30}, c.accent = black, c.frame = {50, 55, 50};
        c.fork = gold, c.spring = {105, 196, 30};
    } else if (starts("rm")) {
        c.primary = {246, 214, 20}, c.secondary = {246, 214, 20}, c.accent = {24, 56, 170}, c.frame = alloy;
        c.fork = {24, 56, 170}, c.spring = {246, 214, 20};
    } else if (starts("yz")) {
        c.primary = {26, 62, 196}, c.secondary = white, c.accent = white, c.frame = {26, 62, 196};
        c.fork = gold, c.spring = {246, 214, 20};
    } else {  // the orange ones
        c.primary = {245, 112, 12}, c.secondary = white, c.accent = black, c.frame = {245, 112, 12};
        c.fork = {245, 112, 12}, c.spring = {245, 112, 12}, c.stanchion = gold;
    }
    return c;
}

// The colour variants the robots ride: k = 1 black with the maker's colour,
// k = 2 white with it.
BikeColours bike_colours_variant(BikeColours c, int k) {
    const Rgb white = {236, 236, 232}, black = {30, 30, 32};
    Rgb maker = c.primary;
    if (k == 1) {
        c.primary = black, c.secondary = maker, c.accent = maker;
        c.number[0] = c.number[1] = c.number[2] = 0.95f;
    } else {
        c.primary = white, c.secondary = maker, c.accent = black;
    }
    c.style = (c.style + k) % 3;
    return c;
}

void paint_bike(Pic &p, const BikeColours &c, uint32_t seed) {
    Noise n{seed};
    auto cell = [&](BikeCell k) { return cell_px(bike_atlas, k); };
    auto fill = [&](BikeCell k, Rgb col) {
        Cell e = cell(k);
        p.rect(e.x0, e.y0, e.x1, e.y1, col);
        return e;
    };
    fill(BC_PLASTIC, c.primary);
    // The shroud graphic: the maker's colour with slanted accent bands; the
    // side panel, under the number plate, in the plate's colour.
    Cell s = fill(BC_SHROUD, c.primary);
    for (int y = s.y0; y < s.y1; y++)
        for (int x = s.x0; x < s.x1; x++) {
            int u = x - s.x0, v = y - s.y0, slant = c.style == 1 ? u - v : c.style == 2 ? u + v / 2 : u + v;
            if ((slant / 6) % 4 == 1) p.set(x, y, c.accent);
            else if (v < 6) p.set(x, y, c.secondary);
        }
    fill(BC_FENDER, c.secondary);
    Cell pn = fill(BC_PANEL, c.secondary);
    p.rect(pn.x0, pn.y0, pn.x1, pn.y0 + 5, c.accent);
    p.rect(pn.x0, pn.y1 - 4, pn.x1, pn.y1, c.primary);
    fill(BC_FRAME, c.frame);
    Cell en = fill(BC_ENGINE, metal_grey(70));
    for (int y = en.y0 + 2; y < en.y1; y += 5) p.rect(en.x0, y, en.x1, y + 1, metal_grey(45));
    Cell pi = fill(BC_PIPE, c.pipe);
    for (int y = pi.y0; y < pi.y1; y++) {  // heat tint towards one end
        float t = (float)(y - pi.y0) / (pi.y1 - pi.y0);
        p.rect(pi.x0, y, pi.x1, y + 1, mix(c.pipe, {150, 110, 60}, t * 0.5f));
    }
    Cell si = fill(BC_SILENCER, metal_grey(190));
    p.rect(si.x0, si.y1 - 5, si.x1, si.y1, metal_grey(40));
    p.rect(si.x0, si.y0 + 12, si.x1, si.y0 + 18, c.primary);
    Cell se = fill(BC_SEAT, {30, 30, 32});
    for (int x = se.x0 + 1; x < se.x1; x += 4) p.rect(x, se.y0, x + 1, se.y1, {48, 48, 50});
    fill(BC_FORK, c.fork);
    Cell st = fill(BC_STANCHION, c.stanchion);
    for (int x = st.x0; x < st.x1; x += 8) p.rect(x, st.y0, x + 2, st.y1, shade(c.stanchion, 1.15f));
    fill(BC_ALLOY, metal_grey(175));
    Cell ru = fill(BC_RUBBER, {26, 26, 26});
    for (int i = 0; i < 40; i++) p.set(ru.x0 + n.next(32), ru.y0 + n.next(32), {40, 40, 40});
    fill(BC_CHROME, metal_grey(215));
    Cell ra = fill(BC_RADIATOR, metal_grey(40));
    for (int x = ra.x0; x < ra.x1; x += 3) p.rect(x, ra.y0, x + 1, ra.y1, metal_grey(90));
    Cell sp = fill(BC_SPRING, shade(c.spring, 0.6f));
    for (int y = sp.y0; y < sp.y1; y += 4) p.rect(sp.x0, y, sp.x1, y + 2, c.spring);
}

// --- The bike's part models ----------------------------------------------------

// What a part model is built from: the geometry of the first model of the
// asset base, and the engine it carries.
struct BikeBase {
    std::string base;
    const BikeModel *model;
    bool two_stroke;
    float engine;  // size of the engine's castings, 1 for a 450
};

float engine_size(const char *cls) {
    if (!strcmp(cls, "450f")) return 1.0f;
    if (!strcmp(cls, "250f")) return 0.92f;
    if (!strcmp(cls, "250")) return 0.9f;
    return 0.8f;
}

// The frame body: tank, shrouds, seat, side panels and fender over twin
// spars, the engine with its radiators, exhaust, shock and footpegs.
QmModel frame_model(const BikeBase &b) {
    const BikeModel &m = *b.model;
    const V3 origin = v3(m.frame_position);
    const V3 head = v3(m.steering_position) - origin;
    const V3 axis = unit(v3(m.steering_position) - v3(m.fork_lower_position));
    const V3 pivot = v3(m.swingarm_pivot) - origin, peg = v3(m.right_peg);
    const float e = b.engine;

    QmMesh plastic = material(48, 0.35f), seat = material(4, 0.1f), metal = material(24, 0.5f),
           engine = material(16, 0.3f);
    rounded_box(plastic, {-0.34f, 0.5f, -1.25f}, {0.34f, 1.08f, -0.35f}, 0.14f, bc(BC_PLASTIC), bc(BC_PLASTIC));
    for (float sx : {-1.0f, 1.0f}) {
        auto lo = [&](float x0, float x1) { return std::fmin(sx * x0, sx * x1); };
        auto hi = [&](float x0, float x1) { return std::fmax(sx * x0, sx * x1); };
        rounded_box(plastic, {lo(0.29f, 0.41f), 0.12f, -1.5f}, {hi(0.29f, 0.41f), 0.98f, -0.55f}, 0.14f,
                    bc(BC_PLASTIC), bc(BC_SHROUD));
        rounded_box(plastic, {lo(0.28f, 0.40f), 0.2f, 0.3f}, {hi(0.28f, 0.40f), 1.06f, 1.45f}, 0.12f,
                    bc(BC_FENDER), bc(BC_PANEL));
    }
    size_t tail = plastic.vertices.size();
    rounded_box(plastic, {-0.27f, -0.06f, 0}, {0.27f, 0.06f, 1.6f}, 0.04f, bc(BC_FENDER), bc(BC_FENDER));
    place(plastic, tail, -0.16f, {0, 1.12f, 1.2f});
    rounded_box(seat, {-0.21f, 1.06f, -0.6f}, {0.21f, 1.3f, 1.75f}, 0.09f, bc(BC_SEAT), bc(BC_SEAT));

    // Frame: head tube, twin spars to the swingarm pivot, down tube and
    // the subframe under the seat.
    tube(metal, head - axis * 0.32f, head + axis * 0.22f, 0.11f, 0.11f, 8, bc(BC_FRAME));
    for (float sx : {-1.0f, 1.0f}) {
        std::vector<Ring> spar = {{{sx * 0.1f, head.y - 0.05f, head.z + 0.1f}, 0.06f, 0.13f},
                                  {{sx * 0.3f, 0.52f, -0.62f}, 0.06f, 0.15f},
                                  {{sx * 0.33f, 0.22f, 0.12f}, 0.06f, 0.15f},
                                  {{sx * 0.33f, pivot.y + 0.05f, pivot.z - 0.12f}, 0.06f, 0.14f},
                                  {{sx * 0.3f, pivot.y - 0.25f, pivot.z - 0.05f}, 0.06f, 0.1f}};
        sweep(metal, spar, {1, 0, 0}, 6, bc(BC_FRAME), false);
        pipe(metal, {{sx * 0.3f, 0.3f, 0.15f}, {sx * 0.22f, 1.0f, 1.65f}}, 0.05f, 6, bc(BC_FRAME));
        pipe(metal, {{sx * 0.31f, pivot.y + 0.2f, pivot.z + 0.05f}, {sx * 0.22f, 0.92f, 1.45f}}, 0.04f, 6,
             bc(BC_FRAME));
        // footpeg
        box(metal, {sx > 0 ? 0.36f : -peg.x - 0.14f, peg.y - 0.04f, peg.z - 0.1f},
            {sx > 0 ? peg.x + 0.14f : -0.36f, peg.y + 0.04f, peg.z + 0.1f}, bc(BC_CHROME));
    }
    pipe(metal, {head - axis * 0.25f, {0, 0.05f, -1.2f}, {0, -0.6f, -0.98f}}, 0.08f, 6, bc(BC_FRAME));
    // Shock: spring over a damper body, and its reservoir.
    tube(metal, {0, 0.78f, 0.12f}, {0, -0.3f, 0.48f}, 0.06f, 0.06f, 6, bc(BC_CHROME), false);
    tube(metal, {0, 0.62f, 0.17f}, {0, -0.12f, 0.42f}, 0.13f, 0.13f, 8, bc(BC_SPRING), false);
    tube(metal, {0.16f, 0.66f, 0.26f}, {0.16f, 0.36f, 0.36f}, 0.07f, 0.07f, 6, bc(BC_ALLOY));
    // Exhaust on the right: a four-stroke's header and high silencer, a
    // two-stroke's fat expansion chamber.
    if (b.two_stroke) {
        sweep(metal,
              {{{0.0f, 0.1f, -0.78f}, 0.08f, 0.08f},
               {{0.05f, -0.3f, -1.05f}, 0.11f, 0.11f},
               {{0.18f, -0.6f, -0.72f}, 0.17f, 0.17f},
               {{0.32f, -0.45f, -0.15f}, 0.2f, 0.18f},
               {{0.37f, -0.02f, 0.38f}, 0.12f, 0.12f},
               {{0.37f, 0.3f, 0.7f}, 0.07f, 0.07f}},
              {1, 0, 0}, 8, bc(BC_PIPE), false);
        sweep(metal, {{{0.35f, 0.3f, 0.62f}, 0.1f, 0.12f}, {{0.35f, 0.82f, 1.72f}, 0.1f, 0.12f}}, {1, 0, 0}, 8,
              bc(BC_SILENCER));
    } else {
        pipe(metal,
             {{0.08f, 0.28f, -0.78f}, {0.2f, -0.05f, -0.98f}, {0.33f, -0.38f, -0.75f}, {0.37f, -0.36f, -0.1f},
              {0.38f, 0.08f, 0.5f}, {0.37f, 0.38f, 0.8f}},
             0.075f, 8, bc(BC_PIPE));
        sweep(metal, {{{0.37f, 0.33f, 0.68f}, 0.13f, 0.16f}, {{0.37f, 0.93f, 1.95f}, 0.13f, 0.16f}}, {1, 0, 0}, 8,
              bc(BC_SILENCER));
    }

    // Engine: crankcase, cylinder leaning forward with its head (fins on a
    // two-stroke), covers, skid plate and the radiators in front.
    rounded_box(engine, {-0.26f * e, -0.9f, -0.95f * e}, {0.26f * e, -0.1f, 0.25f}, 0.15f, bc(BC_ENGINE),
                bc(BC_ENGINE));
    size_t cyl = engine.vertices.size();
    if (b.two_stroke) {
        for (int k = 0; k < 5; k++) {
            float y = -0.05f + k * 0.11f * e, wdt = 0.24f * e - (k == 4 ? 0.05f : 0);
            box(engine, {-wdt, y, -0.3f * e}, {wdt, y + 0.07f, 0.2f * e}, bc(BC_ENGINE));
        }
        box(engine, {-0.13f, -0.15f, -0.18f}, {0.13f, 0.55f * e, 0.1f}, bc(BC_ENGINE));
    } else {
        box(engine, {-0.22f * e, -0.15f, -0.26f * e}, {0.22f * e, 0.38f * e, 0.22f * e}, bc(BC_ENGINE));
        rounded_box(engine, {-0.25f * e, 0.36f * e, -0.3f * e}, {0.25f * e, 0.58f * e, 0.26f * e}, 0.06f,
                    bc(BC_FRAME), bc(BC_FRAME));
    }
    place(engine, cyl, -0.3f, {0, 0, -0.55f});
    tube(engine, {0.22f * e, -0.5f, -0.2f}, {0.32f * e, -0.5f, -0.2f}, 0.3f * e, 0.27f * e, 12, bc(BC_ENGINE));
    tube(engine, {-0.22f * e, -0.55f, -0.05f}, {-0.3f * e, -0.55f, -0.05f}, 0.24f * e, 0.22f * e, 10,
         bc(BC_ENGINE));
    box(engine, {-0.3f, -1.0f, -1.02f}, {0.3f, -0.9f, 0.28f}, bc(BC_ALLOY));
    for (float sx : {-1.0f, 1.0f})
        box(engine, {sx > 0 ? 0.12f : -0.31f, -0.05f, -1.24f}, {sx > 0 ? 0.31f : -0.12f, 0.72f, -1.06f},
            bc(BC_RADIATOR));
    // front sprocket on the left
    tube(engine, {-0.3f, -0.35f, 0.2f}, {-0.36f, -0.35f, 0.2f}, 0.14f, 0.14f, 10, bc(BC_RUBBER));

    QmModel out;
    out.meshes = {plastic, seat, metal, engine};
    return out;
}

// The fork's own frame: y along the steering axis, turned about x.
float fork_angle(const BikeModel &m) {
    V3 axis = unit(v3(m.steering_position) - v3(m.fork_lower_position));
    return std::atan2(axis.z, axis.y);
}

// The steering body: upper fork tubes in their clamps, the number-plate
// backing, risers, handlebar with grips and levers.
QmModel fork_upper_model(const BikeBase &b) {
    const BikeModel &m = *b.model;
    const float half = m.fork_leg_spacing / 2, angle = fork_angle(m);
    QmMesh metal = material(40, 0.6f), plastic = material(48, 0.35f), rubber = material(4, 0.1f);
    size_t first = metal.vertices.size();
    for (float sx : {-half, half}) tube(metal, {sx, -0.95f, 0}, {sx, 0.5f, 0}, 0.115f, 0.115f, 8, bc(BC_FORK));
    box(metal, {-half - 0.14f, -0.12f, -0.12f}, {half + 0.14f, -0.02f, 0.15f}, bc(BC_ALLOY));
    box(metal, {-half - 0.14f, 0.32f, -0.12f}, {half + 0.14f, 0.42f, 0.15f}, bc(BC_ALLOY));
    place(metal, first, angle, {0, 0, 0});
    first = plastic.vertices.size();
    rounded_box(plastic, {-0.4f, 0.02f, -0.37f}, {0.4f, 0.86f, -0.31f}, 0.12f, bc(BC_FENDER), bc(BC_FENDER));
    place(plastic, first, angle, {0, 0, 0});
    // The clamp top in the steering body's frame, where the risers stand.
    const float c = std::cos(angle), s = std::sin(angle);
    const V3 clamp = {0, 0.42f * c, 0.42f * s};
    const V3 grip = v3(m.right_grip);
    for (float sx : {-1.0f, 1.0f}) {
        tube(metal, {sx * 0.12f, clamp.y, clamp.z}, {sx * 0.12f, clamp.y + 0.24f, clamp.z + 0.12f}, 0.05f, 0.05f,
             6, bc(BC_ALLOY), false);
        tube(rubber, {sx * (grip.x - 0.24f), grip.y, grip.z}, {sx * (grip.x + 0.16f), grip.y, grip.z}, 0.07f,
             0.07f, 8, bc(BC_RUBBER));
        pipe(metal, {{sx * (grip.x - 0.28f), grip.y, grip.z - 0.03f}, {sx * (grip.x + 0.02f), grip.y - 0.04f, grip.z - 0.3f}},
             0.025f, 4, bc(BC_ALLOY));
    }
    std::vector<V3> bar = {{-grip.x - 0.2f, grip.y, grip.z},
                           {-grip.x + 0.3f, grip.y - 0.01f, grip.z},
                           {-0.42f, clamp.y + 0.5f, clamp.z + 0.3f},
                           {-0.12f, clamp.y + 0.26f, clamp.z + 0.13f},
                           {0.12f, clamp.y + 0.26f, clamp.z + 0.13f},
                           {0.42f, clamp.y + 0.5f, clamp.z + 0.3f},
                           {grip.x - 0.3f, grip.y - 0.01f, grip.z},
                           {grip.x + 0.2f, grip.y, grip.z}};
    pipe(metal, bar, 0.045f, 6, bc(BC_CHROME), {0, 1, 0});
    tube(plastic, {-0.36f, clamp.y + 0.42f, clamp.z + 0.24f}, {0.36f, clamp.y + 0.42f, clamp.z + 0.24f}, 0.07f,
         0.07f, 8, bc(BC_PLASTIC));
    QmModel out;
    out.meshes = {metal, plastic, rubber};
    return out;
}

// The fork lower body: the sliding tubes, axle lugs and axle, the fork
// guards and the front fender arched over the tyre.
QmModel fork_lower_model(const BikeBase &b) {
    const BikeModel &m = *b.model;
    const float half = m.fork_leg_spacing / 2, angle = fork_angle(m);
    const V3 axle = v3(m.front_wheel.position) - v3(m.fork_lower_position);
    const float c = std::cos(angle), s = std::sin(angle);
    auto fork_point = [&](float x, float y) { return V3{x, c * y, s * y}; };
    QmMesh metal = material(64, 0.8f), plastic = material(48, 0.35f);
    for (float sx : {-half, half}) {
        tube(metal, fork_point(sx, -0.6f), fork_point(sx, 0.55f), 0.08f, 0.08f, 8, bc(BC_STANCHION), false);
        pipe(metal, {fork_point(sx, -0.5f), {sx, axle.y, axle.z + 0.02f}, {sx, axle.y - 0.08f, axle.z - 0.04f}},
             0.095f, 6, bc(BC_ENGINE));
    }
    tube(metal, {-half - 0.06f, axle.y, axle.z}, {half + 0.06f, axle.y, axle.z}, 0.05f, 0.05f, 6, bc(BC_CHROME));
    // Brake caliper on the left leg.
    box(metal, {-half + 0.04f, axle.y + 0.05f, axle.z + 0.25f}, {-half + 0.22f, axle.y + 0.3f, axle.z + 0.55f},
        bc(BC_ENGINE));
    size_t first = plastic.vertices.size();
    for (float sx : {-1.0f, 1.0f})
        box(plastic, {sx > 0 ? half - 0.05f : -half - 0.11f, -0.72f, -0.17f},
            {sx > 0 ? half + 0.11f : -half + 0.05f, 0.1f, -0.09f}, bc(BC_FENDER));
    place(plastic, first, angle, {0, 0, 0});
    // Fender: a thin strip on an arc about the axle, from behind the top of
    // the tyre to well ahead of it.
    const float radius = m.front_wheel.ring_radius + m.front_wheel.tube_radius + 0.1f;
    std::vector<Ring> arc;
    for (int k = 0; k <= 6; k++) {
        float beta = -0.55f + k * (1.5f / 6);  // from +y towards -z
        arc.push_back({{0, axle.y + radius * std::cos(beta), axle.z - radius * std::sin(beta)},
                       0.3f - 0.03f * std::fabs(k - 2.0f) * 0.5f, 0.03f});
    }
    sweep(plastic, arc, {1, 0, 0}, 8, bc(BC_FENDER));
    QmModel out;
    out.meshes = {metal, plastic};
    return out;
}

// The swingarm body: two beams from the pivot to past the axle, pivot
// tube, brace, axle blocks, chain on the left, caliper on the right.
QmModel swingarm_model(const BikeBase &b) {
    const BikeModel &m = *b.model;
    const V3 origin = v3(m.swingarm_position);
    const V3 pv = v3(m.swingarm_pivot) - origin, ax = v3(m.rear_wheel.position) - origin;
    const V3 along = unit(ax - pv);
    const float hx = m.frame_box[0] / 2;
    QmMesh metal = material(32, 0.5f), chain = material(8, 0.2f);
    for (float sx : {-hx, hx}) {
        V3 p0 = {sx, pv.y, pv.z}, p1 = {sx, ax.y, ax.z};
        sweep(metal, {{p0, 0.05f, 0.13f}, {p0 + (p1 - p0) * 0.45f, 0.05f, 0.12f}, {p1 + along * 0.18f, 0.05f, 0.08f}},
              {1, 0, 0}, 6, bc(BC_ALLOY));
        box(metal, {sx - 0.07f, ax.y - 0.09f, ax.z - 0.1f}, {sx + 0.07f, ax.y + 0.09f, ax.z + 0.12f},
            bc(BC_CHROME));
    }
    tube(metal, {-hx - 0.04f, pv.y, pv.z}, {hx + 0.04f, pv.y, pv.z}, 0.08f, 0.08f, 8, bc(BC_ALLOY));
    V3 brace = pv + (ax - pv) * 0.27f;
    tube(metal, {-hx, brace.y, brace.z}, {hx, brace.y, brace.z}, 0.06f, 0.06f, 6, bc(BC_ALLOY), false);
    tube(metal, {-hx - 0.06f, ax.y, ax.z}, {hx + 0.06f, ax.y, ax.z}, 0.05f, 0.05f, 6, bc(BC_CHROME));
    box(metal, {hx - 0.2f, ax.y + 0.12f, ax.z - 0.55f}, {hx - 0.04f, ax.y + 0.36f, ax.z - 0.25f}, bc(BC_ENGINE));
    // Chain from the countershaft sprocket (on the frame, ahead of the
    // pivot) round the rear sprocket.
    const V3 sprocket = v3(m.frame_position) + V3{0, -0.35f, 0.2f} - origin;
    const float cx = -hx - 0.1f, rear_r = 0.42f, front_r = 0.15f;
    pipe(chain, {{cx, sprocket.y + front_r, sprocket.z}, {cx, ax.y + rear_r, ax.z}}, 0.03f, 4, bc(BC_RUBBER));
    pipe(chain, {{cx, sprocket.y - front_r, sprocket.z}, {cx, ax.y - rear_r, ax.z}}, 0.03f, 4, bc(BC_RUBBER));
    box(chain, {-hx - 0.05f, pv.y - 0.2f, pv.z + 0.1f}, {-hx + 0.04f, pv.y + 0.1f, pv.z + 0.6f}, bc(BC_RUBBER));
    QmModel out;
    out.meshes = {metal, chain};
    return out;
}

// The number-plate pictures are transparent but for the digits, which show
// on the plate-coloured plastic underneath. Each plate reads the right way
// round from its own side.
const QmUvRect whole = {0, 0, 1, 1};

QmModel side_plates_model() {
    QmMesh m = material(16, 0.2f);
    const float x = 0.415f, y0 = 0.34f, y1 = 0.92f, z0 = 0.42f, z1 = 1.32f;
    // Seen from the right (+x) the rider's back (+z) is on the left.
    quad_facing(m, {x, y0, z1}, {x, y0, z0}, {x, y1, z0}, {x, y1, z1}, whole, {1, 0, 0});
    quad_facing(m, {-x, y0, z0}, {-x, y0, z1}, {-x, y1, z1}, {-x, y1, z0}, whole, {-1, 0, 0});
    QmModel out;
    out.meshes = {m};
    return out;
}

QmModel front_plate_model(const BikeModel &bm) {
    QmMesh m = material(16, 0.2f);
    const float x = 0.36f, y0 = 0.1f, y1 = 0.8f, z = -0.38f;
    // Seen from ahead (-z), +x is on the left.
    quad_facing(m, {x, y0, z}, {-x, y0, z}, {-x, y1, z}, {x, y1, z}, whole, {0, 0, -1});
    place(m, 0, fork_angle(bm), {0, 0, 0});
    QmModel out;
    out.meshes = {m};
    return out;
}

// --- Wheels -------------------------------------------------------------------

const Atlas wheel_atlas = {2, 2, 32};
enum WheelCell { WC_TYRE, WC_RIM, WC_HUB, WC_DISC };

struct WheelColours {
    Rgb rim, hub;
};

void paint_wheels(Pic &p, const WheelColours &c) {
    Cell t = cell_px(wheel_atlas, WC_TYRE);
    // u runs round the tube from the outer side wall over the tread: knobs
    // in the tread band (a quarter of the way round), side walls either side.
    for (int y = t.y0; y < t.y1; y++)
        for (int x = t.x0; x < t.x1; x++) {
            int u = x - t.x0, v = y - t.y0;
            bool tread = u >= 4 && u <= 12;
            bool knob = tread && ((v / 5) % 2 == 0) != (u < 8);
            p.set(x, y, knob ? Rgb{48, 46, 44} : tread ? Rgb{22, 21, 20} : Rgb{34, 33, 32});
        }
    Cell r = cell_px(wheel_atlas, WC_RIM);
    p.rect(r.x0, r.y0, r.x1, r.y1, c.rim);
    p.rect(r.x0, r.y0 + 14, r.x1, r.y0 + 18, shade(c.rim, 0.7f));
    Cell h = cell_px(wheel_atlas, WC_HUB);
    p.rect(h.x0, h.y0, h.x1, h.y1, c.hub);
    Cell d = cell_px(wheel_atlas, WC_DISC);
    p.rect(d.x0, d.y0, d.x1, d.y1, metal_grey(150));
    for (int y = d.y0 + 3; y < d.y1; y += 7)
        for (int x = d.x0 + 3; x < d.x1; x += 7) p.rect(x, y, x + 2, y + 2, metal_grey(60));
}

// A wheel about its axle (x): a knobby tyre whose tread alternates in and
// out round the ring, the rim, hub, spokes, and a brake disc (front left,
// rear right) with the sprocket on the rear's left.
QmModel wheel_model(const WheelSpec &w, bool rear) {
    QmMesh tyre = material(2, 0.05f), metal = material(48, 0.6f);
    const int around = 32, section = 7;
    const float width = 0.22f, knob = 0.035f, ring = w.ring_radius, tube_r = w.tube_radius;
    const QmUvRect tu = cell_uv(wheel_atlas, WC_TYRE);
    for (int i = 0; i < around; i++) {
        float a = 2 * (float)M_PI * i / around;
        V3 radial = {0, std::cos(a), std::sin(a)};
        for (int j = 0; j <= section; j++) {
            float psi = 2 * (float)M_PI * j / section, c = std::cos(psi), s = std::sin(psi);
            float bump = (i % 2 == 0 && s > 0.6f) ? knob : 0;
            V3 p = V3{width * c, 0, 0} + radial * (ring + (tube_r + bump) * s);
            V3 n = unit(V3{c / width, 0, 0} + radial * (s / tube_r));
            vertex(tyre, p, n, tu.u0 + (tu.u1 - tu.u0) * j / section, i % 2 ? tu.v1 : tu.v0);
        }
    }
    for (int i = 0; i < around; i++)
        for (int j = 0; j < section; j++) {
            int a = i * (section + 1) + j, b = a + 1, d = ((i + 1) % around) * (section + 1) + j, c = d + 1;
            face(tyre, a, b, c);
            face(tyre, a, c, d);
        }
    // Rim, discs and sprocket: flat rings about the axle.
    auto flat_ring = [&](float x, float half_width, float r0, float r1, int segments, WheelCell c) {
        std::vector<Ring> path;
        for (int k = 0; k < segments; k++) {
            float a = 2 * (float)M_PI * k / segments, r = (r0 + r1) / 2;
            path.push_back({{x, r * std::cos(a), r * std::sin(a)}, half_width, (r1 - r0) / 2});
        }
        sweep(metal, path, {1, 0, 0}, 4, cell_uv(wheel_atlas, c), false, true);
    };
    const float rim_r = ring - tube_r * 0.92f;
    flat_ring(0, 0.16f, rim_r - 0.07f, rim_r + 0.01f, 20, WC_RIM);
    tube(metal, {-0.2f, 0, 0}, {0.2f, 0, 0}, 0.12f, 0.12f, 10, cell_uv(wheel_atlas, WC_HUB));
    const int spokes = 24;
    for (int k = 0; k < spokes; k++) {
        float a = 2 * (float)M_PI * (k + 0.5f * (k % 2)) / spokes, side = k % 2 ? 0.14f : -0.14f;
        float lead = (k % 4 < 2 ? 0.18f : -0.18f);
        V3 hub = {side, 0.13f * std::cos(a + lead), 0.13f * std::sin(a + lead)};
        V3 at_rim = {side * 0.3f, (rim_r - 0.05f) * std::cos(a), (rim_r - 0.05f) * std::sin(a)};
        sweep(metal, {{hub, 0.014f, 0.014f}, {at_rim, 0.014f, 0.014f}}, {1, 0, 0}, 3, cell_uv(wheel_atlas, WC_HUB),
              false);
    }
    flat_ring(rear ? 0.19f : -0.19f, 0.015f, 0.16f, rear ? 0.36f : 0.43f, 14, WC_DISC);
    if (rear) flat_ring(-0.19f, 0.018f, 0.14f, 0.42f, 18, WC_HUB);
    QmModel out;
    out.meshes = {tyre, metal};
    return out;
}

// --- The rider ------------------------------------------------------------------

const Atlas gear_atlas = {4, 2, 32};
enum GearCell { GC_JERSEY, GC_SLEEVE, GC_GLOVE, GC_PANTS, GC_KNEE, GC_BOOT, GC_NECK, GC_SPARE };

struct GearColours {
    Rgb jersey, trim, pants, boots;
};

void paint_gear(Pic &p, const GearColours &c) {
    auto fill = [&](GearCell k, Rgb col) {
        Cell e = cell_px(gear_atlas, k);
        p.rect(e.x0, e.y0, e.x1, e.y1, col);
        return e;
    };
    // The torso's picture: pants below a belt, then the jersey with side
    // panels (u = 0 and 1/2 are the sides, 1/4 the chest, 3/4 the back).
    Cell j = fill(GC_JERSEY, c.jersey);
    const int w = j.x1 - j.x0, h = j.y1 - j.y0;
    p.rect(j.x0, j.y0, j.x1, j.y0 + h * 3 / 10, c.pants);
    p.rect(j.x0, j.y0 + h * 3 / 10, j.x1, j.y0 + h * 3 / 10 + 2, {25, 25, 25});
    for (int side : {0, w / 2, w})
        p.rect(j.x0 + side - 3, j.y0 + h * 3 / 10 + 2, j.x0 + side + 3, j.y1, c.trim);
    p.rect(j.x0 + w / 4 - 5, j.y0 + h * 6 / 10, j.x0 + w / 4 + 5, j.y0 + h * 8 / 10, c.trim);
    p.rect(j.x0, j.y1 - 3, j.x1, j.y1, {25, 25, 25});
    Cell s = fill(GC_SLEEVE, c.jersey);
    p.rect(s.x0, s.y0 + 12, s.x1, s.y0 + 18, c.trim);
    p.rect(s.x0, s.y1 - 4, s.x1, s.y1, c.trim);
    Cell g = fill(GC_GLOVE, c.trim);
    p.rect(g.x0, g.y0, g.x0 + 10, g.y1, {30, 30, 30});
    Cell pa = fill(GC_PANTS, c.pants);
    p.rect(pa.x0 + 12, pa.y0, pa.x0 + 20, pa.y1, c.trim);
    Cell kn = fill(GC_KNEE, c.pants);
    p.rect(kn.x0 + 4, kn.y0 + 16, kn.x1 - 4, kn.y1, shade(c.pants, 0.8f));
    Cell bo = fill(GC_BOOT, c.boots);
    for (int y = bo.y0 + 6; y < bo.y1; y += 8) p.rect(bo.x0, y, bo.x1, y + 2, metal_grey(110));
    p.rect(bo.x0, bo.y0, bo.x1, bo.y0 + 4, {30, 30, 30});
    fill(GC_NECK, {35, 35, 38});
    fill(GC_SPARE, c.trim);
}

// Bone order of the rider: forearms, upper arms, shins, thighs (left, right
// each), then the body.
enum { BONE_FOREARM_L, BONE_FOREARM_R, BONE_UPPER_L, BONE_UPPER_R, BONE_SHIN_L, BONE_SHIN_R, BONE_THIGH_L,
       BONE_THIGH_R, BONE_BODY, RIDER_BONES };

// Weights of the vertices added since `first`: all on `bone`, except near
// the ends of the segment a..b, where half goes to the neighbouring bone
// (-1 for none) fading over `blend` of the length, so joints bend smoothly.
void skin_segment(QmMesh &m, size_t first, V3 a, V3 b, int bone, int at_a, int at_b, float blend) {
    m.weights.resize(m.vertices.size() * RIDER_BONES, 0);
    V3 d = b - a;
    float len2 = dot(d, d);
    for (size_t i = first; i < m.vertices.size(); i++) {
        const QmVertex &v = m.vertices[i];
        float t = len2 > 0 ? dot(V3{v.x, v.y, v.z} - a, d) / len2 : 0.5f;
        float *w = &m.weights[i * RIDER_BONES];
        float share_a = at_a >= 0 && t < blend ? 0.5f * (1 - std::fmax(t, 0.0f) / blend) : 0;
        float share_b = at_b >= 0 && t > 1 - blend ? 0.5f * (1 - std::fmax(1 - t, 0.0f) / blend) : 0;
        w[bone] = 1 - share_a - share_b;
        if (share_a > 0) w[at_a] += share_a;
        if (share_b > 0) w[at_b] += share_b;
    }
}

void skin_rigid(QmMesh &m, size_t first, int bone) { skin_segment(m, first, {0, 0, 0}, {0, 0, 0}, bone, -1, -1, 0); }

// The rest pose the bone centres describe: upright along +y, arms out
// along x, facing -z.
struct RiderRest {
    V3 shoulder[2], elbow[2], hand[2], hip[2], knee[2], foot[2], hips, shoulders;
};

RiderRest rider_rest(const BikeModel &m) {
    const float *c = m.rider_bone_centres;
    RiderRest r;
    for (int s = 0; s < 2; s++) {
        r.elbow[s] = v3(c + 3 * (BONE_FOREARM_L + s));
        r.shoulder[s] = v3(c + 3 * (BONE_UPPER_L + s));
        r.knee[s] = v3(c + 3 * (BONE_SHIN_L + s));
        r.hip[s] = v3(c + 3 * (BONE_THIGH_L + s));
        r.hand[s] = r.elbow[s] + unit(r.elbow[s] - r.shoulder[s]) * m.forearm_length;
        r.foot[s] = r.knee[s] + unit(r.knee[s] - r.hip[s]) * m.shin_length;
    }
    r.hips = v3(c + 3 * BONE_BODY);
    r.shoulders = (r.shoulder[0] + r.shoulder[1]) * 0.5f;
    return r;
}

// Arms and legs of the rider in riding gear, skinned to their bones.
void rider_limbs(QmMesh &m, const RiderRest &r) {
    const QmUvRect sleeve = cell_uv(gear_atlas, GC_SLEEVE), glove = cell_uv(gear_atlas, GC_GLOVE);
    const QmUvRect pants = cell_uv(gear_atlas, GC_PANTS), knee = cell_uv(gear_atlas, GC_KNEE);
    const QmUvRect boot = cell_uv(gear_atlas, GC_BOOT);
    for (int s = 0; s < 2; s++) {
        const int upper = BONE_UPPER_L + s, fore = BONE_FOREARM_L + s, thigh = BONE_THIGH_L + s,
                  shin = BONE_SHIN_L + s;
        const V3 out = unit(r.elbow[s] - r.shoulder[s]);
        size_t first = m.vertices.size();
        sweep(m, {{r.shoulder[s] - out * 0.05f, 0.18f, 0.17f}, {(r.shoulder[s] + r.elbow[s]) * 0.5f, 0.16f, 0.15f},
                  {r.elbow[s], 0.135f, 0.135f}},
              {0, 1, 0}, 8, sleeve);
        skin_segment(m, first, r.shoulder[s], r.elbow[s], upper, BONE_BODY, fore, 0.3f);
        first = m.vertices.size();
        V3 cuff = r.elbow[s] + (r.hand[s] - r.elbow[s]) * 0.8f;
        sweep(m, {{r.elbow[s], 0.135f, 0.135f}, {cuff, 0.11f, 0.11f}}, {0, 1, 0}, 8, sleeve, false);
        skin_segment(m, first, r.elbow[s], r.hand[s], fore, upper, -1, 0.25f);
        first = m.vertices.size();
        sweep(m, {{cuff - out * 0.02f, 0.13f, 0.13f}, {r.hand[s], 0.12f, 0.1f}, {r.hand[s] + out * 0.14f, 0.09f, 0.07f}},
              {0, 1, 0}, 8, glove);
        skin_rigid(m, first, fore);

        const V3 down = unit(r.knee[s] - r.hip[s]);
        first = m.vertices.size();
        sweep(m, {{r.hip[s] - down * 0.08f, 0.25f, 0.27f}, {(r.hip[s] + r.knee[s]) * 0.5f, 0.23f, 0.24f},
                  {r.knee[s], 0.19f, 0.2f}},
              {1, 0, 0}, 8, pants);
        skin_segment(m, first, r.hip[s], r.knee[s], thigh, BONE_BODY, shin, 0.3f);
        first = m.vertices.size();
        V3 boot_top = r.knee[s] + down * 0.42f;
        sweep(m, {{r.knee[s], 0.19f, 0.2f}, {boot_top, 0.17f, 0.18f}}, {1, 0, 0}, 8, knee, false);
        skin_segment(m, first, r.knee[s], r.foot[s], shin, thigh, -1, 0.2f);
        first = m.vertices.size();
        sweep(m, {{boot_top - down * 0.03f, 0.2f, 0.21f}, {r.foot[s] - down * 0.3f, 0.17f, 0.18f}}, {1, 0, 0}, 8,
              boot);
        // The foot: sole on the foot point, toe forward.
        rounded_box(m, {r.foot[s].x - 0.12f, r.foot[s].y - 0.06f, -0.46f},
                    {r.foot[s].x + 0.12f, r.foot[s].y + 0.32f, 0.17f}, 0.09f, boot, boot);
        skin_rigid(m, first, shin);
    }
}

// The torso from the hips up (to the neck, or only to the chest for the
// first-person body, so nothing hangs in front of the eyes).
void rider_torso(QmMesh &m, const RiderRest &r, bool to_neck) {
    const float hy = r.hips.y, sy = r.shoulders.y, span = sy - hy;
    const float half = std::fabs(r.shoulder[1].x - r.shoulder[0].x) / 2;
    std::vector<Ring> rings = {{{0, hy - 0.14f, 0.02f}, 0.36f, 0.26f},
                               {{0, hy + 0.08f, 0}, 0.42f, 0.28f},
                               {{0, hy + span * 0.25f, 0}, 0.38f, 0.25f},
                               {{0, hy + span * 0.53f, -0.02f}, 0.44f, 0.28f}};
    if (to_neck) {
        rings.push_back({{0, hy + span * 0.78f, -0.03f}, half * 0.92f, 0.31f});
        rings.push_back({{0, sy - 0.05f, 0}, half * 0.95f, 0.27f});
        rings.push_back({{0, sy + 0.08f, 0.02f}, 0.3f, 0.2f});
        rings.push_back({{0, sy + 0.16f, 0.04f}, 0.15f, 0.14f});
    }
    size_t first = m.vertices.size();
    sweep(m, rings, {1, 0, 0}, 10, cell_uv(gear_atlas, GC_JERSEY));
    skin_rigid(m, first, BONE_BODY);
}

QmModel rider_body_model(const BikeModel &bm, bool first_person) {
    RiderRest r = rider_rest(bm);
    QmMesh m = material(6, 0.15f);
    rider_torso(m, r, !first_person);
    rider_limbs(m, r);
    m.weights.resize(m.vertices.size() * RIDER_BONES, 0);
    QmModel out;
    out.bones = RIDER_BONES;
    out.skeleton = "rider";
    out.meshes = {m};
    return out;
}

// The race number on the jersey's back, riding with the body bone.
QmModel rider_plate_model(const BikeModel &bm) {
    RiderRest r = rider_rest(bm);
    const float span = r.shoulders.y - r.hips.y, y0 = r.hips.y + span * 0.42f, y1 = r.hips.y + span * 0.82f;
    const float x = 0.3f, z = 0.335f;
    QmMesh m = material(6, 0.1f);
    // Seen from behind (+z), +x is on the right.
    quad_facing(m, {-x, y0, z}, {x, y0, z}, {x, y1, z}, {-x, y1, z}, whole, {0, 0, 1});
    skin_rigid(m, 0, BONE_BODY);
    QmModel out;
    out.bones = RIDER_BONES;
    out.skeleton = "rider";
    out.meshes = {m};
    return out;
}

// --- The helmet -------------------------------------------------------------------

const Atlas helmet_atlas = {2, 2, 32};
enum HelmetCell { HC_SHELL, HC_TRIM, HC_GOGGLE, HC_STRAP };

struct HelmetColours {
    Rgb shell, stripe, trim, lens;
};

void paint_helmet(Pic &p, const HelmetColours &c) {
    Cell s = cell_px(helmet_atlas, HC_SHELL);
    p.rect(s.x0, s.y0, s.x1, s.y1, c.shell);
    const int w = s.x1 - s.x0;
    // A stripe from front to back over the top (u = 1/4 and 3/4), and a
    // band round the rim.
    for (int centre : {w / 4, w * 3 / 4}) p.rect(s.x0 + centre - 2, s.y0 + 10, s.x0 + centre + 2, s.y1, c.stripe);
    p.rect(s.x0, s.y0 + 6, s.x1, s.y0 + 10, c.stripe);
    p.rect(s.x0, s.y1 - 4, s.x1, s.y1, c.stripe);
    Cell t = cell_px(helmet_atlas, HC_TRIM);
    p.rect(t.x0, t.y0, t.x1, t.y1, c.trim);
    for (int x = t.x0 + 4; x < t.x1 - 4; x += 6) p.rect(x, t.y0 + 12, x + 3, t.y0 + 20, shade(c.trim, 0.4f));
    Cell g = cell_px(helmet_atlas, HC_GOGGLE);
    for (int y = g.y0; y < g.y1; y++) p.rect(g.x0, y, g.x1, y + 1, mix(c.lens, {250, 250, 255}, (float)(y - g.y0) / 40));
    Cell st = cell_px(helmet_atlas, HC_STRAP);
    p.rect(st.x0, st.y0, st.x1, st.y1, {30, 30, 30});
    p.rect(st.x0, st.y0 + 12, st.x1, st.y0 + 20, c.stripe);
}

// The helmet about the head point, facing -z: shell, chin bar, peak,
// goggles and their strap.
QmModel helmet_model() {
    QmMesh shell = material(64, 0.6f), trim = material(24, 0.3f);
    ellipsoid(shell, {0, 0.06f, 0.03f}, {0.4f, 0.42f, 0.47f}, 14, 9, cell_uv(helmet_atlas, HC_SHELL));
    size_t first = trim.vertices.size();
    rounded_box(trim, {-0.25f, -0.13f, -0.2f}, {0.25f, 0.13f, 0.16f}, 0.09f, cell_uv(helmet_atlas, HC_TRIM),
                cell_uv(helmet_atlas, HC_TRIM));
    place(trim, first, 0.25f, {0, -0.25f, -0.42f});
    first = trim.vertices.size();
    rounded_box(trim, {-0.34f, -0.015f, -0.34f}, {0.34f, 0.015f, 0.12f}, 0.01f, cell_uv(helmet_atlas, HC_TRIM),
                cell_uv(helmet_atlas, HC_TRIM));
    place(trim, first, 0.2f, {0, 0.33f, -0.42f});
    rounded_box(trim, {-0.27f, -0.06f, -0.51f}, {0.27f, 0.13f, -0.37f}, 0.05f, cell_uv(helmet_atlas, HC_GOGGLE),
                cell_uv(helmet_atlas, HC_GOGGLE));
    std::vector<Ring> strap;
    for (int k = 0; k < 16; k++) {
        float a = 2 * (float)M_PI * k / 16;
        strap.push_back({{0.415f * std::cos(a), 0.04f, 0.03f + 0.48f * std::sin(a)}, 0.055f, 0.012f});
    }
    sweep(trim, strap, {0, 1, 0}, 4, cell_uv(helmet_atlas, HC_STRAP), false, true);
    // A helmet is a little larger than the head it sits on.
    for (QmMesh *mesh : {&shell, &trim})
        for (QmVertex &v : mesh->vertices) v.x *= 1.1f, v.y *= 1.1f, v.z *= 1.1f;
    QmModel out;
    out.meshes = {shell, trim};
    return out;
}

// --- Names and colour schemes -----------------------------------------------------

// "@name.png" -> "name".
std::string picture_base(const char *name) {
    std::string s = name + 1;
    size_t dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
}

// "@crf450v2013_frame.qm" -> "crf450v2013".
std::string asset_base(const char *frame_model_name) {
    std::string s = frame_model_name + 1;
    return s.substr(0, s.rfind("_frame.qm"));
}

bool is_two_stroke(const char *cls) { return !strcmp(cls, "250") || !strcmp(cls, "125") || !strcmp(cls, "50"); }

// The pictures' colour variants the robot roster rides ("-alt" k), for
// the bikes it names; every other bike gets one variant for the menu.
int bike_variant_count(const std::string &base) {
    static const char *const roster[] = {"crf250", "kx250f", "rmz250", "yz250f"};
    for (const char *r : roster)
        if (base == r) return 2;
    return 1;
}

const GearColours gear_schemes[4] = {
    {{200, 30, 34}, {240, 240, 240}, {236, 236, 236}, {236, 236, 236}},
    {{30, 70, 190}, {250, 210, 30}, {30, 40, 90}, {30, 30, 34}},
    {{34, 34, 38}, {120, 210, 40}, {40, 40, 44}, {40, 40, 44}},
    {{240, 120, 20}, {90, 40, 150}, {240, 240, 240}, {240, 120, 20}},
};
const HelmetColours helmet_schemes[4] = {
    {{240, 240, 236}, {200, 30, 34}, {30, 30, 34}, {200, 110, 20}},
    {{250, 210, 30}, {30, 30, 34}, {30, 30, 34}, {40, 90, 200}},
    {{30, 70, 190}, {240, 240, 240}, {240, 240, 240}, {160, 160, 170}},
    {{34, 34, 38}, {240, 120, 20}, {240, 120, 20}, {200, 40, 160}},
};
const WheelColours wheel_schemes[3] = {
    {{30, 30, 32}, metal_grey(180)},
    {{200, 155, 45}, metal_grey(60)},
    {{40, 80, 200}, metal_grey(180)},
};

std::string suffix(int k) { return k ? "-alt" + std::to_string(k) : std::string(); }

size_t add(DataGen &g, const std::string &name, const std::string &bytes) {
    datagen_archive_add(g, name, bytes);
    return bytes.size();
}

}  // namespace

void gen_bikes(DataGen &g) {
    const BikeModel *const *list = bike_model_list();
    size_t bytes = 0;
    int models = 0, pictures = 0;

    // Part models, one set per asset base, on the geometry of the first
    // bike that names it.
    std::set<std::string> bases;
    for (const BikeModel *const *p = list; *p; p++) {
        const BikeModel &m = **p;
        BikeBase b = {asset_base(m.frame_model_name), &m, is_two_stroke(m.engine_class), engine_size(m.engine_class)};
        if (!bases.insert(b.base).second) continue;
        const std::pair<const char *, QmModel> parts[] = {
            {m.frame_model_name, frame_model(b)},
            {m.fork_upper_model_name, fork_upper_model(b)},
            {m.fork_lower_model_name, fork_lower_model(b)},
            {m.swingarm_model_name, swingarm_model(b)},
            {m.side_plates_model_name, side_plates_model()},
            {m.front_plate_model_name, front_plate_model(m)},
        };
        for (const auto &part : parts) {
            bytes += add_model(g, part.first, part.second);
            models++;
        }
    }

    // Bike pictures, one per texture prefix, with their variants and the
    // race-number colours in the side file.
    std::set<std::string> pictures_done;
    for (const BikeModel *const *p = list; *p; p++) {
        std::string base = picture_base((*p)->bike_texture_name);
        if (!pictures_done.insert(base).second) continue;
        BikeColours own = bike_colours(base, is_two_stroke((*p)->engine_class));
        for (int k = 0; k <= bike_variant_count(base); k++) {
            BikeColours c = k ? bike_colours_variant(own, k) : own;
            Pic pic(bike_atlas.cols * bike_atlas.cell, bike_atlas.rows * bike_atlas.cell);
            paint_bike(pic, c, 1000u + (uint32_t)pictures);
            std::string name = base + suffix(k) + ".png";
            bytes += add(g, name, png_bytes(g, pic));
            char info[128];
            snprintf(info, sizeof info, "[numberbackground:%.3f,%.3f,%.3f][numberforeground:%.3f,%.3f,%.3f]\n",
                     c.secondary.r / 255.0, c.secondary.g / 255.0, c.secondary.b / 255.0, c.number[0], c.number[1],
                     c.number[2]);
            bytes += add(g, name + ".info", info);
            pictures++;
        }
    }

    // Shared by every bike: wheels, helmet and rider.
    const BikeModel &m = *list[0];
    bytes += add_model(g, m.front_wheel_model_name, wheel_model(m.front_wheel, false));
    bytes += add_model(g, m.rear_wheel_model_name, wheel_model(m.rear_wheel, true));
    bytes += add_model(g, m.head_model_name, helmet_model());
    bytes += add_model(g, m.body_model_name, rider_body_model(m, false));
    bytes += add_model(g, m.body_fp_model_name, rider_body_model(m, true));
    bytes += add_model(g, m.rider_plate_model_name, rider_plate_model(m));
    models += 6;

    const std::string wheels = picture_base(m.wheels_texture_name), helmet = picture_base(m.helmet_texture_name),
                      gear = picture_base(m.body_texture_name);
    for (int k = 0; k < 3; k++) {
        Pic pic(wheel_atlas.cols * wheel_atlas.cell, wheel_atlas.rows * wheel_atlas.cell);
        paint_wheels(pic, wheel_schemes[k]);
        bytes += add(g, wheels + suffix(k) + ".png", png_bytes(g, pic));
        pictures++;
    }
    for (int k = 0; k < 4; k++) {
        Pic hp(helmet_atlas.cols * helmet_atlas.cell, helmet_atlas.rows * helmet_atlas.cell);
        paint_helmet(hp, helmet_schemes[k]);
        bytes += add(g, helmet + suffix(k) + ".png", png_bytes(g, hp));
        Pic gp(gear_atlas.cols * gear_atlas.cell, gear_atlas.rows * gear_atlas.cell);
        paint_gear(gp, gear_schemes[k]);
        bytes += add(g, gear + suffix(k) + ".png", png_bytes(g, gp));
        pictures += 2;
    }
    printf("datagen: bikes: %d models, %d pictures, %zu bytes\n", models, pictures, bytes);
}
