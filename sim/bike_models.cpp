// The built-in motorcycles. Each is one row of what sets it apart (name,
// class, asset base, gearing, torque peak and cut-off) plus the values of its
// engine family; the full records are assembled once on first use and never
// written again.
#include "sim/bike_models.h"
#include <cmath>
#include <cstring>

namespace {

// Expands the compact rows of model_rows, together with the family_values entry each row names,
// into complete BikeModel records, and answers lookups and torque queries on them. model_table
// builds all records on the first call that needs them, and the pointers handed out afterwards
// point into that one table and stay valid. A torque curve is either copied from a measured table
// or generated from the row's peak and cut-off. Old short names have to go through
// bike_model_alias_resolve before bike_model_find, which knows only the names in the rows. The
// order of these enumerators is the index into family_values.
enum Family { FAMILY_450F, FAMILY_350F, FAMILY_250, FAMILY_250F, FAMILY_125, FAMILY_50 };

// A row of the model list. The asset names are spelled out from the asset
// base B at compile time.
struct ModelRow {
    // The key that bike_model_find compares exactly, so it must be unique; with two equal names
    // only the first would be found.
    const char *name;
    // Independent of the family: the two 350sxf rows share FAMILY_350F, yet one is in class 250f
    // and the other in 450f.
    const char *engine_class;
    Family family;
    // model_build picks these by position, so the order here, in KV_ASSETS and there must match.
    const char *assets[6];  // frame, fork upper, fork lower, swingarm, side plates, front plate
    const char *texture;
    float primary;
    float countershaft, rear_sprocket;
    // Ratios fall from the first gear on. A slot that is not above zero means the gear is absent
    // and must come after the present ones, because counting stops at the first such slot.
    float gears[BIKE_GEARS];
    // These three only feed torque_curve_shape. In a row that has a measured curve they have no
    // effect, so editing them there does not change the engine.
    float peak_torque, peak_rpm, cutoff_rpm;
    float downshift_rpm, upshift_rpm, rev_limit_rpm;
    const float *full_throttle;  // a measured curve, or null for the family shape
};

// Works by joining adjacent string literals, so B must itself be a literal: "cr125" gives
// "@cr125_frame.qm" and so on.
#define KV_ASSETS(B)                                                                        \
    {"@" B "_frame.qm", "@" B "_fork_upper.qm", "@" B "_fork_lower.qm", "@" B "_swingarm.qm", \
     "@" B "_side_plates.qm", "@" B "_front_plate.qm"}

// In all the torque tables entry i is the torque at i * 500 rpm. Here the peak of 31 is entry 14,
// or 7000 rpm, and the zero is entry 24, or 12000 rpm, which agrees with the row that uses it.
const float crf450_2013_curve[BIKE_TORQUE_POINTS] = {
    5, 5, 5, 5, 5, 8, 11, 14.1f, 22.2f, 22.5f, 25.8f, 29.3f, 30.2f, 30.7f, 31, 30.9f, 30.1f,
    29.3f, 27.2f, 25.6f, 24.2f, 21.9f, 18.8f, 14.4f, 0, -10, -11, -12, -13, -14, -15, -16, -17,
    -18, -19, -20, -21, -22, -23, -24, -25, -26, -27, -28, -29, -30, -31, -32, -33, -34};

// The peak is entry 16, 8000 rpm, and torque reaches zero at entry 21, 10500 rpm. It already rises
// at 2000 rpm, where a generated curve is still flat.
const float sx250_2012_curve[BIKE_TORQUE_POINTS] = {
    5, 5, 5, 5, 7.5f, 10, 12.5f, 15, 17.5f, 20, 22.6996f, 25.4202f, 27.0134f, 28.3372f, 30.0346f,
    32.0659f, 32.5828f, 30.2522f, 25.6011f, 18.8357f, 10.1103f, 0, -10, -10.5f, -11, -11.5f, -12,
    -12.5f, -13, -13.5f, -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f, -19,
    -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f};

// Zero comes at entry 28, 14000 rpm, right after a value of 12, so torque drops away within 500
// rpm. The tail then starts at -13.5 and falls by 0.5, the same numbers as in the 250F family
// values.
const float crf250_2013_curve[BIKE_TORQUE_POINTS] = {
    5, 5, 5, 5, 5, 6.4f, 7.9f, 9.4f, 10.8f, 11.5f, 11.76f, 11.46f, 12.55f, 13.84f, 16.46f,
    18.35f, 18.61f, 18.58f, 18.65f, 18.35f, 18.15f, 17.22f, 16.39f, 15.14f, 14.51f, 13.88f,
    12.95f, 12, 0, -13.5f, -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f, -19,
    -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f};

// Zero is held at entries 26 and 27 and each later value is held for two entries.
// torque_curve_shape copies this pattern for the other 125s through tail_pairs.
const float cr125_curve[BIKE_TORQUE_POINTS] = {
    5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.4538f, 10.2177f, 10.3292f, 10.6658f,
    11.4046f, 12.465f, 13.2616f, 14.1498f, 14.7643f, 15.8116f, 15.9664f, 15.9064f, 15.7563f,
    15.117f, 12.7364f, 2.1008f, 0, 0, -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7,
    -8, -8, -9, -9, -10, -10, -11, -11};

// Shared by all four rs50 rows, so a change here alters each of them.
const float rs50_curve[BIKE_TORQUE_POINTS] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.1008f, 1.9099f, 1.7507f, 2.02f, 2.1008f, 2.3109f, 2.823f,
    3.5838f, 4.1433f, 4.3123f, 3.729f, 3.6014f, 3.772f, 3.5623f, 2.6698f, 1.6807f, 0.808f, 0,
    -0.5f, -0.5f, -1, -1, -1.5f, -1.5f, -2, -2, -2.5f, -2.5f, -3, -3, -3.5f, -3.5f, -4, -4,
    -4.5f, -4.5f, -5, -5, -5.5f, -5.5f};

// Torque with the throttle shut: a small push below 1500 rpm, zero there, and growing engine
// braking above. The sign change is what lets a closed-throttle engine settle instead of stopping
// or running away.
const float closed_four_stroke[BIKE_TORQUE_POINTS] = {
    2, 2, 1, 0, -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7, -8, -8, -9, -9, -10,
    -10, -11, -11, -12, -12, -13, -13, -14, -14, -15, -15, -16, -16, -17, -17, -18, -18, -19,
    -19, -20, -20, -21, -21, -22, -22, -23, -23};

// Brakes less than the four-stroke table in the middle range, -2.25 against -4 at 5000 rpm, and
// matches it from 11000 rpm on.
const float closed_two_stroke[BIKE_TORQUE_POINTS] = {
    2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f, -2.75f, -3, -3.33f, -3.67f,
    -4, -5, -6, -7, -8, -9, -10, -10, -11, -11, -12, -12, -13, -13, -14, -14, -15, -15, -16,
    -16, -17, -17, -18, -18, -19, -19, -20, -20, -21, -21, -22, -22, -23, -23};

// From 2000 rpm on, each value is half of the two-stroke one; the first four entries are the same.
const float closed_fifty[BIKE_TORQUE_POINTS] = {
    2, 2, 1, 0, -0.5f, -0.6f, -0.7f, -0.8f, -0.9f, -1, -1.125f, -1.25f, -1.375f, -1.5f, -1.665f,
    -1.835f, -2, -2.5f, -3, -3.5f, -4, -4.5f, -5, -5, -5.5f, -5.5f, -6, -6, -6.5f, -6.5f, -7,
    -7, -7.5f, -7.5f, -8, -8, -8.5f, -8.5f, -9, -9, -9.5f, -9.5f, -10, -10, -10.5f, -10.5f, -11,
    -11, -11.5f, -11.5f};

// Ten x, y, z triples, of which the first eight form four pairs mirrored in x. All models point at
// this one table, so a change here reaches every bike.
const float rider_bone_centre_table[BIKE_BONE_CENTRE_FLOATS] = {
    -1.456f, 0.875f, 0.01f, 1.456f, 0.875f, 0.01f, -0.556f, 0.875f, 0.01f, 0.556f, 0.875f, 0.01f,
    -0.269f, -2.208f, 0.01f, 0.269f, -2.208f, 0.01f, -0.269f, -0.88f, 0.01f, 0.269f, -0.88f, 0.01f,
    0, -0.88f, 0.01f, 0, 0, 0};

// Fills the sixth slot with -1, which makes bike_model_gear_count stop at 5 and keeps bike_shift
// from landing there.
#define KV_G5(a, b, c, d, e) {a, b, c, d, e, -1}

// The row order is the order of bike_model_list. There must be exactly BIKE_MODEL_COUNT rows: one
// too many does not compile, while one too few leaves a zero-filled row whose null name would
// reach strcmp in bike_model_find.
const ModelRow model_rows[BIKE_MODEL_COUNT] = {
    {"crf450(2013)", "450f", FAMILY_450F, KV_ASSETS("crf450v2013"), "@crf450v2013.png", 2.73913f, 13, 48, KV_G5(1.8f, 1.470588f, 1.235294f, 1.05f, 0.9090909f), 31, 7000, 12000, 6000, 10500, 12000, crf450_2013_curve},
    {"kx450f(2013)", "450f", FAMILY_450F, KV_ASSETS("kx450f"), "@kx450f.png", 2.727273f, 13, 50, KV_G5(1.75f, 1.411765f, 1.1875f, 1, 0.875f), 31.2f, 7000, 12000, 6000, 10500, 12000, nullptr},
    {"rmz450(2013)", "450f", FAMILY_450F, KV_ASSETS("rmz450"), "@rmz450.png", 2.625f, 13, 50, KV_G5(1.8f, 1.470588f, 1.235294f, 1.05f, 0.9090909f), 33.3f, 7500, 12000, 6000, 10500, 12000, nullptr},
    {"yz450f(2013)", "450f", FAMILY_450F, KV_ASSETS("yz450f"), "@yz450f.png", 2.652174f, 13, 48, KV_G5(1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f), 29.7f, 7500, 12000, 6000, 10500, 12000, nullptr},
    {"450sxf(2013)", "450f", FAMILY_450F, KV_ASSETS("450sxfv2013"), "@450sxfv2013.png", 2.375f, 14, 50, KV_G5(2, 1.666667f, 1.4f, 1.181818f, 1), 33.9f, 7500, 12000, 6000, 10500, 12000, nullptr},
    {"350sxf(2013)", "250f", FAMILY_350F, KV_ASSETS("350sxfv2013"), "@350sxfv2013.png", 3.041667f, 14, 50, KV_G5(2, 1.625f, 1.333333f, 1.142857f, 0.9545454f), 27.1f, 8500, 13500, 6000, 10500, 12000, nullptr},
    {"crf450(2011)", "450f", FAMILY_450F, KV_ASSETS("crf450"), "@crf450.png", 2.73913f, 13, 48, KV_G5(1.8f, 1.470588f, 1.235294f, 1.05f, 0.9090909f), 34.6f, 6500, 12000, 6000, 10500, 12000, nullptr},
    {"kx450f(2011)", "450f", FAMILY_450F, KV_ASSETS("kx450f"), "@kx450f.png", 2.727273f, 13, 50, KV_G5(1.75f, 1.411765f, 1.1875f, 1, 0.875f), 35.8f, 6500, 12000, 6000, 10500, 12000, nullptr},
    {"rmz450(2011)", "450f", FAMILY_450F, KV_ASSETS("rmz450"), "@rmz450.png", 2.625f, 13, 50, KV_G5(1.8f, 1.470588f, 1.235294f, 1.05f, 0.9090909f), 36.1f, 7000, 12000, 6000, 10500, 12000, nullptr},
    {"yz450f(2011)", "450f", FAMILY_450F, KV_ASSETS("yz450f"), "@yz450f.png", 2.652174f, 13, 48, KV_G5(1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f), 33, 7000, 12000, 6000, 10500, 12000, nullptr},
    {"450sxf(2011)", "450f", FAMILY_450F, KV_ASSETS("450sxf"), "@450sxf.png", 2.551724f, 14, 52, KV_G5(2.125f, 1.631579f, 1.3f, 1.086957f, 0.9230769f), 35.4f, 7500, 12500, 6000, 10500, 12000, nullptr},
    {"350sxf(2011)", "450f", FAMILY_350F, KV_ASSETS("350sxf"), "@350sxf.png", 3.041667f, 14, 50, KV_G5(2, 1.625f, 1.333333f, 1.142857f, 0.9545454f), 27.7f, 8000, 12000, 6000, 10500, 12000, nullptr},
    {"250sx(2012)", "250", FAMILY_250, KV_ASSETS("250sx"), "@250sx.png", 2.769231f, 13, 48, KV_G5(2, 1.6f, 1.333333f, 1.142857f, 0.9545454f), 32.5828f, 8000, 10500, 6000, 9000, 10500, sx250_2012_curve},
    {"cr250(2007)", "250", FAMILY_250, KV_ASSETS("cr250"), "@cr250.png", 3, 13, 49, KV_G5(1.8f, 1.470588f, 1.210526f, 1, 0.8695652f), 32.84321f, 7500, 10500, 6000, 9000, 10500, nullptr},
    {"kx250(2006)", "250", FAMILY_250, KV_ASSETS("kx250"), "@kx250.png", 3, 13, 51, KV_G5(1.8f, 1.4375f, 1.176471f, 1, 0.8695652f), 32.0729f, 7500, 10500, 6000, 9000, 10500, nullptr},
    {"rm250(2008)", "250", FAMILY_250, KV_ASSETS("rm250"), "@rm250.png", 3, 13, 50, KV_G5(1.8f, 1.470588f, 1.210526f, 1, 0.8695652f), 31.51268f, 7500, 10500, 6000, 9000, 10500, nullptr},
    {"yz250(2012)", "250", FAMILY_250, KV_ASSETS("yz250"), "@yz250.png", 3, 14, 50, KV_G5(1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f), 29.90203f, 7500, 10500, 6000, 9000, 10500, nullptr},
    {"crf250(2013)", "250f", FAMILY_250F, KV_ASSETS("crf250v2010"), "@crf250v2010.png", 3.166667f, 13, 49, KV_G5(2.357143f, 1.882353f, 1.55f, 1.333333f, 1.136364f), 18.65f, 9000, 14000, 8000, 12500, 13250, crf250_2013_curve},
    {"kx250f(2013)", "250f", FAMILY_250F, KV_ASSETS("kx250fv2013"), "@kx250fv2013.png", 3.35f, 13, 50, KV_G5(2.142857f, 1.75f, 1.444444f, 1.235294f, 1.045455f), 19.18f, 8500, 14000, 8000, 12500, 13250, nullptr},
    {"rmz250(2013)", "250f", FAMILY_250F, KV_ASSETS("rmz250v2010"), "@rmz250v2010.png", 3.315789f, 13, 49, KV_G5(2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f), 18.52f, 8500, 14000, 8000, 12500, 13250, nullptr},
    {"yz250f(2013)", "250f", FAMILY_250F, KV_ASSETS("yz250fv2010"), "@yz250fv2010.png", 3.352941f, 13, 50, KV_G5(2.142857f, 1.75f, 1.444444f, 1.222222f, 1.041667f), 18.68f, 8000, 14000, 8000, 12500, 13250, nullptr},
    {"250sxf(2013)", "250f", FAMILY_250F, KV_ASSETS("250sxfv2013"), "@250sxfv2013.png", 3.041667f, 13, 50, {2.461539f, 2, 1.647059f, 1.368421f, 1.190476f, 1.090909f}, 18.87f, 8500, 14000, 8000, 12500, 13250, nullptr},
    {"crf250(2009)", "250f", FAMILY_250F, KV_ASSETS("crf250"), "@crf250.png", 3.166667f, 13, 51, KV_G5(2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f), 20.39f, 8500, 14000, 8000, 12500, 13250, nullptr},
    {"kx250f(2009)", "250f", FAMILY_250F, KV_ASSETS("kx250f"), "@kx250f.png", 3.35f, 13, 48, KV_G5(2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f), 19.79f, 8000, 14000, 8000, 12500, 13250, nullptr},
    {"rmz250(2009)", "250f", FAMILY_250F, KV_ASSETS("rmz250"), "@rmz250.png", 3.210526f, 13, 48, KV_G5(2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f), 20.24f, 8500, 14000, 8000, 12500, 13250, nullptr},
    {"yz250f(2009)", "250f", FAMILY_250F, KV_ASSETS("yz250f"), "@yz250f.png", 3.352941f, 13, 48, KV_G5(2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f), 20.07f, 8500, 14000, 8000, 12500, 13250, nullptr},
    {"250sxf(2009)", "250f", FAMILY_250F, KV_ASSETS("250sxf"), "@250sxf.png", 3.090909f, 13, 48, {2.461539f, 2, 1.647059f, 1.368421f, 1.190476f, 1.090909f}, 20.19f, 8500, 14000, 8000, 12500, 13250, nullptr},
    {"crf250(2008)", "250f", FAMILY_250F, KV_ASSETS("crf250"), "@crf250.png", 3.166667f, 13, 51, KV_G5(2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f), 19.1f, 9500, 13500, 8000, 12500, 13250, nullptr},
    {"kx250f(2008)", "250f", FAMILY_250F, KV_ASSETS("kx250f"), "@kx250f.png", 3.35f, 13, 48, KV_G5(2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f), 19, 8500, 13500, 8000, 12500, 13250, nullptr},
    {"rmz250(2008)", "250f", FAMILY_250F, KV_ASSETS("rmz250"), "@rmz250.png", 3.210526f, 13, 48, KV_G5(2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f), 19.3f, 8500, 13500, 8000, 12500, 13250, nullptr},
    {"yz250f(2008)", "250f", FAMILY_250F, KV_ASSETS("yz250f"), "@yz250f.png", 3.352941f, 13, 48, KV_G5(2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f), 19, 8500, 13500, 8000, 12500, 13250, nullptr},
    {"cr125", "125", FAMILY_125, KV_ASSETS("cr125"), "@cr125.png", 3.15f, 13, 52, KV_G5(2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f), 15.96642f, 10000, 13000, 9400, 12000, 12750, cr125_curve},
    {"kx125", "125", FAMILY_125, KV_ASSETS("kx125"), "@kx125.png", 3.2f, 13, 51, {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1}, 16.80676f, 9500, 13000, 9400, 12000, 12750, nullptr},
    {"rm125", "125", FAMILY_125, KV_ASSETS("rm125"), "@rm125.png", 3.368421f, 12, 50, {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f}, 16.50664f, 10500, 14000, 9400, 12000, 13750, nullptr},
    {"yz125", "125", FAMILY_125, KV_ASSETS("yz125"), "@yz125.png", 3.368421f, 13, 48, {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f}, 15.86138f, 10000, 13000, 9400, 12000, 12750, nullptr},
    {"125sx", "125", FAMILY_125, KV_ASSETS("125sx"), "@125sx.png", 3.043478f, 13, 50, {2.461539f, 2, 1.647059f, 1.4f, 1.210526f, 1.090909f}, 17.407f, 10500, 13000, 9400, 12000, 12750, nullptr},
    {"crf250(2007)", "250f", FAMILY_250F, KV_ASSETS("crf250"), "@crf250.png", 3.166667f, 13, 51, KV_G5(2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f), 19, 8000, 13500, 8000, 12500, 13250, nullptr},
    {"kx250f(2007)", "250f", FAMILY_250F, KV_ASSETS("kx250f"), "@kx250f.png", 3.35f, 13, 48, KV_G5(2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f), 19.6f, 8000, 13500, 8000, 12500, 13250, nullptr},
    {"rmz250(2007)", "250f", FAMILY_250F, KV_ASSETS("rmz250"), "@rmz250.png", 3.210526f, 13, 48, KV_G5(2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f), 19.9f, 8000, 13500, 8000, 12500, 13250, nullptr},
    {"yz250f(2007)", "250f", FAMILY_250F, KV_ASSETS("yz250f"), "@yz250f.png", 3.352941f, 13, 48, KV_G5(2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f), 18.3f, 8000, 13500, 8000, 12500, 13250, nullptr},
    {"yz250f_se(2006)", "250f", FAMILY_250F, KV_ASSETS("yz250f"), "@yz250f_se.png", 3.352941f, 13, 48, KV_G5(2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f), 18.3f, 8000, 13500, 8000, 12500, 13250, nullptr},
    {"rs50cr", "50", FAMILY_50, KV_ASSETS("cr125"), "@cr125.png", 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.9565217f}, 4.312261f, 9500, 13500, 9400, 12000, 12750, rs50_curve},
    {"rs50kx", "50", FAMILY_50, KV_ASSETS("kx125"), "@kx125.png", 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.9565217f}, 4.312261f, 9500, 13500, 9400, 12000, 12750, rs50_curve},
    {"rs50rm", "50", FAMILY_50, KV_ASSETS("rm125"), "@rm125.png", 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.9565217f}, 4.312261f, 9500, 13500, 9400, 12000, 13750, rs50_curve},
    {"rs50yz", "50", FAMILY_50, KV_ASSETS("yz125"), "@yz125.png", 3.714286f, 12, 55, {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.9565217f}, 4.312261f, 9500, 13500, 9400, 12000, 12750, rs50_curve},
};

// The values that set the engine families apart.
struct FamilyValues {
    // The two-element springs are the ends of a setting's range, soft first, which bike_set_fork
    // and bike_set_shock blend between. The damping values are the ones a setting of 1 gives.
    float frame_mass, fork_mass, fork_spring[2], fork_comp, fork_reb, swingarm_mass;
    float shock_spring[2], shock_comp, shock_reb, engine_inertia, clutch_stiffness,
        clutch_damping, rider_mass;
    const float *closed_throttle;
    // The rev limiter beyond the cut-off, as in the family's measured curve:
    // the first value after the cut-off and the fall per 500 rpm; tail_pairs
    // holds each value for two points (the two-stroke 125s).
    float tail_start, tail_step;
    // Changes how tail_start and tail_step are read: with pairs the start is an offset inside the
    // product with the step, without them it is the first torque value itself.
    bool tail_pairs;
};

// Indexed directly by Family, so the entries must stay in the order of the enum; the compiler does
// not check this. The 350F entry differs from the 450F one only in its lower engine inertia.
const FamilyValues family_values[] = {
    /* 450F */ {4.735f, 0.703125f, {376.3026f, 913.8778f}, 60, 32, 0.5025f, {2486.285f, 5174.161f}, 800, 650, 0.008850098f, 7500, 0.75f, 5.46875f, closed_four_stroke, -10, 1, false},
    /* 350F */ {4.735f, 0.703125f, {376.3026f, 913.8778f}, 60, 32, 0.5025f, {2486.285f, 5174.161f}, 800, 650, 0.006835938f, 7500, 0.75f, 5.46875f, closed_four_stroke, -10, 1, false},
    /* 250  */ {4.365625f, 0.75375f, {322.5451f, 860.1203f}, 60, 30, 0.589375f, {2083.104f, 4770.979f}, 800, 600, 0.006835938f, 7500, 0.75f, 5.46875f, closed_two_stroke, -10, 0.5f, false},
    /* 250F */ {4.24f, 0.703125f, {335.9845f, 873.5597f}, 60, 30, 0.504375f, {2217.498f, 4905.374f}, 800, 600, 0.004882812f, 7500, 0.75f, 4.6875f, closed_four_stroke, -13.5f, 0.5f, false},
    /* 125  */ {3.65375f, 0.7396875f, {322.5451f, 860.1203f}, 60, 30, 0.541875f, {1814.316f, 4502.192f}, 800, 600, 0.004882812f, 7500, 0.75f, 4.6875f, closed_two_stroke, 0, 1, true},
    /* 50   */ {3.34125f, 0.7396875f, {309.1057f, 846.6809f}, 60, 30, 0.541875f, {1814.316f, 4502.192f}, 800, 600, 0.001193576f, 1200, 1.0f, 4.6875f, closed_fifty, 0, 0.5f, true},
};

// A full-throttle curve of the common shape: flat at the idle torque up to
// 2000 rpm, an easing rise to the listed peak, a fall that steepens into
// zero at the cut-off, and the family's rev-limiter tail beyond.
void torque_curve_shape(const ModelRow &row, const FamilyValues &fam, float *out) {
    // The fifties idle at the level of their measured curve, 1 instead of 5.
    const float idle = row.family == FAMILY_50 ? 1.0f : 5.0f;
    const int flat_end = 4;  // 2000 rpm
    // Rounds to the nearest table entry, so a speed between two multiples of 500 moves to the
    // closer one: 7500 rpm is entry 15.
    const int peak = (int)(row.peak_rpm / 500.0f + 0.5f);
    const int cut = (int)(row.cutoff_rpm / 500.0f + 0.5f);
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
        double v;
        if (i <= flat_end) {
            v = idle;
        } else if (i < peak) {
            // The sine climbs fast at first and levels off into the peak. For kx450f(2013), with
            // 31.2 at entry 14, entry 9 has t = 0.5 and gets 5 + 26.2 * 0.7071 = 23.5. This branch
            // is reached only when the peak lies above flat_end, so the division is never by zero.
            double t = (double)(i - flat_end) / (peak - flat_end);
            v = idle + (row.peak_torque - idle) * std::sin(t * M_PI / 2);
        } else if (i == peak) {
            v = row.peak_torque;
        } else if (i < cut) {
            // The cube keeps torque close to the peak for a while and then drops it. With the same
            // bike's cut-off at entry 24, entry 19 has s = 0.5 and still holds 31.2 * 0.875 =
            // 27.3.
            double s = (double)(i - peak) / (cut - peak);
            v = row.peak_torque * (1 - s * s * s);
        } else if (i == cut) {
            v = 0;
        } else if (fam.tail_pairs) {
            // 0 once more after the cut-off, then each step held for two points
            int k = i - cut - 1;
            // For the 125 family, k = 0, 1, 2, 3 give 0, -1, -1, -2. The integer division is what
            // holds each value for two entries.
            v = k == 0 ? 0.0 : fam.tail_step * (fam.tail_start - (k + 1) / 2);
        } else {
            // The first entry past the cut-off gets tail_start itself: for the 450F family -10,
            // then -11, -12 and so on. Negative torque here is what pulls an over-revved engine
            // back.
            v = fam.tail_start - fam.tail_step * (i - cut - 1);
        }
        out[i] = (float)v;
    }
}

// Writes the values common to all bikes, then those of the row and its family. Names are stored as
// pointers to string literals and not copied, so they need no freeing.
void model_build(const ModelRow &row, BikeModel *m) {
    const FamilyValues &fam = family_values[row.family];
    // The clearing matters later: the strncpy into engine_class_text relies on the last byte
    // already being zero.
    memset(m, 0, sizeof *m);
    m->name = row.name;
    // Filled by position, so reordering the members of the wheel type would silently change what
    // these numbers mean.
    m->front_wheel = {{0, 1.09f, 1.11f}, 0.8333333f, 0.3333333f, 0.40625f, 0.5f, 0.15625f};
    m->rear_wheel = {{0, 1.04f, 6}, 0.75f, 0.3333333f, 0.46875f, 0.5f, 0.3125f};
    // Positions of the parts share one origin, and other code subtracts them from each other:
    // rider_remount finds the seat at (0, 2.52, 0.52) from the frame this way.
    const float frame_position[3] = {0, 1.98f, 3.6f}, frame_box[3] = {0.8333333f, 1.666667f, 1.666667f};
    memcpy(m->frame_position, frame_position, sizeof frame_position);
    memcpy(m->frame_box, frame_box, sizeof frame_box);
    m->frame_mass = fam.frame_mass;
    const float steering[3] = {0, 2.9f, 2.16f}, swingarm[3] = {0, 1.34f, 4.99f},
                pivot[3] = {0, 1.58f, 4.17f}, fork_lower[3] = {0, 1.77f, 1.59f};
    memcpy(m->steering_position, steering, sizeof steering);
    memcpy(m->swingarm_position, swingarm, sizeof swingarm);
    memcpy(m->swingarm_pivot, pivot, sizeof pivot);
    memcpy(m->fork_lower_position, fork_lower, sizeof fork_lower);
    m->fork_leg_spacing = 0.8333333f;
    m->fork_length = 3;
    m->fork_mass = fam.fork_mass;
    m->fork_spring_range[0] = fam.fork_spring[0];
    m->fork_spring_range[1] = fam.fork_spring[1];
    m->fork_preload_range[0] = 0;
    m->fork_preload_range[1] = 0.08333334f;
    // Runs from large to small on purpose: more oil leaves less air, so a setting of 1 must give
    // the smaller gap.
    m->fork_air_gap_range[0] = 0.4166667f;
    m->fork_air_gap_range[1] = 0.25f;
    m->fork_compression_damping = fam.fork_comp;
    m->fork_rebound_damping = fam.fork_reb;
    m->fork_travel = 1;
    m->swingarm_mass = fam.swingarm_mass;
    m->shock_spring_range[0] = fam.shock_spring[0];
    m->shock_spring_range[1] = fam.shock_spring[1];
    m->shock_preload_range[0] = 0;
    m->shock_preload_range[1] = 0.0275f;
    m->shock_compression_damping = fam.shock_comp;
    m->shock_rebound_damping = fam.shock_reb;
    m->swingarm_max_angle = 0.55f;
    m->linkage_ratio_extended = 0.6153846f;
    m->linkage_ratio_compressed = 0.6153846f;
    m->primary_ratio = row.primary;
    m->countershaft_teeth = row.countershaft;
    m->rear_sprocket_teeth = row.rear_sprocket;
    // Copies the whole array, the -1 of a missing gear included, since gear counting and shifting
    // depend on it.
    memcpy(m->gear_ratios, row.gears, sizeof m->gear_ratios);
    m->engine_inertia = fam.engine_inertia;
    m->clutch_stiffness = fam.clutch_stiffness;
    m->clutch_damping = fam.clutch_damping;
    memcpy(m->closed_throttle_torque, fam.closed_throttle, sizeof m->closed_throttle_torque);
    // A measured curve always wins over the generated one.
    if (row.full_throttle)
        memcpy(m->full_throttle_torque, row.full_throttle, sizeof m->full_throttle_torque);
    else
        torque_curve_shape(row, fam, m->full_throttle_torque);
    m->downshift_rpm = row.downshift_rpm;
    m->upshift_rpm = row.upshift_rpm;
    m->rev_limit_rpm = row.rev_limit_rpm;
    const float slide[3] = {0, 0.08333334f, 0.08333334f}, rider[3] = {0, 4.5f, 4.12f};
    memcpy(m->rider_slide_axis, slide, sizeof slide);
    memcpy(m->rider_position, rider, sizeof rider);
    m->rider_slide_min = -0.6666667f;
    m->rider_slide_max = 0.5f;
    m->rider_mass = fam.rider_mass;
    m->frame_model_name = row.assets[0];
    // The shape names are the same for every bike, so rows with different frame, fork and swingarm
    // models still share these shapes.
    m->frame_shape_name = "@generic_frame.shp";
    m->bike_texture_name = row.texture;
    m->fork_upper_model_name = row.assets[1];
    m->fork_upper_shape_name = "@generic_fork_upper.shp";
    m->fork_lower_model_name = row.assets[2];
    m->fork_lower_shape_name = "@generic_fork_lower.shp";
    m->swingarm_model_name = row.assets[3];
    m->swingarm_shape_name = "@generic_swingarm.shp";
    m->front_wheel_model_name = "@front_wheel.qm";
    m->front_wheel_shape_name = "@front_wheel.shp";
    m->rear_wheel_model_name = "@rear_wheel.qm";
    m->rear_wheel_shape_name = "@rear_wheel.shp";
    m->wheels_texture_name = "@wheels.png";
    m->head_model_name = "@rider_head.qm";
    m->helmet_texture_name = "@rider_head.png";
    m->body_model_name = "@rider_body.qm";
    m->body_fp_model_name = "@rider_body_fp.qm";
    m->rider_shape_name = "@generic_rider.shp";
    m->body_texture_name = "@rider_body.png";
    m->side_plates_model_name = row.assets[4];
    m->front_plate_model_name = row.assets[5];
    m->rider_plate_model_name = "@rider_plate.qm";
    const float head[3] = {0, 0.808383f, -0.9433694f};
    memcpy(m->head_point, head, sizeof head);
    // The hips are offsets in the rider body and the pegs in the frame body, because
    // rider_feet_targets turns them into world points with those bodies. Only the right side is
    // listed.
    const float shoulder[3] = {0.556f, 0.5803751f, -0.6545141f}, hip[3] = {0.269f, -0.5708867f, 0.6706067f},
                grip[3] = {1.097f, 1.145f, 0.753f}, peg[3] = {0.6f, -0.557f, 0.584f};
    for (int k = 0; k < 3; k++) {
        // Mirroring flips x alone: the hip at 0.269 becomes -0.269 on the left, with the same
        // height and depth. A joint that is not symmetrical would need its own left entry.
        float sign = k == 0 ? -1.0f : 1.0f;  // the left entries sit at negative x
        m->left_shoulder[k] = shoulder[k] * sign;
        m->right_shoulder[k] = shoulder[k];
        m->left_hip[k] = hip[k] * sign;
        m->right_hip[k] = hip[k];
        m->left_grip[k] = grip[k] * sign;
        m->right_grip[k] = grip[k];
        m->left_peg[k] = peg[k] * sign;
        m->right_peg[k] = peg[k];
    }
    m->upper_arm_length = 0.9f;
    m->forearm_length = 1.15f;
    // Thigh and shin together, 3.029, are also the distance a free foot may get from its hip in
    // rider_feet_step, so changing them changes crashes as well as the drawn pose.
    m->thigh_length = 1.328f;
    m->shin_length = 1.701f;
    m->rider_bone_centres = rider_bone_centre_table;
    // Copies one byte less than the buffer holds, so a class name that is too long is cut but
    // still ends in a zero.
    strncpy(m->engine_class_text, row.engine_class, sizeof m->engine_class_text - 1);
    // Points into this same record. A plain copy of the record keeps pointing at the text in the
    // table, which is fine only because the table lives as long as the program.
    m->engine_class = m->engine_class_text;
}

// list holds addresses of the models in the same object, so a table must be built where it stays;
// a copy would point back into the original.
struct ModelTable {
    BikeModel models[BIKE_MODEL_COUNT];
    const BikeModel *list[BIKE_MODEL_COUNT + 1];
    ModelTable() {
        for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
            model_build(model_rows[i], &models[i]);
            list[i] = &models[i];
        }
        // The null end marker is what stops callers that walk the list without knowing its length.
        list[BIKE_MODEL_COUNT] = nullptr;
    }
};

const ModelTable &model_table() {
    // Built on the first call, and the language guarantees that this happens once even if several
    // threads arrive together. Later calls cost only a check.
    static const ModelTable table;
    return table;
}

}  // namespace

// Each short name leads to the 2008 model. The right-hand names must match a row letter for
// letter, otherwise the resolved name is not found.
const BikeModelAlias bike_model_aliases[BIKE_MODEL_ALIAS_COUNT] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

const BikeModel *const *bike_model_list() { return model_table().list; }

// Returns null for a null or unknown name, so callers must check. Case counts, and aliases are not
// tried: "kx250f" finds nothing, while "kx250f(2008)" does.
const BikeModel *bike_model_find(const char *name) {
    if (!name) return nullptr;
    for (const BikeModel *const *m = bike_model_list(); *m; m++)
        if (!strcmp((*m)->name, name)) return *m;
    return nullptr;
}

// A name with no alias comes back as the very pointer passed in, so the result may live no longer
// than the caller's string. It can therefore be called on any name before bike_model_find, null
// included.
const char *bike_model_alias_resolve(const char *name) {
    if (!name) return name;
    for (const BikeModelAlias &a : bike_model_aliases)
        if (!strcmp(a.old_name, name)) return a.name;
    return name;
}

// Gives 5 for a row made with KV_G5 and 6 for one that lists six ratios. The highest valid gear
// index is one less.
int bike_model_gear_count(const BikeModel *model) {
    int n = 0;
    while (n < BIKE_GEARS && model->gear_ratios[n] > 0) n++;
    return n;
}

// Blends between neighbouring entries of both curves, then between the curves by throttle. For
// crf450(2013) at 7250 rpm, x is 14.5, the closed curve gives -6 and the full one 30.95, so half
// throttle yields 12.475. Throttle is not clamped here; it must already lie in 0..1, as
// bike_set_throttle leaves it.
float bike_model_torque(const BikeModel *model, float rpm, float throttle) {
    // A speed that is not a number reads the first point rather than
    // indexing with it.
    float x = rpm * 0.002f;
    if (!(x > 0)) x = 0;
    // Speeds past the end of the table read its last entry instead of continuing the slope.
    if (x > BIKE_TORQUE_POINTS - 1) x = BIKE_TORQUE_POINTS - 1;
    int i = (int)x;
    float u = x - i;
    // At the last entry there is no next one, so it is blended with itself and the index stays
    // inside the table.
    int j = i + 1 < BIKE_TORQUE_POINTS ? i + 1 : BIKE_TORQUE_POINTS - 1;
    const float *ct = model->closed_throttle_torque, *ft = model->full_throttle_torque;
    float c = ct[i] + (ct[j] - ct[i]) * u;
    float f = ft[i] + (ft[j] - ft[i]) * u;
    return c + (f - c) * throttle;
}
