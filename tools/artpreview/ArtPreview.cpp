/*
 * Draws a still picture of a rack view without running the editor: background, photograph, then
 * the controls in the order the geometry lists them, so later ones cover earlier ones. The view
 * and the amplifier's glow state choose the photograph, the strip images and the lamp frames. The
 * small lookups for photographs, panel sizes and view membership are also what the host pixel test
 * builds its expectations from, so a change to them moves both.
 */
#include "ArtPreview.h"

#include "editor/ControlImageStrip.h"
#include "resources/NamedBlocks.h"
#include "state/BinResManager.h"
#include "state/ImageResampler.h"

#include <cmath>

namespace obx::art
{
namespace
{
// Whether the control's section is lit in this state, and the image index that follows.
int imageIndexFor(const RackControl& control, PreviewState state)
{
    // Amplifier controls have a picture per glow state (0 dark, 1 lit, 2 red); the others know
    // only dark and lit, so red counts as lit for them.
    if (control.section == "amp")
        return state.ampGlow;
    return state.ampGlow > 0 ? 1 : 0;
}

// The cabinet view's microphone pictures over the speakers, as its non-opaque panes draw them:
// one pane per half, the picture W/6 wide and twice as high, centred on the pane.
void drawMicrophones(juce::Graphics& g, juce::Rectangle<int> display)
{
    const auto& block = obx::resources::blocks::micStrip;
    const auto strip = juce::ImageFileFormat::loadFrom(block.data, static_cast<size_t>(block.storedSize));
    if (! strip.isValid())
        return;
    const int keys[] = { 0, 15 };
    for (int pane = 0; pane < 2; ++pane)
    {
        const auto area
            = pane == 0 ? display.withWidth(display.getWidth() / 2) : display.withTrimmedLeft(display.getWidth() / 2);
        // Frames are stacked vertically, 134 pixels each, so key 15 starts at y = 15 * 134 = 2010.
        const auto frame = strip.getClippedImage({ 0, keys[pane] * 134, strip.getWidth(), 134 });
        const int w = area.getWidth() / 6, h = 2 * w;
        // The smaller ratio wins, so the picture keeps its proportions and fits the w by h box.
        const float scale
            = std::min(static_cast<float>(h) / 134.0f, static_cast<float>(w) / static_cast<float>(strip.getWidth()));
        const int pw = juce::roundToInt(static_cast<float>(strip.getWidth()) * scale);
        const int ph = juce::roundToInt(134.0f * scale);
        const auto picture = resampleImage(frame.convertedToFormat(juce::Image::ARGB), pw, ph);
        g.drawImageAt(picture, area.getCentreX() - pw / 2, area.getCentreY() - h / 2);
    }
}
}

int photographFor(RackView view, int ampGlow)
{
    // A glow other than 1 or 2 selects the dark photograph; the cabinet and stomp views have a
    // single one and ignore it.
    switch (view)
    {
        case RackView::fullRack: return ampGlow == 2 ? 54 : ampGlow == 1 ? 53 : 52;
        case RackView::amp: return ampGlow == 2 ? 49 : ampGlow == 1 ? 48 : 47;
        case RackView::cab: return 50;
        case RackView::stomps: return 51;
    }
    return 52;
}

juce::Rectangle<int> panelBounds(RackView view)
{
    return view == RackView::fullRack ? juce::Rectangle<int>(960, 931) : juce::Rectangle<int>(960, 312);
}

bool isInView(const RackControl& control, RackView view)
{
    switch (view)
    {
        case RackView::fullRack: return true;
        case RackView::amp: return control.section == "amp";
        case RackView::cab: return control.section == "cab";
        case RackView::stomps: return control.section == "stomps";
    }
    return false;
}

int previewKnobFrame(int controlIndex, int frameCount)
{
    // Multiples of the golden ratio's fraction scatter neighbouring knobs, yet the same index
    // gives the same frame on every run. The result stays between 10% and 90% of the travel: with
    // 101 frames, index 1 gives 0.1 + 0.8 * 0.618 = 0.594, frame 59, and index 2 gives frame 29.
    const double spread = std::fmod(controlIndex * 0.618034, 1.0);
    return juce::roundToInt((0.1 + 0.8 * spread) * (frameCount - 1));
}

juce::String viewName(RackView view)
{
    switch (view)
    {
        case RackView::fullRack: return "full_rack";
        case RackView::amp: return "amp";
        case RackView::cab: return "cab";
        case RackView::stomps: return "stomps";
    }
    return {};
}

juce::Image renderRackView(const RackGeometry& geometry, RackView view, PreviewState state)
{
    const auto bounds = panelBounds(view);
    juce::Image panel(juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    juce::Graphics g(panel);
    g.fillAll(juce::Colour(0xff17212b));

    const auto photo = loadImageResource(photographFor(view, state.ampGlow));
    if (photo.isValid())
        g.drawImageAt(resampleImage(photo, bounds.getWidth(), bounds.getHeight()), 0, 0);

    const bool full = view == RackView::fullRack;
    const bool stereoOn = state.ampGlow > 0;
    int index = 0;
    for (const auto& control : geometry.controls)
    {
        // Counted before the view filter, so a knob keeps its index, and with it its position, in
        // the full rack and in its own view.
        ++index;
        if (! isInView(control, view))
            continue;
        const auto rect = placeRelative(full ? control.fullRack : control.view, bounds.getWidth(), bounds.getHeight());
        if (control.kind == "display")
        {
            drawMicrophones(g, rect);
            continue;
        }
        if (control.kind == "disabler")
        {
            // Darkens the right microphone's controls while stereo is off.
            if (! stereoOn)
            {
                // Each control paints in a context of its own in the editor: keep this colour's
                // opacity away from the pictures drawn after it.
                juce::Graphics::ScopedSaveState saved(g);
                // Black at opacity 13/255 leaves 242/255 of what lies beneath, the factor the host
                // test checks: a channel of 200 becomes about 190.
                g.setColour(juce::Colour(0x0d000000));
                g.fillRoundedRectangle(rect.toFloat(), 4.0f);
            }
            continue;
        }
        if (control.kind == "choice")
            continue; // a combo box: its picture is never drawn

        // Takes the same relative rectangle that rect was placed from; the two choices have to
        // change together.
        cmn::ControlImageStrip strip(
            control.images, full ? control.fullRack : control.view, { 0, 0, control.frameWidth, control.frameHeight });
        int frame = 0;
        if (control.kind == "knob")
        {
            strip.setCurrentImage(imageIndexFor(control, state));
            frame = previewKnobFrame(index, strip.getNumFrames());
        }
        else if (control.kind == "lamp" || control.kind == "switch")
        {
            // The limit keeps a strip with a single frame on frame 0 when the state is lit.
            frame = std::min(state.ampGlow > 0 ? 1 : 0, strip.getNumFrames() - 1);
        }
        strip.drawFrame(g, frame, rect.toFloat());
    }
    return panel;
}
}
