// Feeds arbitrary frame sequences to the bus decoder. Every input must either decode or be refused
// with MessageFormatError; whatever decodes must survive an encode/decode round trip unchanged, its
// envelope written byte for byte as nlohmann::json's dump() writes it.
#include "kestrane/bus/MessageFrames.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kestrane::agents::bus;

namespace {
constexpr int kMaxFrames = 6;

std::vector<std::uint8_t> headerFrame(FuzzedDataProvider& input) {
    // Mostly well-formed headers, so the fuzzer spends its time on envelopes and raw parts.
    if (input.ConsumeBool()) {
        const auto bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 16));
        return bytes;
    }
    const MessageHeader header{input.ConsumeIntegralInRange<std::uint32_t>(0, 10),
                               input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint32_t>()};
    const auto encoded = encodeHeader(header);
    return {encoded.begin(), encoded.end()};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int frameCount = input.ConsumeIntegralInRange(0, kMaxFrames);
    std::vector<std::vector<std::uint8_t>> frames;
    if (frameCount > 0)
        frames.push_back(headerFrame(input));
    while (static_cast<int>(frames.size()) + 1 < frameCount) {
        const std::string text = input.ConsumeRandomLengthString(4096);
        frames.emplace_back(text.begin(), text.end());
    }
    if (frameCount > 1) {
        const auto rest = input.ConsumeRemainingBytes<std::uint8_t>();
        frames.insert(frames.begin() + 1, rest);
    }

    const std::vector<FrameBytes> views(frames.begin(), frames.end());
    Message decoded;
    try {
        decoded = decodeFrames(views);
    } catch (const MessageFormatError&) {
        return 0;
    }
    if (encodeEnvelope(decoded.payload) != decoded.payload.dump())
        std::abort();
    const auto encoded = encodeFrames(decoded);
    const std::vector<FrameBytes> encodedViews(encoded.begin(), encoded.end());
    if (!(decodeFrames(encodedViews) == decoded))
        std::abort();
    return 0;
}
