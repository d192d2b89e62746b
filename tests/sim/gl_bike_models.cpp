// A bike of the generated data drawn with the model renderer on Mesa
// (Xvfb): its rigid parts from their bodies, the rider's skinned body posed
// onto grips and pegs, the helmet and the number plates. The frame must
// fill a sensible part of the picture with the bike's own colours and the
// rider above it. With KV_BIKE_SHOT set, the pictures are written there
// (a prefix; the bike and the view are appended) to be looked at.
#include "core/files.h"
#include "core/font.h"
#include "core/image_png.h"
#include "core/model.h"
#include "core/texture.h"
#include "shell/options.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "tests/support/console.h"
#include "tests/support/files.h"
#include "tests/support/gl_context.h"
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// Renders a bike as the physics bodies hold it and measures the picture instead of comparing it
// with a stored one. The fixture needs the generated data, a GL window and a physics world before
// a bike can be created. draw_bike then reads the bodies' transforms, has the rider's bones worked
// out from joint points on them, and returns the pixels. coverage reduces those to shares and
// extents, which the test holds against bounds for each view. The clear colour in draw_bike and
// the sky test in coverage describe one colour and must change together.
const int W = 480, H = 360;
const std::string game_dir = std::string(KV_GAME_DIR) + "/";

struct V {
    float x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Divides by the length, so a zero vector gives no usable direction; callers must pass points that
// differ.
V unit(V a) { return a * (1 / std::sqrt(dot(a, a))); }
V world_point(dBodyID b, const float p[3]) {
    dVector3 out;
    dBodyGetRelPointPos(b, p[0], p[1], p[2], out);
    return {(float)out[0], (float)out[1], (float)out[2]};
}

// The middle joint of a two-bone limb from root r to end e, bent towards
// the pole.
V two_bone(V r, float a, V e, float b, V pole) {
    float d = std::sqrt(dot(e - r, e - r));
    V u = (e - r) * (1 / d);
    // Capping the reach at 95% of the two lengths keeps a slight bend in a stretched limb. With a
    // = b = 1 and the end 3 away, d becomes 1.9. u was taken from the true distance beforehand, so
    // it stays a unit vector.
    d = std::fmin(d, 0.95f * (a + b));
    // By the law of cosines x is how far along u the joint lies and h how far off that line. With
    // a = b = 1 and d = 1.2, x is 0.6 and h is 0.8, so the joint is exactly a from r. The fmax
    // keeps rounding or an impossible triangle from giving the root of a negative number.
    float x = (a * a + d * d - b * b) / (2 * d), h = std::sqrt(std::fmax(a * a - x * x, 0.0f));
    V p = pole - r;
    // Only the part of the pole direction square to the limb counts, so a pole on the line from r
    // to e leaves no direction to bend in.
    p = unit(p - u * dot(p, u));
    return r + u * x + p * h;
}

// Bone g takes three floats in t and nine in rot, with the three axes stored as rows; bone 2
// starts at t[6] and rot[18].
void set_bone(float *t, float *rot, int g, V at, V row0, V row1, V row2) {
    const V rows[3] = {row0, row1, row2};
    t[3 * g] = at.x, t[3 * g + 1] = at.y, t[3 * g + 2] = at.z;
    for (int k = 0; k < 3; k++) rot[9 * g + 3 * k] = rows[k].x, rot[9 * g + 3 * k + 1] = rows[k].y,
                                  rot[9 * g + 3 * k + 2] = rows[k].z;
}

// The rider's nine bones: hands on the grips, feet on the pegs.
void rider_pose(const Bike *b, float t[27], float rot[81]) {
    const BikeModel &m = b->model;
    dBodyID rider = b->bodies[BODY_RIDER], steer = b->bodies[BODY_STEERING], frame = b->bodies[BODY_FRAME];
    V s[2] = {world_point(rider, m.left_shoulder), world_point(rider, m.right_shoulder)};
    V gr[2] = {world_point(steer, m.left_grip), world_point(steer, m.right_grip)};
    V hip[2] = {world_point(rider, m.left_hip), world_point(rider, m.right_hip)};
    V foot[2] = {world_point(frame, m.left_peg), world_point(frame, m.right_peg)};
    // The spine direction comes from the left side's points with x set to zero, so it lies in the
    // model's middle plane.
    V spine = {0, m.left_shoulder[1] - m.left_hip[1], m.left_shoulder[2] - m.left_hip[2]};
    V g = gr[1] - gr[0], h = hip[1] - hip[0];
    for (int k = 0; k < 2; k++) {
        const float *sh = k ? m.right_shoulder : m.left_shoulder, *hp = k ? m.right_hip : m.left_hip;
        const float side = k ? 1.0f : -1.0f;
        // The elbows bend outwards, down and to the rear, pushed further out by the grip-to-grip
        // vector; the knee poles below lie to the front instead, at smaller z.
        const float elbow_pole[3] = {sh[0] + side * 0.5f, sh[1] - 1, sh[2] + 2};
        V elbow = two_bone(s[k], m.upper_arm_length, gr[k], m.forearm_length,
                           world_point(rider, elbow_pole) + g * side);
        const float knee_pole[3] = {hp[0] + side * 0.5f, hp[1], hp[2] - 2};
        V knee = two_bone(hip[k], m.thigh_length, foot[k], m.shin_length, world_point(rider, knee_pole));
        // Row 0 runs from left to right along both arms: from grip to elbow on the left, from
        // elbow to grip on the right. The upper arms follow the same rule.
        V f0 = k ? unit(gr[1] - elbow) : unit(elbow - gr[0]);
        V f1 = unit(cross(g * side, f0));
        set_bone(t, rot, k, elbow, f0, f1, cross(f0, f1));
        V u0 = k ? unit(elbow - s[1]) : unit(s[0] - elbow), u2 = unit(cross(u0, spine));
        set_bone(t, rot, 2 + k, s[k], u0, cross(u2, u0), u2);
        // For the legs it is row 1 that follows the bone, upwards from foot to knee and from knee
        // to hip. Crossing with the hip-to-hip vector gives the second axis, and a last cross
        // product completes the right-handed set.
        V n1 = unit(knee - foot[k]), n2 = unit(cross(h, n1));
        set_bone(t, rot, 4 + k, knee, cross(n1, n2), n1, n2);
        V t1 = unit(hip[k] - knee), t2 = unit(cross(h, t1));
        set_bone(t, rot, 6 + k, hip[k], cross(t1, t2), t1, t2);
    }
    const float hc[3] = {0, m.left_hip[1], m.left_hip[2]}, sc[3] = {0, m.left_shoulder[1], m.left_shoulder[2]};
    V hips = world_point(rider, hc), b1 = unit(world_point(rider, sc) - hips), b0 = {1, 0, 0};
    // Slots 0 to 7 hold forearms, upper arms, shins and thighs, left before right; the torso comes
    // last, placed midway between the hips.
    set_bone(t, rot, 8, hips, b0, b1, cross(b0, b1));
}

struct GlBikeModels : ::testing::Test {
    TestFolder home;
    void SetUp() override {
        struct stat st;
        if (stat((game_dir + "zzzz.saf").c_str(), &st) != 0) GTEST_SKIP() << "no generated data in " << game_dir;
        ASSERT_NE(test_gl_window(W, H), nullptr);
        test_use_roots(home.path + "xdg", game_dir);
        options_reset();
        shaders_active = 0;
        font_load_all();  // the race numbers are drawn with the numbers font
        physics_world_create();
    }
    void TearDown() override {
        // SetUp may have stopped before the physics world existed, so a skipped or fatally failed
        // test must not go on to destroy it.
        if (HasFatalFailure() || IsSkipped()) return;
        physics_world_destroy();
        model_reset_for_tests();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
};

void look_at(V eye, V target) {
    // A view straight up or down would make the cross product with the up vector zero, so eye and
    // target must not lie on one vertical line.
    V f = unit(target - eye), s = unit(cross(f, {0, 1, 0})), u = cross(s, f);
    const GLfloat m[16] = {s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glTranslatef(-eye.x, -eye.y, -eye.z);
}

void draw_rigid(Mesh *model, dBodyID body, const float camera[3]) {
    if (!model) return;
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    float pos[3], rot[9];
    GLfloat m[16] = {0};
    for (int i = 0; i < 3; i++) {
        pos[i] = (float)p[i];
        for (int j = 0; j < 3; j++) {
            // ODE pads each row of its rotation to four numbers, while rot is packed and GL wants
            // columns first. Row 1, column 2 is therefore r[6], rot[5] and m[9].
            rot[3 * i + j] = (float)r[4 * i + j];
            m[4 * j + i] = rot[3 * i + j];
        }
    }
    m[15] = 1;
    glPushMatrix();
    glTranslatef(pos[0], pos[1], pos[2]);
    glMultMatrixf(m);
    model_draw(model, camera, pos, rot);
    glPopMatrix();
}

// One view of the bike: parts, rider, helmet, then the number plates.
std::vector<unsigned char> draw_bike(Bike *b, V eye, V target) {
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The 35 degrees are the full vertical angle, halved by dividing by 360 instead of 180. t
    // comes to about 0.158, and the sides to about 0.21 at 480 by 360.
    const float n = 0.5f, t = n * std::tan(35 * (float)M_PI / 360);
    glFrustum(-t * W / H, t * W / H, -t, t, n, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    look_at(eye, target);
    glClearColor(0.62f, 0.76f, 0.92f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    const GLfloat sun[4] = {0.4f, 1, 0.5f, 0}, ambient[4] = {0.45f, 0.45f, 0.45f, 1}, diffuse[4] = {0.75f, 0.75f, 0.7f, 1};
    const GLfloat white[4] = {1, 1, 1, 1};
    // GL transforms a light position by the modelview matrix of the moment, so setting it after
    // look_at fixes the sun in the world for both views. The zero in the fourth place makes it a
    // direction.
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const float camera[3] = {eye.x, eye.y, eye.z};
    dBodyID *bodies = b->bodies;

    glBindTexture(GL_TEXTURE_2D, b->bike_texture);
    draw_rigid(b->frame_model, bodies[BODY_FRAME], camera);
    draw_rigid(b->fork_upper_model, bodies[BODY_STEERING], camera);
    draw_rigid(b->fork_lower_model, bodies[BODY_FORK_LOWER], camera);
    draw_rigid(b->swingarm_model, bodies[BODY_SWINGARM], camera);
    glBindTexture(GL_TEXTURE_2D, b->wheels_texture);
    draw_rigid(b->front_wheel_model, bodies[BODY_FRONT_WHEEL], camera);
    draw_rigid(b->rear_wheel_model, bodies[BODY_REAR_WHEEL], camera);

    float t_bones[27], r_bones[81], rider_pos[3], rider_rot[9];
    rider_pose(b, t_bones, r_bones);
    const dReal *rp = dBodyGetPosition(bodies[BODY_RIDER]), *rr = dBodyGetRotation(bodies[BODY_RIDER]);
    for (int i = 0; i < 3; i++) {
        rider_pos[i] = (float)rp[i];
        for (int j = 0; j < 3; j++) rider_rot[3 * i + j] = (float)rr[4 * i + j];
    }
    glBindTexture(GL_TEXTURE_2D, b->gear_texture);
    // The bones are already in world coordinates, so the body is drawn under the view matrix
    // alone, with no body transform pushed as in draw_rigid.
    model_draw_lit(b->body_model, camera, rider_pos, rider_rot, b->model.rider_bone_centres, t_bones, r_bones, 9);
    glBindTexture(GL_TEXTURE_2D, b->helmet_texture);
    V head = world_point(bodies[BODY_RIDER], b->model.head_point);
    glPushMatrix();
    glTranslatef(head.x, head.y, head.z);
    const float head_pos[3] = {head.x, head.y, head.z}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The helmet follows the head point but takes no rotation from the rider's body.
    model_draw(b->head_model, camera, head_pos, identity);
    glPopMatrix();
    glBindTexture(GL_TEXTURE_2D, b->number_plate_texture);
    draw_rigid(b->front_plate_model, bodies[BODY_STEERING], camera);
    draw_rigid(b->side_plates_model, bodies[BODY_FRAME], camera);
    model_draw_lit(b->rider_plate_model, camera, rider_pos, rider_rot, b->model.rider_bone_centres, t_bones, r_bones,
                   9);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glFinish();
    return test_gl_read_rgb(0, 0, W, H);
}

void save(const std::vector<unsigned char> &px, const char *ending) {
    // An unset or empty variable writes nothing. A prefix of shots/a gives names such as
    // shots/a-crf450-side.png.
    const char *prefix = getenv("KV_BIKE_SHOT");
    if (prefix && *prefix) image_write_png_rgb_flipped((std::string(prefix) + ending).c_str(), px.data(), W, H);
}

// What the picture holds: the share of pixels that are not sky, the
// share of those in the bike's colour, and the rows the drawing spans.
struct Coverage {
    float drawn, coloured;
    int top, bottom, left, right;
};
Coverage coverage(const std::vector<unsigned char> &px, bool (*colour)(const unsigned char *)) {
    // The limits start inside out so that the first drawn pixel sets all four. Row 0 is the bottom
    // of the picture, so top is the largest y. An empty picture keeps these values and gives a
    // negative width, which fails the test's lower bound.
    Coverage c = {0, 0, -1, H, W, -1};
    int drawn = 0, coloured = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const unsigned char *p = &px[3 * ((size_t)y * W + x)];
            // The clear colour 0.62, 0.76, 0.92 times 255 rounds to 158, 194, 235. Each channel
            // may be off by up to 3, and all three must match for a pixel to count as sky.
            bool sky = std::abs(p[0] - 158) < 4 && std::abs(p[1] - 194) < 4 && std::abs(p[2] - 235) < 4;
            if (sky) continue;
            drawn++;
            if (colour(p)) coloured++;
            c.top = std::max(c.top, y), c.bottom = std::min(c.bottom, y);
            c.left = std::min(c.left, x), c.right = std::max(c.right, x);
        }
    c.drawn = (float)drawn / (W * H);
    c.coloured = drawn ? (float)coloured / drawn : 0;
    return c;
}

// Low green and blue keep orange out: 180, 40, 30 passes, but 230, 120, 20 does not.
bool reddish(const unsigned char *p) { return p[0] > 110 && p[1] < 70 && p[2] < 70; }
// Green must lead red by more than 30, which shuts out yellow: 60, 150, 40 passes, 130, 150, 40
// does not.
bool greenish(const unsigned char *p) { return p[1] > 100 && p[0] < p[1] - 30 && p[2] < 70; }

TEST_F(GlBikeModels, BikesWithTheirRidersDrawFromTheSideAndFromAhead) {
    struct Bikes {
        const char *model, *gear, *helmet, *bike, *wheels, *name;
        bool (*colour)(const unsigned char *);
    } bikes[] = {
        {"crf450(2013)", nullptr, nullptr, nullptr, nullptr, "crf450", reddish},
        {"kx125", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx125-alt1.png", "@wheels-alt1.png", "kx125",
         greenish},
    };
    const V middle = {0, 2.7f, 3.5f};
    // Both eyes stand about 13 units from the middle point, so the front view's lower minimum
    // width allows for the bike being seen nearly end on. The side view must span between 216 and
    // 456 of the 480 columns.
    struct View { const char *ending; V eye; float min_width, max_width; } views[] = {
        {"-side.png", {13, 3.8f, 3.0f}, 0.45f, 0.95f},
        {"-front.png", {-6, 4.6f, -7.5f}, 0.25f, 0.9f},
    };
    for (const Bikes &k : bikes) {
        // The capture has to start before the bike is created, so that warnings from loading are
        // checked along with those from drawing.
        ConsoleCapture capture;
        Bike *b = bike_create(k.model, 0, "23", k.gear, k.helmet, k.bike, k.wheels);
        ASSERT_NE(b, nullptr);
        // draw_bike hands this model straight to the renderer, without the null check that
        // draw_rigid makes for the rigid parts.
        ASSERT_NE(b->body_model, nullptr);
        for (const View &v : views) {
            std::vector<unsigned char> px = draw_bike(b, v.eye, middle);
            save(px, (std::string("-") + k.name + v.ending).c_str());
            Coverage c = coverage(px, k.colour);
            // Of 172800 pixels, more than 13824 and fewer than 103680 must differ from the sky.
            EXPECT_GT(c.drawn, 0.08f) << k.name << v.ending;
            EXPECT_LT(c.drawn, 0.6f) << k.name << v.ending;
            // This share is of the drawn pixels, not of the whole picture, so it does not depend
            // on how large the bike appears.
            EXPECT_GT(c.coloured, 0.03f) << k.name << v.ending << ": the maker's colour shows";
            // Nothing cut off at the picture's edges: the bike stands inside it.
            EXPECT_GT(c.bottom, 0);
            EXPECT_LT(c.top, H - 1);
            float width = (float)(c.right - c.left) / W;
            EXPECT_GT(width, v.min_width) << k.name << v.ending;
            EXPECT_LT(width, v.max_width) << k.name << v.ending;
        }
        for (const std::string &l : capture.lines()) EXPECT_EQ(l.find("Warning"), std::string::npos) << l;
        // Each bike is freed before the next is created, and before TearDown destroys the physics
        // world.
        bike_free(b);
    }
}

}  // namespace
