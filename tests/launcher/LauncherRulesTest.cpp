/*
 * Pins the launcher's text and path rules with plain tables, starting no process and opening no
 * window. Each table row goes straight through one rule and is compared with a literal result, so
 * a changed rule shows up as the failing row. The two sets of build settings run through the same
 * functions, which shows where the builds differ: target extension, message texts and alert title.
 */
#include "launcher/LauncherRules.h"

#include <gtest/gtest.h>

namespace obx::launcher
{
namespace
{
// What follows the last dot counts as the extension and is replaced; a name without a dot gets one
// appended. So "Sample.beta.exe" keeps ".beta", while "Sample.beta" loses it and becomes
// "Sample.dll".
TEST(LauncherRules, TargetTakesTheExecutablesNameWithTheBuildsExtensionInItsFolder)
{
    const juce::File folder("/opt/brevane/bin");
    const struct
    {
        const BuildSettings& settings;
        const char* executable;
        const char* target;
    } cases[] = {
        { launcherSettings, "Sample", "Sample.dll" },
        { launcherSettings, "Sample.exe", "Sample.dll" },
        { launcherSettings, "Sample.beta.exe", "Sample.beta.dll" },
        { launcherSettings, "Sample.beta", "Sample.dll" },
        { launcherSettings, "Brevane Launcher", "Brevane Launcher.dll" },
        { installerFrontEndSettings, "Setup", "Setup.data" },
        { installerFrontEndSettings, "Setup.exe", "Setup.data" },
    };
    for (const auto& c : cases)
    {
        const auto target = targetFileFor(folder.getChildFile(c.executable), c.settings);
        EXPECT_EQ(target.getFileName(), c.target) << c.executable;
        EXPECT_EQ(target.getParentDirectory(), folder) << c.executable;
    }
}

TEST(LauncherRules, ArgumentVectorIsTheTargetThenEachParameterUnchanged)
{
    const juce::File target("/opt/brevane/bin/Sample.dll");
    // With no parameters the vector still holds one element, the target's full path, which the
    // program receives as argv[0].
    EXPECT_EQ(makeArgumentVector(target, {}), std::vector<std::string> { "/opt/brevane/bin/Sample.dll" });

    // Blanks, empty texts, quotes and shell syntax must each arrive as one argument, as typed.
    const std::vector<std::string> parameters { "a b", "", "\"q\"", "--x=1", "$(id)", "  padded ",
        "gr\xc3\xbc\xc3\x9f" };
    // The texts go in as UTF-8 and must come out as the same bytes: the last one is four
    // characters but six bytes, so a conversion through another encoding would change it.
    juce::StringArray received;
    for (const auto& parameter : parameters)
        received.add(juce::String::fromUTF8(parameter.c_str()));

    auto expected = parameters;
    expected.insert(expected.begin(), "/opt/brevane/bin/Sample.dll");
    EXPECT_EQ(makeArgumentVector(target, received), expected);
}

TEST(LauncherRules, MessagesAreTheBuildsOwnTextsByteForByte)
{
    const struct
    {
        const BuildSettings& settings;
        LaunchOutcome outcome;
        const char* text;
    } cases[] = {
        { launcherSettings, LaunchOutcome::targetMissing,
            "Unable to run software: a file Sample.dll not found.\r\n"
            "Please reinstall the software to correct the problem." },
        { launcherSettings, LaunchOutcome::startFailed,
            "Unable to run software: A problem was detected with the application.\r\n"
            "Please reinstall the software to correct the problem." },
        { installerFrontEndSettings, LaunchOutcome::targetMissing,
            "An installation data (Sample.dll) could not be found!\r\n\r\n"
            "For the installer to run properly, be sure that you\r\n"
            "first extract all files from the install zip-archive." },
        { installerFrontEndSettings, LaunchOutcome::startFailed,
            "A problem was detected with the application.\r\n"
            "Please reinstall the software to correct the problem." },
        { launcherSettings, LaunchOutcome::started, "" },
        { installerFrontEndSettings, LaunchOutcome::started, "" },
    };
    // The file name is passed for every outcome, though the start-failure texts don't contain it
    // and a successful start gives an empty text.
    for (const auto& c : cases)
        EXPECT_EQ(alertMessage(c.settings, c.outcome, "Sample.dll").toStdString(), c.text);
}

// Marks are cut from the end even inside a word, hence "Darwin" becomes "Dar". The maker's name is
// put in front unless the title already begins with it in any case, as "brevane tool" does.
TEST(LauncherRules, TitleDropsBuildMarksAndNamesTheMaker)
{
    const std::pair<const char*, const char*> cases[] = {
        { "bv_Sample_x64", "Brevane Sample" },
        { "Brevane-Sample-Win64", "Brevane Sample" },
        { "Sample32", "Brevane Sample" },
        { "Darwin", "Brevane Dar" },
        { "brevane tool", "brevane tool" },
        { "SAMPLE_X32", "Brevane SAMPLE" },
        { "BV Sample", "Brevane Sample" },
    };
    for (const auto& [name, title] : cases)
        EXPECT_EQ(makeAlertTitle(name), title) << name;
}

TEST(LauncherRules, OnlyTheLaunchersTitleFollowsItsExecutable)
{
    const juce::File executable("/opt/brevane/bin/Brevane-Sample-Win64.exe");
    EXPECT_EQ(alertTitleFor(launcherSettings, executable), "Brevane Sample");
    EXPECT_EQ(alertTitleFor(installerFrontEndSettings, executable), "Brevane Windows Installer");
}
}
}
