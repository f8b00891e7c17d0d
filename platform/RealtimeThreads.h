#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace obx::platform
{
// Starts a thread with real-time priority; when the system refuses it (common on Linux without
// rtprio limits), starts it as a normal thread of the highest priority instead. Returns whether
// the thread runs at all.
bool startRealtimeThreadWithFallback(juce::Thread& thread);

// The real-time start attempt; tests install one that refuses (pass nullptr to restore).
using RealtimeStarter = std::function<bool(juce::Thread&)>;
void setRealtimeStarterForTests(RealtimeStarter starter);
}
