// The stand-alone host's costs against JUCE's own stand-alone classes: start to the first painted
// window, opening the settings dialog against JUCE's device selector on the same device manager,
// a page rebuild after a rate change, and the message thread's load with the dialog open. Run
// under a display (Xvfb will do).
#include "editor/framework/PluginEditor.h"
#include "editor/settings/SettingsDialog.h"
#include "platform/SoundSystem.h"
#include "processor/AppAdapter.h"
#include "processor/ObsidianoxProcessor.h"
#include "standalone/DummyAudioDeviceType.h"
#include "standalone/StandaloneHolder.h"
#include "standalone/StandaloneWindow.h"
#include "support/MessagePump.h"
#include "support/WindowCapture.h"

#include <benchmark/benchmark.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <sys/resource.h>

namespace
{
constexpr auto pump = &obx::test::pumpMessages;

void firstPaint(juce::Component& c)
{
    const auto snapshot = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    benchmark::DoNotOptimize(snapshot.getPixelAt(1, 1));
}

// The 12-in / 4-out test device, and only that type.
class DummyDeviceManager : public juce::AudioDeviceManager
{
public:
    DummyDeviceManager() { initialise(2, 2, nullptr, true); }
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add(new cmn::DummyAudioDeviceType());
    }
};

// Both start on the same machine's device types (ALSA and JACK, no hardware) with the same
// processor, settings in memory.
void StartToFirstPaintOurs(benchmark::State& state)
{
    cmn::DummyAudioDeviceType::setEnabledForTests(false);
    for (auto _ : state)
    {
        juce::PropertySet settings;
        auto holder = std::make_unique<cmn::StndlPluginHolder>(&settings, false);
        auto window = std::make_unique<cmn::StndlPluginFrameWnd>(holder.get());
        window->setVisible(true);
        firstPaint(*window);
        state.PauseTiming();
        window.reset();
        holder.reset();
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(StartToFirstPaintOurs)->Unit(benchmark::kMillisecond)->Iterations(8);

void StartToFirstPaintJuce(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto window = std::make_unique<juce::StandaloneFilterWindow>(
            "Brevane-Obsidianox", juce::Colours::black, new juce::PropertySet(), true);
        window->setVisible(true);
        firstPaint(*window);
        state.PauseTiming();
        window.reset();
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(StartToFirstPaintJuce)->Unit(benchmark::kMillisecond)->Iterations(8);

// An editor to open the dialog over, with the test device manager in the adapter.
struct DialogRig
{
    DialogRig()
    {
        cmn::IAppAdapter::getInstance()->standaloneDeviceManager = &manager;
        editor.reset(processor.createEditorIfNeeded());
    }
    ~DialogRig()
    {
        if (editor != nullptr)
            processor.editorBeingDeleted(editor.get());
        editor.reset();
        cmn::IAppAdapter::getInstance()->standaloneDeviceManager = nullptr;
        manager.closeAudioDevice();
    }
    cmn::PluginEditor& pluginEditor() { return *dynamic_cast<cmn::PluginEditor*>(editor.get()); }

    DummyDeviceManager manager;
    ObsidianoxProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

std::unique_ptr<DialogRig> rig;

void SettingsDialogOpenOurs(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto dialog = std::make_unique<cmn::SettingsDialog>(rig->pluginEditor());
        firstPaint(*dialog);
        state.PauseTiming();
        dialog.reset();
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(SettingsDialogOpenOurs)->Unit(benchmark::kMillisecond);

void SettingsDialogOpenJuceSelector(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto selector = std::make_unique<juce::AudioDeviceSelectorComponent>(
            rig->manager, 0, 12, 0, 4, false, false, false, false);
        selector->setSize(690, 500);
        firstPaint(*selector);
        state.PauseTiming();
        selector.reset();
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(SettingsDialogOpenJuceSelector)->Unit(benchmark::kMillisecond);

void PageRebuildAfterRateChange(benchmark::State& state)
{
    cmn::StandaloneAudioSettingsPanel page(rig->manager);
    page.setSize(690, 460);
    pump();
    bool high = false;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto setup = rig->manager.getAudioDeviceSetup();
        setup.sampleRate = (high = ! high) ? 48000.0 : 44100.0;
        rig->manager.setAudioDeviceSetup(setup, true);
        state.ResumeTiming();
        page.rebuild();
    }
}
BENCHMARK(PageRebuildAfterRateChange)->Unit(benchmark::kMicrosecond);

double threadCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1.0e-6;
}

// The message thread's share of a core over 3 s while nobody touches anything.
double idleCpuPercent()
{
    const auto cpuStart = threadCpuSeconds();
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - wallStart < 3000.0)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) * 0.001;
    return 100.0 * (threadCpuSeconds() - cpuStart) / wall;
}

// The editor on a window with the device running, without and with the dialog open: the
// difference is the dialog's own load (meters, timers, repaints).
void IdleMessageThread(benchmark::State& state)
{
    auto& editor = rig->pluginEditor();
    editor.addToDesktop(0);
    editor.setVisible(true);
    std::unique_ptr<cmn::SettingsDialog> dialog;
    if (state.range(0) != 0)
    {
        dialog = std::make_unique<cmn::SettingsDialog>(editor);
        editor.addAndMakeVisible(*dialog);
    }
    pump();
    for (auto _ : state)
        state.counters["cpu_percent"] = idleCpuPercent();
    dialog.reset();
    editor.removeFromDesktop();
    pump();
}
BENCHMARK(IdleMessageThread)->ArgName("dialog")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
}

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    obx::test::installLenientXErrorHandler();
    obx::platform::silenceSoundSystemMessages();
    rig = std::make_unique<DialogRig>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rig.reset();
    pump();
    return 0;
}
