#include "platform/RealtimeThreads.h"

#include <mutex>

namespace obx::platform
{
namespace
{
std::mutex starterLock;
RealtimeStarter starterForTests;

bool startRealtime(juce::Thread& thread)
{
    RealtimeStarter starter;
    {
        const std::lock_guard<std::mutex> lock(starterLock);
        starter = starterForTests;
    }
    if (starter)
        return starter(thread);

    juce::Thread::RealtimeOptions options;
    options.priority = 8;
    return thread.startRealtimeThread(options);
}
}

bool startRealtimeThreadWithFallback(juce::Thread& thread)
{
    if (thread.isThreadRunning())
        return true;

    if (startRealtime(thread))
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
