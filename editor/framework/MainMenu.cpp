/*
 * Draws the editor's menu panel: a header with logo, title and version, and a list of items whose
 * model is the editor. The header works out its areas from its current size at each paint. Mouse
 * events from the list and its rows reach hoverAt, which finds the row under the pointer;
 * setHoveredRow then stores it and repaints what changed.
 */
#include "editor/framework/MainMenu.h"

#include "editor/framework/ThemeColour.h"
#include "look/Fonts.h"
#include "processor/AppAdapter.h"
#include "processor/PluginProcessor.h"
#include "state/BinResManager.h"
#include "state/ImageResampler.h"

namespace cmn
{
namespace
{
juce::Font fontOfSlot(int slot, float height)
{
    const auto* fonts = Fonts::getCurrent();
    if (fonts == nullptr)
        return juce::Font(height);
    return juce::Font(fonts->getTypeface(slot)).withHeight(height);
}
}

PluginEditor::MainMenuHeader::MainMenuHeader(PluginEditor& editorToUse)
    : editor(editorToUse), logo(loadImageResource(editorToUse.getMenuLogoResourceId()))
{
    setSize(width, height);
}

juce::String PluginEditor::MainMenuHeader::getTitleText() const
{
    // The maker's name goes in front only if the product name lacks it, so it cannot show twice.
    const juce::String product(productName);
    if (product.contains(makerName))
        return product;
    return juce::String(makerName) + " " + product;
}

juce::String PluginEditor::MainMenuHeader::getVersionText() const
{
    auto text = "Version " + IAppAdapter::getInstance()->getVersion();
    // Loaded once, so the test and the description below use the same value.
    const auto wrapper = IAppAdapter::getInstance()->wrapperType.load();
    if (wrapper != IAppAdapter::standaloneWrapperType)
        text << ", "
             << juce::AudioProcessor::getWrapperTypeDescription(static_cast<juce::AudioProcessor::WrapperType>(wrapper));
    return text;
}

juce::Rectangle<int> PluginEditor::MainMenuHeader::getLogoArea() const
{
    // The logo is centred in a column of up to 64 pixels: at 250 by 64 it sits at (16, 16).
    const auto c = juce::jmin(getWidth(), 64);
    return { (c - 32) / 2, (getHeight() - 32) / 2, 32, 32 };
}

juce::Rectangle<int> PluginEditor::MainMenuHeader::getTitleArea() const
{
    const auto c = juce::jmin(getWidth(), 64);
    return { c, 6, juce::jmax(0, getWidth() - c), juce::jmin(24, juce::jmax(0, getHeight() - 12)) };
}

juce::Rectangle<int> PluginEditor::MainMenuHeader::getVersionArea() const
{
    const auto c = juce::jmin(getWidth(), 64);
    // The version gets what the title leaves of the height less 12, up to 24: a height of 64 gives
    // 24 each, 40 gives 24 and 4, and 12 or less gives 0 for both.
    const auto t = getTitleArea().getHeight();
    return { c, 6 + t, juce::jmax(0, getWidth() - c), juce::jmin(24, juce::jmax(0, getHeight() - 12) - t) };
}

void PluginEditor::MainMenuHeader::paint(juce::Graphics& g)
{
    const auto fill = findThemeColour(*this, 2);
    g.fillAll(fill);
    const auto textColour = fill.contrasting(1.0f);

    if (logo.isValid())
    {
        // Scaled at most once, on the first paint; the result replaces the loaded image.
        if (! logoResampled && (logo.getWidth() != 32 || logo.getHeight() != 32))
            logo = resampleImage(logo, 32, 32);
        logoResampled = true;
        g.drawImage(logo, getLogoArea().toFloat());
    }

    g.setColour(textColour);
    g.setFont(fontOfSlot(Fonts::semiBoldSlot, 14.0f));
    g.drawText(getTitleText(), getTitleArea(), juce::Justification::centredLeft, true);
    g.setFont(fontOfSlot(Fonts::regularSlot, 14.0f));
    g.drawText(getVersionText(), getVersionArea(), juce::Justification::centredLeft, true);
}

//==============================================================================
PluginEditor::MainMenuContent::MainMenuContent(PluginEditor& editorToUse, int rowHeight)
    : editor(editorToUse), list(*this)
{
    list.setModel(&editor);
    list.lookAndFeelChanged();
    list.setRowHeight(juce::jmax(1, rowHeight));
    list.getViewport()->setSingleStepSizes(20, juce::jmax(1, rowHeight));
    list.updateContent();
    addAndMakeVisible(list);
    setSize(250, 64);
    setOpaque(true);
    setWantsKeyboardFocus(false);
}

void PluginEditor::MainMenuContent::paint(juce::Graphics& g)
{
    g.fillAll(findThemeColour(*this, 0));
}

void PluginEditor::MainMenuContent::resized()
{
    list.setBounds(getLocalBounds());
}

PluginEditor::MainMenuContent::MainMenuList::MainMenuList(MainMenuContent& contentToUse)
    : juce::ListBox({}, nullptr), content(contentToUse)
{
    setWantsKeyboardFocus(false);
    // The true also brings in events from nested children, such as the row components.
    addMouseListener(&hoverTracker, true);
}

PluginEditor::MainMenuContent::MainMenuList::~MainMenuList()
{
    // Must happen here: hoverTracker is destroyed before the ListBox base, which would be left
    // holding a dangling listener.
    removeMouseListener(&hoverTracker);
}

void PluginEditor::MainMenuContent::MainMenuList::paint(juce::Graphics& g)
{
    // The row count is read again once, at the first paint; later paints do not ask for it.
    if (! contentUpdated)
    {
        contentUpdated = true;
        updateContent();
    }
    juce::ListBox::paint(g);
}

void PluginEditor::MainMenuContent::MainMenuList::lookAndFeelChanged()
{
    juce::ListBox::lookAndFeelChanged();
    setColour(juce::ListBox::backgroundColourId, findThemeColour(*this, 0));
    setColour(juce::ListBox::outlineColourId, findThemeColour(*this, 0));
    setColour(juce::ListBox::textColourId, findThemeColour(*this, 1));
}

void PluginEditor::MainMenuContent::MainMenuList::colourChanged()
{
    // The base version sets opacity from the background colour, which could undo the transparency,
    // so a transparent list skips it.
    if (! transparent)
    {
        juce::ListBox::colourChanged();
        return;
    }
    setOpaque(false);
    getViewport()->setOpaque(false);
    repaint();
}

void PluginEditor::MainMenuContent::MainMenuList::setHoveredRow(int row)
{
    // -1 means no row. Going from 2 to 3 repaints both; going from 3 to -1 repaints only 3.
    if (row == hoveredRow)
        return;
    const auto previous = hoveredRow;
    hoveredRow = row;
    if (previous >= 0)
        repaintRow(previous);
    if (row >= 0)
        repaintRow(row);
}

void PluginEditor::MainMenuContent::MainMenuList::hoverAt(const juce::MouseEvent& e)
{
    // Events may come from a row, so the position is converted to the list's coordinates. Leaving
    // one row for its neighbour finds the neighbour; a position outside the list gives -1.
    const auto position = e.getEventRelativeTo(this).getPosition();
    setHoveredRow(getLocalBounds().contains(position) ? getRowContainingPosition(position.x, position.y) : -1);
}
}
