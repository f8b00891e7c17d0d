/*
 * Computes, from the build's settings and the executable's path, what a launch needs: the target's
 * path, its argument vector, and the title and text of the warning box. Nothing here starts a
 * process or shows a window; results go back to the caller by value. The box's title and text
 * branch on the build, whereas the target path varies only through the extension in the settings.
 */
#include "launcher/LauncherRules.h"

namespace obx::launcher
{
namespace
{
const char* const lineBreak = "\r\n";
const char* const reinstallAdvice = "Please reinstall the software to correct the problem.";
const char* const applicationProblem = "A problem was detected with the application.";
}

juce::File targetFileFor(const juce::File& executable, const BuildSettings& settings)
{
    // Only the text after the last dot is swapped: with the extension "dll", player.bin gives
    // player.dll, and tool-1.2 gives tool-1.dll.
    return executable.withFileExtension(settings.targetExtension);
}

std::vector<std::string> makeArgumentVector(const juce::File& target, const juce::StringArray& parameters)
{
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(parameters.size()) + 1);
    // The path must come first, because startProgram executes element 0 and passes the whole
    // vector on as argv.
    arguments.push_back(target.getFullPathName().toStdString());
    for (const auto& parameter : parameters)
        arguments.push_back(parameter.toStdString());
    return arguments;
}

juce::String alertMessage(const BuildSettings& settings, LaunchOutcome outcome, const juce::String& targetFileName)
{
    if (outcome == LaunchOutcome::started)
        return {};

    if (settings.build == Build::installerFrontEnd)
    {
        if (outcome == LaunchOutcome::targetMissing)
            return juce::String("An installation data (") + targetFileName + ") could not be found!" + lineBreak
                   + lineBreak + "For the installer to run properly, be sure that you" + lineBreak
                   + "first extract all files from the install zip-archive.";
        // The first operand is wrapped in juce::String because two plain char pointers cannot be
        // added.
        return juce::String(applicationProblem) + lineBreak + reinstallAdvice;
    }

    juce::String message("Unable to run software: ");
    if (outcome == LaunchOutcome::targetMissing)
        message << "a file " << targetFileName << " not found.";
    else
        message << applicationProblem;
    return message + lineBreak + reinstallAdvice;
}

juce::String makeAlertTitle(const juce::String& executableNameWithoutExtension)
{
    // Build and platform marks are dropped wherever they stand, even inside a word.
    const std::pair<const char*, const char*> replacements[] = {
        { "Win", "" },
        { "x64", "" },
        { "x32", "" },
        { "64", "" },
        { "32", "" },
        { "_", " " },
        { "-", " " },
        { "bv ", "" },
    };

    auto title = executableNameWithoutExtension;
    // The table's order matters, and case is ignored. "x64" goes before "64", or a lone x would
    // stay behind; "bv " can match bv_ only once underscores are spaces. So bv_Player-x64 becomes
    // bv_Player-, then "bv Player ", then "Player ", and the trim below drops the last space.
    for (const auto& [fragment, replacement] : replacements)
        title = title.replace(fragment, replacement, true);
    title = title.trim();

    if (title.indexOfIgnoreCase("brevane") < 0)
        title = "Brevane " + title;
    return title;
}

juce::String alertTitleFor(const BuildSettings& settings, const juce::File& executable)
{
    if (settings.build == Build::launcher)
        return makeAlertTitle(executable.getFileNameWithoutExtension());
    return settings.applicationName;
}
}
