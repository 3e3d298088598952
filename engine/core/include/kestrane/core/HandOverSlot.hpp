#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace kestrane::core {

// Shares an object with the audio thread, which borrows it for one block at a time without a lock, while
// control threads may replace it. The slot owns the object; its in-use pointer equals the owned object
// while nobody borrows it and is null while a thread holds it. A replacing thread waits until the object
// has been given back, so an object is never destroyed while it is in use.
template <class T>
class HandOverSlot {
public:
    HandOverSlot() = default;
    HandOverSlot(const HandOverSlot&) = delete;
    HandOverSlot& operator=(const HandOverSlot&) = delete;

    // The object for the calling thread alone, or null when the slot is empty or someone else holds it.
    T* take() noexcept { return inUse_.exchange(nullptr, std::memory_order_acq_rel); }

    // Hands back what take() returned; a thread that took nothing gives nothing back, so it can never
    // overwrite an object the holder has returned meanwhile.
    void giveBack(T* object) noexcept {
        if (object) {
            inUse_.store(object, std::memory_order_release);
        }
    }

    // Installs `next` once nobody holds the current object and returns the previous one to the caller.
    std::unique_ptr<T> replace(std::unique_ptr<T> next) {
        T* expected = owned_.get();
        while (
            !inUse_.compare_exchange_weak(expected, next.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
            expected = owned_.get();
            std::this_thread::yield();
        }
        std::swap(owned_, next);
        occupied_.store(owned_ != nullptr, std::memory_order_release);
        return next;
    }

    // The owned object, for control threads (whether or not the audio thread holds it right now).
    T* owned() const noexcept { return owned_.get(); }
    // Whether the slot owns an object, borrowed or not; any thread, the audio thread included. A take() that
    // found nothing while this holds means another thread has the object, or, for a moment, that the object
    // is being replaced by none.
    bool isOccupied() const noexcept { return occupied_.load(std::memory_order_acquire); }

    // Takes the object for the scope of the holder and gives it back when the holder ends.
    class Borrowed {
    public:
        explicit Borrowed(HandOverSlot& slot) : slot_(slot), object_(slot.take()) {}
        ~Borrowed() { slot_.giveBack(object_); }
        Borrowed(const Borrowed&) = delete;
        Borrowed& operator=(const Borrowed&) = delete;

        T* get() const noexcept { return object_; }
        explicit operator bool() const noexcept { return object_ != nullptr; }
        T* operator->() const noexcept { return object_; }

    private:
        HandOverSlot& slot_;
        T* object_;
    };

private:
    std::unique_ptr<T> owned_;
    std::atomic<T*> inUse_{nullptr};
    std::atomic<bool> occupied_{false};
};

}  // namespace kestrane::core
