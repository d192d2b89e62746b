// Fuzzes the demo reader: the bytes become the chosen playback demo; a
// header that reads must leave bounded tables, and every frame that follows
// is placed on one bike, whose pose must stay a number.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "sim/bike.h"
#include "sim/demo.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/kv_fuzz_demo_" + std::to_string(getpid()) + ".kvdemo";
    static Bike *bike = [] {
        physics_world_create();
        // Positions are quantised against the terrain's extent; no heights
        // are needed for that.
        current_terrain->world_size = 512;
        current_terrain->min_height = -20;
        return bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    }();
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    demo_playback_name = path;
    int duration = 0, laps = 0, drop = 0;
    if (demo_read_header("fuzz", 0, &duration, &laps, &drop)) {
        if (demo_rider_count < 0 || demo_rider_count > DEMO_SLOTS) abort();
        if (state_frame_size(demo_version) == 0 || !demo_playback) abort();
        for (int i = 0; i < demo_rider_count; i++) {
            const DemoRider &r = demo_riders[i];
            if (!r.model || !r.race_number || strlen(r.race_number) > 3) abort();
        }
        uint8_t frame[STATE_FRAME_BYTES];
        for (int tick = 1; tick < 4096 && demo_read_frame(frame); tick++) {
            bike_apply_state_frame(bike, frame, demo_version, 1, tick);
            for (dBodyID b : bike->bodies) {
                const dReal *p = dBodyGetPosition(b), *v = dBodyGetLinearVel(b);
                if (!std::isfinite(p[0] + p[1] + p[2] + v[0] + v[1] + v[2])) abort();
            }
            bike_pack_state_frame(bike, frame);
        }
    } else if (demo_playback || demo_rider_count != 0 || demo_riders[0].model) {
        abort();
    }
    demo_close_playback();
    return 0;
}
