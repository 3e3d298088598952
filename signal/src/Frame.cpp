/*
 * Manages the storage of one analysis frame, whose flags say which components currently hold data.
 * Flags and storage are separate: clear can lower a bit and keep the memory, and allocate then
 * reuses it. copyTo first allocates the wanted components in the target and then copies them one
 * by one. Results are 0 for success, 1 when memory ran out and 2 when a partial count of 0 or less
 * was refused. The partial arrays share one count, so they have to grow together.
 */
#include "kestrane/signal/Frame.hpp"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>

namespace kestrane::signal {

namespace {

constexpr std::uint64_t envelopeBits[] = {frameBits::spectralEnvelope, frameBits::secondEnvelope,
                                          frameBits::thirdEnvelope};
// Position i belongs to further[i]; copyTo and clear rely on this order.
constexpr std::uint64_t furtherBits[] = {frameBits::repeatMarker, frameBits::secondFurther, frameBits::thirdFurther};

// Null when memory runs out: the frame reports that as a result, it never throws.
template <class T, class... Arguments>
std::unique_ptr<T> tryMake(Arguments&&... arguments) noexcept {
    // Only a failed allocation becomes null. Any other exception from T's constructor would end
    // the program, because the function is noexcept.
    try {
        return std::make_unique<T>(std::forward<Arguments>(arguments)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<float[]> newFloats(int count) noexcept {
    try {
        // The values are left uninitialised, so the caller has to fill them before they are read.
        return std::make_unique_for_overwrite<float[]>(count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

template <class Traits>
BasicFrame<Traits>::~BasicFrame() {
    // The smoothed envelope has no bit in the component mask, so clear would not reach it.
    smoothed_.reset();
    clear(frameBits::allComponents, false);
}

template <class Traits>
typename BasicFrame<Traits>::PartialArray& BasicFrame<Traits>::partialArray(std::uint64_t bit) {
    // Expects exactly one bit; anything that is neither levels nor frequencies selects the phases.
    return bit == frameBits::levels ? levels_ : bit == frameBits::frequencies ? frequencies_ : phases_;
}

template <class Traits>
std::unique_ptr<typename BasicFrame<Traits>::Envelope>& BasicFrame<Traits>::envelopeSlot(std::uint64_t bit) {
    return bit == frameBits::spectralEnvelope ? spectralEnvelope_
           : bit == frameBits::secondEnvelope ? secondEnvelope_
                                              : thirdEnvelope_;
}

template <class Traits>
typename BasicFrame<Traits>::Envelope& BasicFrame<Traits>::ensureEnvelope(std::uint64_t bit) {
    // Creates the envelope on first use but raises no flag; marking the component as present is
    // left to the caller.
    auto& slot = envelopeSlot(bit);
    if (!slot)
        slot = std::make_unique<Envelope>();
    return *slot;
}

// Brings the three arrays to a common count. requested holds just the bits that were not yet set,
// so arrays already present keep their values.
template <class Traits>
int BasicFrame<Traits>::allocatePartialGroup(std::uint64_t requested, int count, bool initialise) {
    // All partial bits are dropped, including those that were set before, and the caller carries
    // on with the other components.
    if (count <= 0) {
        flags &= ~frameBits::partials;
        return 2;
    }
    // Fixed before the loop, since partialCount_ changes only at the end and all three arrays must
    // be judged against the same old count.
    const bool growing = partialCount_ < count;
    for (const std::uint64_t bit : {frameBits::levels, frameBits::frequencies, frameBits::phases}) {
        PartialArray& array = partialArray(bit);
        const bool present = (flags & bit) != 0;
        const bool wanted = (requested & bit) != 0;
        if (growing && present && array.length >= count) {
            // Storage kept from an earlier, longer use (a recycled frame): grows in place, without allocating.
            std::fill(array.values.get() + partialCount_, array.values.get() + count, 0.0f);
        } else if (growing && present) {
            // Keeps the old entries and zeroes the rest, levels included.
            auto grown = newFloats(count);
            // Leaving before partialCount_ changes keeps the old count, which the arrays handled
            // so far still satisfy.
            if (!grown)
                return 1;
            std::copy_n(array.values.get(), std::min(partialCount_, array.length), grown.get());
            std::fill(grown.get() + std::min(partialCount_, array.length), grown.get() + count, 0.0f);
            array = {std::move(grown), count};
        } else if (growing && !wanted) {
            // An absent array that nobody asked for is released rather than carried along; a later
            // request allocates it at the size then needed.
            array = {};
        } else if (wanted && array.length < count) {
            // Rounded up to a power of two: a frame reused for counts that vary a little settles on one array.
            const int length = static_cast<int>(std::bit_ceil(static_cast<unsigned>(count)));
            // A count of 100 allocates 128 entries. Without initialise they hold undefined values
            // until the caller writes them.
            auto fresh = newFloats(length);
            if (!fresh)
                return 1;
            array = {std::move(fresh), length};
        }
        // Levels start at emptyLevel, since a plain 0 would be a real level; the other two start
        // at 0.
        if (wanted && initialise)
            std::fill_n(array.values.get(), count, bit == frameBits::levels ? emptyLevel : 0.0f);
    }
    partialCount_ = count;
    return 0;
}

// Adds the components of mask that are missing. Storage is made here for partials and the
// descriptor; for envelopes and the auxiliary record just the bit is raised, which is why copyTo
// creates those objects itself.
template <class Traits>
int BasicFrame<Traits>::allocate(std::uint64_t mask, int partialCount, bool initialise) {
    std::uint64_t requested = mask & ~flags;
    int result = 0;
    // A count of 0 or below is refused whenever partials are asked for, even when all are present.
    const bool partialsWanted =
        (requested & frameBits::partials) != 0 ||
        ((mask & flags & frameBits::partials) != 0 && (partialCount_ < partialCount || partialCount <= 0));
    if (partialsWanted) {
        result = allocatePartialGroup(requested, partialCount, initialise);
        if (result == 1)
            return 1;
        // The refused partials must not have their bits raised below; the rest of the request
        // still goes through.
        if (result == 2)
            requested &= ~frameBits::partials;
    }
    // A descriptor kept by an earlier clear is reused with its old values.
    if ((requested & frameBits::descriptor) != 0 && !descriptor_) {
        descriptor_ = tryMake<FrameDescriptor>();
        if (!descriptor_)
            return 1;
    }
    // Raised last, so that a failed allocation never announces a component that has no storage.
    flags |= requested;
    return result;
}

template <class Traits>
int BasicFrame<Traits>::allocatePartials(int partialCount, std::uint64_t mask, bool initialise) {
    return allocate(mask & (frameBits::partials | frameBits::status), partialCount, initialise);
}

// Copies the components that are both in mask and present here. Other components of the target
// stay as they are.
template <class Traits>
int BasicFrame<Traits>::copyTo(BasicFrame& target, std::uint64_t mask, bool copyTime) const {
    if (&target == this)
        return 0;
    const std::uint64_t m = mask & flags;
    if (const int result = target.allocate(m, partialCount_, true); result != 0)
        return result;
    // Transfers a status bit in both directions: a bit that is clear here is also cleared in the
    // target.
    auto carry = [&](std::uint64_t bit) { target.flags = (target.flags & ~bit) | (flags & bit); };
    if ((m & frameBits::partials) != 0 && partialCount_ > 0) {
        for (const std::uint64_t bit : {frameBits::levels, frameBits::frequencies, frameBits::phases}) {
            // The cast only allows the non-const lookup to be shared; the source is read, not
            // changed.
            const PartialArray& source = const_cast<BasicFrame*>(this)->partialArray(bit);
            PartialArray& destination = target.partialArray(bit);
            if ((m & bit) != 0 && source.values && destination.values) {
                std::copy_n(source.values.get(), partialCount_, destination.values.get());
            }
        }
        carry(frameBits::carriedWithPartials);
    }
    if ((m & frameBits::secondFurther) != 0)
        carry(frameBits::carriedWithFurther);
    for (const std::uint64_t bit : envelopeBits) {
        const Envelope* source = envelope(bit);
        if ((m & bit) == 0 || source == nullptr)
            continue;
        auto& slot = target.envelopeSlot(bit);
        if (!slot)
            slot = tryMake<Envelope>();
        // The target's flags are already raised at this point, so after a result of 1 its contents
        // must not be relied on.
        if (!slot)
            return 1;
        source->copyTo(*slot);
    }
    if ((m & frameBits::pitch) != 0) {
        target.pitch = pitch;
        carry(frameBits::pitchInCents);
    }
    for (std::size_t i = 0; i < further.size(); ++i) {
        if ((m & furtherBits[i]) != 0)
            target.further[i] = further[i];
    }
    if ((m & frameBits::descriptor) != 0 && descriptor_ && target.descriptor_)
        *target.descriptor_ = *descriptor_;
    if ((m & frameBits::auxiliary) != 0 && auxiliary_) {
        if (!target.auxiliary_)
            target.auxiliary_ = tryMake<AuxiliaryRecord>();
        if (!target.auxiliary_)
            return 1;
        *target.auxiliary_ = *auxiliary_;
    }
    if ((m & frameBits::windowType) != 0)
        target.windowType = windowType;
    if ((m & frameBits::windowLength) != 0)
        target.windowLength = windowLength;
    // The time has no component bit and therefore its own switch.
    if (copyTime)
        target.time = time;
    return 0;
}

// Acts on components whose bit is set. With keepStorage the memory stays for the next use, and
// what looks like old data is hidden by the lowered bit.
template <class Traits>
int BasicFrame<Traits>::clear(std::uint64_t mask, bool keepStorage) {
    const std::uint64_t m = mask & flags;
    if (m == 0)
        return 0;
    for (const std::uint64_t bit : {frameBits::levels, frameBits::frequencies, frameBits::phases}) {
        if ((m & bit) != 0 && !keepStorage)
            partialArray(bit) = {};
    }
    // The count drops to 0 once no partial array remains. With keepStorage it stays, so the pool
    // calls truncatePartials(0) itself.
    if (!keepStorage && (flags & ~m & frameBits::partials) == 0)
        partialCount_ = 0;
    for (const std::uint64_t bit : {frameBits::spectralEnvelope, frameBits::secondEnvelope}) {
        auto& slot = envelopeSlot(bit);
        if ((m & bit) == 0 || !slot)
            continue;
        // slot->reset() empties the envelope object and keeps it, while slot.reset() destroys it.
        if (keepStorage) {
            slot->reset();
        } else {
            slot.reset();
        }
    }
    // Unlike the first two, the third envelope keeps its contents under keepStorage and just loses
    // its bit.
    if ((m & frameBits::thirdEnvelope) != 0 && !keepStorage)
        thirdEnvelope_.reset();
    if ((m & frameBits::pitch) != 0)
        pitch = 0.0f;
    for (std::size_t i = 0; i < further.size(); ++i) {
        if ((m & furtherBits[i]) != 0)
            further[i] = 0.0f;
    }
    if ((m & frameBits::descriptor) != 0 && !keepStorage)
        descriptor_.reset();
    if ((m & frameBits::auxiliary) != 0 && !keepStorage)
        auxiliary_.reset();
    if ((m & frameBits::windowType) != 0)
        windowType = 255;
    if ((m & frameBits::windowLength) != 0)
        windowLength = 0;
    flags &= ~m;
    return 0;
}

template class BasicFrame<TransRTTraits>;
template class BasicFrame<F0RTTraits>;

}  // namespace kestrane::signal
