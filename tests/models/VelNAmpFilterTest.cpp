#include "AmpStageSupport.h"
#include "dsp/Decibels.h"

#include "models/ModelEngine.h"
#include "models/RenderThreadPool.h"
#include "models/VelNAmpFilter.h"
#include "state/BinaryResources.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Stage = nmdl::VelNAmpFilter;

float toDb(float ratio)
{
    return 20.0f * std::log10(ratio);
}

// A stage at unity master and level (set before prepare, so no ramp runs).
std::unique_ptr<Stage> makeStage(double rate, int blockSize, const std::function<void(Stage&)>& settings = {})
{
    auto stage = std::make_unique<Stage>();
    stage->setMaster(0.5f);
    stage->setLevelDb(0.0f);
    if (settings)
        settings(*stage);
    stage->prepare(rate, blockSize);
    return stage;
}

std::vector<float> processAll(Stage& stage, std::vector<float> signal, int blockSize)
{
    for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t>(blockSize))
    {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(blockSize), signal.size() - start);
        stage.process(signal.data() + start, signal.data() + start, static_cast<int>(n));
    }
    return signal;
}

// Hands the parked data on, waits for the build and plays until the engine runs alone.
void installParkedModel(Stage& stage, int blockSize)
{
    std::vector<float> silence(static_cast<std::size_t>(blockSize), 0.0f);
    stage.process(silence.data(), silence.data(), blockSize);
    ASSERT_TRUE(amptest::waitForCommandQueue());
    auto& filter = stage.getModelStage().getModelFilter();
    for (int i = 0; i < 10000 && (filter.isCrossfading() || i == 0); ++i)
        stage.process(silence.data(), silence.data(), blockSize);
    ASSERT_FALSE(filter.isCrossfading());
}

// Steady-state gain of the stage for a sine, as a ratio of peaks.
float sineGain(Stage& stage, double rate, double frequency, int blockSize = 128)
{
    const auto input = amptest::sine(frequency, rate, static_cast<int>(rate / 2), 0.25f);
    const auto output = processAll(stage, input, blockSize);
    const auto from = output.size() / 2;
    return amptest::peak(output, from, output.size()) / amptest::peak(input, from, input.size());
}

TEST(VelNAmpFilter, SilentUntilMasterAndLevelAreSet)
{
    Stage stage;
    stage.prepare(48000.0, 128);
    const auto input = amptest::sine(440.0, 48000.0, 1024);
    EXPECT_EQ(amptest::peak(processAll(stage, input, 128), 0, 1024), 0.0f);
    stage.setMaster(0.5f);
    EXPECT_EQ(amptest::peak(processAll(stage, input, 128), 0, 1024), 0.0f) << "level still 0";
    stage.setLevelDb(0.0f);
    EXPECT_GT(amptest::peak(processAll(stage, input, 128), 512, 1024), 0.2f);
}

TEST(VelNAmpFilter, PresenceMapsToItsPeakGain)
{
    struct Case
    {
        float value, gainDb;
    };
    for (const auto& c : { Case { 0.5f, 0.0f }, Case { 1.0f, 12.0f }, Case { 0.0f, -4.0f }, Case { 0.25f, -2.0f } })
    {
        auto stage = makeStage(48000.0, 128, [&](Stage& s) { s.setPresence(c.value); });
        EXPECT_NEAR(toDb(sineGain(*stage, 48000.0, 2500.0)), c.gainDb, 0.1f) << c.value;
    }
}

TEST(VelNAmpFilter, MasterDriveAndLevelMapping)
{
    struct Case
    {
        const char* name;
        std::function<void(Stage&)> settings;
        float gain;
    };
    const Case cases[] = {
        { "middle", [](Stage&) {}, 1.0f },
        { "master 1: drive +6 dB, master +8 dB", [](Stage& s) { s.setMaster(1.0f); }, 5.01187f },
        { "master 0.25", [](Stage& s) { s.setMaster(0.25f); }, 0.5f },
        // Below the middle the drive returns to unity, whatever was set before.
        { "master 1 then 0.25",
            [](Stage& s) {
                s.setMaster(1.0f);
                s.setMaster(0.25f);
            },
            0.5f },
        { "master 0", [](Stage& s) { s.setMaster(0.0f); }, 0.0f },
        { "level -6 dB", [](Stage& s) { s.setLevelDb(-6.0f); }, 0.501187f },
        { "level -100 dB", [](Stage& s) { s.setLevelDb(-100.0f); }, 0.0f },
        { "level -130 dB", [](Stage& s) { s.setLevelDb(-130.0f); }, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto stage = makeStage(48000.0, 128, c.settings);
        EXPECT_NEAR(sineGain(*stage, 48000.0, 1000.0), c.gain, 0.002f * std::max(1.0f, c.gain)) << c.name;
    }
}

// Master and level ramps (enabled off leaves only them in the path) reach their targets after
// floor(rate x 0.005) samples, also in one-sample blocks.
TEST(VelNAmpFilter, GainRampsTakeFiveMilliseconds)
{
    for (const auto& [rate, blockSize] :
        { std::pair { 48000.0, 1 }, std::pair { 44100.0, 64 }, std::pair { 96000.0, 100 } })
    {
        auto stage = makeStage(rate, 128);
        stage->enabled = false;
        stage->setMaster(0.25f);
        stage->setLevelDb(-6.0f);
        const auto length = static_cast<std::size_t>(std::floor(rate * 0.005));
        const auto out = processAll(*stage, std::vector<float>(length + 50, 1.0f), blockSize);
        const auto target = 0.5f * obx::dsp::decibelsToGain(-6.0f);
        EXPECT_LT(out[0], 1.0f);
        EXPECT_GT(out[length - 2], target) << rate;
        EXPECT_EQ(out[length - 1], target) << rate;
        EXPECT_EQ(out.back(), target);
    }
}

TEST(VelNAmpFilter, GainClampsTheMorphPosition)
{
    Stage stage;
    for (const auto& [value, stored] :
        { std::pair { -0.3f, 0.0f }, std::pair { 1.7f, 1.0f }, std::pair { 0.4f, 0.4f } })
    {
        stage.setGain(value);
        EXPECT_EQ(stage.getModelStage().getMorphPosition(), stored) << value;
    }
}

TEST(VelNAmpFilter, ModelDataRawOrZlibAndOnlyTheNewestIsHandedOn)
{
    auto stage = makeStage(48000.0, 128);
    const auto a = amptest::gainContainer({ 0.25f });
    const auto b = amptest::gainContainer({ 0.5f });
    const auto c = amptest::gainContainer({ 2.0f });
    const auto bPacked = amptest::zlibCompress(b);
    const auto size = [](const juce::MemoryBlock& m) { return static_cast<int>(m.getSize()); };

    // Two parked before a block: only the second is built.
    stage->setModelData(0.0f, c);
    stage->setModelData(0.0f, a.getData(), size(a), size(a));
    installParkedModel(*stage, 128);
    EXPECT_NEAR(sineGain(*stage, 48000.0, 1000.0), 0.25f, 0.003f);
    EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 1);

    // A damaged stream (cut short) is dropped: the current model stays.
    stage->setModelData(0.0f, bPacked.getData(), size(bPacked) / 2, size(b));
    installParkedModel(*stage, 128);
    EXPECT_NEAR(sineGain(*stage, 48000.0, 1000.0), 0.25f, 0.003f);

    stage->setModelData(0.0f, bPacked.getData(), size(bPacked), size(b));
    installParkedModel(*stage, 128);
    EXPECT_NEAR(sineGain(*stage, 48000.0, 1000.0), 0.5f, 0.003f);

    // Unpacked size 0 means raw bytes; with the output gain of the product's loads.
    stage->setModelData(-15.6f, c.getData(), size(c), 0);
    installParkedModel(*stage, 128);
    EXPECT_NEAR(sineGain(*stage, 48000.0, 1000.0), 2.0f * 0.16596f, 0.003f);
}

// The embedded model sets load as the product passes them: stored bytes, stored and full size.
TEST(VelNAmpFilter, EmbeddedModelSetsLoad)
{
    for (const int id : { 1, 2 })
    {
        auto stage = makeStage(48000.0, 128);
        ASSERT_NE(productResourceData(id), nullptr);
        stage->setModelData(-15.6f, productResourceData(id), productResourceStoredSize(id), productResourceSize(id));
        installParkedModel(*stage, 128);
        EXPECT_TRUE(stage->getModelStage().getModelFilter().hasEngine()) << id;
        EXPECT_GT(sineGain(*stage, 48000.0, 1000.0), 0.001f) << id;
    }
}

std::size_t virtualMemoryBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return static_cast<std::size_t>(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// Inflating into a block that cannot be allocated throws nothing into the caller: the data
// parked before and the current model both stay.
TEST(VelNAmpFilter, AllocationFailureLeavesModelsAsTheyWere)
{
    auto stage = makeStage(48000.0, 128);
    const auto a = amptest::gainContainer({ 0.25f });
    const auto b = amptest::gainContainer({ 0.5f });
    stage->setModelData(0.0f, a);
    installParkedModel(*stage, 128);
    stage->setModelData(0.0f, b); // parked

    rlimit original {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &original), 0);
    const auto vm = virtualMemoryBytes();
    ASSERT_GT(vm, 0u);
    rlimit tight = original;
    tight.rlim_cur = static_cast<rlim_t>(vm + (256u << 20));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const char stored[16] {};
    juce::String result;
    bool threw = false;
    try
    {
        result = stage->setModelData(0.0f, stored, 16, 1 << 30); // 1 GiB does not fit
    }
    catch (...)
    {
        threw = true;
    }
    setrlimit(RLIMIT_AS, &original);

    EXPECT_FALSE(threw);
    EXPECT_TRUE(result.isEmpty());
    installParkedModel(*stage, 128);
    EXPECT_NEAR(sineGain(*stage, 48000.0, 1000.0), 0.5f, 0.003f) << "the data parked before was handed on";
}

// A block longer than the prepared size goes through in slices and gives what the same slices
// give one by one, through an engine change.
TEST(VelNAmpFilter, HostBlocksLongerThanPreparedAreSliced)
{
    const auto model = amptest::tapsContainer({ { 0.5f, 0.3f, 0.2f }, { -0.7f, 0.1f } });
    auto whole = makeStage(48000.0, 64);
    auto sliced = makeStage(48000.0, 64);
    {
        // No engine may be built while the loads are posted: a build that finished within the
        // posting block would start that stage's fade a block before the other's.
        auto queue = nmdl::AmpCommandQueue::getShared();
        const juce::ScopedLock noBuildYet(queue->getLock());
        for (auto* stage : { whole.get(), sliced.get() })
        {
            stage->setGain(0.6f);
            stage->setModelData(0.0f, model);
            float first = 0.0f;
            stage->process(&first, &first, 1);
        }
    }
    ASSERT_TRUE(amptest::waitForCommandQueue());

    const auto input = amptest::sine(330.0, 48000.0, 10 * 1000);
    auto a = input, b = input;
    for (std::size_t start = 0; start < input.size(); start += 1000)
    {
        whole->process(a.data() + start, a.data() + start, 1000);
        for (std::size_t offset = 0; offset < 1000; offset += 64)
        {
            const auto n = static_cast<int>(std::min<std::size_t>(64, 1000 - offset));
            sliced->process(b.data() + start + offset, b.data() + start + offset, n);
        }
    }
    EXPECT_FALSE(whole->getModelStage().getModelFilter().isCrossfading());
    EXPECT_GT(amptest::peak(a, 5000, a.size()), 0.05f);
    EXPECT_EQ(a, b);
}

// At every host rate the engine runs at the models' 48 kHz inside the resampler, and a model
// change crossfades without a step larger than the signal's own.
TEST(VelNAmpFilter, ModelChangeIsContinuousAtEveryHostRate)
{
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        auto stage = makeStage(rate, 128);
        stage->setModelData(0.0f, amptest::gainContainer({ 0.5f }));
        installParkedModel(*stage, 128);

        const auto input = amptest::sine(220.0, rate, static_cast<int>(rate * 0.4), 0.5f);
        auto output = input;
        const auto change = output.size() / 4;
        for (std::size_t start = 0; start < output.size(); start += 128)
        {
            if (start == change / 128 * 128)
                stage->setModelData(0.0f, amptest::gainContainer({ 1.0f }));
            const auto n = static_cast<int>(std::min<std::size_t>(128, output.size() - start));
            stage->process(output.data() + start, output.data() + start, n);
            // Gives the build time to finish without the audio thread noticing.
            if (start == change / 128 * 128)
            {
                ASSERT_TRUE(amptest::waitForCommandQueue());
            }
        }

        EXPECT_NEAR(amptest::peak(output, change - static_cast<std::size_t>(rate * 0.05), change), 0.25f, 0.01f)
            << rate;
        EXPECT_NEAR(
            amptest::peak(output, output.size() - static_cast<std::size_t>(rate * 0.05), output.size()), 0.5f, 0.01f)
            << rate;
        const auto ownStep = amptest::largestStep(input, 0, input.size()); // at gain 1
        EXPECT_LT(amptest::largestStep(output, change, output.size()), 1.05f * ownStep) << rate;
    }
}

// Thread counts tell: the first stage starts the command thread, the first engine the pool.
TEST(VelNAmpFilter, TwoStagesShareTheQueueAndThePoolAndTheLastStopsThem)
{
    ASSERT_EQ(nmdl::ModelRenderer<float>::getNumPoolThreads(), 0);
    const auto threadsBefore = amptest::threadIds();

    auto first = makeStage(48000.0, 128);
    auto second = makeStage(44100.0, 256);
    EXPECT_EQ(amptest::waitForThreadsSince(threadsBefore, 1), 1) << "one command thread";
    for (auto* stage : { first.get(), second.get() })
    {
        stage->parallelRender = true;
        stage->setModelData(-15.6f, amptest::waveNetContainer(2, 3));
        installParkedModel(*stage, 128);
    }
    const auto poolThreads = nmdl::ModelRenderer<float>::getNumPoolThreads();
    EXPECT_EQ(poolThreads, std::max(1, juce::SystemStats::getNumCpus() - 1));
    const auto running = 1 + poolThreads;
    EXPECT_EQ(amptest::waitForThreadsSince(threadsBefore, running), running) << "one pool";

    first.reset();
    EXPECT_EQ(amptest::waitForThreadsSince(threadsBefore, running), running);
    EXPECT_EQ(nmdl::ModelRenderer<float>::getNumPoolThreads(), poolThreads);

    second.reset();
    EXPECT_EQ(amptest::waitForThreadsSince(threadsBefore, 0), 0);
    EXPECT_EQ(nmdl::ModelRenderer<float>::getNumPoolThreads(), 0);
    EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 0);
}

TEST(VelNAmpFilter, ProcessBufferDividesProcessesAndCopiesToEveryChannel)
{
    auto stage = makeStage(48000.0, 128);
    stage->outputGain = 0.5f;
    juce::AudioBuffer<float> buffer(3, 4800);
    const auto input = amptest::sine(1000.0, 48000.0, 4800);
    buffer.copyFrom(0, 0, input.data(), 4800);
    buffer.clear(1, 0, 4800);
    buffer.clear(2, 0, 4800);
    stage->processBuffer(buffer, 4800, 2);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(buffer.getMagnitude(ch, 2400, 2400), 0.25f * 0.5f, 0.002f) << ch;
}

struct FakeApplication final : juce::JUCEApplicationBase
{
    const juce::String getApplicationName() override { return "test"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise(const juce::String&) override {}
    void shutdown() override {}
    void anotherInstanceStarted(const juce::String&) override {}
    void systemRequestedQuit() override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException(const std::exception*, const juce::String&, int) override {}
};

// In a stand-alone application the model stage clips to +-1 before presence and master.
TEST(VelNAmpFilter, StandAloneApplicationClipsTheModelOutput)
{
    std::unique_ptr<Stage> stage;
    {
        FakeApplication application;
        stage = makeStage(48000.0, 128, [](Stage& s) { s.setMaster(1.0f); });
    }
    auto plugIn = makeStage(48000.0, 128, [](Stage& s) { s.setMaster(1.0f); });
    EXPECT_TRUE(stage->getModelStage().clipsOutput());
    EXPECT_FALSE(plugIn->getModelStage().clipsOutput());

    for (auto* s : { stage.get(), plugIn.get() })
    {
        s->setModelData(0.0f, amptest::gainContainer({ 4.0f }));
        installParkedModel(*s, 128);
    }
    const auto masterGain = obx::dsp::decibelsToGain(8.0f);
    // Drive +6 dB x capture 4 takes the 0.25 sine to about 2 before the clip.
    EXPECT_NEAR(sineGain(*stage, 48000.0, 1000.0) * 0.25f, masterGain, 0.01f);
    EXPECT_NEAR(sineGain(*plugIn, 48000.0, 1000.0) * 0.25f, masterGain * 4.0f * 2.0f * 0.25f, 0.03f);
}
} // namespace
