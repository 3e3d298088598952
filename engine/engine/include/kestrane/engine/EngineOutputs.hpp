#pragma once

#include <cstddef>

namespace kestrane::core {

class AudioEngine;

// The two outputs the host takes after a block: what the user hears of their voice (monitor) and what
// the virtual microphone sends (streaming).
enum class EngineOutput { monitor, streaming };

// Copies the processed block into the caller's buffer in pieces of at most maxPiece frames, mixes the
// soundboard in where the processor did not, applies the output's gain stage and feeds the output's level
// meter. Audio thread; no allocation.
void copyEngineOutput(AudioEngine& engine, EngineOutput output, const float* source, float* destination,
                      std::size_t frames);
void copyEngineOutputStereo(AudioEngine& engine, EngineOutput output, const float* sourceLeft, const float* sourceRight,
                            float* left, float* right, std::size_t frames);

inline constexpr std::size_t maxOutputPiece = 2048;

}  // namespace kestrane::core
