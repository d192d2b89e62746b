// The gzip layer: any bytes as "input.gz", opened by the name without ".gz"
// and read with every reading call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string base;
    if (base.empty()) {
        char pattern[] = "/tmp/kavrix-fuzz-gzip-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        base = std::string(pattern) + "/input";
    }
    FILE *f = fopen((base + ".gz").c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    Stream *s = stream_new(base.c_str(), "rb");
    if (!s) return 0;
    char line[100];
    char block[3000];
    stream_getc(s);
    stream_gets(s, line, sizeof line);
    stream_seek(s, 0);
    while (stream_read(s, block, sizeof block) > 0 || stream_gets(s, line, sizeof line)) {
    }
    stream_delete(s);
    return 0;
}
