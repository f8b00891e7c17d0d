#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace obx::concurrency
{
// Spin lock for very short holds: one attempt, 20 more in a row, then an attempt after every
// yield of the processor. try_lock never waits, so the audio thread can use it safely.
class YieldingSpinLock
{
public:
    bool try_lock() noexcept
    {
        std::int32_t expected = 0;
        return state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void lock() noexcept
    {
        for (int attempt = 0; attempt < 21; ++attempt)
            if (try_lock())
                return;
        while (! try_lock())
            std::this_thread::yield();
    }

    void unlock() noexcept { state.store(0, std::memory_order_release); }

private:
    std::atomic<std::int32_t> state { 0 };
};

// One-place exchange between a producer thread and the audio thread: the producer puts the
// newest item (an item nobody took is replaced and deleted), the audio thread makes a single
// attempt to take it and otherwise tries again on a later block.
template <typename Item>
class HandOverSlot
{
public:
    void put(std::unique_ptr<Item> item)
    {
        std::unique_ptr<Item> replaced;
        {
            const std::lock_guard<YieldingSpinLock> guard(lock);
            replaced = std::exchange(pending, std::move(item));
        }
        // The replaced item is deleted outside the lock so that the audio thread's attempt
        // never fails for the length of a deletion.
    }

    // Empty when nothing waits or when another thread holds the slot at this moment.
    std::unique_ptr<Item> tryTake() noexcept
    {
        if (! lock.try_lock())
            return {};
        auto taken = std::move(pending);
        lock.unlock();
        return taken;
    }

private:
    YieldingSpinLock lock;
    std::unique_ptr<Item> pending;
};
} // namespace obx::concurrency
