// Loudness and period of sampled sound, for the engine sound tests.
#include "tests/support/audio_signal.h"
#include <cmath>

// Reduces a run of samples to one number per call, either the root of the mean square or the lag
// with the highest mean self-product.
double test_signal_rms(const std::vector<float> &x) {
    if (x.empty()) return 0;
    double s = 0;
    for (float v : x) s += (double)v * v;
    return std::sqrt(s / (double)x.size());
}

int test_signal_period(const std::vector<float> &x, int lo, int hi) {
    int best = lo;
    double best_r = -1e300;
    for (int lag = lo; lag <= hi && lag < (int)x.size(); lag++) {
        double r = 0;
        for (size_t i = 0; i + lag < x.size(); i++) r += (double)x[i] * x[i + lag];
        // Dividing by the number of overlapping pairs keeps long lags, which have fewer products,
        // comparable with short ones.
        r /= (double)(x.size() - lag);
        // The strict comparison lets the shortest lag win a tie.
        if (r > best_r) {
            best_r = r;
            best = lag;
        }
    }
    return best;
}
