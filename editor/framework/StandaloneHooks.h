#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cmn
{
class PluginEditor;

// What the stand-alone host lends the editor frame: the content of its settings dialog and its
// quit request. The plug-in builds leave both empty, and then "Settings..." and "Quit" do
// nothing. Message thread.
struct StandaloneHooks
{
    // A new settings dialog content for the editor (ownership passes), or null.
    std::function<juce::Component*(PluginEditor&)> createSettingsDialog;
    // The application's own handling of a quit request.
    std::function<void()> quit;
};

StandaloneHooks& standaloneHooks();
}
