// The editor frame's costs: an in-editor message box from opening to its first paint against
// JUCE's own alert window with the same text and button, a repaint of an unchanged dialog against
// its first paint, one frame of the menu slide, and how long the message thread is held while an
// update check waits for slow reachability probes. Run under a display (Xvfb will do).
#include "BenchEditor.h"
#include "editor/framework/FullClientDialog.h"
#include "editor/framework/PluginEditor.h"
#include "editor/framework/PluginSidePanel.h"
#include "platform/Connectivity.h"
#include "processor/ObsidianoxProcessor.h"
#include "support/WindowCapture.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
using obx::bench::BenchEditor;
using obx::bench::pump;

const juce::String messageText = "The current version of \"Brevane-Obsidianox\" is up to date.";

void paintOnce(juce::Component& c)
{
    const auto snapshot = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    benchmark::DoNotOptimize(snapshot.getPixelAt(1, 1));
}

// The control panel's picture: a plain gradient of the photograph's size.
juce::Image panelPicture()
{
    juce::Image image(juce::Image::RGB, 1920, 1862, true);
    juce::Graphics g(image);
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xff3a3f45), 0.0f, 0.0f, juce::Colour(0xff101214), 1920.0f, 1862.0f, false));
    g.fillAll();
    return image;
}

// Made and freed inside main, while JUCE's message manager exists.
std::unique_ptr<ObsidianoxProcessor> theProcessor;

std::unique_ptr<BenchEditor> openEditor()
{
    theProcessor->setViewScale(1.0f);
    auto editor = std::make_unique<BenchEditor>(*theProcessor, panelPicture());
    editor->setSize(960, 1027);
    editor->initialiseView();
    return editor;
}

// A window of the editor's size for the dialogs, on the desktop like JUCE's alert windows.
struct Window
{
    Window()
    {
        component.setBounds(0, 0, 960, 1027);
        component.addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        component.setVisible(true);
        pump();
    }
    juce::Component component;
};

void InfoBoxOpenToFirstPaint(benchmark::State& state)
{
    Window window;
    for (auto _ : state)
    {
        auto dialog = cmn::FullClientDialog::showInfo(&window.component, messageText, "Okay");
        paintOnce(*dialog);
        state.PauseTiming();
        cmn::FullClientDialog::postCloseCommand(dialog);
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(InfoBoxOpenToFirstPaint)->Unit(benchmark::kMillisecond);

// The reference: JUCE's asynchronous alert window with the same title, text and button.
void AlertWindowOpenToFirstPaint(benchmark::State& state)
{
    Window window;
    for (auto _ : state)
    {
        juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                         .withIconType(juce::MessageBoxIconType::InfoIcon)
                                         .withTitle("Brevane-Obsidianox")
                                         .withMessage(messageText)
                                         .withButton("Okay")
                                         .withAssociatedComponent(&window.component),
            nullptr);
        auto* alert = juce::ModalComponentManager::getInstance()->getModalComponent(0);
        paintOnce(*alert);
        state.PauseTiming();
        alert->exitModalState(0);
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(AlertWindowOpenToFirstPaint)->Unit(benchmark::kMillisecond);

// A dialog's first paint makes its shadow (here always afresh: eight sizes in turn outrun the
// cache of recent sizes); later paints of the unchanged dialog reuse it. Both paint the whole
// dialog, veil included, into one canvas.
void paintInto(juce::Image& canvas, juce::Component& dialog)
{
    juce::Graphics g(canvas);
    dialog.paintEntireComponent(g, true);
}

void DialogFirstPaint(benchmark::State& state)
{
    Window window;
    juce::Image canvas(juce::Image::ARGB, 960, 1027, true);
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto dialog = cmn::FullClientDialog::showInfo(&window.component, messageText, "Okay");
        auto* box = dialog->getContent();
        box->setSize(box->getWidth() + (round++ % 8), box->getHeight());
        state.ResumeTiming();
        paintInto(canvas, *dialog);
        state.PauseTiming();
        cmn::FullClientDialog::postCloseCommand(dialog);
        pump();
        state.ResumeTiming();
    }
}
BENCHMARK(DialogFirstPaint)->Unit(benchmark::kMillisecond);

void DialogRepaintUnchanged(benchmark::State& state)
{
    Window window;
    juce::Image canvas(juce::Image::ARGB, 960, 1027, true);
    auto dialog = cmn::FullClientDialog::showInfo(&window.component, messageText, "Okay");
    paintInto(canvas, *dialog);
    for (auto _ : state)
        paintInto(canvas, *dialog);
    cmn::FullClientDialog::postCloseCommand(dialog);
    pump();
}
BENCHMARK(DialogRepaintUnchanged)->Unit(benchmark::kMillisecond);

// The veil alone: black at alpha 0.5 over the whole 960 x 1027 dialog.
void VeilOnly(benchmark::State& state)
{
    juce::Image canvas(juce::Image::ARGB, 960, 1027, true);
    for (auto _ : state)
    {
        juce::Graphics g(canvas);
        g.fillAll(juce::Colours::black.withAlpha(juce::uint8(128)));
    }
}
BENCHMARK(VeilOnly)->Unit(benchmark::kMillisecond);

// One frame of the menu slide in a 960 x 1027 editor, half way in: the panel moves by a
// sixtieth of a second's step (250 px in 250 ms) and what it covered before and after is painted
// again, editor, dimming catcher and panel. MenuSlideFullRepaint paints the whole editor instead,
// as the frame that shows the catcher does.
void slideFrames(benchmark::State& state, bool whole)
{
    auto editor = openEditor();
    auto& panel = editor->getSidePanel();
    panel.animate = false;
    panel.showOrHide(true);
    pump();
    const auto halfWay = panel.getX() - panel.getWidth() / 2;
    constexpr int step = 17;
    panel.setTopLeftPosition(halfWay, panel.getY());
    juce::Image canvas(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    bool out = true;
    for (auto _ : state)
    {
        const auto before = panel.getBounds();
        panel.setTopLeftPosition(out ? halfWay - step : halfWay, panel.getY());
        out = ! out;
        juce::Graphics g(canvas);
        if (! whole)
            g.reduceClipRegion(before.getUnion(panel.getBounds()));
        editor->paintEntireComponent(g, true);
    }
    panel.showOrHide(false);
    pump();
}

void MenuSlideFrame(benchmark::State& state)
{
    slideFrames(state, false);
}
BENCHMARK(MenuSlideFrame)->Unit(benchmark::kMillisecond);

void MenuSlideFullRepaint(benchmark::State& state)
{
    slideFrames(state, true);
}
BENCHMARK(MenuSlideFullRepaint)->Unit(benchmark::kMillisecond);

// With the reachability probe taking 2 s, the longest single message-thread task from the
// request until the report shows (max_block_ms).
void UpdateCheckWithSlowProbes(benchmark::State& state)
{
    obx::platform::setConnectivityQueryForTests([] {
        juce::Thread::sleep(2000);
        return false;
    });
    auto editor = openEditor();
    double longest = 0.0;
    for (auto _ : state)
    {
        editor->replaceUpdateChecker(std::make_unique<cmn::PluginLatestVersionChecker>("https://127.0.0.1:9/none"));
        auto start = juce::Time::getMillisecondCounterHiRes();
        editor->checkForUpdate();
        longest = std::max(longest, juce::Time::getMillisecondCounterHiRes() - start);
        bool shown = false;
        while (! shown)
        {
            start = juce::Time::getMillisecondCounterHiRes();
            if (! juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
            else
                longest = std::max(longest, juce::Time::getMillisecondCounterHiRes() - start);
            for (auto* child : editor->getChildren())
                shown = shown || dynamic_cast<cmn::FullClientDialog*>(child) != nullptr;
        }
        for (auto* child : editor->getChildren())
            if (auto* dialog = dynamic_cast<cmn::FullClientDialog*>(child))
                cmn::FullClientDialog::postCloseCommand(dialog);
        pump();
    }
    state.counters["max_block_ms"] = longest;
    editor.reset();
    pump();
    obx::platform::setConnectivityQueryForTests(nullptr);
}
BENCHMARK(UpdateCheckWithSlowProbes)->Iterations(2)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    obx::test::installLenientXErrorHandler();
    // An open editor holds the shared look (and its fonts) for as long as it is open.
    auto look = cmn::BvLook::acquireSharedLook();
    theProcessor = std::make_unique<ObsidianoxProcessor>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theProcessor.reset();
    look.reset();
    pump();
    return 0;
}
