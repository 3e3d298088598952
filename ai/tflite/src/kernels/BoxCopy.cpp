/*
 * Copies a box of elements between two tensors, each side with its own start and strides. makeBox
 * turns shapes and start positions into offsets and strides, dropUnitAxes can then shorten the
 * axis list, and run does the copy. Offsets and strides count elements and become bytes only in
 * run. The copy uses memcpy, so source and destination elements must not overlap.
 */
#include "BoxCopy.hpp"

#include <cstring>

namespace kestrane::tflite {

// The last axis has stride 1 and each earlier one the product of the dimensions after it: [2, 3,
// 4] gives 12, 4, 1. The loop condition also stops at once for rank 0 and 1.
std::vector<std::ptrdiff_t> rowMajorStrides(const Shape& shape) {
    std::vector<std::ptrdiff_t> strides(shape.size(), 1);
    for (std::size_t d = shape.size(); d-- > 1;) strides[d - 1] = strides[d] * shape[d];
    return strides;
}

// Views and starts need at least as many axes as extent, and nothing here checks that the box fits
// inside them. In a [4, 5] view, start (1, 2) gives the offset 1 * 5 + 2 * 1 = 7. The box keeps
// pointers to both tensors, which must outlive it.
BoxCopy makeBox(const Tensor& source, const Shape& sourceView, const std::vector<std::size_t>& sourceStart,
                const Tensor& destination, const Shape& destinationView, const std::vector<std::size_t>& destinationStart,
                const Shape& extent) {
    BoxCopy box;
    box.source = &source;
    box.destination = &destination;
    box.rank = extent.size();
    const auto sourceStrides = rowMajorStrides(sourceView);
    const auto destinationStrides = rowMajorStrides(destinationView);
    for (std::size_t d = 0; d < box.rank; ++d) {
        box.extent[d] = static_cast<std::size_t>(extent[d]);
        box.sourceStride[d] = sourceStrides[d];
        box.destinationStride[d] = destinationStrides[d];
        box.sourceOffset += static_cast<std::ptrdiff_t>(sourceStart[d]) * sourceStrides[d];
        box.destinationOffset += static_cast<std::ptrdiff_t>(destinationStart[d]) * destinationStrides[d];
    }
    return box;
}

namespace {

// One strided run of elements of one fixed size, each copied as a word.
template <std::size_t Size>
void copyStrided(std::byte* to, std::ptrdiff_t toStep, const std::byte* from, std::ptrdiff_t fromStep,
                 std::size_t count) {
    for (std::size_t k = 0; k < count;
         ++k, to += toStep * static_cast<std::ptrdiff_t>(Size), from += fromStep * static_cast<std::ptrdiff_t>(Size))
        std::memcpy(to, from, Size);
}

void copyStrided(std::size_t size, std::byte* to, std::ptrdiff_t toStep, const std::byte* from, std::ptrdiff_t fromStep,
                 std::size_t count) {
    switch (size) {
        case 1: return copyStrided<1>(to, toStep, from, fromStep, count);
        case 2: return copyStrided<2>(to, toStep, from, fromStep, count);
        case 4: return copyStrided<4>(to, toStep, from, fromStep, count);
        // Every size other than 1, 2 and 4 is copied as 8 bytes, so a new element size needs its
        // own case.
        default: return copyStrided<8>(to, toStep, from, fromStep, count);
    }
}

}  // namespace

// An axis of extent 1 has only index 0 and adds nothing to an offset, so removing it changes no
// result. It can bring a longer axis to the innermost place: extents [2, 5, 1] become [2, 5], and
// each run covers 5 elements instead of 1. kept never passes d, so the arrays can be compacted in
// place.
void BoxCopy::dropUnitAxes() {
    std::size_t kept = 0;
    for (std::size_t d = 0; d < rank; ++d) {
        if (extent[d] == 1)
            continue;
        extent[kept] = extent[d];
        sourceStride[kept] = sourceStride[d];
        destinationStride[kept] = destinationStride[d];
        ++kept;
    }
    // When all axes had extent 1, one is kept with stride 1, so run copies the single element as a
    // contiguous run.
    if (kept == 0 && rank > 0) {
        extent[0] = 1;
        sourceStride[0] = 1;
        destinationStride[0] = 1;
        kept = 1;
    }
    rank = kept;
}

void BoxCopy::run() const {
    const std::size_t size = elementSize(source->type);
    const std::byte* from = source->data;
    std::byte* to = destination->data;
    if (rank == 0) {
        std::memcpy(to + destinationOffset * static_cast<std::ptrdiff_t>(size), from + sourceOffset * static_cast<std::ptrdiff_t>(size), size);
        return;
    }
    // The loop below copies before it tests any index, so without this return extents [0, 3] would
    // still copy 3 elements.
    for (std::size_t d = 0; d < rank; ++d) {
        if (extent[d] == 0) return;
    }
    // The innermost axis is copied as one run when both sides are contiguous along it.
    const std::size_t last = rank - 1;
    const bool contiguous = sourceStride[last] == 1 && destinationStride[last] == 1;
    // There is room for kMaxRank + 1 = 7 axes, so rank must not exceed 7.
    std::array<std::size_t, kMaxRank + 1> index{};
    for (;;) {
        std::ptrdiff_t s = sourceOffset;
        std::ptrdiff_t t = destinationOffset;
        for (std::size_t d = 0; d < last; ++d) {
            s += static_cast<std::ptrdiff_t>(index[d]) * sourceStride[d];
            t += static_cast<std::ptrdiff_t>(index[d]) * destinationStride[d];
        }
        const auto bytes = static_cast<std::ptrdiff_t>(size);
        if (contiguous) {
            std::memcpy(to + t * bytes, from + s * bytes, extent[last] * size);
        } else {
            copyStrided(size, to + t * bytes, destinationStride[last], from + s * bytes, sourceStride[last],
                        extent[last]);
        }
        // Advances the outer indices like an odometer: the axis next to the innermost moves first,
        // and one that reaches its extent goes back to 0 and carries outward. A carry out of axis
        // 0 ends the copy; with rank 1 that happens after the first run.
        std::size_t d = last;
        for (;;) {
            if (d == 0) return;
            --d;
            if (++index[d] < extent[d]) break;
            index[d] = 0;
        }
    }
}

}  // namespace kestrane::tflite
