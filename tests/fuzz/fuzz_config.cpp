// Fuzzes the configuration and setup-file readers: whatever the file holds,
// every number stays a number inside its setting's range, every choice names
// one of its options, and what the writer then stores reads back to itself.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/stream.h"
#include "shell/bike_setup.h"
#include "shell/bindings.h"
#include "shell/config.h"

static const SettingFloat *const floats[] = {
    &config_minutes, &config_laps, &config_ghost_fade_distance, &config_ground_detail,
    &config_ground_texture_detail, &config_model_detail, &config_model_texture_detail,
    &config_roost_density, &config_fov, &config_first_person_height, &config_first_person_angle,
    &config_third_person_height, &config_third_person_distance, &config_volume, &setup_stability,
    &setup_max_dab_speed, &setup_rider_mass_distribution, &setup_restricted_lock, &setup_front_sprocket,
};

static const SettingChoice *const choices[] = {
    &config_record, &config_skill, &config_video_mode, &config_render_texture, &config_ground_texture_dim,
    &setup_bike, &setup_bike_texture, &setup_stop_wheelies, &config_gate_slots[39],
};

static void check_records() {
    for (const SettingFloat *f : floats)
        if (!(f->value >= f->min && f->value <= f->max)) abort();
    for (SettingFloat *f : setup_stability_settings)
        if (!(f->value >= f->min && f->value <= f->max)) abort();
    for (const SettingChoice *c : choices)
        if (c->value < 0 || c->value >= c->count) abort();
    if ((int)setup_name.text.size() > setup_name.max_len || (int)setup_number.text.size() > 3) abort();
    if (config_server_name.text.size() > 127) abort();
    for (const std::string &h : config_server_history)
        if (h.size() >= 127) abort();
    for (const InputBinding &b : input_bindings)
        if (!std::isfinite(b.lo) || !std::isfinite(b.hi)) abort();
}

static std::string read_then_write(const std::string &path, const std::string &bytes, int setup) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    Stream *s = stream_new(path.c_str(), "rb");
    if (!s) abort();
    if (setup)
        setup_read_stream(s);
    else
        config_read_stream(s);
    stream_delete(s);
    check_records();
    std::string out;
    config_write_text(&out);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string path = [] {
        char name[] = "/tmp/kv_fuzz_config_XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        return std::string(name);
    }();
    config_reset_defaults();
    setup_reset_defaults();
    bindings_reset_defaults();
    std::string input((const char *)data, size);
    read_then_write(path, input, 1);
    std::string first = read_then_write(path, input, 0);
    // A float written with six decimals may move once on its way back into a
    // float; after that the written text is a fixed point.
    std::string second = read_then_write(path, first, 0);
    std::string third = read_then_write(path, second, 0);
    if (second != third) abort();
    setup_file_name(input.c_str(), &first);
    return 0;
}
