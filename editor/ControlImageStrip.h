#pragma once

#include "state/BinResManager.h"

#include <memory>
#include <vector>

namespace cmn
{
// The picture side of a parameter control: one or more film-strip images from the image cache
// (for example an unlit and a lit knob), the control's place on its panel as fractions of the
// panel size, and the area of each frame box that a frame is drawn into. A strip is vertical
// when its image is one frame wide, horizontal otherwise.
class ControlImageStrip
{
public:
    // One image per id, in order; ids whose image does not decode are skipped.
    explicit ControlImageStrip(const std::vector<int>& imageIds);
    // One image; a negative id gives an empty strip without touching the cache.
    explicit ControlImageStrip(int imageId);
    ControlImageStrip(
        const std::vector<int>& imageIds, juce::Rectangle<double> relativeBounds, juce::Rectangle<int> imageArea);
    ControlImageStrip(int imageId, juce::Rectangle<double> relativeBounds, juce::Rectangle<int> imageArea);
    virtual ~ControlImageStrip();

    ControlImageStrip(const ControlImageStrip&) = delete;
    ControlImageStrip& operator=(const ControlImageStrip&) = delete;

    int getImageCount() const { return imageCount; }
    int getCurrentImage() const { return currentImage; }
    // Limited to 0 .. imageCount - 1.
    void setCurrentImage(int index);
    const BinResManager::CachedImage* getImage(int index) const;

    juce::Rectangle<double> getRelativeBounds() const { return relativeBounds; }
    void setRelativeBounds(juce::Rectangle<double> bounds) { relativeBounds = bounds; }
    juce::Rectangle<int> getImageArea() const { return imageArea; }
    void setImageArea(juce::Rectangle<int> area) { imageArea = area; }

    // Frames of the current image; 0 without one.
    int getNumFrames() const;
    // Frames of one image: along its length, whole frames only; 0 without a valid image or frame.
    static int getFrameCount(const BinResManager::CachedImage& image);

    // Draws one frame of the current image into area (centred, aspect kept, the frame's imageArea
    // mapped onto the frame box); nothing for a frame outside 0 .. frames - 1.
    void drawFrame(juce::Graphics& g, int frameIndex, juce::Rectangle<float> area) const;

private:
    void load(const std::vector<int>& imageIds);
    static void freeImage(std::unique_ptr<BinResManager::CachedImage>& image);

    int imageCount = 0;
    int currentImage = 0;
    std::vector<std::unique_ptr<BinResManager::CachedImage>> images;
    juce::Rectangle<double> relativeBounds;
    juce::Rectangle<int> imageArea;
};
}
