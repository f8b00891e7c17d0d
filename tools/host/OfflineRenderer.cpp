/*
 * Feeds an input buffer through a plug-in in blocks and gathers its output and timing. prepare
 * must succeed before render; prepareAgain can change the rate and block size between renders. The
 * destructor releases the plug-in, so the instance must outlive the renderer. Blocks pass through
 * one work buffer, sized on preparing to hold any block up to blockSize.
 */
#include "tools/host/OfflineRenderer.h"

#include "tools/host/ProcessStats.h"
#include "tools/host/RealtimeProbe.h"

#include <optional>

namespace obx::host
{
OfflineRenderer::OfflineRenderer(juce::AudioPluginInstance& p, RenderSettings s) : plugin(p), settings(std::move(s))
{}

OfflineRenderer::~OfflineRenderer()
{
    release();
}

juce::String OfflineRenderer::prepare()
{
    if (settings.sampleRate <= 0.0 || settings.blockSize < 1)
        return "invalid rate or block size";
    for (int size : settings.blockPattern)
        if (size < 1 || size > settings.blockSize)
            return "block pattern sizes must lie in 1.." + juce::String(settings.blockSize);

    const auto set = settings.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (settings.channels != 1 && settings.channels != 2)
        return "channels must be 1 or 2";

    // Starting from the current layout keeps the buses after the first as they are.
    auto layout = plugin.getBusesLayout();
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference(0) = set;
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference(0) = set;
    if (! plugin.setBusesLayout(layout))
        return "the plug-in refuses the " + set.getDescription() + " layout";

    plugin.prepareToPlay(settings.sampleRate, announcedBlockSize());
    // Sized by blockSize, not by the announced size, since blocks may be larger than announced.
    // Input and output share the channels, so the larger count is needed.
    work.setSize(
        juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(), 1), settings.blockSize);
    midi.ensureSize(2048);
    prepared = true;
    return {};
}

juce::String OfflineRenderer::prepareAgain(double sampleRate, int blockSize, int announced)
{
    if (! prepared)
        return "prepareAgain needs a prepared plug-in";
    if (sampleRate <= 0.0 || blockSize < 1)
        return "invalid rate or block size";
    settings.sampleRate = sampleRate;
    settings.blockSize = blockSize;
    settings.announcedBlockSize = announced;
    // The pattern was checked against the old blockSize: an entry of 512 would overrun a work
    // buffer that is now 256 long. Without a pattern, render uses blockSize throughout.
    settings.blockPattern.clear();
    plugin.prepareToPlay(settings.sampleRate, announcedBlockSize());
    work.setSize(work.getNumChannels(), settings.blockSize);
    return {};
}

int OfflineRenderer::announcedBlockSize() const
{
    return settings.announcedBlockSize > 0 ? settings.announcedBlockSize : settings.blockSize;
}

void OfflineRenderer::release()
{
    if (prepared)
        plugin.releaseResources();
    prepared = false;
}

juce::AudioBuffer<float> OfflineRenderer::render(const juce::AudioBuffer<float>& input, RenderStats& stats)
{
    jassert(prepared);
    const int length = input.getNumSamples();
    const int inChannels = plugin.getTotalNumInputChannels();
    const int outChannels = plugin.getTotalNumOutputChannels();
    juce::AudioBuffer<float> output(juce::jmax(1, outChannels), length);
    output.clear();

    stats = {};
    stats.audioSeconds = length / settings.sampleRate;
    size_t patternIndex = 0;
    int blockIndex = 0;
    rendered.store(0, std::memory_order_relaxed);
    const double cpuStart = threadCpuSeconds();
    for (int pos = 0; pos < length;)
    {
        int size = settings.blockPattern.empty() ? settings.blockSize
                                                 : settings.blockPattern[patternIndex++ % settings.blockPattern.size()];
        // Pattern {64, 256} over 600 samples gives 64, 256, 64 and a last block cut to 216.
        size = juce::jmin(size, length - pos);

        juce::AudioBuffer<float> block(work.getArrayOfWritePointers(), work.getNumChannels(), size);
        // The block is a view of work's memory and still holds the previous block; channels
        // without an input are not overwritten below.
        block.clear();
        for (int ch = 0; ch < inChannels; ++ch)
            block.copyFrom(ch, 0, input, juce::jmin(ch, input.getNumChannels() - 1), pos, size);
        // Events the plug-in put out in the last block must not return as input.
        midi.clear();

        std::optional<realtime::ScopedMeasurement> measuring;
        if (settings.measureFromBlock >= 0 && blockIndex >= settings.measureFromBlock)
            measuring.emplace();

        if (blockHook)
            blockHook(plugin, pos, size);

        const double wallStart = monotonicSeconds();
        plugin.processBlock(block, midi);
        const double wall = monotonicSeconds() - wallStart;
        // Ends the count before the renderer's own copying. The hook ran inside the count but
        // outside the wall time.
        measuring.reset();
        ++blockIndex;
        stats.wallSeconds += wall;
        stats.slowestBlockSeconds = juce::jmax(stats.slowestBlockSeconds, wall);
        ++stats.blocks;

        for (int ch = 0; ch < outChannels; ++ch)
            output.copyFrom(ch, pos, block, ch, 0, size);
        pos += size;
        rendered.store(pos, std::memory_order_relaxed);
    }
    // Includes the hook and the copying, so it can exceed wallSeconds.
    stats.cpuSeconds = threadCpuSeconds() - cpuStart;
    return output;
}
}
