#pragma once

#include <juce_events/juce_events.h>

// The asynchronous-update base of the processor, the rack control panel and the preset manager.
// Derived classes keep their own marks of what changed (atomic flags, set on any thread), call
// triggerAsyncUpdate, and consume the marks in handleAsyncUpdate on the message thread.
// triggerAsyncUpdate posts a message that was allocated up front, so marking is safe on the
// audio thread.
class FlaggedAsyncUpdater : public juce::AsyncUpdater
{
public:
    FlaggedAsyncUpdater() = default;
    ~FlaggedAsyncUpdater() override { cancelPendingUpdate(); }
};
