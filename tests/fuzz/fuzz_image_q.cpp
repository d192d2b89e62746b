// The Q6/Q7 reader on any input, at three channels (the stream reader) and at
// four (the RGBA reader by name, after its PNG attempt fails).
#include "core/stream.h"
#include "fuzz_image_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string file = fuzz_image_file("p.q", data, size);
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    if (Stream *s = stream_new(file.c_str(), "rb")) {
        char magic[16] = "";
        if (stream_scanf(s, "%15s", magic) == 1 && qimg_read(magic, s, &pixels, &w, &h, 3)) {
            fuzz_image_touch(pixels, image_chain_bytes(w, h, 3));
            free(pixels);
        }
        stream_delete(s);
    }
    if (image_read_rgba_file(file.c_str(), &pixels, &w, &h)) {
        fuzz_image_touch(pixels, image_chain_bytes(w, h, 4));
        free(pixels);
    }
    return 0;
}
