#pragma once

#include "concurrency/BackgroundCommandQueue.h"

#include <cstddef>

namespace nmdl
{
// The amplifier stages' background thread: builds model engines and deletes retired ones for
// every stage in the process. Posts take the queue's lock, so a post waits while a command runs.
struct AmpCommandQueueTraits
{
    static constexpr std::size_t payloadBytes = 800;
    static constexpr int capacity = 1000;
    static constexpr auto postMode = obx::concurrency::CommandPostMode::underQueueLock;
    static const char* threadName() { return "VelAmp command queue"; }
};

using AmpCommandQueue = obx::concurrency::BackgroundCommandQueue<AmpCommandQueueTraits>;
} // namespace nmdl
