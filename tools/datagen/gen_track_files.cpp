// The text files of "rabbithill" that sit beside the terrain: the ground
// materials ("tileinfo"), the start gate and timing gates, the lighting, the
// TV cameras, the flaggers and boards, the trees and bushes ("billboards"),
// the hay bales, tuff blocks and banners ("statues"), the decals (handed to
// the terrain saver), the shadow map and the description. Every placement is
// computed from the layout, so moving a control point moves what stands by it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstring>

#include "core/util.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track_objects.h"
#include "tools/datagen/datagen.h"
#include "tools/datagen/gen_models.h"
#include "tools/datagen/gen_track.h"

namespace {

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

uint32_t mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u) * 0x85ebca77u;
    h ^= h >> 15;
    h *= 0xc2b2ae3du;
    h ^= h >> 13;
    return h;
}
float unit(uint32_t a, uint32_t b) { return (float)(mix(a, b) & 0xffffff) / (float)0xffffff; }

// A point beside the track: lateral offset u at distance s.
void beside(const TrackLayout &l, float s, float u, float *x, float *z) {
    TrackPlanPoint p = track_plan_at(l.plan, s);
    *x = p.x - p.dir_z * u;
    *z = p.z + p.dir_x * u;
}

// --- Ground materials ------------------------------------------------------

std::string tileinfo_text() {
    std::vector<std::string> names = track_material_textures();
    std::string out;
    for (size_t m = 0; m < names.size(); m++) {
        float grass;
        if (m == 0) grass = 0;
        else if (m == 1) grass = 1;
        else {
            int bits = (int)m - 1, count = 0;
            for (int b = 0; b < 4; b++) count += (bits >> b) & 1;
            grass = count / 4.0f;
        }
        auto mixf = [&](float dirt, float turf) { return dirt + (turf - dirt) * grass; };
        out += "texture " + names[m] + "\n";
        // Grip falls as the tyre slides faster; dirt bites harder than turf.
        out += format("friction %.3f 2\n", mixf(1.30f, 1.05f));
        out += format("friction %.3f 15\n", mixf(1.20f, 0.90f));
        out += format("friction %.3f 40\n", mixf(1.05f, 0.78f));
        out += format("friction %.3f 80\n", mixf(0.95f, 0.70f));
        out += format("roll_resist %.2f %.2f 1\n", mixf(4, 6), mixf(14, 20));
        out += format("roll_resist %.2f %.2f 60\n", mixf(5, 8), mixf(16, 24));
        // Clods of the ground's colour, then a finer dust that lingers.
        int r = (int)mixf(125, 82), g = (int)mixf(96, 96), b = (int)mixf(70, 52);
        out += format("roost texture=@roost.png count=%d dig=1 slip_threshold=4 size=0.3 grow=3 drag=0.6 "
                      "r=%d g=%d b=%d a=255 fade_a=-256\n",
                      (int)mixf(14, 8), r, g, b);
        out += format("roost texture=@roost.png count=%d dig=0.5 slip_threshold=8 size=0.6 grow=6 drag=1.2 "
                      "vscale=0.6 r=%d g=%d b=%d a=140 fade_a=-128\n",
                      (int)mixf(6, 2), (int)mixf(170, 150), (int)mixf(150, 150), (int)mixf(120, 110));
        out += format("erode_depth %.2f\n", mixf(1.2f, 0.4f));
        out += "erode_lower 50\nerode_upper 150\nerode_displacement 2\nerode_radius 4\n";
        out += "erode_max_slope 0.25\nerode_off_speed 10\nerode_on_speed 15\n";
        out += "addtile\n";
    }
    return out;
}

// --- Timing gates ----------------------------------------------------------

struct Gate {
    float s;
    float x, y, z, dx, dz, radius;
    int switch_point;
};

// Gates at an even spacing of 60..120 ft round the lap, the last one on the
// finish line; every second one (and the finish) ends a racing-line segment.
std::vector<Gate> gates_place(const Terrain *t, const TrackLayout &l) {
    int count = (int)std::lround(l.plan.length / 90.0f);
    float spacing = l.plan.length / count;
    std::vector<Gate> gates;
    for (int k = 0; k < count; k++) {
        Gate g;
        g.s = std::fmod(l.plan.finish_s + (k + 1) * spacing, l.plan.length);
        TrackPlanPoint p = track_plan_at(l.plan, g.s);
        g.x = p.x;
        g.z = p.z;
        g.y = terrain_height(t, p.x, p.z);
        g.dx = p.dir_x;
        g.dz = p.dir_z;
        g.radius = std::max(22.0f, p.half_width + 8);
        g.switch_point = (count - 1 - k) % 2 == 0;
        gates.push_back(g);
    }
    return gates;
}

std::string timing_gates_text(const TrackLayout &l, const std::vector<Gate> &gates) {
    std::vector<StartGate> slots(l.gate_slots);
    TrackPlanPoint p = track_plan_at(l.plan, 0);
    float angle = std::atan2(-p.dir_x, -p.dir_z);
    for (int k = 0; k < l.gate_slots; k++) {
        float u = (k - (l.gate_slots - 1) * 0.5f) * l.gate_slot_pitch;
        StartGate &slot = slots[k];
        memset(&slot, 0, sizeof slot);
        slot.position[0] = p.x - p.dir_z * u;
        slot.position[1] = 0;  // the statue's height above the ground
        slot.position[2] = p.z + p.dir_x * u;
        slot.angle = angle;
    }
    std::vector<TimingGate> list(gates.size());
    std::vector<int> first, normal;
    for (size_t k = 0; k < gates.size(); k++) {
        TimingGate &t = list[k];
        memset(&t, 0, sizeof t);
        t.position[0] = gates[k].x;
        t.position[1] = gates[k].y;
        t.position[2] = gates[k].z;
        t.direction[0] = gates[k].dx;
        t.direction[2] = gates[k].dz;
        t.radius = gates[k].radius;
        int entry = gates[k].switch_point ? (int)k : LAP_NO_SWITCH + (int)k;
        normal.push_back(entry);
        // The first lap runs from the gate line to the finish, past every
        // gate that lies ahead of the start.
        if (gates[k].s > 5 && gates[k].s <= l.plan.finish_s + 0.5f) first.push_back(entry);
    }
    return timing_gates_format(slots.data(), (int)slots.size(), list.data(), (int)list.size(), first.data(),
                               (int)first.size(), normal.data(), (int)normal.size());
}

// --- Lighting, cameras, flaggers ------------------------------------------

std::string lighting_text() {
    std::string out;
    out += format("sun_vector [%f %f %f]\n", track_sun[0], track_sun[1], track_sun[2]);
    out += format("sun_color [%f %f %f]\n", track_sun_colour[0], track_sun_colour[1], track_sun_colour[2]);
    out += format("ambient [%f %f %f]\n", track_ambient[0], track_ambient[1], track_ambient[2]);
    out += "global_ambient [0.200000 0.200000 0.220000]\n";
    out += "sky_n @sky-n.ppm\nsky_e @sky-e.ppm\nsky_s @sky-s.ppm\nsky_w @sky-w.ppm\nsky_u @sky-u.ppm\n";
    out += "sky_env @sky-env.ppm\n";
    out += "fog [0.740000 0.800000 0.870000] 0.000600\n";
    out += "near_plane 0.250000\nfar_plane 5000.000000\n";
    out += "dynamic_lighting 0\n";
    return out;
}

struct Camera {
    float x, y, z;
};

// TV cameras on towers outside the main turns and jumps, each covering the
// gates nearest to it.
std::string cameras_text(const Terrain *t, const TrackLayout &l, const std::vector<Gate> &gates) {
    // Distances along the lap where a camera looks on, and on which side.
    const float spots[][2] = {
        {0.08f, 1}, {0.19f, -1}, {0.30f, -1}, {0.42f, 1}, {0.55f, -1}, {0.68f, 1}, {0.83f, 1}, {0.94f, -1},
    };
    std::vector<Camera> cams;
    for (const auto &spot : spots) {
        float s = spot[0] * l.plan.length;
        float x, z;
        beside(l, s, spot[1] * (track_half_width_at(s, l.plan.length) + 34), &x, &z);
        cams.push_back({x, terrain_height(t, x, z) + 14, z});
    }
    std::vector<std::vector<int>> covers(cams.size());
    for (int k = 0; k < (int)gates.size(); k++) {
        int best = 0;
        float best_d = 1e30f;
        for (int c = 0; c < (int)cams.size(); c++) {
            float d = std::hypot(gates[k].x - cams[c].x, gates[k].z - cams[c].z);
            if (d < best_d) best_d = d, best = c;
        }
        covers[best].push_back(k);
    }
    std::string out;
    for (int c = 0; c < (int)cams.size(); c++) {
        out += "fov 50\nautofovsize 9\n";
        if (!covers[c].empty()) {
            out += "gate";
            for (int k : covers[c]) out += format(" %d", k);
            out += "\n";
        }
        out += format("addcamera %f %f %f\n", cams[c].x, cams[c].y, cams[c].z);
    }
    return out;
}

// The gate that covers distance s (the first at or after it) and the one
// before it.
int gate_at_or_after(const std::vector<Gate> &gates, float s, float length) {
    int best = 0;
    float best_ahead = 1e30f;
    for (int k = 0; k < (int)gates.size(); k++) {
        float ahead = std::fmod(gates[k].s - s + 2 * length, length);
        if (ahead < best_ahead) best_ahead = ahead, best = k;
    }
    return best;
}

std::string flaggers_text(const TrackLayout &l, const std::vector<Gate> &gates) {
    std::string out;
    // The starter stands in front of the gate and walks off the pad when
    // the board goes sideways.
    float sx, sz, ex, ez;
    beside(l, 22, 0, &sx, &sz);
    beside(l, 22, track_pad_half_width + 14, &ex, &ez);
    out += format("[%f %f %f] [%f %f %f] %f %f %f\n", sx, 2.5f, sz, ex, 2.5f, ez, 3.5f, 1.0f, 3.0f);
    out += "@board-30.png @board-side.png @board-5.png @board-5.png @board-side.png\n";
    // The lap board on a stand beside the finish line.
    float lx, lz;
    beside(l, l.plan.finish_s + 4, track_half_width + 6, &lx, &lz);
    out += format("[%f %f %f] %f %f @lapboard.png\n", lx, 3.0f, lz, 3.5f, 1.0f);
    out += "@lapboard-half.png @lapboard-last.png @lapboard-finish.png\n";
    // A flagger at every jump, on the side away from any berm, watching the
    // gates round its landing.
    int n = (int)gates.size();
    for (const TrackFeature &f : l.features) {
        float s = f.s_begin - 10;
        float side = track_layout_value(l, l.berm, s) > 0 ? 1.0f : -1.0f;
        float x, z;
        beside(l, s, side * (track_half_width + 9), &x, &z);
        int g = gate_at_or_after(gates, f.s_begin, l.plan.length);
        out += format("[%f %f %f] %f %f %d %d %d %d @flagger.png @flagger-alert.png\n", x, 0.0f, z, 5.8f, 0.5f,
                      (g + n - 1) % n, g, (g + 1) % n, -1);
    }
    return out;
}

// --- Objects -----------------------------------------------------------------

// Trees and bushes: a jittered grid over the site, kept clear of the
// corridor, thicker on the hill and toward the edges of the map.
std::string billboards_text(const Terrain *t, const TrackLayout &l) {
    const float spacing = 22;
    int cells = (int)(t->world_size / spacing);
    std::vector<TrackSampleSite> sites = track_sites_grid(l, cells, cells, spacing, spacing * 0.5f);
    std::vector<BillboardEntry> out;
    for (int j = 0; j < cells; j++)
        for (int i = 0; i < cells; i++) {
            uint32_t id = (uint32_t)(j * cells + i);
            float x = spacing * (i + 0.5f) + (unit(id, 1) - 0.5f) * spacing * 0.8f;
            float z = spacing * (j + 0.5f) + (unit(id, 2) - 0.5f) * spacing * 0.8f;
            const TrackSampleSite &site = sites[(size_t)j * cells + i];
            if (site.near && site.edge < 34) continue;
            float centre = std::hypot(x - 512, z - 512);
            float hill = std::exp(-((x - 540) * (x - 540) + (z - 80) * (z - 80)) / (2 * 150.0f * 150.0f));
            float density = 0.05f + 0.55f * hill + 0.35f * std::min(1.0f, std::max(0.0f, (centre - 330) / 150));
            if (unit(id, 3) > density) continue;
            float pick = unit(id, 4), size = unit(id, 5);
            int tint = 200 + (int)(unit(id, 6) * 55);
            BillboardEntry e = {x, 0, z, 0, 0, {255, 255, 255}, ""};
            if (pick < 0.45f) {
                // Pines in a few shades.
                e.height = 26 + 14 * size, e.width = 0.5f, e.texture = "@tree-pine.png";
                e.colour[0] = (uint8_t)tint;
                e.colour[1] = (uint8_t)(255 - (int)(unit(id, 7) * 30));
                e.colour[2] = (uint8_t)(tint * 7 / 8);
            } else if (pick < 0.8f) {
                e.height = 20 + 10 * size, e.width = 1, e.texture = "@tree-leafy.png";
            } else {
                e.height = 3 + 2 * size, e.width = 2, e.texture = "@bush.png";
            }
            out.push_back(e);
        }
    return billboards_format(out);
}

StatueEntry statue_entry(float x, float z, float angle, const GenStatueKind &k) {
    return StatueEntry{x, 0, z, angle, k.model, k.texture, k.shape};
}

// Whether (x, z) stands at least `clearance` feet outside the corridor of
// every stretch of the lap. A marker set beside one stretch can land on
// another where the corridor widens (the start pad) or passes close by.
bool clear_of_corridor(const TrackLayout &l, float x, float z, float clearance) {
    for (const TrackPlanPoint &p : l.plan.points)
        if (std::hypot(p.x - x, p.z - z) < p.half_width + clearance) return false;
    return true;
}

// Hay bales along the outside of the tight turns, tuff blocks marking their
// inside, banners by the start straight and the finish jump.
std::string statues_text(const TrackLayout &l) {
    std::vector<StatueEntry> out;
    const GenStatueKind &bale = gen_statue_kinds[0], &tuff = gen_statue_kinds[1], &banner = gen_statue_kinds[2];
    for (float s = 0; s < l.plan.length; s += 4.2f) {
        float berm = track_layout_value(l, l.berm, s);
        if (std::fabs(berm) < 2.2f) continue;
        TrackPlanPoint p = track_plan_at(l.plan, s);
        float out_side = berm > 0 ? -1.0f : 1.0f;
        float angle = std::atan2(-p.dir_z, p.dir_x);
        float x, z;
        beside(l, s, out_side * (p.half_width + 5.5f), &x, &z);
        if (clear_of_corridor(l, x, z, 5.0f)) out.push_back(statue_entry(x, z, angle, bale));
    }
    for (float s = 0; s < l.plan.length; s += 3.0f) {
        float berm = track_layout_value(l, l.berm, s);
        if (std::fabs(berm) < 3.2f) continue;
        TrackPlanPoint p = track_plan_at(l.plan, s);
        float in_side = berm > 0 ? 1.0f : -1.0f;
        float x, z;
        beside(l, s, in_side * (p.half_width + 1.5f), &x, &z);
        if (clear_of_corridor(l, x, z, 1.2f)) out.push_back(statue_entry(x, z, std::atan2(-p.dir_z, p.dir_x), tuff));
    }
    const float banner_at[][2] = {{60, 1}, {140, -1}};
    for (const auto &b : banner_at) {
        TrackPlanPoint p = track_plan_at(l.plan, b[0]);
        float x, z;
        beside(l, b[0], b[1] * (track_pad_half_width + 10), &x, &z);
        out.push_back(statue_entry(x, z, std::atan2(-p.dir_z, p.dir_x), banner));
    }
    for (const TrackFeature &f : l.features) {
        if (f.kind != FEATURE_FINISH_JUMP) continue;
        float s = (f.s_begin + f.s_end) * 0.5f;
        TrackPlanPoint p = track_plan_at(l.plan, s);
        float x, z;
        beside(l, s, track_half_width + 16, &x, &z);
        out.push_back(statue_entry(x, z, std::atan2(-p.dir_z, p.dir_x), banner));
    }
    return statues_format(out);
}

// Decals go into the terrain record, whose saver writes "decals".
void decal_add(Terrain *t, float x, float z, float angle, float size, float aspect, const char *name) {
    Decal d;
    memset(&d, 0, sizeof d);
    d.x = x;
    d.z = z;
    d.angle = angle;
    d.size = size;
    d.aspect = aspect;
    d.sin_angle = std::sin(angle);
    d.cos_angle = std::cos(angle);
    d.name = string_intern(name);
    dynarray_append(&t->decals, &d);
}

void decals_build(Terrain *t, const TrackLayout &l) {
    dynarray_init(&t->decals, sizeof(Decal));
    dynarray_init(&t->decal_query[0], sizeof(int));
    dynarray_init(&t->decal_query[1], sizeof(int));
    for (int c = 0; c < 64; c++) dynarray_init(&t->decal_grid[c], sizeof(int));
    t->decals_present = 1;
    // A decal's length runs along (sin a, cos a): along the track for the
    // ruts, across it for the lines.
    TrackPlanPoint f = track_plan_at(l.plan, l.plan.finish_s);
    decal_add(t, f.x, f.z, std::atan2(f.dir_x, f.dir_z), 3, 2 * f.half_width / 3, "@decal-finish.png");
    TrackPlanPoint g = track_plan_at(l.plan, 3.5f);
    decal_add(t, g.x, g.z, std::atan2(g.dir_x, g.dir_z), 1, 2 * g.half_width, "@decal-line.png");
    // Ruts worn into the berms, half way up their bank.
    float last = -1e9f;
    for (float s = 0; s < l.plan.length; s += 2) {
        float berm = track_layout_value(l, l.berm, s);
        if (std::fabs(berm) < 3.5f || s - last < 26) continue;
        last = s;
        TrackPlanPoint p = track_plan_at(l.plan, s + 12);
        float x, z;
        beside(l, s + 12, (berm > 0 ? -1 : 1) * p.half_width * 0.45f, &x, &z);
        decal_add(t, x, z, std::atan2(p.dir_x, p.dir_z), 26, 0.32f, "@decal-ruts.png");
    }
}

std::string shadows_pgm(const Terrain *t) {
    std::string out = format("P5\n%d %d\n255\n", t->size, t->size);
    size_t count = (size_t)t->size * t->size;
    for (size_t k = 0; k < count; k++) out += (char)(255 - t->shadow[k]);
    return out;
}

}  // namespace

void track_files_write(DataGen &g, Terrain *t, const TrackLayout &l, const std::string &folder) {
    decals_build(t, l);
    std::vector<Gate> gates = gates_place(t, l);
    datagen_file_write(g, folder + "/tileinfo", tileinfo_text());
    datagen_file_write(g, folder + "/shadows.pgm", shadows_pgm(t));
    datagen_file_write(g, folder + "/timing_gates", timing_gates_text(l, gates));
    datagen_file_write(g, folder + "/lighting", lighting_text());
    datagen_file_write(g, folder + "/cameras", cameras_text(t, l, gates));
    datagen_file_write(g, folder + "/flaggers", flaggers_text(l, gates));
    datagen_file_write(g, folder + "/billboards", billboards_text(t, l));
    datagen_file_write(g, folder + "/statues", statues_text(l));
    datagen_file_write(g, folder + "/desc",
                       "Rabbit Hill\n"
                       "A hillside motocross circuit: a wide start pad, bermed sweepers, table-tops, a double, "
                       "whoops over the hill's flank, a rhythm lane and a big finish jump.\n");
}
