#pragma once

#include "standalone/StandaloneHolder.h"
#include "standalone/StandaloneWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
// The stand-alone application: one instance at a time, the holder with the processor and its
// devices, and the frameless main window around the editor.
class StndlPluginApp : public juce::JUCEApplication
{
public:
    StndlPluginApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return false; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // The application's properties file: in the per-user configuration folder beside the
    // settings document. Invalid when the system gives no such folder.
    static juce::PropertiesFile::Options propertiesOptions();
    static juce::File propertiesFile();

    StndlPluginHolder* getHolder() const noexcept { return holder.get(); }
    StndlPluginFrameWnd* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    static void installEditorHooks();
    void storeWindowPosition();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<StndlPluginHolder> holder;
    std::unique_ptr<StndlPluginFrameWnd> mainWindow;
};
}
