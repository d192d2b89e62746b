// The compact bike state frame and the per-slot frame history: packing,
// applying (kinematic placement of all seven bodies), blending, sampling the
// history, extrapolation of remote bikes and the whole-bike movers.
#include "sim/state_frame.h"

#include <cmath>
#include <cstring>

#include "sim/bike.h"
#include "sim/bike_crash.h"
#include "terrain/terrain.h"

// Packs a bike's pose and controls into a small byte frame, rebuilds the bike from such a frame,
// and keeps recent frames per slot so that a pose at a given tick can be looked up or blended.
// Packing and applying must use the same ranges and the same terrain, since positions are stored
// as fractions of the world size. Applying places the frame body first and hangs the other parts
// from it, then records the body positions. The next apply derives velocities from those
// positions, and extrapolation starts from them. Multi-byte fields are little-endian.
BikeStateHistory bike_state_histories[STATE_HISTORY_SLOTS];

namespace {

// Every history starts empty, not at tick 0.
const int histories_emptied = (state_history_clear_all(), 1);

const double pi = 3.14159265358979323846;
const double rpm_per_rad_s = 9.549296585513721;
const double rad_s_per_rpm = 0.10471975511965977;
// Two bytes over this range give steps of about half an rpm.
const double engine_rpm_range = 32768;

// Field offsets of version 5; version 4 shares 0..19.
enum {
    // The rpm field takes two bytes, so version 5 ends at byte 38 and version 4 at byte 25.
    AT_X = 0, AT_Y = 3, AT_Z = 6, AT_FRAME_Q = 9, AT_STEER = 17, AT_SWINGARM = 18, AT_FORK = 19,
    AT_RIDER_D = 20, AT_RIDER_Q = 26, AT_FRONT_AXLE = 34, AT_REAR_AXLE = 35, AT_STATE = 36, AT_RPM = 37,
    V4_SLIDE = 20, V4_FRONT_AXLE = 21, V4_REAR_AXLE = 22, V4_STATE = 23, V4_RPM = 24,
};

// The largest value of a k-byte field: 255, 65535 or 16777215 for 1, 2 or 3 bytes.
double field_max(int k) { return (double)((1ull << (8 * k)) - 1); }

uint32_t get_le(const uint8_t *p, int k) {
    uint32_t v = 0;
    for (int i = k - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

void put_le(uint8_t *p, int k, uint32_t v) {
    for (int i = 0; i < k; i++) p[i] = (uint8_t)(v >> (8 * i));
}

double decode(const uint8_t *p, int k) { return get_le(p, k) / field_max(k); }

// floor(f * (2^(8k) - 1)) with f clamped to 0..1; a value that is no number
// packs as 0, so no conversion ever leaves its range.
void encode(uint8_t *p, int k, double f) {
    // Because of the floor a decoded value can be up to one step low: 0.5 in one byte is stored as
    // 127 and reads back as 0.498.
    double max = field_max(k);
    uint32_t v;
    if (!(f > 0)) v = 0;
    else if (f >= 1) v = (uint32_t)max;
    else v = (uint32_t)std::floor(f * max);
    if (v > (uint32_t)max) v = (uint32_t)max;
    put_le(p, k, v);
}

// A field given in its own steps: floor(v), within 0 .. 2^(8k) - 1.
void put_steps(uint8_t *p, int k, double v) {
    double max = field_max(k);
    put_le(p, k, !(v > 0) ? 0 : v >= max ? (uint32_t)max : (uint32_t)std::floor(v));
}

// Where v stands in lo .. lo + width, 0..1; 0 for an empty range or a value
// that is no number.
double fraction_in(double v, double lo, double width) {
    if (!(width > 0) || std::isnan(v)) return 0;
    // Clamping before the division also gives infinite values a definite end of the range.
    if (v <= lo) return 0;
    if (v >= lo + width) return 1;
    return (v - lo) / width;
}

// Without a terrain both results are 0, so every position packs as 0 and decodes to the origin.
void terrain_extent(double *origin_y, double *size) {
    const Terrain *t = current_terrain;
    double w = t ? t->world_size : 0, m = t ? t->min_height : 0;
    *size = std::isfinite(w) && w > 0 ? w : 0;
    *origin_y = std::isfinite(m) ? m : 0;
}

void encode_quat(uint8_t *p, const dReal q[4]) {
    for (int i = 0; i < 4; i++) encode(p + 2 * i, 2, fraction_in(q[i], -1, 2));
}

// The decoded components are never all 0 (no 16-bit value maps to exactly
// 0), so the body's own normalisation always has a direction to keep.
void decode_quat(const uint8_t *p, dReal q[4]) {
    for (int i = 0; i < 4; i++) q[i] = 2 * decode(p + 2 * i, 2) - 1;
}

// Turns a point in the body's own coordinates into a world point. It uses the body's current pose,
// so the body must already be placed.
void world_point(dBodyID body, const double rel[3], dReal out[3]) {
    dVector3 v;
    dBodyGetRelPointPos(body, rel[0], rel[1], rel[2], v);
    for (int i = 0; i < 3; i++) out[i] = v[i];
}

// The local turn is made in the axes of the base, so a part follows its carrier and adds its own
// angle.
void set_rotation_times(dBodyID body, const dReal *base, const dReal *local) {
    dMatrix3 r;
    dMultiply0_333(r, base, local);
    dBodySetRotation(body, r);
}

double diff(const float *a, const float *b, int i) { return (double)a[i] - b[i]; }

// Riding: bits 0-2 hold the gear, bit 3 the dab and the high nibble the throttle in fifteenths.
// Gear 3 with a foot down and half throttle is 3 + 8 + 7 * 16 = 123. The gear stops at 6 because 7
// in the low bits marks a crash, where the high nibble carries the crash counter instead.
int state_byte(const Bike *bike) {
    int counter = bike->crash_counter;
    if (counter < 1) {
        int gear = bike->gear < 0 ? 0 : bike->gear > 6 ? 6 : bike->gear;
        double th = bike->throttle * 15.0;
        int throttle = !(th > 0) ? 0 : th >= 15 ? 15 : (int)th;
        return gear | (bike->dab > 0 ? 8 : 0) | throttle << 4;
    }
    if (counter > 1000) counter = 1000;  // the nibble is full long before
    // Maps counter 1..128 to 0..15. Counter 64 gives 945 / 127 = 7, which the apply step turns
    // back into 7 * 127 / 15 + 1 = 60.
    int left = (counter * 15 - 15) / 127;
    return 7 | (left > 15 ? 15 : left) << 4;
}

}  // namespace

int state_frame_size(int version) {
    return version == 4 ? STATE_FRAME_V4_BYTES : version == 5 ? STATE_FRAME_BYTES : 0;
}

void bike_pack_state_frame(const Bike *bike, uint8_t out[STATE_FRAME_BYTES]) {
    double my, w;
    terrain_extent(&my, &w);
    const BikeModel &m = bike->model;
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    const dReal *p = dBodyGetPosition(frame);
    encode(out + AT_X, 3, fraction_in(p[0], 0, w));
    // Height uses the world size as its range too, but starts at the lowest terrain height instead
    // of 0.
    encode(out + AT_Y, 3, fraction_in(p[1], my, w));
    encode(out + AT_Z, 3, fraction_in(p[2], 0, w));
    encode_quat(out + AT_FRAME_Q, dBodyGetQuaternion(frame));
    // The range is an eighth of a turn to each side; straight ahead stores 127.
    encode(out + AT_STEER, 1, fraction_in(dJointGetHingeAngle(bike->joints[JOINT_STEERING]), -pi / 4, pi / 2));
    double s = m.swingarm_max_angle, t = m.fork_travel;
    // The range runs from -s to 0, not to +s, so a positive angle is stored as 255. The fork below
    // works the same way with its travel.
    encode(out + AT_SWINGARM, 1, fraction_in(dJointGetHingeAngle(bike->joints[JOINT_SWINGARM]), -s, s));
    encode(out + AT_FORK, 1, fraction_in(dJointGetSliderPosition(bike->joints[JOINT_FORK]), -t, t));
    const dReal *r = dBodyGetPosition(rider);
    // The offset from the frame body is along world axes and limited to 16 units each way, in
    // steps of about 0.0005.
    for (int i = 0; i < 3; i++) encode(out + AT_RIDER_D + 2 * i, 2, fraction_in(r[i] - p[i], -16, 32));
    encode_quat(out + AT_RIDER_Q, dBodyGetQuaternion(rider));
    encode(out + AT_FRONT_AXLE, 1, fraction_in(dJointGetHingeAngle(bike->joints[JOINT_FRONT_AXLE]), -pi, 2 * pi));
    encode(out + AT_REAR_AXLE, 1, fraction_in(dJointGetHingeAngle(bike->joints[JOINT_REAR_AXLE]), -pi, 2 * pi));
    out[AT_STATE] = (uint8_t)state_byte(bike);
    encode(out + AT_RPM, 2, fraction_in(bike->engine_speed * rpm_per_rad_s, 0, engine_rpm_range));
}

void bike_apply_state_frame(Bike *bike, const uint8_t *f, int version, int span, int race_tick) {
    // An unknown version has size 0 and leaves the bike untouched.
    if (!bike || !f || state_frame_size(version) == 0) return;
    const bool v5 = version == 5;
    const BikeModel &m = bike->model;
    dBodyID *b = bike->bodies;
    dBodyID frame = b[BODY_FRAME], steering = b[BODY_STEERING], fork = b[BODY_FORK_LOWER];
    dBodyID swingarm = b[BODY_SWINGARM], rider = b[BODY_RIDER];

    // The old orientations are copied now because every body is turned below; the angular
    // velocities at the end need them.
    dQuaternion before[BIKE_BODIES];
    if (race_tick > 0)
        for (int k = 0; k < BIKE_BODIES; k++) memcpy(before[k], dBodyGetQuaternion(b[k]), sizeof(dQuaternion));

    // Frame body.
    double my, w;
    terrain_extent(&my, &w);
    dReal fp[3] = {w * decode(f + AT_X, 3), my + w * decode(f + AT_Y, 3), w * decode(f + AT_Z, 3)};
    dBodySetPosition(frame, fp[0], fp[1], fp[2]);
    dQuaternion q;
    decode_quat(f + AT_FRAME_Q, q);
    dBodySetQuaternion(frame, q);
    // This points into the body itself. It stays right for the steering, swingarm and rider
    // because the frame body is not turned again.
    const dReal *rf = dBodyGetRotation(frame);

    // Steering about its head axis.
    dReal pos[3];
    double rel[3];
    for (int i = 0; i < 3; i++) rel[i] = diff(m.steering_position, m.frame_position, i);
    world_point(frame, rel, pos);
    dBodySetPosition(steering, pos[0], pos[1], pos[2]);
    dMatrix3 local;
    // The axis runs from the lower fork to the steering body. Byte 0 is -pi/4 and byte 255 is
    // +pi/4.
    dRFromAxisAndAngle(local, diff(m.steering_position, m.fork_lower_position, 0),
                       diff(m.steering_position, m.fork_lower_position, 1),
                       diff(m.steering_position, m.fork_lower_position, 2), f[AT_STEER] / 255.0 * pi / 2 - pi / 4);
    set_rotation_times(steering, rf, local);

    // Swingarm about its pivot.
    double s = m.swingarm_max_angle;
    double phi = s * f[AT_SWINGARM] / 255.0 - s;
    dRFromAxisAndAngle(local, 1, 0, 0, phi);
    double arm[3], turned[3];
    for (int i = 0; i < 3; i++) arm[i] = diff(m.swingarm_position, m.swingarm_pivot, i);
    // Turns the arm from pivot to swingarm centre. The matrix has rows of four values, hence the
    // index 4 * i.
    for (int i = 0; i < 3; i++) turned[i] = local[4 * i] * arm[0] + local[4 * i + 1] * arm[1] + local[4 * i + 2] * arm[2];
    // A turn about the x axis leaves x unchanged, so the model's own offset serves here; only y
    // and z go by way of the pivot.
    rel[0] = diff(m.swingarm_position, m.frame_position, 0);
    for (int i = 1; i < 3; i++) rel[i] = m.swingarm_pivot[i] + turned[i] - m.frame_position[i];
    world_point(frame, rel, pos);
    dBodySetPosition(swingarm, pos[0], pos[1], pos[2]);
    set_rotation_times(swingarm, rf, local);

    // Fork lower along the fork legs.
    double u[3], len = 0;
    for (int i = 0; i < 3; i++) {
        u[i] = diff(m.fork_lower_position, m.steering_position, i);
        len += u[i] * u[i];
    }
    len = std::sqrt(len);
    for (int i = 0; i < 3; i++) u[i] = len > 0 ? u[i] / len : 0;
    double t = m.fork_travel;
    // Byte 255 gives 0, the model position; byte 0 gives -t, the lower fork moved by its full
    // travel towards the steering.
    double slide = t * f[AT_FORK] / 255.0 - t;
    for (int i = 0; i < 3; i++) rel[i] = m.fork_lower_position[i] + slide * u[i] - m.steering_position[i];
    world_point(steering, rel, pos);
    dBodySetPosition(fork, pos[0], pos[1], pos[2]);
    // The lower fork only slides, so it shares the steering's rotation. The front wheel reads that
    // rotation below.
    dBodySetRotation(fork, dBodyGetRotation(steering));

    // Rider.
    if (v5) {
        dBodySetPosition(rider, fp[0] + 32 * decode(f + AT_RIDER_D, 2) - 16, fp[1] + 32 * decode(f + AT_RIDER_D + 2, 2) - 16,
                         fp[2] + 32 * decode(f + AT_RIDER_D + 4, 2) - 16);
        decode_quat(f + AT_RIDER_Q, q);
        dBodySetQuaternion(rider, q);
    } else {
        // Version 4 has no free rider pose: one byte places him between the slide limits along an
        // axis fixed in the frame, and he takes the frame's rotation.
        double a[3], alen = 0;
        for (int i = 0; i < 3; i++) alen += (double)m.rider_slide_axis[i] * m.rider_slide_axis[i];
        alen = std::sqrt(alen);
        for (int i = 0; i < 3; i++) a[i] = alen > 0 ? m.rider_slide_axis[i] / alen : 0;
        double along = m.rider_slide_min + (m.rider_slide_max - (double)m.rider_slide_min) * (f[V4_SLIDE] / 255.0);
        for (int i = 0; i < 3; i++) rel[i] = along * a[i] + diff(m.rider_position, m.frame_position, i);
        world_point(frame, rel, pos);
        dBodySetPosition(rider, pos[0], pos[1], pos[2]);
        dBodySetRotation(rider, rf);
    }

    // Wheels on their axles.
    const int front_at = v5 ? AT_FRONT_AXLE : V4_FRONT_AXLE, rear_at = v5 ? AT_REAR_AXLE : V4_REAR_AXLE;
    // Both carriers have their final pose by now, which the wheel positions and rotations rely on.
    struct {
        int body;
        dBodyID carrier;
        const float *axle;
        const float *carrier_pos;
        int byte;
    } wheels[2] = {
        {BODY_FRONT_WHEEL, fork, m.front_wheel.position, m.fork_lower_position, f[front_at]},
        {BODY_REAR_WHEEL, swingarm, m.rear_wheel.position, m.swingarm_position, f[rear_at]},
    };
    for (auto &wh : wheels) {
        for (int i = 0; i < 3; i++) rel[i] = diff(wh.axle, wh.carrier_pos, i);
        world_point(wh.carrier, rel, pos);
        dBodySetPosition(b[wh.body], pos[0], pos[1], pos[2]);
        // Bytes 0 and 255 are -pi and +pi, the same wheel pose.
        dRFromAxisAndAngle(local, -1, 0, 0, wh.byte / 255.0 * 2 * pi - pi);
        set_rotation_times(b[wh.body], dBodyGetRotation(wh.carrier), local);
    }

    // Gear, throttle and crash state.
    int state = f[v5 ? AT_STATE : V4_STATE];
    int high = state >> 4;
    if ((state & 7) == 7) {
        // Ejects only on the change from riding to crashed, so a run of crash frames does it once.
        if (bike->crash_counter < 1) bike_rider_eject(bike);  // frees the feet where they stand
        dJointAttach(bike->joints[JOINT_RIDER], nullptr, nullptr);
        bike->throttle = 0;
        bike->crash_counter = high * 127 / 15 + 1;
    } else {
        if (bike->crash_counter >= 1) {
            // Seat the rider so that the joint takes the seat as its anchor,
            // then give him back the pose of the frame.
            dVector3 kept_pos;
            dQuaternion kept_q;
            // Copies are needed because the library returns pointers into the body, and seating
            // the rider overwrites what they point to.
            memcpy(kept_pos, dBodyGetPosition(rider), sizeof kept_pos);
            memcpy(kept_q, dBodyGetQuaternion(rider), sizeof kept_q);
            for (int i = 0; i < 3; i++) rel[i] = diff(m.rider_position, m.frame_position, i);
            world_point(frame, rel, pos);
            dBodySetPosition(rider, pos[0], pos[1], pos[2]);
            dBodySetRotation(rider, dBodyGetRotation(frame));
            dJointAttach(bike->joints[JOINT_RIDER], rider, frame);
            dBodySetPosition(rider, kept_pos[0], kept_pos[1], kept_pos[2]);
            dBodySetQuaternion(rider, kept_q);
        }
        bike->crash_counter = 0;
        // The gear falls to the nearest lower one with a positive ratio, or to 0 if there is none.
        int gear = state & 7;
        if (gear > 5) gear = 5;
        while (gear > 0 && !(m.gear_ratios[gear] > 0)) gear--;
        bike->gear = gear;
        bike->throttle = high / 15.0f;
    }
    rider_feet_step(bike);
    // The dab grows by 1/16 per applied frame, so it takes 16 frames from 0 to 1. A crash needs
    // its own test because its low bits are 7, with the dab bit clear.
    if ((state & 8) || bike->crash_counter >= 1) bike->dab = std::fmin(bike->dab + 8.0f / 128, 1.0f);

    bike->engine_speed = (float)(decode(f + (v5 ? AT_RPM : V4_RPM), 2) * engine_rpm_range * rad_s_per_rpm);

    // Velocity is the change since the last applied frame over span ticks: 0.5 units in 4 ticks is
    // 16 per second. The tick test matches the one that filled the old orientations.
    if (span > 0 && race_tick > 0) {
        double dt = span / 128.0;
        for (int k = 0; k < BIKE_BODIES; k++) {
            const dReal *now = dBodyGetPosition(b[k]);
            dBodySetLinearVel(b[k], (now[0] - bike->frame_positions[k][0]) / dt,
                              (now[1] - bike->frame_positions[k][1]) / dt, (now[2] - bike->frame_positions[k][2]) / dt);
            float av[3];
            angular_velocity_between(before[k], dBodyGetQuaternion(b[k]), av);
            // The helper treats the two poses as one tick apart, so its result is divided by the
            // real number of ticks.
            dBodySetAngularVel(b[k], av[0] / span, av[1] / span, av[2] / span);
        }
    }
    // Recorded even when no velocities were set, so the next frame has a starting point.
    for (int k = 0; k < BIKE_BODIES; k++) {
        const dReal *now = dBodyGetPosition(b[k]);
        for (int i = 0; i < 3; i++) bike->frame_positions[k][i] = (float)now[i];
    }
}

void state_frame_interpolate(uint8_t out[STATE_FRAME_BYTES], const uint8_t a[STATE_FRAME_BYTES],
                             const uint8_t b[STATE_FRAME_BYTES], float t) {
    if (t == 0) {
        memmove(out, a, STATE_FRAME_BYTES);
        return;
    }
    // Built in a separate buffer so that out may be the same memory as a or b.
    uint8_t r[STATE_FRAME_BYTES];
    // Blended in the fields' own steps: the same value on both sides comes
    // back unchanged, where a trip through fractions could lose a step.
    auto linear = [&](int at, int k) {
        double va = get_le(a + at, k);
        put_steps(r + at, k, va + t * ((double)get_le(b + at, k) - va));
    };
    for (int at : {AT_X, AT_Y, AT_Z}) linear(at, 3);
    for (int at : {AT_STEER, AT_SWINGARM, AT_FORK}) linear(at, 1);
    for (int i = 0; i < 3; i++) linear(AT_RIDER_D + 2 * i, 2);
    linear(AT_RPM, 2);
    for (int at : {AT_FRAME_Q, AT_RIDER_Q}) {
        dReal qa[4], qb[4], q[4];
        decode_quat(a + at, qa);
        decode_quat(b + at, qb);
        double dot = 0, len = 0;
        for (int i = 0; i < 4; i++) dot += qa[i] * qb[i];
        // A quaternion and its negative are the same rotation; flipping one side makes the blend
        // take the shorter way.
        if (dot < 0)
            for (double &c : qa) c = -c;
        for (int i = 0; i < 4; i++) {
            q[i] = qa[i] + t * (qb[i] - qa[i]);
            len += q[i] * q[i];
        }
        // A straight blend of two unit quaternions is shorter than 1, so it is stretched back
        // before packing.
        len = std::sqrt(len);
        if (len > 0)
            for (double &c : q) c /= len;
        encode_quat(r + at, q);
    }
    for (int at : {AT_FRONT_AXLE, AT_REAR_AXLE}) {
        // Steps of 1/255 turn: the change is taken within -1/8 .. +7/8 turn.
        double va = a[at], vb = b[at];
        // From 250 to 10, va becomes -5 and the change is +15, not -240. Halfway gives 2.5, stored
        // as 2; at a fifth of the way -2 wraps to 253.
        if (vb < va - 0.125 * 255) va -= 255;
        if (vb > va + 0.875 * 255) vb -= 255;
        double v = va + t * (vb - va);
        if (v < 0) v += 255;
        put_steps(r + at, 1, v);
    }
    // Gear and dab bits are blended as one number and truncated, so 2 to 3 stays 2 until t reaches
    // 1. The high nibble is taken from a unchanged.
    int low_a = a[AT_STATE] & 15, low_b = b[AT_STATE] & 15;
    double low = low_a + (double)t * (low_b - low_a);
    int low_bits = std::isnan(low) ? low_a : (int)std::trunc(std::fmin(std::fmax(low, 0.0), 15.0));
    r[AT_STATE] = (uint8_t)((a[AT_STATE] & 0xf0) | low_bits);
    memcpy(out, r, STATE_FRAME_BYTES);
}

void state_history_clear(BikeStateHistory *history) {
    for (BikeStateHistoryEntry &e : history->entries) {
        // Tick -1 marks an unused entry; the sampler tests for negative ticks.
        e.tick = -1;
        memset(e.frame.bytes, 0, sizeof e.frame.bytes);
    }
    history->newest = 0;
}

void state_history_clear_all() {
    for (BikeStateHistory &h : bike_state_histories) state_history_clear(&h);
}

// Writes over the oldest entry once the ring is full. Ticks should be pushed in rising order,
// because the sampler walks back from the newest and stops at the first earlier one.
void state_history_push(BikeStateHistory *history, int tick, const uint8_t frame[STATE_FRAME_BYTES]) {
    int next = (history->newest + 1) % STATE_HISTORY_LENGTH;
    if (next < 0) next = 0;
    history->entries[next].tick = tick;
    memcpy(history->entries[next].frame.bytes, frame, STATE_FRAME_BYTES);
    history->newest = next;
}

void state_frame_history_sample(const BikeStateHistory *history, const Bike *bike,
                                uint8_t out[STATE_FRAME_BYTES], int tick) {
    int index = history->newest;
    if (index < 0 || index >= STATE_HISTORY_LENGTH) index = 0;
    int steps = 0;
    // Stops at the last entry before the wanted tick, so a is earlier and the entry after it is at
    // or past the tick. With entries at 100 and 104, tick 102 blends them at 0.5.
    while (steps < STATE_HISTORY_LENGTH && history->entries[index].tick >= tick) {
        index = (index + STATE_HISTORY_LENGTH - 1) % STATE_HISTORY_LENGTH;
        steps++;
    }
    const BikeStateHistoryEntry &a = history->entries[index];
    const BikeStateHistoryEntry &b = history->entries[(index + 1) % STATE_HISTORY_LENGTH];
    long long ta = a.tick, tb = b.tick;
    auto live = [&] {
        if (bike) bike_pack_state_frame(bike, out);
        else memset(out, 0, STATE_FRAME_BYTES);
    };
    // A tick past the newest entry gets the newest frame as it is, with no extrapolation. An empty
    // history gives the bike's present state, or zeros without a bike.
    if (steps == 0) {
        if (ta < 0) live();
        else memcpy(out, a.frame.bytes, STATE_FRAME_BYTES);
    } else if (steps == STATE_HISTORY_LENGTH || (ta < 0 && tb < 0)) {
        live();
    } else if (ta < 0 || tick >= tb) {
        memcpy(out, b.frame.bytes, STATE_FRAME_BYTES);
    } else if (tb <= ta || tick <= ta) {
        memcpy(out, a.frame.bytes, STATE_FRAME_BYTES);
    } else {
        state_frame_interpolate(out, a.frame.bytes, b.frame.bytes, (float)((tick - ta) / (double)(tb - ta)));
    }
}

// Moves the bike n ticks ahead along its frame body's velocity: 10 units per second for 16 ticks
// is 1.25 units. It starts from the recorded positions, not the current ones, so repeated calls do
// not add up.
void bike_extrapolate(Bike *bike, int n) {
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *v = dBodyGetLinearVel(frame);
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = v[i] * n / 128.0;
    // One infinite or undefined component spoils the sum, and the bike then gets no forward shift
    // at all.
    if (!std::isfinite(d[0] + d[1] + d[2])) d[0] = d[1] = d[2] = 0;
    dVector3 down;
    dBodyVectorToWorld(frame, 0, -bike->model.rear_wheel.ring_radius, 0, down);
    double q[3];
    // The point one wheel radius below the rear wheel's centre, in the frame's own down direction,
    // after the move.
    for (int i = 0; i < 3; i++) q[i] = bike->frame_positions[BODY_REAR_WHEEL][i] + d[i] + down[i];
    if (current_terrain && current_terrain->heights) {
        double h = terrain_height(current_terrain, (float)q[0], (float)q[2]);
        // If that point is under the ground, the whole bike rises by the gap.
        if (h > q[1]) d[1] += h - q[1];
    }
    // The same shift for every body keeps the bike's shape; rotations stay as they are.
    for (int k = 0; k < BIKE_BODIES; k++) {
        const float *p = bike->frame_positions[k];
        dBodySetPosition(bike->bodies[k], p[0] + d[0], p[1] + d[1], p[2] + d[2]);
    }
}

void bike_save_velocities(Bike *bike) {
    for (int k = 0; k < BIKE_BODIES; k++) {
        const dReal *l = dBodyGetLinearVel(bike->bodies[k]), *a = dBodyGetAngularVel(bike->bodies[k]);
        for (int i = 0; i < 3; i++) {
            bike->saved_linear[k][i] = (float)l[i];
            bike->saved_angular[k][i] = (float)a[i];
        }
    }
}

// Puts back the single set kept by bike_save_velocities, so a save must come first.
void bike_restore_velocities(Bike *bike) {
    for (int k = 0; k < BIKE_BODIES; k++) {
        const float *l = bike->saved_linear[k], *a = bike->saved_angular[k];
        dBodySetLinearVel(bike->bodies[k], l[0], l[1], l[2]);
        dBodySetAngularVel(bike->bodies[k], a[0], a[1], a[2]);
    }
}

// Turns the positions about the world origin and replaces each body's rotation instead of adding
// to it. It therefore suits a bike in its model pose; a steered bar or turned wheel would lose its
// own angle.
void bike_set_orientation(Bike *bike, float ax, float ay, float az, float angle) {
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (dBodyID body : bike->bodies) {
        const dReal *p = dBodyGetPosition(body);
        dReal np[3];
        for (int i = 0; i < 3; i++) np[i] = r[4 * i] * p[0] + r[4 * i + 1] * p[1] + r[4 * i + 2] * p[2];
        dBodySetRotation(body, r);
        dBodySetPosition(body, np[0], np[1], np[2]);
    }
}

// Gives radians per second as if the poses were one tick apart: a quarter turn is pi/2 * 128,
// about 201.
void angular_velocity_between(const dReal q_old[4], const dReal q_new[4], float out[3]) {
    // d = q_new * conj(q_old): the world-frame turn from the old pose to the new.
    double w0 = q_old[0], x0 = -q_old[1], y0 = -q_old[2], z0 = -q_old[3];
    double w1 = q_new[0], x1 = q_new[1], y1 = q_new[2], z1 = q_new[3];
    double dw = w1 * w0 - x1 * x0 - y1 * y0 - z1 * z0;
    double dx = w1 * x0 + x1 * w0 + y1 * z0 - z1 * y0;
    double dy = w1 * y0 - x1 * z0 + y1 * w0 + z1 * x0;
    double dz = w1 * z0 + x1 * y0 - y1 * x0 + z1 * w0;
    if (dw < 0) dw = -dw, dx = -dx, dy = -dy, dz = -dz;  // the shorter way round
    double s = std::sqrt(dx * dx + dy * dy + dz * dz);
    out[0] = out[1] = out[2] = 0;
    // Equal poses have no axis to divide by, so they return zero, as do values that are not
    // finite.
    if (!(s > 0) || !std::isfinite(s + dw)) return;
    // s and dw are the sine and cosine of half the angle; atan2 stays accurate for very small
    // turns.
    double angle = 2 * std::atan2(s, dw);
    for (int i = 0; i < 3; i++) out[i] = (float)((i == 0 ? dx : i == 1 ? dy : dz) / s * angle * 128);
}
