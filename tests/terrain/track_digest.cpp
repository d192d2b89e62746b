// The track digest: which files are fed, in which order, and which are left
// out so that tracks differing only in looks compare equal.
#include <gtest/gtest.h>

#include <string>

#include "core/texture.h"
#include "tests/support/digest.h"
#include "tests/support/files.h"
#include "tests/support/track_folder.h"
#include "terrain/track.h"
#include "terrain/track_digest.h"

namespace {

struct DigestFixture : ::testing::Test {
    TestFolder home, data;
    std::string home_dir = test_use_roots(home.path, data.path);
    TestTrackFolder f;
    // Numbers the folders t0, t1 and so on within one test.
    int loads = 0;
    void TearDown() override
    {
        track_unload();
        track_name.clear();
    }
    // Loads the folder under a fresh name and returns its digest.
    std::string digest_of(const TestTrackFolder &folder)
    {
        // A fresh folder keeps files of an earlier one from being found. In the compressed case a
        // reused folder would still hold the plain tilemap. Equal digests under different names
        // also show that the name is not fed.
        std::string name = "t" + std::to_string(loads++);
        folder.write(data.path, name);
        track_name = name;
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns a string.
        EXPECT_EQ(track_load(), 1);
        // A 160-bit digest is 40 hex digits, plus one byte for the terminator.
        char hex[41];
        track_digest_hex(&track_digest, hex);
        return hex;
    }
    std::string file(const char *name) { return f.files[name]; }
};

// The two texts differ, so feeding the shapes in the wrong order changes the expected digest.
const char *const kShape = "1\n0 0 0  1 1 1000 10\n";
const char *const kGateShape = "1\n0 0.5 0  0.5 1 1000 10\n";

TEST_F(DigestFixture, FedInTheLoadersOrder)
{
    test_write_file(data.path + "bale.shp", kShape);
    test_write_file(data.path + "startgate.shp", kGateShape);
    f.files["texturelist"] = "ignored.png\n";
    f.files["timing_gates"] = "startinggate:\n[10 0 10] 0\n";
    // The names bale.shp and @bale.shp mean the same file, so its content is fed once, and the
    // null shape feeds nothing. The starting gate's statue comes before the file's statues, which
    // puts kGateShape ahead of kShape.
    f.files["statues"] =
        "[20 0 20] 0 null null bale.shp\n[30 0 30] 0 null null @bale.shp\n[40 0 40] 0 null null null\n";
    std::string expected = test_ripemd160_hex(file("terrain.hf") + file("texturelist") + file("tilemap") +
                                              file("tileinfo") + file("timing_gates") + file("statues") +
                                              kGateShape + kShape);
    EXPECT_EQ(digest_of(f), expected);
}

TEST_F(DigestFixture, WithoutTheOptionalFilesTheTerrainFilesGoBackToBack)
{
    // Nothing marks the place of an absent file; the contents are simply joined.
    std::string expected = test_ripemd160_hex(file("terrain.hf") + file("tilemap") + file("tileinfo"));
    EXPECT_EQ(digest_of(f), expected);
}

TEST_F(DigestFixture, LooksDoNotChangeIt)
{
    std::string base = digest_of(f);
    TestTrackFolder g = f;
    g.files["lighting"] = "fog [1 1 1] 0.1\n";
    g.files["flaggers"] = "[10 5 10] [10 0 10] 4 3 2\na b c d e\n";
    g.files["billboards"] = "[1 0 1] 2 2 tree.png\n";
    g.files["cameras"] = "addcamera 1 1 1\n";
    g.files["decals"] = "[10 10] 0 4 1 mud.png\n";
    // The picture has the 257 x 257 size of the terrain, with three bytes per pixel.
    g.files["shadingx2.ppm"] = "P6\n257 257\n255\n" + std::string((size_t)257 * 257 * 3, '\x70');
    g.files["desc"] = "Another name\n";
    EXPECT_EQ(digest_of(g), base);

    // What it rides on does.
    TestTrackFolder h = f;
    // One changed byte is enough.
    h.files["tilemap"][5] = '\0';
    EXPECT_NE(digest_of(h), base);
    TestTrackFolder gates = f;
    // This file defines no gates, yet it counts, because the bytes of the file are fed and not
    // what is read from them.
    gates.files["timing_gates"] = "checkpoints:\n";
    EXPECT_NE(digest_of(gates), base);
}

TEST_F(DigestFixture, CompressedFilesCountWithTheirContent)
{
    std::string plain = digest_of(f);
    TestTrackFolder g = f;
    // The plain file has to go, so that the load can take the tilemap from the compressed one
    // alone.
    g.files.erase("tilemap");
    g.files["tilemap.gz"] = test_gzip_bytes(f.files["tilemap"]);
    EXPECT_EQ(digest_of(g), plain);
}

TEST_F(DigestFixture, AShapeSharedByStatuesIsFedOnceInFirstOccurrenceOrder)
{
    test_write_file(data.path + "a.shp", "1\n0 0 0  1 1 1 1\n");
    test_write_file(data.path + "b.shp", "1\n0 0 0  2 1 1 1\n");
    // Shape b comes first here although a sorts before it, so the digest follows the statues and
    // not the names. The third statue adds nothing, as b was already fed.
    f.files["statues"] = "[1 0 1] 0 null null b.shp\n[2 0 2] 0 null null a.shp\n[3 0 3] 0 null null b.shp\n";
    std::string expected = test_ripemd160_hex(file("terrain.hf") + file("tilemap") + file("tileinfo") +
                                              file("statues") + "1\n0 0 0  2 1 1 1\n" + "1\n0 0 0  1 1 1 1\n");
    EXPECT_EQ(digest_of(f), expected);
}

}  // namespace
