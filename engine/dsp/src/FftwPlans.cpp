#include "FftwPlans.hpp"

#include "kestrane/core/AlignedBuffer.hpp"
#include "kestrane/dsp/FftwPlannerLock.hpp"

#include <complex>
#include <map>
#include <stdexcept>
#include <string>

namespace kestrane::core {
namespace {

// Estimated rather than measured plans: measuring takes tens of milliseconds per length, which a voice
// load with many spectral nodes would feel, for transforms that run only a little faster.
constexpr unsigned planningFlags = FFTW_ESTIMATE;

void requirePlan(fftwf_plan plan, int length) {
    if (plan == nullptr) {
        throw std::runtime_error("FFTW cannot plan a transform of length " + std::to_string(length));
    }
}

RealFftPlans makeRealPlans(int length) {
    AlignedBuffer<float> samples;
    AlignedBuffer<std::complex<float>> bins;
    samples.assignZeros(static_cast<std::size_t>(length));
    bins.assignZeros(static_cast<std::size_t>(length / 2 + 1));
    RealFftPlans plans{};
    plans.forward = fftwf_plan_dft_r2c_1d(length, samples.data(), asFftw(bins.data()), planningFlags);
    requirePlan(plans.forward, length);
    // Free to overwrite its spectrum: a c2r transform told to preserve its input allocates a scratch copy on
    // every call. Callers that keep their spectrum hand over a copy.
    plans.backward =
        fftwf_plan_dft_c2r_1d(length, asFftw(bins.data()), samples.data(), planningFlags | FFTW_DESTROY_INPUT);
    requirePlan(plans.backward, length);
    return plans;
}

ComplexFftPlans makeComplexPlans(int length) {
    AlignedBuffer<std::complex<float>> in;
    AlignedBuffer<std::complex<float>> out;
    in.assignZeros(static_cast<std::size_t>(length));
    out.assignZeros(static_cast<std::size_t>(length));
    ComplexFftPlans plans{};
    plans.forward = fftwf_plan_dft_1d(length, asFftw(in.data()), asFftw(out.data()), FFTW_FORWARD, planningFlags);
    requirePlan(plans.forward, length);
    plans.backward = fftwf_plan_dft_1d(length, asFftw(in.data()), asFftw(out.data()), FFTW_BACKWARD, planningFlags);
    requirePlan(plans.backward, length);
    return plans;
}

// Plans made once per length and destroyed when the program ends.
template <class Plans>
class PlanStore {
public:
    PlanStore(const PlanStore&) = delete;
    PlanStore& operator=(const PlanStore&) = delete;
    // Touching the lock first makes it outlive the store, whose destructor still needs it.
    explicit PlanStore(Plans (*make)(int length)) : lock_(fftwPlannerMutex()), make_(make) {}

    ~PlanStore() {
        const std::lock_guard lock(lock_);
        for (auto& [length, plans] : made_) {
            fftwf_destroy_plan(plans.forward);
            fftwf_destroy_plan(plans.backward);
        }
    }

    const Plans& plansFor(int length) {
        const std::lock_guard lock(lock_);
        auto found = made_.find(length);
        if (found == made_.end()) {
            found = made_.emplace(length, make_(length)).first;
        }
        return found->second;
    }

private:
    std::mutex& lock_;
    Plans (*make_)(int length);
    std::map<int, Plans> made_;
};

}  // namespace

std::mutex& fftwPlannerMutex() noexcept {
    static std::mutex mutex;
    return mutex;
}

const RealFftPlans& realFftPlans(int length) {
    static PlanStore<RealFftPlans> store(makeRealPlans);
    return store.plansFor(length);
}

const ComplexFftPlans& complexFftPlans(int length) {
    static PlanStore<ComplexFftPlans> store(makeComplexPlans);
    return store.plansFor(length);
}

}  // namespace kestrane::core
