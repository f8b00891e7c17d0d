#pragma once

#include <juce_core/juce_core.h>

namespace obx::platform
{
// The user's Documents folder: XDG_DOCUMENTS_DIR (environment, then ~/.config/user-dirs.dirs),
// else $HOME/Documents. Never the file-system root: without a usable HOME it answers an
// invalid File (juce::File()).
juce::File documentsFolder();

// The per-user application-data folder: XDG_CONFIG_HOME, else $HOME/.config. Same rules.
juce::File applicationDataFolder();
}
