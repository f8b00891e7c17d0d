#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace obx::platform
{
// Opens a URL or a folder with the desktop's handler (xdg-open, started with posix_spawnp and an
// argument vector, never through a shell). Arguments that are empty, hold control characters or
// start with '-' (they would read as options) are refused without starting anything.
bool openWithDesktop(const juce::String& urlOrPath);

// Whether openWithDesktop would hand this argument on.
bool isAcceptableDesktopArgument(const juce::String& urlOrPath);

using DesktopOpenerFunction = std::function<bool(const juce::String&)>;
// Replaces the opener that runs after the checks (pass nullptr to restore the real one).
void setDesktopOpenerForTests(DesktopOpenerFunction opener);
}
