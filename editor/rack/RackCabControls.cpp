/*
 * Fits the hosted cabinet view to its display and paints the rounded cover.
 */
#include "editor/rack/RackCabControls.h"

namespace cmn
{
RackEditor::CabDisplay::~CabDisplay()
{
    view.reset();
}

void RackEditor::CabDisplay::setView(std::unique_ptr<ircab::IrCabView> newView)
{
    view = std::move(newView);
    if (view == nullptr)
        return;
    addAndMakeVisible(*view);
    // Adding a child does not size it, so the view is fitted here to the bounds the display
    // already has.
    resized();
}

void RackEditor::CabDisplay::resized()
{
    if (view != nullptr)
        view->setBounds(getLocalBounds());
}

void RackEditor::CabChannelDisabler::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(coverColour));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), cornerSize);
}
}
