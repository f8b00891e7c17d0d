#include "platform/RealtimeThreads.h"

#include <mutex>

namespace obx::platform
{
namespace
{
std::mutex starterLock;
RealtimeStarter starterForTests;

bool startRealtime(juce::Thread& thread, int priority)
{
    RealtimeStarter starter;
    {
        const std::lock_guard<std::mutex> lock(starterLock);
        starter = starterForTests;
    }
    if (starter)
        return starter(thread, priority);

    juce::Thread::RealtimeOptions options;
    options.priority = priority;
    return thread.startRealtimeThread(options);
}
}

bool startRealtimeThreadWithFallback(juce::Thread& thread, int realtimePriority)
{
    if (thread.isThreadRunning())
        return true;

    // A refused attempt starts nothing, so the next lower priority can be tried.
    for (int priority = juce::jlimit(0, 10, realtimePriority); priority >= 0; --priority)
        if (startRealtime(thread, priority))
            return true;

    // Refused (no rtprio allowance): a normal thread still beats no thread at all.
    return thread.startThread(juce::Thread::Priority::highest);
}

void setRealtimeStarterForTests(RealtimeStarter starter)
{
    const std::lock_guard<std::mutex> lock(starterLock);
    starterForTests = std::move(starter);
}
}
