// Property panels, table headers, tree views, tab buttons and the lasso of the framework look.
#include "look/BvLook.h"

namespace cmn
{
// The open/closed marker takes three quarters of the height and is centred in it. At height 20 it
// is 15 px with an indent of 2.5, so the title starts at x 22. The background colour passed along
// has no effect, since drawTreeviewPlusMinusBox ignores that argument.
void BvLook::drawPropertyPanelSectionHeader(
    juce::Graphics& g, const juce::String& name, bool isOpen, int width, int height)
{
    const float buttonSize = static_cast<float>(height) * 0.75f;
    const float buttonIndent = (static_cast<float>(height) - buttonSize) * 0.5f;
    drawTreeviewPlusMinusBox(g, { buttonIndent, buttonIndent, buttonSize, buttonSize },
        findColour(juce::ResizableWindow::backgroundColourId), isOpen, false);
    const int textX = static_cast<int>(buttonIndent * 2.0f + buttonSize + 2.0f);
    Fonts::drawStyledText(g, name, textX, 0, std::max(0, width - textX - 4), height,
        findColour(juce::PropertyComponent::labelTextColourId), Fonts::styleBold,
        juce::roundToInt(static_cast<float>(height) * 0.6f), juce::Justification::centredLeft);
}

// The label takes half the width up to 300 px: a 400 px component gives 200, an 800 px one gives
// 300. The indent shrinks below a width of 100, so 60 px gives 6. The bottom pixel row is left
// out.
juce::Rectangle<int> BvLook::propertyLabelArea(int componentWidth, int componentHeight)
{
    const int indent = std::min(10, componentWidth / 10);
    return { indent, 0, std::min(300, componentWidth / 2), componentHeight - 1 };
}

// The label area comes from the component's own size, while the font follows the height argument,
// capped at 24 px, so the text never exceeds 15.6 px in tall rows.
void BvLook::drawPropertyComponentLabel(juce::Graphics& g, int, int height, juce::PropertyComponent& component)
{
    const auto colour = component.findColour(juce::PropertyComponent::labelTextColourId)
                            .withMultipliedAlpha(component.isEnabled() ? 1.0f : 0.6f);
    Fonts::drawFittedText(g, component.getName(), propertyLabelArea(component.getWidth(), component.getHeight()),
        colour, 1, 1.0f, static_cast<float>(std::min(height, 24)) * 0.65f, juce::Justification::centredLeft);
}

void BvLook::drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.setColour(findColour(16));
    const int count = header.getNumColumns(true);
    const int hh = header.getHeight();
    // Draws a line at the right edge of each visible column, whose position is the sum of the
    // visible widths before it. Widths of 100 and 50 give lines at x 99 and 149. A column of zero
    // width gets an empty rectangle and so no line.
    for (int index = count; --index >= 0;)
    {
        int x = 0;
        for (int before = 0; before < index; ++before)
            x += header.getColumnWidth(header.getColumnIdOfIndex(before, true));
        const int w = header.getColumnWidth(header.getColumnIdOfIndex(index, true));
        g.fillRect(x + w - std::min(w, 1), 2, std::max(0, std::min(w, 1)), std::max(0, hh - 4));
    }
}

void BvLook::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName, int,
    int width, int height, bool, bool, int)
{
    const auto* table = Fonts::getCurrent();
    g.setColour(findColour(32));
    g.setFont((table != nullptr ? table->getSemiBoldFont() : juce::Font()).withHeight(14.0f));
    g.drawFittedText(columnName, 4, 0, std::max(0, width - 8), std::max(0, height), juce::Justification::centred, 1);
}

// The square has half the shorter side and sits in the middle: an area of 16 by 24 at the origin
// gives 8 by 8 at (4, 8).
juce::Rectangle<float> BvLook::treeChevronSquare(juce::Rectangle<float> area)
{
    const float size = std::min(area.getWidth(), area.getHeight()) * 0.5f;
    return { area.getX() + (area.getWidth() - size) * 0.5f, area.getY() + (area.getHeight() - size) * 0.5f, size,
        size };
}

// The chevron is defined in unit coordinates, pointing down when open and right when closed, then
// fitted into treeChevronSquare with its proportions kept. drawPropertyPanelSectionHeader uses it
// too, so a change here alters both.
void BvLook::drawTreeviewPlusMinusBox(
    juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour, bool isOpen, bool isMouseOver)
{
    juce::Path chevron;
    chevron.startNewSubPath(0.0f, 0.0f);
    chevron.lineTo(0.5f, 0.5f);
    if (isOpen)
        chevron.lineTo(1.0f, 0.0f);
    else
        chevron.lineTo(0.0f, 1.0f);
    g.setColour(findColour(32).withAlpha(isMouseOver ? 0.7f : 1.0f));
    // The transform acts on the points before they are stroked, so the line stays 2 px thick
    // whatever the size of the box.
    g.strokePath(chevron, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
        chevron.getTransformToScaleToFit(treeChevronSquare(area), true, juce::Justification::centred));
}

int BvLook::getTreeViewIndentSize(juce::TreeView&)
{
    return 36;
}

juce::Font BvLook::getTabButtonFont(juce::TabBarButton&, float)
{
    const auto* table = Fonts::getCurrent();
    return (table != nullptr ? table->getDefaultFont() : juce::Font()).withHeight(13.5f);
}

// Counters the parent's zoom so that the outline looks equally thin at different scales. The
// square root of the determinant is the mean scale: at 2x the determinant is 4, the result 0.375,
// and the parent's transform brings it back to 0.75. Only the direct parent's transform is
// considered.
float BvLook::lassoThickness(const juce::Component& lasso)
{
    const auto* parent = lasso.getParentComponent();
    if (parent == nullptr)
        return 0.75f;
    const auto t = parent->getTransform();
    const float determinant = std::abs(t.mat00 * t.mat11 - t.mat01 * t.mat10);
    // The lower bound prevents a division by zero when the transform collapses to no area.
    const float s = std::max(std::sqrt(determinant), std::numeric_limits<float>::epsilon());
    return 0.75f / s;
}

// The rectangle is inset by 1 px so that its stroke isn't cut at the component's edge.
void BvLook::drawLasso(juce::Graphics& g, juce::Component& lasso)
{
    const float w = static_cast<float>(lasso.getWidth()), h = static_cast<float>(lasso.getHeight());
    juce::Path outline;
    outline.addRectangle(1.0f, 1.0f, std::max(0.0f, w - 2.0f), std::max(0.0f, h - 2.0f));
    g.setColour(lasso.findColour(juce::LassoComponent<int>::lassoFillColourId));
    g.fillPath(outline);
    g.setColour(lasso.findColour(juce::LassoComponent<int>::lassoOutlineColourId));
    g.strokePath(outline, juce::PathStrokeType(lassoThickness(lasso)));
}
}
