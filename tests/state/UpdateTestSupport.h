#pragma once

#include <functional>
#include <juce_events/juce_events.h>

#include "support/MessagePump.h"

namespace obx::test
{
// Delivers messages (timers included) until done() holds; false when the time-out came first.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}
}
