#pragma once

#include "cabinet/ir/IRProcessor.h"
#include "cabinet/ir/IRThumbnail.h"
#include "concurrency/FlaggedAsyncUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace cnv
{
// Draws a processor's response per channel: the level envelope over a dB scale and a time or
// tempo grid. Each channel's envelope comes from a thumbnail builder and is refined as the
// builder finishes passes.
class IRWaveformComp
    : public juce::Component
    , public FlaggedAsyncUpdater
    , public juce::ChangeListener
{
public:
    struct TempoGrid
    {
        double stepSeconds = 0.0;
        int noteValue = 0; // 16 for sixteenth notes ... 1 for whole notes
    };

    static constexpr juce::uint32 lineColour = 0xff2f4f4f;
    static constexpr juce::uint32 fillColour = 0x802f4f4f;
    static constexpr juce::uint32 topColour = 0xffeee8aa;
    static constexpr juce::uint32 bottomColour = 0xffbdb76b;
    static constexpr float minimumGridStepPixels = 10.0f;

    // numChannels is 1 or 2: channel i shows side i of the processor.
    IRWaveformComp(std::shared_ptr<const IRProcessor> processor, int numChannels);
    ~IRWaveformComp() override;

    // A tempo above 0.0001 with useTempoGrid draws note lines instead of seconds.
    void setTempo(float beatsPerMinute, bool useTempoGrid);

    // Whether any builder still runs.
    bool isBuildingThumbnails() const;
    // Rebuilds every channel's envelope from its builder's latest pass now (message thread).
    void updateFromThumbnails();

    int getNumChannels() const noexcept { return numChannels; }
    juce::Rectangle<float> getChannelArea(int channel) const;
    juce::Rectangle<float> getChannelLabelArea(int channel) const;
    const juce::Path& getWaveformPath(int channel) const;
    juce::String getTempoCaption() const;
    // x of each time or tempo grid line; none without a response that has a rate.
    const std::vector<float>& getTimeGridPositions() const noexcept { return timeGridX; }

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Layout helpers, shared with the tests.
    static TempoGrid chooseTempoGrid(float beatsPerMinute, double pixelsPerSecond);
    // The step of the seconds grid for a label that spans minimumSeconds.
    static double chooseTimeStep(double minimumSeconds);
    static juce::String formatDbLabel(float dB);
    static juce::String formatTimeLabel(double seconds);
    // The envelope's corner points: one per bin where the area is wider than the bins, else one
    // per pixel column at the highest level of its bins.
    static std::vector<juce::Point<float>> makeWaveformPoints(
        const IRThumbnail::Thumbnail& thumbnail, juce::Rectangle<float> area);
    static juce::Path makeWaveformPath(const IRThumbnail::Thumbnail& thumbnail, juce::Rectangle<float> area);

private:
    void handleAsyncUpdate() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void layOut();
    void rebuildPath(int channel);
    void paintTimeGrid(juce::Graphics& g);
    void paintDbScale(juce::Graphics& g, juce::Rectangle<float> area);

    std::shared_ptr<const IRProcessor> processor;
    const int numChannels;
    float tempo = 0.0f;
    bool tempoGridSelected = false;
    juce::Font largeFont { 12.0f };
    juce::Font smallFont { 10.0f };
    juce::String nameCaption;
    juce::String gridCaption;
    const std::array<float, 5> scaleValuesDb { 0.0f, -20.0f, -40.0f, -60.0f, -80.0f };
    float rangeTopDb = 0.0f;
    float rangeFloorDb = IRThumbnail::floorDb;

    std::vector<std::unique_ptr<IRThumbnail>> builders;
    std::vector<juce::Path> paths;
    std::unique_ptr<std::atomic<bool>[]> pathOutdated;
    std::vector<juce::Rectangle<float>> channelAreas;
    std::vector<juce::Rectangle<float>> envelopeAreas; // each channel's own length on the time axis
    juce::Rectangle<float> plotArea;
    std::vector<float> timeGridX;
    std::vector<juce::String> timeGridLabels;

    double duration = 0.0;
    float pixelsPerDb = 0.0f;
    double pixelsPerSecond = 0.0;
    double samplesPerPixel = 1.0;
};
} // namespace cnv
