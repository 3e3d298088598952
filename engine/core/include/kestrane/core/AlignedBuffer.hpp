#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace kestrane::core {

// A zero-initialised array of trivially copyable values on a 64-byte boundary, the alignment the vector
// instructions of the transforms want. Its storage only grows: shrinking keeps the capacity, so a
// buffer reserved for the largest size never allocates again.
template <class T>
class AlignedBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr std::size_t alignment = 64;

    AlignedBuffer() = default;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    AlignedBuffer(AlignedBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~AlignedBuffer() { release(); }

    // Makes room for count values without changing the size.
    void reserve(std::size_t count) {
        if (count <= capacity_) {
            return;
        }
        T* grown = static_cast<T*>(::operator new (count * sizeof(T), std::align_val_t{alignment}));
        std::fill_n(grown, count, T{});
        std::copy_n(data_, size_, grown);
        release();
        data_ = grown;
        capacity_ = count;
    }

    // Size becomes count and every value zero.
    void assignZeros(std::size_t count) {
        reserve(count);
        size_ = count;
        std::fill_n(data_, size_, T{});
    }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::span<T> span() noexcept { return {data_, size_}; }
    std::span<const T> span() const noexcept { return {data_, size_}; }

private:
    void release() noexcept {
        if (data_ != nullptr) {
            ::operator delete (data_, std::align_val_t{alignment});
        }
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace kestrane::core
