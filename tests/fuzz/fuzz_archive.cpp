// The ".saf" reader: any bytes as an archive in the data root, then every
// name of the index opened and read to its end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files.h"
#include "core/stream.h"

// Runs inputs one after another through a single archive path, in a temporary data root that the
// first call creates and later calls reuse.
static std::string fuzz_root() {
    static std::string root;
    if (root.empty()) {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/kavrix-fuzz-archive-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        root = std::string(pattern) + "/";
        std::string home = root + "xdg";
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("KV_HOME", (root + "game").c_str(), 1);
        std::string game = root + "game";
        if (access(game.c_str(), F_OK) != 0 && mkdir(game.c_str(), 0777) != 0) abort();
    }
    return root;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = fuzz_root() + "game/a.saf";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    // Comes after fclose, which flushes the buffered bytes, and before the listing, so that names
    // come from this input.
    fs_reset_for_tests();
    char buffer[4096];
    for (const char *const *name = fs_list_names(); *name; name++) {
        Stream *s = stream_new((std::string("@") + *name).c_str(), "rb");
        if (!s) continue;
        // Zero ends the read, and so does a negative result.
        while (stream_read(s, buffer, sizeof buffer) > 0) {
        }
        stream_delete(s);
    }
    return 0;
}
