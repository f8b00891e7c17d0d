/*
 * Draws blurred drop and inner shadows for a path and caches the work in two stages. Each layer
 * first blurs a silhouette into a single-channel image; the layers are then coloured, shifted and
 * merged into one composite, which is what reaches the screen. One flag asks for new blurs and
 * another for a new composite only, so a colour or offset change skips the blur. A render call
 * must settle the scale first, then the path, then draw, because the scaled path and the blurs
 * depend on both. Layer geometry is in physical pixels relative to the path's top-left corner.
 */
#include "look/ShadowRenderer.h"

#include "look/StackBlur.h"

#include <cmath>

namespace cmn
{
namespace
{
// A negative distance shrinks the rectangle; its size stops at zero, though its corner still moves
// inwards.
juce::Rectangle<int> expandedClamped(juce::Rectangle<int> r, int d)
{
    return { r.getX() - d, r.getY() - d, std::max(0, r.getWidth() + 2 * d), std::max(0, r.getHeight() + 2 * d) };
}

// Coordinates are compared exactly, so the slightest difference counts as another path.
bool samePathData(const juce::Path& a, const juce::Path& b)
{
    if (a.isUsingNonZeroWinding() != b.isUsingNonZeroWinding())
        return false;
    juce::Path::Iterator ia(const_cast<juce::Path&>(a)), ib(const_cast<juce::Path&>(b));
    for (;;)
    {
        const bool moreA = ia.next(), moreB = ib.next();
        if (moreA != moreB)
            return false;
        if (! moreA)
            return true;
        if (ia.elementType != ib.elementType || ia.x1 != ib.x1 || ia.y1 != ib.y1 || ia.x2 != ib.x2 || ia.y2 != ib.y2
            || ia.x3 != ib.x3 || ia.y3 != ib.y3)
            return false;
    }
}
}

// Converts the logical parameters to physical pixels. Spread and radius are rounded while the
// offset is truncated towards zero: at scale 1.5 an offset of 3 becomes 4.
void ShadowLayer::updateScaledBounds(float s)
{
    scaledSpread = juce::roundToInt(static_cast<float>(params.spread) * s);
    scaledRadius = juce::roundToInt(static_cast<float>(params.radius) * s);
    scaledOffset = { static_cast<int>(static_cast<float>(params.offset.x) * s),
        static_cast<int>(static_cast<float>(params.offset.y) * s) };
    // An inner spread shrinks the hole the shadow is cast from, so it takes away from the reach
    // instead of adding to it. With a scaled radius of 6 and spread of 3, an outer layer grows by
    // 9 pixels and an inner one by 3.
    const int d = params.inner ? scaledRadius - scaledSpread : scaledRadius + scaledSpread;
    shadowBounds = expandedClamped(pathBounds, d);
    // At a fractional scale one more pixel on each side leaves room for edges that fall between
    // pixels.
    if (! juce::approximatelyEqual(s - std::floor(s), 0.0f))
        shadowBounds = expandedClamped(shadowBounds, 1);
}

void ShadowLayer::render(const ShadowRenderer& renderer, float s)
{
    const auto bounds = renderer.getOriginAgnosticPath().getBounds();
    pathBounds
        = juce::Rectangle<float>(bounds.getX() * s, bounds.getY() * s, bounds.getWidth() * s, bounds.getHeight() * s)
              .getSmallestIntegerContainer();
    updateScaledBounds(s);

    if (params.radius < 1 || shadowBounds.isEmpty())
        image = {};
    // An empty area has nothing to blur: the layer stays without an image and draws nothing.
    if (shadowBounds.isEmpty())
        return;

    juce::Path silhouette(renderer.getOriginAgnosticPath());
    if (params.spread != 0)
    {
        // The spread is applied in logical units, as the graphics context scales the silhouette
        // later. Proportions are kept, so a 100 by 50 path with spread 5 is fitted into 110 by 60
        // and comes out as 110 by 55.
        const float e = static_cast<float>(params.inner ? -params.spread : params.spread);
        const auto own = silhouette.getBounds();
        silhouette.applyTransform(silhouette.getTransformToScaleToFit(own.getX() - e, own.getY() - e,
            std::max(0.0f, own.getWidth() + 2 * e), std::max(0.0f, own.getHeight() + 2 * e), true));
    }
    if (params.inner)
    {
        // Under even-odd winding the added rectangle turns the shape into a hole: the surroundings
        // are filled, and the blur bleeds from them into the shape.
        silhouette.setUsingNonZeroWinding(false);
        silhouette.addRectangle(silhouette.getBounds().expanded(static_cast<float>(scaledRadius)));
    }

    // Only coverage is stored; the colour is applied when compositing, which is why changing it
    // needs no new blur.
    juce::Image rendered(juce::Image::SingleChannel, shadowBounds.getWidth(), shadowBounds.getHeight(), true);
    {
        juce::Graphics g(rendered);
        g.addTransform(juce::AffineTransform::scale(s));
        g.setColour(juce::Colours::white);
        // The translation runs before the context's scale, hence the division: bounds starting at
        // -12 with scale 2 shift by 6 units, which are 12 pixels.
        g.fillPath(silhouette, juce::AffineTransform::translation(static_cast<float>(-shadowBounds.getX()) / s,
                                   static_cast<float>(-shadowBounds.getY()) / s));
    }
    stackBlurSingleChannel(rendered, scaledRadius);
    image = rendered;
}

// The offset takes no part in the blur, so the pixel offset is refreshed here at once and the
// existing image is just placed elsewhere. The result tells the caller whether the logical offset
// changed.
bool ShadowLayer::setOffset(juce::Point<int> offset, float s)
{
    scaledOffset
        = { static_cast<int>(static_cast<float>(offset.x) * s), static_cast<int>(static_cast<float>(offset.y) * s) };
    if (offset == params.offset)
        return false;
    params.offset = offset;
    return true;
}

// Only the logical value is stored; the scaled one follows when the layer is next rendered.
bool ShadowLayer::setRadius(int radius)
{
    if (radius == params.radius)
        return false;
    params.radius = radius;
    return true;
}

bool ShadowLayer::setSpread(int spread)
{
    if (spread == params.spread)
        return false;
    params.spread = spread;
    return true;
}

bool ShadowLayer::setColour(juce::Colour colour)
{
    if (colour == params.colour)
        return false;
    params.colour = colour;
    return true;
}

ShadowRenderer::ShadowRenderer(const std::vector<ShadowParameters>& parameters)
{
    // The order of the parameters is the painting order: later layers are drawn over earlier ones.
    for (const auto& p : parameters)
        layers.emplace_back(p);
}

ShadowRenderer ShadowRenderer::makeDefault()
{
    return ShadowRenderer({ ShadowParameters {} });
}

// Like the other setters, this changes the first layer only and does nothing when there are no
// layers.
void ShadowRenderer::setColour(juce::Colour colour)
{
    if (! layers.empty() && layers[0].setColour(colour))
        needsRecomposite = true;
}

void ShadowRenderer::setOffset(juce::Point<int> offset)
{
    if (! layers.empty() && layers[0].setOffset(offset, scale))
        needsRecomposite = true;
}

void ShadowRenderer::setRadius(int radius)
{
    if (! layers.empty() && layers[0].setRadius(radius))
        needsRedraw = true;
}

void ShadowRenderer::setSpread(int spread)
{
    if (! layers.empty() && layers[0].setSpread(spread))
        needsRedraw = true;
}

void ShadowRenderer::render(juce::Graphics& g, const juce::Path& path)
{
    updateScale(g);
    setPath(path);
    draw(g);
}

void ShadowRenderer::updateScale(juce::Graphics& g)
{
    const float physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! juce::approximatelyEqual(physical, scale))
    {
        scale = physical;
        needsRedraw = true;
    }
}

// The path is moved to the origin before it is compared, so one that merely changed position keeps
// its blurs and composite and only updates where they are drawn.
void ShadowRenderer::setPath(const juce::Path& path)
{
    const auto bounds = path.getBounds();
    juce::Path moved(path);
    moved.applyTransform(juce::AffineTransform::translation(-bounds.getX(), -bounds.getY()));
    const juce::Point<float> newOrigin(bounds.getX(), bounds.getY());

    // A pending redraw skips the shortcut even for an equal path, since the scale may have changed
    // and the scaled path must be rebuilt with it.
    if (! needsRedraw && samePathData(moved, originAgnosticPath))
    {
        origin = newOrigin;
        return;
    }
    originAgnosticPath = moved;
    scaledPath = moved;
    scaledPath.applyTransform(juce::AffineTransform::scale(scale));
    needsRedraw = true;
    origin = newOrigin;
}

void ShadowRenderer::renderLayers()
{
    for (auto& layer : layers)
        layer.render(*this, scale);
    ++renderCount;
}

void ShadowRenderer::draw(juce::Graphics& g)
{
    if (needsRedraw)
    {
        renderLayers();
        needsRecomposite = true;
        needsRedraw = false;
        composite();
    }
    else if (needsRecomposite)
        composite();

    drawComposite(g);
}

void ShadowRenderer::composite()
{
    juce::Rectangle<int> area;
    for (const auto& layer : layers)
    {
        // An inner shadow shows only within the path, whereas an outer one needs its whole blurred
        // area at its offset.
        const auto part = layer.getParameters().inner ? layer.getScaledPathBounds() : layer.getShadowBoundsWithOffset();
        if (part.isEmpty())
            continue;
        // The first part replaces the empty start value, so the point (0, 0) is not pulled into
        // the union.
        area = area.isEmpty() ? part : area.getUnion(part);
    }
    compositePosition = area.getPosition().toFloat();
    if (area.isEmpty())
    {
        // Nothing left to draw: an earlier composite must not stay on screen.
        compositeImage = {};
        return;
    }

    juce::Image image(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g(image);
        for (const auto& layer : layers)
        {
            const auto& layerImage = layer.getImage();
            const auto& p = layer.getParameters();
            // Restores the clip after each layer, so an inner layer's path clip does not cut the
            // layers that follow.
            juce::Graphics::ScopedSaveState state(g);
            g.setColour(p.colour);
            const auto placed = layer.getShadowBoundsWithOffset() - area.getPosition();
            if (p.inner)
            {
                // Each strip runs from a path edge to the shadow image, and is empty on a side the
                // image already covers. With the path spanning 0 to 100 and the image 8 to 120,
                // the left strip fills 0 to 8 and the right one has no width.
                const auto pathArea = layer.getScaledPathBounds() - area.getPosition();
                g.reduceClipRegion(scaledPath, juce::AffineTransform::translation(
                                                   static_cast<float>(-area.getX()), static_cast<float>(-area.getY())));
                // Where the moved shadow image does not reach, the inside is fully shadowed.
                g.fillRect(pathArea.withBottom(placed.getY()));
                g.fillRect(pathArea.withRight(placed.getX()));
                g.fillRect(pathArea.withTop(placed.getBottom()));
                g.fillRect(pathArea.withLeft(placed.getRight()));
            }
            // The final true makes the image act as a mask for the current colour.
            if (layerImage.isValid())
                g.drawImageTransformed(layerImage,
                    juce::AffineTransform::translation(
                        static_cast<float>(placed.getX()), static_cast<float>(placed.getY())),
                    true);
        }
    }
    compositeImage = image;
    needsRecomposite = false;
    ++compositeCount;
}

void ShadowRenderer::drawComposite(juce::Graphics& g) const
{
    if (! compositeImage.isValid() || g.getClipBounds().isEmpty())
        return;
    juce::Graphics::ScopedSaveState state(g);
    // The caller's current opacity must not fade the shadow; the saved state gives it back
    // afterwards.
    g.setOpacity(1.0f);
    // The composite is in physical pixels but the origin is logical, so only the composite's size
    // and position are divided by the scale. At scale 2, an origin of 30 and a position of -12 put
    // the left edge at 24.
    g.drawImageTransformed(compositeImage,
        juce::AffineTransform::scale(1.0f / scale)
            .translated(origin.x + compositePosition.x / scale, origin.y + compositePosition.y / scale));
}
}
