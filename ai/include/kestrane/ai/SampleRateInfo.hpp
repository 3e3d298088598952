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

}  // namespace kestrane::ai
