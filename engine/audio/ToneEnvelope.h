#pragma once
// Test helper: the envelope of a steady tone, to find dips and dropouts in processed sound.

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace wavtest {
struct EnvelopeDip {
    int level = 0;    // the lowest envelope found
    size_t where = 0; // the start of the window that has it
};

// The envelope is the largest magnitude in a sliding window of `period` samples (one period of
// the tone or more); returns its lowest value over the windows that lie inside [from, to).
inline EnvelopeDip LowestEnvelope(const std::vector<int>& s, size_t period, size_t from, size_t to) {
    EnvelopeDip dip{1 << 30, from};
    to = std::min(to, s.size());
    for (size_t a = from; a + period <= to; a += period / 4 + 1) {
        int peak = 0;
        for (size_t i = a; i < a + period; ++i)
            peak = std::max(peak, std::abs(s[i]));
        if (peak < dip.level)
            dip = {peak, a};
    }
    return dip;
}
} // namespace wavtest
