// What runs per block or per frame allocates nothing once set up: envelope and parameter reads and writes
// within their storage, spectra, FFTs, the interpolator, the decimating filters and frame recycling.
#include "kestrane/signal/Frame.hpp"
#include "kestrane/signal/MultiResolutionSpectrum.hpp"
#include "kestrane/signal/MultirateFilter.hpp"
#include "kestrane/signal/PolyphaseInterpolator.hpp"
#include "kestrane/signal/Spectrum.hpp"
#include "kestrane/signal/Transformer.hpp"
#include "kestrane/testing/AllocationCounter.hpp"

#include "RandomSignal.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrane::signal;
using kestrane::testing::allocationsDuring;

// Both transformers exist before the count starts, so only the setter and getter calls inside the
// lambda are measured, a hundred rounds of them for each runtime.
TEST(SteadyStateAllocation, ParametersAndEnvelopes) {
    auto transformer = std::make_unique<LuTransRT::CTransformer>();
    auto pitchRuntime = std::make_unique<LuF0RT::CTransformer>();
    float sink = 0.0f;
    // The reads are summed into `sink` so that their results are used; the check after the loop
    // also shows that they returned something other than zero in total.
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 100; ++i) {
                      // The value runs from 50 to 149 while the last argument stays the same, so
                      // the rounds keep rewriting the same place instead of spreading over new
                      // ones.
                      transformer->setParameter(12, 50.0f + i, 123456.0f);
                      transformer->setParameter(77, 172.0f, 0.0f);
                      sink += transformer->getParameter(11, 0.01f * i) + transformer->getParameter(30, 0.05f * i);
                      pitchRuntime->setParameter(58, 3.0f, 0.5f);
                      sink += pitchRuntime->getParameter(58, 0.01f * i);
                  }
              }),
              0u);
    EXPECT_NE(sink, 0.0f);
}

TEST(SteadyStateAllocation, SpectraAndTransforms) {
    auto trans = std::make_unique<LuTransRT::CSpectrum>();
    auto f0 = std::make_unique<LuF0RT::CSpectrum>();
    auto multiResolution = std::make_unique<LuTransRT::CMultiResolutionSpectrum>();
    auto pitchMultiResolution = std::make_unique<LuF0RT::CMultiResolutionSpectrum>();
    const std::vector<float> frame = randomValues(705, 3);
    std::vector<float> power, spectrum, f0Power, f0Spectrum, mrPower, mrSpectrum, pitchPower;
    int bins = 0;
    // The set-up call and the measured calls share this lambda, so the sizes are the same in both.
    // The result vectors live outside it and keep their capacity from one call to the next.
    auto analyse = [&] {
        trans->powerSpectrum(frame.data(), 705, WindowType::BlackmanHarris74, power, bins, spectrum, 2.0f);
        f0->powerSpectrum(frame.data(), 705, WindowType::BlackmanHarris74, f0Power, bins, f0Spectrum, 2.0f);
        multiResolution->compute(frame.data(), 705, WindowType::WarpedCosine4, mrPower, bins, &mrSpectrum, 1.0f,
                                 11025.0f);
        pitchMultiResolution->compute(frame.data(), 705, WindowType::Cosine4, pitchPower, bins, nullptr, 1.0f,
                                      11025.0f);
        // The inverse transform gets the spectrum the calls above have just filled, and its length
        // comes from that vector, so it has to run after them.
        trans->inverseFft(spectrum.data(), static_cast<int>(spectrum.size()));
        f0->inverseFft(f0Spectrum.data(), static_cast<int>(f0Spectrum.size()));
    };
    analyse();  // set-up: sizes the caller's arrays and builds the kernels
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 5; ++i)
                      analyse();
              }),
              0u);
}

// There is no warm-up call here. All set-up must be finished by `useBuiltInTable` and the two
// `create` calls, since a buffer built on first use would be counted in the first round.
TEST(SteadyStateAllocation, InterpolatorAndDecimatingFilters) {
    PolyphaseInterpolator interpolator;
    interpolator.useBuiltInTable();
    auto trans = LuTransRT::CPolyphaseMultiRateProcessing::create(16, 48000.0);
    auto f0 = LuF0RT::CPolyphaseMultiRateProcessing::create(4, 44100.0);
    const std::vector<float> input = randomValues(1024, 5);
    std::vector<float> output(1024);
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 10; ++i) {
                      interpolator.interpolate(input.data(), 0.5, 0.73, output.data(), 512);
                      interpolator.interpolateFixed(input.data(), 0.5, 0.73, output.data(), 512);
                      trans->process(256, input.data(), output.data());
                      // 253 is not a multiple of the 4 given to `create`, so this filter also has
                      // to carry an uneven block length from round to round without allocating.
                      f0->process(253, input.data(), output.data());
                  }
              }),
              0u);
}

TEST(SteadyStateAllocation, RecycledFrames) {
    LuTransRT::CSMSFrame source, slot;
    source.allocatePartials(60, frameBits::partials, true);
    source.allocate(frameBits::pitch | frameBits::descriptor | frameBits::spectralEnvelope, 60, true);
    source.ensureEnvelope(frameBits::spectralEnvelope).configure(3, 1, 1, -100, 100, 0, 40, true, false);
    // This first copy gives `slot` its storage, and it stays outside the count because it may
    // allocate.
    source.copyTo(slot, frameBits::allComponents, true);
    EXPECT_EQ(allocationsDuring([&] {
                  for (int i = 0; i < 20; ++i) {
                      // Clearing must keep the storage. If it were given back, the copy on the
                      // next line would have to allocate again and the count would leave zero.
                      slot.clear(frameBits::allComponents, true);
                      source.copyTo(slot, frameBits::allComponents, true);
                  }
              }),
              0u);
}
