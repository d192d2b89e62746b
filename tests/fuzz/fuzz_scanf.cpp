// The formatted reader: the game's own formats over any input, and any
// format (the input's first line) over the rest of the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/stream.h"

namespace {

// Formats of the game's text files, each with destinations that fit.
const char *const game_formats[] = {
    "%d %d", " [ %f %f %f ]", " %1[#]%*[^\n]", "%80s", "checkpoints: %d", "%f %f %f %f",
    "%63[^=]=%255[^\n]", "%i %x %o %X", "%hd%n", "%lf %Lf", "%4c", "%*s %d %%", "%9[]a-z-]",
};

// One buffer large enough for any conversion with the widest width (a
// million bytes and a terminator) serves as every destination.
alignas(16) char sink[1000002];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string path;
    if (path.empty()) {
        char pattern[] = "/tmp/kavrix-fuzz-scanf-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        path = std::string(pattern) + "/input";
    }
    std::string input((const char *)data, size);
    size_t line_end = input.find('\n');
    std::string format = line_end == std::string::npos ? "" : input.substr(0, line_end);
    std::string body = line_end == std::string::npos ? input : input.substr(line_end + 1);

    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(body.data(), 1, body.size(), f);
    fclose(f);
    Stream *s = stream_new(path.c_str(), "rb");
    if (!s) return 0;
    // Each format until the input ends or stops being read.
    for (int round = 0; round < 4; round++) {
        for (const char *fmt : game_formats) stream_scanf(s, fmt, sink, sink, sink, sink);
    }
    stream_seek(s, 0);
    // An arbitrary format: only as many directives as there are destinations.
    int directives = 0;
    for (char c : format) directives += c == '%';
    if (directives <= 8 && format.find('\0') == std::string::npos) {
        while (stream_scanf(s, format.c_str(), sink, sink, sink, sink, sink, sink, sink, sink) > 0) {
        }
    }
    stream_delete(s);
    return 0;
}
