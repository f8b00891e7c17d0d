#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "look/FftAnalyser.h"

// The audio thread offers blocks while the analyser thread analyses them, a drawing thread
// builds paths and the owner adds and removes clients. Under ThreadSanitizer any unguarded
// access shows up as a report.
TEST(FftAnalyserConcurrency, FeedAnalyseDrawAndClientChurnRunTogether)
{
    cmn::FftAnalyser<float>::Ptr analyser = new cmn::FftAnalyser<float>();
    analyser->prepare(48000.0, 256);
    auto watcher = analyser->addClient();

    std::atomic<bool> stop { false };
    std::thread audio([&] {
        juce::AudioBuffer<float> block(2, 256);
        juce::Random random(3);
        while (! stop)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    block.setSample(channel, i, random.nextFloat() - 0.5f);
            if (analyser->hasDisplayClient())
                analyser->pushSamples(block, 0, 2);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::thread drawing([&] {
        juce::Path path;
        while (! stop)
        {
            if (watcher->takeUpdated())
                watcher->createSpectrumPath(path, { 0, 0, 400, 100 }, 3.0f, 20.0f, 20000.0f, -100.0f, 0.0f);
            std::this_thread::yield();
        }
    });

    const auto end = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < end)
    {
        auto extra = analyser->addClient();
        juce::Thread::sleep(5);
        extra.reset();
    }

    stop = true;
    audio.join();
    drawing.join();
    EXPECT_FALSE(analyser->copyAverageSpectrum().empty());
    watcher.reset();
}
