/*
 * Draws the level envelopes of one or two response channels over a time or tempo grid and a dB
 * scale. layOut() derives the areas, scales, grid lines and captions from the component size and
 * the current convolvers, and paint() only draws those stored results. The first resized() starts
 * one thumbnail builder per channel; each change message flags its channel, and
 * handleAsyncUpdate() then turns the newest thumbnail into a path fitted to that channel's
 * envelope area. Layout must therefore come before any path is built.
 */
#include "cabinet/ir/IRWaveformComp.h"

#include <algorithm>
#include <cmath>

namespace cnv
{
namespace
{
constexpr float leftMargin = 52.0f; // the dB labels
constexpr float rightMargin = 10.0f;
constexpr float captionRowHeight = 16.0f;
constexpr float timeLabelHeight = 16.0f;
constexpr float channelGap = 4.0f;
constexpr int builderStopTimeoutMs = 200;
constexpr double tempoThreshold = 0.0001;
} // namespace

IRWaveformComp::IRWaveformComp(std::shared_ptr<const IRProcessor> processorToShow, int channels)
    : processor(std::move(processorToShow))
    , numChannels(std::clamp(channels, 1, 2))
    , paths(static_cast<std::size_t>(numChannels))
    , pathOutdated(new std::atomic<bool>[static_cast<std::size_t>(numChannels)])
    , channelAreas(static_cast<std::size_t>(numChannels))
    , envelopeAreas(static_cast<std::size_t>(numChannels))
{
    // Before C++20 a default-constructed atomic has no defined value, so each flag is set before
    // handleAsyncUpdate() can read it.
    for (int ch = 0; ch < numChannels; ++ch)
        pathOutdated[static_cast<std::size_t>(ch)] = false;
    builders.resize(static_cast<std::size_t>(numChannels));
    // Opaque means JUCE does not paint what lies behind, so paint() has to cover the whole area.
    setOpaque(true);
}

IRWaveformComp::~IRWaveformComp()
{
    for (auto& builder : builders)
        if (builder != nullptr)
        {
            // The listener goes first, so no change message reaches this component while it is
            // being torn down. Entries are still null if resized() never ran.
            builder->removeChangeListener(this);
            builder->stopThread(builderStopTimeoutMs);
        }
}

// The grid lines and the tempo caption are computed in layOut(), not in paint(), so a new tempo
// needs a layout as well as a repaint.
void IRWaveformComp::setTempo(float beatsPerMinute, bool useTempoGrid)
{
    tempo = beatsPerMinute;
    tempoGridSelected = useTempoGrid;
    layOut();
    repaint();
}

bool IRWaveformComp::isBuildingThumbnails() const
{
    return std::any_of(builders.begin(), builders.end(),
        [](const auto& builder) { return builder != nullptr && builder->isThreadRunning(); });
}

// Rebuilds every path at once from whatever pass is published now, without waiting for a change
// message or looking at the outdated flags.
void IRWaveformComp::updateFromThumbnails()
{
    for (int ch = 0; ch < numChannels; ++ch)
        rebuildPath(ch);
    repaint();
}

juce::Rectangle<float> IRWaveformComp::getChannelArea(int channel) const
{
    return channelAreas[static_cast<std::size_t>(std::clamp(channel, 0, numChannels - 1))];
}

juce::Rectangle<float> IRWaveformComp::getChannelLabelArea(int channel) const
{
    const auto area = getChannelArea(channel);
    return { area.getX() + 4.0f, area.getY() + 2.0f, 48.0f, captionRowHeight };
}

const juce::Path& IRWaveformComp::getWaveformPath(int channel) const
{
    return paths[static_cast<std::size_t>(std::clamp(channel, 0, numChannels - 1))];
}

juce::String IRWaveformComp::getTempoCaption() const
{
    return gridCaption;
}

// The tempo must be above zero; layOut() checks that before calling. A sixteenth lasts a quarter
// of a beat, 60 / 4 / bpm seconds, so 120 BPM starts at 0.125 s and can widen to 0.25, 0.5 and
// then 2 s. The whole note is the last resort, even if its lines are still closer than the
// minimum.
IRWaveformComp::TempoGrid IRWaveformComp::chooseTempoGrid(float beatsPerMinute, double pixelsPerSecond)
{
    TempoGrid grid { 15.0 / beatsPerMinute, 16 };
    // Sixteenths, eighths, quarters, then whole notes: half notes are skipped.
    while (grid.stepSeconds * pixelsPerSecond < minimumGridStepPixels && grid.noteValue > 1)
    {
        const int factor = grid.noteValue == 4 ? 4 : 2;
        grid.stepSeconds *= factor;
        grid.noteValue /= factor;
    }
    return grid;
}

// Picks the smallest of a quarter, a half or the whole of a power of ten that is not below the
// minimum, starting from a decade of 0.1. For 0.3 s the decade becomes 1, 0.25 is too small and
// 0.5 is returned; for 0.6 s the result is 1. A minimum that is not finite gives 0, which layOut()
// takes as no grid.
double IRWaveformComp::chooseTimeStep(double minimumSeconds)
{
    if (! std::isfinite(minimumSeconds))
        return 0.0;
    double decade = 0.1;
    while (decade < minimumSeconds)
        decade *= 10.0;
    for (const double step : { decade / 4.0, decade / 2.0 })
        if (step >= minimumSeconds)
            return step;
    return decade;
}

// Zero counts as positive and reads "+0 dB"; negative values bring their own sign.
juce::String IRWaveformComp::formatDbLabel(float dB)
{
    if (dB <= IRThumbnail::floorDb)
        return "-INF dB";
    const auto rounded = juce::roundToInt(dB);
    return (rounded >= 0 ? "+" : "") + juce::String(rounded) + " dB";
}

juce::String IRWaveformComp::formatTimeLabel(double seconds)
{
    return juce::String(seconds, 2) + "s";
}

// Returns points from left to right, or none for an empty thumbnail or an area that rounds to zero
// width. The level is divided by 256, matching the scale in levelToByte(), so the top byte of 255
// ends just below the upper edge.
std::vector<juce::Point<float>> IRWaveformComp::makeWaveformPoints(
    const IRThumbnail::Thumbnail& thumbnail, juce::Rectangle<float> area)
{
    std::vector<juce::Point<float>> points;
    const auto bins = thumbnail.size();
    const auto columns = static_cast<std::size_t>(std::max(0, juce::roundToInt(area.getWidth())));
    if (bins == 0 || columns == 0)
        return points;

    const auto heightOf = [&](std::uint8_t level) { return area.getBottom() - level / 256.0f * area.getHeight(); };
    // With fewer bins than pixels each bin gives one point at its left edge: 64 bins over 640
    // pixels stand 10 pixels apart.
    if (columns > bins)
    {
        const float binWidth = area.getWidth() / static_cast<float>(bins);
        for (std::size_t bin = 0; bin < bins; ++bin)
            points.emplace_back(area.getX() + static_cast<float>(bin) * binWidth, heightOf(thumbnail.levels[bin]));
        return points;
    }

    for (std::size_t column = 0; column < columns; ++column)
    {
        // Otherwise each pixel column takes the peak of its bins, so short spikes survive the
        // reduction. With 1024 bins and 500 columns, column 0 covers bins 0 and 1, and column 1
        // covers bins 2 and 3.
        const auto first = column * bins / columns;
        const auto end = std::max(first + 1, (column + 1) * bins / columns);
        const auto highest = *std::max_element(thumbnail.levels.begin() + static_cast<std::ptrdiff_t>(first),
            thumbnail.levels.begin() + static_cast<std::ptrdiff_t>(end));
        points.emplace_back(area.getX() + static_cast<float>(column), heightOf(highest));
    }
    return points;
}

juce::Path IRWaveformComp::makeWaveformPath(const IRThumbnail::Thumbnail& thumbnail, juce::Rectangle<float> area)
{
    juce::Path path;
    const auto points = makeWaveformPoints(thumbnail, area);
    if (points.empty())
        return path;
    // Starting and ending on the bottom edge closes the outline along the baseline, so the path
    // can be filled as well as stroked.
    path.startNewSubPath(area.getBottomLeft());
    for (const auto& point : points)
        path.lineTo(point);
    path.lineTo(area.getBottomRight());
    path.closeSubPath();
    return path;
}

void IRWaveformComp::resized()
{
    layOut();
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& builder = builders[static_cast<std::size_t>(ch)];
        // A builder is created once per channel and kept, so later size changes only lay out again
        // and do not restart the analysis.
        if (builder != nullptr)
            continue;
        builder = std::make_unique<IRThumbnail>(processor, ch);
        builder->addChangeListener(this);
        builder->startThread();
    }
}

void IRWaveformComp::layOut()
{
    auto bounds = getLocalBounds().toFloat();
    bounds.removeFromTop(2.0f * captionRowHeight);
    bounds.removeFromBottom(timeLabelHeight);
    bounds.removeFromLeft(leftMargin);
    bounds.removeFromRight(rightMargin);
    // Without room left after the margins the plot becomes an empty rectangle, and the scales
    // below fall back to values that avoid dividing by zero.
    plotArea = bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f ? bounds : juce::Rectangle<float>();

    // Two channels share the height minus the gap: a plot 200 high gives 98 each, the second
    // starting 102 below the first.
    const float channelHeight = numChannels == 2 ? (plotArea.getHeight() - channelGap) / 2.0f : plotArea.getHeight();
    for (int ch = 0; ch < numChannels; ++ch)
        channelAreas[static_cast<std::size_t>(ch)]
            = plotArea.withHeight(std::max(0.0f, channelHeight))
                  .withY(plotArea.getY() + static_cast<float>(ch) * (channelHeight + channelGap));

    const auto convolver = processor != nullptr ? processor->getCurrentConvolver(0) : nullptr;
    nameCaption = convolver != nullptr ? convolver->getName() : juce::String();

    // Each channel is trimmed on its own, so the channels may differ in length: the time axis
    // spans the longest and each envelope only its own length.
    std::vector<double> channelDurations(static_cast<std::size_t>(numChannels), 0.0);
    int length = 0;
    for (int ch = 0; ch < numChannels; ++ch)
        if (const auto side = processor != nullptr ? processor->getCurrentConvolver(ch) : nullptr;
            side != nullptr && side->getSampleRate() > 0.0)
        {
            const auto samples = side->getPreparedResponse().getNumSamples();
            channelDurations[static_cast<std::size_t>(ch)] = samples / side->getSampleRate();
            length = std::max(length, samples);
        }
    duration = *std::max_element(channelDurations.begin(), channelDurations.end());
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto area = channelAreas[static_cast<std::size_t>(ch)];
        // For durations of 2 s and 1 s on a plot 400 wide, the envelopes are 400 and 200 wide.
        // When no channel has a duration the share is 1, so the envelope area keeps the full
        // width.
        const auto share = duration > 0.0 ? channelDurations[static_cast<std::size_t>(ch)] / duration : 1.0;
        envelopeAreas[static_cast<std::size_t>(ch)] = area.withWidth(area.getWidth() * static_cast<float>(share));
    }

    pixelsPerDb = channelHeight > 0.0f ? channelHeight / (rangeTopDb - rangeFloorDb) : 0.0f;
    pixelsPerSecond = duration > 0.0 ? plotArea.getWidth() / duration : 0.0;
    samplesPerPixel
        = plotArea.getWidth() > 0.0f ? std::max(1.0, length / static_cast<double>(plotArea.getWidth())) : 1.0;

    // An empty response or one without a rate has no time axis: only the dB scale is drawn.
    timeGridX.clear();
    timeGridLabels.clear();
    gridCaption = {};
    // Written as a negated comparison so that a NaN leaves here too. The old grid and caption have
    // already been cleared and cannot linger.
    if (! (pixelsPerSecond > 0.0))
        return;

    const bool tempoGrid = tempoGridSelected && tempo > tempoThreshold;
    double step = 0.0;
    if (tempoGrid)
    {
        const auto grid = chooseTempoGrid(tempo, pixelsPerSecond);
        step = grid.stepSeconds;
        gridCaption = juce::String(tempo, 1) + " BPM (1/" + juce::String(grid.noteValue) + " notes)";
    }
    else
    {
        // Steps are at least two label widths apart, so neighbouring labels do not collide: a 30
        // pixel label at 200 pixels per second asks for 0.3 s and gets 0.5 s.
        const auto labelWidth = smallFont.getStringWidthFloat(formatTimeLabel(duration));
        step = chooseTimeStep(2.0 * labelWidth / pixelsPerSecond);
    }
    if (! (step > 0.0))
        return;

    // No more lines than pixel columns, whatever the grid.
    const auto lines = static_cast<int>(std::min(std::floor(duration / step) + 1.0, double(plotArea.getWidth())));
    for (int i = 0; i < lines; ++i)
    {
        const double t = i * step;
        timeGridX.push_back(plotArea.getX() + static_cast<float>(t * pixelsPerSecond));
        if (! tempoGrid)
            timeGridLabels.push_back(formatTimeLabel(t));
    }
}

// Only marks the channel whose builder sent the message; the path itself is built in
// handleAsyncUpdate(), so several passes arriving close together can share one rebuild.
void IRWaveformComp::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (builders[static_cast<std::size_t>(ch)].get() == source)
            pathOutdated[static_cast<std::size_t>(ch)] = true;
    requestAsyncUpdate();
}

void IRWaveformComp::handleAsyncUpdate()
{
    bool changed = false;
    // The flag is cleared before the thumbnail is read, so a pass announced during the rebuild
    // sets it again and is not lost.
    for (int ch = 0; ch < numChannels; ++ch)
        if (pathOutdated[static_cast<std::size_t>(ch)].exchange(false))
        {
            rebuildPath(ch);
            changed = true;
        }
    if (changed)
        repaint();
}

void IRWaveformComp::rebuildPath(int channel)
{
    const auto& builder = builders[static_cast<std::size_t>(channel)];
    const auto thumbnail = builder != nullptr ? builder->getThumbnail() : nullptr;
    auto& path = paths[static_cast<std::size_t>(channel)];
    // Until the first pass is published there is nothing to draw, and an empty path paints
    // nothing.
    if (thumbnail == nullptr)
    {
        path.clear();
        return;
    }
    path = makeWaveformPath(*thumbnail, envelopeAreas[static_cast<std::size_t>(channel)]);
}

void IRWaveformComp::paintTimeGrid(juce::Graphics& g)
{
    g.setFont(smallFont);
    for (std::size_t i = 0; i < timeGridX.size(); ++i)
    {
        const auto x = timeGridX[i];
        g.drawVerticalLine(juce::roundToInt(x), plotArea.getY(), plotArea.getBottom());
        // A tempo grid has lines but no time labels, so the label list may be shorter than the
        // line list.
        if (i < timeGridLabels.size())
        {
            // Centred under its line, but kept inside the view.
            const auto labelX = std::clamp(x - 30.0f, 0.0f, std::max(0.0f, float(getWidth()) - 60.0f));
            g.drawText(timeGridLabels[i], juce::Rectangle<float>(labelX, plotArea.getBottom(), 60.0f, timeLabelHeight),
                juce::Justification::centred, false);
        }
    }
}

void IRWaveformComp::paintDbScale(juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setFont(smallFont);
    const auto labelAt = [&](float y, const juce::String& text) {
        // A label is 12 high and centred on its line, but is shifted to stay inside its channel;
        // the floor label, whose line is the bottom edge, therefore sits just above it.
        const float top = std::clamp(y - 6.0f, area.getY(), area.getBottom() - 12.0f);
        g.drawText(text, juce::Rectangle<float>(0.0f, top, leftMargin - 4.0f, 12.0f), juce::Justification::centredRight,
            false);
    };
    for (const auto value : scaleValuesDb)
    {
        const float y = area.getBottom() - (value - rangeFloorDb) * pixelsPerDb;
        g.drawHorizontalLine(juce::roundToInt(y), area.getX(), area.getRight());
        labelAt(y, formatDbLabel(value));
    }
    labelAt(area.getBottom(), formatDbLabel(rangeFloorDb));
}

// Drawing runs from back to front: background, grid and scale, envelopes, then text, so the
// channel names stay readable over the waveforms.
void IRWaveformComp::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill(juce::ColourGradient(juce::Colour(topColour), 0.0f, 0.0f, juce::Colour(bottomColour), 0.0f,
        std::max(0.0f, bounds.getHeight() - 1.0f), false));
    g.fillAll();

    const juce::Colour line(lineColour);
    g.setColour(line);
    paintTimeGrid(g);
    for (int ch = 0; ch < numChannels; ++ch)
        paintDbScale(g, channelAreas[static_cast<std::size_t>(ch)]);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto& path = paths[static_cast<std::size_t>(ch)];
        g.setColour(juce::Colour(fillColour));
        g.fillPath(path);
        g.strokePath(path, juce::PathStrokeType(1.0f));
    }

    // The loop above left the fill colour set, so the line colour is selected again for the text.
    g.setColour(line);
    if (numChannels == 2)
    {
        g.setFont(largeFont);
        g.drawText("Left", getChannelLabelArea(0), juce::Justification::centredLeft, false);
        g.drawText("Right", getChannelLabelArea(1), juce::Justification::centredLeft, false);
    }

    g.setFont(largeFont.boldened());
    g.drawText(nameCaption, bounds.withHeight(captionRowHeight), juce::Justification::centred, true);
    g.setFont(largeFont);
    // This caption takes the second of the two rows that layOut() keeps free at the top; it is
    // empty unless a tempo grid is shown.
    g.drawText(gridCaption, bounds.withTrimmedTop(captionRowHeight).withHeight(captionRowHeight),
        juce::Justification::centred, true);
}
} // namespace cnv
