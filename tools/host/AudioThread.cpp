/*
 * Runs one render at a time on its own thread while the caller dispatches messages. render posts a
 * job under the mutex and wakes run, then polls finished, whose release store makes the output
 * visible to the caller.
 */
#include "tools/host/AudioThread.h"

#include "tools/host/ProcessStats.h"
#include "tools/host/RealtimeProbe.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

namespace obx::host
{
// The thread member is declared last, so everything run uses exists before it starts.
AudioThread::AudioThread() : thread([this] { run(); })
{}

AudioThread::~AudioThread()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_one();
    thread.join();
}

void AudioThread::run()
{
    realtime::markAudioThread();
    for (;;)
    {
        std::function<void()> next;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return quit || job != nullptr; });
            if (quit)
                return;
            next = std::move(job);
            job = nullptr;
        }
        next();
        finished.store(true, std::memory_order_release);
    }
}

juce::AudioBuffer<float> AudioThread::render(OfflineRenderer& renderer, const juce::AudioBuffer<float>& input,
    RenderStats& stats, const std::function<void(juce::int64)>& tick, double timeoutSeconds, const juce::String& what)
{
    juce::AudioBuffer<float> output;
    // Cleared before the job is posted, or a quick render's finish could be overwritten.
    finished.store(false, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Capturing by reference works because render waits here until the job has finished.
        job = [&] { output = renderer.render(input, stats); };
    }
    wake.notify_one();

    const double deadline = monotonicSeconds() + timeoutSeconds;
    while (! finished.load(std::memory_order_acquire))
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        if (tick)
            tick(renderer.samplesRendered());
        if (monotonicSeconds() > deadline)
        {
            std::cout << std::flush;
            std::cerr << "obx_host: the audio thread is stuck in " << what << " after " << renderer.samplesRendered()
                      << " samples (" << timeoutSeconds << " s)\n";
            // Skips destructors and exit handlers, which could wait for the stuck thread; hence
            // the explicit flush above.
            std::_Exit(1);
        }
    }
    return output;
}
}
