// Collision shape files: the reader's grammar and refusals, the cache by
// exact name, private instances, the text writer, and the fixed-file digest.
#include "core/shapes.h"
#include "core/files.h"
#include "tests/support/digest.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Each test gets its own folder, with data as the root where the '@' names are found. TearDown
// resets the file layer, so these roots do not carry over into the next test.
struct ShapeFiles : ::testing::Test {
    TestFolder tmp;
    std::string data;
    void SetUp() override {
        data = tmp.path + "data/";
        test_use_roots(tmp.path + "xdg/", data);
    }
    void TearDown() override { fs_reset_for_tests(); }
    void put(const std::string &name, const std::string &text) { test_write_file(data + name, text); }
};

TEST_F(ShapeFiles, ReadsSpheresWithFreeWhiteSpace) {
    put("two.shp", "2\n 1 2 3 0.5 0.8 5000 500\n\n-1.5\t0\n-2.25e0 0.25\n1 2.5e3 1e2");
    CollisionShape *s = shape_load("@two.shp");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(shape_get_name(s), "@two.shp");
    ASSERT_EQ(s->count, 2);
    EXPECT_EQ(s->source, nullptr);
    // A record is x, y, z, radius, mu, kp, kd, so 5000 and 500 are kp and kd of the first sphere.
    // Line feeds, tabs and blank lines separate numbers just as spaces do.
    const ShapeSphere &a = s->spheres[0], &b = s->spheres[1];
    EXPECT_FLOAT_EQ(a.x, 1);
    EXPECT_FLOAT_EQ(a.z, 3);
    EXPECT_FLOAT_EQ(a.kd, 500);
    EXPECT_FLOAT_EQ(b.x, -1.5f);
    EXPECT_FLOAT_EQ(b.z, -2.25f);
    EXPECT_FLOAT_EQ(b.radius, 0.25f);
    EXPECT_FLOAT_EQ(b.kp, 2500);
    EXPECT_FLOAT_EQ(b.kd, 100);
    // The bound is the largest sum of centre distance and radius. The first sphere gives sqrt(1 +
    // 4 + 9) + 0.5, about 4.24, the second about 2.70 + 0.25 = 2.95, so the first decides.
    EXPECT_FLOAT_EQ(shape_get_bound_radius(s), std::sqrt(14.0f) + 0.5f);
}

TEST_F(ShapeFiles, BoundRadius) {
    struct Case { const char *name, *text; float bound; } cases[] = {
        {"@empty.shp", "0", 0},
        {"@one.shp", "1 3 4 0 1 1 1 1", 6},
        {"@pair.shp", "2 0 0 0 2 1 1 1  0 -1 0 0.5 1 1 1", 2},
        {"@far.shp", "1 1e22 22 0 1 1 1 1", 1e22f},  // squares beyond the float range
    };
    // @one.shp gives 5 + 1 = 6 from the centre 3, 4, 0. In @pair.shp the sphere at the origin
    // reaches 2 and the other 1 + 0.5, so the result is 2. In @far.shp the square of 1e22 is 1e44,
    // above the float maximum of about 3.4e38, yet the bound itself fits.
    for (const Case &c : cases) {
        put(c.name + 1, c.text);
        CollisionShape *s = shape_load(c.name);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_FLOAT_EQ(shape_get_bound_radius(s), c.bound) << c.name;
    }
}

TEST_F(ShapeFiles, MalformedFilesGiveNoShapeAndAreNotCached) {
    struct Case { const char *name, *text; } cases[] = {
        {"@blank.shp", ""},
        {"@word.shp", "two 1 2 3 4 5 6 7"},
        {"@short.shp", "2 1 2 3 4 5 6 7 1 2 3"},
        {"@letter.shp", "1 1 2 x 4 5 6 7"},
        {"@negative.shp", "-1"},
        {"@huge_count.shp", "2147483647 1 2 3 4 5 6 7"},
        {"@overflow.shp", "1 1e999 2 3 4 5 6 7"},
        {"@nan.shp", "1 nan 2 3 4 5 6 7"},
        {"@inf.shp", "1 1 2 3 inf 5 6 7"},
        {"@far_radius.shp", "2 0 0 0 3e38 1 1 1 3e38 0 0 3e38 1 1 1"},  // bound beyond the float range
    };
    // @short.shp announces two spheres but holds 10 of the 14 numbers. In @far_radius.shp each
    // number fits a float, but the second centre lies about 4.2e38 from the origin, which does
    // not.
    for (const Case &c : cases) {
        put(c.name + 1, c.text);
        EXPECT_EQ(shape_load(c.name), nullptr) << c.name;
        EXPECT_EQ(shape_instance(c.name), nullptr) << c.name;
    }
    EXPECT_EQ(shape_load("@missing.shp"), nullptr);
    // Nothing was cached: once the file is good, it loads.
    put("short.shp", "1 1 2 3 4 5 6 7");
    CollisionShape *s = shape_load("@short.shp");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1);
}

TEST_F(ShapeFiles, CacheMatchesNamesExactly) {
    put("Gate.shp", "1 0 0 0 1 1 1 1");
    CollisionShape *a = shape_load("@Gate.shp");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(shape_load("@Gate.shp"), a);
    // The file index finds the file whatever the case, the cache does not.
    CollisionShape *b = shape_load("@gate.shp");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_STREQ(shape_get_name(b), "@gate.shp");
    // A cached shape stays as it was loaded, even when the file changes.
    put("Gate.shp", "2 0 0 0 1 1 1 1 0 0 0 1 1 1 1");
    EXPECT_EQ(shape_load("@Gate.shp")->count, 1);
}

TEST_F(ShapeFiles, InstancesArePrivateCopies) {
    put("rock.shp", "2 1 0 0 0.5 0.7 3000 300  0 2 0 0.25 0.7 3000 300");
    CollisionShape *cached = shape_load("@rock.shp");
    CollisionShape *a = shape_instance("@rock.shp");
    ASSERT_NE(a, nullptr);
    // An instance points back at the cached shape it came from, while a cached shape has a null
    // source. Spheres and name have their own storage, so the edits below must not show in the
    // cached shape.
    EXPECT_EQ(a->source, cached);
    EXPECT_NE(a->spheres, cached->spheres);
    EXPECT_NE(a->name, cached->name);
    EXPECT_STREQ(a->name, "@rock.shp");
    EXPECT_EQ(a->count, 2);
    EXPECT_FLOAT_EQ(a->bound_radius, cached->bound_radius);
    a->spheres[0].x = 100;
    a->spheres[1].radius = 9;
    a->name[1] = 'X';
    EXPECT_FLOAT_EQ(cached->spheres[0].x, 1);
    EXPECT_FLOAT_EQ(cached->spheres[1].radius, 0.25f);
    EXPECT_STREQ(cached->name, "@rock.shp");
    // Made after a was changed, so its values show that an instance is copied from the cached
    // shape and not from an earlier instance.
    CollisionShape *b = shape_instance("@rock.shp");
    EXPECT_FLOAT_EQ(b->spheres[0].x, 1);
    EXPECT_FLOAT_EQ(b->spheres[1].radius, 0.25f);
    // One free per instance; its spheres and name are not released separately.
    free(a);
    free(b);
}

TEST_F(ShapeFiles, WrittenTextReadsBack) {
    const ShapeSphere in[3] = {{0, 0.8333f, -0.25f, 0.3333f, 1, 25000, 2500},
                               {-1.097f, 1.145f, 0.753f, 0.2f, 0.6f, 5000, 400},
                               {0.5f, -0.125f, 3, 0.45f, 0.75f, 8000, 800}};
    std::string text = shape_format(in, 3);
    EXPECT_EQ(text.substr(0, 2), "3\n");
    EXPECT_EQ(shape_format(in, 3), text);
    put("written.shp", text);
    CollisionShape *s = shape_load("@written.shp");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 3);
    for (int i = 0; i < 3; i++) {
        // The tolerances leave room for rounding in the written decimals: 1e-4 for positions and
        // radii, 1e-2 for mu. kp and kd are whole numbers here and must come back as equal floats.
        EXPECT_NEAR(s->spheres[i].x, in[i].x, 1e-4f);
        EXPECT_NEAR(s->spheres[i].y, in[i].y, 1e-4f);
        EXPECT_NEAR(s->spheres[i].z, in[i].z, 1e-4f);
        EXPECT_NEAR(s->spheres[i].radius, in[i].radius, 1e-4f);
        EXPECT_NEAR(s->spheres[i].mu, in[i].mu, 1e-2f);
        EXPECT_FLOAT_EQ(s->spheres[i].kp, in[i].kp);
        EXPECT_FLOAT_EQ(s->spheres[i].kd, in[i].kd);
    }
    EXPECT_EQ(shape_format(in, 0), "0\n");
}

// The digest runs over the seven files' bytes in their fixed order; a missing
// file is skipped, which changes the digest.
TEST_F(ShapeFiles, FixedFilesDigestIsOverTheSevenFilesInOrder) {
    std::string all;
    for (int i = 0; i < 7; i++) {
        // Sizes around the 1024-byte blocks the check reads in.
        std::string text = std::to_string(i) + "\n" + std::string(700 * i + 1, ' ');
        // With the digit and the line feed, file 0 has 3 bytes, file 1 has 703, file 2 has 1403
        // and the last 4203, so some files fit in one block and others take several.
        put(shape_fixed_files[i] + 1, text);
        all += text;
    }
    EXPECT_EQ(fixed_files_digest(), test_ripemd160_hex(all));
    fixed_files_check();
    EXPECT_EQ(fixed_files_ok, 0);

    // Cuts off the last file, generic_rider.shp: its digit, its line feed and 700 * 6 + 1 = 4201
    // spaces. This holds as long as that file is last in shape_fixed_files.
    std::string without_rider = all.substr(0, all.size() - (1 + 1 + 4201));
    ASSERT_EQ(remove((data + "generic_rider.shp").c_str()), 0);
    // The roots are set again after the removal, so the digest is taken from the folder as it now
    // stands.
    fs_reset_for_tests();
    test_use_roots(tmp.path + "xdg/", data);
    EXPECT_EQ(fixed_files_digest(), test_ripemd160_hex(without_rider));
    EXPECT_EQ(std::string(shape_fixed_files_digest).size(), 40u);
}

}  // namespace
