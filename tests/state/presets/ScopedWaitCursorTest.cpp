/*
 * Checks the count of open wait-cursor scopes, first with nested scopes and then during a save.
 * The count is shared by the whole program, so a scope left open would show in later checks.
 */
#include "state/presets/ScopedWaitCursor.h"

#include "state/presets/PresetTestSupport.h"

using namespace obx::test;

namespace
{
// Notes whether the wait cursor was on while the preset's values were being written.
class ProductNotingWaitCursor : public ObsidianoxProcessor
{
public:
    void writeParametersToXml(juce::XmlElement& element) override
    {
        // Noted before the base class writes, while the manager's save is still running; each call
        // adds one entry.
        busyWhileWriting.push_back(cmn::ScopedWaitCursor::getBusyCount());
        ObsidianoxProcessor::writeParametersToXml(element);
    }
    std::vector<int> busyWhileWriting;
};
}

TEST(ScopedWaitCursor, NestedOperationsShowItUntilTheLastEnds)
{
    ASSERT_EQ(cmn::ScopedWaitCursor::getBusyCount(), 0);
    {
        const cmn::ScopedWaitCursor outer;
        EXPECT_EQ(cmn::ScopedWaitCursor::getBusyCount(), 1);
        {
            const cmn::ScopedWaitCursor inner;
            EXPECT_EQ(cmn::ScopedWaitCursor::getBusyCount(), 2);
        }
        EXPECT_EQ(cmn::ScopedWaitCursor::getBusyCount(), 1);
    }
    EXPECT_EQ(cmn::ScopedWaitCursor::getBusyCount(), 0);
}

TEST(ScopedWaitCursor, SavingAPresetShowsItForTheWholeSave)
{
    ScopedPresetHome home;
    ProductNotingWaitCursor processor;
    cmn::PluginPresetManager manager(processor);
    ASSERT_TRUE(manager.savePresetAs("Mine"));
    setNormalised(processor, "odrv_drive", 0.25f);

    // savePresetAs has already written the values once, so its entries are dropped to leave those
    // of the save below.
    processor.busyWhileWriting.clear();
    ASSERT_TRUE(manager.saveCurrentPreset());
    // With no entries the loop would check nothing and still pass.
    ASSERT_FALSE(processor.busyWhileWriting.empty());
    for (const auto busy : processor.busyWhileWriting)
        EXPECT_EQ(busy, 1);
    EXPECT_EQ(cmn::ScopedWaitCursor::getBusyCount(), 0);

    // A save that fails puts it back as well.
    processor.setCurrentPresetUid("{00000000-0000-0000-0000-000000000000}");
    EXPECT_FALSE(manager.saveCurrentPreset());
    EXPECT_EQ(cmn::ScopedWaitCursor::getBusyCount(), 0);
}
