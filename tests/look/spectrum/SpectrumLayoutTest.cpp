// The spectrum view's derived layout without OpenGL: dB labels, the frequency grid, the panel's
// label texts and the scrolling level history.
#include <gtest/gtest.h>

#include "look/RenderManager.h"
#include "look/spectrum/SpectrumComp.h"
#include "look/spectrum/SpectrumPanel.h"

#include <cmath>

namespace
{
using Settings = cmn::SpectrumComp::Settings;

// Shared by the label tests. Only the top varies, because whether 0 dB lies strictly inside the
// range decides how the dB labels are built.
Settings labelFixture(float topDb)
{
    Settings settings;
    settings.topDb = topDb;
    settings.bottomDb = -60.0f;
    settings.floorDb = -100.0f;
    settings.gridFrequencies = { 31.5f, 1000.0f, 16000.0f, 20000.0f };
    return settings;
}
}

// Labels start from the top, 0 dB and the bottom, and a gap gets a middle label while it is taller
// than 40 pixels. Here 72 dB share 240 pixels, so 0 dB sits at 3 + 12 * 240 / 72 = 43. The upper
// gap is exactly 40 pixels and stays whole. The lower one is 200 and is halved to 100, 50 and 25,
// which gives depths 1 to 3.
TEST(SpectrumLayout, DbLabelsHalveEveryGapAboveFortyPixels)
{
    cmn::RenderManager manager;
    cmn::SpectrumComp view(manager, {});
    view.setSettings(labelFixture(12.0f));
    view.setBounds(0, 0, 300, 246);
    // Every y below rests on this 3 pixel inset, so a different plot area ends the test here
    // instead of failing each label.
    ASSERT_EQ(view.getPlotArea(), juce::Rectangle<int>(3, 3, 294, 240));

    struct Expected
    {
        int depth;
        double value;
        float y;
        const char* text;
    };
    // Depth by depth, top to bottom within a depth.
    const Expected expected[] = { { 0, 12.0, 3.0f, "+12" }, { 0, 0.0, 43.0f, "0" }, { 0, -60.0, 243.0f, "-60" },
        { 1, -30.0, 143.0f, "-30" }, { 2, -15.0, 93.0f, "-15" }, { 2, -45.0, 193.0f, "-45" }, { 3, -7.5, 68.0f, "-8" },
        { 3, -22.5, 118.0f, "-22" }, { 3, -37.5, 168.0f, "-38" }, { 3, -52.5, 218.0f, "-52" } };
    const auto labels = view.getDbLabels();
    ASSERT_EQ(labels.size(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < labels.size(); ++i)
    {
        const auto& e = expected[static_cast<size_t>(i)];
        EXPECT_EQ(labels[i].depth, e.depth) << i;
        EXPECT_DOUBLE_EQ(labels[i].value, e.value) << i;
        EXPECT_NEAR(labels[i].y, e.y, 1e-3) << i;
        EXPECT_EQ(labels[i].text, e.text) << i;
        // Each halving fades the label by 0.55, so depth 2 has alpha 0.3025.
        EXPECT_NEAR(labels[i].alpha, std::pow(0.55f, static_cast<float>(e.depth)), 1e-6) << i;
    }
    EXPECT_NEAR(view.getZeroDbHeight(), 43.0f, 1e-3);
    EXPECT_EQ(cmn::SpectrumComp::dbLabelText(6.0), "+6");
    EXPECT_EQ(cmn::SpectrumComp::dbLabelText(0.0), "0");

    // With the top at 0 dB nothing brackets 0 dB: a second label at the top edge, nothing between.
    view.setSettings(labelFixture(0.0f));
    const auto topAtZero = view.getDbLabels();
    ASSERT_EQ(topAtZero.size(), 3);
    EXPECT_DOUBLE_EQ(topAtZero[0].value, 0.0);
    EXPECT_DOUBLE_EQ(topAtZero[1].value, -60.0);
    EXPECT_DOUBLE_EQ(topAtZero[2].value, 0.0);
    EXPECT_NEAR(topAtZero[0].y, 3.0f, 1e-3);
    EXPECT_NEAR(topAtZero[2].y, 3.0f, 1e-3) << "appended after the bottom label";

    // Below one pixel the labels stay as they were.
    view.setSize(0, 0);
    // An empty plot has no height to lay labels out in, so the three labels from the 0 dB top
    // remain.
    EXPECT_EQ(view.getDbLabels().size(), 3);
}

TEST(SpectrumLayout, FrequencyGridHalvesIntervalsWiderThanThirtyPixels)
{
    cmn::RenderManager manager;
    cmn::SpectrumComp view(manager, {});
    Settings settings;
    settings.minFrequency = 1000.0f;
    settings.maxFrequency = 2000.0f;
    settings.gridFrequencies = { 1000.0f, 2000.0f };
    view.setSettings(settings);
    // Less the 3 pixel inset on both sides, 106 leaves a plot 100 pixels wide for exactly one
    // octave.
    view.setBounds(0, 0, 106, 50);

    // x(f) = 3 + 100 log2(f / 1000): 1500 Hz leaves 41.5 pixels to 2000 Hz and is split again;
    // 1250 and 1750 Hz leave less than 30 and are not.
    struct Line
    {
        int depth;
        float frequency;
        float alpha;
    };
    // Alpha starts at 0.3 and is multiplied by 0.55 per depth: 0.165, then 0.09075. The order is
    // by depth, not by frequency.
    const Line expected[] = { { 0, 1000.0f, 0.3f }, { 0, 2000.0f, 0.3f }, { 1, 1500.0f, 0.165f },
        { 2, 1250.0f, 0.09075f }, { 2, 1750.0f, 0.09075f } };
    const auto grid = view.getFrequencyGrid();
    ASSERT_EQ(grid.size(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < grid.size(); ++i)
    {
        const auto& e = expected[static_cast<size_t>(i)];
        EXPECT_EQ(grid[i].depth, e.depth) << i;
        EXPECT_FLOAT_EQ(grid[i].frequency, e.frequency) << i;
        EXPECT_NEAR(grid[i].alpha, e.alpha, 1e-6) << i;
        EXPECT_NEAR(grid[i].x, 3.0f + 100.0f * std::log2(e.frequency / 1000.0f), 1e-3) << i;
    }

    // A minimum at or below zero is raised: the axis stays finite.
    settings.minFrequency = 0.0f;
    view.setSettings(settings);
    EXPECT_TRUE(std::isfinite(view.xOfFrequency(1000.0f)));
    EXPECT_EQ(view.frequencyToProportion(0.01f), 0.0f);
    for (const auto& line : view.getFrequencyGrid())
        EXPECT_TRUE(std::isfinite(line.x));
}

TEST(SpectrumLayout, PanelWritesEvenDbLabelsAndAllButTheLastFrequency)
{
    cmn::RenderManager manager;
    cmn::SpectrumPanel panel;
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 250, 250));
    EXPECT_TRUE(panel.isOpaque());
    auto view = std::make_unique<cmn::SpectrumComp>(manager, cmn::SpectrumComp::RendererAreaExcluder {});
    view->setSettings(labelFixture(12.0f));
    // The panel takes ownership in the next step, so this plain pointer is valid only while the
    // panel keeps the view.
    auto* hosted = view.get();
    panel.setView(std::move(view));
    // The panel keeps 24 pixels on the left and 20 at the bottom for labels. The view is then 300
    // by 246 as in the first test, so the same ten dB labels come in.
    panel.setSize(324, 266);
    EXPECT_EQ(hosted->getBounds(), juce::Rectangle<int>(24, 0, 300, 246));

    juce::StringArray texts;
    for (const auto& label : panel.getDbLabels())
        texts.add(label.text);
    // Evenness is judged on the rounded number. -15 and -45 are dropped, while -7.5 stays because
    // it is written as -8.
    EXPECT_EQ(texts.joinIntoString(" "), "+12 0 -60 -30 -8 -22 -38 -52");
    const auto dbLabels = panel.getDbLabels();
    // A label is 13 high and starts 6 above its line: 43 gives 37 and 243 gives 237. The top line
    // would give -3 and is held at 3.
    EXPECT_EQ(dbLabels[0].area, juce::Rectangle<int>(0, 3, 22, 13)) << "clamped to the plot's top";
    EXPECT_EQ(dbLabels[1].area, juce::Rectangle<int>(0, 37, 22, 13));
    EXPECT_EQ(dbLabels[2].area, juce::Rectangle<int>(0, 237, 22, 13));

    texts.clear();
    const auto frequencyLabels = panel.getFrequencyLabels();
    const float frequencies[] = { 31.5f, 1000.0f, 16000.0f };
    ASSERT_EQ(frequencyLabels.size(), std::size(frequencies));
    for (size_t i = 0; i < frequencyLabels.size(); ++i)
    {
        texts.add(frequencyLabels[i].text);
        // Each 50 pixel label is centred on its line. xOfFrequency counts from the view's left
        // edge, hence the added 24, and the label may not reach into the dB column.
        const int left = juce::jmax(juce::roundToInt(24.0f + hosted->xOfFrequency(frequencies[i]) - 25.0f), 24);
        EXPECT_EQ(frequencyLabels[i].area, juce::Rectangle<int>(left, 246, 50, 13)) << i;
    }
    EXPECT_EQ(texts.joinIntoString("|"), "31.5 Hz|1.0 kHz|16.0 kHz");
}

TEST(SpectrumLayout, HistoryMovesRightWithAge)
{
    // One loud value followed by quiet ones marks a single point that can be followed. Calls past
    // the end repeat the last quiet value, so no second peak appears.
    std::vector<float> values { 0.0f, -60.0f, -60.0f, -60.0f };
    size_t next = 0;
    cmn::SpectrumComp::LevelHistory history(
        10.0, 100.0, 0.0f, [&](double, double) { return values[juce::jmin(next++, values.size() - 1)]; });
    history.setArea({ 0, 0, 200, 100 }, { -60.0f, 0.0f });

    // The loud value is the only point at the top; find where it is drawn.
    const auto topX = [](const juce::Path& path) {
        // The exact comparison works because 0 dB is the top of the range and maps to y = 0.
        // Without such a point the result is -1, which matches none of the expected positions.
        for (juce::Path::Iterator it(path); it.next();)
            if (it.elementType == juce::Path::Iterator::lineTo && it.y1 == 0.0f)
                return it.x1;
        return -1.0f;
    };

    EXPECT_TRUE(history.updateAt(1000.0).isEmpty()) << "the first call only starts the clock";
    history.updateAt(1100.0);
    EXPECT_EQ(next, 1u);
    for (const float expected : { 10.0f, 20.0f, 30.0f })
    {
        // The peak moves 10 pixels for every 100 on the clock: at 1200 it is at 10, at 1400 at 30.
        // The path must still reach the right edge at 200, although only a few values have been
        // taken.
        const auto& path = history.updateAt(1100.0 + expected * 10.0);
        EXPECT_FLOAT_EQ(topX(path), expected);
        EXPECT_FLOAT_EQ(path.getBounds().getRight(), 200.0f);
    }
    const auto calls = next;
    // Only 5 after the update at 1400, so no new value may be asked for.
    history.updateAt(1405.0);
    EXPECT_EQ(next, calls) << "within the refresh interval the path is kept";
}
