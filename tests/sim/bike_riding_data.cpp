// A bike on the generated default track "rabbithill", with the collision
// shapes of the data: from the first start slot it rides towards the lap's
// gates under a scripted rider, and nothing goes bad on the way.
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/physics_world.h"
#include "core/texture.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"
#include "tests/support/fake_gl.h"
#include "tests/support/files.h"
#include "tests/support/riding.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

namespace {

const std::string game_dir = std::string(KV_GAME_DIR) + "/";

bool track_present() {
    struct stat st;
    return stat((game_dir + "rabbithill").c_str(), &st) == 0;
}

// The lap entry's timing gate of a gate position, first lap then normal lap.
const TimingGate &gate_at(int position) {
    int f = lap_sequence.first_count, n = lap_sequence.normal_count;
    int entry = position < f ? lap_sequence.entries[position] : lap_sequence.entries[f + (position - f) % n];
    if (entry >= LAP_NO_SWITCH) entry -= LAP_NO_SWITCH;
    return timing_gates[entry];
}

float heading_error(const Bike *bike, const float target[3]) {
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]), *r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
    float want = std::atan2(target[0] - (float)p[0], -(target[2] - (float)p[2]));
    float have = std::atan2((float)-r[2], (float)r[10]);
    float e = want - have;
    while (e > M_PI) e -= 2 * M_PI;
    while (e < -M_PI) e += 2 * M_PI;
    return e;
}

}  // namespace

TEST(RabbitHill, BikeRidesFromTheStartTowardsTheGates) {
    if (!track_present()) GTEST_SKIP() << "no generated rabbithill in " << game_dir;
    TestFolder home;
    test_use_roots(home.path + "xdg", game_dir);
    tex_gl_hooks = &test_fake_tex_gl;
    RidingLog log(home.path + "kavrix.log");
    physics_world_create();
    track_name = "rabbithill";
    ASSERT_TRUE(track_load());
    ASSERT_GT(start_gate_count, 0);
    ASSERT_GT(timing_gate_count, 0);
    ASSERT_GT(lap_sequence.first_count, 0);
    {
        RidingHarness h("crf450(2013)", start_gates[0].position[0], start_gates[0].position[2]);
        EXPECT_NE(h.bike->rider_shape, nullptr) << "the data's shapes are in use";
        const TimingGate &first = gate_at(0);
        const dReal *p = dBodyGetPosition(h.bike->bodies[BODY_FRAME]);
        h.turn(std::atan2(first.position[0] - (float)p[0], -(first.position[2] - (float)p[2])));
        h.place(start_gates[0].position[0], start_gates[0].position[2], 0.05f);
        int next = 0;
        float start[3];
        for (int k = 0; k < 3; k++) start[k] = (float)dBodyGetPosition(h.bike->bodies[BODY_FRAME])[k];
        // A cautious rider: about 30 ft/s, leaning towards the next gate (a
        // positive steer leans the bike to the right), the gates taken in lap
        // order once within 20 ft of one.
        h.script = [&next](RidingHarness &r) {
            const TimingGate &g = gate_at(next);
            const dReal *q = dBodyGetPosition(r.bike->bodies[BODY_FRAME]);
            if (std::hypot(g.position[0] - q[0], g.position[2] - q[2]) < 20) next++;
            float e = heading_error(r.bike, gate_at(next).position);
            // Lean into the turn (a lean to the right is negative), and
            // steer for that lean.
            float lean = body_lean_angle(r.bike->bodies[BODY_FRAME]);
            float want = std::fmax(-0.35f, std::fmin(0.35f, -0.5f * e));
            bike_set_steer(r.bike, std::fmax(-0.2f, std::fmin(0.2f, 0.5f * (lean - want))));
            bool slow = r.state().speed < 30;
            bike_set_throttle(r.bike, r.tick >= 128 && slow ? 0.5f : 0);
            bike_set_clutch(r.bike, 1);
            bike_set_stop_wheelies(r.bike, 3);
            bike_set_auto_shift(r.bike, 1);
            bike_set_sit(r.bike, 1);
            bike_set_dab_when_stopped(r.bike, 1);
        };
        h.telemetry_every = 256;
        for (int t = 0; t < 20 * 128; t++) ASSERT_TRUE(h.run(1)) << "tick " << h.tick;
        RidingState s = h.state();
        float travelled = std::hypot(s.position[0] - start[0], s.position[2] - start[2]);
        printf("rabbithill: %.1f ft from the start in 20 s, %d gates reached, crash counter %d\n", travelled, next,
               s.crash_counter);
        EXPECT_GT(travelled, 100);
        EXPECT_GE(s.position[1], terrain_height(current_terrain, s.position[0], s.position[2]) - 1);
    }
    track_unload();
    physics_world_destroy();
    std::vector<std::string> lines = log.physics_lines();
    EXPECT_TRUE(lines.empty()) << lines.size() << " solver messages, first: " << lines[0];
    tex_reset_for_tests();
    tex_gl_hooks = nullptr;
}
