#include "kestrane/dsp/FftLengths.hpp"

#include <initializer_list>

namespace kestrane::core {
namespace {

bool isMultipleWithSmallFactors(int length, int multiple) noexcept {
    if (length <= 0 || length % multiple != 0) {
        return false;
    }
    int rest = length / multiple;
    for (const int factor : {2, 3, 5}) {
        while (rest % factor == 0) {
            rest /= factor;
        }
    }
    return rest == 1;
}

}  // namespace

bool isAcceptedRealFftLength(int length) noexcept { return isMultipleWithSmallFactors(length, 32); }

bool isAcceptedComplexFftLength(int length) noexcept { return isMultipleWithSmallFactors(length, 16); }

}  // namespace kestrane::core
