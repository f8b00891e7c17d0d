#pragma once

#include "editor/LevelFader.h"
#include "editor/LevelMeasurer.h"
#include "look/FftAnalyser.h"
#include "look/RenderManager.h"
#include "look/spectrum/SpectrumPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace obx::test
{
// A window of its own on the desktop, filled with one colour.
class HarnessWindow : public juce::Component
{
public:
    HarnessWindow(juce::Rectangle<int> bounds, juce::Colour background);
    ~HarnessWindow() override;

    void paint(juce::Graphics& g) override;

private:
    juce::Colour background;
};

// What the editor base does for components whose software paint would cover renderers: every
// visible, showing IRenderer below root's children, other than target, is excluded from g's clip
// in target's coordinates (root's direct children are not tested themselves).
void excludeRendererAreas(juce::Component& root, juce::Graphics& g, juce::Component* target);

// Feeds sines, block by block in real time, into level measurers and analysers from its own
// thread, as the processor's audio thread would.
class SignalFeeder : private juce::Thread
{
public:
    SignalFeeder(double sampleRate, int blockSize);
    ~SignalFeeder() override;

    // Before start: one sink per measured signal; either pointer may be null.
    int addSink(LevelMeasurer::Ptr measurer, cmn::FftAnalyser<float>::Ptr analyser, int numChannels, float amplitude,
        float frequency);
    void setAmplitude(int sink, float amplitude);
    void setFrequency(int sink, float frequency);

    void start();
    void stop();
    int getNumBlocks() const noexcept { return blocks.load(); }

private:
    struct Sink
    {
        LevelMeasurer::Ptr measurer;
        cmn::FftAnalyser<float>::Ptr analyser;
        juce::AudioBuffer<float> buffer;
        std::atomic<float> amplitude { 0.0f };
        std::atomic<float> frequency { 1000.0f };
        double phase = 0.0;
    };

    void run() override;

    const double sampleRate;
    const int blockSize;
    std::vector<std::unique_ptr<Sink>> sinks;
    std::atomic<int> blocks { 0 };
};

// The harness editor: two labelled faders ("INP" and "OUT") and, when asked for, a spectrum
// panel with two filled spectra, grids and two level histories, on a render manager (the given
// one, or a plain one) attached to the window, fed by a SignalFeeder at 48 kHz.
class MeterScene : public HarnessWindow
{
public:
    MeterScene(juce::Rectangle<int> bounds, bool withSpectrum, bool withSignal,
        std::unique_ptr<cmn::RenderManager> manager = nullptr);
    ~MeterScene() override;

    void resized() override;

    std::unique_ptr<cmn::RenderManager> ownedManager;
    cmn::RenderManager& renderManager;
    LevelMeasurer::Ptr inputMeasurer { new LevelMeasurer(-96.0f) };
    LevelMeasurer::Ptr outputMeasurer { new LevelMeasurer(-96.0f) };
    cmn::FftAnalyser<float>::Ptr inputAnalyser;
    cmn::FftAnalyser<float>::Ptr outputAnalyser;
    std::unique_ptr<cmn::HorzLevelFader> inputFader;
    std::unique_ptr<cmn::HorzLevelFader> outputFader;
    std::unique_ptr<cmn::SpectrumPanel> spectrum;
    SignalFeeder feeder { 48000.0, 480 };
};

// The spectrum view settings of the harness: 20 Hz to 20 kHz, +6 to -90 dB, octave grid.
cmn::SpectrumComp::Settings harnessSpectrumSettings();
}
