/*
 * Measures audio blocks and holds the loudest level per channel for each registered meter until
 * that meter takes it. measure() follows either the per-channel or the average-and-spread path;
 * both pass their results to raise() and report a block level for the falling overall level. The
 * measurer's lock guards the client list and the mode, each client's spin lock its own record.
 * Where both are held, the measurer's lock is taken first.
 */
#include "editor/LevelMeasurer.h"

#include <cmath>

namespace
{
// Maps -120..24 dB onto 0..1 and clamps anything outside: 0 dB gives 120 / 144 = 0.833, -100 dB
// gives 0.139.
float normaliseDb(float db)
{
    return (juce::jlimit(-120.0f, 24.0f, db) + 120.0f) / 144.0f;
}
}

int LevelMeasurer::Client::getNumChannels() const
{
    const juce::SpinLock::ScopedLockType scopedLock(lock);
    return numChannels;
}

bool LevelMeasurer::Client::wasResetSinceLastCheck()
{
    const juce::SpinLock::ScopedLockType scopedLock(lock);
    return std::exchange(wasReset, false);
}

void LevelMeasurer::Client::reset()
{
    const juce::SpinLock::ScopedLockType scopedLock(lock);
    for (auto& slot : slots)
        slot = Slot {};
    for (auto& clip : clipped)
        clip = false;
    extraSlot = Slot {};
    wasReset = true;
}

float LevelMeasurer::Client::resetPeaks()
{
    const juce::SpinLock::ScopedLockType scopedLock(lock);
    float highest = -100.0f;
    // Only the measured channels count towards the result, but the loop below clears every slot,
    // including those left from a block with more channels.
    for (int channel = 0; channel < juce::jmin(numChannels, maxChannels); ++channel)
        highest = juce::jmax(highest, slots[channel].levelDb);
    for (auto& slot : slots)
    {
        slot.levelDb = -100.0f;
        slot.linearLevel = 0.0f;
    }
    return highest;
}

// Reads and clears under one lock, so a level raised in between cannot be lost. An out-of-range
// channel gives a default slot at -100 dB.
LevelMeasurer::Slot LevelMeasurer::Client::takeLevel(int channel)
{
    if (! juce::isPositiveAndBelow(channel, maxChannels))
        return {};
    const juce::SpinLock::ScopedLockType scopedLock(lock);
    const auto held = slots[channel];
    slots[channel].levelDb = -100.0f;
    slots[channel].linearLevel = 0.0f;
    return held;
}

bool LevelMeasurer::Client::isClipped(int channel) const
{
    if (! juce::isPositiveAndBelow(channel, maxChannels))
        return false;
    const juce::SpinLock::ScopedLockType scopedLock(lock);
    return clipped[channel];
}

LevelMeasurer::LevelMeasurer(float floorDbToUse) : floorDb(floorDbToUse)
{
    reset();
}

LevelMeasurer::~LevelMeasurer()
{
    masterReference.clear();
}

float LevelMeasurer::toDb(float linear) const
{
    return linear > 0.0f ? 20.0f * std::log10(linear) : floorDb;
}

// Keeps the louder of the held and the new level; an equal level still renews the time stamp. The
// clip mark, set above 0.999, outlasts takeLevel() and resetPeaks() and goes only with reset().
void LevelMeasurer::raise(Client& client, int channel, uint32_t now, float db, float linear)
{
    {
        const juce::SpinLock::ScopedLockType scopedLock(client.lock);
        if (db >= client.slots[channel].levelDb)
            client.slots[channel] = { now, db, linear };
    }
    if (linear > 0.999f)
    {
        const juce::SpinLock::ScopedLockType scopedLock(client.lock);
        client.clipped[channel] = true;
    }
}

void LevelMeasurer::measure(const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Held until the block is done, so neither the client list nor the mode can change while the
    // client pointers are in use.
    const juce::ScopedTryLock scopedLock(lock);
    if (! scopedLock.isLocked() || clients.isEmpty())
        return;

    numSamples = juce::jlimit(0, buffer.getNumSamples(), numSamples);
    const auto now = juce::Time::getApproximateMillisecondCounter();
    float blockDb = -100.0f;

    if (mode == averageAndSpreadMode)
        measureAverageAndSpread(buffer, numSamples, now, blockDb);
    else
        measureChannels(buffer, numSamples, mode == rmsMode, now, blockDb);

    // Rises at once to a louder block, otherwise falls by 2 % of the 0..1 position per block: from
    // 0 dB, 0.833 becomes 0.817, which is -2.4 dB. The stored result stays at or above -100 dB.
    auto current = normaliseDb(overallLevel.load());
    auto block = normaliseDb(blockDb);
    if (current >= block)
        block = current > 0.0f ? 0.98f * current : 0.0f;
    overallLevel.store(juce::jlimit(-100.0f, 24.0f, juce::jlimit(0.0f, 1.0f, block) * 144.0f - 120.0f));
}

void LevelMeasurer::measureChannels(
    const juce::AudioBuffer<float>& buffer, int numSamples, bool rms, uint32_t now, float& blockDb)
{
    const int numChannels = juce::jmin(buffer.getNumChannels(), maxChannels);
    for (int channel = numChannels - 1; channel >= 0; --channel)
    {
        float level = 0.0f;
        if (! buffer.hasBeenCleared() && numSamples > 0)
            level = rms ? buffer.getRMSLevel(channel, 0, numSamples) : buffer.getMagnitude(channel, 0, numSamples);

        const auto db = toDb(level);
        for (auto* client : clients)
            raise(*client, channel, now, db, level);
        blockDb = juce::jmax(blockDb, db);
    }

    for (auto* client : clients)
    {
        const juce::SpinLock::ScopedLockType clientLock(client->lock);
        client->numChannels = numChannels;
    }
}

void LevelMeasurer::measureAverageAndSpread(
    const juce::AudioBuffer<float>& buffer, int numSamples, uint32_t now, float& blockDb)
{
    const int numChannels = buffer.getNumChannels();
    float sum = 0.0f;
    float lowest = 1.0f;
    float highest = 0.0f;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float peak = 0.0f;
        if (! buffer.hasBeenCleared() && numSamples > 0)
            peak = buffer.getMagnitude(channel, 0, numSamples);
        sum += peak;
        lowest = juce::jmin(lowest, peak);
        highest = juce::jmax(highest, peak);
    }

    const float average = numChannels > 0 ? sum / static_cast<float>(numChannels) : 0.0f;
    const float spread = numChannels > 0 ? juce::jmax(0.0f, highest - lowest) : 0.0f;
    const auto averageDb = toDb(average);
    const auto spreadDb = toDb(spread);

    for (auto* client : clients)
    {
        raise(*client, 0, now, averageDb, average);
        raise(*client, 1, now, spreadDb, spread);
        const juce::SpinLock::ScopedLockType clientLock(client->lock);
        client->numChannels = 2;
    }
    blockDb = juce::jmax(-100.0f, averageDb);
}

void LevelMeasurer::reset()
{
    const juce::ScopedLock scopedLock(lock);
    for (auto* client : clients)
        client->reset();
    overallLevel.store(-100.0f);
    resetFlag = 1;
}

// The pointer is not owned and is used on each measured block, so the client must be removed
// before it is destroyed. A client added twice needs two removals.
void LevelMeasurer::addClient(Client* client)
{
    if (client == nullptr)
        return;
    const juce::ScopedLock scopedLock(lock);
    clients.add(client);
}

// Waits for a block being measured, so the audio thread is not still writing to the client on
// return.
void LevelMeasurer::removeClient(Client* client)
{
    const juce::ScopedLock scopedLock(lock);
    clients.removeFirstMatchingValue(client);
}

int LevelMeasurer::getNumClients() const
{
    const juce::ScopedLock scopedLock(lock);
    return clients.size();
}

int LevelMeasurer::getMode() const
{
    const juce::ScopedLock scopedLock(lock);
    return mode;
}

void LevelMeasurer::setMode(int newMode)
{
    const juce::ScopedLock scopedLock(lock);
    mode = juce::jlimit(0, 2, newMode);
}
