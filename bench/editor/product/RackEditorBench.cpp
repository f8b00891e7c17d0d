// The product editor's costs beside JUCE's generic editor on the same processor: opening to the
// first frame, a view switch until the new panel is drawn, the whole-panel repaint a knob turn
// causes (at each window scale, glow on and off), and the memory an open "Full rack" editor
// holds. Run under a display (Xvfb will do).
#include "editor/product/ObsidianoxEditor.h"
#include "processor/ObsidianoxProcessor.h"
#include "state/BinResManager.h"
#include "state/ImageResampler.h"
#include "support/MessagePump.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <fstream>
#include <malloc.h>
#include <memory>
#include <vector>

namespace
{
constexpr auto pump = &obx::test::pumpMessages;

// Made and freed inside main, while JUCE's message manager exists.
std::unique_ptr<ObsidianoxProcessor> theProcessor;

ObsidianoxProcessor& processor()
{
    return *theProcessor;
}

void setPlain(const juce::String& id, float value)
{
    for (auto* p : processor().getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            ranged != nullptr && ranged->getParameterID() == id)
            ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
    pump();
}

struct ClosesEditor
{
    void operator()(juce::AudioProcessorEditor* editor) const
    {
        processor().editorBeingDeleted(editor);
        delete editor;
    }
};
using Editor = std::unique_ptr<juce::AudioProcessorEditor, ClosesEditor>;

Editor openRack(int mode, float scale)
{
    processor().showMode.store(mode);
    processor().setViewScale(scale);
    return Editor(processor().createEditor());
}

// Everything the editor shows, drawn once as its window would be.
void drawFrame(juce::Component& c)
{
    const auto frame = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    benchmark::DoNotOptimize(frame.getPixelAt(1, 1));
}

double scaleOf(const benchmark::State& state)
{
    return static_cast<double>(state.range(1)) / 100.0;
}

//==============================================================================
// Opening: construction (photographs decoded, controls built, editor sized) to the first frame.
void RackOpenToFirstFrame(benchmark::State& state)
{
    const auto mode = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        auto editor = openRack(mode, static_cast<float>(scaleOf(state)));
        drawFrame(*editor);
        state.PauseTiming();
        editor.reset();
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(RackOpenToFirstFrame)
    ->ArgsProduct({ { 0, 1, 2, 3 }, { 100, 150 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void GenericEditorOpenToFirstFrame(benchmark::State& state)
{
    for (auto _ : state)
    {
        Editor editor(new juce::GenericAudioProcessorEditor(processor()));
        editor->setSize(juce::roundToInt(960 * scaleOf(state)), juce::roundToInt(1027 * scaleOf(state)));
        drawFrame(*editor);
        state.PauseTiming();
        editor.reset();
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(GenericEditorOpenToFirstFrame)
    ->ArgsProduct({ { 0 }, { 100, 150 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A view button pressed (from another view) until the new panel is drawn.
void RackViewSwitch(benchmark::State& state)
{
    const auto mode = static_cast<int>(state.range(0));
    const auto from = mode == 1 ? 2 : 1;
    auto editor = openRack(from, static_cast<float>(scaleOf(state)));
    auto* rack = dynamic_cast<ObsidianoxEditor*>(editor.get());
    drawFrame(*editor);
    for (auto _ : state)
    {
        rack->getViewButton(mode)->onClick();
        pump();
        drawFrame(*editor);
        state.PauseTiming();
        rack->setShowMode(from);
        pump();
        drawFrame(*editor);
        state.ResumeTiming();
    }
}
BENCHMARK(RackViewSwitch)->ArgsProduct({ { 0, 1, 2, 3 }, { 100, 150 } })->Unit(benchmark::kMillisecond)->Iterations(5);

// A knob turn: the whole panel with its controls repainted, through the editor's transform, as
// the message thread paints it (under the message-manager lock). Glow: argument 2.
void RackPanelRepaintPerKnobTurn(benchmark::State& state)
{
    const bool glow = state.range(2) != 0;
    setPlain("bypass", 0.0f);
    setPlain("amp_on", glow ? 1.0f : 0.0f);
    auto editor = openRack(0, static_cast<float>(scaleOf(state)));
    auto* panel = dynamic_cast<ObsidianoxEditor&>(*editor).getControlPanel();
    juce::Image canvas(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    auto* knob = dynamic_cast<ObsidianoxEditor&>(*editor).getKnob(ObsidianoxEditor::KnobGroup::amp, 0);
    double value = 0.0;
    for (auto _ : state)
    {
        knob->getSlider().setValue(value, juce::sendNotificationSync);
        value = value > 9.0 ? 0.0 : value + 0.1;
        juce::Graphics g(canvas);
        g.addTransform(
            juce::AffineTransform::translation(panel->getPosition().toFloat()).followedBy(panel->getTransform()));
        panel->paintEntireComponent(g, true);
    }
    setPlain("amp_on", 1.0f);
}
BENCHMARK(RackPanelRepaintPerKnobTurn)
    ->ArgsProduct({ { 0 }, { 100, 125, 150 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Where opening time goes: one knob strip decoded, one photograph decoded, one resampled.
void KnobStripDecode(benchmark::State& state)
{
    for (auto _ : state)
    {
        cmn::BinResManager::CachedImage strip(8);
        benchmark::DoNotOptimize(strip.getImage().getWidth());
        strip.dispose();
    }
}
BENCHMARK(KnobStripDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

void PhotographDecode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loadImageResource(static_cast<int>(state.range(0))).getWidth());
}
BENCHMARK(PhotographDecode)->Arg(52)->Arg(47)->Unit(benchmark::kMillisecond)->Iterations(5);

void PhotographResampledToPanel(benchmark::State& state)
{
    const auto photo = loadImageResource(52);
    for (auto _ : state)
        benchmark::DoNotOptimize(resampleImage(photo, 960, 931).getWidth());
}
BENCHMARK(PhotographResampledToPanel)->Unit(benchmark::kMillisecond)->Iterations(5);

//==============================================================================
long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

constexpr double megabyte = 1024.0 * 1024.0;

// Four editors open, each on its own processor (as four plug-in instances): the resident memory
// they add, per editor. Film strips are cached once per process; the photographs are each
// editor's own.
template <typename Open>
double memoryPerEditor(Open&& open)
{
    std::vector<std::unique_ptr<ObsidianoxProcessor>> processors;
    for (int i = 0; i < 4; ++i)
        processors.push_back(std::make_unique<ObsidianoxProcessor>());
    pump();
    const auto before = residentBytes();
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
    for (auto& p : processors)
    {
        editors.push_back(open(*p));
        drawFrame(*editors.back());
    }
    pump();
    const auto added = static_cast<double>(residentBytes() - before);
    for (size_t i = 0; i < editors.size(); ++i)
    {
        processors[i]->editorBeingDeleted(editors[i].get());
        editors[i].reset();
    }
    pump();
    return added / 4.0;
}

void RackMemoryPerFullRackEditor(benchmark::State& state)
{
    // Warm: the film strips of the first editor stay cached for the process only while in use.
    auto warm = openRack(0, 1.0f);
    drawFrame(*warm);
    double perEditor = 0.0;
    for (auto _ : state)
        perEditor = memoryPerEditor([](ObsidianoxProcessor& p) {
            p.showMode.store(0);
            p.setViewScale(1.0f);
            std::unique_ptr<juce::AudioProcessorEditor> e(p.createEditor());
            return e;
        });
    state.counters["MB_per_editor"] = perEditor / megabyte;
}
BENCHMARK(RackMemoryPerFullRackEditor)->Iterations(1)->Unit(benchmark::kMillisecond);

void GenericMemoryPerEditor(benchmark::State& state)
{
    double perEditor = 0.0;
    for (auto _ : state)
        perEditor = memoryPerEditor([](ObsidianoxProcessor& p) {
            std::unique_ptr<juce::AudioProcessorEditor> e(new juce::GenericAudioProcessorEditor(p));
            e->setSize(960, 1027);
            return e;
        });
    state.counters["MB_per_editor"] = perEditor / megabyte;
}
BENCHMARK(GenericMemoryPerEditor)->Iterations(1)->Unit(benchmark::kMillisecond);

// One editor's resident memory after 100 view switches against right after opening; another
// 100 show whether any growth goes on (a leak) or stays (the allocator keeping freed pictures'
// pages), and the figure after handing free pages back tells the two apart as well.
void RackMemoryAfterViewSwitches(benchmark::State& state)
{
    double first = 0.0, after = 0.0, after200 = 0.0, firstTrimmed = 0.0, afterTrimmed = 0.0;
    for (auto _ : state)
    {
        auto editor = openRack(0, 1.0f);
        auto* rack = dynamic_cast<ObsidianoxEditor*>(editor.get());
        for (int mode : { 1, 2, 3, 0 })
        {
            rack->setShowMode(mode);
            pump();
            drawFrame(*editor);
        }
        first = static_cast<double>(residentBytes());
        malloc_trim(0);
        firstTrimmed = static_cast<double>(residentBytes());
        const auto switchHundredTimes = [&] {
            for (int i = 0; i < 100; ++i)
            {
                rack->setShowMode((i + 1) % 4);
                pump();
                drawFrame(*editor);
            }
            rack->setShowMode(0);
            pump();
            drawFrame(*editor);
        };
        switchHundredTimes();
        after = static_cast<double>(residentBytes());
        switchHundredTimes();
        after200 = static_cast<double>(residentBytes());
        malloc_trim(0);
        afterTrimmed = static_cast<double>(residentBytes());
    }
    state.counters["first_MB"] = first / megabyte;
    state.counters["after_100_switches_MB"] = after / megabyte;
    state.counters["after_200_switches_MB"] = after200 / megabyte;
    state.counters["growth_percent"] = 100.0 * (after - first) / first;
    state.counters["trimmed_growth_percent"] = 100.0 * (afterTrimmed - firstTrimmed) / firstTrimmed;
}
BENCHMARK(RackMemoryAfterViewSwitches)->Iterations(1)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    theProcessor = std::make_unique<ObsidianoxProcessor>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theProcessor.reset();
    pump();
    return 0;
}
