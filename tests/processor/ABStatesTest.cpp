#include <gtest/gtest.h>

#include "support/MessagePump.h"
#include "TestProduct.h"

namespace
{
class MessageCounter final : public juce::ActionListener
{
public:
    void actionListenerCallback(const juce::String& message) override { messages.add(message); }
    juce::StringArray messages;
};

class ABStatesTest : public ::testing::Test
{
protected:
    obx::test::TestProduct processor;
    MessageCounter counter;

    void SetUp() override
    {
        obx::test::pumpMessages();
        processor.addActionListener(&counter);
    }
    void TearDown() override { processor.removeActionListener(&counter); }

    // A gesture of the user: its own undo transaction, recorded in the parameter tree.
    void change(const juce::String& id, float value)
    {
        processor.getUndoManager().beginNewTransaction();
        obx::test::setParameter(processor, id, value);
        processor.flushParameterState();
        obx::test::pumpMessages();
    }

    int countABSC()
    {
        obx::test::pumpMessages();
        return counter.messages.size();
    }

    float value(const juce::String& id) { return obx::test::parameterValue(processor, id); }
};
}

TEST_F(ABStatesTest, SwitchThenChangeUndoesChangeFirstThenSwitch)
{
    change("amp_gain", 0.8f);
    processor.setCurrentPresetUid("{AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA}");
    ASSERT_TRUE(processor.switchABStates("b_state"));
    EXPECT_EQ(processor.getActiveABIndex(), 1);
    EXPECT_FLOAT_EQ(value("amp_gain"), 0.5f);
    EXPECT_EQ(countABSC(), 1);

    change("amp_gain", 0.3f);
    EXPECT_EQ(static_cast<float>(processor.copySlot(1)->getDoubleAttribute("amp_gain")), value("amp_gain"));

    processor.undo();
    obx::test::pumpMessages();
    EXPECT_FLOAT_EQ(value("amp_gain"), 0.5f);
    EXPECT_EQ(processor.getActiveABIndex(), 1);

    processor.undo();
    obx::test::pumpMessages();
    EXPECT_EQ(processor.getActiveABIndex(), 0);
    EXPECT_FLOAT_EQ(value("amp_gain"), 0.8f);
    EXPECT_EQ(processor.getCurrentPresetUid(), "{AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA}");
    EXPECT_EQ(processor.copySlot(0)->getStringAttribute("uid"), "{AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA}");
    EXPECT_EQ(countABSC(), 2);
    EXPECT_EQ(counter.messages[1], "ABSC");

    // Redo performs the same switch with the values captured the first time.
    ASSERT_TRUE(processor.canRedo());
    processor.redo();
    EXPECT_EQ(processor.getActiveABIndex(), 1);
    EXPECT_FLOAT_EQ(value("amp_gain"), 0.5f);
    EXPECT_NEAR(processor.copySlot(0)->getDoubleAttribute("amp_gain"), 0.8, 1e-6);
    EXPECT_EQ(countABSC(), 3);

    processor.redo();
    EXPECT_FLOAT_EQ(value("amp_gain"), 0.3f);
}

TEST_F(ABStatesTest, SwitchBackAndForthKeepsEachSlotsSetting)
{
    change("odrv_drive", 0.9f);
    processor.switchABStates("b_state");
    change("odrv_drive", 0.1f);
    processor.switchABStates("a_state");
    EXPECT_FLOAT_EQ(value("odrv_drive"), 0.9f);
    processor.switchABStates("b_state");
    EXPECT_FLOAT_EQ(value("odrv_drive"), 0.1f);
    EXPECT_EQ(countABSC(), 3);
}

TEST_F(ABStatesTest, SwitchTakesTheOtherSlotsUidOnlyWhenItHasOne)
{
    processor.setCurrentPresetUid("{CCCCCCCC-CCCC-CCCC-CCCC-CCCCCCCCCCCC}");
    const auto defaultUid = processor.copySlot(1)->getStringAttribute("uid");
    processor.switchABStates("b_state");
    EXPECT_EQ(processor.getCurrentPresetUid(), defaultUid);

    // Slot A now carries the captured uid; give it none and switch back.
    processor.setCurrentPresetUid("");
    processor.switchABStates("a_state");
    EXPECT_EQ(processor.getCurrentPresetUid(), "{CCCCCCCC-CCCC-CCCC-CCCC-CCCCCCCCCCCC}");
}

TEST_F(ABStatesTest, CopyMakesTheInactiveSlotEqualAndUndoRestoresIt)
{
    // Freshly built, both slots hold the default state. A switch leaves the captured setting in
    // A under the switch tag: equal values under different tags still count as different.
    EXPECT_TRUE(processor.areABStatesEqual());
    processor.switchABStates("b_state");
    EXPECT_EQ(processor.copySlot(0)->getTagName(), "ab_state");
    EXPECT_EQ(processor.copySlot(1)->getTagName(), "Brevane-Obsidianox");
    EXPECT_FALSE(processor.areABStatesEqual());
    processor.undo();
    processor.clearUndoHistory();
    obx::test::pumpMessages();
    counter.messages.clear();

    change("boost_level", 0.7f);
    const auto previousB = processor.copySlot(1);
    ASSERT_TRUE(processor.syncABStates());
    EXPECT_TRUE(processor.areABStatesEqual());
    EXPECT_NEAR(processor.copySlot(1)->getDoubleAttribute("boost_level"), 0.7, 1e-6);

    processor.undo();
    EXPECT_TRUE(processor.copySlot(1)->isEquivalentTo(previousB.get(), false));
    EXPECT_FLOAT_EQ(value("boost_level"), 0.7f);
    EXPECT_EQ(processor.getActiveABIndex(), 0);
    EXPECT_EQ(countABSC(), 0);
}

// The slot holds the value the parameter itself holds, also between a switch's steps, so a
// host's value that nobody changed since leaves the slot matching the live setting.
TEST_F(ABStatesTest, ActiveSlotTakesTheParametersOwnValue)
{
    change("boost_on", 0.73f);
    EXPECT_NEAR(processor.copySlot(0)->getDoubleAttribute("boost_on"), 0.73, 1e-6);
    EXPECT_TRUE(processor.parametersMatchXml(*processor.copySlot(0)));
}
