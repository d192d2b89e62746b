// Line analysis: which line of one segment may follow which of the next
// (same curve, no sudden slow-down), the cost of a line under the four
// rating schemes, the cheapest chains of lines over a run of segments, and
// the best-chain table: for each of rating types 0..2, the line each stored
// segment contributes to the cheapest first lap and normal lap.
#pragma once
#include <cstdint>

struct LineSlot;
struct PathPoint;

enum {
    LINE_NO_CHAIN = 100000000,  // a chain cost at or above this is no chain
    LINE_NO_PRED = 45,          // predecessor entry: none
    LINE_CHAIN_TABLE = 45 * 45,
    LINE_CHAIN_TYPES = 3,       // rows of the best-chain table
};

// The centre of the horizontal circle through a, b and c (x, z), at a's
// height; for points in a straight line a far point 1000000 perpendiculars
// off the midpoint of a and b. Kept in double: that far point loses its
// feet in single precision.
void circle_centre_3pt(const PathPoint &a, const PathPoint &b, const PathPoint &c, double out[3]);

// Line `next` (of the following segment) can follow line `prev`.
bool line_slots_compatible(const LineSlot *prev, const LineSlot *next);

// Cost of a slot in ticks for rating type 0, 1, 2 (average own-segment time
// plus crash penalty; 1000000 without enough runs) or 3 and any other
// (exploring: least tried first, mostly crashing lines shunned).
int line_slot_cost(const LineSlot *slot, int type);

// Chain costs over stored segments a .. a + b - 1 (wrapping as segments do):
// cost[s * 45 + j] is the cheapest chain starting at slot s of segment a and
// arriving at slot j of the segment after the range, LINE_NO_CHAIN or more
// for none. pred, when not null, holds b - 1 tables of 45 x 45 bytes (the
// table of segment a + m at offset (m - 1) * 2025). Nothing happens when b < 1
// or there is no storage.
void line_chain_costs(uint8_t *pred, int32_t *cost, int a, int b, int type);

// One row of the best-chain table (one id per stored segment) for a type.
void line_best_lap(int32_t *row, int type);

// Fills the three rows of the best-chain table (line_storage.segment_table);
// nothing when the track has no switch points.
void lines_analyze();
