// The terrain files of a flat test track (see track_folder.h).
#include "tests/support/track_folder.h"

#include "tests/support/files.h"

TestTrackFolder::TestTrackFolder()
{
    // One tile covers 2 x 2 cells, so 128 tiles per side span the 256 intervals between 257
    // samples.
    const int s = 257, tiles = 128;
    files["terrain.hf"] = "7 2.0 0 10\n";
    // Three bytes per pixel, 257 * 257 * 3 = 198147 in total, give one uniform grey.
    files["shadingx2.ppm"] = "P6\n257 257\n255\n" + std::string((size_t)s * s * 3, '\x60');
    files["tileinfo"] = "texture dirt.png\nfriction 0.9 10\naddtile\ntexture grass.png\naddtile\n";
    files["tilemap"] = std::string((size_t)tiles * tiles, '\1');
}

void TestTrackFolder::write(const std::string &root, const std::string &folder) const
{
    for (const auto &f : files) test_write_file(root + folder + "/" + f.first, f.second);
}
