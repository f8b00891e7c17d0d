#pragma once

#include "editor/framework/ThemeColour.h"
#include "look/BvLook.h"
#include "editor/framework/PluginPanels.h"
#include "processor/EditorDialogs.h"
#include "processor/EditorView.h"
#include "processor/PresetListHost.h"
#include "state/OnlineUtils.h"
#include "state/PluginLatestVersionChecker.h"
#include "state/SettingsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace cmn
{
class PluginProcessor;
class PluginPresetManager;
class PluginSidePanel;
class PluginToolbar;
class PluginStatusBar;
class PointerReleaseWatch;
class RenderManager;
class PluginRightPanel;
class PresetQuestionDialogs;

// Floating tool windows, hidden whenever the editor rebuilds its view.
class IFloatingWindow
{
public:
    virtual ~IFloatingWindow() = default;
};

// A resizer whose drags are applied at most once per period; the last drag of a burst is applied
// when the period ends, so the final size is never lost.
template <typename Resizer, int periodMs = 90>
class MouseRateReducedComponent
    : public Resizer
    , private juce::Timer
{
public:
    using Resizer::Resizer;

    void mouseDrag(const juce::MouseEvent& e) override
    {
        if (! ready)
        {
            pendingDrag.emplace(e);
            return;
        }
        ready = false;
        pendingDrag.reset();
        Resizer::mouseDrag(e);
        startTimer(periodMs);
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        flushPendingDrag();
        Resizer::mouseUp(e);
    }

private:
    void timerCallback() override
    {
        stopTimer();
        ready = true;
        flushPendingDrag();
    }

    void flushPendingDrag()
    {
        if (! pendingDrag)
            return;
        const auto e = *pendingDrag;
        pendingDrag.reset();
        Resizer::mouseDrag(e);
    }

    bool ready = true;
    std::optional<juce::MouseEvent> pendingDrag;
};

// The framework's editor base. The control panel is drawn at one scale factor and everything else
// is laid out in unscaled pixels around it: the editor is always control panel x scale plus a
// fixed number of pixels for the bars, the aspect ratio is fixed accordingly, and the scale lives
// in the processor (and from there in the settings document as "view_scale").
class PluginEditor
    : public juce::AudioProcessorEditor
    , public juce::ActionBroadcaster
    , public juce::ListBoxModel
    , public PluginLatestVersionChecker::Listener
    , public juce::FileDragAndDropTarget
    , public SettingsFile::Listener
    , public IPresetListHost
    , public IEditorView
    , public IEditorDialogs
{
public:
    class MainMenuHeader;
    class MainMenuContent;

    static constexpr int barHeight = 32;
    static constexpr int preBuildMinWidth = 800, preBuildMinHeight = 600;

    struct MainMenuItem
    {
        juce::String text;
        std::function<void()> action;
    };

    using BoundsCheck = std::function<bool(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
        const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft, bool stretchingBottom,
        bool stretchingRight)>;

    class EditorBoundsConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit EditorBoundsConstrainer(PluginEditor& editor) : editor(editor) {}
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
            const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft, bool stretchingBottom,
            bool stretchingRight) override;

    private:
        PluginEditor& editor;
    };

    explicit PluginEditor(PluginProcessor& processor);
    ~PluginEditor() override;

    PluginProcessor& getPluginProcessor() const { return pluginProcessor; }

    // IEditorView: builds the main panel and the control panel and sizes the editor to them.
    void initialiseView() override;
    void setViewScale(float scale);
    static void setViewScaleAsync(juce::Component* editorComponent, float scale);
    void applySizeLimits();
    bool constrainBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
        const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft, bool stretchingBottom,
        bool stretchingRight);
    void createResizer();
    void buildDefaultView();
    void switchToViewMode1();
    juce::Point<float> controlPanelPositionAt(juce::Point<int> screenPosition) const;

    // Services: theme, update check, preset stepping.
    // Shows the named theme (the first built-in one when there is none of that name) with the
    // settings' default font; unless forced, nothing happens when that theme shows already.
    void applyTheme(const juce::String& themeName, bool force);
    // "Check for latest update...": the reachability test off the message thread, then the
    // version check; a request while one runs does nothing.
    void checkForUpdate();
    bool isUpdateCheckRunning() const;
    // Tests give the editor a checker of their own (the view builds one from the settings).
    void replaceUpdateChecker(std::unique_ptr<PluginLatestVersionChecker> checker);
    // Keeps a software-painted component off the OpenGL-drawn ones: excludes from g (in self's
    // coordinates) every visible, showing renderer among the descendants of root's children.
    static void excludeRendererAreas(juce::Component& root, juce::Graphics& g, juce::Component* self);
    bool canSelectNextPreset();
    bool canSelectPreviousPreset();
    void selectNextPreset();
    void selectPreviousPreset();

    // The scale a stored one is clamped to before it sizes the editor: no smaller than the size
    // limits allow, at most 4; not finite gives 1.
    static float clampViewScale(
        float scale, int panelWidth, int panelHeight, int extraHeight, int minWidth, int minHeight);

    // Pixels of bars and strip above and below the scaled control panel.
    int getExtraHeight() const;

    // Product hooks.
    virtual int getMenuLogoResourceId();
    virtual juce::Point<int> getDefaultSize();
    virtual void getSizeLimits(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight);
    virtual std::unique_ptr<PluginPanel> createDefaultMainPanel();
    virtual std::unique_ptr<PluginControlPanel> createDefaultControlPanel() = 0;
    virtual std::unique_ptr<PluginPanel> createMainPanel();
    virtual std::unique_ptr<PluginControlPanel> createControlPanel();
    virtual std::vector<MainMenuItem>& getMenuItems() { return menuItems; }
    virtual void placeMainPanel(juce::Rectangle<int> area);
    virtual void onControlPanelDrag(juce::Point<int>) {}
    virtual void placeControlPanel();

    // Drawn first by every control panel; true means the panel draws nothing else.
    std::function<bool(juce::Graphics&, const juce::Rectangle<int>&)> onPaintControlPanel;

    PluginPanel* getMainPanel() const { return mainPanel.get(); }
    PluginControlPanel* getControlPanel() const { return controlPanel.get(); }
    PluginToolbar& getToolbar() const { return *toolbar; }
    PluginStatusBar& getStatusBar() const { return *statusBar; }
    // Draws the level bars (and other renderers) of the editor's controls.
    RenderManager& getRenderManager() const { return *renderManager; }
    const PointerReleaseWatch& getPointerReleaseWatch() const { return *releaseWatch; }
    PluginRightPanel& getRightPanel() const { return *rightPanel; }
    // The main menu's panel, sliding in from the left.
    PluginSidePanel& getSidePanel() const { return *sidePanel; }
    MainMenuContent& getMenuContent() const { return *menuContent; }
    const juce::Font& getMenuFont() const noexcept { return menuFont; }
    PluginPresetManager* getPresetManager() const { return presetManager.get(); }
    // The preset manager's questions; the preset UI installs its dialog contents here.
    PresetQuestionDialogs& getPresetDialogs() const { return *presetDialogs; }
    // Made with the first view; started only from the main menu.
    PluginLatestVersionChecker* getUpdateChecker() const { return updateChecker.get(); }
    EditorBoundsConstrainer& getBoundsConstrainer() { return boundsConstrainer; }
    juce::Component* getCornerResizer() const { return cornerResizer.get(); }
    bool isViewBuilt() const { return viewBuilt; }

    // Held by an in-editor dialog while it has enlarged the editor.
    bool dialogResizeFlag = false;

    // juce::Component
    void resized() override;
    void paint(juce::Graphics& g) override;
    void parentHierarchyChanged() override;
    void broughtToFront() override;
    void visibilityChanged() override;
    void parentSizeChanged() override;

    // IPresetListHost
    void rescanPresets() override;
    // SettingsFile::Listener
    void settingChanged(const juce::String& name, const juce::var& value) override;
    // IEditorDialogs: the processor's messages and dialogs, inside this editor.
    void showDialogContent(const juce::String& title, juce::Component* content, bool showDismissButton,
        bool closeOnOutsideClick, float dimAlpha) override;
    void askOkCancel(const juce::String& text, juce::ModalComponentManager::Callback* callback,
        const juce::String& okButtonText) override;
    void showMessage(const juce::String& text, juce::ModalComponentManager::Callback* callback,
        const juce::String& buttonText) override;
    // juce::ListBoxModel: the main menu's rows.
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged(int lastRowSelected) override;
    juce::MouseCursor getMouseCursorForRow(int row) override;
    // PluginLatestVersionChecker::Listener: the finished check's report.
    void versionCheckFinished(PluginLatestVersionChecker& checker) override;
    // juce::FileDragAndDropTarget: preset files dropped on the editor are imported.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

private:
    void relayout();
    // Layout step one: the editor's size follows the scale.
    void followScale();
    void hideFloatingWindows();
    void updateStatusBarVisibility();
    void cancelModalComponentsInside();
    bool isStandalone() const;
    // The render manager draws into the editor only while it is showing.
    void updateRenderAttachment();
    void buildMenu();
    void runMenuAction(std::function<void(PluginEditor&)> action);
    bool findCurrentPresetNumber(int& number);

    PluginProcessor& pluginProcessor;
    // First made, last gone: the controls registered with it go before it.
    std::unique_ptr<RenderManager> renderManager;
    std::unique_ptr<PointerReleaseWatch> releaseWatch;
    bool layoutGuard = false;
    bool limitsGuard = false;
    bool viewBuilt = false;

    std::shared_ptr<BvLook> sharedLook;
    EditorBoundsConstrainer boundsConstrainer { *this };
    BoundsCheck boundsCheckHook;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::vector<MainMenuItem> menuItems;
    juce::Font menuFont;
    std::unique_ptr<PluginSidePanel> sidePanel;
    MainMenuContent* menuContent = nullptr; // owned by the side panel
    std::unique_ptr<PluginToolbar> toolbar;
    std::unique_ptr<PluginStatusBar> statusBar;
    std::unique_ptr<PluginRightPanel> rightPanel;
    std::unique_ptr<PluginPresetManager> presetManager;
    std::unique_ptr<PresetQuestionDialogs> presetDialogs;
    std::unique_ptr<OnlineUtils::AsyncCheck> reachabilityCheck;
    std::unique_ptr<PluginPanel> mainPanel;
    std::unique_ptr<PluginControlPanel> controlPanel;
    std::unique_ptr<MouseRateReducedComponent<juce::ResizableCornerComponent>> cornerResizer;
    std::unique_ptr<MouseRateReducedComponent<juce::ResizableBorderComponent>> borderResizer;
    std::unique_ptr<PluginLatestVersionChecker> updateChecker;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PluginEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginEditor)
};
}
