/*
 * Paints the about box from top to bottom by cutting rows off one rectangle: logo, product name,
 * version and notice. Each row takes at most the height that is left, so a small box loses its
 * lower rows first. The texts and the logo come from the application adapter, while resized places
 * the closing button separately.
 */
#include "editor/framework/PluginAboutBox.h"

#include "editor/framework/FullClientDialog.h"
#include "editor/framework/PluginEditor.h"
#include "editor/framework/ThemeColour.h"
#include "look/Fonts.h"
#include "processor/AppAdapter.h"
#include "state/BinResManager.h"
#include "state/ImageResampler.h"

namespace cmn
{
PluginAboutBox::PluginAboutBox(PluginEditor& editorToUse)
    : editor(editorToUse), logo(loadImageResource(IAppAdapter::getInstance()->getLogoResourceId()))
{
    button.onClick = [this] { FullClientDialog::closeEnclosingDialog(this); };
    addAndMakeVisible(button);
    setSize(400, 400);
}

juce::String PluginAboutBox::versionLine(int wrapperType)
{
    auto text = "ver. " + IAppAdapter::getInstance()->getVersion();
    // The bracket follows without a space, as in "ver. 1.0.0(VST3)".
    if (wrapperType != IAppAdapter::standaloneWrapperType)
        text << "("
             << juce::AudioProcessor::getWrapperTypeDescription(
                    static_cast<juce::AudioProcessor::WrapperType>(wrapperType))
             << ")";
    return text;
}

void PluginAboutBox::resized()
{
    // At 400 x 400 the inner area is 360 x 360 from (20, 20); 10 pixels stay free below the
    // button, which lands at y 340 with height 30.
    auto inner = juce::Rectangle<int>(20, 20, juce::jmax(0, getWidth() - 40), juce::jmax(0, getHeight() - 40));
    inner.removeFromBottom(juce::jmin(10, inner.getHeight()));
    button.setBounds(inner.removeFromBottom(juce::jmin(30, inner.getHeight())));
}

void PluginAboutBox::paint(juce::Graphics& g)
{
    g.fillAll(findThemeColour(*this, 23));
    auto area = juce::Rectangle<int>(20, 20, juce::jmax(0, getWidth() - 40), juce::jmax(0, getHeight() - 40));

    if (logo.isValid())
    {
        // The resampled copy is kept, so the costly scaling is done on the first paint and not on
        // later ones.
        if (scaledLogo.getWidth() != 120 || scaledLogo.getHeight() != 120)
            scaledLogo = resampleImage(logo, 120, 120);
        const auto row = area.removeFromTop(juce::jmin(120, area.getHeight()));
        g.drawImage(scaledLogo, row.withSizeKeepingCentre(120, row.getHeight()).toFloat());
        area.removeFromTop(juce::jmin(10, area.getHeight()));
    }

    const auto* fonts = Fonts::getCurrent();
    const auto bold = fonts != nullptr ? fonts->getBoldFont() : juce::Font();
    const auto textColour = findThemeColour(*this, 1);

    const auto nameRow = area.removeFromTop(juce::jmin(area.getHeight(), 70));
    // A full row of 70 gives a name height of 24.5, a version row of 31 and a version font of
    // about 18.4; a squeezed row shrinks all three together.
    const auto nameHeight = static_cast<float>(nameRow.getHeight()) * 0.35f;
    g.setColour(textColour);
    g.setFont(bold.withHeight(nameHeight));
    g.drawFittedText(IAppAdapter::getInstance()->getProductName(), nameRow, juce::Justification::centred, 1);

    const auto versionRow = area.removeFromTop(juce::jmin(area.getHeight(), juce::roundToInt(nameHeight * 1.25f)));
    g.setFont(bold.withHeight(nameHeight * 0.75f));
    g.drawFittedText(versionLine(IAppAdapter::getInstance()->wrapperType.load()), versionRow,
        juce::Justification::centredTop, 1);

    area.removeFromTop(juce::jmin(20, area.getHeight()));
    const auto noticeRow = area.removeFromTop(juce::jmin(24, area.getHeight()));
    // Without a current font set the text falls back to JUCE's default font.
    g.setFont((fonts != nullptr ? fonts->getDefaultFont() : juce::Font()).withHeight(18.0f));
    g.drawFittedText(IAppAdapter::getInstance()->getNoticeText(), noticeRow, juce::Justification::centred, 1);
}
}
