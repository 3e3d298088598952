// The program's allocation functions, replaced by counting ones (AllocationCounter.hpp): the C allocators
// (libraries such as FFTW and ONNX Runtime allocate through them, not through operator new) and the global
// operator new and delete, which allocate through the C ones. Compiled once here, so that a test program made
// of several files defines them once.
//
// Defined in the program itself, they take the place of the C library's for every library it loads. They hand
// the work on to the allocator that would otherwise have served the call: the C library's own entry points, or
// under a sanitizer its interceptors, so that the sanitizer still sees every block.

#include "kestrane/testing/AllocationCounter.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRANE_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRANE_SANITIZED_ALLOCATOR 1
#endif
#endif

// The C allocators are called before a sanitizer has set itself up (it allocates while it looks up the
// functions it intercepts): their own code must not be instrumented, or its checks would read shadow memory
// that does not exist yet.
#define KESTRANE_UNINSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined")))

extern "C" {
#ifdef KESTRANE_SANITIZED_ALLOCATOR
void* __interceptor_malloc(std::size_t size);
void* __interceptor_calloc(std::size_t count, std::size_t size);
void* __interceptor_realloc(void* memory, std::size_t size);
void* __interceptor_memalign(std::size_t alignment, std::size_t size);
void* __interceptor_aligned_alloc(std::size_t alignment, std::size_t size);
int __interceptor_posix_memalign(void** memory, std::size_t alignment, std::size_t size);
void __interceptor_free(void* memory);
#else
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* memory);
#endif
}

namespace kestrane::testing {

std::atomic<std::size_t> allocationCount{0};
thread_local std::size_t threadMemoryCalls = 0;

namespace {

KESTRANE_UNINSTRUMENTED void countAllocation() noexcept {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    ++threadMemoryCalls;
}

#ifdef KESTRANE_SANITIZED_ALLOCATOR
KESTRANE_UNINSTRUMENTED void* underlyingMalloc(std::size_t size) noexcept { return __interceptor_malloc(size); }
KESTRANE_UNINSTRUMENTED void* underlyingCalloc(std::size_t count, std::size_t size) noexcept {
    return __interceptor_calloc(count, size);
}
KESTRANE_UNINSTRUMENTED void* underlyingRealloc(void* memory, std::size_t size) noexcept {
    return __interceptor_realloc(memory, size);
}
KESTRANE_UNINSTRUMENTED void* underlyingMemalign(std::size_t alignment, std::size_t size) noexcept {
    return __interceptor_memalign(alignment, size);
}
KESTRANE_UNINSTRUMENTED void* underlyingAlignedAlloc(std::size_t alignment, std::size_t size) noexcept {
    return __interceptor_aligned_alloc(alignment, size);
}
KESTRANE_UNINSTRUMENTED int underlyingPosixMemalign(void** memory, std::size_t alignment, std::size_t size) noexcept {
    return __interceptor_posix_memalign(memory, alignment, size);
}
KESTRANE_UNINSTRUMENTED void underlyingFree(void* memory) noexcept { __interceptor_free(memory); }
#else
KESTRANE_UNINSTRUMENTED bool isValidAlignment(std::size_t alignment) noexcept {
    return alignment >= sizeof(void*) && (alignment & (alignment - 1)) == 0;
}
KESTRANE_UNINSTRUMENTED void* underlyingMalloc(std::size_t size) noexcept { return __libc_malloc(size); }
KESTRANE_UNINSTRUMENTED void* underlyingCalloc(std::size_t count, std::size_t size) noexcept {
    return __libc_calloc(count, size);
}
KESTRANE_UNINSTRUMENTED void* underlyingRealloc(void* memory, std::size_t size) noexcept {
    return __libc_realloc(memory, size);
}
KESTRANE_UNINSTRUMENTED void* underlyingMemalign(std::size_t alignment, std::size_t size) noexcept {
    return __libc_memalign(alignment, size);
}
KESTRANE_UNINSTRUMENTED void* underlyingAlignedAlloc(std::size_t alignment, std::size_t size) noexcept {
    // The C library's own aligned_alloc accepts any power of two, as its memalign does.
    if ((alignment & (alignment - 1)) != 0 || alignment == 0) {
        errno = EINVAL;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}
KESTRANE_UNINSTRUMENTED int underlyingPosixMemalign(void** memory, std::size_t alignment, std::size_t size) noexcept {
    if (!isValidAlignment(alignment)) {
        return EINVAL;
    }
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *memory = block;
    return 0;
}
KESTRANE_UNINSTRUMENTED void underlyingFree(void* memory) noexcept { __libc_free(memory); }
#endif

void* newBlock(std::size_t size, std::size_t alignment) {
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* memory = alignment <= alignof(std::max_align_t)
                       ? std::malloc(size == 0 ? 1 : size)
                       : std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void* newBlockOrNull(std::size_t size, std::size_t alignment) noexcept {
    try {
        return newBlock(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

}  // namespace kestrane::testing

using namespace kestrane::testing;

extern "C" {

KESTRANE_UNINSTRUMENTED void* malloc(std::size_t size) {
    countAllocation();
    return underlyingMalloc(size);
}

KESTRANE_UNINSTRUMENTED void* calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return underlyingCalloc(count, size);
}

KESTRANE_UNINSTRUMENTED void* realloc(void* memory, std::size_t size) {
    countAllocation();
    return underlyingRealloc(memory, size);
}

KESTRANE_UNINSTRUMENTED void* memalign(std::size_t alignment, std::size_t size) {
    countAllocation();
    return underlyingMemalign(alignment, size);
}

KESTRANE_UNINSTRUMENTED void* aligned_alloc(std::size_t alignment, std::size_t size) {
    countAllocation();
    return underlyingAlignedAlloc(alignment, size);
}

KESTRANE_UNINSTRUMENTED int posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
    countAllocation();
    return underlyingPosixMemalign(memory, alignment, size);
}

KESTRANE_UNINSTRUMENTED void free(void* memory) {
    if (memory != nullptr) {
        ++threadMemoryCalls;
    }
    underlyingFree(memory);
}

}  // extern "C"

void* operator new(std::size_t size) { return newBlock(size, alignof(std::max_align_t)); }
void* operator new[](std::size_t size) { return newBlock(size, alignof(std::max_align_t)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return newBlock(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return newBlock(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
// The non-throwing forms too (libraries such as simdjson allocate with them): left to the sanitizer's own,
// their memory would come back through the free above and be reported as a mismatched pair.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return newBlockOrNull(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return newBlockOrNull(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return newBlockOrNull(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return newBlockOrNull(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
