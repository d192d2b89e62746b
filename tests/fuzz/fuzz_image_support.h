// Shared by the image fuzz targets: a private home and data root (so the file
// index never scans a real one), a small picture limit, and the input written
// to a file that the readers open by name.
#pragma once
#include "core/image.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline std::string &fuzz_image_dir_name() {
    static std::string dir;
    return dir;
}

// The folder holds only the input file and its side file.
inline void fuzz_image_cleanup() {
    const std::string &dir = fuzz_image_dir_name();
    const char *const names[] = {"/p.png", "/p.png.info", "/p.pnm", "/p.q"};
    for (const char *n : names) unlink((dir + n).c_str());
    rmdir(dir.c_str());
}

inline const std::string &fuzz_image_dir() {
    std::string &dir = fuzz_image_dir_name();
    if (dir.empty()) {
        char pattern[] = "/tmp/kv_fuzz_image_XXXXXX";
        if (!mkdtemp(pattern)) abort();
        dir = pattern;
        atexit(fuzz_image_cleanup);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        setenv("KV_HOME", dir.c_str(), 1);
        // Big enough for every path of the readers, small enough to stay fast.
        image_max_pixels = (size_t)1 << 12;
    }
    return dir;
}

// Writes the bytes to <dir>/<name> and returns the full path.
inline std::string fuzz_image_file(const char *name, const unsigned char *data, size_t size) {
    std::string path = fuzz_image_dir() + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    return path;
}

// Reads every byte so that a block shorter than its picture shows under ASan.
inline void fuzz_image_touch(const void *block, size_t n) {
    const unsigned char *bytes = static_cast<const unsigned char *>(block);
    volatile unsigned sum = 0;
    for (size_t i = 0; i < n; i++) sum = sum + bytes[i];
}
