/*
 * Decodes the microphone strip and the speaker picture from two resource blocks and cuts the strip
 * into one frame per key. All of that happens in the constructor, which runs under the lock of
 * getSharedInstance(), so simultaneous first callers share one decode. A block that fails its
 * checks or does not decode leaves an invalid image instead of an error.
 */
#include "cabinet/view/IrCabMicImages.h"

#include "concurrency/YieldingSpinLock.h"
#include "resources/NamedBlocks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

namespace ircab
{
namespace
{
juce::Image decodeBlock(const obx::resources::TableEntry& block)
{
    // Both pictures are stored raw.
    if (block.data == nullptr || block.storedSize <= 0 || block.storedSize != block.fullSize
        || block.dataLength < block.storedSize)
        return {};
    auto image = juce::ImageFileFormat::loadFrom(block.data, static_cast<size_t>(block.storedSize));
    return image.isValid() ? image.convertedToFormat(juce::Image::ARGB) : juce::Image();
}
} // namespace

std::shared_ptr<IrCabMicImages> IrCabMicImages::getSharedInstance()
{
    // Only a weak hold: the pictures go with the last view that shows them.
    static obx::concurrency::YieldingSpinLock lock;
    static std::weak_ptr<IrCabMicImages> instance;

    const std::lock_guard<obx::concurrency::YieldingSpinLock> guard(lock);
    if (auto existing = instance.lock())
        return existing;
    std::shared_ptr<IrCabMicImages> created(new IrCabMicImages());
    instance = created;
    return created;
}

IrCabMicImages::IrCabMicImages()
    : micStrip(decodeBlock(obx::resources::blocks::micStrip))
    , speaker(decodeBlock(obx::resources::blocks::speakerPicture))
{
    if (! micStrip.isValid())
        return;
    const auto width = micStrip.getWidth();
    for (int key = 0; key < numKeys; ++key)
    {
        // A strip that ends early leaves the remaining frames invalid: 300 rows would give keys 0
        // and 1 only, as key 2 needs 402.
        if ((key + 1) * frameHeight > micStrip.getHeight())
            break;
        juce::Image frame(juce::Image::ARGB, width, frameHeight, true);
        juce::Graphics g(frame);
        // The shift brings the key's first row to the top, for key 2 by -268, and the frame's
        // bounds clip the rest.
        g.drawImageAt(micStrip, 0, -key * frameHeight);
        frames[static_cast<size_t>(key)] = frame;
    }
}

juce::Image IrCabMicImages::getFrame(int key) const
{
    if (key < 0 || key >= numKeys)
        return {};
    return frames[static_cast<size_t>(key)];
}
} // namespace ircab
