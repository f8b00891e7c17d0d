// Shadows against JUCE's DropShadow, the gallery against plain LookAndFeel_V4, and the number
// field's width cache against measuring.
#include <benchmark/benchmark.h>

#include "look/BvLook.h"
#include "look/CachedFontStringWidth.h"
#include "look/DraggableNumber.h"
#include "look/ShadowRenderer.h"
#include "tools/gallery/GalleryScene.h"
#include "tools/gallery/LenientXErrors.h"

namespace
{
// The shape leaves 30 units free on each side of the 460 x 360 canvas (30 + 400 + 30 = 460),
// enough for a radius of 11 and an offset of 1.
juce::Path shadowPath()
{
    juce::Path p;
    p.addRoundedRectangle(30.0f, 30.0f, 400.0f, 300.0f, 8.0f);
    return p;
}

// The alpha 0x99 is 153 of 255, so this is black at 60 percent.
const juce::Colour shadowColour(0x99000000);

// An image of scale times 460 x 360 pixels with a graphics context on it. The image must stay
// declared before g: members are built in that order, and g draws into the image.
struct Canvas
{
    explicit Canvas(float scale)
        : image(juce::Image::ARGB, juce::roundToInt(460 * scale), juce::roundToInt(360 * scale), true), g(image)
    {
        // Callers draw in unscaled units; at scale 2 the same path covers a 920 x 720 image.
        g.addTransform(juce::AffineTransform::scale(scale));
    }
    juce::Image image;
    juce::Graphics g;
};

// Colour, radius and offset must match those in BM_JuceDropShadow, or the rows no longer compare
// the same shadow.
cmn::ShadowRenderer makeRenderer()
{
    auto renderer = cmn::ShadowRenderer::makeDefault();
    renderer.setColour(shadowColour);
    renderer.setRadius(11);
    renderer.setOffset({ 0, 1 });
    return renderer;
}

void BM_ShadowFirstRender(benchmark::State& state)
{
    // Benchmark arguments are integers, so they count half steps of scale: 2 gives 1.0 and 4 gives
    // 2.0.
    Canvas canvas(static_cast<float>(state.range(0)) / 2.0f);
    const auto path = shadowPath();
    for (auto _ : state)
    {
        // A new renderer on each pass starts with nothing kept from the pass before. Its
        // construction is part of the time.
        auto renderer = makeRenderer();
        renderer.render(canvas.g, path);
        benchmark::DoNotOptimize(canvas.image.getPixelAt(0, 0));
    }
}
BENCHMARK(BM_ShadowFirstRender)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_ShadowCachedRedraw(benchmark::State& state)
{
    Canvas canvas(static_cast<float>(state.range(0)) / 2.0f);
    const auto path = shadowPath();
    auto renderer = makeRenderer();
    // This untimed render comes first, so each timed one repeats an earlier render with the same
    // path, settings and scale.
    renderer.render(canvas.g, path);
    for (auto _ : state)
    {
        renderer.render(canvas.g, path);
        benchmark::DoNotOptimize(canvas.image.getPixelAt(0, 0));
    }
}
BENCHMARK(BM_ShadowCachedRedraw)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// JUCE renders its shadow on every paint.
void BM_JuceDropShadow(benchmark::State& state)
{
    Canvas canvas(static_cast<float>(state.range(0)) / 2.0f);
    const auto path = shadowPath();
    const juce::DropShadow shadow(shadowColour, 11, { 0, 1 });
    for (auto _ : state)
    {
        shadow.drawForPath(canvas.g, path);
        benchmark::DoNotOptimize(canvas.image.getPixelAt(0, 0));
    }
}
BENCHMARK(BM_JuceDropShadow)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// The gallery needs a display for its alert windows; one scene per look for the whole run.
struct Galleries
{
    Galleries()
    {
        obx::gallery::installLenientXErrorHandler();
        // The default look is set before any scene exists, so components that fall back on the
        // default find this one while they are built.
        juce::LookAndFeel::setDefaultLookAndFeel(look.get());
        framework = std::make_unique<obx::gallery::GalleryScene>(*look);
        plain = std::make_unique<obx::gallery::GalleryScene>(reference);
        // Xlib holds one error handler per process, so one set while the scenes were built would
        // have replaced the first; hence the second call.
        obx::gallery::installLenientXErrorHandler();
    }
    ~Galleries()
    {
        // The scenes go while both looks are alive. The default is then cleared, since JUCE
        // doesn't own it and the look may go with the last shared pointer.
        framework.reset();
        plain.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    std::shared_ptr<cmn::BvLook> look = cmn::BvLook::acquireSharedLook();
    juce::LookAndFeel_V4 reference;
    std::unique_ptr<obx::gallery::GalleryScene> framework, plain;
};

// A global pointer rather than a function's static object, which would be destroyed only after
// main returns, when JUCE has already shut down.
std::unique_ptr<Galleries> galleryInstance;

// Builds both scenes on first use, so a run filtered to other benchmarks never opens them.
Galleries& galleries()
{
    if (galleryInstance == nullptr)
        galleryInstance = std::make_unique<Galleries>();
    return *galleryInstance;
}

void paintScene(benchmark::State& state, obx::gallery::GalleryScene& scene)
{
    juce::Image image(juce::Image::ARGB, scene.getWidth(), scene.getHeight(), true);
    juce::Graphics g(image);
    // One paint ahead of the loop keeps the work of a first paint out of the figures.
    scene.paintEntireComponent(g, true);
    for (auto _ : state)
    {
        scene.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(0, 0));
    }
}

void BM_GalleryPaint(benchmark::State& state)
{
    auto& all = galleries();
    const auto theme = cmn::BvLook::createThemeTrees().getChild(static_cast<int>(state.range(0)));
    state.SetLabel(theme["theme_name"].toString().toStdString());
    cmn::BvLook::applyThemeTree(*all.look, theme);
    // Sent after the theme is applied and before painting, so that components which take colours
    // or sizes from the look can update.
    all.framework->sendLookAndFeelChange();
    paintScene(state, *all.framework);
}
BENCHMARK(BM_GalleryPaint)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_GalleryPaintLookAndFeelV4(benchmark::State& state)
{
    paintScene(state, *galleries().plain);
}
BENCHMARK(BM_GalleryPaintLookAndFeelV4)->Unit(benchmark::kMicrosecond);

void BM_NumberFieldPaint(benchmark::State& state)
{
    const auto look = cmn::BvLook::acquireSharedLook();
    cmn::DraggableNumber field(false);
    field.setLookAndFeel(look.get());
    field.setSize(160, 24);
    field.setText("12.5", juce::dontSendNotification);
    // Hovers at the leftmost x that digitIndexAt maps to 4, so the paint below includes the hover
    // state. If no x maps to 4, the field is painted without it.
    for (int x = 0; x < field.getWidth(); ++x)
        if (field.digitIndexAt(x) == 4)
        {
            field.updateHover(x);
            break;
        }
    juce::Image image(juce::Image::ARGB, 160, 24, true);
    juce::Graphics g(image);
    for (auto _ : state)
    {
        field.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(0, 0));
    }
    // The field doesn't own the look, so it lets go of it while the local pointer still holds it.
    field.setLookAndFeel(nullptr);
}
BENCHMARK(BM_NumberFieldPaint)->Unit(benchmark::kMicrosecond);

// The measuring the field's paint does with the cache, and what it would do without it.
void BM_NumberFieldWidthCached(benchmark::State& state)
{
    const auto look = cmn::BvLook::acquireSharedLook();
    const auto font = cmn::Fonts::getCurrent()->getTabularFont().withHeight(14.0f);
    auto* cache = cmn::CachedFontStringWidth::getInstance();
    for (auto _ : state)
        benchmark::DoNotOptimize(cache->getStringWidth(font, "12.5"));
}
BENCHMARK(BM_NumberFieldWidthCached);

// Font, height and text must stay the same as in BM_NumberFieldWidthCached, so that the two rows
// differ only in how the width is found.
void BM_NumberFieldWidthMeasured(benchmark::State& state)
{
    const auto look = cmn::BvLook::acquireSharedLook();
    const auto font = cmn::Fonts::getCurrent()->getTabularFont().withHeight(14.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(font.getStringWidthFloat("12.5"));
}
BENCHMARK(BM_NumberFieldWidthMeasured);
}

int main(int argc, char** argv)
{
    // Must outlive every component and look made by the benchmarks, so it comes first in main.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scenes and the shared look go before JUCE shuts down.
    galleryInstance.reset();
    return 0;
}
