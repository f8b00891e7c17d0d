#pragma once

#include "editor/LevelMeasurer.h"
#include "look/FftAnalyser.h"
#include "look/IRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace cmn
{
class Fonts;
class RenderManager;

// Up to two analyser spectra as filled and stroked curves over a logarithmic frequency grid and a
// decibel grid, plus up to two scrolling level histories, drawn through NanoVG on the OpenGL
// thread; legends (and, when chosen, the grids) are painted in software. Everything it shows is
// configured by the code that builds the view.
//
// Threads: paint, resized, configuration and destruction on the message thread, render on the
// OpenGL thread. The render lock serialises render against resized and configuration; the label
// lock guards the dB labels for the hosting panel's paint.
class SpectrumComp
    : public juce::Component
    , public IRenderer
{
public:
    // Fill flags of a curve: 0 strokes only, any other value also fills.
    enum FillFlags
    {
        fillToTop = 1,
        fillGradient = 8,
        fillBelowZeroDb = 0x10
    };

    struct GridLine
    {
        int depth = 0;
        float frequency = 0.0f;
        float x = 0.0f;
        float alpha = 0.0f;
    };

    struct DbLabel
    {
        int depth = 0;
        double value = 0.0;
        float y = 0.0f;
        juce::String text;
        float alpha = 0.0f;
    };

    struct CurveStyle
    {
        juce::Colour stroke;
        juce::Colour fill;
        float strokeWidth = 1.0f;
        float cornerRadius = 0.0f;
        int fillFlags = 0;
    };

    struct HistoryStyle
    {
        juce::Colour stroke;
        juce::Colour fill;
        float strokeWidth = 1.0f;
        int fillFlags = 0;
    };

    struct Settings
    {
        std::vector<float> gridFrequencies;
        float minFrequency = 20.0f;
        float maxFrequency = 20000.0f;
        float bottomDb = -60.0f;
        float topDb = 12.0f;
        float floorDb = -100.0f;
        bool gridsInSoftwarePaint = false;
        bool legends = false;
        float legendFontHeight = 13.0f;
        bool dbGrid = true;
        bool frequencyGrid = true;
        bool curve1Legend = false;
        bool curve2Legend = false;
        bool history1Shown = false;
        bool history2Shown = false;
        bool overlay = false;
        juce::String legend1;
        juce::String legend2;
        // Fully transparent draws defaultBackground.
        juce::Colour background { 0x00000000 };
        juce::Colour dbGridColour { 0xffc0c0c0 };
        float dbLineThickness = 1.0f;
        juce::Colour frequencyGridColour { 0xffc0c0c0 };
        float frequencyLineWidth = 1.0f;
        std::array<CurveStyle, 2> curves;
        std::array<HistoryStyle, 2> histories;
    };

    static constexpr juce::uint32 defaultBackground = 0xff0e1621;

    class LevelHistory;

    using PaintOverlay = std::function<void(SpectrumComp&, juce::Graphics&, juce::Rectangle<int>&)>;
    using ResizedHook = std::function<void(SpectrumComp&, juce::Rectangle<int>&, juce::Range<float>)>;
    using RenderOverlay = std::function<void(SpectrumComp&, RenderContext&, juce::Rectangle<int>&)>;
    // The editor's clipping helper: excludes every other renderer's area from g, in the target's
    // coordinates.
    using RendererAreaExcluder = std::function<void(juce::Graphics& g, juce::Component* target)>;

    // Registers with the render manager, which draws the view once it is inside the attached
    // component; opaque, so that hosts leave its area to the OpenGL drawing.
    SpectrumComp(RenderManager& renderManager, RendererAreaExcluder excludeRendererAreas);
    ~SpectrumComp() override;

    void setSettings(const Settings& newSettings);
    Settings getSettings() const;
    void setPaintOverlay(PaintOverlay overlay);
    void setResizedHook(ResizedHook hook);
    void setRenderOverlay(RenderOverlay overlay);

    // index 0 or 1: curve 1 or curve 2.
    void setSpectrumClient(int index, std::unique_ptr<FftAnalyser<float>::Client> client);
    // Registers the view's level record for history index with the measurer; a history without a
    // value source of its own reads the record's highest level since the last refresh.
    void setLevelSource(int index, LevelMeasurer::Ptr measurer, std::unique_ptr<LevelHistory> history);
    void resetLevelPeaks1();
    void resetLevelPeaks2();

    float frequencyToProportion(float frequency) const;
    float gainToProportion(float gain) const;
    float xOfFrequency(float frequency) const;
    float yOfDb(double db) const;

    juce::Rectangle<int> getPlotArea() const;
    float getZeroDbHeight() const;
    juce::Array<DbLabel> getDbLabels() const;
    juce::Array<GridLine> getFrequencyGrid() const;
    // The label text of a dB value: the nearest integer (ties to even), "+" above 0.
    static juce::String dbLabelText(double db);

    void paint(juce::Graphics& g) override;
    void resized() override;

    void contextCreated(RenderContext&) override {}
    void render(RenderContext& context, const juce::Rectangle<int>& clip) override;
    void contextClosing(RenderContext&) override {}

    // Issues a JUCE path to NanoVG; with fill flags it closes the path down to the baseline (the
    // area's bottom, or its top with fillToTop) and returns the box the fill covers.
    static juce::Rectangle<float> addPathToNanoVG(
        NVGcontext* vg, const juce::Path& path, juce::Rectangle<int> area, int fillFlags);

private:
    void rebuildLayout();
    void rebuildDbLabels();
    float insertDbLabel(int depth, double value, float alpha);
    void rebuildFrequencyGrid();
    void addGridMidpoints(int depth, float low, float high, float alpha);
    void drawGrids(NVGcontext* vg);
    void drawCurve(
        RenderContext& context, const juce::Path& path, juce::Colour stroke, juce::Colour fill, int flags, float width);
    void paintGrids(juce::Graphics& g);

    RenderManager& renderManager;
    RendererAreaExcluder excludeRendererAreas;
    std::shared_ptr<Fonts> fonts;
    Settings settings;
    PaintOverlay paintOverlay;
    ResizedHook resizedHook;
    RenderOverlay renderOverlay;

    juce::Array<DbLabel> dbLabels;
    juce::CriticalSection labelLock;
    juce::Array<GridLine> frequencyGrid;
    juce::CriticalSection renderLock;
    float zeroDbHeight = 0.0f;
    juce::Rectangle<int> plotArea;

    std::array<juce::Path, 2> curvePaths;
    std::array<std::unique_ptr<FftAnalyser<float>::Client>, 2> spectrumClients;
    std::array<std::unique_ptr<LevelMeasurer::Client>, 2> levelClients;
    std::array<LevelMeasurer::Ptr, 2> levelMeasurers;
    std::array<std::unique_ptr<LevelHistory>, 2> histories;

    JUCE_DECLARE_NON_COPYABLE(SpectrumComp)
};

// A scrolling graph of one value over time: the newest value at the left edge, older ones
// further right. Its area and range are set on the message thread; points and path belong to the
// drawing thread.
class SpectrumComp::LevelHistory
{
public:
    using ValueSource = std::function<float(double nowSeconds, double previousUpdateMs)>;

    LevelHistory(double refreshIntervalMs, double pixelsPerSecond, float cornerRadius, ValueSource source = {});
    virtual ~LevelHistory() = default;

    void setArea(juce::Rectangle<int> area, juce::Range<float> range);
    void setValueSource(ValueSource source);
    bool hasValueSource() const noexcept { return static_cast<bool>(valueSource); }

    // Rebuilds the path when the refresh interval has passed, and returns it.
    juce::Path& update();
    // The same at a given time of the high-resolution millisecond counter.
    juce::Path& updateAt(double nowMs);

private:
    struct Point
    {
        double time = 0.0;
        float value = 0.0f;
    };

    void rebuild(double nowSeconds, double previousMs);

    std::vector<Point> points;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    double refreshInterval;
    double scale;
    double lastUpdate = 0.0;
    juce::Path path;
    juce::CriticalSection lock;
    juce::Rectangle<int> area;
    float cornerRadius;
    ValueSource valueSource;
};
}
