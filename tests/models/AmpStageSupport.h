#pragma once

#include "models/AmpCommandQueue.h"
#include "models/ModelDescription.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace amptest
{
// A "BVFW" container of 1-tap Linear models: each capture multiplies by its gain.
juce::MemoryBlock gainContainer(const std::vector<float>& gains, double sampleRate = 48000.0);

// A container of Linear models with the given taps (taps[0] on the current sample).
juce::MemoryBlock tapsContainer(const std::vector<std::vector<float>>& models, double sampleRate = 48000.0);

// A container of WaveNet captures of the embedded layout (random weights).
juce::MemoryBlock waveNetContainer(int captures, unsigned seed);

// The bytes as one zlib stream.
juce::MemoryBlock zlibCompress(const juce::MemoryBlock& raw);

// Waits until the amplifier command queue has run everything posted so far (the command that
// runs at the moment included). False after ten seconds.
bool waitForCommandQueue();

// Kernel ids of this process's threads. Threads are told apart by id rather than counted in
// total: the threads of earlier tests may still be leaving (JUCE detaches its threads, so one
// that has stopped can still be listed for a while), and they must not count.
std::set<int> threadIds();

// Threads running now that were not among `before`.
int countThreadsSince(const std::set<int>& before);

// Waits (up to ten seconds) until exactly `expected` threads not among `before` run; returns the
// last count.
int waitForThreadsSince(const std::set<int>& before, int expected);

// Bytes the heap holds for the program at this moment.
std::int64_t heapBytesInUse();

std::vector<float> sine(double frequency, double sampleRate, int numSamples, float amplitude = 0.5f);

// Largest |x[i] - x[i-1]| over [from, to).
float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to);

// Largest |x[i]| over [from, to).
float peak(const std::vector<float>& x, std::size_t from, std::size_t to);
} // namespace amptest
