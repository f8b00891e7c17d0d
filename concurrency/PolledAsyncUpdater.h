#pragma once

#include <atomic>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

namespace obx::concurrency
{
// An AsyncUpdater that any thread, the audio thread included, may ask for an update without
// allocating or taking a lock it shares with the message thread. Posting a message does both
// on Linux (JUCE grows its message queue under a lock), so only the message thread posts:
// other threads leave an atomic flag that a short timer on the message thread turns into the
// update. handleAsyncUpdate runs on the message thread either way.
class PolledAsyncUpdater
    : public juce::AsyncUpdater
    , private juce::Timer
{
public:
    static constexpr int defaultPollIntervalMs = 10;

    explicit PolledAsyncUpdater(int pollIntervalMs = defaultPollIntervalMs)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            messageThreadId().store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
        startTimer(pollIntervalMs);
    }

    ~PolledAsyncUpdater() override
    {
        stopTimer();
        cancelPendingUpdate();
    }

    void requestAsyncUpdate() noexcept
    {
        if (isKnownMessageThread())
            triggerAsyncUpdate();
        else
            requested.store(true, std::memory_order_release);
    }

    // Runs a requested update now when called on the message thread.
    void deliverRequestedUpdate()
    {
        if (requested.exchange(false, std::memory_order_acq_rel))
            triggerAsyncUpdate();
        handleUpdateNowIfNeeded();
    }

    // Whether the caller is the message thread. Lock-free once an updater has seen that thread
    // (the audio thread may ask); until then JUCE is asked, once per call, and its answer kept.
    static bool isKnownMessageThread() noexcept
    {
        const auto current = juce::Thread::getCurrentThreadId();
        const auto id = messageThreadId().load(std::memory_order_acquire);
        if (id != nullptr)
            return id == current;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return false;
        messageThreadId().store(current, std::memory_order_release);
        return true;
    }

private:
    // JUCE's own message-thread check takes a mutex, so the timer, which always runs on the
    // message thread, records that thread's id for a lock-free comparison.
    static std::atomic<juce::Thread::ThreadID>& messageThreadId() noexcept
    {
        static std::atomic<juce::Thread::ThreadID> id { nullptr };
        return id;
    }

    void timerCallback() override
    {
        messageThreadId().store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
        if (requested.exchange(false, std::memory_order_acq_rel))
            triggerAsyncUpdate();
    }

    std::atomic<bool> requested { false };
};
}
