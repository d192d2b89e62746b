// PPM and PGM readers (binary and text) on any input.
#include "core/stream.h"
#include "fuzz_image_support.h"

#include <cstdint>

// Writes the input to one file and opens it twice, so the colour and grey readers each start at
// its first byte. When a reader succeeds, every byte its reported size promises is read before the
// block is freed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string file = fuzz_image_file("p.pnm", data, size);
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    if (Stream *s = stream_new(file.c_str(), "rb")) {
        if (image_read_rgb_stream(s, &pixels, &w, &h)) {
            fuzz_image_touch(pixels, image_chain_bytes(w, h, 3));
            free(pixels);
        }
        stream_delete(s);
    }
    if (Stream *s = stream_new(file.c_str(), "rb")) {
        if (pgm_read(s, &pixels, &w, &h)) {
            fuzz_image_touch(pixels, (size_t)w * (size_t)h);
            free(pixels);
        }
        stream_delete(s);
    }
    return 0;
}
