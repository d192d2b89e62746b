// ".qm" models without a window: the three file versions, skinning weights,
// bounds and refusals, levels of detail by name (with a plain and a ".gz"
// listing of one level), the level choice, the cache and its purge, CPU
// skinning of a two-bone mesh, tangents, environment-map coordinates and the
// POV-Ray writer.
#include "core/model.h"
#include "core/files.h"
#include "core/stream.h"
#include "shell/options.h"
#include "tests/support/console.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <string>

namespace {

// Each test gets a fresh fixture and with it its own temporary folder, so files written by one
// test are not seen by the next. Tests write files through put(), then load them either directly
// with read() or through the cache with model_load().
struct Models : ::testing::Test {
    TestFolder tmp;
    std::string data;
    void SetUp() override {
        // The trailing slash matters, because put() appends the file name straight to this path.
        data = tmp.path + "data/";
        test_use_roots(tmp.path + "xdg/", data);
        // Tests change these two globals (the display list test ends with shaders_active at 1, the
        // reflection test with reflections_on at 0), so they are set here for every test rather
        // than relied on.
        shaders_active = 0;
        reflections_on = 1;
    }
    void TearDown() override {
        model_reset_for_tests();
        fs_reset_for_tests();
        options_reset();
    }
    // Writes a data file; the index is rebuilt at the next open.
    void put(const std::string &name, const std::string &bytes) {
        test_write_file(data + name, bytes);
        fs_reset_for_tests();
    }
    // Every call overwrites the same m.qm and reads it past the cache, so repeated calls see the
    // new text. The caller owns the result and releases it with model_free(); a refused file gives
    // null and leaves nothing to free.
    Mesh *read(const std::string &text) {
        put("m.qm", text);
        return model_read_file("@m.qm");
    }
};

int mesh_count(const Mesh *m) {
    int n = 0;
    for (; m; m = m->next) n++;
    return n;
}

// A triangle with every vertex line spelled out.
const char *triangle_v0 =
    "3 1\n"
    "0 0 0  0 0 1  0 0\n"
    "1 0 0  0 0 1  1 0.25\n"
    "0 1 0  0 0 1  0 1\n"
    "0 1 2\n";

// The second text starts with blanks and holds everything on one line, which shows that numbers
// are separated by any white space and that line ends carry no meaning.
TEST_F(Models, VersionZeroIsOneWhiteMeshWithTheCountsFirst) {
    // Without the magic the first byte is not lost: the counts still parse.
    for (const char *text : {triangle_v0, "  3 1 0 0 0 0 0 1 0 0 1 0 0 0 0 1 1 0.25 0 1 0 0 0 1 0 1 0 1 2"}) {
        Mesh *m = read(text);
        ASSERT_NE(m, nullptr) << text;
        EXPECT_EQ(m->vertex_count, 3);
        EXPECT_EQ(m->face_count, 1);
        EXPECT_EQ(m->bone_count, 0);
        // Version 0 has no material line, so 32 and the white, opaque colour are the reader's
        // defaults.
        EXPECT_EQ(m->shininess, 32);
        EXPECT_EQ(m->colour[0] + m->colour[1] + m->colour[2] + m->colour[3], 4);
        EXPECT_EQ(m->next, nullptr);
        EXPECT_EQ(m->list_wanted, 1) << "version 0 always gets a display list";
        EXPECT_EQ(m->weights, nullptr);
        // Index 3 is the v of vertex 1, at two floats per vertex: the file says 0.25, so 1 - 0.25
        // = 0.75 is stored.
        EXPECT_FLOAT_EQ(m->texcoords[3], 0.75f) << "v is stored as 1 - v";
        EXPECT_FLOAT_EQ(m->positions[3], 1);
        EXPECT_EQ(m->faces[2], 2);
        EXPECT_STREQ(mesh_name(m), "@m.qm");
        model_free(m);
    }
}

// A mesh line holds shininess, alpha, red, green, blue, vertex count and face count. The third
// mesh promises three vertices but has one; that ends the list and keeps the two meshes before it,
// whereas a failure in the first mesh gives no model at all.
TEST_F(Models, VersionOneReadsMeshesUntilOneFails) {
    Mesh *m = read(
        "QM1\n"
        "8 0.5 1 0 0 3 1\n"  // shininess >= 0: alpha becomes 1
        "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n"
        "-1 0.5 0 1 0 3 1\n"  // reflective: alpha kept
        "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n2 1 0\n"
        "-2 0.25 0 0 1 3 1\n"  // ends early: not part of the model
        "0 0 0 0 0 1 0 0\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(mesh_count(m), 2);
    EXPECT_FLOAT_EQ(m->colour[3], 1);
    EXPECT_FLOAT_EQ(m->colour[0], 1);
    // This mesh has shininess 8 and is not reflective itself. Its flag is 1 because the second
    // mesh, with -1, is, so the head of the list answers for the whole model.
    EXPECT_EQ(m->reflective, 1) << "the first mesh tells whether any mesh is reflective";
    const Mesh *r = m->next;
    EXPECT_EQ(r->reflective, 1);
    EXPECT_FLOAT_EQ(r->colour[3], 0.5f);
    EXPECT_FLOAT_EQ(r->colour[1], 1);
    EXPECT_EQ(r->list_wanted, 0) << "negative shininess without shaders: drawn from the arrays";
    EXPECT_EQ(m->list_wanted, 1);
    EXPECT_STREQ(r->name, "@m.qm");
    model_free(m);
}

// One vertex of a version-2 file with the given weights; the face uses it
// three times.
std::string one_vertex_v2(int bones, const std::string &weights) {
    // The vertex has position 0 0 0, normal 0 1 0 and texture 0 0, followed by one weight per
    // bone. The weights string must hold exactly as many numbers as bones says, or the reader
    // would take face indices for weights or weights for face indices.
    return "QM2\n" + std::to_string(bones) + " rig\n1 1 1 1 1 1 1\n0 0 0 0 1 0 0 0 " + weights + "\n0 0 0\n";
}

// Only weights above zero take a slot, in bone order, and the kept ones are divided by their sum.
// For "1 0 3" the sum is 4, giving 0.25 on bone 0 and 0.75 on bone 2. With no positive weight at
// all, the four slots each get 0.25 on bone 0, so the sum is still 1.
TEST_F(Models, VersionTwoKeepsFourInfluencesNormalised) {
    struct Case {
        int bones;
        const char *weights;
        // In the five-bone case the slots first hold 4, 1, 2, 3. The fifth weight, 5, takes the
        // slot of the 1, so bone 4 ends up in slot 1 and the sum becomes 4 + 5 + 2 + 3 = 14. The
        // dropped weight plays no part in the division.
        float w[4];
        int b[4];
        bool warns;
    } cases[] = {
        {2, "0 3", {1, 0, 0, 0}, {1, 0, 0, 0}, false},
        {3, "1 0 3", {0.25f, 0.75f, 0, 0}, {0, 2, 0, 0}, false},
        {3, "0 0 0", {0.25f, 0.25f, 0.25f, 0.25f}, {0, 0, 0, 0}, false},
        {3, "-1 0 0", {0.25f, 0.25f, 0.25f, 0.25f}, {0, 0, 0, 0}, false},
        // The fifth weight replaces the smallest of the four kept.
        {5, "4 1 2 3 5", {4 / 14.f, 5 / 14.f, 2 / 14.f, 3 / 14.f}, {0, 4, 2, 3}, true},
    };
    for (const Case &c : cases) {
        // A new capture for each case keeps the warning of one case from counting for another.
        ConsoleCapture console;
        Mesh *m = read(one_vertex_v2(c.bones, c.weights));
        ASSERT_NE(m, nullptr) << c.weights;
        EXPECT_EQ(m->bone_count, c.bones);
        EXPECT_EQ(m->list_wanted, 0);
        float sum = 0;
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(m->weights[k], c.w[k], 1e-6) << c.weights << " slot " << k;
            EXPECT_EQ(m->bone_indices[k], c.b[k]) << c.weights << " slot " << k;
            sum += m->weights[k];
        }
        EXPECT_NEAR(sum, 1, 1e-6);
        EXPECT_EQ(console.has("Warning: vertex with more than 4 bone influences in '@m.qm'"), c.warns) << c.weights;
        // The bind pose follows the drawn pose.
        EXPECT_FLOAT_EQ(m->normals[4], 1);
        model_free(m);
    }
}

// Both vertices have five positive weights, so a warning per vertex would give two lines; one is
// expected for the whole mesh.
TEST_F(Models, TooManyInfluencesWarnOncePerMesh) {
    ConsoleCapture console;
    Mesh *m = read(
        "QM2\n5 rig\n1 1 1 1 1 2 1\n"
        "0 0 0 0 1 0 0 0 1 1 1 1 1\n"
        "1 0 0 0 1 0 0 0 1 1 1 1 1\n"
        "0 1 1\n");
    ASSERT_NE(m, nullptr);
    int warnings = 0;
    // The comparison with npos yields 0 or 1, so the sum is the number of lines that hold the
    // text.
    for (const std::string &line : console.lines()) warnings += line.find("more than 4 bone") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    model_free(m);
}

TEST_F(Models, BadFilesGiveNoModel) {
    // Three valid vertices and no face, so that each case can add its own face line or leave it
    // out.
    const std::string tri = "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n";
    struct Case {
        // The text printed on failure, since the cases run in one loop and the file contents alone
        // would not tell which rule broke.
        const char *why;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"unknown version", "QM3\n32 1 1 1 1 3 1\n" + tri + "0 1 2\n"},
        {"magic without a number", "QMx 3 1\n" + tri + "0 1 2\n"},
        {"version 0 with a bad count", "3 x\n" + tri + "0 1 2\n"},
        {"version 0 short of vertices", "3 1\n0 0 0 0 0 1 0 0\n"},
        {"face index past the vertices", "3 1\n" + tri + "0 1 3\n"},
        {"negative face index", "3 1\n" + tri + "0 -1 2\n"},
        {"negative vertex count", "-3 1\n" + tri + "0 1 2\n"},
        {"first mesh unreadable", "QM1\n32 1 1 1 1 3 1\n" + tri},
        {"no mesh at all", "QM1\n"},
        {"version 2 without its bone line", "QM2\n32 1 1 1 1 3 1\n" + tri + "0 1 2\n"},
        {"a number beyond the float range", "3 1\n0 0 1e99 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n"},
        {"vertex count beyond the bound", "1048577 0\n"},
        {"face count beyond the bound", "0 2097153\n"},
        {"more bones than the shaders hold", "QM2\n11 rig\n1 1 1 1 1 1 1\n0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n0 0 0\n"},
        {"negative bone count", "QM2\n-1 rig\n1 1 1 1 1 1 1\n0 0 0 0 1 0 0 0\n0 0 0\n"},
    };
    // A refusal is a null result for the whole file, never a partly filled mesh, so there is
    // nothing to free here.
    for (const Case &c : cases) EXPECT_EQ(read(c.text), nullptr) << c.why;
    EXPECT_EQ(model_read_file("@missing.qm"), nullptr);
}

TEST_F(Models, ABoneIndexBeyondTheShaderArrayIsRefusedWithAWarning) {
    ConsoleCapture console;
    // The twelve weights match the count of 12, so the bone count is the only reason left for
    // refusing this file.
    EXPECT_EQ(read("QM2\n12 rig\n1 1 1 1 1 1 1\n0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n0 0 0\n"), nullptr);
    EXPECT_TRUE(console.has("Warning: '@m.qm' has 12 bones, more than the 10 a model may have"));
    // Ten bones is the most, and fine.
    Mesh *m = read(one_vertex_v2(10, "0 0 0 0 0 0 0 0 0 1"));
    ASSERT_NE(m, nullptr);
    // The single positive weight is the last of ten, so slot 0 holds bone 9, the highest index a
    // model may use.
    EXPECT_EQ(m->bone_indices[0], 9);
    model_free(m);
}

// The counts here are exactly the largest allowed (one more of either is refused in
// BadFilesGiveNoModel), so they pass the bounds check and the reader has to find out from the data
// that the file is too short.
TEST_F(Models, CountsTheFileDoesNotBackCostNoMemory) {
    // A huge count with no data fails at the first missing vertex instead of
    // allocating for the count.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read("QM1\n1 1 1 1 1 1048576 2097152\n0 0 0 0 0 1 0 0\n"), nullptr);
    EXPECT_EQ(read("1048576 2097152\n"), nullptr);
    // Elapsed time is what is measured; five seconds is a wide margin so that a slow machine does
    // not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// With shaders every case wants a list. Without them a mesh needs shininess of at least 0 and no
// bones: shininess 0 still qualifies, -2 does not, and a version 2 file with 0 bones is treated
// like one without a skeleton.
TEST_F(Models, DisplayListsFollowShadersBonesAndShininess) {
    const std::string tri = "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n";
    struct Case {
        std::string text;
        int without_shaders, with_shaders;
    } cases[] = {
        {"3 1\n" + tri, 1, 1},
        {"QM1\n0 1 1 1 1 3 1\n" + tri, 1, 1},
        {"QM1\n-2 1 1 1 1 3 1\n" + tri, 0, 1},
        {"QM2\n0 rig\n8 1 1 1 1 3 1\n" + tri, 1, 1},
        {"QM2\n1 rig\n8 1 1 1 1 1 1\n0 0 0 0 1 0 0 0 1\n0 0 0\n", 0, 1},
    };
    for (const Case &c : cases)
        for (int shaders = 0; shaders < 2; shaders++) {
            // The flag has to be set before read(), because list_wanted is decided while the file
            // is loaded.
            shaders_active = shaders;
            Mesh *m = read(c.text);
            ASSERT_NE(m, nullptr) << c.text;
            EXPECT_EQ(m->list_wanted, shaders ? c.with_shaders : c.without_shaders) << c.text << shaders;
            model_free(m);
        }
}

// --- Levels of detail -------------------------------------------------------

std::string flat_model(float size) {
    // The size becomes the x of vertex 1, which is positions[3], so a test can tell from a loaded
    // mesh which file it came from. The sizes used are whole numbers, so the six decimals of
    // to_string lose nothing.
    std::string s = std::to_string(size);
    return "3 1\n0 0 0 0 0 1 0 0\n" + s + " 0 0 0 0 1 1 0\n0 " + s + " 0 0 0 1 0 1\n0 1 2\n";
}

// The number in the name gives the distance as a power of two: level 1 is 2, level 2 is 4, level 3
// is 8. The sizes of the level files repeat these values, so a level read from the wrong file
// shows up in the second list.
TEST_F(Models, LevelsOfDetailByNameLoadOnceInDistanceOrder) {
    put("bike.qm", flat_model(1));
    put("bike_lod1.qm", flat_model(2));
    // This level exists only compressed; it is still listed, and its mesh name below comes without
    // the ".gz".
    put("bike_lod3.qm.gz", test_gzip_bytes(flat_model(8)));
    // One level listed plain and as ".gz": one level.
    put("bike_lod2.qm", flat_model(4));
    put("bike_lod2.qm.gz", test_gzip_bytes(flat_model(40)));
    // Not levels: another extension, no number, something after the extension.
    put("bike_lod4.ppm", "P6\n1 1\n255\nabc");
    put("bike_lod5.qm.bak", flat_model(32));
    put("bike_lodx.qm", flat_model(64));
    put("bike_lod6.qmx", flat_model(64));
    put("bikes_lod1.qm", flat_model(64));
    // The level files have to be in place before this load, since the chain of levels is built by
    // it.
    Mesh *m = model_load("@bike.qm");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->lod_distance, 0);
    std::vector<float> distances, sizes;
    std::vector<std::string> names;
    // Levels hang on next_lod, apart from next, which links the meshes of one model. The base
    // model has distance 0 and is not part of this walk.
    for (const Mesh *l = m->next_lod; l; l = l->next_lod) {
        distances.push_back(l->lod_distance);
        sizes.push_back(l->positions[3]);
        names.push_back(l->name);
    }
    EXPECT_EQ(distances, (std::vector<float>{2, 4, 8}));
    EXPECT_EQ(sizes, (std::vector<float>{2, 4, 8})) << "the plain file is read, not its \".gz\" twin";
    EXPECT_EQ(names, (std::vector<std::string>{"@bike_lod1.qm", "@bike_lod2.qm", "@bike_lod3.qm"}));
}

TEST_F(Models, LevelsOnlyForNamesWithAnExtensionAndAStem) {
    put("plain", flat_model(1));
    put("plain_lod1", flat_model(2));
    // The last dot of this path lies in the folder name. Splitting there would give "dir" and
    // ".v2/thing" and wrongly pick up the dir_lod1.v2/thing written next.
    put("dir.v2/thing", flat_model(1));
    put("dir_lod1.v2/thing", flat_model(2));
    Mesh *a = model_load("@plain");
    Mesh *b = model_load("@dir.v2/thing");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->next_lod, nullptr);
    EXPECT_EQ(b->next_lod, nullptr);
}

// The value compared is the distance times the scale, plus the bias. Distance 5 with scale 2 gives
// 10 and reaches the level at 8; 10 with bias -3 gives 7 and stays at the level at 2; 100 with
// scale 0.01 gives 1 and keeps the base model. A value equal to a level's distance already selects
// it.
TEST_F(Models, LevelChoiceWalksWhileALevelIsNearEnough) {
    put("m.qm", flat_model(1));
    put("m_lod1.qm", flat_model(2));
    put("m_lod3.qm", flat_model(8));
    Mesh *m = model_load("@m.qm");
    ASSERT_NE(m, nullptr);
    // The variables are named after the distances 2 and 8, not the file numbers 1 and 3. Level 2
    // is absent on purpose: a gap in the numbers does not end the chain.
    const Mesh *lod2 = m->next_lod, *lod8 = lod2->next_lod;
    ASSERT_NE(lod8, nullptr);
    struct Case {
        float distance, scale, bias;
        const Mesh *expect;
    } cases[] = {
        {1, 1, 0, m},       {5, 1, 0, lod2},   {10, 1, 0, lod8}, {2, 1, 0, lod2},  // "not above"
        {5, 2, 0, lod8},    {5, 1, 4, lod8},   {0, 1, 8, lod8},  {10, 1, -3, lod2},
        {100, 0.01f, 0, m},
    };
    const float position[3] = {3, 2, 1};
    for (const Case &c : cases) {
        // Moving the camera along z alone makes its distance from the model exactly c.distance,
        // while the position away from the origin shows that the difference of the two points
        // counts.
        const float camera[3] = {3, 2, 1 + c.distance};
        EXPECT_EQ(model_choose_lod(m, camera, position, c.scale, c.bias), c.expect)
            << c.distance << " " << c.scale << " " << c.bias;
    }
}

// --- Cache, names and purge ----------------------------------------------------

TEST_F(Models, CacheHitsExactThenIgnoringCase) {
    put("Gate.qm", flat_model(1));
    Mesh *a = model_load("@Gate.qm");
    ASSERT_NE(a, nullptr);
    // The capture starts after the first load, so the empty check below speaks only about the
    // exact cache hit.
    ConsoleCapture console;
    EXPECT_EQ(model_load("@Gate.qm"), a);
    EXPECT_TRUE(console.lines().empty());
    // The same pointer comes back although both stem and extension differ in case, so no second
    // copy is made and the cache still counts one model.
    EXPECT_EQ(model_load("@gate.QM"), a);
    EXPECT_TRUE(console.has("Warning: case mismatch on '@gate.QM'"));
    EXPECT_EQ(model_cache_count(), 1);
}

// The names cover a leading "..", one in the middle of the path, nothing after the "@", a slash
// right after it, and a real path without "@". Each must give null and exactly one warning.
TEST_F(Models, NamesOutsideTheRootsAreRefused) {
    put("ok.qm", flat_model(1));
    // A valid model really lies one folder above the data root, so a refusal cannot be put down to
    // a file that is not there.
    test_write_file(tmp.path + "outside.qm", flat_model(1));
    const std::string real_path = tmp.path + "outside.qm";
    for (const std::string &name : {std::string("@../outside.qm"), std::string("@sub/../../outside.qm"),
                                    std::string("@"), std::string("@/ok.qm"), real_path}) {
        ConsoleCapture console;
        EXPECT_EQ(model_load(name.c_str()), nullptr) << name;
        ASSERT_EQ(console.lines().size(), 1u) << name;
        EXPECT_NE(console.lines()[0].find("Warning: model name"), std::string::npos);
    }
    // A refused name leaves no entry behind in the cache.
    EXPECT_EQ(model_cache_count(), 0);
    EXPECT_NE(model_load("@ok.qm"), nullptr);
}

// A model carries the value model_generation had when it was last loaded or found in the cache. A
// purge keeps those of the current generation and those marked 0, and frees the others.
TEST_F(Models, PurgeFreesModelsNotUsedSinceTheTrackChange) {
    for (const char *n : {"a.qm", "b.qm", "c.qm"}) put(n, flat_model(1));
    put("b_lod2.qm", flat_model(2));
    debug_level = 1;
    Mesh *a = model_load("@a.qm");  // before any track: permanent
    model_generation = 1;
    ASSERT_NE(model_load("@b.qm"), nullptr);
    model_generation = 2;
    Mesh *c = model_load("@c.qm");
    ConsoleCapture console;
    // At this point a has generation 0, b has 1 and c has 2, with 2 current, so only b goes. Its
    // level b_lod2 adds nothing to the count of 2 that remains.
    model_purge();
    EXPECT_TRUE(console.has("deleting model @b.qm"));
    EXPECT_EQ(model_cache_count(), 2);
    EXPECT_EQ(a->generation, 0);
    // A permanent model used again belongs to that track from then on.
    EXPECT_EQ(model_load("@a.qm"), a);
    // The cache hit has stamped the model with the current generation, which ends its permanent
    // state. With generation 3 the next purge therefore frees both a and c, and neither pointer
    // may be used after that.
    EXPECT_EQ(a->generation, 2);
    model_generation = 3;
    model_purge();
    EXPECT_EQ(model_cache_count(), 0);
    (void)c;
}

TEST_F(Models, ReflectionsNeedTheSettingAndAReflectiveMesh) {
    // Meshes with 0 vertices and 0 faces are accepted, which keeps these files down to their
    // material lines. The reflective mesh comes second, so the answer has to hold for the model
    // and not just its first mesh.
    put("shiny.qm", "QM1\n8 1 1 1 1 0 0\n-1 0.5 1 1 1 0 0\n");
    put("dull.qm", "QM1\n8 1 1 1 1 0 0\n");
    Mesh *shiny = model_load("@shiny.qm"), *dull = model_load("@dull.qm");
    ASSERT_NE(shiny, nullptr);
    ASSERT_NE(dull, nullptr);
    EXPECT_EQ(model_has_reflections(shiny), 1);
    EXPECT_EQ(model_has_reflections(dull), 0);
    // The setting is looked at on each call, not at load time: the same loaded model changes its
    // answer.
    reflections_on = 0;
    EXPECT_EQ(model_has_reflections(shiny), 0);
    EXPECT_EQ(model_has_reflections(nullptr), 0);
}

// --- Posing and derived data ------------------------------------------------

TEST_F(Models, CpuSkinningOfATwoBoneMesh) {
    // Vertex 0 on bone 0, vertex 1 on bone 1, vertex 2 half and half.
    Mesh *m = read(
        "QM2\n2 arm\n8 1 1 1 1 3 1\n"
        "0 0 0  0 1 0  0 0  1 0\n"
        "2 0 0  0 1 0  1 0  0 1\n"
        "1 1 0  0 1 0  0 1  1 1\n"
        "0 1 2\n");
    ASSERT_NE(m, nullptr);
    const float centres[6] = {0, 0, 0, 1, 0, 0};
    // A vertex is taken relative to the bone's centre, turned, then moved by the translation.
    // Vertex 1 at (2,0,0) becomes (1,0,0), turns to (0,1,0) and lands on (1,1,5).
    const float translations[6] = {0, 0, 5, 1, 0, 5};
    // Bone 0: no turn. Bone 1: a quarter turn about z, so x goes to y.
    const float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int pass = 0; pass < 2; pass++) {  // posing twice starts from the bind pose both times
        // Each three numbers of a rotation say where one axis goes: for bone 1, x goes to (0,1,0)
        // and y to (-1,0,0).
        mesh_skin_cpu(m, centres, translations, rotations);
        // Vertex 2 at (1,1,0) lands on (1,1,5) by bone 0 and on (0,0,5) by bone 1. Its file
        // weights 1 and 1 were normalised to a half each, so the result is the midpoint
        // (0.5,0.5,5).
        const float expect_pos[9] = {0, 0, 5, 1, 1, 5, 0.5f, 0.5f, 5};
        // Normal of vertex 2: (0,1,0) and (-1,0,0) averaged, normalised.
        const float h = std::sqrt(0.5f);
        const float expect_nrm[9] = {0, 1, 0, -1, 0, 0, -h, h, 0};
        for (int i = 0; i < 9; i++) {
            EXPECT_NEAR(m->positions[i], expect_pos[i], 1e-6) << i;
            EXPECT_NEAR(m->normals[i], expect_nrm[i], 1e-6) << i;
        }
        // The bind pose is untouched.
        EXPECT_FLOAT_EQ(m->positions[9 + 3], 2);
        // The bind pose starts after the three drawn vertices, at index 9, so this is the y of
        // vertex 0's unposed normal.
        EXPECT_FLOAT_EQ(m->normals[9 + 1], 1);
        // Vertex 2 blends two differently turned tangents, which shortens the sum; a length of 1
        // shows that it is normalised afterwards.
        float tl = m->tangents[6] * m->tangents[6] + m->tangents[7] * m->tangents[7] + m->tangents[8] * m->tangents[8];
        EXPECT_NEAR(tl, 1, 1e-5);
    }
    model_free(m);
}

TEST_F(Models, TangentsFollowTheTextureAndFallBackAlongTheLongerEdge) {
    // In the unmapped cases all texture coordinates are equal, so no direction of u exists. The
    // longer of the two edges leaving the face's first corner is used instead: 3 along z against 1
    // along y gives z, and 2 along y against 1 along z gives y. With both edges zero the result is
    // the fixed (1,0,0).
    struct Case {
        const char *why, *text;
        float t[3];
    } cases[] = {
        // u along +x; the handedness test turns it round for this winding.
        {"mapped", "3 1 0 0 0 0 0 1 0 0  1 0 0 0 0 1 1 0  0 1 0 0 0 1 0 1  0 1 2", {-1, 0, 0}},
        {"mapped, other winding", "3 1 0 0 0 0 0 1 0 0  1 0 0 0 0 1 1 0  0 1 0 0 0 1 0 1  0 2 1", {1, 0, 0}},
        {"no mapping, longer first edge", "3 1 0 0 0 0 0 1 0 0  0 0 3 0 0 1 0 0  0 1 0 0 0 1 0 0  0 1 2", {0, 0, 1}},
        {"no mapping, longer second edge", "3 1 0 0 0 0 0 1 0 0  0 0 1 0 0 1 0 0  0 2 0 0 0 1 0 0  0 1 2", {0, 1, 0}},
        {"a point", "3 1 0 0 0 0 0 1 0 0  0 0 0 0 0 1 0 0  0 0 0 0 0 1 0 0  0 1 2", {1, 0, 0}},
    };
    for (const Case &c : cases) {
        Mesh *m = read(c.text);
        ASSERT_NE(m, nullptr) << c.why;
        for (int v = 0; v < 3; v++)
            for (int k = 0; k < 3; k++) EXPECT_NEAR(m->tangents[3 * v + k], c.t[k], 1e-6) << c.why << " " << v;
        model_free(m);
    }
    // A vertex in no face keeps a zero tangent instead of a division by 0.
    Mesh *m = read("4 1 0 0 0 0 0 1 0 0  1 0 0 0 0 1 1 0  0 1 0 0 0 1 0 1  5 5 5 0 0 1 0 0  0 1 2");
    ASSERT_NE(m, nullptr);
    // Indices 9 to 11 belong to vertex 3. The sum of squares is 0 only if all three are zero, and
    // a NaN from a division by 0 would fail the comparison too.
    EXPECT_EQ(m->tangents[9] * m->tangents[9] + m->tangents[10] * m->tangents[10] + m->tangents[11] * m->tangents[11], 0);
    model_free(m);
}

// The offset from the map's centre (0.5, 0.5) grows with the angle between the reflected ray and
// straight up: 0 for up, 0.25 for a level ray, 0.5 for straight down. World x shifts u and world z
// shifts v. Straight down has no sideways direction, and the expected result puts it on the u
// side.
TEST_F(Models, EnvironmentMapCoordinates) {
    // One vertex at the origin per case; the camera sets the view ray.
    struct Case {
        const char *why;
        // In the unturned cases the camera sits on the line of the normal, so the view ray is
        // reflected straight back towards it and the result can be told without further
        // arithmetic.
        float normal[3], camera[3];
        float rotation[9];
        float u, v;
    } cases[] = {
        {"reflected straight up", {0, 1, 0}, {0, 5, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.5f, 0.5f},
        {"reflected straight down", {0, -1, 0}, {0, -5, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 0.5f},
        {"back along +x", {1, 0, 0}, {5, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.75f, 0.5f},
        {"back along -x", {-1, 0, 0}, {-5, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.25f, 0.5f},
        // Turned a quarter about y (local x is world -z): the ray comes back along world -z.
        {"turned model", {1, 0, 0}, {0, 0, -5}, {0, 0, 1, 0, 1, 0, -1, 0, 0}, 0.5f, 0.25f},
    };
    for (const Case &c : cases) {
        char text[256];
        // Shininess -1 makes the mesh reflective, and the one face uses the single vertex three
        // times, since only that vertex's coordinates are wanted.
        snprintf(text, sizeof text, "QM1\n-1 1 1 1 1 1 1\n0 0 0 %g %g %g 0 0\n0 0 0\n", c.normal[0], c.normal[1],
                 c.normal[2]);
        Mesh *m = read(text);
        ASSERT_NE(m, nullptr) << c.why;
        const float position[3] = {0, 0, 0};
        // One u, v pair is written per vertex, so two floats are enough for this mesh.
        float uv[2];
        mesh_env_texcoords(m, c.camera, position, c.rotation, uv);
        EXPECT_NEAR(uv[0], c.u, 1e-6) << c.why;
        EXPECT_NEAR(uv[1], c.v, 1e-6) << c.why;
        model_free(m);
    }
}

TEST_F(Models, PovRayMeshTwoBlock) {
    // The third vertex has its own normal and a y of 2, so swapped vertices or mixed-up blocks
    // would change the output.
    Mesh *m = read("3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0.25\n0 2 0 0 1 0 0 1\n0 1 2\n");
    ASSERT_NE(m, nullptr);
    std::string path = tmp.path + "out.pov";
    Stream *s = stream_new(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    mesh_write_pov(m, s);
    // The stream has to be closed before the file is read back, so that everything written has
    // reached it.
    stream_delete(s);
    // The v values are the stored ones: 0, 0.25 and 1 in the file come out as 1, 0.75 and 0. Each
    // block starts with its count, and the last item has no comma after it.
    EXPECT_EQ(test_read_file(path),
              "mesh2 {\n"
              "\tvertex_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n"
              "\t\t<0.000000,2.000000,0.000000>\n\t}\n"
              "\tnormal_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n"
              "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
              "\tuv_vectors {\n\t\t3\n"
              "\t\t<0.000000,1.000000>,\n\t\t<1.000000,0.750000>,\n\t\t<0.000000,0.000000>\n\t}\n"
              "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
              "}\n");
    model_free(m);
}

}  // namespace
