#pragma once

#include "concurrency/PolledAsyncUpdater.h"

// The asynchronous-update base of the processor, the rack control panel and the preset manager.
// Derived classes keep their own marks of what changed (atomic flags, set on any thread), call
// requestAsyncUpdate, and consume the marks in handleAsyncUpdate on the message thread.
// Requesting never allocates or posts off the message thread, so marking is safe on the audio
// thread.
class FlaggedAsyncUpdater : public obx::concurrency::PolledAsyncUpdater
{
public:
    FlaggedAsyncUpdater() = default;
};
