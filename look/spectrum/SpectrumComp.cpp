/*
 * Shows spectrum curves and level histories over a dB and frequency grid. Settings and size feed
 * rebuildLayout, which derives the plot area, the dB labels and the frequency grid that both
 * drawing routes read. render draws background, grids, curves and histories through NanoVG while
 * holding renderLock; paint adds legends, optional software grids and an overlay through JUCE,
 * working on copies. labelLock guards the labels and, where both locks are held, is taken after
 * renderLock. LevelHistory turns timed samples into a path that scrolls from left to right.
 */
#include "look/spectrum/SpectrumComp.h"

#include "look/Fonts.h"
#include "look/NvgImageFill.h"
#include "look/PathCorners.h"
#include "look/RenderManager.h"

#include <nanovg.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace cmn
{
namespace
{
NVGcolor toNvg(juce::Colour colour)
{
    return nvgRGBAf(colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha());
}

// Alpha 0..1 to 0..255, nearest with ties to even.
juce::uint8 alphaByte(float alpha)
{
    return static_cast<juce::uint8>(std::nearbyint(juce::jlimit(0.0f, 1.0f, alpha) * 255.0f));
}

// Brings items of equal depth together, which drawGrids needs to fill them as one group. The
// stable sort keeps the order of insertion within a depth.
template <typename Item>
void sortByDepth(juce::Array<Item>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.depth < b.depth; });
}
}

//==============================================================================
SpectrumComp::SpectrumComp(RenderManager& manager, RendererAreaExcluder excluder)
    : renderManager(manager), excludeRendererAreas(std::move(excluder)), fonts(Fonts::getSharedInstance())
{
    setOpaque(true);
    renderManager.addRenderer(this);
}

SpectrumComp::~SpectrumComp()
{
    // Unregister before the sources are released, because render uses them.
    renderManager.removeRenderer(this);
    // Histories go before the level clients, since the value source set in setLevelSource holds a
    // raw pointer to a client.
    for (auto& history : histories)
        history.reset();
    for (size_t i = 0; i < levelClients.size(); ++i)
    {
        // The measurer was given a raw pointer, so it has to drop the client before the client is
        // destroyed.
        if (levelMeasurers[i] != nullptr && levelClients[i] != nullptr)
            levelMeasurers[i]->removeClient(levelClients[i].get());
        levelMeasurers[i] = nullptr;
        levelClients[i].reset();
    }
    for (auto& client : spectrumClients)
        client.reset();
}

void SpectrumComp::setSettings(const Settings& newSettings)
{
    {
        const juce::ScopedLock lock(renderLock);
        settings = newSettings;
        // A minimum at or below zero would divide by zero in the logarithmic axis.
        settings.minFrequency = juce::jmax(settings.minFrequency, FftAnalyser<float>::lowestAxisFrequency);
        // The new dB range and frequencies move every label and grid line, so the layout is
        // rebuilt under the same lock. render therefore can't combine new settings with an old
        // layout.
        rebuildLayout();
    }
    repaint();
}

SpectrumComp::Settings SpectrumComp::getSettings() const
{
    const juce::ScopedLock lock(renderLock);
    return settings;
}

void SpectrumComp::setPaintOverlay(PaintOverlay overlay)
{
    paintOverlay = std::move(overlay);
    repaint();
}

void SpectrumComp::setResizedHook(ResizedHook hook)
{
    const juce::ScopedLock lock(renderLock);
    resizedHook = std::move(hook);
}

void SpectrumComp::setRenderOverlay(RenderOverlay overlay)
{
    const juce::ScopedLock lock(renderLock);
    renderOverlay = std::move(overlay);
}

void SpectrumComp::setSpectrumClient(int index, std::unique_ptr<FftAnalyser<float>::Client> client)
{
    jassert(index == 0 || index == 1);
    const juce::ScopedLock lock(renderLock);
    spectrumClients[static_cast<size_t>(index)] = std::move(client);
    // Without this, the curve of the previous client would stay on screen until the new one
    // reports an update.
    curvePaths[static_cast<size_t>(index)].clear();
}

// Swaps the measurer and history of one slot. The client object is created once and kept for later
// calls, so a pointer to it in a history stays valid until the destructor. A null measurer leaves
// the client unattached, and a null history removes the old one.
void SpectrumComp::setLevelSource(int index, LevelMeasurer::Ptr measurer, std::unique_ptr<LevelHistory> history)
{
    jassert(index == 0 || index == 1);
    const auto i = static_cast<size_t>(index);
    const juce::ScopedLock lock(renderLock);
    if (levelMeasurers[i] != nullptr && levelClients[i] != nullptr)
        levelMeasurers[i]->removeClient(levelClients[i].get());
    levelMeasurers[i] = measurer;
    if (levelClients[i] == nullptr)
        levelClients[i] = std::make_unique<LevelMeasurer::Client>();
    levelClients[i]->reset();
    if (measurer != nullptr)
        measurer->addClient(levelClients[i].get());

    // A history that brings its own source keeps it. Otherwise each sample is the value resetPeaks
    // returns, so sampling also starts a new peak period.
    if (history != nullptr && ! history->hasValueSource())
    {
        auto* client = levelClients[i].get();
        history->setValueSource([client](double, double) { return client->resetPeaks(); });
    }
    histories[i] = std::move(history);
    // Gives the new history its area and range, without which it would have nothing to draw into.
    rebuildLayout();
}

void SpectrumComp::resetLevelPeaks1()
{
    if (levelClients[0] != nullptr)
        levelClients[0]->resetPeaks();
}

void SpectrumComp::resetLevelPeaks2()
{
    if (levelClients[1] != nullptr)
        levelClients[1]->resetPeaks();
}

//==============================================================================
float SpectrumComp::frequencyToProportion(float frequency) const
{
    // The axis is logarithmic: with limits of 20 and 20000, a frequency of 200 gives log(10) /
    // log(1000), or one third. The result is not limited to 0..1, so a frequency above
    // maxFrequency lands beyond the right edge.
    if (frequency <= FftAnalyser<float>::lowestAxisFrequency)
        return 0.0f;
    return std::log(frequency / settings.minFrequency) / std::log(settings.maxFrequency / settings.minFrequency);
}

// Maps topDb to 0 and bottomDb to 1, so the result grows downwards like y. With 6 at the top and
// -90 at the bottom, a gain of 1 (0 dB) gives -6 / -96 = 0.0625. Zero or negative gain takes
// floorDb, which avoids the logarithm of zero.
float SpectrumComp::gainToProportion(float gain) const
{
    const float db = gain > 0.0f ? juce::jmax(20.0f * std::log10(gain), settings.floorDb) : settings.floorDb;
    return (db - settings.topDb) / (settings.bottomDb - settings.topDb);
}

float SpectrumComp::xOfFrequency(float frequency) const
{
    return static_cast<float>(plotArea.getX())
           + static_cast<float>(plotArea.getWidth()) * frequencyToProportion(frequency);
}

// Goes through gain so that labels and gains share one mapping. A value at or below floorDb
// becomes gain 0, which gainToProportion turns back into floorDb.
float SpectrumComp::yOfDb(double db) const
{
    const float gain = db > settings.floorDb ? static_cast<float>(std::pow(10.0, db / 20.0)) : 0.0f;
    return static_cast<float>(plotArea.getY()) + static_cast<float>(plotArea.getHeight()) * gainToProportion(gain);
}

juce::Rectangle<int> SpectrumComp::getPlotArea() const
{
    const juce::ScopedLock lock(renderLock);
    return plotArea;
}

// This is the y coordinate of the 0 dB line in the component, not a distance from the plot's edge.
float SpectrumComp::getZeroDbHeight() const
{
    const juce::ScopedLock lock(renderLock);
    return zeroDbHeight;
}

// Returns a copy made under labelLock, so a caller can walk it while the layout is being rebuilt.
juce::Array<SpectrumComp::DbLabel> SpectrumComp::getDbLabels() const
{
    const juce::ScopedLock lock(labelLock);
    return dbLabels;
}

juce::Array<SpectrumComp::GridLine> SpectrumComp::getFrequencyGrid() const
{
    const juce::ScopedLock lock(renderLock);
    return frequencyGrid;
}

juce::String SpectrumComp::dbLabelText(double db)
{
    // In the default rounding mode ties go to the even number: 4.5 becomes "+4" and 5.5 becomes
    // "+6".
    const auto rounded = static_cast<int>(std::nearbyint(db));
    return (db > 0.0 ? "+" : "") + juce::String(rounded);
}

//==============================================================================
void SpectrumComp::resized()
{
    const juce::ScopedLock lock(renderLock);
    rebuildLayout();
}

// Callers hold renderLock. The plot area has to be set first, because the histories, the hook, the
// labels and the grid are all placed by it. A component of 600 x 300 gives a plot of 594 x 294 at
// (3, 3); the sizes are kept from going negative.
void SpectrumComp::rebuildLayout()
{
    auto bounds = getLocalBounds();
    plotArea = { bounds.getX() + 3, bounds.getY() + 3, juce::jmax(0, bounds.getWidth() - 6),
        juce::jmax(0, bounds.getHeight() - 6) };
    // If topDb lies below bottomDb the range becomes empty, and LevelHistory::rebuild draws
    // nothing for an empty range.
    const juce::Range<float> range(settings.bottomDb, juce::jmax(settings.topDb, settings.bottomDb));
    for (auto& history : histories)
        if (history != nullptr)
            history->setArea(plotArea, range);
    if (resizedHook)
        resizedHook(*this, plotArea, range);
    rebuildDbLabels();
    rebuildFrequencyGrid();
}

void SpectrumComp::rebuildDbLabels()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    const juce::ScopedLock lock(labelLock);
    dbLabels.clearQuick();
    // The two ends go in first and from high to low, because insertDbLabel looks for its place in
    // a descending list.
    for (const double value : { static_cast<double>(settings.topDb), static_cast<double>(settings.bottomDb) })
        dbLabels.add({ 0, value, yOfDb(value), dbLabelText(value), 1.0f });
    // Only this outer call sets zeroDbHeight; the labels it adds by recursion do not change it.
    zeroDbHeight = insertDbLabel(0, 0.0, 1.0f);
    sortByDepth(dbLabels);
}

// Inserts one label and then halves the gaps beside it while they exceed 40 pixels, each level at
// 0.55 of the alpha before. For a range of 6 to -90 on a plot 294 high at y 3, 0 dB lies at about
// 21. The gap of 18 above is left alone; the 276 below gets a label at -45, which is split further
// in turn.
float SpectrumComp::insertDbLabel(int depth, double value, float alpha)
{
    int index = dbLabels.size();
    for (int i = 0; i + 1 < dbLabels.size(); ++i)
    {
        if (dbLabels.getReference(i).value > value && value > dbLabels.getReference(i + 1).value)
        {
            index = i + 1;
            break;
        }
    }
    const float y = yOfDb(value);
    dbLabels.insert(index, { depth, value, y, dbLabelText(value), alpha });

    const auto neighbour = [this](int i) {
        return juce::isPositiveAndBelow(i, dbLabels.size())
                   ? std::pair { dbLabels.getReference(i).value, dbLabels.getReference(i).y }
                   : std::pair { 0.0, 0.0f };
    };
    // Both neighbours are copied before the recursion, because the inserts below shift indices and
    // may move the array's storage.
    const auto above = neighbour(index - 1);
    const auto below = neighbour(index + 1);

    const float nextAlpha = alpha * 0.55f;
    if (y - above.second > 40.0f)
        insertDbLabel(depth + 1, above.first - (above.first - value) / 2.0, nextAlpha);
    if (below.second - y > 40.0f)
        insertDbLabel(depth + 1, value - (value - below.first) / 2.0, nextAlpha);
    return y;
}

void SpectrumComp::rebuildFrequencyGrid()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    frequencyGrid.clearQuick();
    const auto& frequencies = settings.gridFrequencies;
    for (const float frequency : frequencies)
        frequencyGrid.add({ 0, frequency, xOfFrequency(frequency), 0.3f });
    // Each adjacent pair gets at least one midpoint. The jmax keeps the upper end from falling
    // below the lower one if the list is not ascending.
    for (size_t i = 0; i + 1 < frequencies.size(); ++i)
        addGridMidpoints(1, frequencies[i], juce::jmax(frequencies[i + 1], frequencies[i]), 0.3f);
    sortByDepth(frequencyGrid);
}

void SpectrumComp::addGridMidpoints(int depth, float low, float high, float alpha)
{
    // The midpoint is linear in frequency, so on the logarithmic axis it sits right of the centre:
    // between 1000 and 10000 it is 5500.
    const float middle = low + (high - low) / 2.0f;
    const float nextAlpha = alpha * 0.55f;
    frequencyGrid.add({ depth, middle, xOfFrequency(middle), nextAlpha });
    // The upper part is the narrower one on this axis, so if it exceeds 30 pixels the lower part
    // does too, and both are split.
    if (xOfFrequency(high) - xOfFrequency(middle) > 30.0f)
    {
        addGridMidpoints(depth + 1, low, juce::jmax(middle, low), nextAlpha);
        addGridMidpoints(depth + 1, middle, juce::jmax(high, middle), nextAlpha);
    }
}

//==============================================================================
void SpectrumComp::render(RenderContext& context, const juce::Rectangle<int>&)
{
    // Held for the whole frame, so settings, layout, clients and histories can't change between
    // two drawing steps.
    const juce::ScopedLock lock(renderLock);
    auto* vg = context.nvg;
    const auto background = settings.background.getAlpha() == 0 ? juce::Colour(defaultBackground) : settings.background;
    fillRectNvg(vg, getLocalBounds().toFloat(), background);

    if (! settings.gridsInSoftwarePaint)
        drawGrids(vg);

    // With none of these flags set the frame ends after the grids, and pending client updates are
    // not taken. One flag is enough to get past this point; the histories are then tested one by
    // one, the curves only for a client.
    if (! (settings.curve1Legend || settings.curve2Legend || settings.history1Shown || settings.history2Shown
            || settings.overlay))
        return;

    // The clip is inset by the wider curve stroke, which hides the outline that a filled curve has
    // along the plot's border. With a stroke of 2, a plot 594 wide leaves 590.
    const float margin = juce::jmax(settings.curves[0].strokeWidth, settings.curves[1].strokeWidth);
    nvgSave(vg);
    nvgIntersectScissor(vg, static_cast<float>(plotArea.getX()) + margin, static_cast<float>(plotArea.getY()) + margin,
        juce::jmax(0.0f, static_cast<float>(plotArea.getWidth()) - 2.0f * margin),
        juce::jmax(0.0f, static_cast<float>(plotArea.getHeight()) - 2.0f * margin));

    for (size_t i = 0; i < spectrumClients.size(); ++i)
    {
        auto& client = spectrumClients[i];
        if (client == nullptr)
            continue;
        const auto& style = settings.curves[i];
        // The path is built again only when the client has new data; otherwise the stored one is
        // drawn once more.
        if (client->takeUpdated())
            client->createSpectrumPath(curvePaths[i], plotArea, style.cornerRadius, settings.minFrequency,
                settings.maxFrequency, settings.bottomDb, settings.topDb);
        drawCurve(context, curvePaths[i], style.stroke, style.fill, style.fillFlags, style.strokeWidth);
    }

    const bool shown[] = { settings.history1Shown, settings.history2Shown };
    for (size_t i = 0; i < histories.size(); ++i)
    {
        if (! shown[i] || histories[i] == nullptr)
            continue;
        // A hidden history never reaches this call, so it takes no samples while it is hidden.
        auto& path = histories[i]->update();
        const auto& style = settings.histories[i];
        if (! path.isEmpty())
            drawCurve(context, path, style.stroke, style.fill, style.fillFlags, style.strokeWidth);
    }

    // The overlay runs inside the clip and with renderLock held, so slow work here makes the
    // setters wait.
    if (renderOverlay)
        renderOverlay(*this, context, plotArea);
    nvgRestore(vg);
}

void SpectrumComp::drawGrids(NVGcontext* vg)
{
    // Collects neighbouring items of equal depth into one path with one fill, so depths 0, 0, 1
    // cost two fills. This needs a list sorted by depth, and it takes the alpha of a group from
    // its first item, as alpha depends only on depth. That alpha replaces the one in the grid
    // colour.
    const auto fillGroups = [vg](const auto& items, juce::Colour colour, auto alphaOf, auto addRect) {
        int depth = -1;
        bool open = false;
        for (const auto& item : items)
        {
            if (! open || item.depth != depth)
            {
                if (open)
                    nvgFill(vg);
                depth = item.depth;
                open = true;
                nvgFillColor(vg, toNvg(colour.withAlpha(alphaByte(alphaOf(item)))));
                nvgBeginPath(vg);
            }
            addRect(item);
        }
        if (open)
            nvgFill(vg);
    };

    const auto plot = plotArea.toFloat();
    if (settings.frequencyGrid)
        fillGroups(
            frequencyGrid, settings.frequencyGridColour, [](const GridLine& line) { return line.alpha; },
            [&](const GridLine& line) {
                nvgRect(vg, line.x, plot.getY(), settings.frequencyLineWidth, plot.getHeight());
            });
    if (settings.dbGrid)
    {
        const juce::ScopedLock lock(labelLock);
        fillGroups(
            dbLabels, settings.dbGridColour, [](const DbLabel& label) { return label.alpha * 0.75f; },
            [&](const DbLabel& label) {
                nvgRect(vg, plot.getX(), label.y, plot.getWidth(), settings.dbLineThickness);
            });
    }
}

void SpectrumComp::drawCurve(
    RenderContext& context, const juce::Path& path, juce::Colour stroke, juce::Colour fill, int flags, float width)
{
    if (path.isEmpty() || (stroke.getAlpha() == 0 && fill.getAlpha() == 0))
        return;
    auto* vg = context.nvg;

    auto area = plotArea;
    if ((flags & fillBelowZeroDb) != 0)
    {
        // Cuts the area down to the 0 dB line and makes its top the baseline, so the fill lies
        // between that line and the curve. With zeroDbHeight 21.4 and the plot at y 3 the cut is
        // 21 - 3 + 1 = 19, which puts the top at 22. The limits keep the cut between 0 and the
        // plot's height.
        const int cut = juce::jmin(area.getHeight(), juce::roundToInt(zeroDbHeight) - area.getY() + 1);
        area = area.withTrimmedTop(juce::jmax(0, cut));
        flags = (flags & ~fillBelowZeroDb) | fillToTop;
    }

    // This leaves the path current in NanoVG, and both the fill and the stroke below use it. In
    // fill mode the stroke therefore also follows the edges that run to the baseline.
    const auto box = addPathToNanoVG(vg, path, area, flags);

    if (flags != 0 && fill.getAlpha() != 0 && box.getWidth() > 0.0f && box.getHeight() > 0.0f)
    {
        if ((flags & fillGradient) != 0)
        {
            // The colour is full at the baseline and fades to transparent at the far side of the
            // box. With fillToTop the baseline is the top, so the gradient starts, transparent, at
            // the bottom.
            const bool fromBottom = (flags & fillToTop) != 0;
            const float startY = fromBottom ? box.getBottom() : box.getY();
            const float endY = fromBottom ? box.getY() : box.getBottom();
            nvgFillPaint(vg, nvgLinearGradient(vg, box.getCentreX(), startY, box.getCentreX(), endY,
                                 toNvg(fill.withAlpha(static_cast<juce::uint8>(0))), toNvg(fill)));
        }
        else
        {
            nvgFillColor(vg, toNvg(fill));
        }
        nvgFill(vg);
    }

    if (width > 0.0f && stroke.getAlpha() != 0)
    {
        nvgStrokeColor(vg, toNvg(stroke));
        nvgStrokeWidth(vg, width);
        nvgPathWinding(vg, NVG_SOLID);
        nvgStroke(vg);
    }
}

juce::Rectangle<float> SpectrumComp::addPathToNanoVG(
    NVGcontext* vg, const juce::Path& path, juce::Rectangle<int> area, int fillFlags)
{
    const bool fillMode = fillFlags != 0;
    const auto top = static_cast<float>(area.getY());
    // Filled paths start from and return to this edge: the top of the area with fillToTop,
    // otherwise its bottom.
    const auto baseline = (fillFlags & fillToTop) != 0 ? top : static_cast<float>(area.getBottom());

    float minX = std::numeric_limits<float>::max(), maxX = std::numeric_limits<float>::lowest();
    float minY = minX, maxY = maxX;
    float lastX = 0.0f;
    bool closed = false;
    bool solid = true;

    juce::Path::Iterator it(path);
    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                nvgBeginPath(vg);
                if (fillMode)
                {
                    // Starting on the baseline straight above or below the first point gives the
                    // fill a vertical side.
                    nvgMoveTo(vg, it.x1, baseline);
                    nvgLineTo(vg, it.x1, it.y1);
                }
                else
                {
                    nvgMoveTo(vg, it.x1, it.y1);
                }
                lastX = it.x1;
                break;
            case juce::Path::Iterator::lineTo:
                nvgLineTo(vg, it.x1, it.y1);
                lastX = it.x1;
                break;
            case juce::Path::Iterator::quadraticTo:
                nvgQuadTo(vg, it.x1, it.y1, it.x2, it.y2);
                lastX = it.x2;
                break;
            case juce::Path::Iterator::cubicTo:
                nvgBezierTo(vg, it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
                lastX = it.x3;
                break;
            case juce::Path::Iterator::closePath:
                nvgClosePath(vg);
                nvgPathWinding(vg, solid ? NVG_SOLID : NVG_HOLE);
                solid = ! solid;
                closed = true;
                // A close element has no point of its own, so it must not reach the bounds below.
                continue;
        }
        // Only the first point of an element counts. For a curve that is a control point, so the
        // box is approximate; it serves the gradient and the test for an empty fill.
        minX = juce::jmin(minX, it.x1);
        maxX = juce::jmax(maxX, it.x1);
        minY = juce::jmin(minY, it.y1);
        maxY = juce::jmax(maxY, it.y1);
    }

    // An open curve is led back to the baseline at its last x, which closes the shape for filling.
    if (fillMode && ! closed)
    {
        nvgLineTo(vg, lastX, baseline);
        nvgClosePath(vg);
    }

    // The starting limits are still in place, so the path had no points. The empty box makes
    // drawCurve skip the fill.
    if (minX > maxX)
        return {};
    if ((fillFlags & fillToTop) != 0)
        return { minX, top, maxX - minX, maxY - top };
    return { minX, minY, maxX - minX, static_cast<float>(area.getBottom()) - minY };
}

//==============================================================================
void SpectrumComp::paint(juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState state(g);
    // Settings and plot area are copied under short locks, so painting text doesn't hold up
    // render.
    const auto current = getSettings();
    const auto plot = getPlotArea();
    if ((current.legends || current.gridsInSoftwarePaint) && excludeRendererAreas)
        excludeRendererAreas(g, this);

    g.setFont(fonts->getBoldFont().withHeight(current.legendFontHeight));
    if (current.legends)
    {
        const auto drawLegend = [&](const juce::String& text, bool curveLegend, bool historyShown,
                                    const CurveStyle& curve, const HistoryStyle& history, juce::Rectangle<int> area) {
            // One legend serves both the curve and the history of a slot. If both are on, it takes
            // the curve's colour.
            if (! curveLegend && ! historyShown)
                return;
            g.setColour(curveLegend ? curve.stroke : history.stroke);
            g.drawFittedText(text, area, juce::Justification::topRight, 1, 0.0f);
        };
        drawLegend(current.legend1, current.curve1Legend, current.history1Shown, current.curves[0],
            current.histories[0],
            { plot.getX() + 8, plot.getY() + 8, juce::jmax(0, plot.getWidth() - 16),
                juce::jmax(0, plot.getHeight() - 16) });
        drawLegend(current.legend2, current.curve2Legend, current.history2Shown, current.curves[1],
            current.histories[1],
            { plot.getX() + 8, plot.getY() + 28, juce::jmax(0, plot.getWidth() - 16),
                juce::jmax(0, plot.getHeight() - 56) });
    }

    if (current.gridsInSoftwarePaint)
        paintGrids(g);

    if (paintOverlay)
    {
        auto area = plot;
        paintOverlay(*this, g, area);
    }
}

// Draws the same lines with the same alphas as drawGrids, but with one fill per line, so depth
// order doesn't matter here. The getters return copies, which last for the whole loop.
void SpectrumComp::paintGrids(juce::Graphics& g)
{
    const auto current = getSettings();
    const auto plot = getPlotArea().toFloat();
    if (current.frequencyGrid)
    {
        for (const auto& line : getFrequencyGrid())
        {
            g.setColour(current.frequencyGridColour.withAlpha(alphaByte(line.alpha)));
            g.fillRect(juce::Rectangle<float>(line.x, plot.getY(), current.frequencyLineWidth, plot.getHeight()));
        }
    }
    if (current.dbGrid)
    {
        for (const auto& label : getDbLabels())
        {
            g.setColour(current.dbGridColour.withAlpha(alphaByte(label.alpha * 0.75f)));
            g.fillRect(juce::Rectangle<float>(plot.getX(), label.y, plot.getWidth(), current.dbLineThickness));
        }
    }
}

//==============================================================================
SpectrumComp::LevelHistory::LevelHistory(
    double refreshIntervalMs, double pixelsPerSecond, float radius, ValueSource source)
    : refreshInterval(refreshIntervalMs), scale(pixelsPerSecond), cornerRadius(radius), valueSource(std::move(source))
{}

void SpectrumComp::LevelHistory::setValueSource(ValueSource source)
{
    valueSource = std::move(source);
}

void SpectrumComp::LevelHistory::setArea(juce::Rectangle<int> newArea, juce::Range<float> range)
{
    // This lock protects the area and range that rebuild copies. The points and the path are also
    // changed in rebuild without it; SpectrumComp calls both sides under renderLock.
    const juce::ScopedLock scopedLock(lock);
    area = newArea;
    minValue = range.getStart();
    maxValue = range.getEnd();
    // The buffer grows to one point per pixel column and never shrinks. New slots repeat the
    // oldest point; they share its x, so rebuild adds no lines for them.
    if (static_cast<int>(points.size()) < newArea.getWidth())
    {
        const Point last = points.empty() ? Point {} : points.back();
        points.resize(static_cast<size_t>(newArea.getWidth()), last);
        path.clear();
        // A line per point and column at most, so the drawing thread never grows the path.
        path.preallocateSpace(3 * (newArea.getWidth() + 3));
    }
}

juce::Path& SpectrumComp::LevelHistory::update()
{
    return updateAt(juce::Time::getMillisecondCounterHiRes());
}

juce::Path& SpectrumComp::LevelHistory::updateAt(double nowMs)
{
    // Zero means no call has been made yet. The first call only starts the clock: with an interval
    // of 20, calls at 1000, 1010 and 1020 ms take the first sample at 1020. Until then the
    // existing path is returned.
    if (lastUpdate == 0.0)
        lastUpdate = nowMs;
    if (nowMs - lastUpdate < refreshInterval)
        return path;
    const double previous = lastUpdate;
    lastUpdate = nowMs;
    rebuild(nowMs / 1000.0, previous);
    if (cornerRadius >= 1.0f)
        roundPathCorners(path, cornerRadius, static_cast<int>(points.size()));
    return path;
}

// Takes one sample and redraws the whole history from it. The source receives the current time in
// seconds but the previous update in milliseconds.
void SpectrumComp::LevelHistory::rebuild(double nowSeconds, double previousMs)
{
    path.clear();
    if (! valueSource)
        return;
    const float value = valueSource(nowSeconds, previousMs);
    if (! points.empty())
    {
        // Points run from newest to oldest. The shift drops the oldest and frees the front without
        // allocating, and it happens even if the area is still empty.
        std::move_backward(points.begin(), points.end() - 1, points.end());
        points.front() = { nowSeconds, value };
    }

    juce::Rectangle<int> bounds;
    float low = 0.0f, high = 0.0f;
    {
        const juce::ScopedLock scopedLock(lock);
        bounds = area;
        low = minValue;
        high = maxValue;
    }
    // Equal limits would divide by zero in the y mapping below.
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0 || low == high || points.empty())
        return;

    const auto bottom = static_cast<double>(bounds.getBottom());
    const auto left = static_cast<double>(bounds.getX());
    const auto right = static_cast<float>(bounds.getRight());
    float lastY = 0.0f;
    int previousX = bounds.getX();
    for (size_t k = 0; k < points.size(); ++k)
    {
        const auto& point = points[k];
        // A time of zero marks a slot that was never filled, so the recorded history ends here.
        if (k > 0 && point.time <= 0.0)
            break;
        // Maps low to the bottom and high to the top: for -90..6 between y 297 and 3, a value of
        // -42 gives 297 - 294 * 48 / 96 = 150. Values outside the range fall outside the area.
        const auto y = static_cast<float>(
            juce::roundToInt(bottom + (bounds.getY() - bottom) * (point.value - low) / (high - low)));
        // Age sets the distance from the left edge: at 50 pixels per second and a left edge of 3,
        // a point two seconds old is at 103.
        const int x = juce::roundToInt((nowSeconds - point.time) * scale + left);
        if (k == 0)
        {
            path.startNewSubPath(static_cast<float>(bounds.getX()), y);
            lastY = y;
        }
        else if (x != previousX)
        {
            // Only the first point to reach a column, the newest there, gets a line, which bounds
            // the path's length by the width.
            path.lineTo(static_cast<float>(x), y);
            previousX = x;
            lastY = y;
        }
        // Checked after the line is added, so the curve runs across the right edge instead of
        // stopping short of it.
        if (static_cast<float>(x) > right)
            break;
    }
    // A history shorter than the plot holds its oldest level flat to the right edge, so a fill
    // covers the full width.
    path.lineTo(right, lastY);
}
}
