#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

namespace obx::host
{
struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 256; // the maximum announced to the plug-in
    int channels = 2;    // main bus layout: 1 mono, 2 stereo
    // Block sizes to cycle through (each at most blockSize); empty: always blockSize.
    std::vector<int> blockPattern;
    // The maximum block size told to the plug-in at prepare when above 0; blocks up to blockSize
    // still come (a host that hands over more than it announced).
    int announcedBlockSize = 0;
    // Count the plug-in's heap and lock calls on the rendering thread from this block on, -1 never
    // (RealtimeProbe). The block hook's calls count too: a VST2 host's automation runs the
    // plug-in's code there.
    int measureFromBlock = -1;
};

struct RenderStats
{
    double audioSeconds = 0.0;
    double wallSeconds = 0.0; // spent inside processBlock
    double cpuSeconds = 0.0;  // CPU time of the rendering thread over the whole render
    double slowestBlockSeconds = 0.0;
    int blocks = 0;

    double realTimeFactor() const { return wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0; }
};

// Drives a plug-in instance the way a host's audio thread does, block by block, on the calling
// thread. A block hook runs before every block (automation, state changes, checks).
class OfflineRenderer
{
public:
    using BlockHook = std::function<void(juce::AudioPluginInstance&, juce::int64 samplePosition, int numSamples)>;

    OfflineRenderer(juce::AudioPluginInstance& plugin, RenderSettings settings);
    ~OfflineRenderer();

    // Sets the bus layout and prepares the plug-in; returns an error text, empty on success.
    juce::String prepare();
    // Prepares again at another rate or block size without releasing first, as some hosts do.
    juce::String prepareAgain(double sampleRate, int blockSize, int announced = 0);
    void release();

    void setBlockHook(BlockHook hook) { blockHook = std::move(hook); }

    // Renders the input (any channel count: missing channels repeat the last one) and returns
    // the plug-in's output, as long as the input.
    juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input, RenderStats& stats);

    const RenderSettings& getSettings() const { return settings; }

    // Samples of the current render done so far; safe to read from another thread.
    juce::int64 samplesRendered() const { return rendered.load(std::memory_order_relaxed); }

private:
    int announcedBlockSize() const;

    juce::AudioPluginInstance& plugin;
    RenderSettings settings;
    BlockHook blockHook;
    juce::AudioBuffer<float> work;
    juce::MidiBuffer midi;
    bool prepared = false;
    std::atomic<juce::int64> rendered { 0 };
};
}
