// The ".qm" models of the track objects and their textures: the start gate
// and the statues (hay bale, tuff block, banner), low-polygon solids with
// small painted pictures, all from fixed numbers and a fixed seed. Each model
// is one function that fills a QmModel; the bike and rider models join here
// as further functions of the same kind.
#include "tools/datagen/gen_models.h"
#include "core/shapes.h"
#include "tools/datagen/block_font.h"
#include "tools/datagen/datagen.h"
#include "tools/datagen/qm_writer.h"
#include <cstdio>

namespace {

// --- Pictures ---------------------------------------------------------------

struct Picture {
    int w, h;
    std::vector<uint8_t> rgb;
    Picture(int w_, int h_) : w(w_), h(h_), rgb(3 * (size_t)w_ * h_, 0) {}
    void set(int x, int y, int r, int g, int b) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t *p = &rgb[3 * ((size_t)y * w + x)];
        p[0] = (uint8_t)(r < 0 ? 0 : r > 255 ? 255 : r);
        p[1] = (uint8_t)(g < 0 ? 0 : g > 255 ? 255 : g);
        p[2] = (uint8_t)(b < 0 ? 0 : b > 255 ? 255 : b);
    }
    void rect(int x0, int y0, int x1, int y1, int r, int g, int b) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) set(x, y, r, g, b);
    }
};

// A small fixed generator, so the pictures are the same on every machine.
struct Noise {
    uint32_t state;
    int next(int range) {
        state = state * 1664525u + 1013904223u;
        return (int)((state >> 8) % (uint32_t)range);
    }
};

void text(Picture &p, int x, int y, int scale, const char *s, int r, int g, int b) {
    block_font_draw(x, y, scale, s, [&](int x0, int y0, int x1, int y1) { p.rect(x0, y0, x1, y1, r, g, b); });
}

void metal(Picture &p, int x0, int y0, int x1, int y1, Noise &n) {
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            int v = 150 + n.next(24);
            p.set(x, y, v, v + 2, v + 6);
        }
}

// --- Models -----------------------------------------------------------------

const QmUvRect whole = {0, 0, 1, 1};

// The start gate: a plate hinged at the origin, 3 ft long towards the riders
// (+z) and 3.2 ft wide, as its collision shape; the hinge tube and a low
// housing behind it. Texture: hazard stripes (left half), steel (right).
void startgate(QmModel &m, Picture &tex) {
    Noise n{7};
    for (int y = 0; y < tex.h; y++)
        for (int x = 0; x < tex.w / 2; x++) {
            bool yellow = ((x + y) / 8) % 2 == 0;
            int shade = n.next(12);
            if (yellow) tex.set(x, y, 235 - shade, 190 - shade, 20);
            else tex.set(x, y, 25 + shade, 25 + shade, 25 + shade);
        }
    metal(tex, tex.w / 2, 0, tex.w, tex.h, n);

    const QmUvRect stripes = {0, 0, 0.5f, 1}, steel = {0.5f, 0, 1, 1};
    QmMesh mesh;
    mesh.shininess = 24;
    const float plate_lo[3] = {-1.6f, 0, 0.12f}, plate_hi[3] = {1.6f, 0.12f, 3.0f};
    // Stripes on both faces: raised, the plate shows its underside to the riders.
    const QmUvRect plate_uv[6] = {steel, steel, stripes, stripes, steel, stripes};
    qm_add_box(mesh, plate_lo, plate_hi, plate_uv);
    const float hinge_lo[3] = {-1.75f, 0, -0.15f}, hinge_hi[3] = {1.75f, 0.28f, 0.15f};
    const QmUvRect steel6[6] = {steel, steel, steel, steel, steel, steel};
    qm_add_box(mesh, hinge_lo, hinge_hi, steel6);
    const float housing_lo[3] = {-1.7f, 0, -0.7f}, housing_hi[3] = {1.7f, 0.18f, -0.15f};
    qm_add_box(mesh, housing_lo, housing_hi, steel6);
    m.meshes.push_back(mesh);
}

// A block along x with chamfered edges: its sides wrap the top three
// quarters of the texture, its ends show the bottom quarter.
void block(QmModel &m, const float lo[3], const float hi[3], float chamfer, float shininess) {
    const QmUvRect side = {0, 0.25f, 1, 1}, cap = {0, 0, 1, 0.25f};
    QmMesh mesh;
    mesh.shininess = shininess;
    qm_add_chamfered_box_x(mesh, lo, hi, chamfer, side, cap);
    m.meshes.push_back(mesh);
}

// A rectangular straw bale, 4 x 2 x 2 ft, with rounded-off edges and two
// twine bands.
void hay_bale(QmModel &m, Picture &tex) {
    Noise n{11};
    for (int y = 0; y < tex.h; y++)
        for (int x = 0; x < tex.w; x++) {
            int d = n.next(40) - 20;
            tex.set(x, y, 210 + d, 175 + d, 85 + d / 2);
        }
    for (int i = 0; i < 90; i++) {  // darker straws along the bale
        int x = n.next(tex.w), y = n.next(tex.h * 3 / 4), len = 4 + n.next(10);
        for (int k = 0; k < len; k++) tex.set(x + k, y, 160, 125, 55);
    }
    for (int band : {tex.w / 4, tex.w * 3 / 4})  // twine, on the side region only
        tex.rect(band - 1, 0, band + 1, tex.h * 3 / 4, 120, 95, 60);

    const float lo[3] = {-2, 0, -1}, hi[3] = {2, 2, 1};
    block(m, lo, hi, 0.3f, 2);
}

// A foam track-marker block, 3 x 1.2 x 1.2 ft, blue with a white band.
void tuff_block(QmModel &m, Picture &tex) {
    Noise n{13};
    for (int y = 0; y < tex.h; y++)
        for (int x = 0; x < tex.w; x++) {
            int d = n.next(10);
            tex.set(x, y, 20 + d, 70 + d, 200 + d);
        }
    // The side region (top three quarters) wraps the section: a white band
    // across its middle shows on the front and the back faces.
    int region = tex.h * 3 / 4;
    tex.rect(0, region * 5 / 16, tex.w, region * 7 / 16, 240, 240, 240);
    tex.rect(0, region * 13 / 16, tex.w, region * 15 / 16, 240, 240, 240);

    const float lo[3] = {-1.5f, 0, -0.6f}, hi[3] = {1.5f, 1.2f, 0.6f};
    block(m, lo, hi, 0.15f, 16);
}

// A cloth banner 8 x 3 ft between two posts 7 ft tall; the lettering faces
// +z and reads the right way round from behind too.
void banner(QmModel &m, Picture &tex) {
    Noise n{17};
    const int cloth_h = tex.h * 3 / 4;
    tex.rect(0, 0, tex.w, cloth_h, 245, 245, 245);
    tex.rect(3, 3, tex.w - 3, cloth_h - 3, 200, 30, 30);
    const int scale = 3, width = block_font_width("KAVRIX", scale);
    text(tex, (tex.w - width) / 2, (cloth_h - 7 * scale) / 2, scale, "KAVRIX", 250, 250, 250);
    metal(tex, 0, cloth_h, tex.w, tex.h, n);

    const QmUvRect cloth = {0, 0.25f, 1, 1}, post = {0, 0, 1, 0.25f};
    const QmUvRect cloth_back = {1, 0.25f, 0, 1};  // mirrored, so the back reads correctly
    QmMesh mesh;
    mesh.shininess = 4;
    const float y0 = 3.5f, y1 = 6.5f, w = 4;
    const float fa[3] = {-w, y0, 0.02f}, fb[3] = {w, y0, 0.02f}, fc[3] = {w, y1, 0.02f}, fd[3] = {-w, y1, 0.02f};
    qm_add_quad(mesh, fa, fb, fc, fd, cloth);
    const float ba[3] = {w, y0, -0.02f}, bb[3] = {-w, y0, -0.02f}, bc[3] = {-w, y1, -0.02f}, bd[3] = {w, y1, -0.02f};
    qm_add_quad(mesh, ba, bb, bc, bd, cloth_back);
    const QmUvRect post6[6] = {post, post, post, post, post, post};
    for (float x : {-w - 0.1f, w + 0.1f}) {
        const float lo[3] = {x - 0.1f, 0, -0.1f}, hi[3] = {x + 0.1f, 7, 0.1f};
        qm_add_box(mesh, lo, hi, post6);
    }
    m.meshes.push_back(mesh);
}

// --- Shapes of the statues ------------------------------------------------------

std::string hay_bale_shape() {
    std::vector<ShapeSphere> s;
    for (float x : {-1.0f, 0.0f, 1.0f}) s.push_back({x + 0.0f, 1, 0, 1, 0.6f, 3000, 400});
    return shape_format(s.data(), (int)s.size());
}

std::string tuff_block_shape() {
    std::vector<ShapeSphere> s;
    for (float x : {-0.9f, -0.3f, 0.3f, 0.9f}) s.push_back({x, 0.6f, 0, 0.6f, 0.5f, 4000, 400});
    return shape_format(s.data(), (int)s.size());
}

std::string banner_shape() {
    std::vector<ShapeSphere> s;
    for (float x : {-4.1f, 4.1f})
        for (float y : {0.5f, 1.5f, 2.5f, 3.5f}) s.push_back({x, y, 0, 0.25f, 0.5f, 8000, 600});
    return shape_format(s.data(), (int)s.size());
}

void put_model(DataGen &g, const char *name, const QmModel &m) { datagen_archive_add(g, name + 1, qm_format(m)); }

void put_picture(DataGen &g, const char *name, const Picture &p) {
    datagen_archive_add(g, name + 1, gen_ppm_bytes(p.w, p.h, p.rgb));
}

struct ModelJob {
    const char *model, *texture;
    int tex_w, tex_h;
    void (*build)(QmModel &, Picture &);
};

}  // namespace

const GenStatueKind gen_statue_kinds[3] = {
    {"@haybale.qm", "@haybale.ppm", "@haybale.shp"},
    {"@tuffblock.qm", "@tuffblock.ppm", "@tuffblock.shp"},
    {"@banner.qm", "@banner.ppm", "@banner.shp"},
};

std::string gen_ppm_bytes(int w, int h, const std::vector<uint8_t> &rgb) {
    char header[64];
    snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
    std::string out(header);
    out.append((const char *)rgb.data(), rgb.size());
    return out;
}

void gen_models(DataGen &g) {
    const ModelJob jobs[] = {
        {"@startgate.qm", "@startgate.ppm", 64, 64, startgate},
        {gen_statue_kinds[0].model, gen_statue_kinds[0].texture, 64, 64, hay_bale},
        {gen_statue_kinds[1].model, gen_statue_kinds[1].texture, 64, 64, tuff_block},
        {gen_statue_kinds[2].model, gen_statue_kinds[2].texture, 128, 64, banner},
    };
    for (const ModelJob &job : jobs) {
        QmModel model;
        Picture tex(job.tex_w, job.tex_h);
        job.build(model, tex);
        put_model(g, job.model, model);
        put_picture(g, job.texture, tex);
    }
    datagen_archive_add(g, gen_statue_kinds[0].shape + 1, hay_bale_shape());
    datagen_archive_add(g, gen_statue_kinds[1].shape + 1, tuff_block_shape());
    datagen_archive_add(g, gen_statue_kinds[2].shape + 1, banner_shape());
}
