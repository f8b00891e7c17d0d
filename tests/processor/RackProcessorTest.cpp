/*
 * Drives the product processor directly, without a host or an editor, and checks its microphone
 * table, stage switches, first-run preset folder and the show mode carried in the saved state. The
 * preset-folder tests create a ScopedDocuments before any product, because the constructor already
 * makes folders below the Documents path. Work for the message thread runs only when a test pumps
 * messages, so checks before and after a pump tell what happens at once from what is deferred.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "processor/ObsidianoxProcessor.h"
#include "support/MessagePump.h"
#include "TestProduct.h"

TEST(RackProcessor, MicrophoneChoicesMapToCabSetKeysBothWays)
{
    ObsidianoxProcessor processor;
    // The keys are neither sorted nor contiguous, so an index cannot stand in for a key: index 2
    // gives 15, and 15 must lead back to 2.
    const int keys[] = { 7, 0, 15, 5 };
    for (int index = 0; index < 4; ++index)
    {
        EXPECT_EQ(processor.micIndexToId(index), keys[index]);
        EXPECT_EQ(processor.micIdToIndex(keys[index]), index);
    }
    EXPECT_EQ(processor.micIndexToId(4), -1);
    EXPECT_EQ(processor.micIndexToId(-1), -1);
    // 3 is a valid index but not a key, so this also fails if the two are mixed up. Everything
    // outside the table gives -1.
    EXPECT_EQ(processor.micIdToIndex(3), -1);
}

TEST(RackProcessor, AmplifierSwitchAndEditorFactory)
{
    ObsidianoxProcessor processor;
    EXPECT_FALSE(processor.isAmpOff());
    obx::test::setParameter(processor, "amp_on", 0.0f);
    EXPECT_TRUE(processor.isAmpOff());
    obx::test::setParameter(processor, "amp_on", 1.0f);
    EXPECT_FALSE(processor.isAmpOff());

    EXPECT_FALSE(processor.hasEditor());
    EXPECT_EQ(processor.createEditor(), nullptr);
    EXPECT_EQ(processor.getInputAnalyser(), nullptr);
    EXPECT_EQ(processor.getOutputAnalyser(), nullptr);
}

TEST(RackProcessor, PassesAudioThroughWithEveryStageSwitchedOff)
{
    ObsidianoxProcessor processor;
    // Gate, overdrive, booster, chorus and reverb start off; the amplifier and cabinet start on.
    obx::test::setParameter(processor, "amp_on", 0.0f);
    obx::test::setParameter(processor, "cab_on", 0.0f);
    processor.prepareToPlay(44100.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 512);
    for (int block = 0; block < 10; ++block)
    {
        // processBlock writes its output over its input, so the block is refilled each round;
        // otherwise the averaged result would be fed back in.
        for (int i = 0; i < 512; ++i)
        {
            // Opposite signs tell the input modes apart: averaged they give (0.25 - 0.25) / 2 = 0,
            // kept separate they stay 0.25 and -0.25.
            buffer.setSample(0, i, 0.25f);
            buffer.setSample(1, i, -0.25f);
        }
        processor.processBlock(buffer, midi);
    }
    // "Mono" input mode averages the two channels before the (passing) stages.
    EXPECT_NEAR(buffer.getSample(0, 511), 0.0f, 1e-6f);
    EXPECT_NEAR(buffer.getSample(1, 511), 0.0f, 1e-6f);

    obx::test::setParameter(processor, "in_mode", 0.0f);
    for (int i = 0; i < 512; ++i)
    {
        buffer.setSample(0, i, 0.25f);
        buffer.setSample(1, i, -0.25f);
    }
    processor.processBlock(buffer, midi);
    // The last sample is the one checked, so the new mode has the whole block of 512 samples to
    // take effect.
    EXPECT_NEAR(buffer.getSample(0, 511), 0.25f, 1e-5f);
    EXPECT_NEAR(buffer.getSample(1, 511), -0.25f, 1e-5f);
}

namespace
{
// Redirects the Documents folder while it lives. Declare it before the processors: locals are
// destroyed in reverse order, so the folder is deleted only after they are gone.
class ScopedDocuments
{
public:
    // createTempFile only picks an unused name, so nothing exists there until a processor creates
    // its preset folder.
    ScopedDocuments() : folder(juce::File::createTempFile("documents"))
    {
        if (const char* old = std::getenv("XDG_DOCUMENTS_DIR"))
            previous = old;
        ::setenv("XDG_DOCUMENTS_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedDocuments()
    {
        // An empty previous means that the variable was unset or blank before; either way it ends
        // up unset.
        previous.isEmpty() ? ::unsetenv("XDG_DOCUMENTS_DIR") : ::setenv("XDG_DOCUMENTS_DIR", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    const juce::File folder;

private:
    juce::String previous;
};
}

TEST(PresetFolder, FirstRunCreatesItAndInstallsFactoryPresetsOnce)
{
    const ScopedDocuments documents;
    const auto root = documents.folder.getChildFile("Brevane/Plugin_Presets/Brevane-Obsidianox");
    // The counter is static and shared by all instances, so counts from earlier tests must be
    // cleared.
    obx::test::TestProduct::factoryInstalls = 0;

    {
        // Destroyed before any message is pumped: its pending install must vanish with it instead
        // of running on a dead object.
        obx::test::TestProduct gone;
        EXPECT_TRUE(root.isDirectory());
    }
    obx::test::pumpMessages();
    EXPECT_EQ(obx::test::TestProduct::factoryInstalls.load(), 0);

    // Without this, the folder left by the previous product would make the next start look like a
    // later run, and nothing would be installed.
    ASSERT_TRUE(root.deleteRecursively());
    obx::test::TestProduct first;
    EXPECT_TRUE(root.isDirectory());
    EXPECT_EQ(obx::test::TestProduct::factoryInstalls.load(), 0);
    obx::test::pumpMessages();
    EXPECT_EQ(obx::test::TestProduct::factoryInstalls.load(), 1);

    obx::test::TestProduct second;
    obx::test::pumpMessages();
    EXPECT_EQ(obx::test::TestProduct::factoryInstalls.load(), 1);
}

TEST(EditorShowMode, TravelsWithTheState)
{
    ObsidianoxProcessor processor;
    processor.showMode = 3;
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getChildElement(1)->getStringAttribute("editor_show_mode"), "3");

    ObsidianoxProcessor restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(restored.showMode.load(), 3);

    // A document without the attribute resets the mode to 0; the 3 restored just before must not
    // linger.
    xml->getChildElement(1)->removeAttribute("editor_show_mode");
    juce::AudioProcessor::copyXmlToBinary(*xml, state);
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(restored.showMode.load(), 0);
}

namespace
{
// A product that has not yet said its construction is complete.
class UnfinishedProduct final : public cmn::PluginProcessor
{
public:
    // Called here because this class's overrides can still be reached; once the base destructor
    // runs, virtual calls no longer arrive at them.
    ~UnfinishedProduct() override { beginTeardown(); }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int installs = 0;

protected:
    void prepareToProcess(double, int) override {}
    void releaseProcessing() override {}
    void processAudio(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void installFactoryPresets(const juce::File&) override { ++installs; }
};
}

TEST(PresetFolder, MessageThreadWorkWaitsUntilTheProductIsBuilt)
{
    const ScopedDocuments documents;
    UnfinishedProduct product;
    obx::test::setParameter(product, "out_level", 1.0f);
    obx::test::pumpMessages();
    EXPECT_EQ(product.installs, 0);
    // Still pending after a pump: the change is held back, not lost.
    EXPECT_TRUE(product.findSmoother("out_level")->isPending());

    // Preparing is proof enough that the object is complete (a debug build also reports the
    // product that forgot to say so).
    product.prepareToPlay(48000.0, 256);
    obx::test::pumpMessages();
    EXPECT_EQ(product.installs, 1);
    EXPECT_FALSE(product.findSmoother("out_level")->isPending());
}
