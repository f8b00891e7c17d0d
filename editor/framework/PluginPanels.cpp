/*
 * Implements the editor's panels: a plain themed one and one that shows a photograph with controls
 * on it. Controls are placed at fractions of the panel's size, both when added and on every
 * resize, so they follow the image. The background is drawn either from the full image or from a
 * cached resampled copy, depending on the transform. Mouse presses become editor drags or context
 * requests: mouseDown records the panel's centre and, for touch, starts a timer that a drag or
 * release cancels.
 */
#include "editor/framework/PluginPanels.h"

#include "editor/framework/ThemeColour.h"
#include "editor/framework/ParamControls.h"
#include "editor/framework/PluginEditor.h"
#include "platform/TouchInput.h"
#include "processor/PluginProcessor.h"
#include "state/BinResManager.h"
#include "state/ImageResampler.h"

#include <cmath>
#include <limits>

namespace cmn
{
namespace
{
// Empty means the real clock is used.
std::optional<juce::Time> todayOverride;

juce::Time today()
{
    return todayOverride.value_or(juce::Time::getCurrentTime());
}

// Decorations of the last eleven days of December and of October.
int seasonalDecorationId(const juce::Time& date)
{
    // Days 21 to 31 qualify; the 20th gives -1, meaning no decoration. JUCE counts months from 0,
    // so 11 is December and 9 is October.
    if (date.getDayOfMonth() < 21)
        return -1;
    if (date.getMonth() == 11)
        return PluginControlPanel::decemberDecorationId;
    if (date.getMonth() == 9)
        return PluginControlPanel::octoberDecorationId;
    return -1;
}

// Converting a double outside int's range is undefined behaviour in C++, so extreme values are
// pinned to the nearest limit first.
int clampToInt(double value)
{
    constexpr auto lowest = static_cast<double>(std::numeric_limits<int>::min());
    constexpr auto highest = static_cast<double>(std::numeric_limits<int>::max());
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up
    // here.
    if (! (value > lowest))
        return std::numeric_limits<int>::min();
    if (value >= highest)
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}
}

// Must be called before a control panel is created, because the date is read only in its
// constructor. An empty value restores the real clock.
void overrideTodayForTests(std::optional<juce::Time> date)
{
    todayOverride = date;
}

PluginPanel::PluginPanel(PluginEditor* editorToUse) : editor(editorToUse)
{
    setOpaque(true);
    setSize(250, 250);
}

PluginPanel::~PluginPanel()
{
    onResized = nullptr;
}

void PluginPanel::resized()
{
    if (onResized)
        onResized(*this, getLocalBounds());
}

void PluginPanel::paint(juce::Graphics& g)
{
    g.fillAll(findThemeColour(*this, 0));
}

PluginControlPanel::PluginControlPanel(PluginEditor* editorToUse, const juce::Image& image, float constructionScale)
    : editor(editorToUse), scale(constructionScale)
{
    // Chosen once at construction, so a panel that stays open past midnight keeps what it started
    // with.
    if (auto id = seasonalDecorationId(today()); id >= 0)
        decoration = BinResManager::loadDrawable(id);

    setOpaque(false);
    if (editor != nullptr && editor->getPluginProcessor().getViewMode() == 0)
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);

    // Without a valid image the size stays unset here, and paintBackground fills the plain colour
    // instead.
    if (! image.isValid())
        return;
    background = image;
    backgroundWidth = image.getWidth();
    backgroundHeight = image.getHeight();
    // A 1000 x 600 image at scale 0.5 gives a panel of 500 x 300. The unscaled size is kept for
    // drawing from full resolution.
    setSize(juce::roundToInt(backgroundWidth * scale), juce::roundToInt(backgroundHeight * scale));
}

PluginControlPanel::PluginControlPanel(PluginEditor* editorToUse, int backgroundResourceId, float constructionScale)
    : PluginControlPanel(editorToUse, loadImageResource(backgroundResourceId), constructionScale)
{}

PluginControlPanel::~PluginControlPanel()
{
    stopTimer();
    controls.clear();
    decoration.reset();
    scaledBackground = {};
    background = {};
}

// The control must not be null. It is placed straight away because adding a child does not trigger
// resized. One without a strip gets empty bounds at the next resize.
ParamControlBase* PluginControlPanel::addControl(std::unique_ptr<ParamControlBase> control)
{
    auto* added = controls.add(control.release());
    addAndMakeVisible(added);
    if (auto* strip = added->getStrip())
        added->setBounds(placeRelative(strip->getRelativeBounds(), getWidth(), getHeight()));
    return added;
}

// Reads the live value from the parameter tree. An unknown id or a missing editor gives 0, which
// cannot be told apart from a real value of 0.
float PluginControlPanel::getParameterValue(const juce::String& parameterId) const
{
    if (editor == nullptr)
        return 0.0f;
    if (auto* value = editor->getPluginProcessor().getParameterTree().getRawParameterValue(parameterId))
        return value->load();
    return 0.0f;
}

// Needs a panel that was built with an editor, unlike getParameterValue, which accepts a null one.
PluginProcessor& PluginControlPanel::getProcessor() const
{
    jassert(editor != nullptr);
    return editor->getPluginProcessor();
}

juce::Rectangle<int> PluginControlPanel::placeRelative(juce::Rectangle<double> relative, int w, int h)
{
    const auto x = static_cast<double>(w) * relative.getX();
    const auto y = static_cast<double>(h) * relative.getY();
    const auto left = clampToInt(std::floor(x));
    const auto top = clampToInt(std::floor(y));
    const auto right = clampToInt(std::ceil(x + static_cast<double>(w) * relative.getWidth()));
    const auto bottom = clampToInt(std::ceil(y + static_cast<double>(h) * relative.getHeight()));
    return { left, top, right - left, bottom - top };
}

void PluginControlPanel::resized()
{
    for (auto* control : controls)
    {
        if (auto* strip = control->getStrip())
            control->setBounds(placeRelative(strip->getRelativeBounds(), getWidth(), getHeight()));
        else
            control->setBounds({});
    }
}

void PluginControlPanel::paint(juce::Graphics& g)
{
    // The editor's hook may take over the painting by returning true; otherwise the normal
    // background is drawn.
    if (editor != nullptr && editor->onPaintControlPanel && editor->onPaintControlPanel(g, getLocalBounds()))
        return;
    paintBackground(g);
}

void PluginControlPanel::paintBackground(juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    if (! background.isValid())
    {
        g.setColour(juce::Colour(plainBackground));
        g.fillRect(0, 0, w, h);
        return;
    }

    const auto& t = getTransform();
    // The root of the determinant is the average scale of the transform and is unaffected by
    // rotation. With 1.5 on both axes the determinant is 2.25 and the scale 1.5.
    const auto shownScale = std::sqrt(std::abs(t.mat00 * t.mat11 - t.mat01 * t.mat10));
    if (shownScale > 1.0f)
    {
        // Enlarged: the transform draws from full resolution, no copy needed.
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(background, 0, 0, w, h, 0, 0, backgroundWidth, backgroundHeight);
        return;
    }

    // The copy depends only on the panel's size, since the source image stays the same until
    // destruction. Moving or repainting the panel therefore reuses it.
    if (! scaledBackground.isValid() || scaledBackground.getWidth() != w || scaledBackground.getHeight() != h)
    {
        scaledBackground = resampleImage(background, w, h);
        ++scaledBackgroundBuilds;
    }
    g.drawImageAt(scaledBackground, 0, 0);
}

// Remembers the panel's centre in screen coordinates as the base for a drag. Touch waits for the
// long press, while a mouse asks for the context menu at once on the right button.
void PluginControlPanel::mouseDown(const juce::MouseEvent& e)
{
    toFront(true);
    pressCentre = localPointToGlobal(juce::Point<int>(getWidth() / 2, getHeight() / 2));
    if (obx::platform::isTouchInput())
    {
        startTimer(longPressMs);
        return;
    }
    if (e.mods.isRightButtonDown())
        onContextRequest();
}

void PluginControlPanel::mouseDrag(const juce::MouseEvent& e)
{
    const auto offset = e.getPosition() - e.getMouseDownPosition();
    // Small finger movements still count as holding. The distance is rounded, so 5.4 pixels keeps
    // the timer running and 5.6 stops it.
    if (obx::platform::isTouchInput() && juce::roundToInt(offset.toFloat().getDistanceFromOrigin()) > 5)
        stopTimer();
    if (e.mods.isRightButtonDown())
        return;
    // The editor receives where the centre would now be: pressed at 400, 300 and dragged by 10,
    // -5, it gets 410, 295.
    if (editor != nullptr)
        editor->onControlPanelDrag(pressCentre + offset);
}

void PluginControlPanel::mouseUp(const juce::MouseEvent&)
{
    if (! obx::platform::isTouchInput())
        return;
    stopTimer();
    // Closes every open popup menu shortly after the finger lifts. The callback captures nothing,
    // so it can run after the panel is gone.
    juce::Timer::callAfterDelay(menuDismissDelayMs, [] { juce::PopupMenu::dismissAllActiveMenus(); });
}

void PluginControlPanel::timerCallback()
{
    // JUCE timers repeat, so it is stopped first to give one request per press.
    stopTimer();
    onContextRequest();
}
}
