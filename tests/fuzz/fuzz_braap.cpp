// Fuzz target for the engine sound's files: the input is split at its first
// two zero bytes into a ".braap" file, a SOUNDTABLE and a recording, written
// into a data root of their own, and a slot is set up from them as the race
// reset would; then a block is synthesised from the result, which must stay
// finite and inside the grid. The cache is emptied after every input.
#include "core/files.h"
#include "platform/vexa_audio.h"
#include "render/engine_sound.h"
#include "shell/recording.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string root;

void put(const std::string &name, const uint8_t *data, size_t size) {
    FILE *f = fopen((root + name).c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static EngineSound *es = new EngineSound();
    if (root.empty()) {
        root = "/tmp/kv_fuzz_braap_" + std::to_string(getpid()) + "/";
        mkdir(root.c_str(), 0700);
        mkdir((root + "home").c_str(), 0700);
        setenv("KV_HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
        setenv("VEXA_OPTIONS", "", 1);
        audio = vexa_audio_open_readback(nullptr, RECORD_AUDIO_RATE, RECORD_AUDIO_FRAMES);
        if (!audio) abort();
    }
    const uint8_t *end = data + size;
    const uint8_t *z1 = (const uint8_t *)memchr(data, 0, size);
    const uint8_t *a_end = z1 ? z1 : end;
    const uint8_t *b = z1 ? z1 + 1 : end;
    const uint8_t *z2 = (const uint8_t *)memchr(b, 0, (size_t)(end - b));
    const uint8_t *b_end = z2 ? z2 : end;
    const uint8_t *c = z2 ? z2 + 1 : end;
    put("fz.braap", data, (size_t)(a_end - data));
    put("fz.table", b, (size_t)(b_end - b));
    put("fz.raw", c, (size_t)(end - c));
    fs_reset_for_tests();

    engine_sound_setup(es, nullptr, "@fz.png");
    const EngineSoundParams &p = es->params;
    if (!p.table || p.bias_count < 1 || p.bias_count > ENGINE_SOUND_STEPS || p.scale_count < 1 ||
        p.scale_count > ENGINE_SOUND_STEPS)
        abort();
    for (int t = 0; t < ENGINE_SOUND_TAPS; t++)
        if (p.pipe_delay[t] < 1 || p.pipe_delay[t] > ENGINE_SOUND_RING || !std::isfinite(p.pipe_gain[t])) abort();
    const SoundTable *t = p.table;
    for (int i = 0; i < t->rows * t->columns; i++) {
        const SoundTableCell &cell = t->cells[i];
        if (cell.cycles < 1 || cell.sample_count < 1 || cell.sample_count > SOUND_SAMPLE_MAX) abort();
        for (int k = 0; k < cell.remap_count; k++)
            if (cell.remap[k] < 0 || cell.remap[k] >= cell.cycles) abort();
    }

    // One frame at an engine speed and torque from the input's first bytes,
    // when a table of the input's was loaded (the built-ins are no news).
    EngineSource src;
    memset(&src, 0, sizeof src);
    src.rpm = size ? (float)data[0] * 60 : 3000;
    src.torque = size > 1 ? ((float)data[1] - 128) / 16 : 0;
    src.position[2] = -5;
    EngineListener lis;
    memset(&lis, 0, sizeof lis);
    lis.view[0] = lis.view[4] = lis.view[8] = 1;
    if (t->name[0] == '@') {
        vexa_audio_readback_mix(audio);
        engine_sound_synth_source(es, 1, &src, &lis);
    }
    for (int i = 0; i < ENGINE_SOUND_RING; i++)
        if (!(std::fabs(es->ring[i]) <= 16)) abort();
    if (es->cycle_frequency < 5 || !(es->cycle_frequency <= ENGINE_SOUND_RATE / 4)) abort();

    engine_sound_free(es);
    engine_sound_free_tables();
    return 0;
}
