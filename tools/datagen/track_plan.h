// The planned layout of the default track "rabbithill": its centreline as a
// smooth closed curve with the riding surface along it and the speed a rider
// can hold on it. The track generator builds the terrain, the materials and
// the timing gates from this plan; the racing-lines generator samples it for
// the robots' first lines.
//
// World units are feet, +y up; the terrain covers x, z >= 0. Distances along
// the lap (s) start at the start-gate line and grow in riding direction.
#pragma once
#include <vector>

struct TrackPlanPoint {
    float s;             // distance along the lap from the start-gate line
    float x, y, z;       // centreline point on the riding surface
    float dir_x, dir_z;  // unit riding direction on the ground plane
    float curvature;     // 1/ft, positive when the lap turns toward (-dir_z, dir_x)
    float half_width;    // half the riding corridor (wider on the start pad)
    float speed;         // planned speed, ft/s: top speed capped by the grip in
                         // turns (berms help) and by braking and acceleration
    int airborne;        // 1 where a rider at the planned speed flies (jumps)
};

struct TrackPlan {
    std::vector<TrackPlanPoint> points;  // one per foot of lap, closed (the last joins the first)
    float length;                        // of the closed lap, feet
    float finish_s;                      // the finish line (the end of every lap)
    float lap_seconds;                   // riding the planned speeds once round
};

// The plan of "rabbithill", built once and kept (the same numbers on every
// call and every run).
const TrackPlan &track_plan_rabbithill();

// The plan at distance s (taken round the lap), interpolated between points.
TrackPlanPoint track_plan_at(const TrackPlan &plan, float s);
