/*
 * Checks the waveform view in two ways. The static helpers for grids, labels and paths are called
 * directly with numbers small enough to work out by hand. The painting tests go through
 * PaintedView, which loads a generated response into a real processor, waits for the view's
 * thumbnails and takes a snapshot, so that a test can compare pixels with the geometry the view
 * reports.
 */
#include "cabinet/ir/IRWaveformComp.h"
#include "cabinet/ir/IrToolsSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
using namespace obx::test;
using cnv::IRWaveformComp;

TEST(IRWaveformCompTest, TempoGridDoublesFromSixteenthsSkippingHalfNotes)
{
    struct Case
    {
        double pixelsPerSecond;
        int noteValue;
        double stepSeconds;
    };
    for (const auto& c : { Case { 100.0, 16, 0.125 }, Case { 50.0, 8, 0.25 }, Case { 20.0, 4, 0.5 },
             Case { 5.0, 1, 2.0 }, Case { 1.0, 1, 2.0 } })
    {
        const auto grid = IRWaveformComp::chooseTempoGrid(120.0f, c.pixelsPerSecond);
        EXPECT_EQ(grid.noteValue, c.noteValue) << c.pixelsPerSecond << " px/s";
        EXPECT_DOUBLE_EQ(grid.stepSeconds, c.stepSeconds) << c.pixelsPerSecond << " px/s";
    }
}

TEST(IRWaveformCompTest, TimeGridStepIsAQuarterHalfOrWholeDecade)
{
    struct Case
    {
        double labelSeconds;
        double step;
    };
    // The step is the first of 0.25, 0.5 or 1 times a power of ten that is not below the label's
    // duration: 0.03 passes 0.025 and gets 0.05, 7.0 passes 5.0 and gets 10.0. The 0.001 case
    // shows the lower limit, since it gets 0.025 although 0.0025 would be wide enough.
    for (const auto& c : { Case { 0.03, 0.05 }, Case { 0.2, 0.25 }, Case { 0.3, 0.5 }, Case { 2.0, 2.5 },
             Case { 0.001, 0.025 }, Case { 7.0, 10.0 } })
        EXPECT_NEAR(IRWaveformComp::chooseTimeStep(c.labelSeconds), c.step, 1e-12) << c.labelSeconds;
}

TEST(IRWaveformCompTest, LabelTexts)
{
    EXPECT_EQ(IRWaveformComp::formatDbLabel(0.0f), "+0 dB");
    EXPECT_EQ(IRWaveformComp::formatDbLabel(-6.0f), "-6 dB");
    // Rounds to zero, and must then not read "-0 dB".
    EXPECT_EQ(IRWaveformComp::formatDbLabel(-0.4f), "+0 dB");
    // -100 dB itself already counts as silence, not just the levels below it.
    EXPECT_EQ(IRWaveformComp::formatDbLabel(-100.0f), "-INF dB");
    EXPECT_EQ(IRWaveformComp::formatDbLabel(-120.0f), "-INF dB");
    EXPECT_EQ(IRWaveformComp::formatTimeLabel(0.25), "0.25s");
    EXPECT_EQ(IRWaveformComp::formatTimeLabel(2.0), "2.00s");
}

TEST(IRWaveformCompTest, PathHasAPointPerBinOrPerPixelColumnAtItsHighestLevel)
{
    // The area spans x 10 to 110 and y 20 to 70, so a silent bin lies on y = 70.
    const juce::Rectangle<float> area(10.0f, 20.0f, 100.0f, 50.0f);

    // Wider than the bins: one point per bin.
    cnv::IRThumbnail::Thumbnail few;
    // A level is a fraction of 256 of the height: 64 gives 70 - 50 * 64 / 256 = 57.5.
    few.levels = { 0, 64, 128, 192, 0, 0, 0, 32 };
    const auto perBin = IRWaveformComp::makeWaveformPoints(few, area);
    ASSERT_EQ(perBin.size(), 8u);
    const float expectedY[] = { 70.0f, 57.5f, 45.0f, 32.5f, 70.0f, 70.0f, 70.0f, 63.75f };
    for (std::size_t bin = 0; bin < 8; ++bin)
    {
        // Eight bins over 100 px are 12.5 px each, and a point sits at its bin's left edge.
        EXPECT_FLOAT_EQ(perBin[bin].x, 10.0f + 12.5f * float(bin)) << bin;
        EXPECT_FLOAT_EQ(perBin[bin].y, expectedY[bin]) << bin;
    }

    // More bins than pixels: one point per column, at the loudest of its bins.
    cnv::IRThumbnail::Thumbnail many;
    many.levels.assign(256, 0);
    // The peak is in the second of these bins, so taking just the first bin of a column would miss
    // it.
    many.levels[129] = 128; // bins 128 and 129 fall into column 50
    const auto perColumn = IRWaveformComp::makeWaveformPoints(many, area);
    ASSERT_EQ(perColumn.size(), 100u);
    for (std::size_t column = 0; column < 100; ++column)
    {
        EXPECT_FLOAT_EQ(perColumn[column].x, 10.0f + float(column));
        EXPECT_FLOAT_EQ(perColumn[column].y, column == 50 ? 45.0f : 70.0f) << column;
    }

    // A closed path from the bottom-left corner through the points to the bottom-right one.
    const auto path = IRWaveformComp::makeWaveformPath(few, area);
    juce::Path::Iterator it(path);
    std::vector<juce::Path::Iterator::PathElementType> elements;
    while (it.next())
        elements.push_back(it.elementType);
    // The start corner, eight points, the end corner and the closing element.
    ASSERT_EQ(elements.size(), 1u + 8u + 1u + 1u);
    EXPECT_EQ(elements.front(), juce::Path::Iterator::startNewSubPath);
    EXPECT_EQ(elements.back(), juce::Path::Iterator::closePath);
    // The last point is at x = 97.5, so the full width of 100 comes from the bottom-right corner.
    // The height of 37.5 is that of the highest level, 192.
    EXPECT_EQ(path.getBounds(), juce::Rectangle<float>(10.0f, 32.5f, 100.0f, 37.5f));
}

// A view painted once from a loaded response. The processor and view are kept beside the image so
// that tests can ask for areas, paths and grid positions, or change the tempo afterwards; the
// image does not follow such changes.
struct PaintedView
{
    std::shared_ptr<cnv::IRProcessor> processor;
    std::unique_ptr<IRWaveformComp> view;
    juce::Image image;

    PaintedView(const std::vector<std::vector<float>>& response, int channels, int width = 800, int height = 300)
    {
        processor = std::make_shared<cnv::IRProcessor>(channels);
        processor->prepare(48000.0, 256);
        EXPECT_TRUE(processor->runLoad(makeIrResponse(response, 48000.0), {}, {}));
        view = std::make_unique<IRWaveformComp>(processor, channels);
        view->setSize(width, height);
        // Thumbnails are built in the background, so messages are pumped until they are ready. A
        // snapshot taken earlier could lack the waveform.
        EXPECT_TRUE(pumpUntil([&] { return ! view->isBuildingThumbnails(); }));
        view->updateFromThumbnails();
        image = view->createComponentSnapshot(view->getLocalBounds(), true, 1.0f);
        // Saves the picture for viewing when the variable is set; no expectation depends on it.
        if (const auto* folder = std::getenv("OBX_SCREENSHOT_DIR"))
        {
            juce::FileOutputStream out(juce::File(folder).getChildFile(
                "ir-view-" + juce::String(channels) + "x" + juce::String(response[0].size()) + ".png"));
            juce::PNGImageFormat().writeImageToStream(image, out);
        }
    }

    // Pixels drawn in the full line colour (text and grid) inside an area.
    int linePixelsIn(juce::Rectangle<float> area) const
    {
        int count = 0;
        // Rounded outwards, then clipped to the image. Outside it getPixelAt returns transparent
        // black, which would count as a line pixel.
        const auto r = area.getSmallestIntegerContainer().getIntersection(image.getBounds());
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (image.getPixelAt(x, y).getBrightness()
                    < juce::Colour(IRWaveformComp::lineColour).getBrightness() + 0.1f)
                    ++count;
        return count;
    }
};

// Allows one step per colour component for gradient rounding, but the pixel must be fully opaque.
void expectColourNear(juce::Colour actual, juce::uint32 expected, const char* where)
{
    const juce::Colour e(expected);
    EXPECT_NEAR(actual.getRed(), e.getRed(), 1) << where;
    EXPECT_NEAR(actual.getGreen(), e.getGreen(), 1) << where;
    EXPECT_NEAR(actual.getBlue(), e.getBlue(), 1) << where;
    EXPECT_EQ(actual.getAlpha(), 255) << where;
}

TEST(IRWaveformCompTest, PaintsGradientEnvelopeGridAndChannelNames)
{
    // At 48 kHz these are 0.2 s and 0.15 s. The right channel is also quieter.
    const PaintedView stereo({ decayingResponse(9600, 1), decayingResponse(7200, 2, 0.2f) }, 2);
    const auto& image = stereo.image;
    ASSERT_EQ(image.getWidth(), 800);
    ASSERT_EQ(image.getHeight(), 300);
    expectColourNear(image.getPixelAt(799, 0), IRWaveformComp::topColour, "top");
    expectColourNear(image.getPixelAt(799, 299), IRWaveformComp::bottomColour, "bottom");

    // The two halves hold "Left" and "Right" in the line colour.
    EXPECT_GT(stereo.linePixelsIn(stereo.view->getChannelLabelArea(0)), 10);
    EXPECT_GT(stereo.linePixelsIn(stereo.view->getChannelLabelArea(1)), 10);
    const auto left = stereo.view->getChannelArea(0), right = stereo.view->getChannelArea(1);
    EXPECT_NEAR(left.getHeight(), right.getHeight(), 0.01f);
    EXPECT_LT(left.getBottom(), right.getY());

    // The loud start of the response is filled, darker than the background beside it.
    for (const auto& area : { left, right })
    {
        // Three pixels above the bottom edge even a low level is filled, so the quieter right
        // channel passes as well.
        const int y = juce::roundToInt(area.getBottom()) - 3;
        const auto filled = image.getPixelAt(juce::roundToInt(area.getX()) + 60, y);
        EXPECT_LT(filled.getBrightness(), image.getPixelAt(799, y).getBrightness() - 0.1f);
    }
    // The shorter right channel covers only its own 0.15 s of the 0.2 s time axis.
    EXPECT_NEAR(stereo.view->getWaveformPath(0).getBounds().getWidth(), left.getWidth(), 0.5f);
    // 0.75 is 7200 / 9600. makeIrResponse pads the shorter channel with silence to 9600 samples,
    // so this also shows that the padding is not drawn.
    EXPECT_NEAR(stereo.view->getWaveformPath(1).getBounds().getWidth(), 0.75f * right.getWidth(), 0.5f);

    // 0.2 s at about 740 px: a seconds grid with a line at 0 and more after it.
    ASSERT_GE(stereo.view->getTimeGridPositions().size(), 3u);
    EXPECT_FLOAT_EQ(stereo.view->getTimeGridPositions()[0], left.getX());

    // One channel: no channel names.
    const PaintedView mono({ decayingResponse(9600, 1) }, 1);
    EXPECT_EQ(mono.linePixelsIn(mono.view->getChannelLabelArea(0)), 0);
}

TEST(IRWaveformCompTest, AnEmptyResponseGetsItsDbScaleWithoutATimeGrid)
{
    // One channel without samples, which is not the same as no channels. PaintedView expects this
    // load to succeed too.
    const PaintedView empty({ {} }, 1, 400, 200);
    EXPECT_TRUE(empty.view->getTimeGridPositions().empty());
    EXPECT_TRUE(empty.view->getWaveformPath(0).isEmpty());
    const auto area = empty.view->getChannelArea(0);
    // The dB labels in the left margin.
    EXPECT_GT(empty.linePixelsIn({ 0.0f, area.getY(), area.getX() - 2.0f, area.getHeight() }), 20);
}

TEST(IRWaveformCompTest, TempoGridCaptionNamesTheNoteValue)
{
    // Quarter notes are 15 px apart here, while eighths would be only 7.5 px.
    PaintedView view({ decayingResponse(96000, 1) }, 1, 122, 200); // 2 s over 60 px: 30 px/s
    view.view->setTempo(120.0f, true);
    EXPECT_EQ(view.view->getTempoCaption(), "120.0 BPM (1/4 notes)");
    // Quarter notes of 0.5 s across 2 s: lines at 0, 0.5, 1, 1.5 and 2 s.
    EXPECT_EQ(view.view->getTimeGridPositions().size(), 5u);
    // The same tempo with the flag off: the flag alone removes the caption.
    view.view->setTempo(120.0f, false);
    EXPECT_EQ(view.view->getTempoCaption(), "");
}
} // namespace
