// The render manager under Xvfb (Mesa llvmpipe), each run beside its JUCE reference:
//   Idle:    a 960 x 1086 window with two idle faders for 10 s: frames per second, the render
//            thread's CPU and the whole process's CPU above a run without any context (llvmpipe
//            rasterises on threads of its own). References: (a) a bare juce::OpenGLContext of the
//            same size with component painting, an empty renderer and the same pacing; (b) the
//            same context repainting continuously, unpaced. Targets: <= 1.2 x (a), <= 1/3 of (b).
//            Also (a) with the manager's pixel format and its per-frame clear of colour, depth and
//            stencil, which llvmpipe pays in full at this size. And the manager as the editor runs
//            it (frames only when a bar moves or the software layer repaints): "editor_" counters.
//   Busy:    two fed faders and the spectrum (two filled curves, grids, two histories): time per
//            renderOpenGL (median, 99th percentile; wall clock, which includes waits for llvmpipe to
//            finish the previous frame, and the render thread's own CPU time) and heap calls per
//            frame on the render thread once sizes are steady, beside the same drawing through
//            juce::createOpenGLGraphicsContext. Target <= 1.0 x, no heap call per frame.
//   Closing: a four-bar editor with a live context: message-thread time to delete its faders and
//            to detach the context (the removal sleeps this replaces cost 4 x 20 ms).
// One iteration each; the figures are counters.
#include <benchmark/benchmark.h>

#include "editor/MeterArt.h"
#include "look/RenderManager.h"
#include "look/spectrum/SpectrumComp.h"
#include "models/HeapCallCounter.h"
#include "state/ImageResampler.h"
#include "support/MessagePump.h"
#include "support/RenderHarness.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using obx::test::MeterScene;

const juce::Rectangle<int> idleBounds { 0, 0, 960, 1086 };
const juce::Rectangle<int> busyBounds { 0, 0, 960, 480 };

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time of each of JUCE's "OpenGL Renderer" threads, by thread id.
std::map<juce::String, double> renderThreadCpuSeconds()
{
    std::map<juce::String, double> seconds;
    const auto tasks = juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false);
    for (const auto& task : tasks)
    {
        if (task.getChildFile("comm").loadFileAsString().trim() != "OpenGL Renderer")
            continue;
        const auto stat = task.getChildFile("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), " ", "");
        // After the name: the state, then utime and stime are the 12th and 13th fields.
        const auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
        seconds[task.getFileName()] = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

double renderThreadCpuSince(const std::map<juce::String, double>& start)
{
    double total = 0.0;
    for (const auto& [thread, seconds] : renderThreadCpuSeconds())
        total += seconds - (start.count(thread) != 0 ? start.at(thread) : 0.0);
    return total;
}

struct Usage
{
    double framesPerSecond = 0.0;
    double renderThreadPercent = 0.0;
    double processPercent = 0.0;
};

// Runs the message loop for a while and measures what the process spent.
template <typename FrameCount>
Usage measure(double seconds, FrameCount&& frames)
{
    obx::test::pumpMessagesFor(1000);
    const int startFrames = frames();
    const double startProcess = processCpuSeconds();
    const auto startRender = renderThreadCpuSeconds();
    const auto start = Clock::now();
    obx::test::pumpMessagesFor(static_cast<int>(seconds * 1000.0));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    Usage usage;
    usage.framesPerSecond = (frames() - startFrames) / elapsed;
    usage.renderThreadPercent = 100.0 * renderThreadCpuSince(startRender) / elapsed;
    usage.processPercent = 100.0 * (processCpuSeconds() - startProcess) / elapsed;
    return usage;
}

struct CountingManager : cmn::RenderManager
{
    void renderOpenGL() override
    {
        ++frames;
        cmn::RenderManager::renderOpenGL();
    }
    std::atomic<int> frames { 0 };
};

struct EmptyRenderer : juce::OpenGLRenderer
{
    void newOpenGLContextCreated() override {}
    void renderOpenGL() override
    {
        ++frames;
        if (clearLikeTheManager)
        {
            using namespace juce::gl;
            glClearColor(0.333f, 0.333f, 0.333f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
    }
    void openGLContextClosing() override {}
    std::atomic<int> frames { 0 };
    bool clearLikeTheManager = false;
};

// The references: a bare context on the scene's window, paced like the manager or unpaced.
struct BareContext : juce::Timer
{
    BareContext(juce::Component& target, juce::OpenGLRenderer& renderer, bool paced, bool stencil = false)
    {
        if (stencil)
            context.setPixelFormat(juce::OpenGLPixelFormat(8, 8, 16, 8));
        context.setRenderer(&renderer);
        context.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
        context.setComponentPaintingEnabled(true);
        context.setContinuousRepainting(! paced);
        context.attachTo(target);
        if (paced)
            startTimer(cmn::RenderManager::defaultFrameIntervalMs);
    }
    ~BareContext() override
    {
        stopTimer();
        context.detach();
    }
    void timerCallback() override { context.triggerRepaint(); }
    juce::OpenGLContext context;
};

// Silence keeps the faders' bars at the floor, as a host feeding silence does.
void feedSilence(MeterScene& scene)
{
    scene.feeder.addSink(scene.inputMeasurer, nullptr, 2, 0.0f, 1000.0f);
    scene.feeder.addSink(scene.outputMeasurer, nullptr, 2, 0.0f, 1000.0f);
    scene.feeder.start();
}

void Idle(benchmark::State& state)
{
    const double seconds = 10.0;
    Usage ours, editor, paced, pacedClearing, unpaced, none;
    for (auto _ : state)
    {
        {
            MeterScene scene(idleBounds, false, false);
            scene.renderManager.detach();
            feedSilence(scene);
            none = measure(seconds, [] { return 0; });

            EmptyRenderer empty;
            {
                BareContext bare(scene, empty, true);
                paced = measure(seconds, [&] { return empty.frames.load(); });
            }
            {
                BareContext bare(scene, empty, false);
                unpaced = measure(seconds, [&] { return empty.frames.load(); });
            }
            {
                // (a) plus the manager's pixel format and the full clear of colour, depth and
                // stencil that every frame of the manager makes: the cost of the clear alone.
                EmptyRenderer clearing;
                clearing.clearLikeTheManager = true;
                BareContext bare(scene, clearing, true, true);
                pacedClearing = measure(seconds, [&] { return clearing.frames.load(); });
            }
        }
        {
            auto counting = std::make_unique<CountingManager>();
            auto& manager = *counting;
            MeterScene scene(idleBounds, false, false, std::move(counting));
            feedSilence(scene);
            ours = measure(seconds, [&] { return manager.frames.load(); });
        }
        {
            auto counting = std::make_unique<CountingManager>();
            auto& manager = *counting;
            manager.setFramesOnlyWhenRequested(true);
            MeterScene scene(idleBounds, false, false, std::move(counting));
            feedSilence(scene);
            editor = measure(seconds, [&] { return manager.frames.load(); });
        }
    }
    const auto above = [&](const Usage& u) { return juce::jmax(0.01, u.processPercent - none.processPercent); };
    state.counters["fps"] = ours.framesPerSecond;
    state.counters["render_thread_cpu_pct"] = ours.renderThreadPercent;
    state.counters["process_cpu_pct_above_no_context"] = above(ours);
    state.counters["a_fps"] = paced.framesPerSecond;
    state.counters["a_process_cpu_pct_above_no_context"] = above(paced);
    state.counters["a_render_thread_cpu_pct"] = paced.renderThreadPercent;
    state.counters["a_with_clear_process_cpu_pct_above_no_context"] = above(pacedClearing);
    state.counters["ratio_to_a_with_clear"] = above(ours) / above(pacedClearing);
    state.counters["b_fps"] = unpaced.framesPerSecond;
    state.counters["b_process_cpu_pct_above_no_context"] = above(unpaced);
    state.counters["b_render_thread_cpu_pct"] = unpaced.renderThreadPercent;
    state.counters["ratio_to_a"] = above(ours) / above(paced);
    state.counters["ratio_to_b"] = above(ours) / above(unpaced);
    state.counters["no_context_process_cpu_pct"] = none.processPercent;
    state.counters["editor_fps"] = editor.framesPerSecond;
    // Unclamped: an editor that draws nothing costs what the run without a context costs, give or
    // take the machine's noise.
    const double editorAbove = editor.processPercent - none.processPercent;
    state.counters["editor_process_cpu_pct"] = editor.processPercent;
    state.counters["editor_process_cpu_pct_above_no_context"] = editorAbove;
    state.counters["editor_ratio_to_a"] = juce::jmax(0.0, editorAbove) / above(paced);
}

//==============================================================================
// Frame times of one renderOpenGL, and heap calls made on the render thread inside it.
struct FrameTimes
{
    void add(double seconds, double cpuSeconds, long heapCalls, long drawingHeapCalls = 0)
    {
        if (! recording.load())
            return;
        const std::lock_guard<std::mutex> lock(mutex);
        times.push_back(seconds);
        cpuTimes.push_back(cpuSeconds);
        heap.push_back(heapCalls);
        drawingHeap.push_back(drawingHeapCalls);
    }

    void report(benchmark::State& state, const std::string& prefix)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (times.empty())
            return;
        std::vector<double> sorted(times);
        std::sort(sorted.begin(), sorted.end());
        state.counters[prefix + "median_us"] = sorted[sorted.size() / 2] * 1e6;
        state.counters[prefix + "p99_us"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)] * 1e6;
        state.counters[prefix + "frames"] = static_cast<double>(sorted.size());
        std::vector<double> cpu(cpuTimes);
        std::sort(cpu.begin(), cpu.end());
        state.counters[prefix + "cpu_median_us"] = cpu[cpu.size() / 2] * 1e6;
        state.counters[prefix + "cpu_p99_us"] = cpu[std::min(cpu.size() - 1, cpu.size() * 99 / 100)] * 1e6;
        state.counters[prefix + "heap_calls_per_frame_max"]
            = static_cast<double>(*std::max_element(heap.begin(), heap.end()));
        long total = 0;
        for (const auto h : heap)
            total += h;
        state.counters[prefix + "heap_calls_per_frame_mean"] = static_cast<double>(total) / heap.size();
        if (prefix.empty() && ! drawingCpuTimes.empty())
        {
            std::vector<double> drawing(drawingCpuTimes);
            std::sort(drawing.begin(), drawing.end());
            state.counters["renderers_cpu_median_us"] = drawing[drawing.size() / 2] * 1e6;
            state.counters["renderer_heap_calls_per_frame_max"]
                = static_cast<double>(*std::max_element(drawingHeap.begin(), drawingHeap.end()));
            state.counters["renderer_frames_with_heap_calls"] = static_cast<double>(
                std::count_if(drawingHeap.begin(), drawingHeap.end(), [](long calls) { return calls > 0; }));
        }
    }

    double median(bool cpu)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<double> sorted(cpu ? cpuTimes : times);
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }

    std::atomic<bool> recording { false };
    std::mutex mutex;
    std::vector<double> times;
    std::vector<double> cpuTimes;
    std::vector<double> drawingCpuTimes;
    std::vector<long> heap;
    std::vector<long> drawingHeap;
};

struct TimedManager : cmn::RenderManager
{
    explicit TimedManager(FrameTimes& timesToUse) : times(timesToUse)
    {
        times.times.reserve(4096);
        times.heap.reserve(4096);
        times.drawingHeap.reserve(4096);
    }

    // The whole frame's heap calls include the OpenGL driver's (Mesa allocates in the calls
    // that NanoVG's end of frame and the clear make); the renderers' drawing is counted alone.
    void renderOpenGL() override
    {
        long heapCalls = 0;
        drawingHeapCalls = 0;
        const auto start = Clock::now();
        const double startCpu = threadCpuSeconds();
        {
            obx::test::ScopedHeapCallCounter counter;
            frameCounter = &counter;
            cmn::RenderManager::renderOpenGL();
            heapCalls = counter.getCount();
            frameCounter = nullptr;
        }
        times.add(std::chrono::duration<double>(Clock::now() - start).count(), threadCpuSeconds() - startCpu, heapCalls,
            drawingHeapCalls);
    }

    void drawRenderers(cmn::RenderContext& context, juce::Rectangle<int> viewport) override
    {
        const long before = frameCounter != nullptr ? frameCounter->getCount() : 0;
        const double startCpu = threadCpuSeconds();
        cmn::RenderManager::drawRenderers(context, viewport);
        drawingHeapCalls = frameCounter != nullptr ? frameCounter->getCount() - before : 0;
        if (times.recording.load())
        {
            const std::lock_guard<std::mutex> lock(times.mutex);
            times.drawingCpuTimes.push_back(threadCpuSeconds() - startCpu);
        }
    }

    FrameTimes& times;
    obx::test::ScopedHeapCallCounter* frameCounter = nullptr;
    long drawingHeapCalls = 0;
};

// The same picture through JUCE's OpenGL graphics context: bars with their gradient and clip
// block, the spectrum's background, grids, filled curves and histories, from the same sources.
struct JuceDrawing : juce::OpenGLRenderer
{
    JuceDrawing(juce::OpenGLContext& contextToUse, MeterScene& sceneToUse, FrameTimes& timesToUse)
        : context(contextToUse), scene(sceneToUse), times(timesToUse)
    {
        auto* view = scene.spectrum->getView();
        settings = view->getSettings();
        clients[0] = scene.inputAnalyser->addClient();
        clients[1] = scene.outputAnalyser->addClient();
        for (size_t i = 0; i < 2; ++i)
        {
            levelClients[i] = std::make_unique<LevelMeasurer::Client>();
            (i == 0 ? scene.inputMeasurer : scene.outputMeasurer)->addClient(levelClients[i].get());
            auto* client = levelClients[i].get();
            histories[i] = std::make_unique<cmn::SpectrumComp::LevelHistory>(
                50.0, 60.0, 0.0f, [client](double, double) { return client->resetPeaks(); });
            histories[i]->setArea(
                view->getPlotArea(), { settings.bottomDb, juce::jmax(settings.topDb, settings.bottomDb) });
        }
        gradientSource = cmn::getMeterArt(cmn::MeterArt::horizontalGradient);
    }

    ~JuceDrawing() override
    {
        scene.inputMeasurer->removeClient(levelClients[0].get());
        scene.outputMeasurer->removeClient(levelClients[1].get());
    }

    void newOpenGLContextCreated() override {}
    void openGLContextClosing() override {}

    void renderOpenGL() override
    {
        long heapCalls = 0;
        const auto start = Clock::now();
        const double startCpu = threadCpuSeconds();
        {
            obx::test::ScopedHeapCallCounter counter;
            draw();
            heapCalls = counter.getCount();
        }
        times.add(
            std::chrono::duration<double>(Clock::now() - start).count(), threadCpuSeconds() - startCpu, heapCalls);
    }

    void draw()
    {
        const double scale = context.getRenderingScale();
        const auto bounds = scene.getLocalBounds();
        juce::OpenGLHelpers::clear(juce::Colour(0xff555555));
        std::unique_ptr<juce::LowLevelGraphicsContext> low(juce::createOpenGLGraphicsContext(
            context, juce::roundToInt(bounds.getWidth() * scale), juce::roundToInt(bounds.getHeight() * scale)));
        juce::Graphics g(*low);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));

        for (auto* fader : { scene.inputFader.get(), scene.outputFader.get() })
            for (int i = 0; i < fader->getNumBars(); ++i)
                drawBar(g, *fader->getBar(i), fader->getBar(i)->getBounds() + fader->getPosition());

        auto* view = scene.spectrum->getView();
        const auto origin = view->getPosition() + scene.spectrum->getPosition();
        g.setOrigin(origin);
        const auto plot = view->getPlotArea();
        g.setColour(juce::Colour(cmn::SpectrumComp::defaultBackground));
        g.fillRect(view->getLocalBounds());
        for (const auto& line : view->getFrequencyGrid())
        {
            g.setColour(settings.frequencyGridColour.withAlpha(line.alpha));
            g.fillRect(juce::Rectangle<float>(
                line.x, static_cast<float>(plot.getY()), 1.0f, static_cast<float>(plot.getHeight())));
        }
        for (const auto& label : view->getDbLabels())
        {
            g.setColour(settings.dbGridColour.withAlpha(label.alpha * 0.75f));
            g.fillRect(juce::Rectangle<float>(
                static_cast<float>(plot.getX()), label.y, static_cast<float>(plot.getWidth()), 1.0f));
        }
        g.reduceClipRegion(plot.reduced(2));
        for (size_t i = 0; i < 2; ++i)
        {
            const auto& style = settings.curves[i];
            if (clients[i]->takeUpdated())
                clients[i]->createSpectrumPath(curves[i], plot, style.cornerRadius, settings.minFrequency,
                    settings.maxFrequency, settings.bottomDb, settings.topDb);
            if (curves[i].isEmpty())
                continue;
            filled = curves[i];
            const auto box = curves[i].getBounds();
            filled.lineTo(box.getRight(), static_cast<float>(plot.getBottom()));
            filled.lineTo(box.getX(), static_cast<float>(plot.getBottom()));
            filled.closeSubPath();
            g.setGradientFill(juce::ColourGradient(style.fill.withAlpha(0.0f), box.getCentreX(), box.getY(), style.fill,
                box.getCentreX(), static_cast<float>(plot.getBottom()), false));
            g.fillPath(filled);
            g.setColour(style.stroke);
            g.strokePath(curves[i], juce::PathStrokeType(style.strokeWidth));
        }
        for (size_t i = 0; i < 2; ++i)
        {
            auto& path = histories[i]->update();
            if (path.isEmpty())
                continue;
            g.setColour(settings.histories[i].stroke);
            g.strokePath(path, juce::PathStrokeType(settings.histories[i].strokeWidth));
        }
    }

    void drawBar(juce::Graphics& g, cmn::LevelFader::LevelBar& bar, juce::Rectangle<int> area)
    {
        auto& gradient = gradients[&bar];
        if (gradient.getWidth() != area.getWidth() || gradient.getHeight() != area.getHeight())
            gradient = resampleImage(gradientSource, area.getWidth(), area.getHeight());
        g.setColour(juce::Colours::black);
        g.fillRect(area);
        const float c = juce::jmin(bar.getLevel(), 1.0f);
        const auto lit = area.toFloat().withWidth(juce::jmax(area.getWidth() * c - 1.0f, 0.0f));
        if (! lit.isEmpty())
        {
            juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(lit.getSmallestIntegerContainer());
            g.drawImageAt(gradient, area.getX(), area.getY());
        }
        if (bar.getClipHold() > 0.5f)
        {
            g.setColour(juce::Colours::red);
            g.fillRect(area.withTrimmedLeft(area.getWidth() - juce::jmin(area.getWidth(), 4)));
        }
    }

    juce::OpenGLContext& context;
    MeterScene& scene;
    FrameTimes& times;
    cmn::SpectrumComp::Settings settings;
    std::unique_ptr<cmn::FftAnalyser<float>::Client> clients[2];
    std::unique_ptr<LevelMeasurer::Client> levelClients[2];
    std::unique_ptr<cmn::SpectrumComp::LevelHistory> histories[2];
    juce::Path curves[2];
    juce::Path filled;
    juce::Image gradientSource;
    // One resampled gradient per bar, as the manager keeps one texture per bar.
    std::map<const void*, juce::Image> gradients;
};

void Busy(benchmark::State& state)
{
    FrameTimes ours, juceTimes;
    for (auto _ : state)
    {
        {
            MeterScene scene(busyBounds, true, true, std::make_unique<TimedManager>(ours));
            obx::test::pumpMessagesFor(2000);
            ours.recording = true;
            obx::test::pumpMessagesFor(5000);
            ours.recording = false;
        }
        {
            MeterScene scene(busyBounds, true, true);
            scene.renderManager.detach();
            juce::OpenGLContext context;
            JuceDrawing drawing(context, scene, juceTimes);
            BareContext bare(scene, drawing, true);
            obx::test::pumpMessagesFor(2000);
            juceTimes.recording = true;
            obx::test::pumpMessagesFor(5000);
            juceTimes.recording = false;
        }
    }
    ours.report(state, "");
    juceTimes.report(state, "juce_");
    state.counters["ratio_median"] = ours.median(false) / juceTimes.median(false);
    state.counters["ratio_cpu_median"] = ours.median(true) / juceTimes.median(true);
}

//==============================================================================
void Closing(benchmark::State& state)
{
    std::vector<double> removal, detach;
    for (auto _ : state)
    {
        for (int run = 0; run < 20; ++run)
        {
            MeterScene scene(busyBounds, false, true);
            obx::test::pumpUntil(
                [&] { return scene.inputFader->getNumBars() + scene.outputFader->getNumBars() == 4; }, 10000);
            obx::test::pumpMessagesFor(300);
            const auto start = Clock::now();
            scene.inputFader.reset();
            scene.outputFader.reset();
            const auto removed = Clock::now();
            scene.renderManager.detach();
            const auto detached = Clock::now();
            removal.push_back(std::chrono::duration<double, std::milli>(removed - start).count());
            detach.push_back(std::chrono::duration<double, std::milli>(detached - removed).count());
        }
    }
    std::sort(removal.begin(), removal.end());
    std::sort(detach.begin(), detach.end());
    state.counters["remove_4_bars_median_ms"] = removal[removal.size() / 2];
    state.counters["remove_4_bars_max_ms"] = removal.back();
    state.counters["detach_median_ms"] = detach[detach.size() / 2];
    state.counters["detach_max_ms"] = detach.back();
    state.counters["part_sleeps_ms"] = 80.0;
}

BENCHMARK(Idle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Busy)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Closing)->Iterations(1)->Unit(benchmark::kSecond);
}

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
