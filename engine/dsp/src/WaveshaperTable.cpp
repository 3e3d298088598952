/*
 * Shapes a sample by linear interpolation in a table whose middle entry, at index centre, answers
 * input 0.
 */
#include "kestrane/dsp/WaveshaperTable.hpp"

#include <algorithm>
#include <cmath>

namespace kestrane::dsp {

float WaveshaperTable::lookup(float input, float drive) const {
    const float position = input * drive * centre;
    // Stopping at 2 * centre - 1 keeps the k + 1 read within the table.
    const int k = std::clamp(static_cast<int>(std::floor(position) + centre), 0, 2 * centre - 1);
    const float fraction = std::clamp(position + centre - static_cast<float>(k), 0.0f, 1.0f);
    return values[k] + fraction * (values[k + 1] - values[k]);
}

void WaveshaperTable::mirrorNegativeHalf() {
    for (int k = 0; k < centre; ++k) {
        values[k] = -values[2 * centre - k];
    }
}

}  // namespace kestrane::dsp
