// The rack editor of the built VST3 in obx_host, read back from X snapshots of the host window:
// photographs, knob strips and frames, lamps, the channel disabler and the microphone texts.
// Every expected pixel comes from the decoded resources at the place the art's geometry gives,
// drawn as the editor draws it (photograph at half size, strip frames through the image cache).
#include "ArtPreview.h"
#include "editor/ControlImageStrip.h"
#include "state/BinResManager.h"
#include "state/ImageResampler.h"
#include "support/LoadedRackGeometry.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>

// Last: its macros would clash with the names above.
#include <X11/Xlib.h>

namespace
{
using obx::art::RackControl;
using obx::art::RackView;
using obx::test::rackGeometry;

const RackControl& control(const juce::String& parameter, const juce::String& kind)
{
    for (const auto& c : rackGeometry().controls)
        if (c.parameter == parameter && c.kind == kind)
            return c;
    ADD_FAILURE() << "no " << kind << " for " << parameter;
    return rackGeometry().controls.front();
}

juce::Rectangle<int> placeIn(const RackControl& c, RackView view)
{
    const auto panel = obx::art::panelBounds(view);
    return obx::art::placeRelative(
        view == RackView::fullRack ? c.fullRack : c.view, panel.getWidth(), panel.getHeight());
}

// The editor in obx_host at scale 1, the view and parameter values set as a host does, and
// the PNG of its window.
struct HostSnapshot
{
    juce::Image image;
    juce::String output;
};

// The pointer off every window: a hovered knob would show its value popup.
void parkPointer()
{
    if (auto* display = XOpenDisplay(nullptr))
    {
        const auto root = DefaultRootWindow(display);
        XWarpPointer(display, None, root, 0, 0, 0, 0, DisplayWidth(display, DefaultScreen(display)) - 1,
            DisplayHeight(display, DefaultScreen(display)) - 1);
        XSync(display, False);
        XCloseDisplay(display);
    }
}

HostSnapshot openInHost(RackView view, const juce::StringArray& openSettings)
{
    parkPointer();
    const auto file = juce::File(OBX_RACK_PIXELS_WORK).getChildFile("snapshot.png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::StringArray args { OBX_HOST, "editor", OBX_VST3, "--seconds", "0.3", "--state-attr",
        "otherState.editor_show_mode=" + juce::String(static_cast<int>(view)), "--state-attr",
        "otherState.view_scale=1", "--snapshot", file.getFullPathName() };
    for (const auto& s : openSettings)
        args.addArray({ "--set-open", s });

    HostSnapshot result;
    juce::ChildProcess host;
    if (! host.start(args))
    {
        ADD_FAILURE() << "obx_host did not start";
        return result;
    }
    result.output = host.readAllProcessOutput();
    EXPECT_TRUE(host.waitForProcessToFinish(120000));
    EXPECT_EQ(host.getExitCode(), 0u) << result.output;
    result.image = juce::ImageFileFormat::loadFrom(file).convertedToFormat(juce::Image::ARGB);
    EXPECT_TRUE(result.image.isValid()) << result.output;
    return result;
}

// The photograph of a view as the panel shows it.
juce::Image panelPhotograph(int id, RackView view)
{
    const auto panel = obx::art::panelBounds(view);
    return resampleImage(loadImageResource(id), panel.getWidth(), panel.getHeight());
}

int difference(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen())
           + std::abs(a.getBlue() - b.getBlue());
}

// Mean difference per pixel of a snapshot area (panel coordinates at the origin) and an image
// of the same size.
double meanDifference(
    const juce::Image& snapshot, juce::Point<int> origin, juce::Rectangle<int> area, const juce::Image& expected)
{
    const juce::Image::BitmapData shot(snapshot, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData wanted(expected, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            sum += difference(shot.getPixelColour(origin.x + area.getX() + x, origin.y + area.getY() + y),
                wanted.getPixelColour(x, y));
    return sum / std::max(1, area.getWidth() * area.getHeight());
}

bool insideAnyControl(juce::Point<int> p, RackView view)
{
    for (const auto& c : rackGeometry().controls)
        if (obx::art::isInView(c, view) && placeIn(c, view).expanded(2).contains(p))
            return true;
    return false;
}

// Where the panel sits in the window: the offset at which the photograph, away from every
// control, matches best. The bars above it are at most a few strips high.
juce::Point<int> findPanel(const juce::Image& snapshot, const juce::Image& photograph, RackView view)
{
    std::vector<juce::Point<int>> probes;
    for (int py = 4; py < photograph.getHeight(); py += 23)
        for (int px = 4; px < photograph.getWidth(); px += 31)
            if (! insideAnyControl({ px, py }, view))
                probes.push_back({ px, py });

    const juce::Image::BitmapData shot(snapshot, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData photo(photograph, juce::Image::BitmapData::readOnly);
    int bestY = -1;
    double best = std::numeric_limits<double>::max();
    for (int y = 0; y <= 200 && y + photograph.getHeight() <= snapshot.getHeight(); ++y)
    {
        double sum = 0.0;
        for (const auto p : probes)
            sum += difference(shot.getPixelColour(p.x, y + p.y), photo.getPixelColour(p.x, p.y));
        if (! probes.empty() && sum / static_cast<double>(probes.size()) < best)
        {
            best = sum / static_cast<double>(probes.size());
            bestY = y;
        }
    }
    EXPECT_LT(best, 12.0) << "the photograph is not in the window";
    return { 0, bestY };
}

// The control's area as the editor draws it: the photograph under it, the strip's frame on top.
juce::Image composite(
    const juce::Image& photograph, const RackControl& c, RackView view, const cmn::ControlImageStrip& strip, int frame)
{
    const auto r = placeIn(c, view);
    juce::Image out(juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
    juce::Graphics g(out);
    g.drawImageAt(photograph, -r.getX(), -r.getY());
    strip.drawFrame(g, frame, out.getBounds().toFloat());
    return out;
}

// One strip image of a control; kept while in use, so the image cache decodes it once.
std::unique_ptr<cmn::ControlImageStrip> stripOf(int imageId, const RackControl& c, RackView view)
{
    return std::make_unique<cmn::ControlImageStrip>(std::vector<int> { imageId },
        view == RackView::fullRack ? c.fullRack : c.view, juce::Rectangle<int> { 0, 0, c.frameWidth, c.frameHeight });
}

struct Match
{
    int imageId = -1;
    int frame = -1;
};

// The strip image and frame whose drawing the snapshot shows at the control.
Match bestMatch(const juce::Image& snapshot, juce::Point<int> origin, const juce::Image& photograph,
    const RackControl& c, RackView view)
{
    Match match;
    double best = std::numeric_limits<double>::max();
    for (const auto id : c.images)
    {
        const auto strip = stripOf(id, c, view);
        for (int frame = 0; frame < strip->getNumFrames(); ++frame)
        {
            const auto d
                = meanDifference(snapshot, origin, placeIn(c, view), composite(photograph, c, view, *strip, frame));
            if (d < best)
            {
                best = d;
                match = { id, frame };
            }
        }
    }
    return match;
}

// The glow states of the matrix: which photograph and which amplifier strip each must show.
struct GlowCase
{
    const char* name;
    juce::StringArray settings;
    int glow; // 0 dark, 1 lit, 2 red
};

const GlowCase glowCases[] = {
    { "off", { "Amp On/Off=0" }, 0 },
    { "on", { "Amp On/Off=1" }, 1 },
    { "red", { "Amp On/Off=1", "Amp Red Channel=1" }, 2 },
    { "bypass", { "Amp On/Off=1", "Bypass=1" }, 0 },
};

TEST(RackEditorInHost, PhotographKnobStripAndLampsFollowAmpRedAndBypass)
{
    for (const auto view : { RackView::fullRack, RackView::amp })
        for (const auto& state : glowCases)
        {
            SCOPED_TRACE(obx::art::viewName(view) + " " + state.name);
            const auto shot = openInHost(view, state.settings);
            if (! shot.image.isValid())
                continue;
            const auto expectedId = obx::art::photographFor(view, state.glow);
            const auto photograph = panelPhotograph(expectedId, view);
            const auto origin = findPanel(shot.image, photograph, view);

            // Inside the glow rectangle the lit, red and dark photographs differ: the best match
            // is the one the state calls for.
            const auto glowPixels = view == RackView::fullRack ? rackGeometry().fullRackGlow : rackGeometry().ampGlow;
            const auto glow = (glowPixels.toFloat() * obx::art::panelBounds(view).getWidth()
                               / static_cast<float>(loadImageResource(expectedId).getWidth()))
                                  .toNearestInt()
                                  .reduced(4);
            int bestId = -1;
            double best = std::numeric_limits<double>::max();
            for (int glowState = 0; glowState < 3; ++glowState)
            {
                const auto id = obx::art::photographFor(view, glowState);
                const auto candidate = panelPhotograph(id, view).getClippedImage(glow);
                const auto d = meanDifference(shot.image, origin, glow, candidate);
                if (d < best)
                {
                    best = d;
                    bestId = id;
                }
            }
            EXPECT_EQ(bestId, expectedId);

            const auto& gain = control("amp_gain", "knob");
            const auto match = bestMatch(shot.image, origin, photograph, gain, view);
            EXPECT_EQ(match.imageId, gain.images[static_cast<size_t>(state.glow)]);

            if (view == RackView::fullRack)
            {
                // The cabinet is on by default: its lamp is lit unless the whole rack is bypassed.
                const auto& lamp = control("cab_on", "lamp");
                const bool bypassed = juce::String(state.name) == "bypass";
                EXPECT_EQ(bestMatch(shot.image, origin, photograph, lamp, view).frame, bypassed ? 0 : 1);
            }
        }
}

TEST(RackEditorInHost, AutomatedGainTurnsTheKnobToItsFrame)
{
    const auto& gain = control("amp_gain", "knob");
    const auto litStrip = gain.images[1];
    const auto last = stripOf(litStrip, gain, RackView::amp)->getNumFrames() - 1;
    ASSERT_GT(last, 2);
    for (const auto value : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE(value);
        const auto shot = openInHost(RackView::amp, { "Amp On/Off=1", "Amp Gain=" + juce::String(value) });
        if (! shot.image.isValid())
            continue;
        const auto photograph = panelPhotograph(obx::art::photographFor(RackView::amp, 1), RackView::amp);
        const auto origin = findPanel(shot.image, photograph, RackView::amp);
        const auto match = bestMatch(shot.image, origin, photograph, gain, RackView::amp);
        EXPECT_EQ(match.imageId, litStrip);
        EXPECT_NEAR(match.frame, value * last, 1.0);
    }
}

TEST(RackEditorInHost, StereoOffDarkensTheRightChannelAndGreysItsMicrophoneText)
{
    const auto on = openInHost(RackView::cab, { "Cab Stereo=1" });
    const auto off = openInHost(RackView::cab, { "Cab Stereo=0" });
    ASSERT_TRUE(on.image.isValid() && off.image.isValid());
    const auto photograph = panelPhotograph(obx::art::photographFor(RackView::cab, 0), RackView::cab);
    const auto origin = findPanel(on.image, photograph, RackView::cab);
    EXPECT_EQ(findPanel(off.image, photograph, RackView::cab), origin);

    // The cover darkens by exactly 242/255 wherever the photograph shows through it (controls
    // that follow the switch themselves are left out).
    const auto disabler = placeIn(control("cab_on", "disabler"), RackView::cab).reduced(6);
    int probes = 0;
    for (int y = disabler.getY(); y < disabler.getBottom(); y += 5)
        for (int x = disabler.getX(); x < disabler.getRight(); x += 5)
        {
            bool underControl = false;
            for (const auto& c : rackGeometry().controls)
                if (obx::art::isInView(c, RackView::cab) && c.kind != "disabler"
                    && placeIn(c, RackView::cab).expanded(2).contains(x, y))
                    underControl = true;
            if (underControl)
                continue;
            const auto lit = on.image.getPixelAt(origin.x + x, origin.y + y);
            const auto dark = off.image.getPixelAt(origin.x + x, origin.y + y);
            const auto scaled = [](juce::uint8 v) { return v * 242.0 / 255.0; };
            ASSERT_NEAR(dark.getRed(), scaled(lit.getRed()), 1.01) << x << ", " << y;
            ASSERT_NEAR(dark.getGreen(), scaled(lit.getGreen()), 1.01) << x << ", " << y;
            ASSERT_NEAR(dark.getBlue(), scaled(lit.getBlue()), 1.01) << x << ", " << y;
            ++probes;
        }
    EXPECT_GT(probes, 100);

    // The microphone names: green text where the choice is enabled, none where it is not.
    const auto greenPixels = [&](const juce::Image& image, const juce::String& parameter) {
        const auto r = placeIn(control(parameter, "choice"), RackView::cab);
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
            {
                const auto c = image.getPixelAt(origin.x + x, origin.y + y);
                if (c.getGreen() > c.getRed() + 40 && c.getGreen() > c.getBlue() + 40)
                    ++n;
            }
        return n;
    };
    EXPECT_GT(greenPixels(on.image, "cab_mic1"), 20);
    EXPECT_GT(greenPixels(on.image, "cab_mic2"), 20);
    EXPECT_GT(greenPixels(off.image, "cab_mic1"), 20);
    EXPECT_EQ(greenPixels(off.image, "cab_mic2"), 0);
}
} // namespace
