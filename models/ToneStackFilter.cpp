/*
 * Runs a passive tone circuit as a digital filter and blends the result with the dry signal. Pot
 * positions become analogue coefficients, and the bilinear transform turns those into the digital
 * ones that processSample() uses. Each chunk passes through the circuit, output gain,
 * post-equaliser and wet ramp before it is added to the ramped input. prepare() has to come before
 * audio, as it sizes the scratch buffer and arms the ramps. New pot positions take effect only at
 * the next updateCoefficients().
 */
#include "models/ToneStackFilter.h"

#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nmdl
{
namespace
{
const ToneStackTypeEntry& entryFor(int type)
{
    if (const auto* entry = findToneStackType(type))
        return *entry;
    throw std::invalid_argument("no tone-stack circuit of type " + std::to_string(type));
}

// Longer blocks than this are filtered in pieces so that processing never has to allocate.
constexpr int minimumScratchLength = 256;
} // namespace

//==================================================================================================

ToneStackCircuit::ToneStackCircuit(const ToneStackComponents& components) noexcept : parts(components)
{}

void ToneStackCircuit::setSampleRate(double sampleRate) noexcept
{
    auto fs = sampleRate > 1.0 ? sampleRate : 1.0;
    if (fs >= 192000.0)
        fs = 192000.0;

    // A rate of 48000 gives c = 96000. The coefficients in use stay as they are until
    // computeCoefficients() runs again.
    c = 2.0 * fs;
    cSquared = c * c;
    threeC = 3.0 * c;
}

void ToneStackCircuit::computeCoefficients(double bass, double middle, double treble) noexcept
{
    // The taper gives 1 at full bass, about 0.18 at half and about 0.03 at zero, so the bass terms
    // never vanish.
    const auto l = std::exp(3.4 * (bass - 1.0));
    const auto m = middle;
    const auto t = treble;
    const auto m2 = m * m;

    const auto [R1, R2, R3, R4, C1, C2, C3] = parts;
    const auto R3sq = R3 * R3;
    const auto C123 = C1 * C2 * C3;

    b1 = t * C1 * R1 + m * C3 * R3 + l * (C1 + C2) * R2 + (C1 + C2) * R3;

    b2 = t * (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4) - m2 * (C1 * C3 * R3sq + C2 * C3 * R3sq)
         + m * (C1 * C3 * R1 * R3 + C1 * C3 * R3sq + C2 * C3 * R3sq)
         + l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4)
         + l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3)
         + (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);

    b3 = l * m * (C123 * R1 * R2 * R3 + C123 * R2 * R3 * R4) - m2 * (C123 * R1 * R3sq + C123 * R3sq * R4)
         + m * (C123 * R1 * R3sq + C123 * R3sq * R4) + t * C123 * R1 * R3 * R4 - t * m * C123 * R1 * R3 * R4
         + t * l * C123 * R1 * R2 * R4;

    a1 = (C1 * R1 + C1 * R3 + C2 * R3 + C2 * R4 + C3 * R4) + m * C3 * R3 + l * (C1 + C2) * R2;

    a2 = m * (C1 * C3 * R1 * R3 - C2 * C3 * R3 * R4 + C1 * C3 * R3sq + C2 * C3 * R3sq)
         + l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) - m2 * (C1 * C3 * R3sq + C2 * C3 * R3sq)
         + l * (C1 * C2 * R2 * R4 + C1 * C2 * R1 * R2 + C1 * C3 * R2 * R4 + C2 * C3 * R2 * R4)
         + (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4 + C1 * C2 * R3 * R4 + C1 * C2 * R1 * R3 + C1 * C3 * R3 * R4
             + C2 * C3 * R3 * R4);

    a3 = l * m * (C123 * R1 * R2 * R3 + C123 * R2 * R3 * R4) - m2 * (C123 * R1 * R3sq + C123 * R3sq * R4)
         + m * (C123 * R3sq * R4 + C123 * R1 * R3sq - C123 * R1 * R3 * R4) + l * C123 * R1 * R2 * R4
         + C123 * R1 * R3 * R4;

    // Bilinear transform s = c (1 - z^-1) / (1 + z^-1).
    const auto cCubed = cSquared * c;
    // Multiplying numerator and denominator by (1 + z^-1)^3 clears the fractions and leaves one
    // polynomial in z^-1 for each. All the terms below carry the opposite sign on both sides,
    // which the division by a0d cancels.
    const auto b3c3 = b3 * cCubed;
    const auto a3c3 = a3 * cCubed;

    b0d = -b1 * c - b2 * cSquared - b3c3;
    b1d = -b1 * c + b2 * cSquared + b3 * cSquared * threeC;
    b2d = b1 * c + b2 * cSquared - b3 * cSquared * threeC;
    b3d = b1 * c - b2 * cSquared + b3c3;

    const auto a0d = -1.0 - a1 * c - a2 * cSquared - a3c3;
    a1d = -3.0 - a1 * c + a2 * cSquared + a3 * cSquared * threeC;
    a2d = -3.0 + a1 * c + a2 * cSquared - a3 * cSquared * threeC;
    a3d = -1.0 + a1 * c - a2 * cSquared + a3c3;
    // With pots in 0 to 1 and positive components, a1, a2 and a3 are not negative, so a0d is at
    // most -1 and this never divides by zero.
    n = 1.0 / a0d;

    b0n = b0d * n;
    b1n = b1d * n;
    b2n = b2d * n;
    b3n = b3d * n;
    a1n = a1d * n;
    a2n = a2d * n;
    a3n = a3d * n;

    // The stored w values came from the old recursion and do not fit the new coefficients.
    reset();
}

//==================================================================================================

ToneStackFilter::ToneStackFilter(int circuitType, double rate)
    : type(circuitType), sampleRate(rate), circuit(entryFor(circuitType).components)
{
    // The initialiser of circuit has already thrown for an unknown type, so this lookup succeeds.
    const auto& info = entryFor(type).info;
    outputGain = obx::dsp::decibelsToGain(static_cast<float>(info.outputGainDb));

    postEqualiser.reserve((size_t)info.numPostEqualiserFilters);
    for (int i = 0; i < info.numPostEqualiserFilters; ++i)
    {
        const auto& spec = info.postEqualiser[(size_t)i];
        postEqualiser.emplace_back(spec.type, spec.slope, (float)spec.frequency, (float)spec.q, (float)spec.gain);
    }
}

ToneStackFilter::~ToneStackFilter() = default;

void ToneStackFilter::prepare(double rate, int newBlockSize)
{
    blockSize = newBlockSize;
    sampleRate = rate;

    {
        const juce::ScopedLock sl(filterLock);
        circuit.setSampleRate(rate);
    }
    updateCoefficients();
    reset();

    // Rounds down to whole samples: 44100 Hz gives 220.5, so 220.
    fadeLength = (int)std::floor(rate * 0.005);
    // reset() sets the ramp length that later targets use, so it comes first.
    // setCurrentAndTargetValue() then jumps to the start value, and setTargetValue() begins the
    // ramp from there.
    dryRamp.reset(fadeLength);
    wetRamp.reset(fadeLength);
    dryRamp.setCurrentAndTargetValue(1.0f);
    dryRamp.setTargetValue(0.0f);
    wetRamp.setCurrentAndTargetValue(0.1f);
    wetRamp.setTargetValue(1.0f);

    const juce::dsp::ProcessSpec spec { rate, (juce::uint32)std::max(newBlockSize, 1), 1 };
    for (auto& filter : postEqualiser)
        filter.prepare(spec);

    // The size is also the chunk length of process(): a block size of 64 gives 256, one of 1024
    // gives 1024.
    scratch.assign((size_t)std::max(newBlockSize, minimumScratchLength), 0.0f);
}

void ToneStackFilter::updateCoefficients()
{
    const juce::ScopedLock sl(filterLock);
    circuit.computeCoefficients(bass, middle, treble);
}

void ToneStackFilter::reset()
{
    const juce::ScopedLock sl(filterLock);
    circuit.reset();
}

void ToneStackFilter::setRampTargets(float dry, float wet) noexcept
{
    dryRamp.setTargetValue(dry);
    wetRamp.setTargetValue(wet);
}

void ToneStackFilter::process(float* samples, int numSamples) noexcept
{
    const auto chunkLength = (int)scratch.size();
    if (chunkLength == 0)
        return;

    // With a scratch of 256, a block of 600 runs as 256, 256 and 88 samples; filter state and
    // ramps carry over between chunks.
    for (int start = 0; start < numSamples; start += chunkLength)
        processChunk(samples + start, std::min(chunkLength, numSamples - start));
}

void ToneStackFilter::processChunk(float* samples, int numSamples) noexcept
{
    auto* wet = scratch.data();
    std::copy(samples, samples + numSamples, wet);

    {
        // updateCoefficients() changes only the circuit, so the lock can end before the equaliser
        // and the ramps.
        const juce::ScopedLock sl(filterLock);
        for (int i = 0; i < numSamples; ++i)
            wet[i] = (float)circuit.processSample((double)wet[i]) * outputGain;
    }

    for (auto& filter : postEqualiser)
        filter.process(wet, numSamples);

    // Each ramp advances by numSamples here, once per chunk, which keeps dry and wet in step.
    wetRamp.applyGain(wet, numSamples);
    dryRamp.applyGain(samples, numSamples);
    juce::FloatVectorOperations::add(samples, wet, numSamples);
}
} // namespace nmdl
