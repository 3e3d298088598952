#pragma once

#include "kestrane/soundboard/BaseDecoder.hpp"

namespace kestrane::soundboard::decoders {

// Musepack SV8 ("MPCK") through libmpcdec's demuxer and reader callbacks.
class MusepackDecoder : public BaseDecoder {
public:
    MusepackDecoder();

    std::string_view name() const override { return "MusepackDecoder"; }
    void load(AudioFileRecord& record, std::istream& stream) const override;
};

}  // namespace kestrane::soundboard::decoders
