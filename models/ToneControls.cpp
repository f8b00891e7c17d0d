/*
 * Sends pot moves to the circuit model and the equaliser sections alike, whichever the stack type
 * selects, so the settings are in place when the type changes. process() runs only one of the two
 * paths.
 */
#include "models/ToneControls.h"

namespace nmdl
{
ToneControls::ToneControls(std::shared_ptr<obx::concurrency::MessageThreadMailbox> mailbox) : core(std::move(mailbox))
{}
ToneControls::~ToneControls() = default;

void ToneControls::setBand(int band, float value)
{
    // A value of 0.5 gives a = 5 and gain 0; bass at 0.8 gives (8 - 5) * 4 = 12.
    const auto a = 10.0f * value;
    float gain = 0.0f;
    float q = 0.0f;

    switch (band)
    {
        case 0:
            core.setBass((double)value);
            gain = (a - 5.0f) * 4.0f;
            break;
        case 1:
            core.setMiddle((double)value);
            gain = (a - 5.0f) * 3.0f;
            q = gain < 0.0f ? 1.5f : 0.7f;
            break;
        case 2:
            core.setTreble((double)value);
            gain = (a - 5.0f) * 2.0f;
            break;
        case 3:
            gain = a - 5.0f;
            q = 0.3f;
            break;
        default: return;
    }

    auto& section = *sections[(size_t)band];
    // Keeps process() from filtering a block between the new q, gain and coefficients.
    const juce::ScopedLock sl(bandLock);
    // Bass and treble leave q at 0, so their sections keep the q they have.
    if (q > 0.0f)
        section.setQ(q);
    section.setGain(gain);
    section.updateCoefficients();
}

void ToneControls::prepare(double sampleRate, int blockSize)
{
    core.prepareFilters(sampleRate, blockSize);
    for (auto* section : sections)
        section->prepare(sampleRate, blockSize);
}

void ToneControls::process(float* samples, int numSamples) noexcept
{
    const juce::ScopedLock sl(bandLock);

    if (core.getStackType() == 0)
    {
        for (auto* section : sections)
            section->process(samples, numSamples);
        return;
    }

    core.processFilters(samples, numSamples);
}
} // namespace nmdl
