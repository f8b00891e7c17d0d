#pragma once

#include "launcher/AppLookAndFeel.h"
#include "launcher/LauncherSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace obx::launcher
{
// Starts the program beside this one and ends. All work happens in initialise, which ends the
// process itself (exit code 1 on every path); the message loop is never entered. A second start
// of the same build while the first still runs ends at once with exit code 0.
class LauncherApplication : public juce::JUCEApplication
{
public:
    LauncherApplication() = default;
    ~LauncherApplication() override = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return false; }
    void initialise(const juce::String& commandLineParameters) override;
    void shutdown() override {}
    void anotherInstanceStarted(const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }

    // Starts the target (arguments[0]) and brings its first top-level window to the front when
    // one appears within 5 seconds. Returns true only when the target could not be started.
    static bool launchAndBringToFront(const std::vector<std::string>& arguments);

private:
    std::unique_ptr<AppLookAndFeel> lookAndFeel;
};

// The settings this program was built with.
const BuildSettings& currentBuildSettings();
}
