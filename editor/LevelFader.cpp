/*
 * Shows level bars behind a volume slider, both on one logarithmic position scale from 0 to 1
 * where 1 is +6 dB. updateBars() matches the number of bars to the channels, takes a level for
 * each and passes it through nextBarState(), which uses the state stored in the bar as its memory.
 * A changed bar requests a frame from the render manager, and render() then draws it with NanoVG,
 * while paint() draws the edges. setMeasurer() starts and stops the updates, and the bars need
 * their owner alive until they are destroyed. The horizontal variant gives up a strip at the left
 * for a label.
 */
#include "editor/LevelFader.h"

#include "editor/MeterArt.h"
#include "look/Fonts.h"
#include "look/NvgImageFill.h"
#include "look/RenderManager.h"

#include <nanovg.h>

#include <cmath>

namespace cmn
{
namespace
{
// The position that levelOfPosition() maps to 0 dB: exp((0 - 6) * 0.05).
constexpr double zeroDbPosition = 0.74081822068171788; // e^-0.3

// Uses the natural logarithm, so a position is not a linear gain: 1 is +6 dB, 0.5 is -7.86 dB, and
// each halving takes off 13.86 dB. Zero and below count as -100 dB, the bottom of the scale.
// positionOfLevel() is the inverse.
double levelOfPosition(double x)
{
    return x > 0.0 ? 20.0 * std::log(x) + 6.0 : -100.0;
}
}

//==============================================================================
LevelFader::LevelFader(RenderManager* renderManagerToUse)
    : renderManager(renderManagerToUse)
    , volumeSlider(std::make_unique<VolumeSlider>(true))
    , updateTimer(std::make_unique<UpdateTimer>(*this))
{
    setOpaque(false);
    // The fader itself ignores the mouse but lets its children have it, so clicks reach the
    // slider.
    setInterceptsMouseClicks(false, true);
    addAndMakeVisible(*volumeSlider);
}

LevelFader::~LevelFader()
{
    // The order matters: first no more ticks, then no more measurer, and only then the bars, whose
    // destructors still call back into this object for the render manager.
    updateTimer->stopTimer();
    updateTimer.reset();
    if (measurer != nullptr)
        measurer->removeClient(this);
    bars.clear();
    volumeSlider.reset();
    measurer = nullptr;
}

void LevelFader::stopUpdates()
{
    updateTimer->stopTimer();
    timerRunning = false;
}

// Leaves the old measurer before joining the new one, with updates stopped in between. Bars left
// from the old measurer stay until updateBars() corrects their number; without a new one they go
// at once and the timer stays off.
void LevelFader::setMeasurer(LevelMeasurer::Ptr newMeasurer)
{
    stopUpdates();
    if (measurer != nullptr)
        measurer->removeClient(this);
    Client::reset();

    measurer = newMeasurer;
    if (measurer != nullptr)
    {
        // A measurer already in peak mode is not reset, so it keeps what it has measured.
        if (measurer->getMode() != LevelMeasurer::peakMode)
        {
            measurer->reset();
            measurer->setMode(LevelMeasurer::peakMode);
        }
        measurer->addClient(this);
        updateTimer->startTimer(updateIntervalMs);
        timerRunning = true;
    }
    else
    {
        bars.clear();
    }
    resized();
}

void LevelFader::setPopupParent(juce::Component* parent)
{
    // Same settings as in the slider's constructor, but with a parent for the popup.
    volumeSlider->setPopupDisplayEnabled(true, true, parent, 2000);
}

float LevelFader::positionOfLevel(float levelDb)
{
    // -20 dB gives 0.2725. Levels above +6 dB give more than 1, which render() limits.
    return levelDb > -100.0f ? std::exp((levelDb - 6.0f) * 0.05f) : 0.0f;
}

// Rises at once and falls by 3 % per update. A fall can land slightly below x, and the next update
// then lifts the bar back to x.
LevelFader::BarState LevelFader::nextBarState(BarState previous, float levelDb)
{
    const float x = positionOfLevel(levelDb);
    BarState next;
    // Rising on equality keeps a steady level steady: at the measurer's floor the held position
    // is below 0.01, where a fall would drop the bar to 0 every other tick.
    if (x >= previous.level)
        next.level = x;
    else
        next.level = previous.level > 0.01f ? previous.level * 0.97f : 0.0f;
    // Set above about +5.6 dB. render() shows the mark while the hold exceeds 0.5, which lasts 22
    // updates after the last hit, since 0.97^22 is 0.512 and 0.97^23 is 0.496.
    next.clipHold = x > 0.98f ? 1.0f : previous.clipHold * 0.97f;
    return next;
}

void LevelFader::updateBars()
{
    const int target = juce::jmin(maxBars, getNumChannels());
    bool changed = false;
    while (bars.size() < target)
    {
        auto* bar = bars.add(std::make_unique<LevelBar>(*this));
        if (renderManager != nullptr)
            renderManager->addRenderer(bar);
        bar->setOpaque(true);
        bar->setInterceptsMouseClicks(false, false);
        bar->setVisible(true);
        // Index 0 puts the bar behind the slider, so the thumb stays on top.
        addAndMakeVisible(bar, 0);
        changed = true;
    }
    while (bars.size() > target)
    {
        // Deletes the bar, and its destructor takes it off the render manager.
        bars.removeLast();
        changed = true;
    }
    // The thickness depends on the number of bars, so a new count needs a new layout.
    if (changed)
        resized();

    for (int i = 0; i < bars.size(); ++i)
    {
        auto* bar = bars.getUnchecked(i);
        const auto slot = takeLevel(i);
        bar->setState(nextBarState({ bar->getLevel(), bar->getClipHold() }, slot.levelDb));
    }
}

std::vector<juce::Rectangle<float>> LevelFader::layoutBars(
    juce::Rectangle<float> barArea, int numBars, bool isHorizontal)
{
    std::vector<juce::Rectangle<float>> rectangles;
    if (numBars <= 0)
        return rectangles;
    const float across = isHorizontal ? barArea.getHeight() : barArea.getWidth();
    // There is a gap of a quarter thickness before, between and after the bars. Two bars across 22
    // units share 2.75 thicknesses: each is 8 thick with gaps of 2, and 2 + 8 + 2 + 8 + 2 fills
    // the 22.
    const float thickness = across / ((static_cast<float>(numBars) + 1.0f) * 0.25f + static_cast<float>(numBars));
    const float gap = thickness * 0.25f;
    auto remaining = barArea;
    for (int i = 0; i < numBars; ++i)
    {
        if (isHorizontal)
        {
            remaining.removeFromTop(gap);
            rectangles.push_back(remaining.removeFromTop(thickness));
        }
        else
        {
            remaining.removeFromLeft(gap);
            rectangles.push_back(remaining.removeFromLeft(thickness));
        }
    }
    return rectangles;
}

juce::Rectangle<float> LevelFader::getMeterArea() const
{
    return getLocalBounds().toFloat();
}

void LevelFader::resized()
{
    const auto area = getMeterArea();
    // The slider is sized first because getThumbLength(), used below, depends on its size.
    volumeSlider->setBounds(juce::Rectangle<int>::leftTopRightBottom(juce::roundToInt(area.getX()),
        juce::roundToInt(area.getY()), juce::roundToInt(area.getRight()), juce::roundToInt(area.getBottom())));
    if (bars.isEmpty())
        return;

    // The bars are shortened by half a thumb at each end, which is the range of the thumb's centre
    // when the thumb stays inside the fader. With a width of 200 and a thumb of 20 they run from
    // 10 to 190.
    const float thumb = volumeSlider->getThumbLength();
    juce::Rectangle<float> barArea;
    if (horizontal)
        barArea = { area.getX() + thumb * 0.5f, area.getY() + 3.0f, juce::jmax(0.0f, area.getWidth() - thumb),
            juce::jmax(0.0f, area.getHeight() - 6.0f) };
    else
        barArea = { area.getX() + 3.0f, area.getY() + thumb * 0.5f, juce::jmax(0.0f, area.getWidth() - 6.0f),
            juce::jmax(0.0f, area.getHeight() - thumb) };

    const auto rectangles = layoutBars(barArea, bars.size(), horizontal);
    for (int i = 0; i < bars.size(); ++i)
        bars.getUnchecked(i)->setBounds(rectangles[static_cast<size_t>(i)].toNearestIntEdges());
}

//==============================================================================
LevelFader::LevelBar::LevelBar(LevelFader& ownerToUse) : owner(ownerToUse)
{}

LevelFader::LevelBar::~LevelBar()
{
    if (auto* manager = owner.getRenderManager())
    {
        // contextClosing() clears the gradient, so one that still exists after this call has not
        // been released yet.
        manager->removeRenderer(this);
        // Removed while created: its texture belongs to the live context, which deletes it.
        if (gradient != nullptr)
            manager->releaseImageLater(gradient->image);
    }
}

void LevelFader::LevelBar::setState(BarState state)
{
    // Compared before storing, so a steady bar requests no frames; the new values are in place
    // before the request goes out.
    const bool changed = state.level != level.load() || state.clipHold != clipHold.load();
    level = state.level;
    clipHold = state.clipHold;
    if (changed)
        if (auto* manager = owner.getRenderManager())
            manager->requestFrame();
}

void LevelFader::LevelBar::paint(juce::Graphics& g)
{
    const auto background = owner.getBarBackground();
    // While a context is active, render() fills the background, and only the edges are painted
    // here.
    if (! contextActive.load())
        g.fillAll(background);

    // Moves a channel a little towards white, while darker takes two thirds of it: 90 becomes 105
    // and 60. Dark at the top and left with light at the bottom and right makes the bar look
    // sunken.
    const auto lighter = [](juce::uint8 channel) {
        return static_cast<juce::uint8>(juce::roundToInt(255.0 - (255.0 - channel) * 0.9090909));
    };
    const auto darker = [](juce::uint8 channel) { return static_cast<juce::uint8>(channel * 2 / 3); };
    const int w = getWidth();
    const int h = getHeight();
    g.setColour(juce::Colour(darker(background.getRed()), darker(background.getGreen()), darker(background.getBlue())));
    g.fillRect(0, 0, w, 1);
    g.fillRect(0, 0, 1, h);
    g.setColour(
        juce::Colour(lighter(background.getRed()), lighter(background.getGreen()), lighter(background.getBlue())));
    g.fillRect(w - 1, 0, 1, h);
    g.fillRect(0, h - 1, w, 1);
}

void LevelFader::LevelBar::contextCreated(RenderContext&)
{
    gradient = std::make_unique<NvgImageFill>();
    gradient->source = getMeterArt(owner.isHorizontal() ? MeterArt::horizontalGradient : MeterArt::verticalGradient);
    // Set after the gradient is ready, so paint() keeps filling the background until then.
    contextActive = true;
}

void LevelFader::LevelBar::render(RenderContext& context, const juce::Rectangle<int>&)
{
    auto* vg = context.nvg;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const juce::Rectangle<float> bounds(0.0f, 0.0f, w, h);
    fillRectNvg(vg, bounds, owner.getBarBackground());

    const float c = juce::jmin(level.load(), 1.0f);
    juce::Rectangle<float> lit;
    if (owner.isHorizontal())
    {
        lit = { 0.0f, 0.0f, juce::jmax(w * c - 1.0f, 0.0f), h };
    }
    else
    {
        // The lit part grows from the bottom: with h = 100 and c = 0.25 it is 25 high and starts
        // at y = 75.
        const float litHeight = h - juce::jmin(h, h - h * c);
        lit = { 0.0f, h - litHeight, w, litHeight };
    }

    if (! lit.isEmpty() && gradient != nullptr)
    {
        nvgSave(vg);
        // The gradient is laid over the whole bar and cut by the scissor, so each colour keeps its
        // place as the level moves. The save and restore keep the scissor from affecting what is
        // drawn next.
        nvgIntersectScissor(vg, lit.getX(), lit.getY(), lit.getWidth(), lit.getHeight());
        gradient->fill(vg, bounds, 1.0f);
        nvgRestore(vg);
    }

    // Drawn last, so the mark covers the gradient at the loud end: the right edge, or the top of a
    // vertical bar.
    if (clipHold.load() > 0.5f)
    {
        const auto block = owner.isHorizontal() ? bounds.withTrimmedLeft(w - juce::jmin(w, 4.0f))
                                                : bounds.withHeight(juce::jmin(h, 4.0f));
        fillRectNvg(vg, block, juce::Colour(0xffff0000));
    }
}

void LevelFader::LevelBar::contextClosing(RenderContext& context)
{
    // The image has to be released while the context still exists. Resetting the pointer then
    // keeps the destructor from releasing it again.
    if (gradient != nullptr)
        gradient->release(context.nvg);
    gradient.reset();
    contextActive = false;
}

//==============================================================================
LevelFader::VolumeSlider::VolumeSlider(bool isHorizontal)
    : juce::Slider(isHorizontal ? LinearHorizontal : LinearVertical, NoTextBox)
    , thumb(getMeterArt(isHorizontal ? MeterArt::horizontalThumb : MeterArt::verticalThumb))
{
    setOpaque(false);
    setPopupDisplayEnabled(true, true, nullptr, 2000);
    setTextValueSuffix(" dB");
    setNumDecimalPlacesToDisplay(0);
    setScrollWheelEnabled(true);
    // The value is a position, not decibels; the text and snapping functions convert it.
    setRange(0.0, 1.0);
    setValue(zeroDbPosition, juce::dontSendNotification);
}

// Scales the thumb picture to fill the slider's thickness and returns its length along the track:
// a 40 x 20 picture in a horizontal slider 30 high is 60 long. Without a picture the length is 0.
float LevelFader::VolumeSlider::getThumbLength() const
{
    if (! thumb.isValid())
        return 0.0f;
    const auto iw = static_cast<float>(thumb.getWidth());
    const auto ih = static_cast<float>(thumb.getHeight());
    return isHorizontal() ? iw * static_cast<float>(getHeight()) / ih : ih * static_cast<float>(getWidth()) / iw;
}

juce::Rectangle<float> LevelFader::VolumeSlider::getThumbRectangle() const
{
    const float length = getThumbLength();
    const auto position = getPositionOfValue(getValue());
    if (isHorizontal())
        return { position - length * 0.5f, 0.0f, length, static_cast<float>(getHeight()) };
    return { 0.0f, position - length * 0.5f, static_cast<float>(getWidth()), length };
}

juce::String LevelFader::VolumeSlider::getTextFromValue(double value)
{
    const double db = levelOfPosition(value);
    // Tested first, so values that would round to a signed zero read 0 dB. Otherwise 1 reads +6.0
    // dB and 0.5 reads -7.9 dB.
    if (std::abs(db) < 0.1)
        return textPrefix + "0 dB";
    if (db <= -100.0)
        return textPrefix + "-inf";
    return textPrefix + (db >= 0.0 ? "+" : "") + juce::String(db, 1) + " dB";
}

// Snaps in decibels to steps of 0.1, with 0 dB catching its neighbours at -0.1 and +0.1. An
// attempted 0.5 is -7.86 dB, becomes -7.9 and returns as 0.4991.
double LevelFader::VolumeSlider::snapValue(double attemptedValue, DragMode)
{
    const double db = levelOfPosition(attemptedValue);
    if (db <= -100.0)
        return 0.0;
    double rounded = std::round(db * 10.0) / 10.0;
    if (rounded >= -0.15 && rounded <= 0.15)
        rounded = 0.0;
    return std::exp((rounded - 6.0) * 0.05);
}

void LevelFader::VolumeSlider::mouseDoubleClick(const juce::MouseEvent&)
{
    setValue(zeroDbPosition, juce::sendNotificationAsync);
}

void LevelFader::VolumeSlider::paint(juce::Graphics& g)
{
    // Only the thumb is drawn, so the bars behind remain visible.
    if (thumb.isValid())
        g.drawImage(thumb, getThumbRectangle());
}

//==============================================================================
HorzLevelFader::HorzLevelFader(
    RenderManager& renderManagerToUse, juce::Component* popupParent, const juce::String& labelText, juce::Colour colour)
    : LevelFader(&renderManagerToUse), fonts(Fonts::getSharedInstance()), label(labelText), labelColour(colour)
{
    setOpaque(true);
    setPopupParent(popupParent);
}

HorzLevelFader::~HorzLevelFader() = default;

juce::Font HorzLevelFader::getLabelFont() const
{
    return fonts->getBoldFont();
}

int HorzLevelFader::getLabelWidth() const
{
    // A quarter is added for air around the text: 31.2 wide is rounded up to 32 and gives 40.
    return juce::roundToInt(1.25 * std::ceil(getLabelFont().getStringWidthFloat(label)));
}

// Shortens r by the label strip and returns the strip with 2 units free on each side. If r is
// narrower than the label, the strip takes all of it and r ends up with no width.
juce::Rectangle<float> HorzLevelFader::removeLabelArea(juce::Rectangle<float>& r) const
{
    const float width = juce::jmin(r.getWidth(), static_cast<float>(getLabelWidth()));
    const auto removed = r.removeFromLeft(width);
    return { removed.getX() + 2.0f, removed.getY(), juce::jmax(0.0f, width - 4.0f), removed.getHeight() };
}

juce::Rectangle<float> HorzLevelFader::getMeterArea() const
{
    auto area = getLocalBounds().toFloat();
    // Called for its effect on area; the label rectangle is not needed here.
    removeLabelArea(area);
    return area;
}

void HorzLevelFader::paint(juce::Graphics& g)
{
    // The component is declared opaque, so it has to cover its whole area itself.
    g.fillAll(findColour(0));
    // A fully transparent label colour hides the text, but the label keeps its width, so the meter
    // does not move.
    if (label.isNotEmpty() && labelColour.getAlpha() != 0)
    {
        g.setFont(getLabelFont());
        g.setColour(findColour(1));
        // The same margins as in removeLabelArea(), and never negative in a very narrow fader.
        const int width = juce::jmax(juce::jmin(getWidth(), getLabelWidth()) - 4, 0);
        g.drawText(label, 2, 0, width, getHeight(), juce::Justification::centredRight, true);
    }
    // Without a measurer there is nothing to follow, so updates still marked as running end here.
    if (measurer == nullptr && isUpdateTimerRunning())
    {
        Client::reset();
        stopUpdates();
    }
}
}
