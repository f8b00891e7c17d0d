/*
 * Puts the background command queue under load from several threads. One test runs two
 * convolutions that load and process at the same time through their shared queue, and looks for
 * non-finite output. The other posts counted commands from four producers to a small queue of its
 * own and compares the total.
 */
#include "cabinet/Convolution.h"
#include "concurrency/BackgroundCommandQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
using obx::concurrency::PostResult;

// Two plug-in instances on two host threads: each loads new responses from its audio thread
// while the shared queue builds and deletes engines.
TEST(ConvolutionConcurrencyTest, TwoInstancesLoadAndProcessOnTwoThreads)
{
    // Threads only ever set this to false, so a failure in one can't be overwritten by the other.
    std::atomic<bool> allFinite { true };
    const auto instance = [&allFinite](unsigned seed) {
        // Created inside the thread function, so the instances have nothing in common but the
        // shared queue and this flag.
        cnv::Convolution convolution;
        convolution.prepare({ 48000.0, 128, 1 });
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        std::vector<float> block(128);
        for (int i = 0; i < 1500; ++i)
        {
            // A load every 25 blocks makes 60 per instance, each of 2000 to 4999 samples. Every
            // second one claims 44.1 kHz and so needs resampling to 48 kHz.
            if (i % 25 == 0)
            {
                juce::AudioBuffer<float> response(1, 2000 + int(rng() % 3000));
                for (int s = 0; s < response.getNumSamples(); ++s)
                    response.setSample(0, s, dist(rng) * 0.05f);
                convolution.loadImpulseResponse(std::move(response), i % 50 == 0 ? 44100.0 : 48000.0);
            }
            for (auto& v : block)
                v = dist(rng);
            convolution.process(block.data(), int(block.size()));
            for (const auto v : block)
                if (! std::isfinite(v))
                    allFinite = false;
            // Without these pauses the loop could finish before many of the engines are built.
            if (i % 100 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::thread first(instance, 1u), second(instance, 2u);
    first.join();
    second.join();
    EXPECT_TRUE(allFinite.load());
}

// With 64 slots for 8000 commands the ring can fill up, and neverWait makes push report that
// instead of blocking.
struct StressQueueTraits
{
    static constexpr std::size_t payloadBytes = 32;
    static constexpr int capacity = 64;
    static constexpr auto postMode = obx::concurrency::CommandPostMode::neverWait;
    static const char* threadName() { return "Stress command queue"; }
};
using StressQueue = obx::concurrency::BackgroundCommandQueue<StressQueueTraits>;

// Several producers post at once; a busy or full ring leaves the command with its producer,
// which tries again. Every command runs exactly once.
TEST(ConvolutionConcurrencyTest, ConcurrentProducersNeverLoseOrDuplicateCommands)
{
    auto queue = StressQueue::getShared();
    std::atomic<int> ran { 0 };
    constexpr int producers = 4, perProducer = 2000;

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < perProducer; ++i)
            {
                StressQueue::Command command;
                command.emplace([&ran] { ++ran; });
                // The same command object is offered again after a refusal, so it must not be
                // emplaced anew or dropped here.
                while (queue->push(command) != PostResult::posted)
                    std::this_thread::yield();
            }
        });
    for (auto& t : threads)
        t.join();

    // Producers are joined first, so nothing is posted after this call. It runs what is still in
    // the ring, and must come before the counter is read and goes out of scope.
    queue->runAll();
    EXPECT_EQ(ran.load(), producers * perProducer);
}
} // namespace
