#pragma once

#include "tools/host/OfflineRenderer.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace obx::host
{
// A host's audio thread: one thread for the whole run, marked for the heap and lock probe, that
// renders through prepared renderers while the calling (message) thread keeps dispatching
// messages, as a host's would.
class AudioThread
{
public:
    AudioThread();
    ~AudioThread();

    // Renders on the audio thread and returns its output. Meanwhile this thread dispatches
    // messages and calls tick every few milliseconds with the samples rendered so far. A render
    // that does not finish within timeoutSeconds ends the process with a message naming what:
    // the audio thread is then stuck, most likely waiting for the message thread.
    juce::AudioBuffer<float> render(OfflineRenderer& renderer, const juce::AudioBuffer<float>& input,
        RenderStats& stats, const std::function<void(juce::int64)>& tick, double timeoutSeconds,
        const juce::String& what);

private:
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> job;
    bool quit = false;
    std::atomic<bool> finished { false };
    std::thread thread;

    void run();
};
}
