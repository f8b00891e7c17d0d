/*
 * Builds the plug-in window and keeps its size, the control panel's scale and the stored view
 * scale in step. The constructor makes the frame of bars, side parts and preset handling;
 * initialiseView or buildDefaultView then adds the panels and the size limits. Drags go through
 * constrainBounds, and other size changes reach resized, where followScale turns a foreign size
 * into a scale. The bars and the panel's extra height do not scale, so each calculation takes them
 * off first. layoutGuard marks sizes the editor sets itself, which must not be read back as a wish
 * for a new scale.
 */
#include "editor/framework/PluginEditor.h"

#include "editor/framework/CompactView.h"
#include "editor/framework/PluginPresetCombo.h"
#include "editor/framework/PresetQuestionDialogs.h"
#include "editor/framework/FullClientDialog.h"
#include "editor/framework/PluginRightPanel.h"
#include "editor/framework/PluginSidePanel.h"
#include "editor/framework/PluginStatusBar.h"
#include "editor/framework/PluginToolbar.h"
#include "editor/framework/PointerReleaseWatch.h"
#include "look/RenderManager.h"
#include "processor/AppAdapter.h"
#include "processor/PluginProcessor.h"
#include "state/PluginLatestVersionChecker.h"
#include "state/UpdateSettings.h"
#include "state/presets/PluginPresetManager.h"
#include "theme/ThemeColours.h"

#include <cmath>

namespace cmn
{
namespace
{
// The preset questions as the editor's own dialogs and message boxes.
PresetQuestionDialogs::Presenter inEditorDialogPresenter()
{
    PresetQuestionDialogs::Presenter presenter;
    presenter.showContent
        = [](juce::Component& editor, const juce::String& title, std::unique_ptr<juce::Component> content,
              PresetQuestionDialogs::Options options) -> juce::Component* {
        // release() hands the content over to the dialog; the caller gets back a plain pointer
        // that owns nothing.
        return FullClientDialog::show(
            &editor, title, content.release(), options.showDismissButton, options.closeOnOutsideClick, options.dimAlpha)
            .getComponent();
    };
    presenter.makeMessageBox = [](const juce::String& text, const juce::String& glyph,
                                   const std::vector<PresetQuestionDialogs::MessageBoxButton>& buttons,
                                   std::function<void(int)> onResult) -> std::unique_ptr<juce::Component> {
        std::vector<MessageBoxButtonSpec> specs;
        for (const auto& button : buttons)
            specs.push_back({ button.text, button.result });
        auto box = std::make_unique<FullClientDialog::MessageBox>(text, std::move(specs), glyph);
        // The handler moves into the modal callback, since it has to outlive this call; an empty
        // one is tolerated.
        box->setCallback(juce::ModalCallbackFunction::create([onResult = std::move(onResult)](int result) {
            if (onResult)
                onResult(result);
        }));
        return box;
    };
    return presenter;
}

// The margins JUCE's constrainer keeps on screen, applied as it applies them.
void applyOnScreenMargins(const juce::ComponentBoundsConstrainer& c, juce::Rectangle<int>& bounds,
    const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right)
{
    if (const auto minOffTop = c.getMinimumWhenOffTheTop(); minOffTop > 0)
    {
        // With limits starting at 0, a minimum of 50 and a height of 600, the top may go up to
        // -550, which leaves 50 pixels in view. If the minimum exceeds the height, the limit is 0
        // and the whole height stays in.
        const int limit = limits.getY() + juce::jmin(minOffTop - bounds.getHeight(), 0);
        if (bounds.getY() < limit)
        {
            // A dragged edge is cut off at the limit and changes the size; otherwise the window is
            // moved and keeps its size. The other three sides work alike.
            if (top)
                bounds.setTop(limits.getY());
            else
                bounds.setY(limit);
        }
    }
    if (const auto minOffLeft = c.getMinimumWhenOffTheLeft(); minOffLeft > 0)
    {
        const int limit = limits.getX() + juce::jmin(minOffLeft - bounds.getWidth(), 0);
        if (bounds.getX() < limit)
        {
            if (left)
                bounds.setLeft(limits.getX());
            else
                bounds.setX(limit);
        }
    }
    if (const auto minOffBottom = c.getMinimumWhenOffTheBottom(); minOffBottom > 0)
    {
        // With a bottom limit of 1080 and a minimum of 50, the top edge may go down to 1030.
        const int limit = limits.getBottom() - juce::jmin(minOffBottom, bounds.getHeight());
        if (bounds.getY() > limit)
        {
            if (bottom)
                bounds.setBottom(limits.getBottom());
            else
                bounds.setY(limit);
        }
    }
    if (const auto minOffRight = c.getMinimumWhenOffTheRight(); minOffRight > 0)
    {
        const int limit = limits.getRight() - juce::jmin(minOffRight, bounds.getWidth());
        if (bounds.getX() > limit)
        {
            if (right)
                bounds.setRight(limits.getRight());
            else
                bounds.setX(limit);
        }
    }
}

// Panel sizes are divisors in the scale calculations, so callers test this before they divide.
bool hasUsablePanel(const PluginControlPanel* panel)
{
    return panel != nullptr && panel->getWidth() > 0 && panel->getHeight() > 0;
}
}

void PluginEditor::EditorBoundsConstrainer::checkBounds(juce::Rectangle<int>& bounds,
    const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits, bool top, bool left, bool bottom,
    bool right)
{
    // A hook that returns true has settled the bounds. Without a hook, or when it returns false,
    // JUCE's own rules apply.
    if (editor.boundsCheckHook && editor.boundsCheckHook(bounds, previous, limits, top, left, bottom, right))
        return;
    juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
}

PluginEditor::PluginEditor(PluginProcessor& processorToUse)
    : juce::AudioProcessorEditor(processorToUse)
    , pluginProcessor(processorToUse)
    , renderManager(std::make_unique<RenderManager>())
    , releaseWatch(std::make_unique<PointerReleaseWatch>(*this))
{
    // Only the meters move on their own: frames follow them and the software layer's repaints.
    renderManager->setFramesOnlyWhenRequested(true);
    // Provisional limits, replaced when one of the view builders runs.
    boundsConstrainer.setSizeLimits(preBuildMinWidth, preBuildMinHeight, 10000, 10000);
    setConstrainer(&boundsConstrainer);
    // The host may resize the editor, but JUCE's corner stays off because createResizer adds one.
    setResizable(true, false);

    IAppAdapter::getInstance(); // exists from here on

    sharedLook = BvLook::acquireSharedLook();
    // Also set as the default, so components outside the editor's hierarchy draw with the same
    // look.
    juce::LookAndFeel::setDefaultLookAndFeel(sharedLook.get());
    setLookAndFeel(sharedLook.get());

    auto settings = SettingsFile::getSharedInstance();
    auto themeName = settings->getString("theme_name");
    // A theme name that no longer resolves is replaced by the first built-in one and saved, so the
    // next editor starts from a valid name.
    if (! settings->getThemeTree(themeName).isValid())
    {
        themeName = builtInThemeNames()[0];
        settings->setProperty("theme_name", themeName);
        settings->save();
    }
    applyTheme(themeName, true);

    tooltipWindow = std::make_unique<juce::TooltipWindow>(this);
    if (dynamic_cast<BvLook*>(&tooltipWindow->getLookAndFeel()) != nullptr)
        tooltipWindow->setOpaque(false);

    buildMenu();

    toolbar = std::make_unique<PluginToolbar>(*this);
    addAndMakeVisible(*toolbar);
    statusBar = std::make_unique<PluginStatusBar>(this);
    addAndMakeVisible(*statusBar);
    rightPanel = std::make_unique<PluginRightPanel>(*this);
    // Added without being shown; resized takes no width off for it until it becomes visible.
    addChildComponent(*rightPanel);

    // The dialogs come before the manager, which receives a plain pointer to them, and the toolbar
    // must already exist because its combo becomes the manager's view.
    presetDialogs = std::make_unique<PresetQuestionDialogs>(*this, inEditorDialogPresenter());
    presetManager = std::make_unique<PluginPresetManager>(pluginProcessor, nullptr, presetDialogs.get());
    toolbar->attachPresetManager(*presetManager);
    presetManager->setView(toolbar->getPresetCombo());
    // Listening starts last, when the parts built above exist.
    settings->addListener(this);
}

PluginEditor::~PluginEditor()
{
    // The GL context closes before any of its renderers go.
    releaseWatch->stop();
    renderManager->detach();
    SettingsFile::getSharedInstance()->removeListener(this);
    reachabilityCheck.reset();
    cancelModalComponentsInside();
    // Dialog contents may refer to the editor: they go now, not when the modal state ends.
    FullClientDialog::closeAllNow(*this);
    closeChildDialogs(*this);
    // Stores the parameters while the editor is still taking itself apart in order, before its
    // panels go.
    pluginProcessor.storeParametersInActiveSlot();
    tooltipWindow.reset();
    setLookAndFeel(nullptr);

    // The hook captures this editor and the constrainer is one of its members, so both are
    // disconnected before the members they use are destroyed.
    boundsCheckHook = nullptr;
    setConstrainer(nullptr);
    cornerResizer.reset();
    borderResizer.reset();
    updateChecker.reset();
    statusBar.reset();
    controlPanel.reset();
    mainPanel.reset();
    menuItems.clear();
    if (presetManager != nullptr)
    {
        // The manager still points at the toolbar's combo and at the dialogs. It is cut off from
        // both here because the toolbar is destroyed before it.
        presetManager->setView(nullptr);
        presetManager->setDialogs(nullptr);
    }
    toolbar.reset();
    rightPanel.reset();
    menuContent = nullptr;
    sidePanel.reset();
    presetManager.reset();
    presetDialogs.reset();

    // Last: the panels above drew with it. When this was its last owner the desktop falls back to
    // JUCE's own look (it keeps only a weak reference).
    sharedLook.reset();
}

void PluginEditor::cancelModalComponentsInside()
{
    // JUCE is linked into each plug-in module on its own: the modal stack may hold another
    // instance's dialogs, which are not ours to close.
    auto& modal = *juce::ModalComponentManager::getInstance();
    // The matches are collected first because ending one modal state can change the stack, or
    // delete another dialog. A SafePointer to a deleted one reads as null and is skipped.
    juce::Array<juce::Component::SafePointer<juce::Component>> ours;
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* c = modal.getModalComponent(i); c == this || isParentOf(c))
            ours.add(c);
    for (auto& c : ours)
        if (c != nullptr)
            c->exitModalState(0);
}

bool PluginEditor::isStandalone() const
{
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}

int PluginEditor::getMenuLogoResourceId()
{
    return IAppAdapter::getInstance()->getLogoResourceId();
}

juce::Point<int> PluginEditor::getDefaultSize()
{
    return { 1024, 800 };
}

void PluginEditor::getSizeLimits(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight)
{
    maxWidth = 10000;
    maxHeight = 10000;
    // Without a control panel fixed minimums apply. With a panel of 800 x 300 the minimum is 920
    // wide, and 500 high inside a host or 600 where a JUCE application object exists.
    if (controlPanel == nullptr)
    {
        minWidth = 1024;
        minHeight = 600;
        return;
    }
    minWidth = controlPanel->getWidth() + 120;
    minHeight = juce::JUCEApplicationBase::getInstance() != nullptr ? 600 : controlPanel->getHeight() + 200;
}

std::unique_ptr<PluginPanel> PluginEditor::createDefaultMainPanel()
{
    return std::make_unique<PluginPanel>(this);
}

std::unique_ptr<PluginPanel> PluginEditor::createMainPanel()
{
    return std::make_unique<CompactViewMainPanel>(this);
}

std::unique_ptr<PluginControlPanel> PluginEditor::createControlPanel()
{
    return std::make_unique<PluginControlPanelCompact>(this, 0.5f);
}

void PluginEditor::placeMainPanel(juce::Rectangle<int> area)
{
    if (mainPanel != nullptr)
        mainPanel->setBounds(area);
}

void PluginEditor::placeControlPanel()
{
    if (controlPanel == nullptr)
        return;
    const auto area = mainPanel != nullptr ? mainPanel->getBounds() : getLocalBounds();
    const auto w = controlPanel->getWidth();
    const auto h = controlPanel->getHeight();
    // The stored position is a fraction that names the panel's centre: 0.5 in an area 1000 wide
    // puts a panel of 200 at 400 from the left.
    auto x = area.getX() + juce::roundToInt(area.getWidth() * pluginProcessor.getControlPanelX()) - w / 2;
    auto y = area.getY() + juce::roundToInt(area.getHeight() * pluginProcessor.getControlPanelY()) - h / 2;
    // The far edge is applied last, so a panel larger than the area lines up with the right and
    // bottom edges and overhangs at the left and top.
    x = juce::jmin(juce::jmax(x, area.getX()), area.getRight() - w);
    y = juce::jmin(juce::jmax(y, area.getY()), area.getBottom() - h);
    controlPanel->setTopLeftPosition(x, y);
}

juce::Point<float> PluginEditor::controlPanelPositionAt(juce::Point<int> screenPosition) const
{
    if (controlPanel == nullptr)
        return {};
    // Measures against the same area as placeControlPanel, so a fraction returned here puts the
    // panel's centre back under the point, as far as the clamping there allows.
    const juce::Component& reference = mainPanel != nullptr ? static_cast<const juce::Component&>(*mainPanel) : *this;
    if (reference.getWidth() <= 0 || reference.getHeight() <= 0)
        return {};
    const auto local = reference.getLocalPoint(nullptr, screenPosition).toFloat();
    return { juce::jlimit(0.0f, 1.0f, local.x / static_cast<float>(reference.getWidth())),
        juce::jlimit(0.0f, 1.0f, local.y / static_cast<float>(reference.getHeight())) };
}

int PluginEditor::getExtraHeight() const
{
    // The height that stays the same at any scale. Hidden bars do not count, so visibility must be
    // settled before sizes are computed from this.
    return (toolbar != nullptr && toolbar->isVisible() ? barHeight : 0)
           + (statusBar != nullptr && statusBar->isVisible() ? barHeight : 0)
           + (controlPanel != nullptr ? controlPanel->getExtraHeight() : 0);
}

float PluginEditor::clampViewScale(
    float scale, int panelWidth, int panelHeight, int extraHeight, int minWidth, int minHeight)
{
    // A NaN or infinite scale would pass through the limits below unusably, so it becomes 1.
    if (! std::isfinite(scale))
        return 1.0f;
    if (panelWidth <= 0 || panelHeight <= 0)
        return scale;
    // For a panel of 1000 x 500, 60 extra and a minimum of 900 x 150, the width asks for 0.9 and
    // the height for 0.18. The lowest scale is then 0.9, and a stored 0.5 becomes 0.9.
    const auto lowest = juce::jmax(static_cast<float>(minWidth) / static_cast<float>(panelWidth),
        static_cast<float>(minHeight - extraHeight) / static_cast<float>(panelHeight));
    // A panel 200 wide with a minimum of 900 would need 4.5; the inner jmin keeps the lower limit
    // from passing the upper one.
    return juce::jlimit(juce::jmin(lowest, 4.0f), 4.0f, scale);
}

void PluginEditor::hideFloatingWindows()
{
    for (auto* child : getChildren())
        if (dynamic_cast<IFloatingWindow*>(child) != nullptr)
            child->setVisible(false);
    // Floating windows can also hang on the top-level window, beside the editor and not inside it.
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        for (auto* child : top->getChildren())
            if (dynamic_cast<IFloatingWindow*>(child) != nullptr)
                child->setVisible(false);
}

void PluginEditor::updateStatusBarVisibility()
{
    statusBar->setVisible(controlPanel == nullptr || controlPanel->showsStatusBar());
}

void PluginEditor::initialiseView()
{
    // While this is false, resized does not store the editor size, so steps in between leave no
    // trace.
    viewBuilt = false;
    hideFloatingWindows();

    if (auto panel = createMainPanel())
    {
        // The new main panel is initialised before it takes the old one's place, while the control
        // panel below is stored first and initialised afterwards.
        panel->initialise();
        mainPanel = std::move(panel);
        addAndMakeVisible(*mainPanel);
        // Kept at the back so that the control panel lies over it.
        mainPanel->toBack();
    }
    else
    {
        mainPanel.reset();
    }
    if (auto panel = createControlPanel())
    {
        controlPanel = std::move(panel);
        controlPanel->initialise();
        addAndMakeVisible(*controlPanel);
    }
    else
    {
        controlPanel.reset();
    }

    // Comes before the limits because getExtraHeight counts the status bar only when it is
    // visible.
    updateStatusBarVisibility();
    applySizeLimits();

    // Made once and kept when the view is rebuilt later.
    if (updateChecker == nullptr)
        updateChecker = std::make_unique<PluginLatestVersionChecker>(
            updateRequestUrlFromSettings(*SettingsFile::getSharedInstance()));

    viewBuilt = true;
    // Called outright because setSize triggers no layout when the size is unchanged, and
    // applySizeLimits returns early without a usable panel.
    resized();
    repaint();
}

void PluginEditor::buildDefaultView()
{
    viewBuilt = false;
    hideFloatingWindows();
    mainPanel = createDefaultMainPanel();
    if (mainPanel != nullptr)
    {
        mainPanel->initialise();
        addAndMakeVisible(*mainPanel);
        mainPanel->toBack();
    }
    controlPanel = createDefaultControlPanel();
    if (controlPanel != nullptr)
    {
        controlPanel->initialise();
        addAndMakeVisible(*controlPanel);
    }
    updateStatusBarVisibility();

    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    getSizeLimits(minW, minH, maxW, maxH);
    // Panels may report a maximum below their minimum; the jmax keeps each pair in order, as
    // jlimit below also requires.
    boundsConstrainer.setSizeLimits(minW, minH, juce::jmax(minW, maxW), juce::jmax(minH, maxH));
    // This view sizes freely: a ratio of 0 means none is fixed, and without the hook drags follow
    // JUCE's rules.
    boundsConstrainer.setFixedAspectRatio(0.0);
    boundsCheckHook = nullptr;
    setSize(juce::jlimit(minW, juce::jmax(minW, maxW), pluginProcessor.getEditorWidth()),
        juce::jlimit(minH, juce::jmax(minH, maxH), pluginProcessor.getEditorHeight()));
    createResizer();
    viewBuilt = true;
    resized();
    repaint();
}

void PluginEditor::switchToViewMode1()
{
    // Set before the build, because resized stores a free editor size only in modes of 0 or below.
    pluginProcessor.setViewMode(1);
    initialiseView();
}

void PluginEditor::applySizeLimits()
{
    // A nested call returns at once, and so does one without a panel that has a size to divide by.
    if (limitsGuard || ! hasUsablePanel(controlPanel.get()))
        return;
    const juce::ScopedValueSetter<bool> guard(limitsGuard, true);

    const auto cpW = controlPanel->getWidth();
    const auto cpH = controlPanel->getHeight();
    const auto extra = getExtraHeight();

    // A panel 1000 wide gives 900, one 4000 wide gives 1000. The upper limits match the largest
    // scale, 4, that clampViewScale lets through.
    const auto minW = juce::jmax(cpW / 4, 900);
    const auto minH = 150;
    boundsConstrainer.setSizeLimits(minW, minH, juce::jmax(minW, 4 * cpW), juce::jmax(minH, extra + 4 * cpH));

    // A stored scale below what the limits allow would size the editor under its own minimum.
    const auto stored = pluginProcessor.getViewScale();
    const auto s = clampViewScale(stored, cpW, cpH, extra, minW, minH);
    if (s != stored)
        pluginProcessor.setViewScale(s);

    // The unscaled bars are expressed in panel pixels to get one ratio for the whole window. With
    // a panel of 1000 x 500, 60 extra and scale 1.5, n is 40 and the ratio 1000 / 540, which is
    // that of the 1500 x 810 editor. It holds for this scale only, so followScale works it out
    // again.
    const auto n = juce::roundToInt(static_cast<float>(extra) / s);
    const auto aspect = static_cast<double>(cpW) / static_cast<double>(cpH + n);
    boundsConstrainer.setFixedAspectRatio(aspect > 0.0 ? aspect : 0.0);
    boundsCheckHook = [this](juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool top, bool left, bool bottom,
                          bool right) { return constrainBounds(bounds, previous, limits, top, left, bottom, right); };

    {
        // Keeps resized from treating this size as one that came from outside.
        const juce::ScopedValueSetter<bool> layout(layoutGuard, true);
        // Truncates exactly as sizeAt in followScale does; with different rounding there, this
        // size would look foreign and be corrected.
        setSize(static_cast<int>(static_cast<float>(cpW) * s), extra + static_cast<int>(static_cast<float>(cpH) * s));
    }
    createResizer();
}

bool PluginEditor::constrainBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& old,
    const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right)
{
    const auto& c = boundsConstrainer;
    const auto minW = c.getMinimumWidth(), maxW = c.getMaximumWidth();
    const auto minH = c.getMinimumHeight(), maxH = c.getMaximumHeight();

    // Dragging the left edge keeps the old right edge in place: with that at 1000 and widths of
    // 900 to 4000, the left edge may lie between -3000 and 100.
    if (left)
        bounds.setLeft(juce::jlimit(old.getRight() - maxW, old.getRight() - minW, bounds.getX()));
    else
        bounds.setWidth(juce::jlimit(minW, maxW, bounds.getWidth()));
    if (top)
        bounds.setTop(juce::jlimit(old.getBottom() - maxH, old.getBottom() - minH, bounds.getY()));
    else
        bounds.setHeight(juce::jlimit(minH, maxH, bounds.getHeight()));
    if (bounds.isEmpty())
        return true;

    applyOnScreenMargins(c, bounds, limits, top, left, bottom, right);

    if (c.getFixedAspectRatio() > 0.0 && hasUsablePanel(controlPanel.get()))
    {
        // L is the height that does not scale, and k is the panel scale being sought: width is W *
        // k and height is L + H * k.
        const auto L = getExtraHeight();
        const auto W = static_cast<double>(controlPanel->getWidth());
        const auto H = static_cast<double>(controlPanel->getHeight());
        const bool vertical = top || bottom;
        const bool horizontal = left || right;
        int w = 0, h = 0;
        double k = 1.0;

        if (vertical && ! horizontal)
        {
            // Height leads when just the top or bottom is dragged. With a panel of 1000 x 500 and
            // L 60, a height of 810 gives k = 1.5 and a width of 1500. If that width breaks its
            // limits, the limit sets k and the height is derived anew.
            h = juce::jlimit(minH, maxH, bounds.getHeight());
            k = (h - L) / H;
            w = juce::roundToInt(W * k);
            if (w < minW || w > maxW)
            {
                w = w < minW ? minW : maxW;
                k = w / W;
                h = L + juce::roundToInt(H * k);
            }
        }
        else if (horizontal && ! vertical)
        {
            // The mirror case: a width of 1500 gives k = 1.5 and a height of 60 + 750 = 810,
            // unless a height limit takes over.
            w = juce::jlimit(minW, maxW, bounds.getWidth());
            k = w / W;
            h = L + juce::roundToInt(H * k);
            if (h < minH || h > maxH)
            {
                h = h < minH ? minH : maxH;
                k = (h - L) / H;
                w = juce::roundToInt(W * k);
            }
        }
        else
        {
            // At a corner, or with no edge named, the smaller of the two scales wins, so the panel
            // fits in both directions.
            k = juce::jmin((juce::jlimit(minH, maxH, bounds.getHeight()) - L) / H,
                juce::jlimit(minW, maxW, bounds.getWidth()) / W);
            w = juce::roundToInt(W * k);
            if (w < minW || w > maxW)
            {
                w = w < minW ? minW : maxW;
                k = w / W;
            }
            h = L + juce::roundToInt(H * k);
        }

        auto x = bounds.getX();
        auto y = bounds.getY();
        // Dragging one edge spreads the change on the other axis evenly: growing from 1000 to 1500
        // wide moves x by -250. At a corner the opposite corner stays where it was.
        if (vertical && ! horizontal)
            x = old.getX() + (old.getWidth() - w) / 2;
        else if (horizontal && ! vertical)
            y = old.getY() + (old.getHeight() - h) / 2;
        else
        {
            if (left)
                x = old.getRight() - w;
            if (top)
                y = old.getBottom() - h;
        }
        bounds = { x, y, w, h };
        // Stored during the drag, so the layout that follows finds a scale that already matches
        // the new size.
        pluginProcessor.setViewScale(static_cast<float>(k));
    }
    return ! bounds.isEmpty();
}

void PluginEditor::createResizer()
{
    if (! isStandalone())
    {
        // Made on first need and reused when the view is rebuilt.
        if (cornerResizer == nullptr)
        {
            cornerResizer
                = std::make_unique<MouseRateReducedComponent<juce::ResizableCornerComponent>>(this, &boundsConstrainer);
            cornerResizer->setAlwaysOnTop(true);
            addAndMakeVisible(*cornerResizer);
        }
        cornerResizer->setVisible(true);
    }
    else
    {
        if (borderResizer == nullptr)
        {
            // A child of the editor that resizes the top-level window, since that is what the user
            // drags in the stand-alone build.
            borderResizer = std::make_unique<MouseRateReducedComponent<juce::ResizableBorderComponent>>(
                getTopLevelComponent(), &boundsConstrainer);
            addAndMakeVisible(*borderResizer);
        }
        borderResizer->setVisible(true);
    }
    resized();
}

void PluginEditor::setViewScale(float scale)
{
    // The scale is stored at once but the layout waits for a message, so a control inside the
    // editor can finish its own callback first. The SafePointer covers an editor closed in
    // between.
    pluginProcessor.setViewScale(scale);
    juce::Component::SafePointer<PluginEditor> safeThis(this);
    juce::MessageManager::callAsync([safeThis] {
        if (auto* editor = safeThis.getComponent())
            editor->relayout();
    });
}

void PluginEditor::setViewScaleAsync(juce::Component* editorComponent, float scale)
{
    juce::Component::SafePointer<juce::Component> safeEditor(editorComponent);
    juce::MessageManager::callAsync([safeEditor, scale] {
        // A component that was deleted meanwhile, or is no PluginEditor, is ignored. setViewScale
        // posts once more, so the layout comes a message later still.
        if (auto* editor = dynamic_cast<PluginEditor*>(safeEditor.getComponent()))
            editor->setViewScale(scale);
    });
}

void PluginEditor::relayout()
{
    {
        const juce::ScopedValueSetter<bool> guard(layoutGuard, true);
        // One extra pixel makes the setSize in applySizeLimits a real change even if the scale
        // leads back to the present size. The guard keeps the nudge from being stored as a scale.
        setSize(getWidth() + 1, getHeight() + 1);
    }
    applySizeLimits();
    resized();
}

void PluginEditor::resized()
{
    // Sizes set while the constructor builds the frame come before the frame exists.
    if (toolbar == nullptr || statusBar == nullptr || rightPanel == nullptr)
        return;
    const bool panelUsable = hasUsablePanel(controlPanel.get());
    // Runs only for sizes from outside, such as a host or window resize; it may change the size
    // again before the layout below reads it.
    if (! layoutGuard && ! dialogResizeFlag && panelUsable)
        followScale();

    if (viewBuilt && pluginProcessor.getViewMode() <= 0)
        pluginProcessor.setEditorSize(getWidth(), getHeight());

    auto r = getLocalBounds();
    if (toolbar->isVisible())
    {
        toolbar->setBounds(15, 0, getWidth() - 110, barHeight);
        r.removeFromTop(juce::jmin(barHeight, r.getHeight()));
    }
    if (statusBar->isVisible())
        statusBar->setBounds(r.removeFromBottom(juce::jmin(barHeight, r.getHeight())));

    const auto rightWidth = rightPanel->getWidth();
    // Placed even while hidden, so it has proper bounds when shown; only a visible panel narrows
    // what is left.
    rightPanel->setBounds(r.getRight() - rightWidth, r.getY(), rightWidth, r.getHeight());
    if (rightPanel->isVisible())
        r.removeFromRight(rightWidth);

    placeMainPanel(r);

    if (panelUsable)
    {
        const auto cpW = controlPanel->getWidth();
        const auto cpH = controlPanel->getHeight();
        r.removeFromTop(juce::jmin(controlPanel->getExtraHeight(), r.getHeight()));
        const auto s = juce::jmin(static_cast<float>(r.getHeight()) / static_cast<float>(cpH),
            static_cast<float>(r.getWidth()) / static_cast<float>(cpW));
        // An area with no height or width left gives 0, which would be a divisor in the next step.
        if (s > 0.0f)
        {
            // Bounds are given before the transform, which scales the position too: at scale 1.5 a
            // top of 60 is set as 40 and appears at 60 again.
            controlPanel->setBounds(0, juce::roundToInt(static_cast<float>(r.getY()) / s), cpW, cpH);
            controlPanel->setTransform(juce::AffineTransform::scale(s));
            // Sizes the shell sets itself (the nudge before a scale change) say nothing about the
            // scale wanted; storing theirs would undo the change. Nor does a difference of less
            // than a pixel of the panel, which only the truncation to whole pixels made: on a short
            // panel it exceeds the processor's threshold, and storing it would shrink the editor
            // at every layout.
            // Nor does a size a dialog has lent the editor: the scale stays while it is open.
            const auto stored = pluginProcessor.getViewScale();
            const auto pixel = 1.0f / static_cast<float>(juce::jmin(cpW, cpH));
            if (! layoutGuard && ! dialogResizeFlag && std::abs(s - stored) > pixel)
                pluginProcessor.setViewScale(s);
        }
    }

    if (borderResizer != nullptr)
        borderResizer->setBounds(0, 0, getWidth(), getHeight());
    else if (cornerResizer != nullptr)
        cornerResizer->setBounds(getWidth() - 17, getHeight() - 17, 18, 18);

    repaint();
}

void PluginEditor::followScale()
{
    // The caller must have checked that the control panel exists and has a size.
    const auto cpW = controlPanel->getWidth();
    const auto cpH = controlPanel->getHeight();
    const auto extra = getExtraHeight();
    const auto sizeAt = [&](float scale) {
        return juce::Point<int>(static_cast<int>(static_cast<float>(cpW) * scale),
            extra + static_cast<int>(static_cast<float>(cpH) * scale));
    };

    // A size the stored scale makes needs nothing; any other gives the scale that fits it. The
    // scale comes from width and height apart (the bars do not scale): a ratio over the panel
    // plus rounded bars would differ from the sizes made here by more than the processor's
    // threshold on short panels, and the editor would creep at every layout.
    if (sizeAt(pluginProcessor.getViewScale()) != juce::Point<int>(getWidth(), getHeight()))
    {
        // With a panel of 1000 x 500 and 60 extra, an editor of 1300 x 685 allows 1.3 by width and
        // 1.25 by height; 1.25 is stored and the editor becomes 1250 x 685.
        const auto s = juce::jmin(static_cast<float>(getWidth()) / static_cast<float>(cpW),
            static_cast<float>(getHeight() - extra) / static_cast<float>(cpH));
        if (s > 0.0f)
        {
            // The setSize below enters resized again, and the guard stops that call from coming
            // back here.
            const juce::ScopedValueSetter<bool> guard(layoutGuard, true);
            pluginProcessor.setViewScale(s);
            // The stored scale, which ignores changes under 0.001, sizes the editor.
            const auto size = sizeAt(pluginProcessor.getViewScale());
            const auto given = getBounds();
            setSize(size.x, size.y);
            // A wrapper that is resizing the editor does not hear of a size the editor then
            // takes for itself: tell it afterwards, so the host window follows.
            if (getBounds() != given && getParentComponent() != nullptr)
            {
                juce::Component::SafePointer<PluginEditor> safeThis(this);
                juce::MessageManager::callAsync([safeThis] {
                    if (auto* editor = safeThis.getComponent())
                        if (auto* parent = editor->getParentComponent())
                            parent->childBoundsChanged(editor);
                });
            }
        }
    }

    // The bars take a different share of the height at each scale, so the ratio for the next drag
    // is renewed even when the size already fitted.
    const auto n = juce::roundToInt(static_cast<float>(extra) / pluginProcessor.getViewScale());
    const auto aspect = static_cast<double>(cpW) / static_cast<double>(cpH + n);
    boundsConstrainer.setFixedAspectRatio(aspect > 0.0 ? aspect : 0.0);
}

void PluginEditor::paint(juce::Graphics& g)
{
    g.fillAll(findThemeColour(*this, 0));
}

void PluginEditor::parentHierarchyChanged()
{
    updateRenderAttachment();
    // Focus is requested only once the editor is on screen, as JUCE requires of a component that
    // grabs it.
    if (isShowing())
        grabKeyboardFocus();
}

void PluginEditor::broughtToFront()
{
    updateRenderAttachment();
    if (isShowing())
        grabKeyboardFocus();
}

void PluginEditor::visibilityChanged()
{
    updateRenderAttachment();
}

void PluginEditor::updateRenderAttachment()
{
    // An editor that is off screen stops watching and rendering, in the same order as in the
    // destructor; the next hierarchy, front or visibility change attaches it again.
    if (! isShowing())
    {
        releaseWatch->stop();
        renderManager->detach();
        return;
    }
    // The stand-alone window paints around the editor too: the context covers all of it.
    auto* target = isStandalone() ? getTopLevelComponent() : static_cast<juce::Component*>(this);
    renderManager->attachTo(target);
    // Several callbacks lead here in a row, so a watch that is already running is left alone.
    if (! releaseWatch->isWatching())
        releaseWatch->start();
}

void PluginEditor::parentSizeChanged()
{
    if (isStandalone())
        resized();
}

void PluginEditor::rescanPresets()
{
    if (presetManager != nullptr)
        presetManager->rescan();
}
}
