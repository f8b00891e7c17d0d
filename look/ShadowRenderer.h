#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace cmn
{
class ShadowRenderer;

// One shadow layer as a caller describes it, in logical pixels.
struct ShadowParameters
{
    juce::Colour colour { 0xff000000 };
    int radius = 0;
    juce::Point<int> offset;
    int spread = 0; // positive grows the silhouette
    bool inner = false;
};

// A layer of a renderer: its parameters and the blurred silhouette rendered at the current scale.
class ShadowLayer
{
public:
    explicit ShadowLayer(const ShadowParameters& parameters) : params(parameters) {}

    void updateScaledBounds(float scale);
    void render(const ShadowRenderer& renderer, float scale);
    // Each returns whether the value changed.
    bool setOffset(juce::Point<int> offset, float scale);
    bool setRadius(int radius);
    bool setSpread(int spread);
    bool setColour(juce::Colour colour);

    const ShadowParameters& getParameters() const noexcept { return params; }
    const juce::Image& getImage() const noexcept { return image; }
    juce::Rectangle<int> getShadowBounds() const noexcept { return shadowBounds; }
    juce::Rectangle<int> getScaledPathBounds() const noexcept { return pathBounds; }
    juce::Rectangle<int> getShadowBoundsWithOffset() const noexcept { return shadowBounds + scaledOffset; }
    juce::Point<int> getScaledOffset() const noexcept { return scaledOffset; }
    int getScaledRadius() const noexcept { return scaledRadius; }

private:
    ShadowParameters params;
    juce::Image image;
    juce::Rectangle<int> shadowBounds, pathBounds;
    int scaledRadius = 0, scaledSpread = 0;
    juce::Point<int> scaledOffset;
};

// One cached drop shadow of a path: the layers are rendered at the display's physical scale and
// composed into one image, which every paint draws again. Rendering happens only when the shape,
// scale, radius or spread changes; colour and offset changes only recompose. Message thread.
class ShadowRenderer
{
public:
    explicit ShadowRenderer(const std::vector<ShadowParameters>& layers);
    // One outer layer: opaque black, radius 0, no offset, no spread.
    static ShadowRenderer makeDefault();

    // Layer-0 setters; nothing happens without a layer.
    void setColour(juce::Colour colour);
    void setOffset(juce::Point<int> offset);
    void setRadius(int radius);
    void setSpread(int spread);

    void render(juce::Graphics& g, const juce::Path& path);
    void updateScale(juce::Graphics& g);
    void setPath(const juce::Path& path);
    void draw(juce::Graphics& g);

    void renderLayers();
    void composite();
    void drawComposite(juce::Graphics& g) const;

    const juce::Path& getOriginAgnosticPath() const noexcept { return originAgnosticPath; }
    const juce::Path& getScaledPath() const noexcept { return scaledPath; }
    juce::Point<float> getOrigin() const noexcept { return origin; }
    juce::Point<float> getCompositePosition() const noexcept { return compositePosition; }
    const juce::Image& getCompositeImage() const noexcept { return compositeImage; }
    const std::vector<ShadowLayer>& getLayers() const noexcept { return layers; }
    float getScale() const noexcept { return scale; }

    // How often the layers were rendered (blurred) and composed; for tests and diagnostics.
    int getRenderCount() const noexcept { return renderCount; }
    int getCompositeCount() const noexcept { return compositeCount; }

private:
    juce::Path originAgnosticPath, scaledPath;
    juce::Point<float> origin, compositePosition;
    juce::Image compositeImage;
    std::vector<ShadowLayer> layers;
    bool needsRecomposite = true, needsRedraw = true;
    float scale = 1.0f;
    int renderCount = 0, compositeCount = 0;
};
}
