#include "AmpStageSupport.h"

#include "models/ModelEngine.h"
#include "models/RenderThreadPool.h"
#include "models/VelNAmpFilter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Stage = nmdl::VelNAmpFilter;

bool allFinite(const std::vector<float>& block)
{
    return std::all_of(block.begin(), block.end(), [](float v) { return std::isfinite(v); });
}

// Model data of several kinds: plain and packed containers, a WaveNet set and data that cannot
// be read. Linear captures with long histories make each engine hold a noticeable amount of memory.
std::vector<juce::MemoryBlock> modelVariety()
{
    std::vector<juce::MemoryBlock> variety;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> tap(-0.01f, 0.01f);
    for (int set = 0; set < 3; ++set)
    {
        std::vector<std::vector<float>> captures(4, std::vector<float>(2048));
        for (auto& capture : captures)
            for (auto& t : capture)
                t = tap(random);
        variety.push_back(amptest::tapsContainer(captures));
    }
    variety.push_back(amptest::zlibCompress(variety[0]));
    variety.push_back(amptest::waveNetContainer(2, 9));
    variety.push_back(juce::MemoryBlock("BVFW\x01\x05\x00\x00\x00not a record", 21));
    return variety;
}

void setModel(Stage& stage, const std::vector<juce::MemoryBlock>& variety, std::size_t index)
{
    const auto& data = variety[index % variety.size()];
    if (index % variety.size() == 3) // the packed one
        stage.setModelData(
            -15.6f, data.getData(), static_cast<int>(data.getSize()), static_cast<int>(variety[0].getSize()));
    else
        stage.setModelData(-15.6f, data);
}

// Warms up the process-wide pieces (queue, pool, JUCE's own singletons) once, so that what the
// heap holds afterwards is a fair start level.
void warmUp(const std::vector<juce::MemoryBlock>& variety)
{
    Stage stage;
    stage.setMaster(0.5f);
    stage.setLevelDb(0.0f);
    stage.toneStackOn = true;
    stage.toneControls.setStackType(23);
    stage.prepare(48000.0, 128);
    std::vector<float> block(128, 0.1f);
    for (std::size_t i = 0; i < variety.size(); ++i)
    {
        setModel(stage, variety, i);
        stage.process(block.data(), block.data(), 128);
        ASSERT_TRUE(amptest::waitForCommandQueue());
        for (int b = 0; b < 40; ++b)
            stage.process(block.data(), block.data(), 128);
    }
    obx::test::pumpMessagesFor(100);
}

// A parameter thread moves morph, presence, master, level and the tone pots, a second thread
// keeps loading models, the audio thread plays and the message thread rebuilds the tone stack.
// Afterwards no engine is left, the queue and pool threads are gone and the heap is back where
// it started.
TEST(AmpStageConcurrency, ParametersModelLoadsAndAudioTogether)
{
    const auto variety = modelVariety();
    warmUp(variety);
    ASSERT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 0);
    const auto heapAtStart = amptest::heapBytesInUse();

    {
        auto stage = std::make_unique<Stage>();
        stage->setMaster(0.5f);
        stage->setLevelDb(0.0f);
        stage->parallelRender = true;
        stage->toneStackOn = true;
        stage->toneControls.setStackType(23);
        stage->prepare(48000.0, 128);

        std::atomic<bool> stopChanges { false }, stopAudio { false }, nonFinite { false };
        std::atomic<int> blocks { 0 };

        std::thread audio([&] {
            std::vector<float> block(128);
            std::mt19937 random(1);
            std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
            while (! stopAudio)
            {
                for (auto& v : block)
                    v = noise(random);
                stage->process(block.data(), block.data(), 128);
                if (! allFinite(block))
                    nonFinite = true;
                ++blocks;
                std::this_thread::sleep_for(100us);
            }
        });

        std::thread parameters([&] {
            std::mt19937 random(2);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            while (! stopChanges)
            {
                stage->setGain(unit(random));
                stage->setPresence(unit(random));
                stage->setMaster(unit(random));
                stage->setLevelDb(-18.0f + 36.0f * unit(random));
                stage->toneControls.setBand(static_cast<int>(random() % 3), unit(random));
                std::this_thread::sleep_for(300us);
            }
        });

        std::thread models([&] {
            for (std::size_t i = 0; ! stopChanges; ++i)
            {
                setModel(*stage, variety, i);
                std::this_thread::sleep_for(std::chrono::milliseconds(2 + i % 10));
            }
        });

        // Two seconds at least, and until the audio thread has played a fair number of blocks:
        // each hand-over waits for a running build on the queue's lock, which a sanitizer and a
        // busy machine make slow.
        const auto start = std::chrono::steady_clock::now();
        const auto elapsed = [start] { return std::chrono::steady_clock::now() - start; };
        while ((blocks.load() < 200 || elapsed() < 2s) && elapsed() < 30s)
            obx::test::pumpMessagesFor(50);
        stopChanges = true;
        parameters.join();
        models.join();

        // The last request is a readable model: it ends up installed.
        setModel(*stage, variety, 0);
        obx::test::pumpMessagesFor(300);
        ASSERT_TRUE(amptest::waitForCommandQueue());
        obx::test::pumpMessagesFor(300);
        stopAudio = true;
        audio.join();

        EXPECT_FALSE(nonFinite.load());
        EXPECT_GE(blocks.load(), 200) << "the audio thread was stuck";
        EXPECT_TRUE(stage->getModelStage().getModelFilter().hasEngine());
    }

    obx::test::pumpMessagesFor(100);
    EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 0);
    EXPECT_EQ(nmdl::ModelRenderer<float>::getNumPoolThreads(), 0);
    // The stage with one of these engines held about 2 MB.
    EXPECT_LT(std::llabs(amptest::heapBytesInUse() - heapAtStart), 64 * 1024);
}

// Two stages, each on its own audio thread, load models at the same time through the shared
// queue and render on the shared pool; one is destroyed while the other keeps playing.
TEST(AmpStageConcurrency, TwoStagesShareQueueAndPoolWhileOneGoes)
{
    const auto variety = modelVariety();
    auto first = std::make_unique<Stage>();
    auto second = std::make_unique<Stage>();
    for (auto* stage : { first.get(), second.get() })
    {
        stage->setMaster(0.6f);
        stage->setLevelDb(0.0f);
        stage->parallelRender = true;
        stage->setGain(0.7f);
    }
    first->prepare(48000.0, 128);
    second->prepare(44100.0, 64);

    std::atomic<bool> stopFirst { false }, stopSecond { false }, nonFinite { false };
    const auto play = [&](Stage& stage, std::atomic<bool>& stop, int blockSize, std::size_t offset) {
        std::vector<float> block(static_cast<std::size_t>(blockSize));
        for (std::size_t i = 0; ! stop; ++i)
        {
            if (i % 50 == 0)
                setModel(stage, variety, offset + i / 50);
            std::fill(block.begin(), block.end(), 0.2f * static_cast<float>(i % 5));
            stage.process(block.data(), block.data(), blockSize);
            if (! allFinite(block))
                nonFinite = true;
            std::this_thread::sleep_for(200us);
        }
    };
    std::thread a([&] { play(*first, stopFirst, 128, 0); });
    std::thread b([&] { play(*second, stopSecond, 64, 2); });

    std::this_thread::sleep_for(1000ms);
    stopFirst = true;
    a.join();
    first.reset(); // the second stage keeps the queue and the pool
    std::this_thread::sleep_for(500ms);
    stopSecond = true;
    b.join();

    EXPECT_FALSE(nonFinite.load());
    EXPECT_TRUE(second->getModelStage().getModelFilter().hasEngine());
    second.reset();
    EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 0);
    EXPECT_EQ(nmdl::ModelRenderer<float>::getNumPoolThreads(), 0);
}

// Writes job + 1 times the input into its channel; the posters check every sample.
struct CheckedRenderer final : nmdl::IModelRenderer<float>
{
    int getNumJobs() const override { return 2; }
    void render(int job, const float* input, float* output, int numSamples) override
    {
        for (int i = 0; i < numSamples; ++i)
            output[i] = input[i] * static_cast<float>(job + 1);
    }
};

// Two posters render batches at the same time while other threads keep creating and deleting
// pool users; every batch completes with its own results.
TEST(AmpStageConcurrency, PoolServesConcurrentPostersWhileUsersComeAndGo)
{
    std::atomic<bool> stop { false }, wrong { false };
    std::atomic<int> batches { 0 };

    const auto post = [&](float value) {
        CheckedRenderer work;
        nmdl::ModelRenderer<float> renderer(work);
        juce::AudioBuffer<float> buffer(2, 64);
        while (! stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), value, 64);
            renderer.renderInPlace(buffer, 64);
            for (int i = 0; i < 64; ++i)
                if (buffer.getSample(0, i) != value || buffer.getSample(1, i) != 2.0f * value)
                    wrong = true;
            ++batches;
        }
    };
    const auto churn = [&] {
        CheckedRenderer work;
        while (! stop)
        {
            nmdl::ModelRenderer<float> user(work);
            std::this_thread::sleep_for(1ms);
        }
    };

    std::thread posterA(post, 1.0f), posterB(post, 3.0f), churnA(churn), churnB(churn);
    std::this_thread::sleep_for(1000ms);
    stop = true;
    for (auto* t : { &posterA, &posterB, &churnA, &churnB })
        t->join();

    EXPECT_FALSE(wrong.load());
    EXPECT_GT(batches.load(), 100);
    EXPECT_EQ(nmdl::ModelRenderer<float>::getNumPoolThreads(), 0);
}
} // namespace
