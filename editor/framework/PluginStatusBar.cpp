/*
 * Builds the bar's controls, ties them to the processor's parameters through attachments and lays
 * them out in one row. Widths come from the bar's height and the measured texts, so the row scales
 * with both. The faders do not get their background from paint: lookAndFeelChanged hands it to
 * them, at the end of the constructor and on later look changes.
 */
#include "editor/framework/PluginStatusBar.h"

#include "editor/framework/PluginEditor.h"
#include "editor/framework/ThemeColour.h"
#include "look/Fonts.h"
#include "processor/PluginProcessor.h"
#include "state/BinaryResources.h"

#include <cmath>

namespace cmn
{
namespace
{
juce::Font defaultFont()
{
    const auto* fonts = Fonts::getCurrent();
    return (fonts != nullptr ? fonts->getDefaultFont() : juce::Font()).withHeight(14.0f);
}

int textWidth(const juce::String& text)
{
    return static_cast<int>(std::ceil(defaultFont().getStringWidthFloat(text)));
}

// Gives an invalid image when the resource is not found or cannot be decoded; paintButton tests
// for that and draws the plain toggle instead.
juce::Image decodePicture(int id)
{
    juce::MemoryBlock data;
    if (! loadFrameworkResource(id, data))
        return {};
    return juce::ImageFileFormat::loadFrom(data.getData(), data.getSize());
}
}

PluginStatusBar::StatusBarSwitch::StatusBarSwitch(const juce::String& text)
    : juce::ToggleButton(text), image(decodePicture(switchPictureId))
{}

// With a text 48 wide in a button of 144 by 24, o is 60 and the picture gets 44 by 18 at (62, 4).
// A button too narrow for it gives a width of 0, not a negative one.
juce::Rectangle<float> PluginStatusBar::StatusBarSwitch::pictureArea() const
{
    const auto w = getWidth(), h = getHeight();
    const auto o = juce::roundToInt(static_cast<float>(textWidth(getButtonText())) * 1.25f);
    return juce::Rectangle<int>(o + 2, 4, juce::jmax(juce::jmin(w - o, 2 * h) - 4, 0), juce::jmax(h - 6, 0)).toFloat();
}

void PluginStatusBar::StatusBarSwitch::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    if (! image.isValid())
    {
        getLookAndFeel().drawToggleButton(g, *this, highlighted, down);
        return;
    }

    const bool dimmed = ! isEnabled();
    // One layer fades text and picture together. It has to be ended below, so the return for a
    // missing picture comes before it.
    if (dimmed)
        g.beginTransparencyLayer(0.5f);

    g.setFont(defaultFont());
    g.setColour(findThemeColour(*this, 1).withAlpha(juce::uint8(0xbf)));
    g.drawFittedText(
        getButtonText(), { 2, 0, juce::jmax(getWidth() - 4, 0), getHeight() }, juce::Justification::centredLeft, 10);

    const auto half = image.getHeight() / 2;
    const auto frameY = getToggleState() ? half : 0;
    const auto target = pictureArea();
    g.drawImage(
        image, target.getX(), target.getY(), target.getWidth(), target.getHeight(), 0, frameY, image.getWidth(), half);

    if (dimmed)
        g.endTransparencyLayer();
}

// The editor is used at once and must not be null.
PluginStatusBar::PluginStatusBar(PluginEditor* editorToUse) : editor(editorToUse)
{
    auto& processor = editor->getPluginProcessor();

    inputFader
        = std::make_unique<HorzLevelFader>(editor->getRenderManager(), editor, "INP", juce::Colour(inputBarColour));
    inputFader->setName("INP");
    inputFader->setMeasurer(processor.getInputMeter());
    addAndMakeVisible(*inputFader);
    outputFader
        = std::make_unique<HorzLevelFader>(editor->getRenderManager(), editor, "OUT", juce::Colour(outputBarColour));
    outputFader->setName("OUT");
    outputFader->setMeasurer(processor.getOutputMeter());
    addAndMakeVisible(*outputFader);

    sliderAttachments.add(processor.createSliderAttachment("in_level", inputFader->getVolumeSlider()));
    sliderAttachments.add(processor.createSliderAttachment("out_level", outputFader->getVolumeSlider()));

    bypassSwitch = std::make_unique<BypassSwitch>();
    addAndMakeVisible(*bypassSwitch);
    bypassAttachment.reset(processor.createButtonAttachment("bypass", *bypassSwitch));

    inputModeBox = std::make_unique<juce::ComboBox>();
    // The items have to be there before the attachment is made, as it picks the item for a
    // parameter value from their number.
    inputModeBox->addItemList({ "Stereo", "Left", "Right", "Mono" }, 1);
    inputModeBox->setTooltip("Input mode");
    addAndMakeVisible(*inputModeBox);
    inputModeAttachment.reset(processor.createComboBoxAttachment("in_mode", *inputModeBox));

    setOpaque(true);
    lookAndFeelChanged();
}

PluginStatusBar::~PluginStatusBar()
{
    // The attachments listen to the controls and refer to them, so they go first; otherwise they
    // would reach for a control that is already deleted.
    inputModeAttachment.reset();
    bypassAttachment.reset();
    sliderAttachments.clear();
    inputModeBox.reset();
    extraControl.reset();
    bypassSwitch.reset();
    outputFader.reset();
    inputFader.reset();
    layoutHook = nullptr;
}

juce::Colour PluginStatusBar::getFaderBackground() const
{
    return findThemeColour(*this, 0).brighter(0.1f);
}

void PluginStatusBar::lookAndFeelChanged()
{
    const auto background = getFaderBackground();
    if (inputFader != nullptr)
        inputFader->setBarBackground(background);
    if (outputFader != nullptr)
        outputFader->setBarBackground(background);
}

// In a bar of 800 by 24 with texts 48 and 40 wide, the switch spans x 12 to 156, the input fader
// 156 to 300, the box 312 to 392 and the output fader 656 to 800. Each piece is cut from what is
// left, so in a narrow bar the later ones shrink to nothing. The hook comes last and gets the
// remainder.
void PluginStatusBar::resized()
{
    auto area = getLocalBounds();
    const auto h = area.getHeight();
    if (bypassSwitch != nullptr)
    {
        area.removeFromLeft(juce::jmin(area.getWidth(), h / 2));
        bypassSwitch->setBounds(
            area.removeFromLeft(juce::jmin(area.getWidth(), 3 * textWidth(bypassSwitch->getButtonText()))));
    }
    if (inputFader != nullptr)
        inputFader->setBounds(area.removeFromLeft(juce::jmin(area.getWidth(), 6 * h)));
    if (inputModeBox != nullptr)
    {
        area.removeFromLeft(juce::jmin(area.getWidth(), h / 2));
        inputModeBox->setBounds(area.removeFromLeft(juce::jmin(area.getWidth(), 2 * textWidth("Stereo"))));
    }
    if (outputFader != nullptr)
        outputFader->setBounds(area.removeFromRight(juce::jmin(area.getWidth(), 6 * h)));
    if (extraControl != nullptr)
    {
        area.removeFromRight(juce::jmin(area.getWidth(), h));
        extraControl->setBounds(area.removeFromRight(juce::jmin(area.getWidth(), 6 * h)));
    }
    if (layoutHook)
        layoutHook(*this, area);
}

void PluginStatusBar::paint(juce::Graphics& g)
{
    g.fillAll(findThemeColour(*this, 0));
    g.setColour(findThemeColour(*this, 5));
    g.fillRect(0, 0, getWidth(), 1);
}
}
