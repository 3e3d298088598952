#pragma once

// Coefficient tables designed by tools/FilterDesigner.cpp (written into DesignedFilters.cpp).
namespace kestrane::signal::designed {

extern const float decimator11025By2[46];
extern const float decimator11025By4[58];
extern const float decimator32000By4[92];
extern const float decimator32000By8[106];
extern const float decimator48000By4[110];
extern const float decimator48000By8[222];
extern const float decimator48000By16[579];
extern const double interpolatorPrototype[257];

}  // namespace kestrane::signal::designed
