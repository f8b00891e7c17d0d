/*
 * Checks the adapter shared by the whole process: that concurrent callers get one instance, what
 * identity it reports, and that building a processor records its wrapper type there. The instance
 * outlives each test, so state left in it is visible to later ones.
 */
#include <gtest/gtest.h>

#include <thread>

#include "processor/AppAdapter.h"
#include "processor/ObsidianoxProcessor.h"

TEST(AppAdapter, OneAdapterForTheWholeProcessEvenUnderConcurrentFirstUse)
{
    // Sized up front so that each thread writes its own element and no lock is needed.
    std::vector<cmn::IAppAdapter*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = cmn::IAppAdapter::getInstance(); });
    for (auto& thread : threads)
        thread.join();

    for (auto* adapter : seen)
        EXPECT_EQ(adapter, seen.front());
    EXPECT_EQ(cmn::AppAdapterImpl::getNumberOfConstructions(), 1);
    EXPECT_NE(seen.front()->settingsFile, nullptr);
    EXPECT_EQ(seen.front()->standaloneDeviceManager, nullptr);
}

TEST(AppAdapter, ProductIdentity)
{
    auto* adapter = cmn::IAppAdapter::getInstance();
    EXPECT_EQ(adapter->getProductName(), "Brevane-Obsidianox");
    EXPECT_EQ(adapter->getVersion(), "1.0.0");
    EXPECT_EQ(adapter->getLogoResourceId(), 18);
    EXPECT_EQ(adapter->getPresetExtension(), ".ox_preset");
    EXPECT_TRUE(adapter->getWebsiteUrl().isWellFormed());
    EXPECT_TRUE(adapter->tailLengthSeconds.getValue().isVoid());
}

TEST(AppAdapter, RecordsTheWrapperTypeOfTheBuiltProcessor)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    {
        ObsidianoxProcessor processor;
    }
    // The type is read during construction, so it is set before and reset afterwards to keep later
    // processors from inheriting it.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    // In JUCE's enum wrapperType_VST3 has the value 2. The record remains after the processor is
    // gone.
    EXPECT_EQ(cmn::IAppAdapter::getInstance()->wrapperType.load(), 2);
}
