#include "BoxCopy.hpp"

#include <cstring>

namespace kestrane::tflite {

std::vector<std::ptrdiff_t> rowMajorStrides(const Shape& shape) {
    std::vector<std::ptrdiff_t> strides(shape.size(), 1);
    for (std::size_t d = shape.size(); d-- > 1;) strides[d - 1] = strides[d] * shape[d];
    return strides;
}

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

void BoxCopy::run() const {
    const std::size_t size = elementSize(source->type);
    const std::byte* from = source->data;
    std::byte* to = destination->data;
    if (rank == 0) {
        std::memcpy(to + destinationOffset * static_cast<std::ptrdiff_t>(size), from + sourceOffset * static_cast<std::ptrdiff_t>(size), size);
        return;
    }
    for (std::size_t d = 0; d < rank; ++d) {
        if (extent[d] == 0) return;
    }
    // The innermost axis is copied as one run when both sides are contiguous along it.
    const std::size_t last = rank - 1;
    const bool contiguous = sourceStride[last] == 1 && destinationStride[last] == 1;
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
            for (std::size_t k = 0; k < extent[last]; ++k) {
                std::memcpy(to + (t + static_cast<std::ptrdiff_t>(k) * destinationStride[last]) * bytes,
                            from + (s + static_cast<std::ptrdiff_t>(k) * sourceStride[last]) * bytes, size);
            }
        }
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
