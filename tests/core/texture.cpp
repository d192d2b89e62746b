// The texture manager without a window: uploads, deletions and animation
// frame changes go to recording hooks, so the cache, its generations and
// purge, the case warning, LINK and ANIM1 files, the texture reduction,
// power-of-two resampling and the CPU images are checked on plain files.
#include "core/image.h"
#include "core/image_png.h"
#include "core/texture.h"
#include "core/util.h"
#include "shell/options.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One call of the upload hook. The pixels are copied because the pointer handed to the hook is the
// manager's own; level0 holds just the first w * h * c bytes, so the smaller levels are not
// recorded.
struct Upload {
    TextureId id;
    int w, h, c, flags;
    std::vector<unsigned char> level0;
};
// One picture change of an animated texture. The first byte is enough to tell which image was
// shown, since the animation tests give each image of a sequence its own red.
struct Replace {
    TextureId id;
    int w, h, c;
    unsigned char first_red;
};

// These live at file scope because the hooks are plain functions with no place for a context
// pointer. SetUp clears the three lists but leaves next_id running, so an id does not come back in
// a later test, and starting at 100 keeps it apart from 0, the value for a failed load.
std::vector<Upload> uploads;
std::vector<TextureId> removed;
std::vector<Replace> replaced;
TextureId next_id = 100;

// Stands in for the GL upload: hands out the next id and keeps a copy of level 0. The cast to
// size_t comes first so that the whole product is computed in that type.
TextureId hook_upload(const unsigned char *pixels, int w, int h, int c, int flags) {
    Upload u{next_id++, w, h, c, flags, std::vector<unsigned char>(pixels, pixels + (size_t)w * h * c)};
    uploads.push_back(u);
    return u.id;
}
void hook_remove(TextureId id) { removed.push_back(id); }
void hook_replace(TextureId id, const unsigned char *pixels, int w, int h, int c) {
    replaced.push_back({id, w, h, c, pixels[0]});
}
// Filled by position, so the order upload, remove, replace has to match the members of TexGlHooks.
const TexGlHooks hooks = {hook_upload, hook_remove, hook_replace};

// Builds a binary PPM with three bytes per pixel, all of one colour. Resampling and averaging
// leave such a picture's colour alone, so tests that use it can look at sizes and names only.
std::string ppm(int w, int h, unsigned char r = 10, unsigned char g = 20, unsigned char b = 30) {
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h; i++) s += {(char)r, (char)g, (char)b};
    return s;
}

// A uniform Q7 picture: only the first byte is set, every other difference is
// 0, so every pixel predicts (and takes) the same colour.
std::string q7_uniform(int w, int h, unsigned char red) {
    // The body has four bytes per pixel. Besides the red in byte 0, byte 3 sets the first pixel's
    // fourth channel to 255, and the zero differences carry both values to the remaining pixels.
    std::string s = "Q7\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    std::string body((size_t)w * h * 4, '\0');
    body[0] = (char)red;
    body[3] = (char)255;
    return s + body;
}

bool ring_has(const std::string &line, int back = 20) {
    for (int i = 0; i < back; i++)
        if (line == message_ring_line(i)) return true;
    return false;
}

// Gives each test two folders of its own and a texture manager in a known state. A test writes its
// files first, then calls roots(), then loads; a file written after roots() is not in the index.
class Texture : public ::testing::Test {
protected:
    TestFolder home, data;
    // Sets every option these tests depend on, so a test changes only what it is about: no size
    // reduction, compression only for textures that ask for it (setting 1), and no debug level.
    // The recording lists are emptied after the reset, so they start with the test's own calls.
    void SetUp() override {
        tex_reset_for_tests();
        tex_gl_hooks = &hooks;
        uploads.clear();
        removed.clear();
        replaced.clear();
        model_texture_reduction = 0;
        texture_compression = 1;
        debug_level = 0;
    }
    // The hooks stay installed until the reset has run and are taken out afterwards. options_reset
    // then undoes the settings made by SetUp and by the test.
    void TearDown() override {
        tex_reset_for_tests();
        tex_gl_hooks = nullptr;
        options_reset();
    }
    // The name is joined to the folder without a separator, so data.path has to end in a slash.
    void file(const std::string &name, const std::string &bytes) { test_write_file(data.path + name, bytes); }
    // Call after writing the files: the index is built from what is there.
    void roots() { test_use_roots(home.path, data.path); }
    // Provides the white texture that broken links fall back to. The empty .keep goes first so
    // that the colors folder exists when the PNG writer opens its file. A failed ASSERT in here
    // leaves only this helper, not the test that called it.
    void white_png() {
        std::vector<unsigned char> px(4 * 4 * 3, 255);
        test_write_file(data.path + "colors/.keep", "");
        ASSERT_TRUE(image_write_png_rgb_flipped((data.path + "colors/white.png").c_str(), px.data(), 4, 4));
    }
    // Finds the recorded upload of a texture, or null if none has that id. The result points into
    // the uploads vector, so it must be used before the next load, which may make the vector move
    // its elements.
    const Upload *upload_of(TextureId id) {
        for (const Upload &u : uploads)
            if (u.id == id) return &u;
        return nullptr;
    }
};

// A texture carries the generation in which it was last loaded or hit. The purge deletes those
// whose stamp is not the current generation, except stamp 0, which marks textures loaded before
// the first track.
TEST_F(Texture, GenerationsKeepWhatIsUsedAndPurgeTheRest) {
    file("perm.ppm", ppm(4, 4));
    file("first.ppm", ppm(8, 8));
    file("both.ppm", ppm(2, 2));
    file("second.ppm", ppm(16, 16));
    roots();
    TextureId perm = tex_load("@perm.ppm");  // before the first track: permanent
    ASSERT_NE(perm, 0u);

    asset_generation = 1;  // first track
    TextureId first = tex_load("@first.ppm");
    TextureId both = tex_load("@both.ppm");
    // Generation 1 is still current, so "first" and "both" are in use and "perm" is permanent:
    // nothing may go.
    tex_purge();
    EXPECT_TRUE(removed.empty());

    asset_generation = 2;  // second track: "both" used again, "first" not
    // The counter starts from zero here to show what cache hits alone add. For the 2 x 2 RGB
    // picture that is 12 bytes for level 0 and 3 for the 1 x 1 level, 15 in all.
    texture_memory = 0;
    EXPECT_EQ(tex_load("@both.ppm"), both);
    EXPECT_EQ(texture_memory, (unsigned)(2 * 2 * 3 + 1 * 3)) << "a re-stamped hit counts its bytes again";
    EXPECT_EQ(tex_load("@perm.ppm"), perm);
    EXPECT_EQ(texture_memory, (unsigned)(2 * 2 * 3 + 1 * 3)) << "a permanent hit counts nothing";
    TextureId second = tex_load("@second.ppm");
    // "first" still has stamp 1 and goes. "both" was moved to 2 by its hit and "second" was
    // created in 2, so they stay.
    tex_purge();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], first);
    EXPECT_EQ(tex_name(first), nullptr);
    EXPECT_STREQ(tex_name(perm), "@perm.ppm");
    EXPECT_STREQ(tex_name(both), "@both.ppm");
    EXPECT_STREQ(tex_name(second), "@second.ppm");

    asset_generation = 3;
    tex_purge();
    // Nothing was loaded in generation 3, so "both" and "second" go as well: one earlier removal
    // plus two makes three.
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_STREQ(tex_name(perm), "@perm.ppm") << "permanent textures are never purged";
    // A purged texture loads again as a new one.
    EXPECT_NE(tex_load("@first.ppm"), first);
}

// The cache compares names without regard to letter case, so another spelling returns the texture
// already there, with no second upload. Only a spelling that differs from the stored one brings
// the warning.
TEST_F(Texture, OtherLetterCaseHitsTheFirstTextureWithAWarning) {
    file("Mixed.ppm", ppm(4, 4));
    roots();
    TextureId a = tex_load("@Mixed.ppm");
    ASSERT_NE(a, 0u);
    EXPECT_EQ(tex_load("@mixed.PPM"), a);
    EXPECT_STREQ(message_ring_line(0), "Warning: case mismatch on '@mixed.PPM'");
    EXPECT_EQ(uploads.size(), 1u);
    EXPECT_EQ(tex_load("@Mixed.ppm"), a);
    EXPECT_STRNE(message_ring_line(0), "Warning: case mismatch on '@Mixed.ppm'");
}

// An absent file, one that cannot be parsed, an empty one and a null name all give id 0, and none
// of them may reach the upload hook.
TEST_F(Texture, MissingOrUnreadableNamesGiveZero) {
    file("junk.ppm", "not a picture at all");
    file("empty.ppm", "");
    roots();
    debug_level = 1;
    EXPECT_EQ(tex_load("@absent.ppm"), 0u);
    EXPECT_STREQ(message_ring_line(0), "Can't open texture \"@absent.ppm\"");
    EXPECT_EQ(tex_load("@junk.ppm"), 0u);
    EXPECT_EQ(tex_load("@empty.ppm"), 0u);
    EXPECT_EQ(tex_load(nullptr), 0u);
    EXPECT_TRUE(uploads.empty());
}

// Level 0 as uploaded, for the texture reduction and power-of-two sides.
TEST_F(Texture, ReductionAndPowerOfTwoSides) {
    // name is passed to tex_load as it stands, with its '@' and, in one case, '!'. up_w and up_h
    // are the expected sides of the upload. Each reduction step halves both sides as long as both
    // are above 128: 512 x 512 takes two steps to 128 x 128, while 1024 x 256 takes one to 512 x
    // 128 and then stops although a second is allowed. Sides that are no power of two go up to the
    // next one, so 300 x 200 becomes 512 x 256.
    struct Case {
        const char *name;
        int w, h, reduction;
        int up_w, up_h;
        bool warns;
    } cases[] = {
        {"@a.ppm", 512, 512, 2, 128, 128, false},
        {"@b.ppm", 256, 128, 2, 256, 128, false},   // height not above 128
        {"@c.ppm", 1024, 256, 2, 512, 128, false},  // stops when a side reaches 128
        {"!@d.ppm", 512, 512, 2, 512, 512, false},  // '!' ignores the reduction
        {"@e.ppm", 300, 200, 0, 512, 256, true},
        {"@f.ppm", 1, 1, 3, 1, 1, false},
        {"@g.ppm", 3, 1, 0, 4, 1, true},
    };
    for (const Case &c : cases) {
        // Drops the '!' to get the name the cache uses; bare + 1 then skips the '@' as well and
        // gives the name on disk.
        const char *bare = c.name[0] == '!' ? c.name + 1 : c.name;
        file(bare + 1, ppm(c.w, c.h));
    }
    // All the pictures are written in a loop of their own because the index has to be built once,
    // after the last of them.
    roots();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reduction is applied while loading, so it must be set before tex_load. Each case has
        // its own file, so no load is answered from the cache with an older size.
        model_texture_reduction = c.reduction;
        TextureId id = tex_load(c.name);
        const Upload *u = upload_of(id);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->w, c.up_w);
        EXPECT_EQ(u->h, c.up_h);
        const char *bare = c.name[0] == '!' ? c.name + 1 : c.name;
        std::string warning = std::string("Warning: Non power of 2 texture '") + bare + "'";
        // The warning contains the texture's name, so a line left by an earlier case cannot be
        // taken for this one.
        EXPECT_EQ(std::string(message_ring_line(0)) == warning, c.warns);
        EXPECT_STREQ(tex_name(id), bare) << "cached without the '!'";
    }
}

TEST_F(Texture, ResamplingTakesTheNearestSourcePixel) {
    // 3 x 1 picture of three colours becomes 4 x 1: source x = x * 3 / 4.
    unsigned char px[9] = {10, 0, 0, 20, 0, 0, 30, 0, 0};
    // The buffer has room for the whole chain, not only for the nine bytes of level 0, because
    // image_mips_rgb writes the smaller levels behind them.
    unsigned char *chain = (unsigned char *)malloc(image_chain_bytes(3, 1, 3));
    memcpy(chain, px, 9);
    image_mips_rgb(chain, 3, 1);
    int w = 3, h = 1;
    // Takes over the chain and returns the one to use from here on, with w and h changed to the
    // new sides. Only the returned pointer is freed at the end.
    chain = image_make_pow2(chain, &w, &h, 3, 0);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 1);
    // Integer division gives source columns 0, 0, 1 and 2 for x = 0 to 3 (0/4, 3/4, 6/4, 9/4), so
    // the first colour appears twice and none are blended.
    const unsigned char expect_red[4] = {10, 10, 20, 30};
    for (int x = 0; x < 4; x++) EXPECT_EQ(chain[3 * x], expect_red[x]) << x;
    // The chain is rebuilt: 4x1, 2x1 (15, 25), 1x1 (20).
    EXPECT_EQ(chain[12], 10);
    // Level 0 takes 4 * 3 = 12 bytes, so the 2 x 1 level starts at byte 12 with the mean of 10 and
    // 10, and its second pixel at byte 15 is the mean of 20 and 30. The 1 x 1 level follows at
    // byte 18: 17.5 with the fraction dropped.
    EXPECT_EQ(chain[15], 25);
    EXPECT_EQ(chain[18], 17);
    free(chain);
}

// The repeat flags come from the file name: "-repeat" sets both directions, "-hrepeat" only S and
// "-vrepeat" only T. Compression depends on the option together with the text of an .info file
// beside the picture.
TEST_F(Texture, RepeatAndCompressionFlags) {
    file("wall-repeat.ppm", ppm(4, 4));
    file("rail-hrepeat.ppm", ppm(4, 4));
    file("pole-vrepeat.ppm", ppm(4, 4));
    std::vector<unsigned char> px(4 * 4 * 3, 128);
    for (const char *n : {"plain.png", "asks.png"})
        ASSERT_TRUE(image_write_png_rgb_flipped((data.path + n).c_str(), px.data(), 4, 4));
    file("asks.png.info", "[compress]\n");
    roots();
    // The whole flag word is compared, so these three lines also show that nothing else is set,
    // compression included, at the default setting 1.
    EXPECT_EQ(upload_of(tex_load("@wall-repeat.ppm"))->flags, TEX_REPEAT_S | TEX_REPEAT_T);
    EXPECT_EQ(upload_of(tex_load("@rail-hrepeat.ppm"))->flags, TEX_REPEAT_S);
    EXPECT_EQ(upload_of(tex_load("@pole-vrepeat.ppm"))->flags, TEX_REPEAT_T);

    // Setting 0 compresses neither picture, 1 only the one whose .info file asks for it, and 2
    // both.
    struct Case {
        int setting;
        bool plain, asks;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        // Empties the cache so that each setting causes new uploads; a hit would return the old
        // id, with the flags of the setting before. The folders given by roots() survive the
        // reset.
        tex_reset_for_tests();
        texture_compression = c.setting;
        EXPECT_EQ((upload_of(tex_load("@plain.png"))->flags & TEX_COMPRESS) != 0, c.plain);
        EXPECT_EQ((upload_of(tex_load("@asks.png"))->flags & TEX_COMPRESS) != 0, c.asks);
    }
    // The .info text is kept with the texture and returned unchanged, line end included.
    EXPECT_STREQ(tex_info(tex_load("@asks.png")), "[compress]\n");
}

// A .lnk file names another texture, which is loaded in its place. Spaces around the target are
// ignored and the line end may be missing. A chain that comes back to itself, or a target that
// cannot be loaded, gives the white texture.
TEST_F(Texture, LinksLeadToTheirTargetAndALoopEndsAtWhite) {
    white_png();
    file("real.ppm", ppm(4, 4, 200, 0, 0));
    file("to-real.lnk", "LINK   @real.ppm  \n");
    file("self.lnk", "LINK @self.lnk\n");
    file("ping.lnk", "LINK @pong.lnk");
    file("pong.lnk", "LINK @ping.lnk");
    file("dead.lnk", "LINK @nothing-here.ppm");
    roots();
    TextureId real = tex_load("@to-real.lnk");
    EXPECT_EQ(real, tex_load("@real.ppm"));
    // The texture is cached under the name of the target, not of the link, so both names lead to
    // one id.
    EXPECT_EQ(tex_name(real), std::string("@real.ppm"));
    EXPECT_EQ(tex_load("@to-real.lnk"), real) << "later loads go through the alias";

    TextureId white = tex_load("@colors/white.png");
    ASSERT_NE(white, 0u);
    // Each of these must give the id that white already has, not a second copy. self.lnk points at
    // itself; ping and pong point at each other, and the loop is entered from both sides.
    EXPECT_EQ(tex_load("@self.lnk"), white);
    EXPECT_EQ(tex_load("@ping.lnk"), white);
    EXPECT_EQ(tex_load("@pong.lnk"), white);
    EXPECT_EQ(tex_load("@dead.lnk"), white) << "a target that fails gives what later loads give";
    EXPECT_EQ(tex_load("@dead.lnk"), white);
    EXPECT_EQ(tex_name(white), std::string("@colors/white.png"));
}

TEST_F(Texture, AnimationFrameFollowsTheRaceClock) {
    std::string images;
    for (int i = 0; i < 4; i++) images += q7_uniform(2, 2, (unsigned char)(10 * i));
    // The numbers in the header are the frames, the images, the ticks per frame and a loop flag.
    // The frame table follows, with one image index per frame, then the images themselves. The two
    // files differ only in the loop flag.
    file("once.seq", "ANIM1\n4 4 8 0\n0 1 2 3\n" + images);
    file("loop.seq", "ANIM1\n4 4 8 1\n0 1 2 3\n" + images);
    roots();
    TextureId once = tex_load("@once.seq");
    TextureId loop = tex_load("@loop.seq");
    ASSERT_NE(once, 0u);
    ASSERT_NE(loop, 0u);
    EXPECT_EQ(upload_of(once)->level0[0], 0) << "created from frame 0's image";
    // The two pointers are kept through all the updates below; nothing is loaded or purged in
    // between.
    AnimTexture *a_once = tex_anim_find(once), *a_loop = tex_anim_find(loop);
    ASSERT_NE(a_once, nullptr);
    ASSERT_NE(a_loop, nullptr);

    // The frame is tick / 8. Past the last frame, "once" stays at 3 while "loop" takes the
    // remainder by 4: tick 40 is frame 5, so image 1, and tick 1000 is frame 125, again image 1.
    // The order of the cases matters for the last one, since a negative tick leaves both on the
    // images of the tick before.
    struct Case {
        int tick, once, loop;
    } cases[] = {{0, 0, 0}, {7, 0, 0}, {8, 1, 1}, {23, 2, 2}, {24, 3, 3}, {31, 3, 3},
                 {32, 3, 0}, {40, 3, 1}, {1000, 3, 1}, {-5, 3, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tick);
        tex_anim_update(c.tick);
        EXPECT_EQ(a_once->current_image, c.once);
        EXPECT_EQ(a_loop->current_image, c.loop);
    }
    ASSERT_FALSE(replaced.empty());
    // "once" reached its final image at tick 24, so the last change is the step of "loop" to image
    // 1 at tick 40. Image 1 was made with red 10 * 1.
    EXPECT_EQ(replaced.back().id, loop);
    EXPECT_EQ(replaced.back().first_red, 10) << "the texture shows image 1's pixels";

    tex_anim_pause(loop);
    // Without the pause, tick 48 would be frame 6 and so image 2.
    tex_anim_update(48);
    EXPECT_EQ(a_loop->current_image, 1) << "paused keeps its image";
    // Ends the pause and makes tick 100 the new start. Tick 117 is then 17 ticks in, and 17 / 8
    // gives frame 2.
    tex_anim_restart(loop, 100);
    tex_anim_update(100);
    EXPECT_EQ(a_loop->current_image, 0);
    tex_anim_update(117);
    EXPECT_EQ(a_loop->current_image, 2);
    tex_anim_update(50);
    EXPECT_EQ(a_loop->current_image, 0) << "before the start tick counts as frame 0";
}

TEST_F(Texture, AnimationFrameTableMayRepeatImages) {
    // Three frames share two images, one tick each, looping. The table 1 0 1 begins with the
    // second image, so the upload must show red 9, not the 5 of the image stored first. All the
    // numbers may stand on one line.
    file("blink.seq", "ANIM1 3 2 1 1\n1 0 1 " + q7_uniform(1, 1, 5) + q7_uniform(1, 1, 9));
    roots();
    TextureId id = tex_load("@blink.seq");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(upload_of(id)->level0[0], 9);
    tex_anim_update(1);
    EXPECT_EQ(tex_anim_find(id)->current_image, 0);
    tex_anim_update(2);
    EXPECT_EQ(tex_anim_find(id)->current_image, 1);
}

TEST_F(Texture, BadAnimationsGiveNoTexture) {
    std::vector<unsigned char> rgb(2 * 2 * 3, 50);
    ASSERT_TRUE(image_write_png_rgb_flipped((data.path + "rgb.png").c_str(), rgb.data(), 2, 2));
    const std::string img = q7_uniform(2, 2, 1);
    // The early cases break the header or the frame table: counts of zero, counts far beyond the
    // data, an index equal to the number of images, a negative index and a table cut short. They
    // fail silently. Those from "bad-word" on fail while an image is read or compared with the
    // first one, and these report why.
    struct Case {
        const char *name;
        std::string bytes;
        const char *message;  // null: rejected without one
    } cases[] = {
        {"zero-frames.seq", "ANIM1 0 1 8 0\n" + img, nullptr},
        {"zero-images.seq", "ANIM1 1 0 8 0\n0\n", nullptr},
        {"zero-ticks.seq", "ANIM1 1 1 0 0\n0\n" + img, nullptr},
        {"huge-frames.seq", "ANIM1 2000000000 1 8 0\n0\n" + img, nullptr},
        {"huge-images.seq", "ANIM1 1 2000000000 8 0\n0\n" + img, nullptr},
        {"frame-range.seq", "ANIM1 2 2 8 0\n0 2\n" + img + img, nullptr},
        {"frame-negative.seq", "ANIM1 1 1 8 0\n-1\n" + img, nullptr},
        {"short-table.seq", "ANIM1 3 1 8 0\n0 0", nullptr},
        {"bad-word.seq", "ANIM1 2 2 8 0\n0 1\n" + img + "GIF\n", "Error reading .seq frame 1"},
        {"bad-q7.seq", "ANIM1 1 1 8 0\n0\nQ7 x\n", "Error reading .seq frame 0"},
        {"png-eof.seq", "ANIM1 1 1 8 0\n0\nPNG", "EOF while reading .seq"},
        {"png-missing.seq", "ANIM1 1 1 8 0\n0\nPNG  @nowhere.png \n", "Can't read @nowhere.png"},
        {"sizes.seq", "ANIM1 2 2 8 0\n0 1\n" + img + q7_uniform(4, 2, 1), "Width/height mismatch reading .seq"},
        {"depth.seq", "ANIM1 2 2 8 0\n0 1\n" + img + "PNG @rgb.png\n", "Depth mismatch reading .seq"},
    };
    for (const Case &c : cases) file(c.name, c.bytes);
    roots();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A marker in the ring: if it is still the newest line after the load, the file was
        // rejected without a message.
        console_print("-");
        EXPECT_EQ(tex_load((std::string("@") + c.name).c_str()), 0u);
        if (c.message)
            EXPECT_STREQ(message_ring_line(0), c.message);
        else
            EXPECT_STREQ(message_ring_line(0), "-");
    }
    // Several cases have a good first image before the bad part, so this also shows that nothing
    // is uploaded until the whole file has been accepted.
    EXPECT_TRUE(uploads.empty());
}

// The animation record belongs to its texture and must go in the same purge; otherwise a later
// update would replace the pixels of a deleted id.
TEST_F(Texture, AnimationsGoWithTheirTextureAtThePurge) {
    file("flag.seq", "ANIM1 1 1 4 1\n0\n" + q7_uniform(2, 2, 3));
    roots();
    asset_generation = 1;
    TextureId id = tex_load("@flag.seq");
    ASSERT_NE(tex_anim_find(id), nullptr);
    asset_generation = 2;
    tex_purge();
    EXPECT_EQ(tex_anim_find(id), nullptr);
    tex_anim_update(10);  // nothing left to touch
    EXPECT_TRUE(replaced.empty());
}

TEST_F(Texture, CpuImagesAreRgbaPowerOfTwoAndCached) {
    file("ground.ppm", ppm(3, 2, 1, 2, 3));
    file("tile.ppm", ppm(512, 256, 9, 9, 9));
    roots();
    unsigned char *px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(image_load("@ground.ppm", &px, &w, &h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    size_t n = image_chain_bytes(w, h, 4);
    // Steps one RGBA pixel at a time through all levels: 4 x 2, 2 x 1 and 1 x 1, which makes 11
    // pixels or 44 bytes.
    for (size_t i = 0; i < n; i += 4) {
        EXPECT_EQ(px[i], 1);
        EXPECT_EQ(px[i + 3], 255) << "widened to RGBA on every level";
    }
    EXPECT_STREQ(image_name(px), "@ground.ppm");
    unsigned char *again = nullptr;
    // The cache hands out its own block, so a second load returns the same pointer and the caller
    // frees neither. The letter case rule is that of the textures.
    ASSERT_TRUE(image_load("@GROUND.ppm", &again, &w, &h));
    EXPECT_EQ(again, px);
    EXPECT_STREQ(message_ring_line(0), "Warning: case mismatch on '@GROUND.ppm'");
    EXPECT_TRUE(uploads.empty()) << "CPU images never touch GL";

    // The reduction applies to CPU images too: one step takes 512 x 256 to 256 x 128. px now
    // points at the tile, while "again" still holds the ground picture.
    model_texture_reduction = 1;
    ASSERT_TRUE(image_load("@tile.ppm", &px, &w, &h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);

    // The ground picture was loaded in generation 0, so the purge in generation 1 must leave it
    // alone.
    asset_generation = 1;
    EXPECT_FALSE(image_load("@absent.ppm", &px, &w, &h));
    tex_purge();
    EXPECT_STREQ(image_name(again), "@ground.ppm") << "generation 0 stays";
}

TEST_F(Texture, ImagesOfOlderGenerationsArePurged) {
    file("a.ppm", ppm(2, 2));
    roots();
    debug_level = 1;
    asset_generation = 1;
    unsigned char *px = nullptr;
    int w, h;
    ASSERT_TRUE(image_load("@a.ppm", &px, &w, &h));
    asset_generation = 2;
    tex_purge();
    EXPECT_TRUE(ring_has("deleting image @a.ppm"));
    // px serves only as a key here; its pixels are gone and must not be read.
    EXPECT_EQ(image_name(px), nullptr);
}

TEST_F(Texture, BorderColourIsTheCommonestBinnedEdgeColour) {
    // 3 x 3: the edge pixels (corners twice) decide; the centre never counts.
    auto border = [](std::vector<unsigned char> px, int w, int h, int c) {
        // Runs tex_border_colour and returns the four floats it writes, so that each case below
        // can be checked by value.
        std::vector<float> out(4);
        tex_border_colour(px.data(), w, h, c, out.data());
        return out;
    };
    std::vector<unsigned char> px(3 * 3 * 3, 0);
    for (int i = 0; i < 9; i++) px[3 * i] = 255;           // red everywhere
    // Pixel 4 is the middle of the 3 x 3 picture. Making it blue shows that only the rim is
    // counted.
    px[3 * 4] = 0, px[3 * 4 + 2] = 255;                      // blue centre
    std::vector<float> b = border(px, 3, 3, 3);
    EXPECT_FLOAT_EQ(b[0], 1.0f);
    EXPECT_FLOAT_EQ(b[1], 0.0f);
    EXPECT_FLOAT_EQ(b[2], 0.0f);
    EXPECT_FLOAT_EQ(b[3], 0.0f);

    // Values inside one bin count together: 37 and 40 both fall into bin 1.
    std::vector<unsigned char> two(2 * 1 * 3, 0);
    // These are the reds of the two pixels. The result is the bin number over 7, the highest bin,
    // so bin 1 gives 1/7 and a full 255 gives 1.
    two[0] = 37, two[3] = 40;
    b = border(two, 2, 1, 3);
    EXPECT_FLOAT_EQ(b[0], 1.0f / 7.0f);

    // A tie goes to the lower bin number.
    std::vector<unsigned char> tie = {0, 0, 255, 255, 0, 0};
    // One blue and one red pixel, so each colour is counted equally often. Blue wins, which means
    // that red weighs more than blue in the bin number.
    b = border(tie, 2, 1, 3);
    EXPECT_FLOAT_EQ(b[0], 0.0f);
    EXPECT_FLOAT_EQ(b[2], 1.0f);

    // Even a fully opaque white picture gives four zeros, so with four channels the pixels do not
    // matter.
    std::vector<unsigned char> rgba(4 * 4 * 4, 255);
    b = border(rgba, 4, 4, 4);
    EXPECT_EQ(b, std::vector<float>(4, 0.0f)) << "RGBA textures get a transparent black border";
}

}  // namespace
