#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own dispatch step of the message loop (defined in juce_events).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace obx::test
{
// Test binaries run on the message thread: deliver everything that is queued now.
inline void pumpMessages()
{
    for (int i = 0; i < 100000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {}
}

// Keeps delivering messages (timers included) for a while.
inline void pumpMessagesFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}
}

namespace obx::test
{
// Delivers messages until the condition holds or the time-out passes; returns the condition.
template <typename Condition>
bool pumpUntil(Condition&& condition, int timeoutMilliseconds = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}
}
