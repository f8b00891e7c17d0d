#include <gtest/gtest.h>

#include "editor/framework/CompactView.h"
#include "editor/framework/PluginEditor.h"
#include "processor/ObsidianoxProcessor.h"
#include "support/MessagePump.h"

// Until the product's own editor arrives the plug-in shows the framework's compact view.
TEST(ProductEditor, OpensTheCompactViewAtTheStoredScale)
{
    ObsidianoxProcessor processor;
    EXPECT_TRUE(processor.hasEditor());
    processor.setViewScale(1.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    auto* shell = dynamic_cast<cmn::PluginEditor*>(editor.get());
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(shell->isViewBuilt());
    EXPECT_NE(dynamic_cast<cmn::PluginControlPanelCompact*>(shell->getControlPanel()), nullptr);
    EXPECT_EQ(editor->getWidth(), 1330);
    EXPECT_EQ(editor->getHeight(), 302 + 64);

    shell->setViewScale(1.25f);
    obx::test::pumpMessages();
    EXPECT_EQ(editor->getWidth(), 1662);
    processor.editorBeingDeleted(editor.get());
    editor.reset();

    // Reopened, it comes back at the scale it was left at.
    editor.reset(processor.createEditor());
    EXPECT_EQ(editor->getWidth(), 1662);
    EXPECT_EQ(editor->getHeight(), 64 + static_cast<int>(302 * 1.25f));
    processor.editorBeingDeleted(editor.get());
}
