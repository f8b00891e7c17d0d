#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

namespace obx::test
{
// Waits until a background command queue has run everything posted so far, the command it runs
// at this moment included. False when that takes longer than the time-out.
template <typename Queue>
bool waitForQueueToDrain(Queue& queue, std::chrono::seconds timeout = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (queue.getNumWaiting() > 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A command leaves the ring only after it has run; the lock waits for a drain in progress.
    const juce::ScopedLock runningCommandFinished(queue.getLock());
    return true;
}
} // namespace obx::test
