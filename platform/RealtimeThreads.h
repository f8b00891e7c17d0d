#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace obx::platform
{
// Starts a thread with real-time priority (JUCE's range 0 to 10), or with the highest lower one
// the system grants: Linux caps real-time priorities per user (audio groups commonly below the
// top), and a thread at a slightly lower real-time priority still beats a normal one. When no
// real-time priority is granted at all, starts it as a normal thread of the highest priority.
// Returns whether the thread runs at all.
bool startRealtimeThreadWithFallback(juce::Thread& thread, int realtimePriority);

// The real-time start attempt at one priority; tests install one that refuses (pass nullptr to
// restore).
using RealtimeStarter = std::function<bool(juce::Thread&, int priority)>;
void setRealtimeStarterForTests(RealtimeStarter starter);
}
