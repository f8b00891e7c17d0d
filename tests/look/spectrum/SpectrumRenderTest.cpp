// The spectrum view on a real OpenGL context (Xvfb, Mesa) with analysers fed sines: the curve's
// top is drawn at the tone's frequency, a transparent background draws the default colour, a
// curve with transparent colours draws nothing; and the harness editor with two meters and the
// spectrum, saved as a picture for looking at.
#include <gtest/gtest.h>

#include "look/FftAnalyser.h"
#include "look/RecordingRenderer.h"
#include "look/RenderManager.h"
#include "look/spectrum/SpectrumComp.h"
#include "support/MessagePump.h"
#include "support/RenderHarness.h"
#include "support/WindowCapture.h"

#include <cmath>

namespace
{
// The upper limit for each wait; a wait that runs into it fails the test.
constexpr int waitMs = 20000;
const juce::Colour curveColour(0xffff00ff);

juce::File screenshot(const juce::String& name)
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("screenshots/" + name);
}

// Accepts more than the pure curve colour, so that edge pixels blended with the background still
// count as long as magenta dominates.
bool isCurve(juce::Colour c)
{
    return c.getRed() > 150 && c.getBlue() > 150 && c.getGreen() < 90;
}

// Compares red, green and blue separately and ignores alpha. The channels are widened to int
// before subtracting, so a negative difference does not wrap.
bool near(juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// The phase runs on across blocks; restarting it in each one would add clicks that spread over the
// spectrum. Whole blocks of 480 are pushed, so the length is rounded up when it does not divide:
// 0.9 s at 48 kHz is exactly 90 blocks.
void pushSine(cmn::FftAnalyser<float>& analyser, double rate, double frequency, float amplitude, double seconds)
{
    juce::AudioBuffer<float> block(1, 480);
    double phase = 0.0;
    const double step = juce::MathConstants<double>::twoPi * frequency / rate;
    for (int done = 0; done < static_cast<int>(seconds * rate); done += 480)
    {
        for (int i = 0; i < 480; ++i, phase += step)
            block.setSample(0, i, amplitude * static_cast<float>(std::sin(phase)));
        analyser.pushSamples(block, 0, 1);
    }
}
}

// For two sample rates and three tones, one analyser feeds a visible curve and another a fully
// transparent one. Once both have used up their input, the window is captured. The peak's column
// is then compared with the view's own frequency mapping, and the column of the transparent
// curve's tone with the bare background.
TEST(SpectrumRender, CurveTopsSitAtTheToneFrequencies)
{
    obx::test::HarnessWindow window({ 40, 40, 280, 190 }, juce::Colour(0xff263238));
    cmn::RenderManager manager;
    obx::test::RecordingRenderer frames;
    // Serves as a frame counter. At 2 by 2 pixels in the corner it stays clear of the view, which
    // starts at 10, 10.
    frames.setBounds(0, 0, 2, 2);
    window.addAndMakeVisible(frames);
    manager.addRenderer(&frames);

    cmn::FftAnalyser<float>::Ptr shown(new cmn::FftAnalyser<float>());
    cmn::FftAnalyser<float>::Ptr hidden(new cmn::FftAnalyser<float>());
    cmn::SpectrumComp view(manager, {});
    cmn::SpectrumComp::Settings settings;
    settings.minFrequency = 20.0f;
    settings.maxFrequency = 20000.0f;
    settings.topDb = 0.0f;
    settings.bottomDb = -100.0f;
    settings.floorDb = -120.0f;
    // With the grids on, their lines would cross the area that is compared with the plain
    // background below.
    settings.dbGrid = false;
    settings.frequencyGrid = false;
    settings.curve1Legend = true;
    settings.curves[0] = { curveColour, juce::Colours::transparentBlack, 1.5f, 0.0f, 0 };
    settings.curves[1] = { juce::Colours::transparentBlack, juce::Colours::transparentBlack, 1.5f, 0.0f,
        cmn::SpectrumComp::fillGradient };
    view.setSettings(settings);
    view.setSpectrumClient(0, shown->addClient());
    view.setSpectrumClient(1, hidden->addClient());
    view.setBounds(10, 10, 256, 160);
    window.addAndMakeVisible(view);
    manager.attachTo(&window);

    // The plot area is relative to the view, while captured pixels are relative to the window, so
    // the view's position is added.
    const auto plot = view.getPlotArea() + view.getPosition();
    for (const double rate : { 48000.0, 96000.0 })
    {
        for (const double frequency : { 100.0, 1000.0, 5000.0 })
        {
            // Both analysers are prepared again for every tone, since the rate decides which
            // frequency a bin stands for.
            shown->prepare(rate, 480);
            hidden->prepare(rate, 480);
            pushSine(*hidden, rate, 10000.0, 0.9f, 0.9);
            pushSine(*shown, rate, frequency, 0.5f, 0.9);
            ASSERT_TRUE(obx::test::pumpUntil(
                [&] {
                    // With less than one frame waiting, no further spectrum can be computed from
                    // the pushed samples, so the curves have their final input.
                    return shown->getNumWaitingSamples() < shown->getFrameSize()
                           && hidden->getNumWaitingSamples() < hidden->getFrameSize();
                },
                waitMs));
            // Counted from here, so that the frames were rendered after the analysers had finished
            // and not before.
            const int start = frames.renders;
            ASSERT_TRUE(obx::test::pumpUntil([&] { return frames.renders >= start + 4; }, waitMs));
            // This picture is thrown away. The one that is examined is taken after three more
            // frames.
            obx::test::captureWindow(window);
            const int raised = frames.renders;
            ASSERT_TRUE(obx::test::pumpUntil([&] { return frames.renders >= raised + 3; }, waitMs));
            const auto image = obx::test::captureWindow(window);
            ASSERT_TRUE(image.isValid());
            const auto name = juce::String(rate / 1000.0, 0) + "k_" + juce::String(frequency, 0) + "Hz";
            obx::test::savePng(image, screenshot("spectrum_" + name + ".png"));

            // The topmost curve pixels, averaged across their row.
            int top = -1;
            double sum = 0.0;
            int count = 0;
            // Only the row loop checks top, so the first row with a hit is still read to its end.
            // A flat peak at x = 100, 101 and 102 therefore averages to 101.
            for (int y = plot.getY(); y < plot.getBottom() && top < 0; ++y)
                for (int x = plot.getX(); x < plot.getRight(); ++x)
                    if (isCurve(image.getPixelAt(x, y)))
                    {
                        top = y;
                        sum += x;
                        ++count;
                    }
            // Also keeps the division below from running with a count of zero.
            ASSERT_GT(count, 0) << name;
            const double expectedX = view.getX() + view.xOfFrequency(static_cast<float>(frequency));
            EXPECT_NEAR(sum / count, expectedX, 2.0) << name;

            // The transparent curve's loud 10 kHz tone leaves its column untouched above -40 dB.
            const int column = juce::roundToInt(view.getX() + view.xOfFrequency(10000.0f));
            // A sine of amplitude 0.9 peaks near -0.9 dB, so if the curve were drawn it would pass
            // through this area. Below -40 dB the pixels are not checked, and the visible curve
            // may show there.
            const int lowest = juce::roundToInt(view.getY() + view.yOfDb(-40.0));
            for (int x = column - 3; x <= column + 3; ++x)
                for (int y = plot.getY() + 3; y < lowest; ++y)
                    ASSERT_TRUE(near(image.getPixelAt(x, y), juce::Colour(cmn::SpectrumComp::defaultBackground)))
                        << name << " at " << x << ", " << y;
        }
    }
    // frames is declared after manager and so destroyed before it. Its pointer has to be taken out
    // while both still exist.
    manager.detach();
    manager.removeRenderer(&frames);
}

// Runs the whole editor scene and samples the captured picture: one point on a bar of each fader,
// and a count of pixels in each curve's colour.
TEST(SpectrumRender, HarnessEditorWithTwoMetersAndTheSpectrum)
{
    obx::test::MeterScene scene({ 20, 20, 960, 480 }, true, true);
    obx::test::RecordingRenderer frames;
    frames.setBounds(0, 0, 2, 2);
    scene.addAndMakeVisible(frames);
    scene.renderManager.addRenderer(&frames);

    // Until both spectra, both histories and all four bars have had time to fill.
    ASSERT_TRUE(obx::test::pumpUntil([&] { return scene.feeder.getNumBlocks() > 250; }, waitMs));
    ASSERT_EQ(scene.inputFader->getNumBars() + scene.outputFader->getNumBars(), 4);
    obx::test::captureWindow(scene);
    const int start = frames.renders;
    ASSERT_TRUE(obx::test::pumpUntil([&] { return frames.renders >= start + 3; }, waitMs));
    const auto image = obx::test::captureWindow(scene);
    ASSERT_TRUE(image.isValid());
    obx::test::savePng(image, screenshot("harness_editor.png"));

    // Lit bars on both faders, and both curves' colours inside the plot.
    for (auto* fader : { scene.inputFader.get(), scene.outputFader.get() })
    {
        const auto bar = fader->getBar(0)->getBounds() + fader->getPosition();
        // Bar bounds are relative to the fader, so its position is added. The point is 20 pixels
        // in from the bar's left edge at half height, and it counts as lit when its brightest
        // channel is above 60.
        const auto lit = image.getPixelAt(bar.getX() + 20, bar.getCentreY());
        EXPECT_GT(juce::jmax(lit.getRed(), lit.getGreen(), lit.getBlue()), 60);
    }
    auto* view = scene.spectrum->getView();
    // Two levels of nesting here: the plot lies in the view, the view in the spectrum panel and
    // the panel in the scene.
    const auto plot = view->getPlotArea() + view->getPosition() + scene.spectrum->getPosition();
    int inputPixels = 0, outputPixels = 0;
    for (int y = plot.getY(); y < plot.getBottom(); ++y)
        for (int x = plot.getX(); x < plot.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // The tolerance of 12 lets slightly blended pixels count. Asking for more than 50 of
            // them keeps a few stray matches from passing for a curve.
            inputPixels += near(c, juce::Colour(0xff3e82a6), 12) ? 1 : 0;
            outputPixels += near(c, juce::Colour(0xffffcc02), 12) ? 1 : 0;
        }
    EXPECT_GT(inputPixels, 50);
    EXPECT_GT(outputPixels, 50);
    // The scene outlives frames, so its render manager must drop the pointer before frames is
    // destroyed.
    scene.renderManager.removeRenderer(&frames);
}
