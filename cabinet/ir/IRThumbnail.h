#pragma once

#include "cabinet/ir/IRProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cnv
{
// Builds a level thumbnail of one channel of a processor's current response on a thread of its
// own: 64 bins first, each from one sample, then twice the bins, each from its peak, pass by
// pass until a bin would hold less than one sample. Every finished pass is published and
// announced by a change message.
class IRThumbnail
    : public juce::Thread
    , public juce::ChangeBroadcaster
{
public:
    // One byte per bin: 0 at the floor (-100 dB), 255 at the top (0 dB).
    struct Thumbnail
    {
        std::vector<std::uint8_t> levels;
        std::size_t size() const noexcept { return levels.size(); }
    };
    using ThumbnailPtr = std::shared_ptr<const Thumbnail>;

    static constexpr int firstPassBins = 64;
    static constexpr float floorDb = -100.0f;

    IRThumbnail(std::shared_ptr<const IRProcessor> processor, int channel);
    ~IRThumbnail() override;

    // The latest published pass, or null.
    ThumbnailPtr getThumbnail() const;
    float getRangeTopDb() const noexcept { return rangeTopDb.load(); }
    float getRangeFloorDb() const noexcept { return floorDb; }

    // Called on the builder thread after each published pass (for observers that must see every
    // pass; change messages coalesce). Set before the thread starts.
    std::function<void(const ThumbnailPtr&)> onPassPublished;

    // One pass over samples: bins levels, from each bin's first sample or from its peak. Returns
    // false when shouldStop answered true inside the pass.
    static bool buildPass(const float* samples, std::size_t length, std::size_t bins, bool firstSampleOnly,
        float& rangeTopDb, Thumbnail& thumbnail, const std::function<bool()>& shouldStop = {});
    static std::uint8_t levelToByte(float magnitude, float& rangeTopDb) noexcept;

    // How the process-wide wait cursor is shown and hidden; the request runs on the message
    // thread. By default JUCE's wait cursor; a tool without a screen sets a quiet one.
    using WaitCursorFunction = std::function<void(bool show)>;
    static void setWaitCursorFunction(WaitCursorFunction function);
    static int getNumRunningBuilders();

private:
    void run() override;
    void publish(Thumbnail&& thumbnail);
    static void builderStarted();
    static void builderEnded();

    std::shared_ptr<const IRProcessor> processor;
    const int channel;
    juce::CriticalSection thumbnailLock;
    ThumbnailPtr latest;
    std::atomic<float> rangeTopDb { 0.0f };
};
} // namespace cnv
