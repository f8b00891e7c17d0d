/*
 * Runs the stand-alone program from start to quit. Start-up installs the editor hooks, builds the
 * holder on the user's settings and then the window on the holder; shutdown undoes this in reverse
 * and writes the settings file last. A quit request first dismisses open modal windows and then
 * takes the same path as the window's close button.
 */
#include "standalone/StandaloneApp.h"

#include "editor/framework/StandaloneHooks.h"
#include "editor/settings/SettingsDialog.h"
#include "processor/AppAdapter.h"
#include "state/UserLocations.h"

namespace cmn
{
StndlPluginApp::StndlPluginApp()
{
    const auto file = propertiesFile();
    // Without a per-user file no storage is configured, and initialise() then passes null
    // settings, so nothing is kept between runs.
    if (file != juce::File())
        appProperties.setStorageParameters(propertiesOptions());
}

const juce::String StndlPluginApp::getApplicationName()
{
    return IAppAdapter::getInstance()->getProductName();
}

const juce::String StndlPluginApp::getApplicationVersion()
{
    return IAppAdapter::getInstance()->getVersion();
}

juce::PropertiesFile::Options StndlPluginApp::propertiesOptions()
{
    auto options = makePropertiesFileOptions("_standalone", ".settings");
    // JUCE puts per-user files under a fixed "~/.config"; an absolute folder name keeps them in
    // the XDG folder instead.
    if (const auto file = perUserFileFor(options); file != juce::File())
        options.folderName = file.getParentDirectory().getFullPathName();
    return options;
}

juce::File StndlPluginApp::propertiesFile()
{
    return perUserFileFor(makePropertiesFileOptions("_standalone", ".settings"));
}

void StndlPluginApp::installEditorHooks()
{
    // The editor's menu reaches the application through these: "Settings..." and "Quit".
    auto& hooks = standaloneHooks();
    hooks.createSettingsDialog = [](PluginEditor& editor) -> juce::Component* { return new SettingsDialog(editor); };
    hooks.quit = [] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
}

void StndlPluginApp::initialise(const juce::String&)
{
    installEditorHooks();
    // Must come before the window is made, because its constructor reads this colour from the
    // default look and feel.
    juce::LookAndFeel::getDefaultLookAndFeel().setColour(
        juce::ResizableWindow::backgroundColourId, juce::Colours::transparentBlack);

    juce::PropertySet* settings = propertiesFile() != juce::File() ? appProperties.getUserSettings() : nullptr;
    // The false leaves ownership of the settings with appProperties, so they outlive the holder,
    // whose destructor still writes to them.
    holder = std::make_unique<StndlPluginHolder>(settings, false);
    mainWindow = std::make_unique<StndlPluginFrameWnd>(holder.get());
    mainWindow->setBoundsConstrained(
        StndlPluginFrameWnd::initialBounds(mainWindow->getWidth(), mainWindow->getHeight(), settings));
    mainWindow->setVisible(true);
}

void StndlPluginApp::storeWindowPosition()
{
    if (mainWindow == nullptr || holder == nullptr || holder->getSettings() == nullptr)
        return;
    // Not stored while full screen: the next start would open at the screen's corner.
    if (mainWindow->isFullScreen() || mainWindow->isMinimised())
        return;
    auto* settings = holder->getSettings();
    settings->setValue(StndlPluginFrameWnd::windowXKey, mainWindow->getX());
    settings->setValue(StndlPluginFrameWnd::windowYKey, mainWindow->getY());
}

void StndlPluginApp::shutdown()
{
    // The order matters. Storing the position needs both window and holder; the window goes first
    // because its editor refers to the holder's processor; the holder's destructor puts the device
    // set-up and processor state into the settings, so the file is saved only after it.
    storeWindowPosition();
    mainWindow.reset();
    if (holder != nullptr)
        holder->stopAudio();
    holder.reset();
    appProperties.saveIfNeeded();
}

void StndlPluginApp::systemRequestedQuit()
{
    // True when something modal was open. Those windows need the message loop to close, so the
    // request is repeated after 100 ms, and again until none is left. The application is looked up
    // anew because it may have gone by then.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay(100, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }
    if (mainWindow != nullptr)
        mainWindow->closeButtonPressed();
    else
        quit();
}
}

// The stand-alone build's entry point: JUCE's stand-alone wrapper creates this application in
// place of its own.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new cmn::StndlPluginApp();
}
