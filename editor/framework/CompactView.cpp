/*
 * Draws a strip of level meters, faders and a bypass button over a photograph and ties them to the
 * plugin's parameters. Audio levels reach the screen by polling: a timer tick takes the latest
 * level per channel, turns it into a bar height and repaints a bar when its picture would change.
 * Faders and meters share one scale, in which a position x between 0 and 1 stands for 20 ln(x) + 6
 * dB. Parameter attachments carry fader and button moves, while a listener on "bypass" passes its
 * repaint to the message thread. The panel also works without an editor, with no attachments and
 * null measurers.
 */
#include "editor/framework/CompactView.h"

#include "editor/framework/CompactViewPictures.h"
#include "editor/framework/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "state/ImageResampler.h"

#include <cmath>

namespace cmn
{
// Each rectangle is x, y, width, height. On a panel of 1000 x 300 the input meter starts near (54,
// 64) and is about 24 wide and 182 high. The faders sit outside the meters and reach past them at
// both ends.
const juce::Rectangle<double> PluginControlPanelCompact::inputMeterArea { 0.0536341, 0.213656, 0.0235589, 0.605727 };
const juce::Rectangle<double> PluginControlPanelCompact::inputFaderArea { 0.024812, 0.140496, 0.0214286, 0.755372 };
const juce::Rectangle<double> PluginControlPanelCompact::outputMeterArea { 0.922807, 0.213656, 0.0235589, 0.605727 };
const juce::Rectangle<double> PluginControlPanelCompact::outputFaderArea { 0.954135, 0.140496, 0.0214286, 0.755372 };
const juce::Rectangle<double> PluginControlPanelCompact::bypassArea { 0.0466165, 0.844371, 0.0398496, 0.0927152 };
const juce::Rectangle<double> PluginControlPanelCompact::contentArea { 0.103008, 0.0662252, 0.790977, 0.827815 };

//==============================================================================
PluginControlPanelCompact::LevelMeter::LevelBar::LevelBar(LevelMeter& meterToUse) : meter(meterToUse)
{
    setInterceptsMouseClicks(false, false);
}

void PluginControlPanelCompact::LevelMeter::LevelBar::paint(juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The stored level may pass 1: +10 dB gives e^0.2, about 1.22. It is limited here for drawing
    // only, so a bar that overshot stays full for some ticks while the level decays.
    const auto shown = juce::jmin(1.0f, level.load());
    g.fillAll(juce::Colour(barBackgroundColour));

    juce::Rectangle<int> lit;
    if (meter.horizontal)
        lit = { 0, 0, juce::jmax(0, static_cast<int>(static_cast<float>(w) * shown) - 1), h };
    else
    {
        // The bar grows from the bottom. With h = 200 and a level of 0.25, top is 150 and the
        // lowest 50 pixels are lit; at level 0 top equals h and nothing is drawn.
        const auto top = juce::jmin(h, static_cast<int>(static_cast<float>(h) - static_cast<float>(h) * shown));
        lit = { 0, top, w, h - top };
    }
    if (! lit.isEmpty() && meter.barImage.isValid())
    {
        const juce::Graphics::ScopedSaveState state(g);
        // The picture is stretched over the whole bar and clipped to the lit part, so a given
        // colour stays at the same height whatever the level. Scaling it to the lit part would
        // squeeze the whole gradient into a short bar.
        g.reduceClipRegion(lit);
        g.drawImage(meter.barImage, 0, 0, w, h, 0, 0, meter.barImage.getWidth(), meter.barImage.getHeight());
    }
    // The clip mark is a red band of up to 4 pixels at the loud end, drawn last so that it covers
    // the bar picture.
    if (clip.load() > 0.5f)
    {
        g.setColour(juce::Colour(0xffff0000));
        if (meter.horizontal)
            g.fillRect(juce::jmax(0, w - 4), 0, juce::jmin(4, w), h);
        else
            g.fillRect(0, 0, w, juce::jmin(4, h));
    }
}

PluginControlPanelCompact::LevelMeter::LevelMeter(PluginControlPanelCompact&, LevelMeasurer* measurerToUse)
    : measurer(measurerToUse), scaleImage(compactview::meterScale()), barImage(compactview::meterBar())
{
    // Paint fills the whole area, which being opaque demands; the parent's photograph is then not
    // redrawn beneath the meter at each tick.
    setOpaque(true);
    setInterceptsMouseClicks(false, false);
    if (measurer != nullptr)
        measurer->addClient(this);
    // No bars exist yet: the first tick creates them once the channel count is asked for.
    startTimer(tickMs);
}

PluginControlPanelCompact::LevelMeter::~LevelMeter()
{
    stopTimer();
    if (measurer != nullptr)
        measurer->removeClient(this);
}

// Matches the bars to the channels, then moves each level: up at once, down gradually. It creates
// and deletes child components, so it belongs on the message thread, where the timer calls it.
void PluginControlPanelCompact::LevelMeter::tick()
{
    // With more than maxBars channels just the first two are shown.
    const auto target = juce::jmin(getNumChannels(), maxBars);
    bool changed = false;
    while (bars.size() < target)
    {
        addAndMakeVisible(bars.add(new LevelBar(*this)));
        changed = true;
    }
    while (bars.size() > target)
    {
        // The owned array deletes the bar, and a deleted component takes itself off its parent.
        bars.removeLast();
        changed = true;
    }

    for (int i = 0; i < bars.size(); ++i)
    {
        auto& bar = *bars[i];
        const auto slot = takeLevel(i);
        // The same curve as VolumeSlider::fromDecibels, so a meter and a fader agree on height: +6
        // dB gives 1, 0 dB about 0.74. At -100 dB and below the result is exactly 0.
        const auto a = slot.levelDb > -100.0f ? std::exp((slot.levelDb - 6.0f) * 0.05f) : 0.0f;
        const auto old = bar.level.load();
        // A level held at the floor stays lit rather than flickering between it and nothing.
        const auto level = a >= old ? a : (old > 0.01f ? old * 0.97f : 0.0f);
        bar.level.store(level);
        // Only a change in whole percent is worth a repaint. A slow fall is not lost, since the
        // tick that crosses a percent boundary sees different roundings on either side.
        if (juce::roundToInt(level * 100.0f) != juce::roundToInt(old * 100.0f))
            bar.repaint();
        const auto oldClip = bar.clip.load();
        // Anything above 0.98, about +5.6 dB, sets the mark to 1. It then shrinks by 3% a tick and
        // drops below 0.5 after 23 ticks, so the red band stays for roughly 0.9 s after the last
        // peak.
        bar.clip.store(a > 0.98f ? 1.0f : oldClip * 0.97f);
        if ((oldClip > 0.5f) != (bar.clip.load() > 0.5f))
            bar.repaint();
    }

    if (changed)
        layoutBars();
}

void PluginControlPanelCompact::LevelMeter::layoutBars()
{
    const auto n = bars.size();
    if (n == 0)
        return;
    const auto w = getWidth();
    const auto h = getHeight();
    int x = 0;
    for (auto* bar : bars)
    {
        // Integer division may leave a few pixels unused at the right. For w = 41 and two bars
        // each share is 20, which puts bars 16 wide at x = 2 and x = 22.
        const auto share = juce::jmin(w - x, w / n);
        bar->setBounds(x + 2, 1, juce::jmax(0, share - 4), juce::jmax(0, h - 2));
        x += share;
    }
}

void PluginControlPanelCompact::LevelMeter::resized()
{
    layoutBars();
}

void PluginControlPanelCompact::LevelMeter::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(backgroundColour));
}

// The scale is drawn here rather than in paint so that its marks lie over the bars.
void PluginControlPanelCompact::LevelMeter::paintOverChildren(juce::Graphics& g)
{
    if (! scaleImage.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;
    // Resampling is costly, so the scaled copy is kept and rebuilt only when the meter's size
    // differs from it.
    if (scaledScale.getWidth() != getWidth() || scaledScale.getHeight() != getHeight())
        scaledScale = resampleImage(scaleImage.convertedToFormat(juce::Image::ARGB), getWidth(), getHeight());
    g.drawImageAt(scaledScale, 0, 0);
}

//==============================================================================
PluginControlPanelCompact::VolumeSlider::VolumeSlider(PluginControlPanelCompact& panelToUse, const juce::String& id)
    : juce::Slider(juce::Slider::LinearVertical, juce::Slider::NoTextBox)
    , panel(panelToUse)
    , thumb(compactview::faderThumb())
{
    setName(id);
    setOpaque(false);
    setPopupDisplayEnabled(true, true, nullptr, 2000);
    setTextValueSuffix(" dB");
    setRange(0.0, 1.0);
    // Rests at 0 dB, about 0.741, until the attachment brings the parameter's own value. Without
    // an editor there is no attachment and this value stays.
    setValue(fromDecibels(0.0), juce::dontSendNotification);
    if (auto* editor = panel.getEditor())
        attachment.reset(editor->getPluginProcessor().createSliderAttachment(id, *this));
}

PluginControlPanelCompact::VolumeSlider::~VolumeSlider()
{
    // The attachment refers to this slider, so it must go while the slider still exists.
    attachment.reset();
}

double PluginControlPanelCompact::VolumeSlider::toDecibels(double value)
{
    // The logarithm is the natural one, matching the exponential in fromDecibels. Changing one
    // without the other, or without the formula in the meter's tick, would break their agreement.
    // Zero and negative positions give minus infinity, which callers must expect.
    return value > 0.0 ? 20.0 * std::log(value) + 6.0 : -std::numeric_limits<double>::infinity();
}

double PluginControlPanelCompact::VolumeSlider::fromDecibels(double decibels)
{
    return std::exp((decibels - 6.0) * 0.05);
}

juce::String PluginControlPanelCompact::VolumeSlider::valueText(double value)
{
    const auto db = toDecibels(value);
    // Tiny values would otherwise read "0.0 dB" or "-0.0 dB". The second test also catches the
    // minus infinity of position 0.
    if (std::abs(db) < 0.1)
        return "0 dB";
    if (db <= -100.0)
        return "-inf";
    return juce::String(db, 1) + " dB";
}

juce::String PluginControlPanelCompact::VolumeSlider::getTextFromValue(double value)
{
    return valueText(value);
}

double PluginControlPanelCompact::VolumeSlider::snapValue(double attemptedValue, juce::Slider::DragMode)
{
    const auto exact = toDecibels(attemptedValue);
    if (! std::isfinite(exact) || exact <= -100.0)
        return 0.0;
    // Within 0.15 dB of unity, with room for the round trip through the exponential.
    if (std::abs(exact) <= 0.15 + 1.0e-9)
        return fromDecibels(0.0);
    const auto db = std::round(exact * 10.0) / 10.0;
    // Rounding can reach the floor by itself: -99.97 dB becomes -100, which must be position 0
    // like the values caught above.
    return db <= -100.0 ? 0.0 : fromDecibels(db);
}

void PluginControlPanelCompact::VolumeSlider::mouseDoubleClick(const juce::MouseEvent&)
{
    setValue(fromDecibels(0.0), juce::sendNotificationAsync);
}

void PluginControlPanelCompact::VolumeSlider::paint(juce::Graphics& g)
{
    if (! thumb.isValid() || getWidth() <= 0)
        return;
    const auto thumbScale = static_cast<float>(getWidth()) / static_cast<float>(thumb.getWidth());
    const auto w = static_cast<float>(thumb.getWidth()) * thumbScale;
    const auto h = static_cast<float>(thumb.getHeight()) * thumbScale;
    // The thumb is centred on the value's position and keeps its proportions: a 57 x 96 picture in
    // a slider 19 wide is drawn 32 high.
    const auto y = getPositionOfValue(getValue());
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(thumb, juce::Rectangle<float>((static_cast<float>(getWidth()) - w) * 0.5f, y - h * 0.5f, w, h));
}

//==============================================================================
PluginControlPanelCompact::BypassButton::BypassButton(PluginControlPanelCompact& panelToUse)
    : juce::Button("bypass_btn"), panel(panelToUse), strip(compactview::bypassStrip())
{
    setClickingTogglesState(true);
    if (auto* editor = panel.getEditor())
        attachment.reset(editor->getPluginProcessor().createButtonAttachment("bypass", *this));
}

PluginControlPanelCompact::BypassButton::~BypassButton()
{
    attachment.reset();
}

void PluginControlPanelCompact::BypassButton::paintButton(juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();
    if (! strip.isValid())
    {
        g.fillAll(getToggleState() ? juce::Colours::red : juce::Colours::blue);
        return;
    }
    if (w <= 0 || h <= 0)
        return;
    // The strip holds two frames, one above the other, so it is scaled to twice the button's
    // height. For a button 20 high the "on" frame starts at y = 20.
    if (scaledStrip.getWidth() != w || scaledStrip.getHeight() != 2 * h)
        scaledStrip = resampleImage(strip.convertedToFormat(juce::Image::ARGB), w, 2 * h);
    g.drawImage(scaledStrip, 0, 0, w, h, 0, getToggleState() ? h : 0, w, h);
}

//==============================================================================
PluginControlPanelCompact::PluginControlPanelCompact(PluginEditor* editorToUse, float scale)
    : PluginControlPanel(editorToUse, compactview::background(), scale)
{
    setOpaque(true);
    auto* processor = editor != nullptr ? &editor->getPluginProcessor() : nullptr;

    inputMeter = std::make_unique<LevelMeter>(*this, processor != nullptr ? processor->getInputMeter() : nullptr);
    inputFader = std::make_unique<VolumeSlider>(*this, "in_level");
    outputMeter = std::make_unique<LevelMeter>(*this, processor != nullptr ? processor->getOutputMeter() : nullptr);
    outputFader = std::make_unique<VolumeSlider>(*this, "out_level");
    bypassButton = std::make_unique<BypassButton>(*this);
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             inputMeter.get(), inputFader.get(), outputMeter.get(), outputFader.get(), bypassButton.get() })
        addAndMakeVisible(child);

    inputFader->addListener(this);
    outputFader->addListener(this);
    if (processor != nullptr)
        processor->getParameterTree().addParameterListener("bypass", this);
}

PluginControlPanelCompact::~PluginControlPanelCompact()
{
    // Unregister first, then cancel: in the other order a change arriving from another thread
    // could queue a new update for a panel being destroyed. The editor and its processor must
    // still be alive here.
    if (editor != nullptr)
        editor->getPluginProcessor().getParameterTree().removeParameterListener("bypass", this);
    cancelPendingUpdate();
    inputFader->removeListener(this);
    outputFader->removeListener(this);
}

void PluginControlPanelCompact::setContent(std::unique_ptr<PluginPanel> newContent)
{
    // Takes ownership and deletes the previous content; null just removes it. The new content gets
    // no bounds here or in resized, so it must place itself, with getContentArea as the guide.
    content = std::move(newContent);
    if (content != nullptr)
        addAndMakeVisible(*content);
}

void PluginControlPanelCompact::initialise()
{
    if (content != nullptr)
        content->initialise();
    if (editor != nullptr)
        for (auto* parameter : editor->getPluginProcessor().getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                createControlForParameter(*ranged);
    repaint();
    resized();
}

void PluginControlPanelCompact::resized()
{
    PluginControlPanel::resized();
    const auto w = getWidth();
    const auto h = getHeight();
    inputMeter->setBounds(placeRelative(inputMeterArea, w, h));
    inputFader->setBounds(placeRelative(inputFaderArea, w, h));
    outputMeter->setBounds(placeRelative(outputMeterArea, w, h));
    outputFader->setBounds(placeRelative(outputFaderArea, w, h));
    bypassButton->setBounds(placeRelative(bypassArea, w, h));
    contentRect = placeRelative(contentArea, w, h);
}

void PluginControlPanelCompact::paint(juce::Graphics& g)
{
    // A hook that returns true has painted the whole panel. As the panel is opaque, it must then
    // leave no pixel uncovered.
    if (editor != nullptr && editor->onPaintControlPanel && editor->onPaintControlPanel(g, getLocalBounds()))
        return;
    paintBackground(g);
    // The decoration is a 40 x 40 square at the top right, 2 pixels from both edges.
    if (auto* decoration = getSeasonalDecoration())
        decoration->drawWithin(g, juce::Rectangle<float>(static_cast<float>(getWidth() - 42), 2.0f, 40.0f, 40.0f),
            juce::RectanglePlacement::stretchToFit, 1.0f);
}

void PluginControlPanelCompact::parameterChanged(const juce::String& parameterId, float)
{
    // Any thread: the repaint is left to the message thread.
    if (parameterId == "bypass")
        triggerAsyncUpdate();
}
}
