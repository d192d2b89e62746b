// The marker-grid font loader on any picture (PNG, else Q6/Q7), then the
// loaded font measuring and rasterising digits, as number plates use it.
#include "core/font.h"
#include "fuzz_image_support.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string file = fuzz_image_file("font.png", data, size);
    static const char kChars[] = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    font_load(&font_numbers, file.c_str(), kChars);
    font_load(&font_numbers_condensed, file.c_str(), "0123456789");
    font_main = font_numbers;  // measuring only: no texture is made
    font_main.pixels = nullptr;
    volatile float w = text_width("0123\t45\033[1;31m6789\r\n~\xff");
    (void)w;
    std::vector<unsigned char> plate(32 * 16 * 4, 255);
    text_raster_rgba(plate.data(), 32, 16, 0, 0, 0, 1, "98765432109876543210");
    text_raster_rgba(plate.data(), 32, 16, 1, 1, 1, 0.5f, "1\033[");
    free(font_numbers.pixels);
    free(font_numbers_condensed.pixels);
    font_numbers.pixels = font_numbers_condensed.pixels = nullptr;
    return 0;
}
