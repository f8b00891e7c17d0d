// What the editor answers from outside its frame: theme changes, the update check and its
// report, dropped preset files, preset stepping, and the processor's messages.
#include "editor/framework/FullClientDialog.h"
#include "editor/framework/PluginEditor.h"
#include "look/IRenderer.h"
#include "processor/AppAdapter.h"
#include "processor/PluginProcessor.h"
#include "state/PluginLatestVersionUserDialog.h"
#include "state/UpdateSettings.h"
#include "state/presets/PluginPresetManager.h"
#include "theme/ThemeColours.h"

namespace cmn
{
// Switches the shared look to the named theme and tells the whole component tree. A name without a
// valid tree falls back to the first built-in theme.
void PluginEditor::applyTheme(const juce::String& themeName, bool force)
{
    auto settings = SettingsFile::getSharedInstance();
    const auto current = settings->getThemeTree(currentThemeName());
    auto requested = settings->getThemeTree(themeName);
    if (! requested.isValid())
        requested = settings->getThemeTree(builtInThemeNames()[0]);

    // Equal content counts as the same theme even when the trees are separate objects, which saves
    // a full look change. The force flag skips this test.
    if (! force && current.isValid() && (current == requested || current.isEquivalentTo(requested)))
        return;

    if (sharedLook != nullptr)
        BvLook::applyThemeTree(*sharedLook, requested);
    BvLook::applyDefaultFont(settings->getString("default_font"));
    // This reaches every child component, so those that build something from the theme, such as
    // the preset combo, rebuild it now. The theme and font must therefore be applied beforehand.
    sendLookAndFeelChange();
    repaint();
}

void PluginEditor::settingChanged(const juce::String& name, const juce::var& value)
{
    if (name == "theme_name")
    {
        applyTheme(value.toString(), false);
    }
    else if (name == "default_font")
    {
        // The theme stays; only the typeface changes.
        BvLook::applyDefaultFont(value.toString());
        sendLookAndFeelChange();
        repaint();
    }
}

//==============================================================================
bool PluginEditor::isUpdateCheckRunning() const
{
    // A check has two stages, the reachability probe and then the version request, and either one
    // counts as running.
    return (reachabilityCheck != nullptr && reachabilityCheck->isRunning())
           || (updateChecker != nullptr && updateChecker->isCheckInProgress());
}

// The probe goes together with the old checker, so isUpdateCheckRunning afterwards reflects the
// new checker alone. Passing null turns update checks off, since checkForUpdate then returns at
// once.
void PluginEditor::replaceUpdateChecker(std::unique_ptr<PluginLatestVersionChecker> checker)
{
    reachabilityCheck.reset();
    updateChecker = std::move(checker);
}

// Probes the network first and starts the version check only if the probe succeeds. The result
// arrives in versionCheckFinished, because the editor registers itself as listener. A request made
// while either stage runs is ignored.
void PluginEditor::checkForUpdate()
{
    if (updateChecker == nullptr || isUpdateCheckRunning())
        return;

    // The probes take seconds; they run on a thread of their own so the host's interface never
    // freezes, and the answer comes back here.
    reachabilityCheck
        = std::make_unique<OnlineUtils::AsyncCheck>(reachabilityProbesFromSettings(*SettingsFile::getSharedInstance()));
    juce::Component::SafePointer<PluginEditor> safeThis(this);
    reachabilityCheck->start([safeThis](bool online) {
        auto* editor = safeThis.getComponent();
        // Both were present when the probe started, but the editor may have closed or the checker
        // been removed while it ran.
        if (editor == nullptr || editor->updateChecker == nullptr)
            return;
        if (! online)
        {
            FullClientDialog::showMessage(editor, PluginLatestVersionChecker::noInternetMessage(), nullptr, "Okay");
            return;
        }
        // Asked again because the checker may have been started by another route during the probe.
        if (! editor->updateChecker->isCheckInProgress())
            editor->updateChecker->addListenerAndStart(editor);
    });
}

// Offers the new version only when the check finished and found one. Every other outcome,
// including being up to date, becomes a plain message.
void PluginEditor::versionCheckFinished(PluginLatestVersionChecker& checker)
{
    const auto product = IAppAdapter::getInstance()->getProductName();
    if (checker.isFinished() && checker.getOutcome() == PluginLatestVersionChecker::Outcome::updateAvailable)
    {
        PluginLatestVersionUserDialog::showNewVersionDialog(
            checker, checker.getLatestVersion(), product, checker.getReleaseNotes());
        return;
    }
    // A failed check says so rather than claiming the version is current.
    FullClientDialog::showInfo(
        this, PluginLatestVersionChecker::messageForOutcome(checker.getOutcome(), product), "Okay");
}

//==============================================================================
bool PluginEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    return presetManager != nullptr && presetManager->isPresetFileList(files);
}

void PluginEditor::filesDropped(const juce::StringArray& files, int, int)
{
    if (presetManager != nullptr)
        presetManager->importPresetFiles(files);
}

// Looks up the processor's current preset by uid and gives its item id. The number is written only
// on success, so callers must test the result before using it. Success also implies that
// presetManager is not null, which the callers below rely on.
bool PluginEditor::findCurrentPresetNumber(int& number)
{
    if (presetManager == nullptr)
        return false;
    PluginPresetManager::PresetInfo info;
    if (! presetManager->findPresetByUid(pluginProcessor.getCurrentPresetUid(), info))
        return false;
    number = info.itemId;
    return true;
}

// Item ids are treated as running from 1 to the preset count. With 10 presets, number 9 has a next
// one and number 10 does not.
bool PluginEditor::canSelectNextPreset()
{
    int n = 0;
    return findCurrentPresetNumber(n) && n < presetManager->getPresetCount();
}

bool PluginEditor::canSelectPreviousPreset()
{
    int n = 0;
    return findCurrentPresetNumber(n) && n > 1;
}

// Repeats the test of canSelectNextPreset, so a call at the last preset or with no known preset
// does nothing. Stepping does not wrap round to the first.
void PluginEditor::selectNextPreset()
{
    int n = 0;
    if (findCurrentPresetNumber(n) && n < presetManager->getPresetCount())
        presetManager->selectPreset(n + 1);
}

void PluginEditor::selectPreviousPreset()
{
    int n = 0;
    if (findCurrentPresetNumber(n) && n > 1)
        presetManager->selectPreset(n - 1);
}

//==============================================================================
namespace
{
// Walks all descendants and cuts each showing renderer's area out of the clip, so that self does
// not paint over it. Self is not excluded, but its children are still visited.
void excludeRenderersBelow(juce::Component& parent, juce::Graphics& g, juce::Component* self)
{
    for (auto* child : parent.getChildren())
    {
        // The area is converted into self's coordinates because the graphics context is taken to
        // be self's. This also covers renderers nested at any depth or under a transform.
        if (child != self && dynamic_cast<IRenderer*>(child) != nullptr && child->isVisible() && child->isShowing())
            g.excludeClipRegion(self->getLocalArea(child, child->getLocalBounds()));
        excludeRenderersBelow(*child, g, self);
    }
}
}

void PluginEditor::excludeRendererAreas(juce::Component& root, juce::Graphics& g, juce::Component* self)
{
    if (self == nullptr)
        return;
    // The root's own children are the frame and the panels, never renderers to keep clear of.
    for (auto* child : root.getChildren())
        excludeRenderersBelow(*child, g, self);
}

//==============================================================================
void PluginEditor::showDialogContent(const juce::String& title, juce::Component* content, bool showDismissButton,
    bool closeOnOutsideClick, float dimAlpha)
{
    // This and the two methods below pass the editor as the dialog's owner, so callers need not
    // know the dialog class.
    FullClientDialog::show(this, title, content, showDismissButton, closeOnOutsideClick, dimAlpha);
}

void PluginEditor::askOkCancel(
    const juce::String& text, juce::ModalComponentManager::Callback* callback, const juce::String& okButtonText)
{
    FullClientDialog::askOkCancel(this, text, callback, okButtonText);
}

void PluginEditor::showMessage(
    const juce::String& text, juce::ModalComponentManager::Callback* callback, const juce::String& buttonText)
{
    FullClientDialog::showMessage(this, text, callback, buttonText);
}
}
