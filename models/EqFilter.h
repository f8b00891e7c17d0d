#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace nmdl
{
// A mono equaliser filter of one kind, slope, frequency, Q and gain, run as a cascade of up to
// 16 first- or second-order sections. The sections are designed in double precision by
// magnitude matching: analog prototype poles are mapped with z = e^s and each numerator is fitted
// so that the digital squared magnitude equals the prototype's at three frequencies.
class EqFilter
{
public:
    // Type codes.
    enum Type : int32_t
    {
        peak = 0,
        lowShelf = 1,
        lowPass = 2,
        highShelf = 3,
        highPass = 4,
        bandStop = 5,
        bandPass = 6,
        tilt = 7,
        band = 8
    };

    // H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2).
    struct Section
    {
        double b0, b1, b2, a0, a1, a2;
    };

    static constexpr int maxSections = 16;

    EqFilter(int typeCode, int slopeDbPerOctave, float frequencyHz, float q, float gainDb);

    // Carries type, slope, frequency, Q and gain only; the copy is unprepared.
    EqFilter(const EqFilter& other);
    EqFilter& operator=(const EqFilter&) = delete;
    ~EqFilter();

    void prepare(const juce::dsp::ProcessSpec& spec);

    // Filters one channel in place. Never waits: while the sections are being replaced the
    // block passes unfiltered. The sections run sample by sample in a cascade, so that the
    // processor overlaps their recursions, with the arithmetic of JUCE's transposed direct
    // form II filter.
    void process(float* samples, int numSamples) noexcept;

    static std::vector<Section> designSections(
        int typeCode, double frequencyHz, double sampleRate, double gainDb, double q, int64_t orderCode);

    static int64_t orderCodeForSlope(int slopeDbPerOctave) noexcept;
    static int slopeForOrderCode(int64_t orderCode) noexcept;

    int getTypeCode() const noexcept { return typeCode.load(); }
    int64_t getOrderCode() const noexcept { return orderCode.load(); }
    double getFrequency() const noexcept { return frequency.load(); }
    double getQ() const noexcept { return quality.load(); }
    double getGainDb() const noexcept { return gainDb.load(); }
    int getNumActiveSections() const noexcept { return (int)activeSectionCount.load(); }
    bool isPrepared() const noexcept;

private:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    // Transposed direct form II state of every section for one channel.
    using ChannelState = std::array<float, 2 * maxSections>;

    void installSections(double sampleRate);

    std::array<Coefficients::Ptr, maxSections> slots;
    std::vector<ChannelState> channelStates;
    std::atomic<uint64_t> activeSectionCount { 1 };
    std::atomic<double> frequency { 1000.0 };
    std::atomic<double> gainDb { 0.0 };
    std::atomic<double> quality { 0.707 };
    std::atomic<int64_t> orderCode { 2 };
    std::atomic<int32_t> typeCode { 0 };
    juce::dsp::ProcessSpec processSpec { 48000.0, 512, 2 };
    juce::ReadWriteLock slotLock;
};
} // namespace nmdl
