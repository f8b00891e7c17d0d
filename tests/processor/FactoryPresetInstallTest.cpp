#include <gtest/gtest.h>

#include "ProductSupport.h"
#include "processor/FactoryPresets.h"
#include "state/BinaryResources.h"
#include "support/FileSizeLimit.h"
#include "support/MessagePump.h"

namespace
{
juce::MemoryBlock resourceBytes(int id)
{
    juce::MemoryBlock block;
    EXPECT_TRUE(loadProductResource(id, block)) << id;
    return block;
}

juce::File presetFile(const juce::File& root, const char* name)
{
    return root.getChildFile("Factory").getChildFile(juce::String(name) + ".ox_preset");
}

juce::MemoryBlock fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

class FactoryPresetsTest : public ::testing::Test
{
protected:
    juce::File root = juce::File::createTempFile("presets");
    void TearDown() override { root.deleteRecursively(); }
};
}

TEST_F(FactoryPresetsTest, FreshFolderReceivesEveryPresetAsItsResource)
{
    installFactoryPresets(root);

    const auto files = root.getChildFile("Factory").findChildFiles(
        juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
    EXPECT_EQ(files.size(), 20);
    for (const auto& preset : factoryPresetTable())
    {
        SCOPED_TRACE(preset.fileName);
        const auto file = presetFile(root, preset.fileName);
        ASSERT_TRUE(file.existsAsFile());
        EXPECT_EQ(fileBytes(file), resourceBytes(preset.resourceId));
    }
}

TEST_F(FactoryPresetsTest, ExistingFilesAreNeverOverwrittenAndDeletedOnesReturn)
{
    installFactoryPresets(root);
    const auto changed = presetFile(root, "Moonshadow");
    ASSERT_TRUE(changed.replaceWithText("the user's own version"));
    const auto deleted = presetFile(root, "Fireball");
    ASSERT_TRUE(deleted.deleteFile());
    // A folder in the place of a preset file is left alone too.
    const auto blocked = presetFile(root, "Polymorph");
    ASSERT_TRUE(blocked.deleteFile());
    ASSERT_TRUE(blocked.createDirectory());

    installFactoryPresets(root);
    EXPECT_EQ(changed.loadFileAsString(), "the user's own version");
    EXPECT_EQ(fileBytes(deleted), resourceBytes(25));
    EXPECT_TRUE(blocked.isDirectory());
    EXPECT_EQ(fileBytes(presetFile(root, "Qelvar")), resourceBytes(38));
}

TEST_F(FactoryPresetsTest, AFailedWriteLeavesNoFileBehind)
{
    // Writes beyond a few bytes fail as on a full disk.
    {
        obx::test::ScopedFileSizeLimit limit(100);
        ASSERT_TRUE(limit.isActive());
        installFactoryPresets(root);
    }

    // The folder was made, but neither a truncated preset nor a temporary file is left in it.
    ASSERT_TRUE(root.getChildFile("Factory").isDirectory());
    const auto left = root.getChildFile("Factory").findChildFiles(
        juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
    EXPECT_EQ(left.size(), 0);

    // Once the disk has room again, the next installation writes them all.
    installFactoryPresets(root);
    EXPECT_EQ(fileBytes(presetFile(root, "Fireball")), resourceBytes(25));
}

TEST_F(FactoryPresetsTest, AFolderThatCannotBeMadeGetsNothing)
{
    // "Factory" cannot be a folder when a file of that name is in the way.
    ASSERT_TRUE(root.createDirectory());
    ASSERT_TRUE(root.getChildFile("Factory").replaceWithText("not a folder"));
    installFactoryPresets(root);
    EXPECT_EQ(root.getChildFile("Factory").loadFileAsString(), "not a folder");
    EXPECT_EQ(root.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST(FactoryPresetsFirstUse, TheFirstProcessorInstallsThemOnTheMessageThread)
{
    const obx::test::ScopedDocumentsFolder documents;
    {
        ObsidianoxProcessor processor;
        EXPECT_TRUE(documents.presetRoot().isDirectory());
        EXPECT_FALSE(presetFile(documents.presetRoot(), "Fireball").exists());
        obx::test::pumpMessages();
        EXPECT_EQ(documents.presetRoot().getChildFile("Factory").getNumberOfChildFiles(juce::File::findFiles), 20);
    }

    // A later processor finds the folder there and writes nothing: the preset list's scans
    // bring deleted presets back.
    ASSERT_TRUE(presetFile(documents.presetRoot(), "Fireball").deleteFile());
    ObsidianoxProcessor later;
    obx::test::pumpMessages();
    EXPECT_FALSE(presetFile(documents.presetRoot(), "Fireball").exists());
    obx::test::ExposedProduct scanning;
    scanning.installFactoryPresets(documents.presetRoot());
    EXPECT_TRUE(presetFile(documents.presetRoot(), "Fireball").existsAsFile());
}
