#pragma once

#include "launcher/LauncherSettings.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace obx::launcher
{
// The file this program starts: its own file name with the build's extension, in its own folder.
juce::File targetFileFor(const juce::File& executable, const BuildSettings& settings);

// The target's argument vector: its absolute path, then the parameters exactly as received.
// Each parameter stays one argument; nothing is joined, quoted or split again.
std::vector<std::string> makeArgumentVector(const juce::File& target, const juce::StringArray& parameters);

enum class LaunchOutcome
{
    started,
    targetMissing,
    startFailed
};

// The text of the warning box for an outcome, or an empty text when the target was started.
// targetFileName is the target's name with extension, without its folder.
juce::String alertMessage(const BuildSettings& settings, LaunchOutcome outcome, const juce::String& targetFileName);

// The launcher's box title, made from its executable's name without extension.
juce::String makeAlertTitle(const juce::String& executableNameWithoutExtension);

// The box title of the build: the launcher's follows its executable's name, the installer front
// end's is its application name.
juce::String alertTitleFor(const BuildSettings& settings, const juce::File& executable);
}
