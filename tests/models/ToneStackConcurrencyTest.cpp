#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "FilterResponse.h"
#include "models/EqFilter.h"
#include "models/EqSection.h"
#include "models/ToneControls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using obx::test::fillNoise;

bool allFinite(const std::vector<float>& block)
{
    return std::all_of(block.begin(), block.end(), [](float v) { return std::isfinite(v); });
}

// One thread moves the pots and switches the stack type, a host thread re-prepares now and then,
// the audio thread plays, and the real message loop rebuilds and deletes faded filters. Once the
// pots rest, the tone stack settles to one filter and every faded one has been deleted.
// The test drives the process's message loop, which runs only once per process.
TEST(ToneStackConcurrency, PotsHostAudioAndMessageThreadTogether)
{
    nmdl::ToneControls tone;
    tone.prepare(48000.0, 128);
    tone.setStackType(23);

    std::atomic<bool> potsDone { false }, stopAudio { false }, nonFinite { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> settled { false };

    std::thread audio([&] {
        std::vector<float> block(128);
        unsigned seed = 11;
        while (! stopAudio.load())
        {
            fillNoise(block, seed);
            tone.process(block.data(), (int)block.size());
            if (! allFinite(block))
                nonFinite = true;
            ++blocks;
            std::this_thread::sleep_for(100us);
        }
    });

    std::thread pots([&] {
        for (int i = 0; i < 600; ++i)
        {
            tone.setBand(i % 4, (float)((i * 37) % 100) / 100.0f);
            if (i % 97 == 0)
                tone.setStackType(i % 2 == 0 ? 0 : 23);
            std::this_thread::sleep_for(300us);
        }
        tone.setStackType(23);
        potsDone = true;
    });

    std::thread host([&] {
        for (int i = 0; i < 4 && ! potsDone.load(); ++i)
        {
            std::this_thread::sleep_for(30ms);
            tone.prepare(i % 2 == 0 ? 44100.0 : 48000.0, 128);
        }
    });

    std::thread controller([&] {
        host.join();
        pots.join();

        const auto deadline = std::chrono::steady_clock::now() + 20s;
        int calm = 0;
        while (std::chrono::steady_clock::now() < deadline && calm < 10)
        {
            std::this_thread::sleep_for(20ms);
            const auto& core = tone.getCore();
            calm = core.getNumFilters() == 1 && core.getNumRetiredFilters() == 0 ? calm + 1 : 0;
        }
        settled = calm >= 10;
        stopAudio = true;
        audio.join();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    controller.join();

    EXPECT_TRUE(settled.load());
    EXPECT_FALSE(nonFinite.load());
    EXPECT_GT(blocks.load(), 100);
    EXPECT_EQ(tone.getCore().getStackType(), 23);
}

// The equaliser filter is re-prepared while the audio thread runs it: blocks either pass
// unfiltered or are filtered, never torn.
TEST(ToneStackConcurrency, EqualiserFilterPreparedWhileProcessing)
{
    nmdl::EqFilter filter(nmdl::EqFilter::peak, 36, 700.0f, 1.0f, 6.0f);
    filter.prepare({ 48000.0, 128, 1 });

    std::atomic<bool> stop { false }, nonFinite { false };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        std::vector<float> block(128);
        unsigned seed = 5;
        while (! stop.load())
        {
            fillNoise(block, seed);
            filter.process(block.data(), (int)block.size());
            if (! allFinite(block))
                nonFinite = true;
            ++blocks;
        }
    });

    for (int i = 0; i < 200 || blocks.load() < 200; ++i)
        filter.prepare({ i % 2 == 0 ? 44100.0 : 96000.0, 128, 1 });

    stop = true;
    audio.join();
    EXPECT_FALSE(nonFinite.load());
}

// The presence pattern: gain changes and recomputation on a parameter thread while the audio
// thread filters.
TEST(ToneStackConcurrency, EqualiserSectionRetunedWhileProcessing)
{
    nmdl::EqSection section(nmdl::EqSection::peak, 2500.0f, 0.3f);
    section.prepare(48000.0, 128);

    std::atomic<bool> stop { false }, nonFinite { false };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        std::vector<float> block(128);
        unsigned seed = 9;
        while (! stop.load())
        {
            fillNoise(block, seed);
            section.process(block.data(), (int)block.size());
            if (! allFinite(block))
                nonFinite = true;
            ++blocks;
        }
    });

    for (int i = 0; i < 2000 || blocks.load() < 200; ++i)
    {
        section.setGain((float)(i % 17) - 4.0f);
        section.setQ(0.3f + 0.1f * (float)(i % 5));
        section.updateCoefficients();
    }

    stop = true;
    audio.join();
    EXPECT_FALSE(nonFinite.load());
}
} // namespace
