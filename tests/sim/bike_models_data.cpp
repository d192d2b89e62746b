// Bikes built on the generated data: every built-in bike finds all its part
// models and pictures without a word of warning, the robots' colour
// variants are there, the rider body is skinned to its nine bones, and a
// skin whose models are missing falls back to the bike's own skin, saying
// which files it looked for.
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "core/files.h"
#include "core/model.h"
#include "core/texture.h"
#include "tests/support/console.h"
#include "tests/support/fake_gl.h"
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <sys/stat.h>

namespace {

// Builds bikes through bike_create against a folder of generated data and checks the models and
// textures they end up holding. The fixture points the file search at a temporary home folder and
// the data folder, swaps in fake texture hooks and creates the physics world that the bikes need.
// The tests then compare a bike's fields with a direct load of the expected name, which works
// because loading a name again gives back the same mesh pointer or texture id. Console captures
// opened before the loads show which missing files were reported, and which were passed over in
// silence.
const std::string game_dir = std::string(KV_GAME_DIR) + "/";

struct BikeData : ::testing::Test {
    TestFolder home;
    std::string home_data;  // the home folder, searched before the data root
    void SetUp() override {
        struct stat st;
        // The skip leaves SetUp before tex_gl_hooks is set, and TearDown relies on this to tell
        // that nothing was created.
        if (stat((game_dir + "zzzz.saf").c_str(), &st) != 0) GTEST_SKIP() << "no generated data in " << game_dir;
        home_data = test_use_roots(home.path + "xdg", game_dir);
        tex_gl_hooks = &test_fake_tex_gl;
        physics_world_create();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped, so without this return it would
        // destroy a physics world that was never made.
        if (!tex_gl_hooks) return;
        physics_world_destroy();
        model_reset_for_tests();
        tex_reset_for_tests();
        // Cleared last, after the texture reset, so that a later skipped test finds it null again.
        tex_gl_hooks = nullptr;
    }
};

// Lines that tell of something missing or wrong.
std::vector<std::string> complaints(const ConsoleCapture &c) {
    std::vector<std::string> out;
    // The match is by case-sensitive substring, and a line is kept once however many of the
    // phrases it holds: "Warning: Can't load x" matches two and gives one entry.
    for (const std::string &l : c.lines())
        if (l.find("Warning") != std::string::npos || l.find("Can't") != std::string::npos ||
            l.find("not found") != std::string::npos)
            out.push_back(l);
    return out;
}

// Needs a non-null bike. It uses EXPECT rather than ASSERT so that one missing part doesn't hide
// the others.
void expect_complete(const Bike *b, const std::string &what) {
    const Mesh *models[] = {b->frame_model, b->fork_upper_model, b->fork_lower_model, b->swingarm_model,
                            b->front_wheel_model, b->rear_wheel_model, b->head_model, b->body_model,
                            b->body_fp_model, b->side_plates_model, b->front_plate_model, b->rider_plate_model};
    // The number printed is the place in the array above, so "model 3" is the swingarm. The bounds
    // 12 and 5 are written out by hand and must grow with the arrays, or an added part goes
    // unchecked.
    for (int i = 0; i < 12; i++) EXPECT_NE(models[i], nullptr) << what << ": model " << i;
    const TextureId textures[] = {b->bike_texture, b->wheels_texture, b->gear_texture, b->helmet_texture,
                                  b->number_plate_texture};
    for (int i = 0; i < 5; i++) EXPECT_NE(textures[i], 0u) << what << ": texture " << i;
}

TEST_F(BikeData, EveryBuiltInBikeLoadsAllItsModelsAndPicturesQuietly) {
    int count = 0;
    // The list ends with a null pointer. The count also serves as the second argument of
    // bike_create, so each bike gets a different one.
    for (const BikeModel *const *p = bike_model_list(); *p; p++, count++) {
        // A new capture for each bike ties a complaint to the bike that caused it.
        ConsoleCapture capture;
        Bike *b = bike_create((*p)->name, count, "12", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        expect_complete(b, (*p)->name);
        EXPECT_EQ(b->bike_texture, tex_load((*p)->bike_texture_name)) << (*p)->name;
        EXPECT_EQ(b->frame_model, model_load((*p)->frame_model_name)) << (*p)->name;
        for (const std::string &l : complaints(capture)) ADD_FAILURE() << (*p)->name << ": " << l;
        bike_free(b);
    }
    // Catches a list and a BIKE_MODEL_COUNT that have drifted apart, for instance when a bike is
    // added to only one of them.
    EXPECT_EQ(count, BIKE_MODEL_COUNT);
}

// The skins the robot roster rides are drawn with their own pictures, not
// the defaults.
TEST_F(BikeData, RosterColourVariantsAreThere) {
    struct Case { const char *model, *gear, *helmet, *bike, *wheels; } cases[] = {
        {"kx125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx125-alt1.png", "@wheels-alt1.png"},
        {"yz125", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz125-alt1.png", "@wheels-alt1.png"},
        {"cr125", "@rider_body-alt3.png", "@rider_head-alt3.png", "@cr125-alt1.png", "@wheels-alt1.png"},
        {"rm125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rm125-alt1.png", "@wheels-alt1.png"},
        {"crf250(2008)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
        {"crf250(2008)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
        {"kx250f(2008)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
        {"yz250f(2008)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
        {"rmz250(2008)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    };
    for (const Case &c : cases) {
        ConsoleCapture capture;
        Bike *b = bike_create(c.model, 0, "7", c.gear, c.helmet, c.bike, c.wheels);
        expect_complete(b, c.bike);
        EXPECT_EQ(b->gear_texture, tex_load(c.gear));
        EXPECT_EQ(b->helmet_texture, tex_load(c.helmet));
        EXPECT_EQ(b->bike_texture, tex_load(c.bike));
        EXPECT_EQ(b->wheels_texture, tex_load(c.wheels));
        // If the variant and the default name both led to one and the same texture, the equality
        // checks above would still pass; this one would not.
        EXPECT_NE(b->bike_texture, tex_load(b->model.bike_texture_name)) << c.bike << " is a picture of its own";
        for (const std::string &l : complaints(capture)) ADD_FAILURE() << c.bike << ": " << l;
        bike_free(b);
    }
}

// The skinned models carry the rider's nine bones, every vertex weighted
// onto them in full.
TEST_F(BikeData, RiderModelsAreSkinnedToNineBones) {
    const BikeModel *m = bike_model_list()[0];
    for (const char *name : {m->body_model_name, m->body_fp_model_name, m->rider_plate_model_name}) {
        Mesh *model = model_load(name);
        ASSERT_NE(model, nullptr) << name;
        // A model is a chain of meshes linked by next, and each link has to carry the full
        // skinning data.
        for (Mesh *mesh = model; mesh; mesh = mesh->next) {
            EXPECT_EQ(mesh->bone_count, 9) << name;
            for (int v = 0; v < mesh->vertex_count; v++) {
                float sum = 0;
                for (int k = 0; k < 4; k++) {
                    // Each vertex has four bone slots stored flat, so vertex 2 owns entries 8 to
                    // 11. A slot of zero weight must still hold an index from 0 to 8.
                    EXPECT_GE(mesh->bone_indices[4 * v + k], 0);
                    EXPECT_LT(mesh->bone_indices[4 * v + k], 9);
                    sum += mesh->weights[4 * v + k];
                }
                // ASSERT stops at the first bad vertex instead of printing a failure for each one.
                // The tolerance allows for float rounding in the sum.
                ASSERT_NEAR(sum, 1, 1e-4) << name << " vertex " << v;
            }
        }
    }
    // Every bone moves some of the body.
    Mesh *body = model_load(m->body_model_name);
    // Only slots with a weight above zero count as use, since an idle slot also holds a valid
    // index and would mark its bone wrongly.
    bool used[9] = {};
    for (int v = 0; v < body->vertex_count; v++)
        for (int k = 0; k < 4; k++)
            if (body->weights[4 * v + k] > 0) used[body->bone_indices[4 * v + k]] = true;
    for (int g = 0; g < 9; g++) EXPECT_TRUE(used[g]) << "bone " << g;
    // The first-person body ends at the chest, below the rider's eyes.
    Mesh *fp = model_load(m->body_fp_model_name);
    // The centres are stored as three floats per bone, so index 3 * 2 + 1 = 7 is the height of
    // bone 2.
    const float *centres = m->rider_bone_centres, shoulders = centres[3 * 2 + 1];
    for (int v = 0; v < fp->vertex_count; v++) {
        // Looks only at vertices that hang wholly on bone 8 through their first slot; blended ones
        // are passed over.
        if (fp->bone_indices[4 * v] != 8 || fp->weights[4 * v] != 1) continue;
        // The index skips a first block of vertex_count positions and reads from the block after
        // it. With 100 vertices, the height of vertex 4 is at 3 * 104 + 1 = 313.
        ASSERT_LT(fp->positions[3 * (fp->vertex_count + v) + 1], shoulders - 0.5f) << "vertex " << v;
    }
    EXPECT_LT(fp->vertex_count, body->vertex_count);
}

// The models stand where the bodies are: the wheels' tyres reach their
// contact radius, the frame spans the wheelbase between them.
TEST_F(BikeData, PartsAreSizedToTheBikeGeometry) {
    const BikeModel *m = bike_model_list()[0];
    // The tyre is a ring with a round tube, so its outermost radius is the sum of the two radii.
    struct Case { const char *name; float want_radius; } wheels[] = {
        {m->front_wheel_model_name, m->front_wheel.ring_radius + m->front_wheel.tube_radius},
        {m->rear_wheel_model_name, m->rear_wheel.ring_radius + m->rear_wheel.tube_radius},
    };
    for (const Case &c : wheels) {
        Mesh *w = model_load(c.name);
        ASSERT_NE(w, nullptr);
        float r = 0;
        for (Mesh *mesh = w; mesh; mesh = mesh->next)
            for (int v = 0; v < mesh->vertex_count; v++) {
                const float *p = mesh->positions + 3 * v;
                // The axle runs along x, so the distance from it uses y and z only and the tyre's
                // width plays no part. A vertex at (0.2, 0.6, 0.8) gives 1.0.
                r = std::fmax(r, std::hypot(p[1], p[2]));
            }
        EXPECT_NEAR(r, c.want_radius, 0.06f) << c.name;
    }
    Mesh *frame = model_load(m->frame_model_name);
    ASSERT_NE(frame, nullptr);
    // The limits start inside out, so the first vertex replaces both.
    float lo = 1e9f, hi = -1e9f;
    for (Mesh *mesh = frame; mesh; mesh = mesh->next)
        for (int v = 0; v < mesh->vertex_count; v++) {
            // Frame vertices are relative to the frame's own position; adding it brings them into
            // the coordinates of the wheel positions used below.
            float z = mesh->positions[3 * v + 2] + m->frame_position[2];
            lo = std::fmin(lo, z);
            hi = std::fmax(hi, z);
        }
    // z grows towards the rear. The frame must start behind the front axle and end before the back
    // edge of the rear tyre.
    EXPECT_GT(lo, m->front_wheel.position[2]);
    EXPECT_LT(hi, m->rear_wheel.position[2] + m->rear_wheel.ring_radius + m->rear_wheel.tube_radius);
    // Guards against a frame that lies within the limits but is far too small: with axles 5 apart
    // it must be longer than 3.
    EXPECT_GT(hi - lo, 0.6f * (m->rear_wheel.position[2] - m->front_wheel.position[2]));
}

// A skin with a variant whose models are missing: each part model says
// which file it missed, and the bike takes its own skin for the group.
TEST_F(BikeData, MissingSkinVariantFallsBackToTheBikesOwnSkin) {
    const BikeModel *m = bike_model_find("crf450(2013)");
    // The variant is the word between the first two dashes of the skin, here "red", and it is
    // added to the part's model name. A skin in a subfolder gives a second place to look, so the
    // message names both.
    struct Case { const char *skin, *message; } cases[] = {
        {"@crf450v2013-red-team.png", "Warning: Can't load @crf450v2013_frame-red.qm"},
        {"@skins/crf450v2013-red-team.png",
         "Warning: Can't load @crf450v2013_frame-red.qm or @skins/crf450v2013_frame-red.qm"},
    };
    for (const Case &c : cases) {
        ConsoleCapture capture;
        Bike *b = bike_create(m->name, 0, "5", nullptr, nullptr, c.skin, nullptr);
        EXPECT_TRUE(capture.has(c.message)) << c.skin;
        expect_complete(b, c.skin);
        // The picture falls back along with the models, so the bike never mixes its own shapes
        // with the variant's paint.
        EXPECT_EQ(b->bike_texture, tex_load(m->bike_texture_name));
        EXPECT_EQ(b->frame_model, model_load(m->frame_model_name));
        EXPECT_EQ(b->swingarm_model, model_load(m->swingarm_model_name));
        bike_free(b);
    }
    // Wheels, gear and helmet each fall back on their own.
    ConsoleCapture capture;
    // The bike skin is null here, which keeps the bike's own group out of this check. The variant
    // read from the other three names is "no".
    Bike *b = bike_create(m->name, 0, "5", "@rider_body-no-such.png", "@rider_head-no-such.png", nullptr,
                          "@wheels-no-such.png");
    EXPECT_TRUE(capture.has("Warning: Can't load @front_wheel-no.qm"));
    EXPECT_TRUE(capture.has("Warning: Can't load @rider_body-no.qm"));
    EXPECT_TRUE(capture.has("Warning: Can't load @rider_head-no.qm"));
    // A gear skin without models is reported through the body alone; the plate and the
    // first-person body must add no lines.
    EXPECT_FALSE(capture.has("Warning: Can't load @rider_plate-no.qm")) << "the plate is missed quietly";
    EXPECT_FALSE(capture.has("Warning: Can't load @rider_body_fp-no.qm"));
    expect_complete(b, "default skins");
    EXPECT_EQ(b->wheels_texture, tex_load(m->wheels_texture_name));
    EXPECT_EQ(b->gear_texture, tex_load(m->body_texture_name));
    EXPECT_EQ(b->helmet_texture, tex_load(m->helmet_texture_name));
    bike_free(b);
}

// A variant found by name, first among the data, then beside the skin.
TEST_F(BikeData, SkinVariantModelsAreFoundByNameAndBesideTheSkin) {
    const BikeModel *m = bike_model_find("crf450(2013)");
    std::string frame;
    ASSERT_TRUE(test_stream_slurp(m->frame_model_name, &frame));
    // Both files get the frame's bytes, even the swingarm, because the checks look at which name
    // was found and not at the shape.
    test_write_file(home_data + "crf450v2013_frame-red.qm", frame);
    test_write_file(home_data + "skins/crf450v2013_swingarm-blue.qm", frame);
    // Comes after the writes and before the first lookup, so that the search starts afresh with
    // the new files in place.
    fs_reset_for_tests();
    ConsoleCapture capture;
    Mesh *red = bike_load_model_for_skin(m->frame_model_name, "@crf450v2013-red-team.png", 1);
    ASSERT_NE(red, nullptr);
    EXPECT_STREQ(mesh_name(red), "@crf450v2013_frame-red.qm");
    Mesh *blue = bike_load_model_for_skin(m->swingarm_model_name, "@skins/crf450v2013-blue-team.png", 1);
    ASSERT_NE(blue, nullptr);
    // The blue file exists only under skins/, so the first place looked in has nothing. The empty
    // complaints below show that such a miss is silent when the second place succeeds.
    EXPECT_STREQ(mesh_name(blue), "@skins/crf450v2013_swingarm-blue.qm");
    // One '-' only names no variant: the plain model.
    EXPECT_EQ(bike_load_model_for_skin(m->frame_model_name, "@crf450v2013-alt1.png", 1),
              model_load(m->frame_model_name));
    // Without a skin there is no variant to read, and the plain model is returned.
    EXPECT_EQ(bike_load_model_for_skin(m->frame_model_name, nullptr, 1), model_load(m->frame_model_name));
    EXPECT_TRUE(complaints(capture).empty());
    // Quiet when asked to be.
    EXPECT_EQ(bike_load_model_for_skin("@no_such_part.qm", nullptr, 0), nullptr);
    EXPECT_TRUE(complaints(capture).empty());
    // The same missing name with the last argument 1 must warn. It comes after the quiet call
    // because its line would make the check for no complaints fail.
    EXPECT_EQ(bike_load_model_for_skin("@no_such_part.qm", nullptr, 1), nullptr);
    EXPECT_TRUE(capture.has("Warning: Can't load @no_such_part.qm"));
}

}  // namespace
