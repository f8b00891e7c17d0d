/*
 * Shows preset write errors in the system's message box, without waiting for an answer.
 */
#include "state/presets/PresetDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
void PresetDialogs::showWriteError(const juce::String& text)
{
    juce::NativeMessageBox::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, writeErrorTitle, text);
}
}
