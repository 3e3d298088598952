#include "kestrane/nodes/time/FeedbackBus.hpp"

#include <algorithm>
#include <iterator>

namespace kestrane::core::nodes {
namespace {

// About 98 MB of zero pages; only the channels voices use are ever touched.
FeedbackBus::Channel channels[FeedbackBus::channelCount];

}  // namespace

FeedbackBus::Channel& FeedbackBus::channel(int number) { return channels[number - 1]; }

void FeedbackBus::resetChannel(std::int32_t number) {
    if (number < 1 || number > channelCount) {
        return;
    }
    Channel& cleared = channel(number);
    std::fill(std::begin(cleared.left), std::end(cleared.left), 0.0f);
    std::fill(std::begin(cleared.right), std::end(cleared.right), 0.0f);
    cleared.writePosition = 0;
}

}  // namespace kestrane::core::nodes
