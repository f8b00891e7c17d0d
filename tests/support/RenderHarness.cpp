/*
 * Shows live level meters, and a spectrum when asked for, in a real desktop window and drives them
 * with sines from a background thread. The scene builds its views on one render manager, lays them
 * out, attaches the manager and starts the feeder last; destruction begins by stopping the feeder.
 * Feeder thread and views meet in the measurers and analysers, which both sides hold. Sinks must
 * be added before the feeder starts; their amplitude and frequency may change while it runs.
 */
#include "support/RenderHarness.h"

#include "support/WindowCapture.h"

#include <cmath>

namespace obx::test
{
HarnessWindow::HarnessWindow(juce::Rectangle<int> bounds, juce::Colour backgroundColour) : background(backgroundColour)
{
    setOpaque(true);
    setBounds(bounds);
    juce::Desktop::getInstance();
    // Xlib keeps one error handler for the whole process. Setting it before the window is made
    // covers the requests of its creation; setting it again afterwards replaces any handler
    // installed in the meantime.
    installLenientXErrorHandler();
    addToDesktop(0);
    installLenientXErrorHandler();
    setVisible(true);
}

HarnessWindow::~HarnessWindow()
{
    removeFromDesktop();
}

void HarnessWindow::paint(juce::Graphics& g)
{
    g.fillAll(background);
}

namespace
{
// Walks the whole subtree and goes on below a match, so renderers nested in other components are
// found too. The child's own rectangle is converted to target's coordinates, because g's clip is
// expressed in those.
void excludeBelow(juce::Component& parent, juce::Graphics& g, juce::Component* target)
{
    for (auto* child : parent.getChildren())
    {
        if (child != target && dynamic_cast<cmn::IRenderer*>(child) != nullptr && child->isVisible()
            && child->isShowing())
            g.excludeClipRegion(target->getLocalArea(child, child->getLocalBounds()));
        excludeBelow(*child, g, target);
    }
}
}

void excludeRendererAreas(juce::Component& root, juce::Graphics& g, juce::Component* target)
{
    // Without a target there is no coordinate space to convert to, so the clip stays as it is.
    if (target == nullptr)
        return;
    for (auto* child : root.getChildren())
        excludeBelow(*child, g, target);
}

//==============================================================================
SignalFeeder::SignalFeeder(double rate, int samplesPerBlock)
    : juce::Thread("harness audio"), sampleRate(rate), blockSize(samplesPerBlock)
{}

SignalFeeder::~SignalFeeder()
{
    stop();
}

int SignalFeeder::addSink(LevelMeasurer::Ptr measurer, cmn::FftAnalyser<float>::Ptr analyser, int numChannels,
    float amplitude, float frequency)
{
    // The feeder thread walks the sink list without a lock, so the list must not change once it
    // runs.
    jassert(! isThreadRunning());
    // A sink holds atomics and cannot be moved, so the list stores pointers and a sink keeps its
    // address as the list grows. The returned index is the handle for setAmplitude and
    // setFrequency.
    auto sink = std::make_unique<Sink>();
    sink->measurer = measurer;
    sink->analyser = analyser;
    sink->buffer.setSize(numChannels, blockSize);
    sink->amplitude = amplitude;
    sink->frequency = frequency;
    sinks.push_back(std::move(sink));
    return static_cast<int>(sinks.size()) - 1;
}

void SignalFeeder::setAmplitude(int sink, float amplitude)
{
    sinks[static_cast<size_t>(sink)]->amplitude = amplitude;
}

void SignalFeeder::setFrequency(int sink, float frequency)
{
    sinks[static_cast<size_t>(sink)]->frequency = frequency;
}

void SignalFeeder::start()
{
    startThread();
}

void SignalFeeder::stop()
{
    // Asks the thread to leave, wakes it from its wait and allows it two seconds. Calling this on
    // a thread that is not running does nothing, so an explicit stop followed by the destructor is
    // fine.
    stopThread(2000);
}

void SignalFeeder::run()
{
    // The length of a block in real time: 480 samples at 48000 Hz last 10 ms.
    const double blockMs = 1000.0 * blockSize / sampleRate;
    double next = juce::Time::getMillisecondCounterHiRes();
    while (! threadShouldExit())
    {
        for (auto& sink : sinks)
        {
            // The phase advance per sample: 1000 Hz at 48000 Hz is 1/48 of a turn. Frequency and
            // amplitude are read once per block, so a change from another thread takes effect at a
            // block boundary.
            const double step = juce::MathConstants<double>::twoPi * sink->frequency.load() / sampleRate;
            const float amplitude = sink->amplitude.load();
            for (int i = 0; i < blockSize; ++i)
            {
                const auto value = static_cast<float>(amplitude * std::sin(sink->phase));
                // The phase carries over from block to block, so the sine has no jump at the seams
                // or when the frequency changes. Wrapping it keeps the number small in long runs.
                sink->phase = std::fmod(sink->phase + step, juce::MathConstants<double>::twoPi);
                for (int channel = 0; channel < sink->buffer.getNumChannels(); ++channel)
                    sink->buffer.setSample(channel, i, value);
            }
            if (sink->measurer != nullptr)
                sink->measurer->measure(sink->buffer, blockSize);
            if (sink->analyser != nullptr)
                sink->analyser->pushSamples(sink->buffer, 0, sink->buffer.getNumChannels());
        }
        ++blocks;
        // The deadline moves on by exact block lengths instead of being counted from the wake-up,
        // so late wake-ups do not add up. If a block is already overdue, the deadline restarts
        // from now, and the lost time is not made up with a burst of blocks.
        next += blockMs;
        const auto wait = next - juce::Time::getMillisecondCounterHiRes();
        // The cast drops fractions, so a rest of 0.4 ms would become 0; at least 1 ms is waited.
        // The local variable hides Thread::wait, hence the explicit this.
        if (wait > 0.0)
            this->wait(juce::jmax(1, static_cast<int>(wait)));
        else
            next = juce::Time::getMillisecondCounterHiRes();
    }
}

//==============================================================================
cmn::SpectrumComp::Settings harnessSpectrumSettings()
{
    cmn::SpectrumComp::Settings settings;
    settings.gridFrequencies = { 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f };
    settings.minFrequency = 20.0f;
    settings.maxFrequency = 20000.0f;
    settings.topDb = 6.0f;
    settings.bottomDb = -90.0f;
    settings.floorDb = -100.0f;
    settings.legends = true;
    settings.legend1 = "INPUT";
    settings.legend2 = "OUTPUT";
    settings.curve1Legend = true;
    settings.curve2Legend = true;
    settings.history1Shown = true;
    settings.history2Shown = true;
    settings.dbGridColour = juce::Colour(0xff8090a0);
    settings.frequencyGridColour = juce::Colour(0xff8090a0);
    settings.curves[0]
        = { juce::Colour(0xff3e82a6), juce::Colour(0xa03e82a6), 1.5f, 2.0f, cmn::SpectrumComp::fillGradient };
    settings.curves[1]
        = { juce::Colour(0xffffcc02), juce::Colour(0x60ffcc02), 1.5f, 2.0f, cmn::SpectrumComp::fillGradient };
    settings.histories[0] = { juce::Colour(0xff7fc4e8), juce::Colour(0x00000000), 1.0f, 0 };
    settings.histories[1] = { juce::Colour(0xffffe680), juce::Colour(0x00000000), 1.0f, 0 };
    return settings;
}

// The member order in the class matters here: ownedManager is declared before renderManager, so
// the reference binds to a manager that already exists.
MeterScene::MeterScene(
    juce::Rectangle<int> bounds, bool withSpectrum, bool withSignal, std::unique_ptr<cmn::RenderManager> manager)
    : HarnessWindow(bounds, juce::Colour(0xff263238))
    , ownedManager(manager != nullptr ? std::move(manager) : std::make_unique<cmn::RenderManager>())
    , renderManager(*ownedManager)
{
    const auto makeFader = [this](const juce::String& label, juce::Colour colour, LevelMeasurer::Ptr measurer) {
        auto fader = std::make_unique<cmn::HorzLevelFader>(renderManager, this, label, colour);
        fader->setColour(0, juce::Colour(0xff1e2a36));
        fader->setColour(1, juce::Colours::white);
        fader->setMeasurer(measurer);
        addAndMakeVisible(*fader);
        return fader;
    };
    inputFader = makeFader("INP", juce::Colour(0xff3e82a6), inputMeasurer);
    outputFader = makeFader("OUT", juce::Colour(0xffffcc02), outputMeasurer);

    if (withSpectrum)
    {
        inputAnalyser = new cmn::FftAnalyser<float>();
        outputAnalyser = new cmn::FftAnalyser<float>();
        // Rate and block size match those of the feeder member; change them together.
        inputAnalyser->prepare(48000.0, 480);
        outputAnalyser->prepare(48000.0, 480);

        // The callback captures this scene, so the view must not outlive it; the destructor resets
        // the panel that owns the view.
        auto view = std::make_unique<cmn::SpectrumComp>(renderManager,
            [this](juce::Graphics& g, juce::Component* target) { excludeRendererAreas(*this, g, target); });
        view->setSettings(harnessSpectrumSettings());
        view->setSpectrumClient(0, inputAnalyser->addClient());
        view->setSpectrumClient(1, outputAnalyser->addClient());
        view->setLevelSource(0, inputMeasurer, std::make_unique<cmn::SpectrumComp::LevelHistory>(50.0, 60.0, 0.0f));
        view->setLevelSource(1, outputMeasurer, std::make_unique<cmn::SpectrumComp::LevelHistory>(50.0, 60.0, 0.0f));
        spectrum = std::make_unique<cmn::SpectrumPanel>();
        spectrum->setView(std::move(view));
        addAndMakeVisible(*spectrum);
    }

    // The base constructor set the bounds before the children existed, and a virtual call made
    // there cannot reach this override. The first layout has to be asked for here.
    resized();
    renderManager.attachTo(this);

    if (withSignal)
    {
        // Without a spectrum the analysers are null and the feeder skips them. The sine peaks are
        // about -6 dB for the input and -0.9 dB for the output, so the two meters read
        // differently.
        feeder.addSink(inputMeasurer, inputAnalyser, 2, 0.5f, 220.0f);
        feeder.addSink(outputMeasurer, outputAnalyser, 2, 0.9f, 1000.0f);
        feeder.start();
    }
}

MeterScene::~MeterScene()
{
    // The feeder stops first, so no block is being measured while the views go. The views were
    // built on the render manager, so they are destroyed before it is detached; the manager itself
    // goes later, with the members.
    feeder.stop();
    spectrum.reset();
    inputFader.reset();
    outputFader.reset();
    renderManager.detach();
}

// In a window 800 wide, 780 remain inside the margin: each fader gets 385 with a gap of 10 between
// them. The spectrum takes the height left below, up to 420, and is skipped when the scene has
// none.
void MeterScene::resized()
{
    auto area = getLocalBounds().reduced(10);
    auto row = area.removeFromTop(32);
    if (inputFader != nullptr)
        inputFader->setBounds(row.removeFromLeft(row.getWidth() / 2 - 5));
    row.removeFromLeft(10);
    if (outputFader != nullptr)
        outputFader->setBounds(row);
    area.removeFromTop(10);
    if (spectrum != nullptr)
        spectrum->setBounds(area.removeFromTop(juce::jmin(area.getHeight(), 420)));
}
}
