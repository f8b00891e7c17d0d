#pragma once

#include "models/EqSection.h"
#include "models/ModelToneStack.h"

#include <array>

namespace nmdl
{
// The amplifier's tone controls: bass, middle and treble pots drive either a passive tone-stack
// circuit model (stack types 1 to 25) or, for stack type 0, four equaliser bands.
class ToneControls
{
public:
    // Rebuilds of the circuit filter go through the owner's message-thread mailbox (a null one:
    // the tone stack's own).
    explicit ToneControls(std::shared_ptr<obx::concurrency::MessageThreadMailbox> mailbox = {});
    ~ToneControls();

    ToneControls(const ToneControls&) = delete;
    ToneControls& operator=(const ToneControls&) = delete;

    // Band 0 bass, 1 middle, 2 treble (pot positions, nominally 0 to 1); band 3 sets only the
    // 3 kHz section. Other bands are ignored. Callable from any thread.
    void setBand(int band, float value);

    void prepare(double sampleRate, int blockSize);

    // Audio thread: filters one mono block in place.
    void process(float* samples, int numSamples) noexcept;

    ModelToneStack<float>& getCore() noexcept { return core; }
    const ModelToneStack<float>& getCore() const noexcept { return core; }
    void setStackType(int type) { core.setStackType(type); }

private:
    ModelToneStack<float> core;
    EqSection bassSection { EqSection::lowShelf, 150.0f, 0.707f };
    EqSection middleSection { EqSection::peak, 425.0f, 0.707f };
    EqSection trebleSection { EqSection::highShelf, 1800.0f, 0.707f };
    EqSection presenceSection { EqSection::peak, 3000.0f, 0.3f };
    std::array<EqSection*, 4> sections { &bassSection, &middleSection, &trebleSection, &presenceSection };
    juce::CriticalSection bandLock;
};
} // namespace nmdl
