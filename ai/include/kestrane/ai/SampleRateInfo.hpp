#pragma once

namespace kestrane::ai {

// The rates a processor receives and delivers audio at and those its model consumes and produces, with
// the conversion ratios, computed once in single precision.
struct SampleRateInfo {
    int hostInputRate = 0;
    int modelInputRate = 0;
    int modelOutputRate = 0;
    int hostOutputRate = 0;
    float inputRatio = 0.0f;   // modelInputRate x (1 / hostInputRate)
    float outputRatio = 0.0f;  // hostOutputRate / modelOutputRate
    float hostRatio = 0.0f;    // (1 / hostInputRate) x hostOutputRate
};

// The rates of a processor at hostRate around a model at modelRate, in and out. The converters take ratios
// up to 256 either way: an engine rate outside 1000 to 768000 Hz, or rates further apart, throw
// std::runtime_error beginning with `owner` and " => ".
SampleRateInfo bridgedSampleRates(int hostRate, int modelRate, const char* owner);

}  // namespace kestrane::ai
