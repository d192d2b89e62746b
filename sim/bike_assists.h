// The riding assists of a slow or stopped bike when the rider sits or puts
// a foot down: the dab foot, the push that rights a leaning bike, turning on
// the spot towards the racing line with "Dab When Stopped", and the finish
// of a slow rider who comes in after the winner.
#pragma once
#include "sim/bike.h"

void bike_dab_assist(Bike *bike);
// The point the bike should turn towards: on its racing line a few points
// ahead, else the next timing gate. depth is 0 for the first call (it counts
// the segments looked ahead). 0 when there is nothing to turn towards.
int ai_line_target(const Bike *bike, int depth, float out[3]);
