#include <gtest/gtest.h>

#include "platform/DesktopOpener.h"

namespace
{
class DesktopOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        obx::platform::setDesktopOpenerForTests([this](const juce::String& argument) {
            opened.add(argument);
            return answer;
        });
    }

    void TearDown() override { obx::platform::setDesktopOpenerForTests(nullptr); }

    juce::StringArray opened;
    bool answer = true;
};
}

TEST_F(DesktopOpenerTest, HandsUrlsAndPathsOnUnchangedAndReportsTheOutcome)
{
    EXPECT_TRUE(obx::platform::openWithDesktop("https://example.com/a b?x=1&y='2'"));
    EXPECT_TRUE(obx::platform::openWithDesktop("/home/user/My Presets; rm -rf ~"));
    answer = false;
    EXPECT_FALSE(obx::platform::openWithDesktop("/tmp"));

    EXPECT_EQ(
        opened, juce::StringArray({ "https://example.com/a b?x=1&y='2'", "/home/user/My Presets; rm -rf ~", "/tmp" }));
}

TEST_F(DesktopOpenerTest, RefusesArgumentsThatCouldReadAsOptionsOrHoldControlCharacters)
{
    for (const char* bad : { "", "--help", "-x", "/tmp/a\nb", "/tmp/\tx", "/tmp/\x7f" })
        EXPECT_FALSE(obx::platform::openWithDesktop(bad)) << bad;

    EXPECT_TRUE(opened.isEmpty());
}
