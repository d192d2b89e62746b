// The race's outcome: the live standings kept current, the halfway and
// final laps of a timed race moved as its time runs out, the test for every
// rider having finished, and then, once, the final results with cut-track
// penalties and the "results.txt" file in the home folder.
#pragma once
#include <string>

// 0 after a reset; once set, race_update_results does nothing.
extern int results_final;

// Called after every gate any bike passes, by the reset, and online every
// 512 ticks.
void race_update_results();

// The text of "results.txt" for the final list as it stands, dated `date`
// (seconds of the calendar clock). Lines end in "\r\n".
std::string race_results_text(long date);
