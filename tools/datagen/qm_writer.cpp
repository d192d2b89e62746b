// The ".qm" writer and the solids of the generated models (quads, boxes,
// prisms). Each face is turned so that it faces away from its solid's
// centre, whatever order its corners were listed in.
#include "tools/datagen/qm_writer.h"
#include <cmath>
#include <cstdio>

namespace {

// Builds solids as triangle lists in a mesh and turns the finished model into text. Box and prism
// sides go through quad_outward, which settles the winding, to qm_add_quad, which appends the
// vertices and two triangles; prism end caps append theirs directly, and a chamfered box is an
// eight-sided prism. Solids only append, so several can share one mesh, and their face indices
// count from that mesh's own first vertex. None of them fills in weights. qm_format changes
// nothing in the model and runs last.
void number(std::string &out, float v) {
    char text[32];
    snprintf(text, sizeof text, "%.6g", (double)(v + 0.0f));  // + 0 turns -0 into 0
    out += text;
}

// Right-handed: x cross y gives +z. `out` must not be `a` or `b`, since each component is written
// before the later ones are computed.
void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A zero vector stays zero, so a quad without area gets the normal (0, 0, 0) rather than NaN.
void unit(float v[3]) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (int k = 0; k < 3; k++) v[k] /= l;
}

// The quad, turned round when its normal points towards `centre`.
void quad_outward(QmMesh &mesh, const float a[3], const float b[3], const float c[3], const float d[3],
                  const QmUvRect &uv, const float centre[3]) {
    float e1[3], e2[3], n[3];
    for (int k = 0; k < 3; k++) {
        e1[k] = b[k] - a[k];
        e2[k] = c[k] - a[k];
    }
    // Left unnormalised, because only the sign of the dot product below matters.
    cross(e1, e2, n);
    float to_face = 0;
    // The midpoint of the diagonal a-c stands for the face's centre, so the vector runs from the
    // solid's centre to the face.
    for (int k = 0; k < 3; k++) to_face += n[k] * ((a[k] + c[k]) * 0.5f - centre[k]);
    // Swapping a with b and c with d reverses the winding but keeps a-b on the v0 edge; the
    // texture is mirrored along u only.
    if (to_face < 0) qm_add_quad(mesh, b, a, d, c, uv);
    else qm_add_quad(mesh, a, b, c, d, uv);
}

}  // namespace

std::string qm_format(const QmModel &model) {
    std::string out;
    if (model.bones > 0) {
        out += "QM2\n" + std::to_string(model.bones) + " " + model.skeleton + "\n";
    } else {
        out += "QM1\n";
    }
    for (const QmMesh &m : model.meshes) {
        // The order here is the order in the file. The two counts follow on the same line, which
        // is why every value ends in a space.
        const float material[5] = {m.shininess, m.alpha, m.colour[0], m.colour[1], m.colour[2]};
        for (float v : material) {
            number(out, v);
            out += ' ';
        }
        // The division drops an incomplete last triple, as does the face loop below, so count and
        // lines agree.
        out += std::to_string(m.vertices.size()) + " " + std::to_string(m.faces.size() / 3) + "\n";
        for (size_t i = 0; i < m.vertices.size(); i++) {
            const QmVertex &v = m.vertices[i];
            const float values[8] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v};
            for (int k = 0; k < 8; k++) {
                if (k) out += ' ';
                number(out, values[k]);
            }
            for (int g = 0; g < model.bones; g++) {
                out += ' ';
                // Weights lie vertex by vertex: with 3 bones, vertex 2 and bone 1 read index 7.
                // Missing weights become 0, so each vertex line keeps 8 + bones numbers.
                size_t at = i * model.bones + g;
                number(out, at < m.weights.size() ? m.weights[at] : 0.0f);
            }
            out += '\n';
        }
        for (size_t f = 0; f + 2 < m.faces.size(); f += 3)
            out += std::to_string(m.faces[f]) + " " + std::to_string(m.faces[f + 1]) + " " +
                   std::to_string(m.faces[f + 2]) + "\n";
    }
    return out;
}

int qm_add_quad(QmMesh &mesh, const float a[3], const float b[3], const float c[3], const float d[3],
                const QmUvRect &uv) {
    float e1[3], e2[3], n[3];
    for (int k = 0; k < 3; k++) {
        e1[k] = b[k] - a[k];
        // The normal comes from the two edges at a; c is taken to lie in the same plane.
        e2[k] = d[k] - a[k];
    }
    cross(e1, e2, n);
    unit(n);
    const float *corner[4] = {a, b, c, d};
    const float us[4] = {uv.u0, uv.u1, uv.u1, uv.u0}, vs[4] = {uv.v0, uv.v0, uv.v1, uv.v1};
    int first = (int)mesh.vertices.size();
    // Four new vertices per quad, never shared with a neighbour, keep the normals flat and the
    // edges hard.
    for (int i = 0; i < 4; i++)
        mesh.vertices.push_back({corner[i][0], corner[i][1], corner[i][2], n[0], n[1], n[2], us[i], vs[i]});
    // Both triangles share the diagonal a-c and keep the quad's winding.
    const int tri[6] = {0, 1, 2, 0, 2, 3};
    for (int t : tri) mesh.faces.push_back(first + t);
    return first;
}

void qm_add_box(QmMesh &mesh, const float lo[3], const float hi[3], const QmUvRect uv[6]) {
    const float centre[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    for (int axis = 0; axis < 3; axis++) {
        // Cyclic axes make u cross v point along +axis, so the hi side is already outward and
        // quad_outward turns the lo side round.
        int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int side = 0; side < 2; side++) {
            float p[4][3];
            const float uu[4] = {lo[u], hi[u], hi[u], lo[u]}, vv[4] = {lo[v], lo[v], hi[v], hi[v]};
            for (int i = 0; i < 4; i++) {
                p[i][axis] = side ? hi[axis] : lo[axis];
                p[i][u] = uu[i];
                p[i][v] = vv[i];
            }
            quad_outward(mesh, p[0], p[1], p[2], p[3], uv[2 * axis + side], centre);
        }
    }
}

void qm_add_prism_x(QmMesh &mesh, float x0, float x1, const float (*section)[2], int n, const QmUvRect &side,
                    const QmUvRect &cap) {
    // A first pass, since the strips need the whole perimeter and the caps the section's bounds.
    // The section must have extent in both y and z, as both are divided by below.
    float cy = 0, cz = 0, perimeter = 0;
    float lo_y = section[0][0], hi_y = lo_y, lo_z = section[0][1], hi_z = lo_z;
    for (int i = 0; i < n; i++) {
        cy += section[i][0] / n;
        cz += section[i][1] / n;
        int j = (i + 1) % n;
        perimeter += std::hypot(section[j][0] - section[i][0], section[j][1] - section[i][1]);
        lo_y = std::fmin(lo_y, section[i][0]);
        hi_y = std::fmax(hi_y, section[i][0]);
        lo_z = std::fmin(lo_z, section[i][1]);
        hi_z = std::fmax(hi_z, section[i][1]);
    }
    // The mean of the corners lies inside a convex section, which the outward test relies on.
    const float centre[3] = {(x0 + x1) / 2, cy, cz};
    float run = 0;
    for (int i = 0; i < n; i++) {
        int j = (i + 1) % n;
        float len = std::hypot(section[j][0] - section[i][0], section[j][1] - section[i][1]);
        // Each side takes a share of v in proportion to its length: on a square section the second
        // side spans 0.25 to 0.5 of the range. u runs along x.
        QmUvRect uv = {side.u0, side.v0 + (side.v1 - side.v0) * run / perimeter, side.u1,
                       side.v0 + (side.v1 - side.v0) * (run + len) / perimeter};
        run += len;
        const float a[3] = {x0, section[i][0], section[i][1]}, b[3] = {x1, section[i][0], section[i][1]};
        const float c[3] = {x1, section[j][0], section[j][1]}, d[3] = {x0, section[j][0], section[j][1]};
        quad_outward(mesh, a, b, c, d, uv, centre);
    }
    for (int end = 0; end < 2; end++) {
        float x = end ? x1 : x0;
        float nx = end ? 1.0f : -1.0f;
        int first = (int)mesh.vertices.size();
        for (int i = 0; i < n; i++) {
            // z maps to u and y to v on both caps, so seen from outside they mirror each other.
            float fu = (section[i][1] - lo_z) / (hi_z - lo_z), fv = (section[i][0] - lo_y) / (hi_y - lo_y);
            mesh.vertices.push_back({x, section[i][0], section[i][1], nx, 0, 0, cap.u0 + (cap.u1 - cap.u0) * fu,
                                     cap.v0 + (cap.v1 - cap.v0) * fv});
        }
        // Fan from the first point; the order follows the cap's outward side.
        for (int i = 1; i + 1 < n; i++) {
            const float *p0 = section[0], *p1 = section[i], *p2 = section[i + 1];
            // The x component of the triangle's cross product: (0, 0), (1, 0), (1, 1) gives 1,
            // which faces +x, so the cap at x0 lists it reversed.
            float turn = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
            // (y, z) turning positively means the triangle faces +x.
            bool faces_plus_x = turn > 0;
            if (faces_plus_x == (end == 1)) {
                mesh.faces.insert(mesh.faces.end(), {first, first + i, first + i + 1});
            } else {
                mesh.faces.insert(mesh.faces.end(), {first, first + i + 1, first + i});
            }
        }
    }
}

void qm_add_chamfered_box_x(QmMesh &mesh, const float lo[3], const float hi[3], float chamfer,
                            const QmUvRect &side, const QmUvRect &cap) {
    const float c = chamfer;
    // Counter-clockwise in (y, z), from the lo z side. With y and z from 0 to 2 and a chamfer of
    // 0.5, the first side runs from (0.5, 0) to (1.5, 0) and the bevel goes on to (2, 0.5). Beyond
    // half the smaller extent the corners would cross over.
    const float section[8][2] = {
        {lo[1] + c, lo[2]}, {hi[1] - c, lo[2]}, {hi[1], lo[2] + c}, {hi[1], hi[2] - c},
        {hi[1] - c, hi[2]}, {lo[1] + c, hi[2]}, {lo[1], hi[2] - c}, {lo[1], lo[2] + c},
    };
    qm_add_prism_x(mesh, lo[0], hi[0], section, 8, side, cap);
}
