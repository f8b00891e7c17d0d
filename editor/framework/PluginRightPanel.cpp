/*
 * Fills a flat opaque panel and keeps a close button in its top right corner, which hides the
 * panel without deleting it.
 */
#include "editor/framework/PluginRightPanel.h"

#include "state/BinResManager.h"

namespace cmn
{
PluginRightPanel::PluginRightPanel(PluginEditor& editorToUse) : editor(editorToUse)
{
    setOpaque(true);
    closeButton = BinResManager::createIconButton(closeIconId, juce::Colour(0xff708499), juce::Colour(0xfffcfcfc),
        juce::Colour(0xff708499), juce::Colour(0x80708499), juce::Colour(0xff6ab2f2));
    closeButton->setOpaque(false);
    closeButton->onClick = [this] { setVisible(false); };
    addAndMakeVisible(*closeButton);
    setSize(250, 250);
}

void PluginRightPanel::resized()
{
    if (closeButton->getEdgeIndent() != 7)
        closeButton->setEdgeIndent(7);
    // Leaves 2 pixels free above and to the right: at width 250 the button spans x 222 to 248.
    closeButton->setBounds(getWidth() - 28, 2, 26, 26);
}

void PluginRightPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff17212b));
}
}
