// Both programs run as built, on a private X server, with a small X program of ours as their
// target. These tests share one CTest resource lock: the single-instance lock is system-wide.

#include "launcher/AppLookAndFeel.h"
#include "launcher/LauncherRules.h"
#include "launcher/ProgramHarness.h"
#include "launcher/TestDisplay.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace obx::launcher
{
namespace
{
using namespace test;

// Paths set by the build. The tests run copies made by install, so each can choose the file names
// and what lies beside them.
const std::string launcherProgram = OBX_LAUNCHER_PROGRAM;
const std::string installerProgram = OBX_INSTALLER_FRONT_END_PROGRAM;
const std::string targetProgram = OBX_LAUNCH_TARGET_PROGRAM;

// Upper limits only: the waits return as soon as the awaited thing happens.
constexpr auto exitTimeout = 30s;
constexpr auto windowTimeout = 20s;

// Takes a pixel packed as 0xRRGGBB, so 0x3060a0 splits into 0x30, 0x60 and 0xa0. Each channel may
// differ by up to 3.
bool coloursMatch(unsigned int rgb, juce::Colour expected)
{
    const auto near = [](unsigned int a, juce::uint8 b) { return std::abs(static_cast<int>(a) - b) <= 3; };
    return near((rgb >> 16) & 0xff, expected.getRed()) && near((rgb >> 8) & 0xff, expected.getGreen())
           && near(rgb & 0xff, expected.getBlue());
}

// Gives each test its own X session and temporary folder. Programs are copied into one bin folder
// because a launcher finds its target beside itself, by its own name: "Sample" starts
// "Sample.dll", and the installer front end "Setup" starts "Setup.data".
class LauncherPrograms : public testing::Test
{
protected:
    void SetUp() override
    {
        ensureTestDisplay();
        x = std::make_unique<XSession>();
        char pattern[] = "/tmp/obx-launcher-test-XXXXXX";
        // Replaces the X's in pattern in place, so root can be taken from it only afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = juce::File(pattern);
        bin = root.getChildFile("bin");
        ASSERT_TRUE(bin.createDirectory());
    }

    void TearDown() override
    {
        // Programs go first, so that none can start another target during the cleanup.
        for (const auto pid : started)
            endProcess(pid);
        // A target outlives its launcher and is not in started; its pid is known only from the
        // report in its working folder.
        for (const auto& folder : workFolders)
            if (const auto report = readLaunchReport(folder.getFullPathName().toStdString()))
                endProcess(report->pid);
        // The X session closes after its clients have been ended, and the folder goes last because
        // the reports were read from it.
        x.reset();
        root.deleteRecursively();
    }

    // The mode is set explicitly after copying, so a test can pass 0644 to get a target that
    // cannot be executed.
    juce::File install(const std::string& program, const juce::String& name, int mode = 0755)
    {
        const auto file = bin.getChildFile(name);
        EXPECT_TRUE(juce::File(program).copyFileTo(file));
        ::chmod(file.getFullPathName().toRawUTF8(), static_cast<mode_t>(mode));
        return file;
    }

    // Also records the folder, which is how TearDown finds targets left running. Runs that may
    // each start a target need separate folders, as the report's file name is fixed.
    juce::File workFolder(const juce::String& name)
    {
        const auto folder = root.getChildFile(name);
        folder.createDirectory();
        workFolders.push_back(folder);
        return folder;
    }

    // Starts an installed program by the bare name it would have when found through PATH.
    pid_t run(const juce::File& program, const std::vector<std::string>& parameters, const juce::File& folder,
        const std::string& targetMode = "window")
    {
        StartOptions options;
        options.program = program.getFullPathName().toStdString();
        // The program is started by its full path but told only its bare name, so it cannot find
        // its folder from argv[0].
        options.argv = { program.getFileName().toStdString() };
        options.argv.insert(options.argv.end(), parameters.begin(), parameters.end());
        options.workingFolder = folder.getFullPathName().toStdString();
        // Both variables are read by the target, not the launcher, so they take effect only if the
        // launcher passes its environment on.
        options.environment = { { "OBX_TARGET_MODE", targetMode }, { "OBX_TARGET_PROBE", "probe value" } };
        // One log serves all runs of a test, and the failure messages print it.
        options.logFile = root.getChildFile("programs.log").getFullPathName().toStdString();
        const auto pid = startProcess(options);
        started.push_back(pid);
        return pid;
    }

    std::string log() const { return root.getChildFile("programs.log").loadFileAsString().toStdString(); }

    // Size of the box the program shows for this title and message, laid out here the same way.
    static std::pair<int, int> expectedBoxSize(const juce::String& title, const juce::String& message)
    {
        AppLookAndFeel look;
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
        std::unique_ptr<juce::AlertWindow> box(
            look.createAlertWindow(title, message, "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, nullptr));
        const std::pair<int, int> size { box->getWidth(), box->getHeight() };
        // The box has to be gone before the look it was made with is withdrawn and destroyed.
        box.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        return size;
    }

    static juce::Colour warningColour()
    {
        // Blends the warning colour over the alert background at alpha 0x66, which is 102 of 255
        // or 40 percent.
        AppLookAndFeel look;
        return look.findColour(juce::AlertWindow::backgroundColourId).overlaidWith(juce::Colour(0x66ff2a00));
    }

    // Waits for the program's warning box and checks what it shows.
    XSession::WindowId expectWarningBox(pid_t program, const juce::String& title, const juce::String& message)
    {
        // On a timeout this records a failure and returns 0. That does not stop the calling test,
        // so callers assert on the result before using the window.
        const auto box = x->waitForViewableWindowOf(program, windowTimeout);
        EXPECT_NE(box, 0u) << "no box appeared; log:\n" << log();
        if (box == 0)
            return 0;
        EXPECT_EQ(x->title(box), title.toStdString());
        EXPECT_EQ(x->size(box), expectedBoxSize(title, message)) << "the box shows another text";

        // Inside the warning triangle, away from its "!"; painting follows the mapping.
        const auto expected = warningColour();
        unsigned int seen = 0;
        // The pixel is read again every 20 ms until it matches or time runs out; seen keeps the
        // last reading for the check and its message. Point (35, 140) is inside the triangle,
        // whose left edge is at x = 20 in that row.
        const auto end = std::chrono::steady_clock::now() + windowTimeout;
        while (std::chrono::steady_clock::now() < end && ! coloursMatch(seen = x->pixel(box, 35, 140), expected))
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(coloursMatch(seen, expected)) << std::hex << seen << " wanted " << expected.toDisplayString(false);
        return box;
    }

    std::unique_ptr<XSession> x;
    juce::File root, bin;
    std::vector<juce::File> workFolders;
    std::vector<pid_t> started;
};

TEST_F(LauncherPrograms, StartsTheTargetWithItsArgumentsAndBringsItsWindowToTheFront)
{
    const auto launcher = install(launcherProgram, "Sample");
    const auto target = install(targetProgram, "Sample.dll");
    const auto work = workFolder("work");
    const auto cover = x->createCover();

    // Blanks, an empty argument, a command substitution and quotes arrive unchanged only if no
    // shell or re-splitting comes between launcher and target.
    const std::vector<std::string> parameters { "--flag", "a b", "", "$(id)", "\"q\"" };
    const auto pid = run(launcher, parameters, work);
    // In these tests 1 is the exit code both after starting a target and after a warning box; 0 is
    // expected only when another instance is already running.
    EXPECT_EQ(waitForExit(pid, exitTimeout), 1) << log();

    const auto report = waitForLaunchReport(work.getFullPathName().toStdString(), windowTimeout);
    ASSERT_TRUE(report.has_value()) << "target not started; log:\n" << log();
    // The target sees its own full path as its first argument, ahead of the launcher's parameters.
    auto expectedArguments = parameters;
    expectedArguments.insert(expectedArguments.begin(), target.getFullPathName().toStdString());
    EXPECT_EQ(report->arguments, expectedArguments);
    EXPECT_EQ(report->workingFolder, work.getFullPathName().toStdString());
    EXPECT_EQ(report->probe, "probe value");
    // The target lists its descriptors before opening anything, so a number above 2 would be one
    // inherited through the launcher.
    EXPECT_EQ(report->descriptors, (std::vector<int> { 0, 1, 2 }));

    // The target had lowered its window under the cover; the launcher raised and focused it.
    ASSERT_EQ(report->windows.size(), 1u);
    const auto window = report->windows.front();
    const auto stack = x->rootChildrenBottomToTop();
    ASSERT_FALSE(stack.empty());
    EXPECT_EQ(stack.back(), window);
    // The cover must still be in the stack; otherwise the window could be on top merely because
    // the cover had gone.
    EXPECT_NE(std::find(stack.begin(), stack.end(), cover), stack.end());
    EXPECT_EQ(x->inputFocus(), window);
    EXPECT_TRUE(isRunning(report->pid));
}

TEST_F(LauncherPrograms, RaisesAHiddenFirstWindowWithoutShowingIt)
{
    const auto launcher = install(launcherProgram, "Sample");
    install(targetProgram, "Sample.dll");
    const auto work = workFolder("work");
    x->createCover();
    // X does not let an unmapped window take the focus, so raising this one must leave the focus
    // where it was.
    const auto focusBefore = x->inputFocus();

    const auto pid = run(launcher, {}, work, "unmapped");
    EXPECT_EQ(waitForExit(pid, exitTimeout), 1) << log();

    const auto report = waitForLaunchReport(work.getFullPathName().toStdString(), windowTimeout);
    ASSERT_TRUE(report.has_value()) << log();
    ASSERT_EQ(report->windows.size(), 1u);
    const auto window = report->windows.front();
    EXPECT_EQ(x->rootChildrenBottomToTop().back(), window);
    EXPECT_FALSE(x->isMapped(window));
    EXPECT_EQ(x->inputFocus(), focusBefore);
    EXPECT_TRUE(isRunning(report->pid));
}

TEST_F(LauncherPrograms, EndsAfterFiveSecondsWhenNoWindowAppears)
{
    const auto launcher = install(launcherProgram, "Sample");
    install(targetProgram, "Sample.dll");
    const auto work = workFolder("work");

    const auto begin = std::chrono::steady_clock::now();
    const auto pid = run(launcher, { "x" }, work, "none");
    // Ending on its own also shows that no box waited for the user.
    EXPECT_EQ(waitForExit(pid, exitTimeout), 1) << log();
    // The clock starts before the launcher does, so its startup counts towards the five seconds.
    // The upper bound is the exit timeout above.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 5s);

    const auto report = waitForLaunchReport(work.getFullPathName().toStdString(), windowTimeout);
    ASSERT_TRUE(report.has_value()) << log();
    EXPECT_TRUE(isRunning(report->pid));
}

enum class BadTarget
{
    missing,
    folder,
    notExecutable,
    textFile
};

class LauncherProgramsWithBadTarget
    : public LauncherPrograms
    , public testing::WithParamInterface<BadTarget>
{};

TEST_P(LauncherProgramsWithBadTarget, WarnsInItsBoxAndEndsWhenTheBoxIsClosed)
{
    const auto launcher = install(launcherProgram, "Sample");
    const auto work = workFolder("work");
    const auto targetFile = bin.getChildFile("Sample.dll");
    // A folder of the target's name counts as missing, just like no file at all. The other two
    // cases have a file that cannot be started, and switch to startFailed.
    auto outcome = LaunchOutcome::targetMissing;
    switch (GetParam())
    {
        case BadTarget::missing: break;
        case BadTarget::folder: ASSERT_TRUE(targetFile.createDirectory()); break;
        case BadTarget::notExecutable:
            install(targetProgram, "Sample.dll", 0644);
            outcome = LaunchOutcome::startFailed;
            break;
        case BadTarget::textFile:
            // A shell would run this; the launcher must not.
            ASSERT_TRUE(targetFile.replaceWithText("touch shell-ran\n"));
            ::chmod(targetFile.getFullPathName().toRawUTF8(), 0755);
            // The file is marked executable but has no "#!" line, so the system refuses to execute
            // it directly.
            outcome = LaunchOutcome::startFailed;
            break;
    }

    const auto pid = run(launcher, { "--flag" }, work);
    const auto box = expectWarningBox(pid, "Brevane Sample", alertMessage(launcherSettings, outcome, "Sample.dll"));
    ASSERT_NE(box, 0u);
    // The box must hold the program open; without this check, a program that ended by itself would
    // pass the exit check below too.
    EXPECT_TRUE(isRunning(pid));

    x->sendDeleteWindow(box);
    EXPECT_EQ(waitForExit(pid, exitTimeout), 1) << log();
    EXPECT_FALSE(readLaunchReport(work.getFullPathName().toStdString()).has_value());
    // The script names its file without a folder, so a shell would have created it in the
    // launcher's working folder.
    EXPECT_FALSE(work.getChildFile("shell-ran").exists());
}

// GoogleTest allows only letters, digits and underscores in these names, hence "not_executable"
// without a hyphen.
std::string badTargetName(const testing::TestParamInfo<BadTarget>& info)
{
    switch (info.param)
    {
        case BadTarget::missing: return "missing";
        case BadTarget::folder: return "folder";
        case BadTarget::notExecutable: return "not_executable";
        case BadTarget::textFile: return "text_file";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Targets, LauncherProgramsWithBadTarget,
    testing::Values(BadTarget::missing, BadTarget::folder, BadTarget::notExecutable, BadTarget::textFile),
    badTargetName);

TEST_F(LauncherPrograms, SecondStartEndsAtOnceWhileTheFirstShowsItsBox)
{
    const auto first = install(launcherProgram, "Sample");
    const auto firstWork = workFolder("first");
    const auto firstPid = run(first, {}, firstWork);
    const auto box = expectWarningBox(
        firstPid, "Brevane Sample", alertMessage(launcherSettings, LaunchOutcome::targetMissing, "Sample.dll"));
    ASSERT_NE(box, 0u);

    // Another copy of the launcher, even with a target that would start, is the same program.
    const auto second = install(launcherProgram, "Other");
    install(targetProgram, "Other.dll");
    const auto secondWork = workFolder("second");
    // With "Other.dll" in place this start would otherwise succeed, so the 0 and the absent report
    // both come from the first instance still running.
    EXPECT_EQ(waitForExit(run(second, {}, secondWork), exitTimeout), 0) << log();
    EXPECT_FALSE(readLaunchReport(secondWork.getFullPathName().toStdString()).has_value());

    // The installer front end is another program: it runs meanwhile.
    const auto installer = install(installerProgram, "Setup");
    const auto setupData = install(targetProgram, "Setup.data");
    const auto installerWork = workFolder("installer");
    EXPECT_EQ(waitForExit(run(installer, { "/S", "dir with blanks" }, installerWork), exitTimeout), 1) << log();
    const auto report = waitForLaunchReport(installerWork.getFullPathName().toStdString(), windowTimeout);
    ASSERT_TRUE(report.has_value()) << log();
    EXPECT_EQ(report->arguments,
        (std::vector<std::string> { setupData.getFullPathName().toStdString(), "/S", "dir with blanks" }));
    ASSERT_EQ(report->windows.size(), 1u);
    // The installer's target gets the focus even though the first program's box is still open.
    EXPECT_EQ(x->inputFocus(), report->windows.front());

    // Checked before closing the box, to show that neither later start ended or replaced the first
    // program.
    EXPECT_TRUE(isRunning(firstPid));
    x->sendDeleteWindow(box);
    EXPECT_EQ(waitForExit(firstPid, exitTimeout), 1) << log();
}

// Takes the same warning path with the installer's settings, which change the title, the message
// and the target's name.
TEST_F(LauncherPrograms, InstallerFrontEndWarnsAboutMissingInstallationData)
{
    const auto installer = install(installerProgram, "Setup");
    const auto work = workFolder("work");
    const auto pid = run(installer, {}, work);
    const auto box = expectWarningBox(pid, "Brevane Windows Installer",
        alertMessage(installerFrontEndSettings, LaunchOutcome::targetMissing, "Setup.data"));
    ASSERT_NE(box, 0u);
    x->sendDeleteWindow(box);
    EXPECT_EQ(waitForExit(pid, exitTimeout), 1) << log();
}

// Under a window manager the launcher reads the manager's stacking list from the top and asks the
// manager to activate the window; here the test is that manager.
TEST_F(LauncherPrograms, UnderAWindowManagerTheTopmostClientIsRaisedAndActivated)
{
    // Must exist before the launcher starts, so that the launcher finds a window manager on the
    // display.
    FakeWindowManager manager(*x);

    const auto launcher = install(launcherProgram, "Sample");
    install(targetProgram, "Sample.dll");
    const auto work = workFolder("work");
    const auto pid = run(launcher, {}, work, "pair");

    std::optional<int> exitCode;
    const auto end = std::chrono::steady_clock::now() + exitTimeout;
    // The test has to answer as the manager while the launcher runs, so it cannot block until the
    // exit. It handles requests, polls with a zero timeout and pauses 10 ms; on a timeout exitCode
    // stays empty and the check below fails.
    while (! exitCode && std::chrono::steady_clock::now() < end)
    {
        manager.handleRequests();
        exitCode = waitForExit(pid, 0ms);
        if (! exitCode)
            std::this_thread::sleep_for(10ms);
    }
    // Picks up requests that arrived after the last pass but before the launcher's exit was
    // noticed.
    manager.handleRequests();
    EXPECT_EQ(exitCode, 1) << log();

    // The target mapped two windows; the manager's list has the first one on top.
    const auto report = waitForLaunchReport(work.getFullPathName().toStdString(), windowTimeout);
    ASSERT_TRUE(report.has_value()) << log();
    // The target lists its windows in the order it mapped them. By plain X stacking the second
    // would be on top, so choosing the first shows that the manager's list was used.
    ASSERT_EQ(report->windows.size(), 2u);
    const std::vector<XSession::WindowId> firstMapped { report->windows[0] };
    // Comparing whole lists also proves that there was exactly one raise, and below exactly one
    // activation, with none for the second window.
    EXPECT_EQ(manager.raised, firstMapped);
    EXPECT_EQ(manager.activated, firstMapped);
    EXPECT_EQ(manager.activationSources, std::vector<long> { 2 });
    EXPECT_EQ(x->inputFocus(), firstMapped.front());
}
}
}
