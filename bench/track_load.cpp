// Cost of loading the default track "rabbithill" from the generated data
// (KV_GAME_DIR) without a window: the whole folder loader with its terrain,
// gates, objects and digest, once with the asset caches kept (a reload) and
// once with the texture and model caches emptied first, against a baseline
// that only reads every byte of the folder's files through the streams.
// Texture uploads go to a stand-in, so the figures are the loader's own work.
// Without the generated track there is nothing to measure and it says so.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/files.h"
#include "core/model.h"
#include "core/stream.h"
#include "core/texture.h"
#include "core/util.h"
#include "terrain/track.h"

namespace {

TextureId fake_upload(const unsigned char *, int, int, int, int)
{
    static TextureId next = 1;
    return next++;
}
void fake_remove(TextureId) {}
const TexGlHooks fake_gl = {fake_upload, fake_remove, nullptr};

const char *const kTrack = "rabbithill";

std::vector<std::string> folder_files()
{
    std::vector<std::string> out;
    std::string prefix = std::string(kTrack) + "/";
    for (const char *const *n = fs_list_names(); n && *n; n++)
        if (!strncmp(*n, prefix.c_str(), prefix.size())) out.push_back(std::string("@") + *n);
    return out;
}

void BM_ReadFolderBytes(benchmark::State &state)
{
    std::vector<std::string> files = folder_files();
    std::vector<char> block(2048);
    long long bytes = 0;
    for (auto _ : state) {
        for (const std::string &f : files) {
            Stream *s = stream_new(f.c_str(), "rb");
            if (!s) continue;
            int n;
            while ((n = stream_read(s, block.data(), (int)block.size())) > 0) bytes += n;
            stream_delete(s);
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_TrackLoadWarm(benchmark::State &state)
{
    track_name = kTrack;
    if (!track_load()) state.SkipWithError("rabbithill did not load");
    for (auto _ : state) {
        track_name = kTrack;
        if (!track_load()) state.SkipWithError("rabbithill did not load");
        state.PauseTiming();
        track_unload();
        state.ResumeTiming();
    }
}

void BM_TrackLoadCold(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        tex_reset_for_tests();
        model_reset_for_tests();
        state.ResumeTiming();
        track_name = kTrack;
        if (!track_load()) state.SkipWithError("rabbithill did not load");
        state.PauseTiming();
        track_unload();
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const char *game = getenv("KV_GAME_DIR");
    std::string root = game && *game ? game : KV_GAME_DIR;
    std::string probe = root + "/" + kTrack + "/terrain.hf";
    FILE *f = fopen(probe.c_str(), "rb");
    if (!f) {
        printf("No '%s' under %s: nothing to measure.\n", kTrack, root.c_str());
        return 0;
    }
    fclose(f);
    char home[] = "/tmp/kv_bench_track_XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("XDG_DATA_HOME", home, 1);
    setenv("KV_HOME", root.c_str(), 1);
    fs_reset_for_tests();
    tex_gl_hooks = &fake_gl;

    // A load that complains measures the wrong thing: show what it said.
    int before = message_ring.write_index;
    track_name = kTrack;
    int loaded = track_load();
    for (int k = (message_ring.write_index - before + 1000) % 1000 - 1; k >= 0; k--)
        printf("load message: %s\n", message_ring_line(k));
    if (!loaded) return 1;
    track_unload();

    benchmark::RegisterBenchmark("BM_ReadFolderBytes", BM_ReadFolderBytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TrackLoadWarm", BM_TrackLoadWarm)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TrackLoadCold", BM_TrackLoadCold)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string cleanup = std::string(home);
    rmdir((cleanup + "/Kavrix").c_str());
    rmdir(cleanup.c_str());
    return 0;
}
