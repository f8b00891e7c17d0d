#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

#include "ProductSupport.h"
#include "support/MessagePump.h"

using obx::test::setPlain;

namespace
{
// Records every model load the product asks for, on which thread, and can make one fail.
// Without a real load the amplifier has no engine and passes its driven signal on, which keeps
// renders deterministic.
class RecordingProduct : public obx::test::ExposedProduct
{
public:
    struct Load
    {
        int resourceId;
        float gainDb;
        bool onMessageThread;
    };

    std::vector<Load> loads;
    bool failNextLoad = false;
    bool loadForReal = false;

protected:
    void loadAmplifierModel(int resourceId, float gainDb) override
    {
        loads.push_back({ resourceId, gainDb, juce::MessageManager::existsAndIsCurrentThread() });
        if (std::exchange(failNextLoad, false))
            throw std::bad_alloc();
        if (loadForReal)
            ExposedProduct::loadAmplifierModel(resourceId, gainDb);
    }
};

std::vector<int> resourceIds(const RecordingProduct& processor)
{
    std::vector<int> ids;
    for (const auto& load : processor.loads)
        ids.push_back(load.resourceId);
    return ids;
}

void setFromAnotherThread(juce::AudioProcessor& processor, const char* id, float plain)
{
    std::thread host([&] { setPlain(processor, id, plain); });
    host.join();
}
}

TEST(ProductAmplifier, ModelSetsAreRequestedOncePerChange)
{
    RecordingProduct processor;
    EXPECT_TRUE(processor.loads.empty());

    // A prepare that prepares nothing asks for nothing.
    processor.prepareToProcess(48000.0, 64);
    EXPECT_TRUE(processor.loads.empty());

    processor.prepareToProcess(48000.0, 512);
    ASSERT_EQ(resourceIds(processor), std::vector<int>({ 1 }));
    EXPECT_FLOAT_EQ(processor.loads[0].gainDb, -15.6f);

    processor.prepareToProcess(44100.0, 256);
    setPlain(processor, "amp_red", 1.0f);
    processor.parameterChanged("amp_red", 1.0f);
    processor.prepareToProcess(48000.0, 512);
    setPlain(processor, "amp_red", 0.0f);
    EXPECT_EQ(resourceIds(processor), std::vector<int>({ 1, 2, 1 }));
    for (const auto& load : processor.loads)
        EXPECT_FLOAT_EQ(load.gainDb, -15.6f);

    // The product keeps "amp_red" to itself: the message thread is not told.
    obx::test::pumpMessages();
    setPlain(processor, "amp_red", 1.0f);
    EXPECT_FALSE(processor.findSmoother("amp_red")->isPending());
}

TEST(ProductAmplifier, AChangeOffTheMessageThreadLoadsOnTheMessageThread)
{
    RecordingProduct processor;
    processor.prepareToProcess(48000.0, 512);
    ASSERT_EQ(processor.loads.size(), 1u);

    setFromAnotherThread(processor, "amp_red", 1.0f);
    EXPECT_EQ(processor.loads.size(), 1u);
    obx::test::pumpMessagesFor(60);
    ASSERT_EQ(resourceIds(processor), std::vector<int>({ 1, 2 }));
    EXPECT_TRUE(processor.loads.back().onMessageThread);

    // Left waiting when a prepare comes first: the prepare makes it, and only once.
    setFromAnotherThread(processor, "amp_red", 0.0f);
    processor.prepareToProcess(48000.0, 512);
    EXPECT_EQ(resourceIds(processor), std::vector<int>({ 1, 2, 1 }));
    obx::test::pumpMessagesFor(60);
    EXPECT_EQ(resourceIds(processor), std::vector<int>({ 1, 2, 1 }));

    // Overtaken by a change on the message thread: the later choice is what plays.
    setFromAnotherThread(processor, "amp_red", 1.0f);
    setPlain(processor, "amp_red", 0.0f);
    obx::test::pumpMessagesFor(60);
    EXPECT_EQ(resourceIds(processor), std::vector<int>({ 1, 2, 1, 1 }));
}

TEST(ProductAmplifier, AFailingModelLoadStaysInsideAndIsTriedAgain)
{
    RecordingProduct processor;
    processor.prepareToProcess(48000.0, 512);

    // From the host's thread, straight from the parameter callback.
    processor.failNextLoad = true;
    EXPECT_NO_THROW(setPlain(processor, "amp_red", 1.0f));
    EXPECT_EQ(processor.loads.size(), 2u);
    processor.prepareToProcess(48000.0, 512);
    EXPECT_EQ(resourceIds(processor), std::vector<int>({ 1, 2, 2 }));

    // From the message thread's update, after the audio thread asked.
    processor.failNextLoad = true;
    setFromAnotherThread(processor, "amp_red", 0.0f);
    EXPECT_NO_THROW(obx::test::pumpMessagesFor(60));
    EXPECT_EQ(resourceIds(processor), std::vector<int>({ 1, 2, 2, 1 }));
    setPlain(processor, "amp_red", 0.0f);
    processor.parameterChanged("amp_red", 0.0f);
    EXPECT_EQ(resourceIds(processor), std::vector<int>({ 1, 2, 2, 1, 1 }));
}

namespace
{
// Runs the chain with only the amplifier on (no model, cabinet and effects off) at 44.1 kHz,
// where the effects section calls straight through.
std::vector<juce::AudioBuffer<float>> renderAmplifierOnly(
    int inputMode, const juce::AudioBuffer<float>& input, bool ampOn = true)
{
    RecordingProduct processor;
    setPlain(processor, "cab_on", 0.0f);
    setPlain(processor, "in_mode", static_cast<float>(inputMode));
    setPlain(processor, "amp_on", ampOn ? 1.0f : 0.0f);
    processor.prepareToProcess(44100.0, 256);

    std::vector<juce::AudioBuffer<float>> output;
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        auto buffer = input;
        processor.processAudio(buffer, midi);
        output.push_back(buffer);
    }
    return output;
}

juce::AudioBuffer<float> signal(int channels, float scale, int seed)
{
    juce::AudioBuffer<float> buffer(channels, 256);
    obx::test::fillPluck(buffer, 44100.0, 0, 0.5f * scale);
    juce::Random random(seed);
    if (channels > 1)
        for (int i = 0; i < 256; ++i)
            buffer.setSample(1, i, random.nextFloat() - 0.5f);
    return buffer;
}

void expectSame(const std::vector<juce::AudioBuffer<float>>& a, int channelA,
    const std::vector<juce::AudioBuffer<float>>& b, int channelB)
{
    float largest = 0.0f;
    for (size_t block = 0; block < a.size(); ++block)
        for (int i = 0; i < a[block].getNumSamples(); ++i)
        {
            ASSERT_NEAR(a[block].getSample(channelA, i), b[block].getSample(channelB, i), 1e-6f) << block << ":" << i;
            largest = std::max(largest, std::abs(a[block].getSample(channelA, i)));
        }
    EXPECT_GT(largest, 0.01f);
}
}

TEST(ProductAmplifier, StereoInputHalvesChannelZeroAndDropsChannelOne)
{
    // "Stereo" with channel 0 = x plays what "Left" plays with channel 0 = x/2, whatever
    // channel 1 carries, on both output channels.
    const auto stereo = renderAmplifierOnly(0, signal(2, 1.0f, 1));
    const auto left = renderAmplifierOnly(1, signal(2, 0.5f, 2));
    expectSame(stereo, 0, left, 0);
    expectSame(stereo, 1, left, 0);

    // One channel is never halved.
    const auto monoStereo = renderAmplifierOnly(0, signal(1, 1.0f, 3));
    const auto monoLeft = renderAmplifierOnly(1, signal(1, 1.0f, 4));
    expectSame(monoStereo, 0, monoLeft, 0);
}

TEST(ProductAmplifier, SwitchedOffTheChannelsPassOnIndependently)
{
    const auto input = signal(2, 1.0f, 5);
    const auto output = renderAmplifierOnly(0, input, false);
    for (const auto& block : output)
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(block.getSample(channel, i), input.getSample(channel, i));
}

TEST(ProductAmplifier, PrepareSetsUpTheAmplifierForTheProduct)
{
    obx::test::ExposedProduct processor;
    auto& amp = *processor.getAmpStage();
    EXPECT_FALSE(amp.parallelRender.load());
    EXPECT_FALSE(amp.toneStackOn.load());
    EXPECT_TRUE(amp.enabled.load());

    processor.prepareToProcess(48000.0, 512);
    EXPECT_TRUE(amp.parallelRender.load());
    EXPECT_TRUE(amp.toneStackOn.load());
    EXPECT_EQ(amp.toneControls.getCore().getStackType(), 23);
    // Silent until parameters arrive; the prepare applied them.
    EXPECT_FLOAT_EQ(amp.getMasterTarget(), 1.0f);
    EXPECT_FLOAT_EQ(amp.getLevelTarget(), 1.0f);
}
