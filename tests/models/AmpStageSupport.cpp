/*
 * Builds model containers in memory for the amplifier tests and measures threads, heap use and
 * sample buffers. Gains pass through tapsContainer as one-tap lists, so both kinds share the path
 * from description to container bytes. The thread helpers compare a snapshot taken earlier with
 * the current one. The waiting helpers give up after ten seconds and report through their return
 * value, so a caller has to check it.
 */
#include "AmpStageSupport.h"

#include "ModelFixtures.h"
#include "models/ModelRecordWriter.h"
#include "support/QueueDrain.h"

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#if defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count (its header is not installed with the compiler here).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace amptest
{
namespace
{
juce::MemoryBlock toBlock(const std::vector<uint8_t>& bytes)
{
    return juce::MemoryBlock(bytes.data(), bytes.size());
}
} // namespace

juce::MemoryBlock gainContainer(const std::vector<float>& gains, double sampleRate)
{
    std::vector<std::vector<float>> models;
    for (const auto g : gains)
        models.push_back({ g });
    return tapsContainer(models, sampleRate);
}

juce::MemoryBlock tapsContainer(const std::vector<std::vector<float>>& models, double sampleRate)
{
    std::vector<nmdl::ModelDescription> descriptions;
    for (const auto& taps : models)
    {
        // The receptive field is taken from the tap list itself, so the two cannot disagree; no
        // bias is included.
        auto d = fixtures::linearDescription(static_cast<int>(taps.size()), false, taps);
        d.sampleRate = sampleRate;
        descriptions.push_back(std::move(d));
    }
    return toBlock(nmdl::writeContainer(descriptions));
}

juce::MemoryBlock waveNetContainer(int captures, unsigned seed)
{
    std::vector<nmdl::ModelDescription> descriptions;
    // Capture i is built from seed + i: seed 7 with three captures uses 7, 8 and 9, so a container
    // made with seed 8 shares two of those seeds.
    for (int i = 0; i < captures; ++i)
        descriptions.push_back(fixtures::embeddedDescription(seed + static_cast<unsigned>(i)));
    return toBlock(nmdl::writeContainer(descriptions));
}

juce::MemoryBlock zlibCompress(const juce::MemoryBlock& raw)
{
    // The inner scope ends the compressor before the bytes are read: its destructor writes the end
    // of the stream, without which the block would be cut short.
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zlib(compressed, 9);
        zlib.write(raw.getData(), raw.getSize());
    }
    return compressed.getMemoryBlock();
}

bool waitForCommandQueue()
{
    auto queue = nmdl::AmpCommandQueue::getShared();
    return obx::test::waitForQueueToDrain(*queue, std::chrono::seconds(10));
}

std::set<int> threadIds()
{
    std::set<int> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(std::stoi(task.path().filename().string()));
    return ids;
}

int countThreadsSince(const std::set<int>& before)
{
    int count = 0;
    // Threads that have ended do not subtract: with 10 and 11 before and 10, 12 and 13 now, the
    // result is 2.
    for (const auto id : threadIds())
        count += before.count(id) == 0 ? 1 : 0;
    return count;
}

int waitForThreadsSince(const std::set<int>& before, int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto count = countThreadsSince(before);
    // Testing for inequality serves both directions, threads still starting and threads still
    // leaving (expected 0).
    while (count != expected && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = countThreadsSince(before);
    }
    return count;
}

std::int64_t heapBytesInUse()
{
#if defined(__SANITIZE_THREAD__)
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    // Large blocks are mapped outside the arenas and missing from uordblks, so hblkhd is added.
    const auto info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

std::vector<float> sine(double frequency, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> x(static_cast<std::size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        x[static_cast<std::size_t>(i)]
            = amplitude
              * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
    return x;
}

float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float largest = 0.0f;
    // Starts at 1 at the earliest because x[0] has no predecessor. With from = 100 the step from
    // 99 to 100 still counts, so a jump at the boundary is seen.
    for (auto i = std::max<std::size_t>(from, 1); i < to; ++i)
        largest = std::max(largest, std::abs(x[i] - x[i - 1]));
    return largest;
}

float peak(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float largest = 0.0f;
    for (auto i = from; i < to; ++i)
        largest = std::max(largest, std::abs(x[i]));
    return largest;
}
} // namespace amptest
