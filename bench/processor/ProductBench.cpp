// The whole signal chain of the plug-in at 48 kHz stereo, through the host's entry point
// (processBlock), with the default settings and with every stage switched on.
//
// ChainSpeed counters: rt_audio_thread = audio seconds rendered per second of the benchmark
// thread's own CPU time (one core); rt_total_cpu = the same per second of the whole process's
// CPU time, which adds the background threads (engine builds, parallel model rendering).
//
// WorstBlock*: every stage on, 128-sample blocks on an audio thread of their own, a microphone
// or model change made on the message thread (or, for the automation variants, by the host on
// the audio thread right before a block, timed with it), and the slowest block of the 1.5 s that
// follow, as a share of the block's period. Each run repeats the scenario on fresh processors; worst_pct_min is the smallest of the
// runs' worst blocks (what the code itself costs), worst_pct_median their median (with the
// machine's neighbours in it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>
#include <juce_events/juce_events.h>

#include "processor/ObsidianoxProcessor.h"

namespace juce
{
// JUCE's own dispatch step of the message loop (defined in juce_events).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
constexpr double sampleRate = 48000.0;

double cpuSeconds(clockid_t clock)
{
    timespec now {};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + 1.0e-9 * static_cast<double>(now.tv_nsec);
}

void setPlain(juce::AudioProcessor& processor, const juce::String& id, float plain)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ranged->getParameterID() == id)
            ranged->setValueNotifyingHost(ranged->convertTo0to1(plain));
}

void switchEveryStageOn(juce::AudioProcessor& processor)
{
    for (const auto* id : { "ngate_on", "odrv_on", "boost_on", "amp_on", "cab_on", "chorus_on", "reverb_on" })
        setPlain(processor, id, 1.0f);
}

// A few seconds of a guitar-like signal, played in a loop.
class Signal
{
public:
    explicit Signal(int numFrames) : samples(2, numFrames)
    {
        juce::Random random(3);
        for (int i = 0; i < numFrames; ++i)
        {
            const auto t = i / sampleRate;
            const auto local = std::fmod(t, 0.5);
            const auto tone
                = 0.4 * std::exp(-local * 5.0) * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * t);
            samples.setSample(0, i, static_cast<float>(tone) + 0.005f * (random.nextFloat() - 0.5f));
            samples.setSample(1, i, 0.9f * static_cast<float>(tone) + 0.005f * (random.nextFloat() - 0.5f));
        }
    }

    void fill(juce::AudioBuffer<float>& block)
    {
        const int n = block.getNumSamples();
        if (position + n > samples.getNumSamples())
            position = 0;
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, samples, channel, position, n);
        position += n;
    }

private:
    juce::AudioBuffer<float> samples;
    int position = 0;
};

// Lets the background threads build the engines the first prepare asked for, while blocks run.
void deliverMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {}
}

void settle(juce::AudioProcessor& processor, Signal& signal, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int i = 0; std::chrono::steady_clock::now() < end || i * block.getNumSamples() < 2 * 48000; ++i)
    {
        signal.fill(block);
        processor.processBlock(block, midi);
        deliverMessages();
        if (i % 16 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

enum class Stages
{
    defaults,
    every,
    everyButAmplifier,
    amplifierOnly
};

void chainSpeed(benchmark::State& state, Stages stages)
{
    const int blockSize = static_cast<int>(state.range(0));
    ObsidianoxProcessor processor;
    if (stages != Stages::defaults)
        switchEveryStageOn(processor);
    if (stages == Stages::everyButAmplifier)
        setPlain(processor, "amp_on", 0.0f);
    if (stages == Stages::amplifierOnly)
        for (const auto* id : { "ngate_on", "odrv_on", "boost_on", "cab_on", "chorus_on", "reverb_on" })
            setPlain(processor, id, 0.0f);
    processor.prepareToPlay(sampleRate, blockSize);

    Signal signal(4 * 48000);
    juce::AudioBuffer<float> block(2, blockSize);
    settle(processor, signal, block);

    juce::MidiBuffer midi;
    const auto threadStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state)
    {
        // The copy of the input (a few hundred floats) is timed with the block: it is noise here.
        signal.fill(block);
        processor.processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
    const auto threadSeconds = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    const auto processSeconds = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const auto audioSeconds = static_cast<double>(state.iterations()) * blockSize / sampleRate;

    state.counters["rt_audio_thread"] = audioSeconds / threadSeconds;
    state.counters["rt_total_cpu"] = audioSeconds / processSeconds;
    state.SetItemsProcessed(state.iterations() * blockSize);
}

enum class Change
{
    none,
    microphone,
    microphoneOnAudioThread,
    model,
    modelOnAudioThread
};

// One scenario on a fresh processor: the slowest block after the change, in seconds. The blocks
// run on a thread of their own, as a host's audio thread, while this (the message) thread
// delivers what is posted to it.
double worstBlockAfterChange(Change change)
{
    constexpr int blockSize = 128;
    ObsidianoxProcessor processor;
    switchEveryStageOn(processor);
    processor.prepareToPlay(sampleRate, blockSize);

    Signal signal(4 * 48000);
    juce::AudioBuffer<float> block(2, blockSize);
    settle(processor, signal, block);

    const auto microphone = change == Change::microphone || change == Change::microphoneOnAudioThread;
    const auto onAudioThread = change == Change::microphoneOnAudioThread || change == Change::modelOnAudioThread;
    auto makeChange = [&] {
        if (change == Change::none)
            return;
        if (microphone)
            setPlain(processor, "cab_mic1", 2.0f);
        else
            setPlain(processor, "amp_red", 1.0f);
    };

    std::atomic<bool> started { false }, finished { false };
    double worst = 0.0;
    std::thread audio([&] {
        juce::MidiBuffer midi;
        const int numBlocks = static_cast<int>(1.5 * sampleRate) / blockSize;
        for (int i = 0; i < numBlocks; ++i)
        {
            signal.fill(block);
            const auto start = std::chrono::steady_clock::now();
            if (onAudioThread && i == 0)
                makeChange();
            processor.processBlock(block, midi);
            const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            worst = std::max(worst, seconds);
            started = true;
            // Paced a little, so the other threads get on with their work as they would.
            if (i % 8 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        finished = true;
    });

    while (! started)
        std::this_thread::yield();
    // A change on the message thread: its own cost is not the audio thread's.
    if (! onAudioThread)
        makeChange();
    while (! finished)
    {
        deliverMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    audio.join();
    return worst;
}

void worstBlockDuringChange(benchmark::State& state, Change change)
{
    constexpr double period = 128.0 / sampleRate;
    std::vector<double> worst;
    for (auto _ : state)
        worst.push_back(worstBlockAfterChange(change));

    std::sort(worst.begin(), worst.end());
    state.counters["worst_pct_min"] = 100.0 * worst.front() / period;
    state.counters["worst_pct_median"] = 100.0 * worst[worst.size() / 2] / period;
    state.counters["worst_us_min"] = 1.0e6 * worst.front();
}

void BM_ChainSpeedDefaults(benchmark::State& state)
{
    chainSpeed(state, Stages::defaults);
}
void BM_ChainSpeedEveryStage(benchmark::State& state)
{
    chainSpeed(state, Stages::every);
}
// The split of the every-stage figure: the amplifier alone, and everything around it.
void BM_ChainSpeedAmplifierOnly(benchmark::State& state)
{
    chainSpeed(state, Stages::amplifierOnly);
}
void BM_ChainSpeedEveryStageButAmplifier(benchmark::State& state)
{
    chainSpeed(state, Stages::everyButAmplifier);
}
// The same 1.5 s without any change: what the other figures are to be read against.
void BM_WorstBlockNoChange(benchmark::State& state)
{
    worstBlockDuringChange(state, Change::none);
}
void BM_WorstBlockMicChange(benchmark::State& state)
{
    worstBlockDuringChange(state, Change::microphone);
}
void BM_WorstBlockMicAutomation(benchmark::State& state)
{
    worstBlockDuringChange(state, Change::microphoneOnAudioThread);
}
void BM_WorstBlockModelChange(benchmark::State& state)
{
    worstBlockDuringChange(state, Change::model);
}
void BM_WorstBlockModelAutomation(benchmark::State& state)
{
    worstBlockDuringChange(state, Change::modelOnAudioThread);
}
}

BENCHMARK(BM_ChainSpeedDefaults)->Arg(64)->Arg(128)->Arg(512)->MinTime(2.0);
BENCHMARK(BM_ChainSpeedEveryStage)->Arg(64)->Arg(128)->Arg(512)->MinTime(2.0);
BENCHMARK(BM_ChainSpeedAmplifierOnly)->Arg(128)->MinTime(2.0);
BENCHMARK(BM_ChainSpeedEveryStageButAmplifier)->Arg(128)->MinTime(2.0);
BENCHMARK(BM_WorstBlockNoChange)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstBlockMicChange)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstBlockMicAutomation)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstBlockModelChange)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstBlockModelAutomation)->Iterations(7)->Unit(benchmark::kMillisecond);
