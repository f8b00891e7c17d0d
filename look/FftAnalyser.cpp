/*
 * Collects audio in a ring, cuts it into half-overlapping frames and turns them into a magnitude
 * spectrum that clients draw as a path. prepare sizes the buffers and starts the thread;
 * pushSamples mixes the channels into the ring and signals, and run reads frames, analyses them
 * and marks the clients as updated. Levels go another way: they are measured inside pushSamples
 * and published through an atomic. spectrumLock guards the averages and peaks that drawing reads,
 * clientsLock the list of clients, and the two are not held together.
 */
#include "look/FftAnalyser.h"

#include "look/PathCorners.h"

#include <cmath>

namespace cmn
{
namespace
{
juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis();
}
}

// Takes a counted reference, so the analyser has to be owned through Ptr: when the last reference
// goes, the analyser is deleted.
template <typename FloatType>
FftAnalyser<FloatType>::Client::Client(FftAnalyser& owner) : analyser(&owner), reference(&owner)
{}

template <typename FloatType>
FftAnalyser<FloatType>::Client::~Client()
{
    if (analyser != nullptr)
    {
        {
            // analyseFrame walks the list under the same lock, so it cannot mark a client that is
            // already being destroyed.
            const juce::ScopedLock scopedLock(analyser->clientsLock);
            analyser->clients.removeFirstMatchingValue(this);
            if (--analyser->numClients == 0)
            {
                // The analyser thread, the ring's reader, drops what is still waiting.
                analyser->discardWaiting = true;
                analyser->dataEvent.signal();
            }
        }
        analyser = nullptr;
    }
    // Released last and outside the lock: this may delete the analyser, and the lock with it.
    reference = nullptr;
}

template <typename FloatType>
bool FftAnalyser<FloatType>::Client::createSpectrumPath(juce::Path& path, const juce::Rectangle<int>& area,
    float cornerRadius, float minFreq, float maxFreq, float bottomDb, float topDb)
{
    if (analyser == nullptr)
        return false;
    analyser->createSpectrumPath(path, area, cornerRadius, minFreq, maxFreq, bottomDb, topDb);
    return true;
}

template <typename FloatType>
FftAnalyser<FloatType>::FftAnalyser(uint32_t flagsToUse) : juce::Thread("analyzer"), flags(flagsToUse)
{}

template <typename FloatType>
FftAnalyser<FloatType>::~FftAnalyser()
{
    // The thread uses the members, so it has to end before they are destroyed.
    stopThread(1000);
    masterReference.clear();
}

template <typename FloatType>
void FftAnalyser<FloatType>::stop()
{
    // The thread sleeps on dataEvent for at most 100 ms at a time, so it sees the exit request
    // without being signalled.
    stopThread(1000);
}

// The ring and the level buffers are resized without a lock, so pushSamples must not run at the
// same time. A rate that is not finite or is below 1 leaves the thread stopped and the old sizes
// in place.
template <typename FloatType>
void FftAnalyser<FloatType>::prepare(double newSampleRate, int blockSize)
{
    stop();
    if (! std::isfinite(newSampleRate) || newSampleRate < 1.0)
        return;

    // Bins are rate / size apart: 48000 / 4096 is about 11.7 Hz, 96000 / 12000 is 8 Hz.
    const int size = newSampleRate > 48000.0 ? 12000 : 4096;
    const int capacity = static_cast<int>(newSampleRate);

    if ((flags & spectrumAnalysis) != 0)
    {
        frame.setSize(1, 2 * size, true, true, true);
        transform.init(static_cast<std::uint64_t>(size));
        // A real signal of N samples has N / 2 + 1 distinct bins, so 4096 samples give 2049.
        realParts.assign(static_cast<size_t>(size / 2 + 1), 0.0f);
        imagParts.assign(static_cast<size_t>(size / 2 + 1), 0.0f);
        magnitudes.setSize(1, size, true, true, true);
        // analyseFrame writes only the first N / 2 + 1 values; the rest of the row stays at the
        // zeros set here.
        magnitudes.clear();
        {
            // Clients may be drawing from the averages while they are resized.
            const juce::ScopedLock scopedLock(spectrumLock);
            spectrumAverager.prepare(6, size);
            if ((flags & peakHold) != 0)
                peak.setSize(1, size, true, true, true);
        }
        if (window == nullptr || frameSize != size)
            window = std::make_unique<juce::dsp::WindowingFunction<float>>(
                static_cast<size_t>(size), juce::dsp::WindowingFunction<float>::hann, true);
    }
    // Assigned after the window check above, which compares the new size with the old one.
    frameSize = size;

    lastActivity = nowMs();
    // At least 100 ms, or one block if that is longer, so the gap between large blocks does not
    // count as silence: 8192 samples at 48000 Hz give 171 ms, 512 samples give 100.
    idleTimeoutMs
        = juce::jmax(100, static_cast<int>(std::nearbyint(juce::jmax(0, blockSize) * 1000.0 / newSampleRate)));

    level = -100.0f;
    levelAverager.prepare(3, 1);
    sampleRate = static_cast<float>(newSampleRate);
    skipNextFrame = true;

    if ((flags & (rmsLevelMode | peakLevelMode)) != 0)
    {
        levelBlockSize = levelBlockLength;
        levelRing.setSize(maxLevelChannels, capacity);
        levelBlock.setSize(maxLevelChannels, levelBlockLength);
        levelFifo.setTotalSize(capacity);
    }

    if ((flags & spectrumAnalysis) == 0)
        return;

    ring.setSize(1, capacity);
    ring.clear();
    // Fetched after the resize, which may move the memory.
    ringData = ring.getWritePointer(0);
    fifo.setTotalSize(capacity);
    discardWaiting = false;
    // Started last, when the buffers it reads have their final sizes.
    startThread(juce::Thread::Priority::normal);
}

template <typename FloatType>
int FftAnalyser<FloatType>::freeSpace(const juce::AbstractFifo& ringIndex) noexcept
{
    // A block that does not leave one slot free is dropped whole.
    return ringIndex.getFreeSpace();
}

template <typename FloatType>
void FftAnalyser<FloatType>::pushSamples(const juce::AudioBuffer<FloatType>& buffer, int firstChannel, int numChannels)
{
    const int numSamples = buffer.getNumSamples();
    firstChannel = juce::jmax(0, firstChannel);
    // Limits the range to channels that exist: asking for 4 channels from channel 1 of a stereo
    // buffer leaves 1. A first channel past the end gives zero or less and returns below.
    numChannels = juce::jmin(numChannels, buffer.getNumChannels() - firstChannel);
    if (numSamples <= 0 || numChannels <= 0)
        return;

    if ((flags & (rmsLevelMode | peakLevelMode)) != 0 && levelBlockSize > 0)
        pushLevels(buffer, firstChannel, numChannels);

    if ((flags & spectrumAnalysis) == 0 || ringData == nullptr || numSamples > freeSpace(fifo))
        return;

    int start1, size1, start2, size2;
    // A block may wrap around the end of the ring and is then written in two parts: 512 samples at
    // position 47900 of 48000 go in as 100 and 412.
    fifo.prepareToWrite(numSamples, start1, size1, start2, size2);
    auto* destination = ringData;
    const auto* source = buffer.getReadPointer(firstChannel);
    juce::FloatVectorOperations::copy(destination + start1, source, size1);
    juce::FloatVectorOperations::copy(destination + start2, source + size1, size2);
    // The other channels are added without scaling, so two equal channels give twice the amplitude
    // of one.
    for (int channel = firstChannel + 1; channel < firstChannel + numChannels; ++channel)
    {
        source = buffer.getReadPointer(channel);
        juce::FloatVectorOperations::add(destination + start1, source, size1);
        juce::FloatVectorOperations::add(destination + start2, source + size1, size2);
    }
    // Called after the last channel has been added; earlier, the analyser thread could read a
    // half-mixed block.
    fifo.finishedWrite(size1 + size2);
    dataEvent.signal();
}

// Writes and reads levelRing on the calling thread, so no other thread touches it here. Input is
// regrouped into blocks of 1024 samples: with 512 per call, every second call yields a level. What
// is left over waits for the next call.
template <typename FloatType>
void FftAnalyser<FloatType>::pushLevels(const juce::AudioBuffer<FloatType>& buffer, int firstChannel, int numChannels)
{
    const int numSamples = buffer.getNumSamples();
    const int channels = juce::jmin(numChannels, maxLevelChannels);
    if (numSamples > freeSpace(levelFifo))
        return;

    int start1, size1, start2, size2;
    levelFifo.prepareToWrite(numSamples, start1, size1, start2, size2);
    for (int channel = 0; channel < channels; ++channel)
    {
        levelRing.copyFrom(channel, start1, buffer, firstChannel + channel, 0, size1);
        levelRing.copyFrom(channel, start2, buffer, firstChannel + channel, size1, size2);
    }
    levelFifo.finishedWrite(size1 + size2);

    while (levelFifo.getNumReady() >= levelBlockSize)
    {
        levelFifo.prepareToRead(levelBlockSize, start1, size1, start2, size2);
        for (int channel = 0; channel < channels; ++channel)
        {
            levelBlock.copyFrom(channel, 0, levelRing, channel, start1, size1);
            levelBlock.copyFrom(channel, size1, levelRing, channel, start2, size2);
        }
        levelFifo.finishedRead(size1 + size2);

        float loudest = 0.0f;
        // The loudest channel counts, not the sum. If both level flags are set, RMS wins.
        for (int channel = 0; channel < channels; ++channel)
            loudest = juce::jmax(loudest, (flags & rmsLevelMode) != 0
                                              ? levelBlock.getRMSLevel(channel, 0, levelBlockSize)
                                              : levelBlock.getMagnitude(channel, 0, levelBlockSize));
        levelAverager.addValue(loudest);
        const auto average = levelAverager.getAverage()[0];
        // Zero has no logarithm, so silence is reported as -100 dB, which is also the floor. An
        // average of 0.5 gives about -6 dB.
        const auto db = average > 0.0f ? 20.0f * std::log10(average) : -100.0f;
        level.store(db < -100.0f ? -100.0f : db);
    }
}

template <typename FloatType>
void FftAnalyser<FloatType>::run()
{
    while (! threadShouldExit())
    {
        // Done here because only the reader may move the ring's read position; the client's
        // destructor just leaves the request.
        if (discardWaiting.exchange(false))
            fifo.finishedRead(fifo.getNumReady());

        if (frameSize > 0 && fifo.getNumReady() >= frameSize)
        {
            readFrame();
            analyseFrame();
            lastActivity = nowMs();
            // Checks the ring again at once, so a backlog is worked off before the thread sleeps.
            continue;
        }

        ++idleWakeups;
        if (nowMs() - lastActivity.load() > idleTimeoutMs)
        {
            // No audio for a while: a frame of silence, so the display decays. The ring is left
            // alone; only the audio thread writes it.
            frame.clear();
            analyseFrame();
            // Restarts the idle period; without it, frames of silence would follow each other with
            // no pause.
            lastActivity = nowMs();
        }
        else
        {
            // Wakes on new audio, or after 100 ms to check the idle time and the exit request.
            dataEvent.wait(100);
        }
    }
}

// Needs a whole frame waiting in the ring, which run checks first. Only half of it is released, so
// with 4096 samples the second half is read again as the start of the next frame, after 2048 new
// ones.
template <typename FloatType>
void FftAnalyser<FloatType>::readFrame()
{
    int start1, size1, start2, size2;
    fifo.prepareToRead(frameSize, start1, size1, start2, size2);
    auto* samples = frame.getWritePointer(0);
    juce::FloatVectorOperations::copy(samples, ringData + start1, size1);
    juce::FloatVectorOperations::copy(samples + size1, ringData + start2, size2);
    // Frames overlap by half.
    fifo.finishedRead(frameSize / 2);
}

template <typename FloatType>
void FftAnalyser<FloatType>::analyseFrame()
{
    // The first frame after prepare is dropped whole: nothing is averaged and no client is marked.
    if (skipNextFrame)
    {
        skipNextFrame = false;
        return;
    }

    if ((flags & spectrumAnalysis) != 0 && window != nullptr)
    {
        auto* samples = frame.getWritePointer(0);
        window->multiplyWithWindowingTable(samples, static_cast<size_t>(frameSize));
        transform.forward(samples, realParts.data(), imagParts.data());

        auto* magnitude = magnitudes.getWritePointer(0);
        for (size_t bin = 0; bin < realParts.size(); ++bin)
            magnitude[bin] = std::sqrt(realParts[bin] * realParts[bin] + imagParts[bin] * imagParts[bin]);

        // Taken only now, since the transform and its buffers belong to this thread and drawing
        // need not wait for them.
        const juce::ScopedLock scopedLock(spectrumLock);
        spectrumAverager.add(magnitude);
        if ((flags & peakHold) != 0)
        {
            const auto* average = spectrumAverager.getAverage();
            auto* held = peak.getWritePointer(0);
            // Peaks only rise here; nothing in this function lets them fall.
            for (int i = 0; i < peak.getNumSamples(); ++i)
                held[i] = juce::jmax(held[i], average[i]);
        }
    }

    if (flags != 0)
    {
        const juce::ScopedLock scopedLock(clientsLock);
        for (auto* client : clients)
            client->updated = true;
    }
}

// Draws the averages on a logarithmic frequency axis, starting at the lower left corner and ending
// at the last column without closing the outline. Without spectrum analysis the path is left
// untouched.
template <typename FloatType>
void FftAnalyser<FloatType>::createSpectrumPath(juce::Path& path, const juce::Rectangle<int>& area, float cornerRadius,
    float minFreq, float maxFreq, float bottomDb, float topDb)
{
    if ((flags & spectrumAnalysis) == 0)
        return;
    // A minimum at or below zero would divide by zero in the logarithmic axis.
    minFreq = juce::jmax(minFreq, lowestAxisFrequency);

    int points = 0;
    {
        const juce::ScopedLock scopedLock(spectrumLock);
        path.clear();
        path.preallocateSpace(3 * frameSize + 12);

        const auto x = static_cast<float>(area.getX());
        const auto y = static_cast<float>(area.getY());
        const auto width = static_cast<float>(area.getWidth());
        const auto height = static_cast<float>(area.getHeight());
        path.startNewSubPath(x, y + height);

        const auto* average = spectrumAverager.getAverage();
        const int bins = juce::jmin(frameSize, spectrumAverager.getRowLength());
        const auto logRange = std::log(maxFreq / minFreq);
        // Each pixel column shows the highest of the bins that reach it: where bins are denser than
        // columns, a tone between other bins' columns would otherwise not be drawn at all.
        int column = -1;
        float columnValue = 0.0f;
        const auto addColumn = [&] {
            const auto db = columnValue > 0.0f ? juce::jmax(20.0f * std::log10(columnValue), bottomDb) : bottomDb;
            // bottomDb lands on the lower edge and topDb on the upper one: with a height of 200
            // and a range of -90 to 0, -45 dB lies 100 pixels down.
            const auto pointY = y + height - height * (db - bottomDb) / (topDb - bottomDb);
            // The first point also draws the left edge upward from the corner.
            if (points == 0)
                path.lineTo(x, pointY);
            path.lineTo(x + static_cast<float>(column), pointY);
            ++points;
        };
        for (int bin = 0; bin < bins; ++bin)
        {
            const auto frequency = static_cast<float>(bin) * sampleRate / static_cast<float>(frameSize);
            if (frequency < minFreq)
                continue;
            if (frequency > maxFreq)
                break;

            // With 20 to 20000 Hz over 300 pixels, 200 Hz is a third of the way along and falls in
            // column 100.
            const auto position = frequency > 0.01f ? std::log(frequency / minFreq) / logRange : 0.0f;
            const auto binColumn = juce::roundToInt(width * position);
            if (binColumn <= column)
            {
                columnValue = juce::jmax(columnValue, average[bin]);
                continue;
            }
            // A column is drawn once a bin reaches the next one, when its highest value is known;
            // the last is drawn after the loop.
            if (column >= 0)
                addColumn();
            column = binColumn;
            columnValue = average[bin];
        }
        if (column >= 0)
            addColumn();
    }

    // Works on the caller's path alone, so the lock is already released.
    if (cornerRadius >= 1.0f && points > 0)
        roundPathCorners(path, cornerRadius, points);
}

template <typename FloatType>
std::unique_ptr<typename FftAnalyser<FloatType>::Client> FftAnalyser<FloatType>::addClient()
{
    // The constructor is private, so make_unique cannot call it. The list holds plain pointers;
    // the caller owns the client, whose destructor takes it off the list.
    std::unique_ptr<Client> client(new Client(*this));
    const juce::ScopedLock scopedLock(clientsLock);
    clients.add(client.get());
    ++numClients;
    return client;
}

template <typename FloatType>
std::vector<float> FftAnalyser<FloatType>::copyAverageSpectrum()
{
    const juce::ScopedLock scopedLock(spectrumLock);
    const auto* average = spectrumAverager.getAverage();
    return { average, average + spectrumAverager.getRowLength() };
}

template <typename FloatType>
std::vector<float> FftAnalyser<FloatType>::copyPeaks()
{
    const juce::ScopedLock scopedLock(spectrumLock);
    // The buffer has no channel until prepare has run with both spectrum analysis and peak hold
    // on.
    if (peak.getNumChannels() == 0)
        return {};
    const auto* held = peak.getReadPointer(0);
    return { held, held + peak.getNumSamples() };
}

// The member bodies are in this source, so the float version is built here, and the extern
// declaration in the header refers to it.
template class FftAnalyser<float>;
}
