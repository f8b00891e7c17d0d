#include <thread>
#include <gtest/gtest.h>

#include "PresetTestSupport.h"
#include "models/HeapCallCounter.h"

// A burst of automation from a host thread: every change only marks the manager, without a heap
// call on that thread, and the burst costs the message thread one refresh.
TEST(PresetTrackingHeap, AThousandsOfChangesBurstGivesOneRefreshAndNoHeapCall)
{
    obx::test::ScopedPresetHome home;
    ObsidianoxProcessor processor;
    obx::test::CountingView view;
    cmn::PluginPresetManager manager(processor, &view);
    manager.selectPreset(4);
    obx::test::pumpMessagesFor(50);
    ASSERT_FALSE(manager.isModifiedMarkShown());

    auto* parameter = processor.getParameterTree().getParameter("out_level");
    const auto stored = parameter->getValue();
    const auto refreshesBefore = view.displayRefreshes;
    long heapCalls = -1;
    std::thread host([&] {
        obx::test::ScopedHeapCallCounter counter;
        for (int i = 0; i < 10000; ++i)
            parameter->setValueNotifyingHost(i % 2 == 0 ? 0.125f : 0.875f);
        heapCalls = counter.getCount();
    });
    host.join();
    EXPECT_EQ(heapCalls, 0);

    // The parameter tree's own flush into the undo history is a change source too: done now, so
    // its timing cannot split the count.
    processor.flushParameterState();
    ASSERT_TRUE(obx::test::pumpUntil([&] { return view.displayRefreshes > refreshesBefore; }));
    obx::test::pumpMessagesFor(300);
    EXPECT_EQ(view.displayRefreshes, refreshesBefore + 1);
    EXPECT_TRUE(manager.isModifiedMarkShown());
    EXPECT_NE(parameter->getValue(), stored);
}
