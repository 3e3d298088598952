#pragma once

#include "kestrane/soundboard/BaseDecoder.hpp"

namespace kestrane::soundboard::decoders {

// WavPack (integer and float, without correction files) through libwavpack's stream reader.
class WavPackDecoder : public BaseDecoder {
public:
    WavPackDecoder();

    std::string_view name() const override { return "WavPackDecoder"; }
    void load(AudioFileRecord& record, std::istream& stream) const override;
};

}  // namespace kestrane::soundboard::decoders
