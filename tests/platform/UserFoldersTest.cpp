/*
 * Checks how the application data and documents folders are derived from HOME, the XDG variables
 * and user-dirs.dirs. The fixture gives each test a new temporary home and clears both XDG
 * variables, so the machine's own settings play no part. The tests change the environment or the
 * file and call the folder functions again, expecting the new state to show at once. The
 * environment belongs to the whole process, so these tests must not run in parallel threads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/UserFolders.h"

namespace
{
// Sets or clears environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment
{
public:
    ~ScopedEnvironment()
    {
        // An empty optional means the variable did not exist before, so it is unset rather than
        // set to an empty string.
        for (auto& [name, value] : saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

    void set(const std::string& name, const std::optional<std::string>& value)
    {
        // Only the first change of a name records its old value. SetUp clears XDG_CONFIG_HOME and
        // a test then sets "/srv/conf"; saving again would restore the test's own state.
        if (saved.find(name) == saved.end())
        {
            const char* old = std::getenv(name.c_str());
            // The text is copied because a later setenv can invalidate the pointer from getenv.
            saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

class UserFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the folder still has to be made.
        home = juce::File::createTempFile("home");
        ASSERT_TRUE(home.createDirectory());
        env.set("HOME", home.getFullPathName().toStdString());
        env.set("XDG_CONFIG_HOME", std::nullopt);
        env.set("XDG_DOCUMENTS_DIR", std::nullopt);
    }

    void TearDown() override { home.deleteRecursively(); }

    void writeUserDirs(const juce::String& text)
    {
        const auto file = home.getChildFile(".config/user-dirs.dirs");
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(text));
    }

    ScopedEnvironment env;
    juce::File home;
};
}

TEST_F(UserFoldersTest, ApplicationDataFollowsXdgConfigHomeElseHiddenConfigFolder)
{
    EXPECT_EQ(obx::platform::applicationDataFolder(), home.getChildFile(".config"));

    env.set("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(obx::platform::applicationDataFolder(), juce::File("/srv/conf"));

    // Relative or root values are not usable and are ignored.
    for (const char* ignored : { "relative/conf", "/", "" })
    {
        env.set("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(obx::platform::applicationDataFolder(), home.getChildFile(".config")) << ignored;
    }
}

TEST_F(UserFoldersTest, WithoutUsableHomeNothingFallsBackToTheRoot)
{
    for (const std::optional<std::string>& badHome : { std::optional<std::string>(), std::optional<std::string>("/"),
             std::optional<std::string>(""), std::optional<std::string>("rel") })
    {
        env.set("HOME", badHome);
        EXPECT_EQ(obx::platform::applicationDataFolder(), juce::File()) << badHome.value_or("<unset>");
        EXPECT_EQ(obx::platform::documentsFolder(), juce::File()) << badHome.value_or("<unset>");
    }
}

TEST_F(UserFoldersTest, DocumentsFromEnvironmentThenUserDirsThenHome)
{
    EXPECT_EQ(obx::platform::documentsFolder(), home.getChildFile("Documents"));

    writeUserDirs("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(obx::platform::documentsFolder(), home.getChildFile("Dokumente"));

    writeUserDirs("XDG_DOCUMENTS_DIR=\"/data/docs\"\n");
    EXPECT_EQ(obx::platform::documentsFolder(), juce::File("/data/docs"));

    // user-dirs.dirs still names /data/docs, which shows that the variable wins over the file.
    env.set("XDG_DOCUMENTS_DIR", "/env/docs");
    EXPECT_EQ(obx::platform::documentsFolder(), juce::File("/env/docs"));
}

TEST_F(UserFoldersTest, UnusableUserDirsEntriesFallBackToHomeDocuments)
{
    // "$HOME" and "$HOME/" would make the home itself the documents folder, and "$HOMEdocs" names
    // a different variable, not HOME followed by "docs".
    for (const char* entry : { "XDG_DOCUMENTS_DIR=\"$HOME/\"", "XDG_DOCUMENTS_DIR=\"$HOME\"", "XDG_DOCUMENTS_DIR=\"/\"",
             "XDG_DOCUMENTS_DIR=\"$OTHER/docs\"", "XDG_DOCUMENTS_DIR=\"docs\"", "XDG_DOCUMENTS_DIR=\"$HOMEdocs\"" })
    {
        writeUserDirs(juce::String(entry) + "\n");
        EXPECT_EQ(obx::platform::documentsFolder(), home.getChildFile("Documents")) << entry;
    }
}
