// The physics tick for N bikes (1, 10, 40) on the default track, against a
// bare world step of the same bodies and joints in the same run.
//
//   BM_BareWorldStep/N   dWorldStep of the N bikes' bodies and joints alone
//   BM_PhysicsTick/N     every bike's terrain contacts, every pair of bikes,
//                        the world step with the contacts, the contact group
//                        emptied, and each bike's own step when it is built
//
// After the benchmarks the program prints the ratio of the two at each N
// from interleaved runs (the target is 2 or less). The track is "rabbithill"
// from the game folder (KV_GAME_DIR) when it is there, else a flat 257 x 257
// terrain; the label says which, and whether the bikes' own step ran.
//
//   build-X/bench/bench_physics_tick --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/files.h"
#include "core/shapes.h"
#include "sim/bike.h"
#include "sim/contact.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"

#if __has_include("sim/bike_step.h")
#include "sim/bike_step.h"
#define KV_BENCH_BIKE_STEP 1
#else
#define KV_BENCH_BIKE_STEP 0
#endif

namespace {

const double dt = 1.0 / 128;
// Both benchmarks go back to the starting state this often, so that they
// step the same bikes in the same poses (standing, then falling over).
const int ticks_per_run = 256;

struct BodyState {
    dVector3 p;
    dQuaternion q;
    dVector3 v, w;
};

struct Scene {
    std::unique_ptr<Terrain> terrain{new Terrain};
    std::vector<float> flat_heights;
    std::vector<uint8_t> flat_tiles;
    std::string track;
    bool shapes = false;
    std::vector<Bike *> bikes;
    std::vector<BodyState> start;
};

void scene_terrain(Scene *s) {
    terrain_reset(s->terrain.get());
    const char *dir = getenv("KV_GAME_DIR");
    std::string game = dir && dir[0] ? dir : KV_GAME_DIR;
    struct stat st;
    if (stat((game + "/rabbithill").c_str(), &st) == 0 || stat(game.c_str(), &st) == 0) {
        static char home[] = "/tmp/kv-bench-home-XXXXXX";
        if (mkdtemp(home)) setenv("XDG_DATA_HOME", home, 1);
        setenv("KV_HOME", game.c_str(), 1);
        fs_reset_for_tests();
    }
    if (stat((game + "/rabbithill").c_str(), &st) == 0 && terrain_load(s->terrain.get(), "@rabbithill", 0)) {
        s->track = "rabbithill";
        return;
    }
    Terrain *t = s->terrain.get();
    terrain_reset(t);
    t->n = 7;
    t->size = 257;
    t->cell = 2;
    t->tile_size = 4;
    t->world_size = 512;
    s->flat_heights.assign(257 * 257, 0);
    s->flat_tiles.assign(128 * 128, 0);
    t->heights = s->flat_heights.data();
    t->tilemap = s->flat_tiles.data();
    t->material_count = 1;
    TileType &m = t->materials[0];
    m.friction[0] = 1.1f;
    m.friction[1] = 0.9f;
    m.friction_speed[0] = 5;
    m.friction_speed[1] = 30;
    m.roll_a[0] = 5;
    m.roll_b[0] = 15;
    s->track = "flat 257x257";
}

// N bikes on a grid near the middle of the terrain, each set down with its
// lower tyre just touching.
void scene_bikes(Scene *s, int n) {
    Terrain *t = s->terrain.get();
    float base = t->world_size * 0.35f;
    for (int k = 0; k < n; k++) {
        Bike *b = bike_create("crf450(2013)", k, "1", nullptr, nullptr, nullptr, nullptr);
        float x = base + (k % 8) * 12.0f, z = base + (k / 8) * 12.0f;
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        bike_translate(b, x - (float)p[0], 0, z - (float)p[2]);
        float lift = -1e9f;
        for (const Wheel &w : b->wheels) {
            const dReal *c = dBodyGetPosition(w.body);
            float ground = terrain_height(t, (float)c[0], (float)c[2]);
            lift = std::fmax(lift, ground - ((float)c[1] - w.ring_radius - w.tube_radius));
        }
        bike_translate(b, 0, lift + 0.02f, 0);
        s->shapes = s->shapes || b->frame_shape;
        s->bikes.push_back(b);
        for (dBodyID body : b->bodies) {
            BodyState st;
            const dReal *q = dBodyGetQuaternion(body);
            memcpy(st.p, dBodyGetPosition(body), sizeof st.p);
            memcpy(st.q, q, sizeof st.q);
            memcpy(st.v, dBodyGetLinearVel(body), sizeof st.v);
            memcpy(st.w, dBodyGetAngularVel(body), sizeof st.w);
            s->start.push_back(st);
        }
    }
}

void scene_restore(Scene *s) {
    size_t k = 0;
    for (Bike *b : s->bikes) {
        for (dBodyID body : b->bodies) {
            const BodyState &st = s->start[k++];
            dBodySetPosition(body, st.p[0], st.p[1], st.p[2]);
            dBodySetQuaternion(body, st.q);
            dBodySetLinearVel(body, st.v[0], st.v[1], st.v[2]);
            dBodySetAngularVel(body, st.w[0], st.w[1], st.w[2]);
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
        }
        for (Wheel &w : b->wheels) memset(&w.contact, 0, sizeof w.contact);
        b->crash_counter = 0;
        b->bump_tick = -1;
        b->bump_timer = 0;
        dJointAttach(b->joints[JOINT_RIDER], b->bodies[BODY_RIDER], b->bodies[BODY_FRAME]);
    }
}

Scene *scene_make(int n) {
    physics_world_create();
    Scene *s = new Scene;
    scene_terrain(s);
    current_terrain = s->terrain.get();
    scene_bikes(s, n);
    return s;
}

void scene_free(Scene *s) {
    dJointGroupEmpty(physics_contacts);
    for (Bike *b : s->bikes) bike_free(b);
    if (s->track == "rabbithill") terrain_free(s->terrain.get());
    current_terrain = &terrain_instance;
    delete s;
    physics_world_destroy();
}

std::string scene_label(const Scene *s) {
    std::string label = s->track;
    label += s->shapes ? ", part shapes" : ", tyres only (no shape files)";
    label += KV_BENCH_BIKE_STEP ? ", with bike step" : ", contacts + world step only";
    return label;
}

double now() {
    timespec a;
    clock_gettime(CLOCK_MONOTONIC, &a);
    return a.tv_sec + a.tv_nsec * 1e-9;
}

// With step_seconds, the world step's share is added to it.
// With contact_count, the contact joints made are counted into it (a joint
// between two bikes counts twice).
void physics_tick(Scene *s, int tick, double *step_seconds = nullptr, long *contact_count = nullptr) {
    for (Bike *b : s->bikes) bike_collide_terrain(b);
    for (size_t i = 0; i < s->bikes.size(); i++)
        for (size_t j = i + 1; j < s->bikes.size(); j++) bikes_collide(s->bikes[i], s->bikes[j], 0, tick);
    if (contact_count)
        for (Bike *b : s->bikes)
            for (dBodyID body : b->bodies)
                for (int i = 0; i < dBodyGetNumJoints(body); i++)
                    if (dJointGetType(dBodyGetJoint(body, i)) == dJointTypeContact) (*contact_count)++;
    double t0 = step_seconds ? now() : 0;
    dWorldStep(physics_world, dt);
    if (step_seconds) *step_seconds += now() - t0;
    dJointGroupEmpty(physics_contacts);
#if KV_BENCH_BIKE_STEP
    for (Bike *b : s->bikes) bike_physics_step(b, 1);
#endif
}

// Runs `step` once per iteration over N bikes, back at the start state every
// ticks_per_run ticks (outside the timing).
template <class Step> void bench_ticks(benchmark::State &state, Step step) {
    int n = (int)state.range(0);
    Scene *s = scene_make(n);
    int k = 0, tick = 0;
    for (auto _ : state) {
        if (++k == ticks_per_run) {
            state.PauseTiming();
            scene_restore(s);
            k = 0;
            state.ResumeTiming();
        }
        step(s, tick++);
    }
    state.SetLabel(scene_label(s));
    scene_free(s);
    state.counters["per_bike_us"] = benchmark::Counter(n * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

void BM_BareWorldStep(benchmark::State &state) {
    bench_ticks(state, [](Scene *, int) { dWorldStep(physics_world, dt); });
}

void BM_PhysicsTick(benchmark::State &state) {
    bench_ticks(state, [](Scene *s, int tick) { physics_tick(s, tick); });
}

// Best time per tick over repeated runs of 256 ticks from the starting
// state: the bare step, or the whole tick with its world step's share.
struct TickTimes {
    double bare, whole, step;
    double contacts;  // contact joints per bike per tick
};

TickTimes tick_times(int n) {
    Scene *s = scene_make(n);
    const int runs = n >= 40 ? 6 : 24;
    TickTimes best = {1e30, 1e30, 1e30, 0};
    for (int r = 0; r < runs; r++) {
        scene_restore(s);
        double a = now();
        for (int k = 0; k < ticks_per_run; k++) dWorldStep(physics_world, dt);
        best.bare = std::fmin(best.bare, (now() - a) / ticks_per_run);
        scene_restore(s);
        double step = 0;
        a = now();
        for (int k = 0; k < ticks_per_run; k++) physics_tick(s, r * ticks_per_run + k, &step);
        double whole = (now() - a) / ticks_per_run;
        if (whole < best.whole) {
            best.whole = whole;
            best.step = step / ticks_per_run;
        }
    }
    scene_restore(s);
    long count = 0;
    for (int k = 0; k < ticks_per_run; k++) physics_tick(s, k, nullptr, &count);
    best.contacts = (double)count / ticks_per_run / n;
    scene_free(s);
    return best;
}

}  // namespace

BENCHMARK(BM_BareWorldStep)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsTick)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The ratios, from interleaved best-of runs.
    printf("\nper tick (best of runs of %d ticks), bare = bodies and bike joints only,\n"
           "step = the tick's own world step with its contact joints:\n", ticks_per_run);
    for (int n : {1, 10, 40}) {
        TickTimes t = tick_times(n);
        printf("  N=%2d  bare %7.1f us  step %7.1f us  tick %7.1f us  | per bike: bare %5.1f  tick %5.1f us"
               "  | tick/bare %.2f  tick/step %.2f  | %.1f contacts per bike\n",
               n, t.bare * 1e6, t.step * 1e6, t.whole * 1e6, t.bare * 1e6 / n, t.whole * 1e6 / n, t.whole / t.bare,
               t.whole / t.step, t.contacts);
    }
    benchmark::Shutdown();
    return 0;
}
