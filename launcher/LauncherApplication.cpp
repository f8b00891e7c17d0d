/*
 * Starts the target program that belongs to this executable, tries to bring its window forward,
 * then ends its own process. All of this happens inside initialise, so normal application shutdown
 * is never reached. The settings picked at build time feed the name, version, target and alert
 * text.
 */
#include "launcher/LauncherApplication.h"

#include "launcher/LauncherRules.h"
#include "launcher/ProcessWindows.h"
#include "launcher/ProgramStart.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#ifndef OBX_LAUNCHER_INSTALLER_FRONT_END
#error "Build with OBX_LAUNCHER_INSTALLER_FRONT_END set to 0 (launcher) or 1 (installer front end)"
#endif

namespace obx::launcher
{
// An undefined macro would count as 0 here and silently select the launcher; the #error above
// prevents that.
const BuildSettings& currentBuildSettings()
{
#if OBX_LAUNCHER_INSTALLER_FRONT_END
    return installerFrontEndSettings;
#else
    return launcherSettings;
#endif
}

const juce::String LauncherApplication::getApplicationName()
{
    return currentBuildSettings().applicationName;
}

const juce::String LauncherApplication::getApplicationVersion()
{
    return currentBuildSettings().applicationVersion;
}

void LauncherApplication::initialise(const juce::String&)
{
    const auto& settings = currentBuildSettings();

    lookAndFeel = std::make_unique<AppLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());

    const auto executable = currentExecutableFile();
    const auto target = targetFileFor(executable, settings);

    // A folder of the target's name counts as missing.
    auto outcome = LaunchOutcome::targetMissing;
    // The call returns true on failure, hence the order of the two outcomes.
    if (target.existsAsFile())
        outcome = launchAndBringToFront(makeArgumentVector(target, getCommandLineParameterArray()))
                      ? LaunchOutcome::startFailed
                      : LaunchOutcome::started;

    // Asked for every outcome; an empty text means no alert is shown.
    const auto message = alertMessage(settings, outcome, target.getFileName());
    if (message.isNotEmpty())
        juce::AlertWindow::showMessageBox(
            juce::MessageBoxIconType::WarningIcon, alertTitleFor(settings, executable), message, {}, nullptr);

    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    // Ends the process at once with status 1 whatever the outcome, running no destructors, so
    // anything that must finish belongs above.
    std::_Exit(1);
}

// Returns true only if the program could not be started; failing to reach or find its window still
// counts as success.
bool LauncherApplication::launchAndBringToFront(const std::vector<std::string>& arguments)
{
    const auto program = startProgram(arguments);
    if (! program.started())
        return true;

    ProcessWindows windows;
    if (! windows.isConnected())
        return false;

    using namespace std::chrono_literals;
    ProcessWindows::WindowId foundWindow = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5000ms;
    // Looks about every 250 ms for up to 5 seconds, roughly 20 times, blocking the calling thread
    // meanwhile.
    while (std::chrono::steady_clock::now() < deadline)
    {
        foundWindow = windows.findProcessWindow(program.pid);
        if (foundWindow != 0)
            break;
        std::this_thread::sleep_for(250ms);
    }

    // A window that appeared hidden is raised as it is; a program without one is left alone.
    if (foundWindow != 0)
        windows.bringToFront(foundWindow);
    return false;
}
}

START_JUCE_APPLICATION(obx::launcher::LauncherApplication)
