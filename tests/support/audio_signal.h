// Measures of a sampled sound for tests: its loudness and the period at
// which it repeats.
#pragma once
#include <vector>

double test_signal_rms(const std::vector<float> &x);
// The lag within lo..hi samples at which the signal is most like itself
// (mean product of the signal and its shifted copy).
int test_signal_period(const std::vector<float> &x, int lo, int hi);
