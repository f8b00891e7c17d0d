// The editor shell's costs against JUCE's own editor and against drawing the photograph afresh:
// opening to the first paint, a scale change until settled and painted, the panel's paint per
// frame, and the memory a second open editor adds. Run under a display (Xvfb will do).
#include "BenchEditor.h"
#include "editor/framework/PluginEditor.h"
#include "processor/ObsidianoxProcessor.h"
#include "state/ImageResampler.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <fstream>

namespace
{
using obx::bench::BenchEditor;
using obx::bench::pump;

// A 1920 x 1862 photograph-like background: gradients and grain, decoded from JPEG once.
const juce::Image& background()
{
    // A function-local static, so the drawing, encoding and decoding happen on the first call and
    // later calls return the same image. The fixed random seed keeps the grain the same from run
    // to run.
    static const juce::Image image = [] {
        juce::Image source(juce::Image::RGB, 1920, 1862, true);
        {
            // The inner scope ends the graphics context before the image is encoded, so all
            // drawing has reached the pixels by then.
            juce::Graphics g(source);
            g.setGradientFill(juce::ColourGradient(
                juce::Colour(0xff3a3f45), 0.0f, 0.0f, juce::Colour(0xff101214), 1920.0f, 1862.0f, false));
            g.fillAll();
            juce::Random random(7);
            for (int i = 0; i < 4000; ++i)
            {
                g.setColour(juce::Colour(random.nextInt()).withAlpha(0.3f));
                g.fillEllipse(random.nextFloat() * 1920.0f, random.nextFloat() * 1862.0f, 12.0f, 12.0f);
            }
        }
        juce::MemoryOutputStream jpeg;
        juce::JPEGImageFormat format;
        format.setQuality(0.9f);
        format.writeImageToStream(source, jpeg);
        return juce::ImageFileFormat::loadFrom(jpeg.getData(), jpeg.getDataSize());
    }();
    return image;
}

// Made and freed inside main, while JUCE's message manager exists.
std::unique_ptr<ObsidianoxProcessor> theProcessor;

// Valid only between the creation and the reset of theProcessor in main; outside that span it
// would dereference null.
ObsidianoxProcessor& processor()
{
    return *theProcessor;
}

// The scale goes to the processor before the editor is built on it, and the view is initialised
// only once the editor has its size. The caller owns the editor and must close it before the
// processor goes.
std::unique_ptr<BenchEditor> openEditor(float scale)
{
    processor().setViewScale(scale);
    auto editor = std::make_unique<BenchEditor>(processor(), background());
    editor->setSize(960, 1086);
    editor->initialiseView();
    return editor;
}

// Renders the component and its children into an image, with no need to wait for the window system
// to ask for a paint. Reading a pixel back keeps the result in use.
void firstPaint(juce::Component& c)
{
    const auto snapshot = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    benchmark::DoNotOptimize(snapshot.getPixelAt(1, 1));
}

void EditorOpenToFirstPaint(benchmark::State& state)
{
    // Makes the picture before the loop, so that its JPEG round trip isn't counted in the first
    // opening.
    background();
    for (auto _ : state)
    {
        auto editor = openEditor(1.0f);
        firstPaint(*editor);
        // Closing the editor and running the messages it leaves behind are kept out of the time,
        // yet done before the next opening, so that editors don't pile up.
        state.PauseTiming();
        editor.reset();
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(EditorOpenToFirstPaint)->Unit(benchmark::kMillisecond);

// Where the opening time goes: the editor without its first paint, and the resampled copy alone.
void EditorOpenWithoutPaint(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto editor = openEditor(1.0f);
        state.PauseTiming();
        editor.reset();
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(EditorOpenWithoutPaint)->Unit(benchmark::kMillisecond);

// 960 x 931 is exactly half of 1920 x 1862, the same 0.5 factor that BenchPanel passes to its
// base.
void BackgroundResampledToPanel(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(resampleImage(background(), 960, 931));
}
BENCHMARK(BackgroundResampledToPanel)->Unit(benchmark::kMillisecond);

void GenericEditorOpenToFirstPaint(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto editor = std::make_unique<juce::GenericAudioProcessorEditor>(processor());
        editor->setSize(960, 1027);
        firstPaint(*editor);
        state.PauseTiming();
        editor.reset();
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(GenericEditorOpenToFirstPaint)->Unit(benchmark::kMillisecond);

void ScaleChangeSettledAndPainted(benchmark::State& state)
{
    auto editor = openEditor(1.0f);
    firstPaint(*editor);
    bool up = true;
    for (auto _ : state)
    {
        editor->setViewScale(up ? 1.25f : 1.0f);
        pump();
        firstPaint(*editor);
        up = ! up;
    }
}
BENCHMARK(ScaleChangeSettledAndPainted)->Unit(benchmark::kMillisecond);

// One frame of the panel at the view scale (arg / 100), through the editor's transform.
void PanelPaintPerFrame(benchmark::State& state)
{
    // The argument is a percentage, as benchmark arguments are integers: 150 becomes 1.5.
    const auto scale = static_cast<float>(state.range(0)) / 100.0f;
    auto editor = openEditor(scale);
    auto* panel = editor->getControlPanel();
    juce::Image canvas(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(canvas);
        // Calling paint directly bypasses the parent, which would normally apply the panel's
        // transform, so it is added by hand. Only the panel's own paint runs, not that of its
        // children.
        g.addTransform(panel->getTransform());
        panel->paint(g);
    }
}
BENCHMARK(PanelPaintPerFrame)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

// The reference: the full photograph drawn at high quality into the panel every frame.
void PhotographPaintPerFrame(benchmark::State& state)
{
    const auto scale = static_cast<float>(state.range(0)) / 100.0f;
    const auto w = 960, h = 931;
    // At 100 percent the canvas is 960 x 1027: 931 rows for the picture and 96 more below it.
    juce::Image canvas(juce::Image::ARGB, juce::roundToInt(w * scale), juce::roundToInt(h * scale) + 96, true);
    for (auto _ : state)
    {
        juce::Graphics g(canvas);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        // Fits the whole photograph into 960 x 931 units, which the transform then enlarges, so
        // the resampling is done again on each frame.
        g.drawImage(background(), 0, 0, w, h, 0, 0, 1920, 1862);
    }
}
BENCHMARK(PhotographPaintPerFrame)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

// The second field of statm is the resident set in pages, counted here as 4096 bytes each: 2560
// pages make 10 MB. If the file can't be read, the result is 0.
long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

// The first editor stays open and painted, so that whatever editors share is already in memory and
// the difference shows what another one adds. The value is overwritten on each pass, so the
// counter reports the last of the three.
void SecondEditorMemory(benchmark::State& state)
{
    auto first = openEditor(1.0f);
    firstPaint(*first);
    double added = 0.0;
    for (auto _ : state)
    {
        const auto before = residentBytes();
        auto second = openEditor(1.0f);
        firstPaint(*second);
        added = static_cast<double>(residentBytes() - before);
        state.PauseTiming();
        second.reset();
        pump();
        state.ResumeTiming();
    }
    state.counters["added_MB"] = added / (1024.0 * 1024.0);
}
BENCHMARK(SecondEditorMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    // Declared first and so destroyed last, after the processor is gone. The explicit reset
    // matters because a global would otherwise be destroyed after main, when this object no longer
    // exists; the final pump runs messages still waiting from the teardown.
    juce::ScopedJuceInitialiser_GUI gui;
    theProcessor = std::make_unique<ObsidianoxProcessor>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theProcessor.reset();
    pump();
    return 0;
}
