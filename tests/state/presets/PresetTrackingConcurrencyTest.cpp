/*
 * Changes one parameter from a second thread, then runs the message loop until the manager's
 * modified mark follows it in both directions, while the selected item stays put.
 */
#include <thread>
#include <gtest/gtest.h>

#include "PresetTestSupport.h"

// A host thread's automation reaches the "*" mark through the message thread.
TEST(PresetTrackingConcurrency, AChangeOnAHostThreadMarksAndSettingItBackClears)
{
    obx::test::ScopedPresetHome home;
    ObsidianoxProcessor processor;
    cmn::PluginPresetManager manager(processor);
    manager.selectPreset(6);
    obx::test::pumpMessagesFor(50);
    ASSERT_FALSE(manager.isModifiedMarkShown());

    auto* parameter = processor.getParameterTree().getParameter("chorus_depth");
    const auto stored = parameter->getValue();
    const auto setOnHostThread = [parameter](float value) {
        std::thread host([parameter, value] { parameter->setValueNotifyingHost(value); });
        host.join();
    };

    // Picks the far side of the range so that the value surely differs: a stored 0.3 becomes 0.9,
    // a stored 0.5 becomes 0.1.
    setOnHostThread(stored < 0.5f ? 0.9f : 0.1f);
    EXPECT_TRUE(obx::test::pumpUntil([&] { return manager.isModifiedMarkShown(); }));
    EXPECT_EQ(manager.getSelectedItemId(), 6);

    setOnHostThread(stored);
    EXPECT_TRUE(obx::test::pumpUntil([&] { return ! manager.isModifiedMarkShown(); }));
}
