// Building a bike from its model: the skins and collision shapes, the seven
// bodies with composed masses, the six joints with force feedback, and the
// reset to the model pose. Masses are composed in double and centred before
// they are set (the physics library refuses an off-centre mass), and the
// fork and swingarm stops sit a hair past the model pose so that a bike at
// rest never starts exactly on a stop.
#include "sim/bike.h"
#include "core/model.h"
#include "core/shapes.h"
#include "core/texture.h"
#include "core/util.h"
#include "sim/physics_world.h"
#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns a named bike model into a set of jointed physics bodies with skins, and takes it down
// again. bike_create picks a model, copies it into the bike, loads skins and part models with a
// fallback for each group, then makes bodies, masses and joints in that order, because joints are
// measured from where the bodies stand. It ends by calling bike_setup_defaults and bike_reset, and
// bike_reset also serves to bring an existing bike back to the start pose. The bodies and joints
// live in the shared physics_world, which must exist before bike_create and until bike_free. The
// remaining functions shift, freeze or wake the seven bodies together.
int bike_normal_maps_enabled = 0;

namespace {

// How far past the model pose the fork and swingarm extension stops lie.
const double stop_margin = 1e-6;
// Bytes of a 128 x 128 RGBA texture with its mipmaps.
const unsigned number_plate_bytes = 87381;

// Translating by minus the centre also moves the inertia to that centre, so the body's position
// becomes its centre of mass. The caller's dMass is changed too and stays centred afterwards.
void mass_centre_and_set(dBodyID body, dMass *m) {
    dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
    dBodySetMass(body, m);
}

// Puts a body at rest, unrotated, at p. Force and torque are cleared as well, because the physics
// library accumulates them until the next step and a leftover push would act on the freshly placed
// body.
void body_place(dBodyID b, const float p[3]) {
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetPosition(b, p[0], p[1], p[2]);
    dBodySetRotation(b, identity);
    dBodySetLinearVel(b, 0, 0, 0);
    dBodySetAngularVel(b, 0, 0, 0);
    dBodySetForce(b, 0, 0, 0);
    dBodySetTorque(b, 0, 0, 0);
}

// Returns a pointer into the bike's own model copy, valid as long as the bike. The default case is
// the rider, so a new body index needs its own case or it lands on the rider's position.
const float *body_model_position(const Bike *bike, int body) {
    const BikeModel &m = bike->model;
    switch (body) {
    case BODY_FRAME: return m.frame_position;
    case BODY_FRONT_WHEEL: return m.front_wheel.position;
    case BODY_REAR_WHEEL: return m.rear_wheel.position;
    case BODY_STEERING: return m.steering_position;
    case BODY_FORK_LOWER: return m.fork_lower_position;
    case BODY_SWINGARM: return m.swingarm_position;
    default: return m.rider_position;
    }
}

// The placing order of construction and reset.
const int place_order[BIKE_BODIES] = {BODY_STEERING, BODY_FORK_LOWER, BODY_SWINGARM, BODY_FRAME,
                                      BODY_FRONT_WHEEL, BODY_REAR_WHEEL, BODY_RIDER};

// Relies on place_order naming each body once; a body left out would keep its old pose and speed
// after a reset.
void bike_place_all(Bike *bike) {
    for (int b : place_order) body_place(bike->bodies[b], body_model_position(bike, b));
}

// Composes the two fork legs as upright cylinders (direction 2 is the y axis), one on each side of
// the middle. With a leg spacing of 0.2 the legs stand at x = -0.1 and 0.1 with radius 0.025. The
// opposite offsets cancel, so the centre stays in the middle plane.
void fork_mass(const BikeModel &m, dMass *out) {
    dMass leg;
    double half = m.fork_leg_spacing / 2.0;
    dMassSetZero(out);
    for (int side = -1; side <= 1; side += 2) {
        dMassSetCylinderTotal(&leg, m.fork_mass / 2.0, 2, m.fork_leg_spacing / 8.0, m.fork_length * 2.0 / 3.0);
        dMassTranslate(&leg, side * half, 0, 0);
        dMassAdd(out, &leg);
    }
    // Tilts the upright legs about x until they are parallel to the line from the lower fork to
    // the steering position. With dy = 2 and dz = -1 the angle is atan(-0.5), about -26.6 degrees.
    double dy = (double)m.fork_lower_position[1] - m.steering_position[1];
    double dz = (double)m.fork_lower_position[2] - m.steering_position[2];
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, std::atan(dz / dy));
    dMassRotate(out, r);
}

// Composes the two swingarm beams as boxes along z, as long as the distance from pivot to rear
// axle and a quarter of the frame box's width thick, set half that width to each side.
void swingarm_mass(const BikeModel &m, dMass *out) {
    double d[3];
    for (int k = 0; k < 3; k++) d[k] = (double)m.rear_wheel.position[k] - m.swingarm_pivot[k];
    double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double w = m.frame_box[0] / 4.0;
    dMass beam;
    dMassSetZero(out);
    for (int side = -1; side <= 1; side += 2) {
        dMassSetBoxTotal(&beam, m.swingarm_mass, w, w, length);
        dMassTranslate(&beam, side * m.frame_box[0] / 2.0, 0, 0);
        dMassAdd(out, &beam);
    }
    dMatrix3 r;
    // The minus sign is needed because a positive turn about x carries the z axis towards negative
    // y. With d = (0, 1, 2) the beam has to rise, and turning by -atan(0.5) takes z to the
    // direction (0, 1, 2).
    dRFromAxisAndAngle(r, 1, 0, 0, -std::atan(d[1] / d[2]));
    dMassRotate(out, r);
}

// The number plate colours from the bike texture's info text.
void plate_colour(const char *info, const char *key, float out[3]) {
    // A missing text, a missing key or fewer than three numbers leaves out untouched, so the
    // caller must put its default colour there first. Reading into c before writing keeps a
    // half-read colour from getting through.
    if (!info) return;
    const char *p = strstr(info, key);
    if (!p) return;
    float c[3];
    if (sscanf(p + strlen(key), "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) return;
    for (int k = 0; k < 3; k++) {
        // Colours are given from 0 to 1 and stored from 0 to 255, limited at both ends: "1,0.5,2"
        // becomes 255, 127.5, 255.
        float v = c[k] > 0 ? (c[k] < 1 ? c[k] : 1) : 0;  // a NaN reads as 0
        out[k] = v * 255;
    }
}

// Returns 0, the "no texture" value tested throughout, for a null or empty name without trying to
// load it.
TextureId load_if_named(const char *name) { return name && name[0] ? tex_load(name) : 0; }

// The first of name with its extension replaced by each ending that loads.
TextureId load_variant(const char *name, const char *const endings[3]) {
    if (!name) return 0;
    // Only the part before the last dot is kept, so "skins/red.png" is tried as
    // "skins/red_norm.seq", then "skins/red_norm.png", then "skins/red_norm.ppm" for a normal map.
    const char *dot = strrchr(name, '.');
    std::string base = dot ? std::string(name, dot - name) : std::string(name);
    for (int i = 0; i < 3; i++) {
        TextureId id = tex_load((base + endings[i]).c_str());
        if (id) return id;
    }
    return 0;
}

// With bike_normal_maps_enabled at 0 nothing is looked up and both kinds of map are 0. Otherwise
// each ending is tried on the skin before the fallback name is looked at, so a map made for the
// skin wins whatever its format.
TextureId load_map(const char *skin, const char *fallback, const char *const endings[3]) {
    if (!bike_normal_maps_enabled) return 0;
    TextureId id = load_variant(skin, endings);
    return id ? id : load_variant(fallback, endings);
}

// The order of the endings is their priority: the first one that loads is used. load_variant reads
// exactly three.
const char *const normal_endings[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
const char *const specular_endings[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};

// Normal and specular maps of one skin, looked up through its variant name.
void skin_maps(const char *default_name, const char *skin, TextureId *normal, TextureId *specular) {
    // The ".foo" ending never reaches a file name: load_variant cuts it off again at the last dot.
    // It is there because the variant name needs an extension to be cut. A skin without a variant
    // part falls back to the default name itself.
    char *variant = bike_skin_variant_name(default_name, skin, ".foo");
    const char *d = variant ? variant : default_name;
    *normal = bike_load_normal_map(skin, d);
    *specular = bike_load_specular_map(skin, d);
    free(variant);
}

// The six part models painted with the bike skin.
void load_bike_parts(Bike *bike, const char *skin) {
    // May run twice for one bike, the second time with the model's own skin. Each run overwrites
    // all six pointers, so no part from the first skin stays beside parts of the second.
    const BikeModel &m = bike->model;
    bike->frame_model = bike_load_model_for_skin(m.frame_model_name, skin, 1);
    bike->side_plates_model = bike_load_model_for_skin(m.side_plates_model_name, skin, 1);
    bike->fork_upper_model = bike_load_model_for_skin(m.fork_upper_model_name, skin, 1);
    bike->front_plate_model = bike_load_model_for_skin(m.front_plate_model_name, skin, 1);
    bike->fork_lower_model = bike_load_model_for_skin(m.fork_lower_model_name, skin, 1);
    bike->swingarm_model = bike_load_model_for_skin(m.swingarm_model_name, skin, 1);
}

// Kept apart from the other parts because the wheels have their own skin and fall back
// independently of the bike's.
void load_wheels(Bike *bike, const char *skin) {
    bike->front_wheel_model = bike_load_model_for_skin(bike->model.front_wheel_model_name, skin, 1);
    bike->rear_wheel_model = bike_load_model_for_skin(bike->model.rear_wheel_model_name, skin, 1);
}

// The rider plate and the first-person body are optional extras: only the
// body itself is missed aloud.
void load_rider(Bike *bike, const char *skin) {
    const BikeModel &m = bike->model;
    bike->rider_plate_model = bike_load_model_for_skin(m.rider_plate_model_name, skin, 0);
    bike->body_model = bike_load_model_for_skin(m.body_model_name, skin, 1);
    bike->body_fp_model = bike_load_model_for_skin(m.body_fp_model_name, skin, 0);
}

// When a removal hook is installed it replaces the GL call, so the texture is deleted one way or
// the other, not both.
void texture_delete(TextureId id) {
    if (!id) return;
    if (tex_gl_hooks && tex_gl_hooks->remove) tex_gl_hooks->remove(id);
    else glDeleteTextures(1, &id);
    // The plate's size is 128 x 128 x 4 = 65536 bytes, times 4/3 for the mipmaps, rounded down to
    // 87381. It must follow the size asked for in bike_create. The test stops the counter at 0
    // instead of letting it drop below.
    texture_memory = texture_memory > number_plate_bytes ? texture_memory - number_plate_bytes : 0;
}

}  // namespace

// Falls back in steps when the name is not found: the first listed model whose name contains "125"
// if the wanted name does, otherwise the first with "250f", and finally the first in the list. The
// list must hold at least one model, since bike_create uses the result without a null test.
const BikeModel *bike_model_for_create(const char *name) {
    const BikeModel *m = bike_model_find(name);
    if (m) return m;
    const char *pattern = name && strstr(name, "125") ? "125" : "250f";
    for (const BikeModel *const *p = bike_model_list(); *p; p++)
        if (strstr((*p)->name, pattern)) return *p;
    return bike_model_list()[0];
}

// Carries the skin's variant part over to another file name: the text from the first dash up to
// the second in the skin's file name goes before the new extension. Path "@bikes/frame.qm" with
// skin "skins/mx-blue-7.png" and ".qm" gives "@bikes/frame-blue.qm". Null means there is no
// variant, for instance with fewer than two dashes. The caller frees the result.
char *bike_skin_variant_name(const char *path, const char *skin, const char *extension) {
    if (!path || !skin || !extension) return nullptr;
    const char *dot = strrchr(path, '.');
    // A dot followed by a slash belongs to a folder name, so "a.b/frame" counts as having no
    // extension.
    if (!dot || strchr(dot, '/')) return nullptr;
    // Dashes in folder names must not count, so the search starts after the last slash.
    const char *slash = strrchr(skin, '/');
    const char *file = slash ? slash + 1 : skin;
    const char *first = strchr(file, '-');
    if (!first) return nullptr;
    const char *second = strchr(first + 1, '-');
    if (!second) return nullptr;
    std::string out = std::string(path, dot - path) + std::string(first, second - first) + extension;
    char *result = (char *)mem_alloc(out.size() + 1);
    memcpy(result, out.c_str(), out.size() + 1);
    return result;
}

// Loads the plain model only when the skin names no variant. A variant that cannot be loaded gives
// null instead of the plain model, and bike_create relies on this to notice that a skin's parts
// are missing and to switch the group to the model's own skin.
Mesh *bike_load_model_for_skin(const char *model_name, const char *skin, int warn) {
    if (!model_name) return nullptr;
    char *variant = skin ? bike_skin_variant_name(model_name, skin, ".qm") : nullptr;
    if (!variant) {
        Mesh *model = model_load(model_name);
        if (!model && warn) console_printf("Warning: Can't load %.900s", model_name);
        return model;
    }
    Mesh *model = model_load(variant);
    if (!model) {
        // A skin from its own folder may bring its models along.
        const char *slash = strrchr(skin, '/');
        // The second try puts the variant's file name into the skin's folder:
        // "@bikes/frame-blue.qm" with skin "skins/mx-blue-7.png" becomes "skins/frame-blue.qm".
        // skin cannot be null here, because without it there would be no variant.
        if (slash) {
            const char *file = strrchr(variant, '/');
            // A variant without a folder may still start with "@"; it is skipped so that it does
            // not end up in the middle of the new path.
            file = file ? file + 1 : variant[0] == '@' ? variant + 1 : variant;
            std::string beside = std::string(skin, slash + 1 - skin) + file;
            model = model_load(beside.c_str());
            if (!model && warn) console_printf("Warning: Can't load %.450s or %.450s", variant, beside.c_str());
        } else if (warn) {
            console_printf("Warning: Can't load %.900s", variant);
        }
    }
    free(variant);
    return model;
}

// Gives 0 when maps are switched off or neither name has one. The same holds for the specular map
// below.
TextureId bike_load_normal_map(const char *skin, const char *default_name) {
    return load_map(skin, default_name, normal_endings);
}

TextureId bike_load_specular_map(const char *skin, const char *default_name) {
    return load_map(skin, default_name, specular_endings);
}

// Approximates the tyre by 16 small spheres spaced 22.5 degrees apart around the x axis, added to
// a sphere for the hub. Sphere k = 4, for example, sits at 90 degrees, at (0, 0, ring_radius).
// Placing the tyre's mass out on the ring gives the wheel a realistic resistance to spinning,
// which one sphere at the hub would lack.
void bike_set_wheel_mass(dBodyID wheel, const WheelSpec *w) {
    dMass total, part;
    dMassSetSphereTotal(&total, w->hub_mass, w->hub_radius);
    for (int k = 0; k < 16; k++) {
        double a = k * M_PI / 8;
        dMassSetSphereTotal(&part, w->tyre_mass / 16.0, w->tube_radius);
        dMassTranslate(&part, 0, w->ring_radius * std::cos(a), w->ring_radius * std::sin(a));
        dMassAdd(&total, &part);
    }
    mass_centre_and_set(wheel, &total);
}

// Fills in the adjustable values from the model copy and fixed defaults. It leaves bodies, joints
// and race state alone, but overwrites any setup made earlier.
void bike_setup_defaults(Bike *bike) {
    const BikeModel &m = bike->model;
    // The middle of a {low, high} range: {4, 6} gives 5.
    auto mid = [](const float r[2]) { return r[0] + (r[1] - r[0]) * 0.5f; };
    // Tooth counts below 3 count as 3, which also rules out a division by zero. With 50 and 13
    // teeth the ratio is about 3.85.
    bike->final_ratio = fmaxf(m.rear_sprocket_teeth, 3) / fmaxf(m.countershaft_teeth, 3);
    bike->fork_compression = m.fork_compression_damping;
    bike->fork_rebound = m.fork_rebound_damping;
    // Unlike the springs and preloads, the air gap starts at the low end of its range.
    bike->fork_air_gap = m.fork_air_gap_range[0];
    bike->fork_spring = mid(m.fork_spring_range);
    bike->fork_preload = mid(m.fork_preload_range);
    bike->shock_spring = mid(m.shock_spring_range);
    bike->shock_preload = mid(m.shock_preload_range);
    bike->shock_compression = m.shock_compression_damping;
    bike->shock_rebound = m.shock_rebound_damping;
    bike->rider_yspring = bike->rider_ydamping = bike->rider_zspring = bike->rider_zdamping = 0.5f;
    bike->roll_damping = 60;
    bike->leveling = 20;
    bike->roll_limit_factor = 10;
    bike->roll_limit_angle = 0.7853982f;
    bike->steering_damping = 45;
    bike->steering_strength = 75;
    bike->max_steering_force = 400;
    bike->direct_steering = 1;
    bike->slow_damping_speed = 0;
    bike->slow_damping_factor = 1;
    bike->land_damping_falloff = 0.25f;
    bike->land_damping_factor = 2;
    bike->auto_clutch_rpms = 5000;
    bike->brake_torque = 250;
    bike->rear_brake_torque = 250;
    bike->max_dab_speed = 30;
    bike->full_lock_speed = 10;
    bike->restricted_lock_speed = 50;
    bike->restricted_lock = 0.08726646f;
    bike->flags = BIKE_FLAG_AIR_STEERING | BIKE_FLAG_STOPPIE_GUARD | BIKE_FLAG_FRONT_ANTILOCK;
}

// Builds a complete bike at the model pose; bike_free releases it. The step order matters: skins
// come before the plate and the maps, which use whichever skin was finally chosen, and bodies are
// placed before the joints are made.
Bike *bike_create(const char *model_name, int slot, const char *race_number, const char *gear_texture,
                  const char *helmet_texture, const char *bike_texture, const char *wheels_texture) {
    // 1. The model.
    const BikeModel *model = bike_model_for_create(model_name);
    // The message appears whenever the model used is not exactly the one asked for, including when
    // no name was given.
    if (!model_name || strcmp(model->name, model_name))
        console_printf("bike info for '%.20s' not found using '%.20s' instead", model_name ? model_name : "",
                       model->name);
    Bike *bike = (Bike *)mem_alloc(sizeof(Bike));
    // Starts from zero so that handles not yet filled read as null and fields without an explicit
    // default are 0.
    memset(bike, 0, sizeof *bike);
    // White plate, black digits: these stay when the skin's info text gives no colours, so they
    // must be set before plate_colour runs.
    for (int k = 0; k < 3; k++) {
        bike->number_background[k] = 255;
        bike->number_foreground[k] = 0;
    }
    // From here on m is the bike's own copy, so the bike no longer depends on the shared model
    // entry for its values.
    bike->model = *model;
    BikeModel &m = bike->model;

    // 2. Private shapes.
    bike->frame_shape = shape_instance(m.frame_shape_name);
    bike->fork_upper_shape = shape_instance(m.fork_upper_shape_name);
    bike->fork_lower_shape = shape_instance(m.fork_lower_shape_name);
    bike->swingarm_shape = shape_instance(m.swingarm_shape_name);
    bike->rider_shape = shape_instance(m.rider_shape_name);
    bike->front_wheel_shape = shape_instance(m.front_wheel_shape_name);
    bike->rear_wheel_shape = shape_instance(m.rear_wheel_shape_name);

    // 3. The given skins.
    const char *bike_skin = bike_texture, *wheels_skin = wheels_texture;
    // The skin names are kept in variables because step 5 may replace them, and the number plate
    // and map steps must follow the replacement.
    const char *gear_skin = gear_texture, *helmet_skin = helmet_texture;
    bike->bike_texture = load_if_named(bike_skin);
    bike->wheels_texture = load_if_named(wheels_skin);
    bike->gear_texture = load_if_named(gear_skin);
    bike->helmet_texture = load_if_named(helmet_skin);

    // 4. The part models drawn with those skins.
    load_bike_parts(bike, bike_skin);
    load_wheels(bike, wheels_skin);
    load_rider(bike, gear_skin);
    bike->head_model = bike_load_model_for_skin(m.head_model_name, helmet_skin, 1);

    // 5. A group whose skin or main model is missing takes the model's own
    // skin, so that a rider never shows a part painted for another skin.
    if (!bike->bike_texture || !bike->frame_model) {
        // Assigning bike_skin inside the call also redirects the later map lookup to the model's
        // own skin. Only a missing frame model triggers the change; other missing parts just leave
        // their warning. If the model's own skin fails too, there is no further fallback.
        bike->bike_texture = load_if_named(bike_skin = m.bike_texture_name);
        load_bike_parts(bike, bike_skin);
    }
    // One missing wheel replaces both, so front and rear keep matching.
    if (!bike->wheels_texture || !bike->front_wheel_model || !bike->rear_wheel_model) {
        bike->wheels_texture = load_if_named(wheels_skin = m.wheels_texture_name);
        load_wheels(bike, wheels_skin);
    }
    if (!bike->gear_texture || !bike->body_model) {
        bike->gear_texture = load_if_named(gear_skin = m.body_texture_name);
        load_rider(bike, gear_skin);
    }
    if (!bike->helmet_texture || !bike->head_model) {
        bike->helmet_texture = load_if_named(helmet_skin = m.helmet_texture_name);
        bike->head_model = bike_load_model_for_skin(m.head_model_name, helmet_skin, 1);
    }

    // 6-7. The number plate.
    const char *info = bike->bike_texture ? tex_info(bike->bike_texture) : nullptr;
    plate_colour(info, "[numberbackground:", bike->number_background);
    plate_colour(info, "[numberforeground:", bike->number_foreground);
    // A number too long for the field is cut to fit, and a null one becomes an empty text.
    snprintf(bike->race_number, sizeof bike->race_number, "%s", race_number ? race_number : "");
    bike->number_plate_texture =
        tex_number_plate(bike->race_number, 128, 128, bike->number_background, bike->number_foreground);

    // 8. Normal and specular maps.
    skin_maps(m.bike_texture_name, bike_skin, &bike->bike_normal, &bike->bike_specular);
    skin_maps(m.wheels_texture_name, wheels_skin, &bike->wheels_normal, &bike->wheels_specular);
    skin_maps(m.body_texture_name, gear_skin, &bike->gear_normal, &bike->gear_specular);
    skin_maps(m.helmet_texture_name, helmet_skin, &bike->helmet_normal, &bike->helmet_specular);

    // 9-11. Bodies at the model pose.
    bike->engine_inertia = m.engine_inertia;
    // Bodies are created in index order, so the BODY_ constants can index them directly.
    for (int b = 0; b < BIKE_BODIES; b++) bike->bodies[b] = dBodyCreate(physics_world);
    // The wheels spin fast, and the library's default small-angle rotation update grows inaccurate
    // at high spin. The finite mode costs more but keeps their orientation right.
    dBodySetFiniteRotationMode(bike->bodies[BODY_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(bike->bodies[BODY_REAR_WHEEL], 1);
    bike_place_all(bike);

    // 12. Masses.
    dMass mass;
    // The rider's mass is split: two thirds ride rigidly with the frame, one third is the separate
    // rider body. A rider of 75 adds 50 to the frame and leaves 25 for the rider body, so the sum
    // stays 75.
    dMassSetBoxTotal(&mass, m.frame_mass + m.rider_mass * 2.0 / 3.0, m.frame_box[0], m.frame_box[1], m.frame_box[2]);
    mass_centre_and_set(bike->bodies[BODY_FRAME], &mass);
    // The radius of 1 sets only the inertia, 0.4 x mass for a solid sphere: a rider part of 25
    // gets 10.
    dMassSetSphereTotal(&mass, m.rider_mass / 3.0, 1);
    mass_centre_and_set(bike->bodies[BODY_RIDER], &mass);
    bike_set_wheel_mass(bike->bodies[BODY_FRONT_WHEEL], &m.front_wheel);
    bike_set_wheel_mass(bike->bodies[BODY_REAR_WHEEL], &m.rear_wheel);
    const WheelSpec *specs[2] = {&m.front_wheel, &m.rear_wheel};
    // Index 0 is the front wheel and 1 the rear, in wheels as in specs. The axle starts along x,
    // the same direction as the two axle hinges below.
    for (int w = 0; w < 2; w++) {
        Wheel &wheel = bike->wheels[w];
        wheel.body = bike->bodies[w == 0 ? BODY_FRONT_WHEEL : BODY_REAR_WHEEL];
        wheel.axle[0] = 1;
        wheel.axle[1] = wheel.axle[2] = 0;
        wheel.ring_radius = specs[w]->ring_radius;
        wheel.tube_radius = specs[w]->tube_radius;
    }
    // One composed mass serves two bodies. The first call leaves it centred, so the second shifts
    // it by nothing.
    fork_mass(m, &mass);
    mass_centre_and_set(bike->bodies[BODY_STEERING], &mass);
    mass_centre_and_set(bike->bodies[BODY_FORK_LOWER], &mass);
    swingarm_mass(m, &mass);
    mass_centre_and_set(bike->bodies[BODY_SWINGARM], &mass);

    // 13-14. Joints, each attached before its anchor, axes and stops.
    dBodyID *b = bike->bodies;
    dJointID *j = bike->joints;
    const float *fw = m.front_wheel.position, *rw = m.rear_wheel.position;
    const float *st = m.steering_position, *fl = m.fork_lower_position, *pv = m.swingarm_pivot;
    // Points from the lower fork up to the steering position. The steering hinge and the fork
    // slider share it, so the fork slides along the line it steers about. The two positions must
    // differ, or there is no axis.
    double steer_axis[3] = {(double)st[0] - fl[0], (double)st[1] - fl[1], (double)st[2] - fl[2]};

    // The library stores anchors and axes relative to the attached bodies as they stand now, and
    // this pose becomes the zero of hinge angles and slider travel. Hence the bodies must already
    // be placed and attached.
    j[JOINT_FRONT_AXLE] = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(j[JOINT_FRONT_AXLE], b[BODY_FORK_LOWER], b[BODY_FRONT_WHEEL]);
    dJointSetHingeAnchor(j[JOINT_FRONT_AXLE], fw[0], fw[1], fw[2]);
    dJointSetHingeAxis(j[JOINT_FRONT_AXLE], 1, 0, 0);

    j[JOINT_REAR_AXLE] = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(j[JOINT_REAR_AXLE], b[BODY_SWINGARM], b[BODY_REAR_WHEEL]);
    dJointSetHingeAnchor(j[JOINT_REAR_AXLE], rw[0], rw[1], rw[2]);
    dJointSetHingeAxis(j[JOINT_REAR_AXLE], 1, 0, 0);

    j[JOINT_STEERING] = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(j[JOINT_STEERING], b[BODY_STEERING], b[BODY_FRAME]);
    dJointSetHingeAnchor(j[JOINT_STEERING], st[0], st[1], st[2]);
    dJointSetHingeAxis(j[JOINT_STEERING], steer_axis[0], steer_axis[1], steer_axis[2]);
    // Steering turns at most 45 degrees to either side of the model pose.
    dJointSetHingeParam(j[JOINT_STEERING], dParamLoStop, -M_PI / 4);
    dJointSetHingeParam(j[JOINT_STEERING], dParamHiStop, M_PI / 4);

    j[JOINT_FORK] = dJointCreateSlider(physics_world, nullptr);
    dJointAttach(j[JOINT_FORK], b[BODY_STEERING], b[BODY_FORK_LOWER]);
    dJointSetSliderAxis(j[JOINT_FORK], steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetSliderParam(j[JOINT_FORK], dParamBounce, 0);
    // The steering body is attached first, so moving it down towards the lower fork counts as
    // negative. With a travel of 0.3 the slider runs from -0.3, fully compressed, to 0.000001.
    dJointSetSliderParam(j[JOINT_FORK], dParamLoStop, -m.fork_travel);
    dJointSetSliderParam(j[JOINT_FORK], dParamHiStop, stop_margin);

    j[JOINT_SWINGARM] = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(j[JOINT_SWINGARM], b[BODY_SWINGARM], b[BODY_FRAME]);
    dJointSetHingeAnchor(j[JOINT_SWINGARM], pv[0], pv[1], pv[2]);
    dJointSetHingeParam(j[JOINT_SWINGARM], dParamBounce, 0);
    dJointSetHingeAxis(j[JOINT_SWINGARM], 1, 0, 0);
    // The model pose is the extended end of the swing, so nearly the whole range lies on the
    // negative side, down to swingarm_max_angle.
    dJointSetHingeParam(j[JOINT_SWINGARM], dParamLoStop, -m.swingarm_max_angle);
    dJointSetHingeParam(j[JOINT_SWINGARM], dParamHiStop, stop_margin);

    // The rider hangs from a point far ahead, so that turning about the
    // second axis moves it nearly straight up and down.
    j[JOINT_RIDER] = dJointCreateHinge2(physics_world, nullptr);
    dJointAttach(j[JOINT_RIDER], b[BODY_RIDER], b[BODY_FRAME]);
    // At a distance of about 50, moving the rider 0.1 up takes a turn of only 0.002 radians and
    // shifts it by about 0.0001 along z.
    dJointSetHinge2Anchor(j[JOINT_RIDER], 0, m.rider_position[1], -50);
    const dReal axis1[3] = {0, 1, 1}, axis2[3] = {1, 0, 0};
    dJointSetHinge2Axes(j[JOINT_RIDER], axis1, axis2);
    // These stops belong to the first axis; both at 0 lock it, which leaves turning about x, the
    // rider's up and down motion, as the joint's free movement.
    dJointSetHinge2Param(j[JOINT_RIDER], dParamLoStop, 0);
    dJointSetHinge2Param(j[JOINT_RIDER], dParamHiStop, 0);

    // The library keeps these pointers and writes the joint forces there at each step, so
    // joint_feedback must outlive the joints. bike_free therefore destroys the joints before it
    // frees the bike.
    for (int k = 0; k < BIKE_JOINTS; k++) dJointSetFeedback(j[k], &bike->joint_feedback[k]);

    // 15-16.
    dynarray_init(&bike->gate_times, sizeof(int32_t));
    dynarray_init(&bike->line_record[0], sizeof(PathPoint));
    dynarray_init(&bike->line_record[1], sizeof(PathPoint));
    dynarray_init(&bike->path, sizeof(PathPoint));
    bike_setup_defaults(bike);
    double total = 0;
    // Summed from the bodies after their masses are set, so it matches what the physics simulates.
    // A later change to a body's mass does not update it.
    for (int k = 0; k < BIKE_BODIES; k++) {
        dMass bm;
        dBodyGetMass(b[k], &bm);
        total += bm.mass;
    }
    bike->total_mass = (float)total;
    // Needs the bodies, joints and arrays above, so it comes after all of them.
    bike_reset(bike);
    bike->slot = slot;
    return bike;
}

// Accepts null. Joints go before the bodies they connect, and the Bike itself goes last because
// the joints point into it. Skins and part models loaded by name are not released here; the number
// plate texture, made for this bike, is.
void bike_free(Bike *bike) {
    if (!bike) return;
    for (dJointID j : bike->joints)
        if (j) dJointDestroy(j);
    for (dBodyID b : bike->bodies)
        if (b) dBodyDestroy(b);
    DynArray *arrays[4] = {&bike->gate_times, &bike->line_record[0], &bike->line_record[1], &bike->path};
    for (DynArray *a : arrays) {
        free(a->data);
        a->data = nullptr;
        a->count = a->capacity = 0;
    }
    texture_delete(bike->number_plate_texture);
    // Must list each shape made with shape_instance in bike_create; a shape added there needs a
    // place here too.
    CollisionShape *shapes[7] = {bike->frame_shape, bike->fork_upper_shape, bike->fork_lower_shape,
                                 bike->swingarm_shape, bike->rider_shape, bike->front_wheel_shape,
                                 bike->rear_wheel_shape};
    for (CollisionShape *s : shapes) free(s);
    free(bike);
}

// Returns an existing bike to the start of a run: pose, controls, progress, recordings and contact
// data. The setup values, masses and joint limits stay as they are.
void bike_reset(Bike *bike) {
    bike_place_all(bike);
    bike->gates_passed = 0;
    bike->gear = 0;
    bike->shift_input = 0;
    // Only the counts drop to 0; the arrays keep their memory for the next run.
    bike->gate_times.count = bike->line_record[0].count = bike->line_record[1].count = bike->path.count = 0;
    bike->throttle = bike->clutch = bike->front_brake = bike->rear_brake = 0;
    bike->steer = bike->sit = bike->dab = bike->pivot = bike->lean = 0;
    bike->clutch_phase = 0;
    bike->engine_speed = 0;
    bike->autopilot = BikeAutoPilot{};
    // Has to follow the assignment above, which replaces the whole autopilot state.
    bike->autopilot.reference_tick = -1000000;
    bike->bump_timer = 0;
    bike->bump_tick = -1;
    bike->finished = 0;
    bike->incident = 0;
    bike->land_damping_now = 1;
    bike->crash_counter = 0;
    memset(bike->rider_track, 0, sizeof bike->rider_track);

    // Re-seat the rider on the frame.
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    const BikeModel &m = bike->model;
    dVector3 seat;
    // Takes the rider's offset from the frame in the model and turns it into a world position
    // through the frame's present pose. With the frame at height 0.9 and the rider at 1.3 in the
    // model, the offset is 0.4 and the seat comes out at 1.3.
    dBodyGetRelPointPos(frame, (double)m.rider_position[0] - m.frame_position[0],
                        (double)m.rider_position[1] - m.frame_position[1],
                        (double)m.rider_position[2] - m.frame_position[2], seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    // Rider first, frame second, as in bike_create: the joint's first axis belongs to the first
    // body and the second axis to the second, so swapping them would change how the rider moves.
    dJointAttach(bike->joints[JOINT_RIDER], rider, frame);

    // Copied after the rider is seated, so that the stored positions are those of the finished
    // pose and not of the previous run.
    for (int b = 0; b < BIKE_BODIES; b++) {
        const dReal *p = dBodyGetPosition(bike->bodies[b]);
        for (int k = 0; k < 3; k++) bike->frame_positions[b][k] = (float)p[k];
    }
    // Forces from the last step before the reset would otherwise be read until the next step
    // overwrites them.
    memset(bike->joint_feedback, 0, sizeof bike->joint_feedback);
    // A reset bike has touched nothing yet: no old landing force is read.
    for (Wheel &w : bike->wheels) memset(&w.contact, 0, sizeof w.contact);
    memset(bike->prints, 0, sizeof bike->prints);
    // Both indices go back together with the cleared prints, so neither refers to an entry of the
    // old run.
    bike->print_read = bike->print_write = 0;
}

// Shifts each body by the same amount, which keeps the joints satisfied; moving just some of them
// would make the joints pull the bike together violently. Rotations and speeds are kept, and
// frame_positions is not updated.
void bike_translate(Bike *bike, float dx, float dy, float dz) {
    for (dBodyID b : bike->bodies) {
        const dReal *p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// Disabled bodies are skipped by the physics step. They are disabled together because an enabled
// body wakes the ones joined to it.
void bike_disable_bodies(Bike *bike) {
    for (dBodyID b : bike->bodies) dBodyDisable(b);
}

// Undoes bike_disable_bodies. Neither call touches pose or speed, so the bike goes on with the
// motion it had unless it was reset in between.
void bike_enable_bodies(Bike *bike) {
    for (dBodyID b : bike->bodies) dBodyEnable(b);
}
