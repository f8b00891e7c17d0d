/*
 * Loads film-strip images, owns them, and draws single frames of the selected one. The
 * constructors go through load(), which fills images and imageCount together; every later access
 * passes through getImage(), whose range check turns an empty strip into a null pointer.
 * drawFrame() and getNumFrames() use the same getFrameCount(), so the frames reported are the
 * frames that can be drawn.
 */
#include "editor/ControlImageStrip.h"

namespace cmn
{
ControlImageStrip::ControlImageStrip(const std::vector<int>& imageIds)
{
    load(imageIds);
}

ControlImageStrip::ControlImageStrip(int imageId)
{
    if (imageId >= 0)
        load({ imageId });
}

ControlImageStrip::ControlImageStrip(
    const std::vector<int>& imageIds, juce::Rectangle<double> bounds, juce::Rectangle<int> area)
    : ControlImageStrip(imageIds)
{
    relativeBounds = bounds;
    imageArea = area;
}

ControlImageStrip::ControlImageStrip(int imageId, juce::Rectangle<double> bounds, juce::Rectangle<int> area)
    : ControlImageStrip(imageId)
{
    relativeBounds = bounds;
    imageArea = area;
}

ControlImageStrip::~ControlImageStrip()
{
    while (! images.empty())
    {
        freeImage(images.back());
        images.pop_back();
    }
}

// Indexes count loaded images, not ids: if the second of three ids has no image, the third one
// becomes index 1.
void ControlImageStrip::load(const std::vector<int>& imageIds)
{
    for (int id : imageIds)
    {
        auto image = std::make_unique<BinResManager::CachedImage>(id);
        if (image->hasImage())
            images.push_back(std::move(image));
        else
            freeImage(image);
    }
    imageCount = static_cast<int>(images.size());
}

// Calls dispose() before deleting the object, and leaves the pointer null so that a second call
// does nothing.
void ControlImageStrip::freeImage(std::unique_ptr<BinResManager::CachedImage>& image)
{
    if (image != nullptr)
        image->dispose();
    image.reset();
}

void ControlImageStrip::setCurrentImage(int index)
{
    // The lower limit is applied last: with no images the upper limit is -1, and the result is
    // still 0.
    currentImage = std::max(0, std::min(index, imageCount - 1));
}

const BinResManager::CachedImage* ControlImageStrip::getImage(int index) const
{
    return index >= 0 && index < imageCount ? images[static_cast<size_t>(index)].get() : nullptr;
}

int ControlImageStrip::getNumFrames() const
{
    const auto* image = getImage(currentImage);
    return image != nullptr && image->hasImage() ? getFrameCount(*image) : 0;
}

int ControlImageStrip::getFrameCount(const BinResManager::CachedImage& image)
{
    const auto& picture = image.getImage();
    const int fw = image.getFrameWidth();
    const int fh = image.getFrameHeight();
    if (! picture.isValid() || fw <= 0 || fh <= 0)
        return 0;
    // A picture 64 wide and 650 high with 64 x 64 frames holds 10 frames; the 10 rows left over
    // are ignored.
    return picture.getWidth() == fw ? picture.getHeight() / fh : picture.getWidth() / fw;
}

void ControlImageStrip::drawFrame(juce::Graphics& g, int frameIndex, juce::Rectangle<float> area) const
{
    const auto* image = getImage(currentImage);
    if (image == nullptr || ! image->hasImage() || frameIndex < 0 || frameIndex >= getFrameCount(*image))
        return;

    const auto& picture = image->getImage();
    const int fw = image->getFrameWidth();
    const int fh = image->getFrameHeight();
    const bool vertical = picture.getWidth() == fw;
    const juce::Rectangle<int> source = vertical ? juce::Rectangle<int>(0, frameIndex * fh, fw, fh)
                                                 : juce::Rectangle<int>(frameIndex * fw, 0, fw, fh);

    // The frame keeps its proportions: a 64 x 64 frame in a 32 x 48 area is scaled by 0.5 and has
    // 8 units free above and below.
    const juce::Rectangle<float> frameBox(0.0f, 0.0f, static_cast<float>(fw), static_cast<float>(fh));
    const auto fit = juce::RectanglePlacement(juce::RectanglePlacement::centred).getTransformToFit(frameBox, area);
    const auto fitted = frameBox.transformedBy(fit);

    // The frame picture fills imageArea of the fitted frame box.
    const float sx = static_cast<float>(imageArea.getWidth()) / static_cast<float>(fw);
    const float sy = static_cast<float>(imageArea.getHeight()) / static_cast<float>(fh);
    // When imageArea is the whole frame box, sx and sy are 1 and the offsets 0, which leaves just
    // the fit. An empty imageArea scales the frame to nothing.
    const juce::AffineTransform transform(fit.mat00 * sx, fit.mat01 * sx,
        fit.mat02 * sx + static_cast<float>(imageArea.getX()) * fitted.getWidth() / static_cast<float>(fw),
        fit.mat10 * sy, fit.mat11 * sy,
        fit.mat12 * sy + static_cast<float>(imageArea.getY()) * fitted.getHeight() / static_cast<float>(fh));

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // The clipped image has its own origin at 0, 0, so the transform needs no offset for the
    // frame's place in the strip.
    g.drawImageTransformed(picture.getClippedImage(source), transform);
}
}
