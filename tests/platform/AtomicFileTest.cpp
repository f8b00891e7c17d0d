/*
 * Checks replaceFileAtomically on real files in a new temporary folder for each test: exact
 * contents, a kept mode, and an old file that survives a failed write. The fixture only names the
 * target without creating it, so a test that needs an existing file writes one first. Counting the
 * folder's entries at the end shows whether a call left a temporary file behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/AtomicFile.h"
#include "support/FileSizeLimit.h"

namespace
{
class AtomicFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("atomic");
        ASSERT_TRUE(folder.createDirectory());
        target = folder.getChildFile("settings.xml");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Hidden temporary files included.
    int numberOfFilesInFolder() const
    {
        return folder.findChildFiles(juce::File::findFilesAndDirectories, false).size();
    }

    juce::File folder;
    juce::File target;
};
}

TEST_F(AtomicFileTest, CreatesAndReplacesWithExactBytesLeavingNoTemporaryFiles)
{
    ASSERT_TRUE(obx::platform::replaceFileAtomically(target, juce::String("first")));
    EXPECT_EQ(target.loadFileAsString(), "first");

    // Three bytes but two characters per repeat: 15000 bytes from 10000 characters, so a length
    // counted in characters would cut the file short.
    const juce::String replacement = juce::String::repeatedString("\xc3\xa9x", 5000);
    ASSERT_TRUE(obx::platform::replaceFileAtomically(target, replacement));
    EXPECT_EQ(target.loadFileAsString(), replacement);

    // A null pointer with length 0 is valid input and leaves an empty file, not a missing one.
    ASSERT_TRUE(obx::platform::replaceFileAtomically(target, nullptr, 0));
    EXPECT_EQ(target.getSize(), 0);

    EXPECT_EQ(numberOfFilesInFolder(), 1);
}

TEST_F(AtomicFileTest, KeepsTheModeOfTheReplacedFile)
{
    ASSERT_TRUE(target.replaceWithText("old"));
    ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(obx::platform::replaceFileAtomically(target, juce::String("new")));

    struct stat info
    {};
    ASSERT_EQ(::stat(target.getFullPathName().toRawUTF8(), &info), 0);
    // st_mode also holds the file type, so only the permission bits are compared.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AtomicFileTest, FailedWriteLeavesTheOldFileIntact)
{
    ASSERT_TRUE(target.replaceWithText("old contents"));

    // A file-size limit makes the write stop part-way, as a full disk would.
    const std::string big(100000, 'x');
    // Starts as true, so the check below passes only if the call itself returned false.
    bool written = true;
    {
        obx::test::ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.isActive());
        written = obx::platform::replaceFileAtomically(target, big.data(), big.size());
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(target.loadFileAsString(), "old contents");
    EXPECT_EQ(numberOfFilesInFolder(), 1);
}

TEST_F(AtomicFileTest, RefusesTargetsItCannotReplace)
{
    const auto subfolder = folder.getChildFile("taken");
    ASSERT_TRUE(subfolder.createDirectory());

    EXPECT_FALSE(obx::platform::replaceFileAtomically(subfolder, juce::String("x")));
    EXPECT_TRUE(subfolder.isDirectory());
    EXPECT_FALSE(obx::platform::replaceFileAtomically(folder.getChildFile("missing/settings.xml"), juce::String("x")));
    EXPECT_FALSE(obx::platform::replaceFileAtomically(juce::File(), juce::String("x")));
    // The one entry is "taken": the refused calls created neither "missing" nor a temporary file.
    EXPECT_EQ(numberOfFilesInFolder(), 1);
}
