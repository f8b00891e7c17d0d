#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace obx::platform
{
// Opens a URL or a folder with the desktop's handler (xdg-open, started with posix_spawnp and an
// argument vector, never through a shell). Tests install a double with setDesktopOpenerForTests.
bool openWithDesktop(const juce::String& urlOrPath);

using DesktopOpenerFunction = std::function<bool(const juce::String&)>;
// Replaces the opener (pass nullptr to restore the real one).
void setDesktopOpenerForTests(DesktopOpenerFunction opener);
}
