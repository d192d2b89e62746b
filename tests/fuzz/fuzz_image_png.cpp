// PNG readers on any input: the colour reader (with and without a side file
// that asks for custom or max-alpha mip levels) and the 16-bit grey reader.
#include "core/image_png.h"
#include "fuzz_image_support.h"

#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the side file.
    static const char *const side_texts[] = {nullptr, "[mip_custom]", "[mip_max_alpha]", "[mip_custom][mip_max_alpha]"};
    const char *side = side_texts[data[0] & 3];
    std::string file = fuzz_image_file("p.png", data + 1, size - 1);
    std::string info_file = file + ".info";
    if (side)
        fuzz_image_file("p.png.info", reinterpret_cast<const unsigned char *>(side), std::string(side).size());
    else
        unlink(info_file.c_str());

    unsigned char *pixels = nullptr;
    int w = 0, h = 0, c = 0;
    char *info = nullptr;
    if (image_read_png(file.c_str(), &pixels, &w, &h, &c, &info)) {
        fuzz_image_touch(pixels, image_chain_bytes(w, h, c));
        free(pixels);
        free(info);
    }
    unsigned short *samples = nullptr;
    if (image_read_png_gray16(file.c_str(), &samples, &w, &h)) {
        fuzz_image_touch(samples, (size_t)w * (size_t)h * 2);
        free(samples);
    }
    return 0;
}
