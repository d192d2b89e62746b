// The built-in model table: list order, lookup and aliases, the shared and
// per-family values, the torque curves and their lookup, gear counting.
#include "sim/bike_models.h"
#include <gtest/gtest.h>
#include <cmath>

namespace {

// The list test compares entry i of this array with list[i], so a new, renamed or moved model has
// to change here at the same place. The loop there is bounded by BIKE_MODEL_COUNT, so the array
// needs at least that many names.
const char *const expected_order[] = {
    "crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)", "450sxf(2013)",
    "350sxf(2013)", "crf450(2011)", "kx450f(2011)", "rmz450(2011)", "yz450f(2011)",
    "450sxf(2011)", "350sxf(2011)", "250sx(2012)",  "cr250(2007)",  "kx250(2006)",
    "rm250(2008)",  "yz250(2012)",  "crf250(2013)", "kx250f(2013)", "rmz250(2013)",
    "yz250f(2013)", "250sxf(2013)", "crf250(2009)", "kx250f(2009)", "rmz250(2009)",
    "yz250f(2009)", "250sxf(2009)", "crf250(2008)", "kx250f(2008)", "rmz250(2008)",
    "yz250f(2008)", "cr125",        "kx125",        "rm125",        "yz125",
    "125sx",        "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)",
    "yz250f_se(2006)", "rs50cr",    "rs50kx",       "rs50rm",       "rs50yz"};

// A missing name is recorded as a test failure, but the caller still gets a model to read, so the
// rest of its checks run instead of dereferencing null. ASSERT_NE would not compile here, because
// gtest's fatal assertions return without a value and this function returns a reference.
const BikeModel &model(const char *name) {
    const BikeModel *m = bike_model_find(name);
    EXPECT_NE(m, nullptr) << name;
    // Static so that the returned reference outlives the call, and value-initialised so that a
    // failed lookup reads as zeroes rather than leftovers.
    static BikeModel empty{};
    return m ? *m : empty;
}

TEST(BikeModels, ListHoldsEveryModelInOrderAndEndsWithNull) {
    const BikeModel *const *list = bike_model_list();
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        // Fatal, unlike the checks after it, because the next lines dereference list[i].
        ASSERT_NE(list[i], nullptr) << i;
        EXPECT_STREQ(list[i]->name, expected_order[i]);
        // This compares pointers, not text: lookup must hand back the list's own entry. It also
        // keeps names unique, since two entries with one name could not both be the result of the
        // same search.
        EXPECT_EQ(bike_model_find(expected_order[i]), list[i]);
        // Both sides are compared as addresses, so engine_class has to point at the text held in
        // the same model. A model copied member by member would still point into its source and
        // fail here.
        EXPECT_EQ(list[i]->engine_class, list[i]->engine_class_text);
    }
    // The terminator sits just past the last model. The loops below that walk the list until a
    // null pointer depend on it.
    EXPECT_EQ(list[BIKE_MODEL_COUNT], nullptr);
}

TEST(BikeModels, FindIsExactAndOldNamesGoThroughTheAliasTable) {
    // A name without its year is not a model, even though the alias table knows it. Lookup does
    // not consult the aliases, so a caller with an old name has to resolve it first. Letter case
    // and a trailing space count as well, and empty or null names give null instead of crashing.
    EXPECT_EQ(bike_model_find("crf250"), nullptr);
    EXPECT_EQ(bike_model_find("CRF450(2013)"), nullptr);
    EXPECT_EQ(bike_model_find("crf450(2013) "), nullptr);
    EXPECT_EQ(bike_model_find(""), nullptr);
    EXPECT_EQ(bike_model_find(nullptr), nullptr);
    // A name with no alias comes back with the same text, whether it is a model (cr125) or not
    // (yz250, which is listed only as yz250(2012)). Resolving therefore does not prove that a
    // model exists, and the lookup after it can still return null.
    struct { const char *old_name, *name; } cases[] = {
        {"crf250", "crf250(2008)"}, {"kx250f", "kx250f(2008)"},
        {"rmz250", "rmz250(2008)"}, {"yz250f", "yz250f(2008)"},
        {"cr125", "cr125"}, {"crf250(2013)", "crf250(2013)"}, {"yz250", "yz250"}};
    for (auto &c : cases) {
        EXPECT_STREQ(bike_model_alias_resolve(c.old_name), c.name) << c.old_name;
    }
    // Every alias must lead to a real model. The loop covers the whole array, so a null end marker
    // in the table would fail here, as looking up null gives null.
    for (const BikeModelAlias &a : bike_model_aliases) EXPECT_NE(bike_model_find(a.name), nullptr);
}

// The rows sample the families and the places where they part. The 350sxf shares its chassis
// values with the 450s but has a smaller engine inertia, and its class changes from 450f in 2011
// to 250f in 2013 with nothing else in the row changing.
TEST(BikeModels, FamilyValues) {
    struct Case {
        const char *name, *engine_class;
        // In each row the second fork spring value lies 537.5752 above the first, for example
        // 913.8778 - 376.3026, so a change to one end of a range normally means moving the other.
        float frame_mass, fork_mass, fork_spring0, fork_spring1, fork_reb, swingarm_mass;
        float shock_spring0, shock_reb, engine_inertia, clutch_stiffness, clutch_damping, rider_mass;
    } cases[] = {
        {"crf450(2013)", "450f", 4.735f, 0.703125f, 376.3026f, 913.8778f, 32, 0.5025f, 2486.285f, 650, 0.008850098f, 7500, 0.75f, 5.46875f},
        {"450sxf(2011)", "450f", 4.735f, 0.703125f, 376.3026f, 913.8778f, 32, 0.5025f, 2486.285f, 650, 0.008850098f, 7500, 0.75f, 5.46875f},
        {"350sxf(2013)", "250f", 4.735f, 0.703125f, 376.3026f, 913.8778f, 32, 0.5025f, 2486.285f, 650, 0.006835938f, 7500, 0.75f, 5.46875f},
        {"350sxf(2011)", "450f", 4.735f, 0.703125f, 376.3026f, 913.8778f, 32, 0.5025f, 2486.285f, 650, 0.006835938f, 7500, 0.75f, 5.46875f},
        {"kx250(2006)", "250", 4.365625f, 0.75375f, 322.5451f, 860.1203f, 30, 0.589375f, 2083.104f, 600, 0.006835938f, 7500, 0.75f, 5.46875f},
        {"yz250f_se(2006)", "250f", 4.24f, 0.703125f, 335.9845f, 873.5597f, 30, 0.504375f, 2217.498f, 600, 0.004882812f, 7500, 0.75f, 4.6875f},
        {"250sxf(2009)", "250f", 4.24f, 0.703125f, 335.9845f, 873.5597f, 30, 0.504375f, 2217.498f, 600, 0.004882812f, 7500, 0.75f, 4.6875f},
        {"125sx", "125", 3.65375f, 0.7396875f, 322.5451f, 860.1203f, 30, 0.541875f, 1814.316f, 600, 0.004882812f, 7500, 0.75f, 4.6875f},
        {"rs50yz", "50", 3.34125f, 0.7396875f, 309.1057f, 846.6809f, 30, 0.541875f, 1814.316f, 600, 0.001193576f, 1200, 1.0f, 4.6875f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BikeModel &m = model(c.name);
        EXPECT_STREQ(m.engine_class, c.engine_class);
        // EXPECT_FLOAT_EQ allows only 4 units in the last place, so the expected values need full
        // float precision; a figure rounded to three or four digits would fail.
        EXPECT_FLOAT_EQ(m.frame_mass, c.frame_mass);
        EXPECT_FLOAT_EQ(m.fork_mass, c.fork_mass);
        EXPECT_FLOAT_EQ(m.fork_spring_range[0], c.fork_spring0);
        EXPECT_FLOAT_EQ(m.fork_spring_range[1], c.fork_spring1);
        // Compression damping, here and for the shock below, is a literal rather than a column
        // because all the rows share it; only rebound damping differs between them.
        EXPECT_FLOAT_EQ(m.fork_compression_damping, 60);
        EXPECT_FLOAT_EQ(m.fork_rebound_damping, c.fork_reb);
        EXPECT_FLOAT_EQ(m.swingarm_mass, c.swingarm_mass);
        EXPECT_FLOAT_EQ(m.shock_spring_range[0], c.shock_spring0);
        EXPECT_FLOAT_EQ(m.shock_compression_damping, 800);
        EXPECT_FLOAT_EQ(m.shock_rebound_damping, c.shock_reb);
        EXPECT_FLOAT_EQ(m.engine_inertia, c.engine_inertia);
        EXPECT_FLOAT_EQ(m.clutch_stiffness, c.clutch_stiffness);
        EXPECT_FLOAT_EQ(m.clutch_damping, c.clutch_damping);
        EXPECT_FLOAT_EQ(m.rider_mass, c.rider_mass);
    }
}

TEST(BikeModels, SharedGeometryIsTheSameForEveryModel) {
    for (const BikeModel *const *p = bike_model_list(); *p; p++) {
        const BikeModel &m = **p;
        SCOPED_TRACE(m.name);
        EXPECT_FLOAT_EQ(m.front_wheel.position[2], 1.11f);
        // Only the sum, the wheel's outer radius, is fixed here. Ring and tube may trade size
        // between them as long as it stays the same.
        EXPECT_FLOAT_EQ(m.front_wheel.ring_radius + m.front_wheel.tube_radius, 1.1666666f);
        EXPECT_FLOAT_EQ(m.rear_wheel.position[2], 6);
        EXPECT_FLOAT_EQ(m.rear_wheel.hub_mass, 0.3125f);
        EXPECT_FLOAT_EQ(m.swingarm_pivot[1], 1.58f);
        EXPECT_FLOAT_EQ(m.fork_air_gap_range[0], 0.4166667f);
        EXPECT_FLOAT_EQ(m.shock_preload_range[1], 0.0275f);
        EXPECT_FLOAT_EQ(m.rider_position[1], 4.5f);
        EXPECT_FLOAT_EQ(m.left_grip[0], -1.097f);
        EXPECT_FLOAT_EQ(m.right_grip[0], 1.097f);
        EXPECT_FLOAT_EQ(m.left_hip[2], m.right_hip[2]);
        EXPECT_FLOAT_EQ(m.left_peg[0], -0.6f);
        EXPECT_FLOAT_EQ(m.shin_length, 1.701f);
        // The centres are a flat array with three floats to a bone, so 4 * 3 + 1 is the y of bone
        // 4, and index 29 below, 9 * 3 + 2, is the z of bone 9.
        EXPECT_FLOAT_EQ(m.rider_bone_centres[4 * 3 + 1], -2.208f);
        EXPECT_FLOAT_EQ(m.rider_bone_centres[29], 0);
        EXPECT_STREQ(m.frame_shape_name, "@generic_frame.shp");
        EXPECT_STREQ(m.rider_shape_name, "@generic_rider.shp");
        EXPECT_STREQ(m.helmet_texture_name, "@rider_head.png");
    }
}

TEST(BikeModels, AssetNamesCarryTheModelsAssetBase) {
    const BikeModel &m = model("crf450(2013)");
    // names and expected are paired by position, so an entry added to one needs its partner at the
    // same index in the other, and the loop's count of 23 has to follow.
    const char *names[] = {m.frame_model_name, m.frame_shape_name, m.bike_texture_name,
        m.fork_upper_model_name, m.fork_upper_shape_name, m.fork_lower_model_name,
        m.fork_lower_shape_name, m.swingarm_model_name, m.swingarm_shape_name,
        m.front_wheel_model_name, m.front_wheel_shape_name, m.rear_wheel_model_name,
        m.rear_wheel_shape_name, m.wheels_texture_name, m.head_model_name,
        m.helmet_texture_name, m.body_model_name, m.body_fp_model_name, m.rider_shape_name,
        m.body_texture_name, m.side_plates_model_name, m.front_plate_model_name,
        m.rider_plate_model_name};
    // Only the frame, fork, swingarm, bike texture, side plates and front plate carry the model's
    // own base. The collision shapes, wheels and rider parts have common names.
    const char *expected[] = {"@crf450v2013_frame.qm", "@generic_frame.shp", "@crf450v2013.png",
        "@crf450v2013_fork_upper.qm", "@generic_fork_upper.shp", "@crf450v2013_fork_lower.qm",
        "@generic_fork_lower.shp", "@crf450v2013_swingarm.qm", "@generic_swingarm.shp",
        "@front_wheel.qm", "@front_wheel.shp", "@rear_wheel.qm", "@rear_wheel.shp", "@wheels.png",
        "@rider_head.qm", "@rider_head.png", "@rider_body.qm", "@rider_body_fp.qm",
        "@generic_rider.shp", "@rider_body.png", "@crf450v2013_side_plates.qm",
        "@crf450v2013_front_plate.qm", "@rider_plate.qm"};
    for (int i = 0; i < 23; i++) EXPECT_STREQ(names[i], expected[i]) << i;

    // The 50 cc bikes borrow the 125 parts; the special edition only its texture.
    EXPECT_STREQ(model("rs50rm").frame_model_name, "@rm125_frame.qm");
    EXPECT_STREQ(model("rs50rm").bike_texture_name, "@rm125.png");
    EXPECT_STREQ(model("yz250f_se(2006)").swingarm_model_name, "@yz250f_swingarm.qm");
    EXPECT_STREQ(model("yz250f_se(2006)").bike_texture_name, "@yz250f_se.png");
    // A part can come from another year's base, here v2010 on a 2013 bike, so asset names cannot
    // be worked out from the model's name.
    EXPECT_STREQ(model("crf250(2013)").front_plate_model_name, "@crf250v2010_front_plate.qm");
}

TEST(BikeModels, GearingAndShiftPoints) {
    struct Case {
        const char *name;
        // A sixth ratio of -1 marks a gear the bike does not have. The rows with -1 expect five
        // gears from the gear count and the others six.
        float primary, countershaft, rear, first, fifth, sixth;
        int gears;
        // In every row down < up < limit, so the upshift comes before the limiter cuts in, and the
        // gap between the shift points keeps a gearbox from hunting.
        float down, up, limit;
    } cases[] = {
        {"crf450(2013)", 2.73913f, 13, 48, 1.8f, 0.9090909f, -1, 5, 6000, 10500, 12000},
        {"450sxf(2011)", 2.551724f, 14, 52, 2.125f, 0.9230769f, -1, 5, 6000, 10500, 12000},
        {"cr250(2007)", 3, 13, 49, 1.8f, 0.8695652f, -1, 5, 6000, 9000, 10500},
        {"250sxf(2013)", 3.041667f, 13, 50, 2.461539f, 1.190476f, 1.090909f, 6, 8000, 12500, 13250},
        {"kx125", 3.2f, 13, 51, 2.384615f, 1.125f, 1, 6, 9400, 12000, 12750},
        {"rm125", 3.368421f, 12, 50, 2.071429f, 1.052632f, 0.95f, 6, 9400, 12000, 13750},
        {"rs50rm", 3.714286f, 12, 55, 3.090909f, 1.045455f, 0.9565217f, 6, 9400, 12000, 13750},
        {"rs50yz", 3.714286f, 12, 55, 3.090909f, 1.045455f, 0.9565217f, 6, 9400, 12000, 12750},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BikeModel &m = model(c.name);
        EXPECT_FLOAT_EQ(m.primary_ratio, c.primary);
        EXPECT_FLOAT_EQ(m.countershaft_teeth, c.countershaft);
        EXPECT_FLOAT_EQ(m.rear_sprocket_teeth, c.rear);
        EXPECT_FLOAT_EQ(m.gear_ratios[0], c.first);
        EXPECT_FLOAT_EQ(m.gear_ratios[4], c.fifth);
        EXPECT_FLOAT_EQ(m.gear_ratios[5], c.sixth);
        EXPECT_EQ(bike_model_gear_count(&m), c.gears);
        EXPECT_FLOAT_EQ(m.downshift_rpm, c.down);
        EXPECT_FLOAT_EQ(m.upshift_rpm, c.up);
        EXPECT_FLOAT_EQ(m.rev_limit_rpm, c.limit);
    }
    int five = 0;
    // Each comparison adds 0 or 1, so the total moves when a model is added or when a sixth ratio
    // is filled in or removed.
    for (const BikeModel *const *p = bike_model_list(); *p; p++) five += bike_model_gear_count(*p) == 5;
    EXPECT_EQ(five, 35);  // all but the two 250sxf, four 125s and four 50s
}

// Point i of a curve stands for i * 500 rpm, so index 14 is 7000 rpm and index 49, the last one
// checked, is 24500 rpm. For the crf450(2013) the zero at index 24 falls at 12000 rpm, the same as
// its rev limit.
TEST(BikeModels, GivenTorqueRowsAreKeptExactly) {
    const BikeModel &crf = model("crf450(2013)");
    EXPECT_FLOAT_EQ(crf.full_throttle_torque[14], 31);
    EXPECT_FLOAT_EQ(crf.full_throttle_torque[23], 14.4f);
    EXPECT_FLOAT_EQ(crf.full_throttle_torque[24], 0);
    EXPECT_FLOAT_EQ(crf.full_throttle_torque[49], -34);
    const BikeModel &sx = model("250sx(2012)");
    EXPECT_FLOAT_EQ(sx.full_throttle_torque[4], 7.5f);
    EXPECT_FLOAT_EQ(sx.full_throttle_torque[16], 32.5828f);
    EXPECT_FLOAT_EQ(sx.full_throttle_torque[22], -10);
    EXPECT_FLOAT_EQ(sx.full_throttle_torque[49], -23.5f);
    const BikeModel &crf250 = model("crf250(2013)");
    EXPECT_FLOAT_EQ(crf250.full_throttle_torque[18], 18.65f);
    EXPECT_FLOAT_EQ(crf250.full_throttle_torque[28], 0);
    EXPECT_FLOAT_EQ(crf250.full_throttle_torque[29], -13.5f);
    const BikeModel &cr = model("cr125");
    EXPECT_FLOAT_EQ(cr.full_throttle_torque[25], 2.1008f);
    EXPECT_FLOAT_EQ(cr.full_throttle_torque[27], 0);
    EXPECT_FLOAT_EQ(cr.full_throttle_torque[28], -1);
    EXPECT_FLOAT_EQ(cr.full_throttle_torque[49], -11);
    // The four 50s share these values. Their flat low end is 1 over the first ten points, 0 to
    // 4500 rpm, where the common shape tested further down holds 5 over the first five.
    for (const char *n : {"rs50cr", "rs50kx", "rs50rm", "rs50yz"}) {
        SCOPED_TRACE(n);
        const BikeModel &m = model(n);
        for (int i = 0; i < 10; i++) EXPECT_FLOAT_EQ(m.full_throttle_torque[i], 1);
        EXPECT_FLOAT_EQ(m.full_throttle_torque[19], 4.3123f);
        EXPECT_FLOAT_EQ(m.full_throttle_torque[27], 0);
        EXPECT_FLOAT_EQ(m.full_throttle_torque[49], -5.5f);
    }
}

TEST(BikeModels, ClosedThrottleCurvesByEngineType) {
    // From index 4 on, the crf450, 350sxf, kx250f and yz125 points follow 1 - i / 2 in integer
    // division: 4 and 5 give -1, 6 gives -2, 49 gives -23. The cr250 drags less at 14 (-3.33
    // instead of -6) but is on the same line by 22. The rs50kx has half of it at 22, 24 and 49:
    // -5, -5.5 and -11.5.
    struct Case { const char *name; int index; float value; } cases[] = {
        {"crf450(2013)", 0, 2}, {"crf450(2013)", 3, 0}, {"crf450(2013)", 4, -1},
        {"crf450(2013)", 5, -1}, {"crf450(2013)", 6, -2}, {"350sxf(2011)", 48, -23},
        {"kx250f(2007)", 49, -23}, {"cr250(2007)", 14, -3.33f}, {"cr250(2007)", 22, -10},
        {"cr250(2007)", 23, -10}, {"yz125", 24, -11}, {"yz125", 49, -23},
        {"rs50kx", 15, -1.835f}, {"rs50kx", 22, -5}, {"rs50kx", 24, -5.5f}, {"rs50kx", 49, -11.5f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(model(c.name).closed_throttle_torque[c.index], c.value) << c.name << " " << c.index;
}

// Every curve of the common shape: flat low down, its listed peak as the
// highest point, zero at the cut-off and a falling tail beyond.
TEST(BikeModels, EveryFullThrottleCurveHasTheCommonShape) {
    struct Peak { const char *name; float torque, rpm, cutoff; } peaks[] = {
        {"kx450f(2013)", 31.2f, 7000, 12000}, {"350sxf(2013)", 27.1f, 8500, 13500},
        {"crf450(2011)", 34.6f, 6500, 12000}, {"450sxf(2011)", 35.4f, 7500, 12500},
        {"cr250(2007)", 32.84321f, 7500, 10500}, {"yz250(2012)", 29.90203f, 7500, 10500},
        {"250sxf(2013)", 18.87f, 8500, 14000}, {"crf250(2008)", 19.1f, 9500, 13500},
        {"yz250f_se(2006)", 18.3f, 8000, 13500}, {"rm125", 16.50664f, 10500, 14000},
        {"125sx", 17.407f, 10500, 13000}, {"kx125", 16.80676f, 9500, 13000},
    };
    for (const Peak &p : peaks) {
        SCOPED_TRACE(p.name);
        const BikeModel &m = model(p.name);
        const float *t = m.full_throttle_torque;
        // Turns rpm into a curve index, so peaks and cut-offs have to be multiples of 500. For the
        // kx450f(2013), 7000 gives 14 and 12000 gives 24.
        int pk = (int)(p.rpm / 500), cut = (int)(p.cutoff / 500);
        EXPECT_FLOAT_EQ(t[pk], p.torque);
        EXPECT_FLOAT_EQ(t[cut], 0);
        for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
            // Strictly below everywhere else, so the peak is a single point and not a plateau.
            if (i != pk) {
                EXPECT_LT(t[i], p.torque) << i;
            }
            if (i < cut) {
                EXPECT_GT(t[i], 0) << i;
            }
            // The two points just after the cut-off are exempt from being negative, so a curve may
            // stay at zero there. The falling check below still keeps them from rising above zero.
            if (i > cut + 2) {
                EXPECT_LT(t[i], 0) << i;
            }
        }
        for (int i = 0; i <= 4; i++) EXPECT_FLOAT_EQ(t[i], 5) << i;
        // Equal neighbours pass in both directions, so flat stretches are allowed on the way up
        // and down. The second loop stops one short of the end because it reads t[i + 1].
        for (int i = 4; i < pk; i++) EXPECT_LE(t[i], t[i + 1]) << i;
        for (int i = pk; i < BIKE_TORQUE_POINTS - 1; i++) EXPECT_GE(t[i], t[i + 1]) << i;
    }
}

TEST(BikeModels, TorqueLookupInterpolatesAndHoldsTheEnds) {
    const BikeModel &m = model("crf450(2013)");
    // The lookup interpolates between neighbouring points and blends the closed and full curves by
    // throttle. At 7000 rpm and half throttle, closed is -6 and full 31, giving 12.5. At 24250 rpm
    // the result is midway between points 48 and 49. Outside 0 to 24500 rpm the end points hold,
    // and the 1e30 cases require clamping before any conversion to an integer index, since
    // converting a float that large is undefined.
    struct Case { float rpm, throttle, expected; } cases[] = {
        {0, 0, 2},          {0, 1, 5},           {-1000, 1, 5},       {-1e30f, 0.5f, 3.5f},
        {750, 0, 1.5f},     {1500, 0, 0},        {7000, 1, 31},       {7250, 1, 30.95f},
        {7000, 0.5f, 12.5f},   {24500, 1, -34},     {24500, 0, -23},     {30000, 1, -34},
        {1e30f, 0, -23},    {24250, 1, -33.5f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(bike_model_torque(&m, c.rpm, c.throttle), c.expected, 1e-4f)
            << c.rpm << " rpm, throttle " << c.throttle;
    // NaN fails every ordered comparison, so it can slip through a clamp written the wrong way
    // round and become a garbage index. The lookup has to treat it as the low end, which is 5 at
    // full throttle.
    float nan_rpm = bike_model_torque(&m, std::nanf(""), 1);
    EXPECT_FLOAT_EQ(nan_rpm, 5);
    EXPECT_FLOAT_EQ(bike_model_torque(&m, INFINITY, 1), -34);
}

}  // namespace
