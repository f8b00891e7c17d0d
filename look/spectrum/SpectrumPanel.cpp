/*
 * Places one spectrum view inside a panel and writes its axis labels in the margins beside and
 * below it. setView takes ownership and calls resized, which reserves a margin for each grid that
 * is switched on. paint then reads the view's settings and bounds afresh to place the texts, so
 * the margins follow a changed grid setting only once resized runs again.
 */
#include "look/spectrum/SpectrumPanel.h"

#include "look/Fonts.h"

#include <cmath>

namespace cmn
{
SpectrumPanel::SpectrumPanel() : fonts(Fonts::getSharedInstance())
{
    setOpaque(true);
    setSize(250, 250);
}

SpectrumPanel::~SpectrumPanel() = default;

void SpectrumPanel::setView(std::unique_ptr<SpectrumComp> newView)
{
    // The assignment below deletes the old view, so it leaves the child list first.
    if (view != nullptr)
        removeChildComponent(view.get());
    view = std::move(newView);
    if (view != nullptr)
        addAndMakeVisible(*view);
    // The panel's own size has not changed, so the new view gets its bounds only through this
    // direct call.
    resized();
    repaint();
}

void SpectrumPanel::resized()
{
    if (view == nullptr)
        return;
    const auto settings = view->getSettings();
    // The minimums keep a tiny panel from giving the view a negative size. At 250 x 250 with both
    // grids, the view gets x 24, width 226 and height 230.
    const int x = settings.dbGrid ? juce::jmin(getWidth(), 24) : 0;
    const int height = settings.frequencyGrid ? getHeight() - juce::jmin(getHeight(), 20) : getHeight();
    view->setBounds(x, 0, getWidth() - x, height);
}

juce::String SpectrumPanel::frequencyLabelText(float frequency)
{
    if (frequency < 1000.0f)
        return juce::String(static_cast<double>(frequency), 0) + " Hz";
    return juce::String(frequency / 1000.0, 1) + " kHz";
}

std::vector<SpectrumPanel::Label> SpectrumPanel::getDbLabels() const
{
    std::vector<Label> labels;
    if (view == nullptr)
        return labels;
    const auto settings = view->getSettings();
    if (! settings.dbGrid)
        return labels;
    const auto bounds = view->getBounds();
    const auto plot = view->getPlotArea();
    const int highest = bounds.getY() + plot.getY();
    const int lowest = bounds.getY() + plot.getBottom();
    for (const auto& label : view->getDbLabels())
    {
        // Odd values are skipped after rounding: 3 gets no text, -6 does.
        if (static_cast<long>(std::nearbyint(label.value)) % 2 != 0)
            continue;
        // Subtracting 6 centres the 13-pixel text on its line. The lowest position hangs into the
        // frequency row; without that row the next step lifts it by 13 to stay inside the plot.
        int top = juce::jlimit(highest, lowest, bounds.getY() + static_cast<int>(std::nearbyint(label.y - 6.0f)));
        if (! settings.frequencyGrid)
            top = juce::jmin(top, lowest - 13);
        labels.push_back({ label.text, { bounds.getX() - 24, top, 22, 13 } });
    }
    return labels;
}

std::vector<SpectrumPanel::Label> SpectrumPanel::getFrequencyLabels() const
{
    std::vector<Label> labels;
    if (view == nullptr)
        return labels;
    const auto settings = view->getSettings();
    if (! settings.frequencyGrid)
        return labels;
    const auto bounds = view->getBounds();
    const auto& frequencies = settings.gridFrequencies;
    // The last frequency gets no label. Writing the test as i + 1 also keeps an empty list from
    // wrapping below zero.
    for (size_t i = 0; i + 1 < frequencies.size(); ++i)
    {
        // Centres the 50-pixel box on the line but stops it at the view's left edge: with the view
        // at 24 and a line at 10, 9 becomes 24.
        const int left = juce::jmax(
            juce::roundToInt(static_cast<float>(bounds.getX()) + view->xOfFrequency(frequencies[i]) - 25.0f),
            bounds.getX());
        labels.push_back({ frequencyLabelText(frequencies[i]), { left, bounds.getBottom(), 50, 13 } });
    }
    return labels;
}

void SpectrumPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff17212b));
    if (view == nullptr)
        return;

    g.setFont(fonts->getDefaultFont().withHeight(13.0f));
    g.setColour(juce::Colour(0xffc0c0c0).withAlpha(0.6f));
    for (const auto& label : getDbLabels())
        g.drawFittedText(label.text, label.area, juce::Justification::centredRight, 1);
    for (const auto& label : getFrequencyLabels())
        g.drawFittedText(label.text, label.area, juce::Justification::centred, 1);

    const auto bounds = view->getBounds();
    // The rule lies one pixel below the view, where the view cannot cover it.
    if (view->getSettings().frequencyGrid && bounds.getWidth() > 0)
    {
        g.setColour(juce::Colour(0xffc0c0c0).withAlpha(0.5f));
        g.fillRect(bounds.getX(), bounds.getBottom(), bounds.getWidth(), 1);
    }
}
}
