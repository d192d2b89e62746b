// The compact bike state frame: one bike's pose and visible state at one
// tick, quantised against the terrain's extent into 39 bytes (26 in the old
// version 4, read only). Packing a bike into a frame, placing a bike from a
// frame with velocities from the motion since the last one, blending two
// frames, the per-slot history of the last 128 frames that the network
// client fills, extrapolating a remote bike, and the small whole-bike
// movers the race step and the reset use.
#pragma once
#include <cstdint>
#include <ode/ode.h>

struct Bike;

enum {
    STATE_FRAME_BYTES = 39,     // version 5, the one every writer produces
    STATE_FRAME_V4_BYTES = 26,  // version 4, old demos
    STATE_HISTORY_LENGTH = 128,
    STATE_HISTORY_SLOTS = 160,
};

// A frame as it travels in demos and datagrams: raw bytes, no pointers.
struct BikeStateFrame {
    uint8_t bytes[STATE_FRAME_BYTES];
};

struct BikeStateHistoryEntry {
    int32_t tick;  // -1: empty
    BikeStateFrame frame;
};

// The last 128 frames of one slot as a ring; `newest` indexes the latest.
struct BikeStateHistory {
    BikeStateHistoryEntry entries[STATE_HISTORY_LENGTH];
    int newest;
};

// One per rider slot; every entry starts empty.
extern BikeStateHistory bike_state_histories[STATE_HISTORY_SLOTS];

// 26 for version 4, 39 for version 5, 0 for anything else.
int state_frame_size(int version);

// The version-5 frame of the bike as it is now. Positions are quantised
// against current_terrain (an origin and size of 0 without one).
void bike_pack_state_frame(const Bike *bike, uint8_t out[STATE_FRAME_BYTES]);

// Places every body of the bike from a version 4 or 5 frame (any other
// version is ignored). span: ticks since this bike's previous frame; with
// span > 0 and race_tick > 0 the bodies get the velocities of that motion.
void bike_apply_state_frame(Bike *bike, const uint8_t *frame, int version, int span, int race_tick);

// The frame between version-5 frames a and b at fraction t (0 gives a).
void state_frame_interpolate(uint8_t out[STATE_FRAME_BYTES], const uint8_t a[STATE_FRAME_BYTES],
                             const uint8_t b[STATE_FRAME_BYTES], float t);

// Empties one slot's ring, or every slot's.
void state_history_clear(BikeStateHistory *history);
void state_history_clear_all();
// Adds a frame as the newest entry.
void state_history_push(BikeStateHistory *history, int tick, const uint8_t frame[STATE_FRAME_BYTES]);

// The frame of a slot at a tick from its history, interpolated between the
// entries around it. `bike` is the slot's bike (null for an empty slot): its
// live frame stands in where the history has nothing to offer.
void state_frame_history_sample(const BikeStateHistory *history, const Bike *bike,
                                uint8_t out[STATE_FRAME_BYTES], int tick);

// Moves the bike from its last applied pose by its frame body's velocity
// for n ticks, lifted so that the bottom of the rear tyre stays above the
// terrain. Rotations and velocities are kept.
void bike_extrapolate(Bike *bike, int n);

void bike_save_velocities(Bike *bike);
void bike_restore_velocities(Bike *bike);

// Gives every body the rotation about the axis by the angle and turns its
// position about the world origin by it: for a bike just reset to its model
// pose, before bike_translate.
void bike_set_orientation(Bike *bike, float ax, float ay, float az, float angle);

// The angular velocity (rad/s) that turns q_old into q_new (w, x, y, z) in
// one tick; 0 when they are the same rotation.
void angular_velocity_between(const dReal q_old[4], const dReal q_new[4], float out[3]);
