// The render manager on a real OpenGL context (Xvfb, Mesa): call order and threads of the
// renderer operations, registration rules, a failing NanoVG, pixel geometry at a global scale of
// 1.5, frame pacing and compositing with software-painted components.
#include <gtest/gtest.h>

#include "RecordingRenderer.h"
#include "look/NvgImageFill.h"
#include "look/RenderManager.h"
#include "support/MessagePump.h"
#include "support/RenderHarness.h"
#include "support/WindowCapture.h"

#include <chrono>

namespace
{
using obx::test::HarnessWindow;
using obx::test::RecordingRenderer;
using Call = RecordingRenderer::Call;

// Upper limit in milliseconds for the waits below, generous because a software driver can be slow
// to deliver its first frame.
constexpr int waitMs = 20000;

juce::File screenshotFolder()
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("screenshots");
}

// Counts from the moment of the call, so earlier frames do not help: with 7 renders so far, the
// default is met at 10. Messages are pumped during the wait, as the manager may need the message
// thread to make progress. Returns false on a timeout.
bool rendersMore(RecordingRenderer& renderer, int frames = 3)
{
    const int start = renderer.renders.load();
    return obx::test::pumpUntil([&] { return renderer.renders.load() >= start + frames; }, waitMs);
}

void expectNoFaults(const RecordingRenderer& renderer, const char* name)
{
    // The name tells apart renderers that report the same fault text.
    for (const auto& fault : renderer.getFaults())
        ADD_FAILURE() << name << ": " << fault;
}

bool near(juce::Colour a, juce::Colour b, int tolerance = 2)
{
    // The channels are promoted to int before the subtraction, so a negative difference does not
    // wrap. Alpha is ignored and the tolerance itself still counts as near.
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Captures until the probe shows the expected colour (frames reach the screen asynchronously).
juce::Image captureShowing(juce::Component& window, juce::Point<int> probe, juce::Colour expected)
{
    juce::Image image;
    // The result of the wait is dropped on purpose of the interface: after a timeout the caller
    // gets the last capture, which may be invalid or show another colour, and has to check it.
    obx::test::pumpUntil(
        [&] {
            image = obx::test::captureWindow(window);
            return image.isValid() && near(image.getPixelAt(probe.x, probe.y), expected);
        },
        waitMs);
    return image;
}

// The bounding box of the pixels of one colour.
juce::Rectangle<int> boundsOfColour(const juce::Image& image, juce::Colour colour)
{
    // Starts inside out, so the first match sets all four edges. Right and bottom are exclusive: a
    // single pixel at 4, 7 gives the edges 4, 7, 5, 8.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (near(image.getPixelAt(x, y), colour, 1))
            {
                left = juce::jmin(left, x);
                top = juce::jmin(top, y);
                right = juce::jmax(right, x + 1);
                bottom = juce::jmax(bottom, y + 1);
            }
    // Any match makes right at least 1, so a negative value means the colour was not found and the
    // box is empty.
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom(left, top, right, bottom);
}

// Opaque, paints nothing and is no renderer: the OpenGL output shows through it.
struct Hole : juce::Component
{
    // Opaque tells JUCE not to paint the parent behind it, so with the empty paint no software
    // pixels land here.
    Hole() { setOpaque(true); }
    void paint(juce::Graphics&) override {}
};
}

TEST(RenderManagerOrder, AttachCreatesBeforeDrawingAndDetachClosesEveryCreatedRenderer)
{
    HarnessWindow window({ 40, 40, 240, 120 }, juce::Colours::darkgrey);
    cmn::RenderManager manager;
    // Both are declared after the manager and die before it, without a pointer to unregister
    // themselves; that is why the test removes them at its end.
    RecordingRenderer a(juce::Colours::red), b(juce::Colours::blue);
    a.setBounds(10, 10, 60, 60);
    b.setBounds(100, 10, 60, 60);
    window.addAndMakeVisible(a);
    window.addAndMakeVisible(b);
    manager.addRenderer(&a);
    manager.addRenderer(&b);

    // The second round shows that registrations survive a detach and that a new context gives each
    // renderer exactly one more creation, not one per frame.
    for (int cycle = 1; cycle <= 2; ++cycle)
    {
        manager.attachTo(&window);
        ASSERT_TRUE(rendersMore(a) && rendersMore(b)) << "cycle " << cycle;
        EXPECT_EQ(a.creates, cycle);
        EXPECT_EQ(b.creates, cycle);

        manager.detach();
        // Read right after detach with no pumping between, so the closing calls must have finished
        // before detach returns. Callers depend on this when they delete renderers next.
        EXPECT_EQ(a.closings, cycle);
        EXPECT_EQ(b.closings, cycle);
        EXPECT_FALSE(manager.isContextLive());
        const int drawn = a.renders;
        // Gives a frame that is still queued the chance to show up as an extra render.
        obx::test::pumpMessagesFor(100);
        EXPECT_EQ(a.renders, drawn) << "drawn while detached";
    }
    // The order check of each call has seen: created, renders, closing, created again, renders.
    const auto calls = a.getCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), Call::created);
    // The last entry proves that no render slipped in behind the closing call.
    EXPECT_EQ(calls.back(), Call::closing);
    expectNoFaults(a, "a");
    expectNoFaults(b, "b");
    manager.removeRenderer(&a);
    manager.removeRenderer(&b);
}

TEST(RenderManagerOrder, AttachingToAnotherComponentClosesThenCreates)
{
    HarnessWindow first({ 40, 40, 160, 100 }, juce::Colours::darkgrey);
    HarnessWindow second({ 240, 40, 160, 100 }, juce::Colours::darkgrey);
    cmn::RenderManager manager;
    RecordingRenderer inFirst(juce::Colours::red), inSecond(juce::Colours::blue);
    inFirst.setBounds(10, 10, 50, 50);
    inSecond.setBounds(10, 10, 50, 50);
    first.addAndMakeVisible(inFirst);
    second.addAndMakeVisible(inSecond);
    manager.addRenderer(&inFirst);
    // Registered with the manager but living in the other window, so it has to wait until its own
    // window is attached.
    manager.addRenderer(&inSecond);

    manager.attachTo(&first);
    ASSERT_TRUE(rendersMore(inFirst));
    EXPECT_EQ(inSecond.creates, 0);
    manager.attachTo(&first);
    EXPECT_EQ(inFirst.closings, 0) << "attaching to the same component again does nothing";

    // There is no explicit detach: switching components has to close the old renderers itself, and
    // again before the call returns.
    manager.attachTo(&second);
    EXPECT_EQ(inFirst.closings, 1);
    ASSERT_TRUE(rendersMore(inSecond));
    // Taken after the second window has drawn, so the comparison below covers a time in which
    // frames are certainly running.
    const int firstDrawn = inFirst.renders;
    obx::test::pumpMessagesFor(100);
    EXPECT_EQ(inFirst.renders, firstDrawn);
    EXPECT_EQ(inFirst.creates, 1);
    EXPECT_EQ(inSecond.creates, 1);

    manager.detach();
    EXPECT_EQ(inSecond.closings, 1);
    expectNoFaults(inFirst, "first");
    expectNoFaults(inSecond, "second");
    manager.removeRenderer(&inFirst);
    manager.removeRenderer(&inSecond);
}

TEST(RenderManagerOrder, RegistrationRulesAndComponentsOutsideTheAttachedOne)
{
    HarnessWindow window({ 40, 40, 240, 120 }, juce::Colours::darkgrey);
    HarnessWindow elsewhere({ 320, 40, 120, 120 }, juce::Colours::darkgrey);
    cmn::RenderManager manager;
    RecordingRenderer inside(juce::Colours::red), outsideBefore(juce::Colours::green),
        outsideAfter(juce::Colours::blue), hiddenLater(juce::Colours::yellow);
    // A component that does not implement the renderer interface. addRenderer accepts the pointer
    // and must leave it out of the list.
    juce::Component plain;
    inside.setBounds(10, 10, 50, 50);
    hiddenLater.setBounds(80, 10, 50, 50);
    outsideBefore.setBounds(10, 10, 40, 40);
    outsideAfter.setBounds(60, 10, 40, 40);
    window.addAndMakeVisible(inside);
    window.addAndMakeVisible(hiddenLater);
    elsewhere.addAndMakeVisible(outsideBefore);
    elsewhere.addAndMakeVisible(outsideAfter);

    manager.addRenderer(&plain);
    EXPECT_EQ(manager.indexOfRenderer(&plain), -1) << "not a renderer";
    manager.addRenderer(&inside);
    // If the repeated call were stored, the next renderer would land at index 2 instead of 1.
    manager.addRenderer(&inside);
    manager.addRenderer(&outsideBefore);
    manager.addRenderer(&hiddenLater);
    EXPECT_EQ(manager.indexOfRenderer(&inside), 0);
    EXPECT_EQ(manager.indexOfRenderer(&outsideBefore), 1) << "a second registration adds nothing";
    EXPECT_EQ(manager.indexOfRenderer(nullptr), -1);

    manager.attachTo(&window);
    // One outside renderer is registered before the attach and one after it, because the two go in
    // while the manager is in different states. Neither may be created or drawn.
    manager.addRenderer(&outsideAfter);
    EXPECT_TRUE(manager.isInsideAttachedComponent(&inside));
    EXPECT_FALSE(manager.isInsideAttachedComponent(&outsideAfter));
    ASSERT_TRUE(rendersMore(inside) && rendersMore(hiddenLater));

    manager.removeRenderer(&plain);
    RecordingRenderer neverAdded;
    manager.removeRenderer(&neverAdded);
    ASSERT_TRUE(rendersMore(inside)) << "removing unknown components changes nothing";

    hiddenLater.setVisible(false);
    // Hiding does not close the renderer inside setVisible, so the test waits for the call. Making
    // it visible again counts as a fresh start with a second creation.
    ASSERT_TRUE(obx::test::pumpUntil([&] { return hiddenLater.closings.load() == 1; }, waitMs));
    const int hiddenDrawn = hiddenLater.renders;
    // Waiting for frames of a visible neighbour proves that drawing went on and passed the hidden
    // one over; a plain pause would not show that.
    ASSERT_TRUE(rendersMore(inside));
    EXPECT_EQ(hiddenLater.renders, hiddenDrawn);
    hiddenLater.setVisible(true);
    ASSERT_TRUE(rendersMore(hiddenLater));
    EXPECT_EQ(hiddenLater.creates, 2);

    EXPECT_EQ(outsideBefore.creates + outsideBefore.renders, 0);
    EXPECT_EQ(outsideAfter.creates + outsideAfter.renders, 0);

    // A registered component deleted while the manager is detached leaves the array as well, so
    // the next attach touches nothing dangling.
    manager.detach();
    // Built without the manager, so its destructor does not unregister it and the manager has to
    // learn of the deletion by itself.
    auto deletedWhileDetached = std::make_unique<RecordingRenderer>(juce::Colours::cyan);
    window.addAndMakeVisible(*deletedWhileDetached);
    manager.addRenderer(deletedWhileDetached.get());
    // Kept as a plain value for the lookup after the deletion and not dereferenced there.
    const auto* address = deletedWhileDetached.get();
    deletedWhileDetached.reset();
    EXPECT_EQ(manager.indexOfRenderer(const_cast<RecordingRenderer*>(address)), -1);
    manager.attachTo(&window);
    ASSERT_TRUE(rendersMore(inside));

    manager.detach();
    for (auto* r : { &inside, &outsideBefore, &outsideAfter, &hiddenLater })
    {
        expectNoFaults(*r, "renderer");
        // Holds for those never created, with 0 on both sides, as well as for those that went
        // through several rounds.
        EXPECT_EQ(r->creates, r->closings);
        manager.removeRenderer(r);
    }
}

TEST(RenderManagerOrder, RemovalWhileDrawingEndsAllCalls)
{
    HarnessWindow window({ 40, 40, 240, 120 }, juce::Colours::darkgrey);
    cmn::RenderManager manager;
    // Without pacing, a frame is likely to be under way at the moment of each removal.
    manager.setFrameInterval(0);
    std::vector<std::unique_ptr<RecordingRenderer>> renderers;
    for (int i = 0; i < 6; ++i)
    {
        renderers.push_back(std::make_unique<RecordingRenderer>(juce::Colours::orange));
        // The six boxes start at x 10, 45 and so on to 185 and end at 215, so they fit into the
        // window without overlapping.
        renderers.back()->setBounds(10 + 35 * i, 10, 30, 30);
        window.addAndMakeVisible(*renderers.back());
        manager.addRenderer(renderers.back().get());
    }
    manager.attachTo(&window);
    for (auto& renderer : renderers)
    {
        // Two more frames make sure the renderer is created and in use when it is taken out, and
        // that the earlier removals did not stop the drawing.
        ASSERT_TRUE(rendersMore(*renderer, 2));
        manager.removeRenderer(renderer.get());
        // Marked after removeRenderer has returned, not before: a call still running during the
        // removal is allowed, one that begins later is a fault.
        renderer->markRemoved();
        EXPECT_EQ(manager.indexOfRenderer(renderer.get()), -1);
    }
    // The manager stays attached with an empty list, time enough for a stale call to come through.
    obx::test::pumpMessagesFor(100);
    manager.detach();
    for (auto& renderer : renderers)
    {
        expectNoFaults(*renderer, "removed renderer");
        // A renderer that owns OpenGL resources therefore cannot rely on contextClosing to free
        // them when it is removed from a live context.
        EXPECT_EQ(renderer->closings, 0) << "removal gives no late contextClosing";
    }
}

namespace
{
struct FailingNanoVgManager : cmn::RenderManager
{
    // Replaces one step of the setup, so the OpenGL context itself still comes up and frames are
    // attempted.
    NVGcontext* createNanoVg() override { return nullptr; }
};

// A window with a hole (the OpenGL output shows there) and a renderer.
template <typename Manager>
void runHoleWindow(Manager& manager, RecordingRenderer& renderer, juce::Image& capture)
{
    // The window ends with this function while manager and renderer belong to the caller. Hence
    // the detach and the removal at the end, before the window goes.
    HarnessWindow window({ 40, 40, 200, 100 }, juce::Colour(0xff204060));
    Hole hole;
    hole.setBounds(10, 10, 40, 40);
    renderer.setBounds(100, 10, 40, 40);
    window.addAndMakeVisible(hole);
    window.addAndMakeVisible(renderer);
    manager.addRenderer(&renderer);
    manager.attachTo(&window);
    // Must hold for the failing manager as well, since the context does not depend on NanoVG. On a
    // timeout the function just returns and the capture stays invalid, which the caller asserts
    // on.
    ASSERT_TRUE(obx::test::pumpUntil([&] { return manager.isContextLive(); }, waitMs));
    // The probe at 5, 5 lies in the window's own software paint, the one colour both managers have
    // to show. The second capture, 200 ms later, gives the OpenGL output time to reach the screen
    // too.
    capture = captureShowing(window, { 5, 5 }, juce::Colour(0xff204060));
    obx::test::pumpMessagesFor(200);
    capture = captureShowing(window, { 5, 5 }, juce::Colour(0xff204060));
    manager.detach();
    manager.removeRenderer(&renderer);
}
}

TEST(RenderManagerOrder, FailedNanoVgMakesNoCallsAndLeavesTheFrameUncleared)
{
    juce::Image working, failing;
    {
        cmn::RenderManager manager;
        RecordingRenderer renderer(juce::Colours::red);
        runHoleWindow(manager, renderer, working);
        EXPECT_GT(renderer.renders, 0);
    }
    {
        FailingNanoVgManager manager;
        RecordingRenderer renderer(juce::Colours::red);
        runHoleWindow(manager, renderer, failing);
        EXPECT_EQ(renderer.creates + renderer.renders + renderer.closings, 0);
        expectNoFaults(renderer, "renderer");
    }
    ASSERT_TRUE(working.isValid() && failing.isValid());
    // The colour a cleared frame is expected to have where nothing else is drawn.
    const auto background = juce::Colour(0xff555555);
    // The point 30, 30 is inside the hole, which covers 10 to 50 on both axes; 120, 30 is inside
    // the renderer at 100 to 140.
    EXPECT_TRUE(near(working.getPixelAt(30, 30), background)) << "the working manager clears to its background";
    EXPECT_FALSE(near(failing.getPixelAt(30, 30), background)) << "nothing cleared the failed frame";
    EXPECT_TRUE(near(working.getPixelAt(120, 30), juce::Colours::red));
    EXPECT_FALSE(near(failing.getPixelAt(120, 30), juce::Colours::red));
}

TEST(RenderManagerGeometry, PixelRectanglesAndTransformsAtScaleOnePointFive)
{
    // Left and top round down, right and bottom round up, so no touched pixel is lost: 3 and 5
    // become 4.5 and 7.5, then 4 and 7, while 13 and 12 become 19.5 and 18, then 20 and 18.
    EXPECT_EQ(cmn::RenderManager::toPixelRectangle({ 3.0f, 5.0f, 10.0f, 7.0f }, 1.5f),
        juce::Rectangle<int>::leftTopRightBottom(4, 7, 20, 18));

    // Set before the window exists, so the window and its context are created at this scale.
    juce::Desktop::getInstance().setGlobalScaleFactor(1.5f);
    {
        // A transparent window: every pixel shows the OpenGL output, so the colours' boxes are the
        // scissors exactly (software edges at half pixels would blend into them).
        HarnessWindow window({ 20, 20, 120, 90 }, juce::Colours::transparentBlack);
        cmn::RenderManager manager;
        struct Case
        {
            juce::Rectangle<int> bounds;
            juce::AffineTransform transform;
            juce::Colour colour;
            juce::Rectangle<int> pixels;
            std::array<float, 6> nvgTransform;
        };
        // In the second case x is 40 + 20 = 60, times 1.5 is 90, and the right edge 70 gives 105.
        // In the third the box 10, 30, 10, 7 doubles to 20, 60, 20, 14 and is scaled to 30, 90,
        // 60, 111, with 2 times 1.5 = 3 as the drawing scale. The first one's origin is the
        // rounded corner 4, 7 and not the exact 4.5, 7.5.
        const Case cases[] = {
            { { 3, 5, 10, 7 }, {}, juce::Colour(0xffff0000), juce::Rectangle<int>::leftTopRightBottom(4, 7, 20, 18),
                { 1.5f, 0.0f, 0.0f, 1.5f, 4.0f, 7.0f } },
            // The own translation moves the pixel rectangle; the origin stays on its corner.
            { { 40, 5, 10, 7 }, juce::AffineTransform::translation(20.0f, 0.0f), juce::Colour(0xff00ff00),
                juce::Rectangle<int>::leftTopRightBottom(90, 7, 105, 18), { 1.5f, 0.0f, 0.0f, 1.5f, 90.0f, 7.0f } },
            { { 10, 30, 10, 7 }, juce::AffineTransform::scale(2.0f), juce::Colour(0xff0000ff),
                juce::Rectangle<int>::leftTopRightBottom(30, 90, 60, 111), { 3.0f, 0.0f, 0.0f, 3.0f, 30.0f, 90.0f } },
        };
        std::vector<std::unique_ptr<RecordingRenderer>> renderers;
        for (const auto& c : cases)
        {
            renderers.push_back(std::make_unique<RecordingRenderer>(c.colour));
            renderers.back()->setBounds(c.bounds);
            renderers.back()->setTransform(c.transform);
            window.addAndMakeVisible(*renderers.back());
            manager.addRenderer(renderers.back().get());
        }
        manager.attachTo(&window);
        for (auto& renderer : renderers)
            ASSERT_TRUE(rendersMore(*renderer));
        EXPECT_FLOAT_EQ(static_cast<float>(manager.getOpenGLContext().getRenderingScale()), 1.5f);

        // The probe at y 2 lies above all three boxes, which begin at 7 or lower, so it shows the
        // background once a frame is on the screen.
        const auto capture = captureShowing(window, { 5, 2 }, manager.getBackgroundColour());
        ASSERT_TRUE(capture.isValid());
        obx::test::savePng(capture, screenshotFolder().getChildFile("geometry.png"));
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            // A box equal to the expected pixels proves both edges: one pixel too many or too few
            // on any side changes it.
            EXPECT_EQ(boundsOfColour(capture, cases[i].colour), cases[i].pixels) << "case " << i;
            const auto transform = renderers[i]->getLastTransform();
            for (size_t k = 0; k < 6; ++k)
                EXPECT_FLOAT_EQ(transform[k], cases[i].nvgTransform[k]) << "case " << i << " element " << k;
        }
        manager.detach();
        for (auto& renderer : renderers)
        {
            expectNoFaults(*renderer, "renderer");
            manager.removeRenderer(renderer.get());
        }
    }
    // The scale belongs to the process-wide Desktop and would carry over into later tests. It is
    // reset after the block, when the window is gone.
    juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
}

TEST(RenderManagerPacing, ContinuousRepaintingStaysAtOrBelowSeventyFramesASecond)
{
    HarnessWindow window({ 40, 40, 200, 100 }, juce::Colours::darkgrey);
    cmn::RenderManager manager;
    RecordingRenderer renderer(juce::Colours::red);
    renderer.setBounds(10, 10, 40, 40);
    window.addAndMakeVisible(renderer);
    manager.addRenderer(&renderer);
    manager.attachTo(&window);
    // Keeps the slow start of the context out of the measured time.
    ASSERT_TRUE(rendersMore(renderer));

    const int start = renderer.renders;
    const auto begin = std::chrono::steady_clock::now();
    obx::test::pumpMessagesFor(2000);
    // Divides by the time that really passed, since pumping may overrun the requested 2000 ms. For
    // instance, 130 renders in 2.0 s are 65 a second and pass.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double framesPerSecond = (renderer.renders - start) / seconds;
    // A manager that had stopped drawing would also stay below the upper limit.
    EXPECT_GT(framesPerSecond, 0.0);
    EXPECT_LE(framesPerSecond, 70.0);

    manager.detach();
    manager.removeRenderer(&renderer);
    expectNoFaults(renderer, "renderer");
}

TEST(RenderManagerPacing, OnRequestAnIdleViewDrawsNoFramesAndEachRequestDrawsOne)
{
    HarnessWindow window({ 40, 40, 200, 100 }, juce::Colours::darkgrey);
    cmn::RenderManager manager;
    // Chosen before the attach, so continuous repainting does not start at all.
    manager.setFramesOnlyWhenRequested(true);
    RecordingRenderer renderer(juce::Colours::red);
    renderer.setBounds(10, 10, 40, 40);
    window.addAndMakeVisible(renderer);
    manager.addRenderer(&renderer);
    manager.attachTo(&window);
    // The attach and the new renderer ask for the first frames.
    ASSERT_TRUE(obx::test::pumpUntil([&] { return renderer.renders.load() > 0; }, waitMs));

    // Continuously repainting this would be some thirty frames; a stray expose of the window may
    // still draw one.
    obx::test::pumpMessagesFor(300);
    const int idleStart = renderer.renders;
    obx::test::pumpMessagesFor(500);
    EXPECT_LE(renderer.renders - idleStart, 1);

    for (int i = 0; i < 3; ++i)
    {
        // Read before the request, because the frame may be drawn before requestFrame has
        // returned. Waiting inside the loop makes sure each request is answered before the next
        // one is made, so no frame can serve two of them.
        const int before = renderer.renders;
        manager.requestFrame();
        EXPECT_TRUE(obx::test::pumpUntil([&] { return renderer.renders.load() > before; }, waitMs)) << i;
    }

    manager.detach();
    manager.removeRenderer(&renderer);
    expectNoFaults(renderer, "renderer");
}

namespace
{
// Paints over the renderers below it except where they are, as editor panels do.
struct CoveringPanel : juce::Component
{
    explicit CoveringPanel(juce::Component& rootToUse) : root(rootToUse) {}
    void paint(juce::Graphics& g) override
    {
        // The areas have to leave the clip region before fillAll, which fills whatever is left of
        // it. Passing this panel lets the helper know who is painting.
        obx::test::excludeRendererAreas(root, g, this);
        g.fillAll(juce::Colour(0xff336699));
    }
    // Not owned; the root has to outlive the panel.
    juce::Component& root;
};
}

TEST(RenderManagerCompositing, SoftwarePaintStaysIntactAroundNanoVgDrawing)
{
    const juce::Colour windowColour(0xffeeeeee);
    HarnessWindow window({ 40, 40, 320, 160 }, windowColour);
    cmn::RenderManager manager;

    juce::Label label({}, "Level 0 dB");
    label.setColour(juce::Label::textColourId, juce::Colours::black);
    label.setColour(juce::Label::backgroundColourId, juce::Colours::white);
    label.setFont(juce::Font(18.0f));
    label.setBounds(10, 10, 120, 30);
    RecordingRenderer beside(juce::Colour(0xff10c020));
    beside.setBounds(140, 10, 40, 30);

    // A renderer inside a container, with a panel painted over the container.
    juce::Component container;
    container.setBounds(10, 60, 300, 90);
    RecordingRenderer covered(juce::Colour(0xffc02010));
    // Relative to the container at 10, 60, so in the window it covers 30 to 90 across and 80 to
    // 120 down.
    covered.setBounds(20, 20, 60, 40);
    container.addAndMakeVisible(covered);
    CoveringPanel panel(window);
    // The same rectangle as the container and added after it, so the panel lies on top and would
    // hide the renderer if it painted everywhere.
    panel.setBounds(10, 60, 300, 90);

    window.addAndMakeVisible(label);
    window.addAndMakeVisible(beside);
    window.addAndMakeVisible(container);
    window.addAndMakeVisible(panel);
    manager.addRenderer(&beside);
    manager.addRenderer(&covered);

    // NanoVG textures and gradients in the same frames, through a fader bar.
    LevelMeasurer::Ptr measurer(new LevelMeasurer(-96.0f));
    cmn::LevelFader fader(&manager);
    fader.setBounds(190, 10, 120, 30);
    fader.setMeasurer(measurer);
    window.addAndMakeVisible(fader);
    obx::test::SignalFeeder feeder(48000.0, 480);
    feeder.addSink(measurer, nullptr, 2, 0.5f, 1000.0f);
    feeder.start();
    // The bars appear before the manager is attached, so they come from the measured channels and
    // the message loop, without a context.
    ASSERT_TRUE(obx::test::pumpUntil([&] { return fader.getNumBars() == 2; }, waitMs));

    manager.attachTo(&window);
    // Ten frames of each put the bars' textures and gradients into the same frames as the plain
    // fills before the screen is read.
    ASSERT_TRUE(rendersMore(beside, 10) && rendersMore(covered, 10));
    const auto capture = captureShowing(window, { 50, 100 }, juce::Colour(0xffc02010));
    ASSERT_TRUE(capture.isValid());
    obx::test::savePng(capture, screenshotFolder().getChildFile("compositing.png"));

    EXPECT_TRUE(near(capture.getPixelAt(160, 25), juce::Colour(0xff10c020))) << "renderer beside the text";
    EXPECT_TRUE(near(capture.getPixelAt(50, 100), juce::Colour(0xffc02010))) << "renderer under the panel";
    // Inside the panel but outside the covered renderer; the point 300, 145 tests the same near
    // the opposite corner, which ends at 310, 150.
    EXPECT_TRUE(near(capture.getPixelAt(20, 70), juce::Colour(0xff336699))) << "panel around it";
    EXPECT_TRUE(near(capture.getPixelAt(300, 145), juce::Colour(0xff336699)));
    EXPECT_TRUE(near(capture.getPixelAt(5, 5), windowColour));

    // The text's pixels: the same background and about the same ink as JUCE's own software paint.
    const auto software = label.createComponentSnapshot(label.getLocalBounds(), true, 1.0f);
    int inkOnScreen = 0, inkInSoftware = 0, wrongBackground = 0;
    for (int y = 0; y < label.getHeight(); ++y)
        for (int x = 0; x < label.getWidth(); ++x)
        {
            const auto screen = capture.getPixelAt(label.getX() + x, label.getY() + y);
            const auto reference = software.getPixelAt(x, y);
            // Ink is what is darker than half brightness. Comparing counts and not single pixels
            // tolerates small differences in how glyph edges are blended.
            inkOnScreen += screen.getBrightness() < 0.5f ? 1 : 0;
            inkInSoftware += reference.getBrightness() < 0.5f ? 1 : 0;
            // Looks just at places that are pure white in the reference, so the soft edges of the
            // text do not count as errors.
            if (reference == juce::Colours::white && ! near(screen, juce::Colours::white))
                ++wrongBackground;
        }
    // Makes the comparison below mean something, since an unpainted label would match an empty
    // reference. The tolerance is a quarter: 200 dark pixels allow 150 to 250 on the screen.
    EXPECT_GT(inkInSoftware, 50);
    EXPECT_NEAR(inkOnScreen, inkInSoftware, inkInSoftware * 0.25);
    EXPECT_LT(wrongBackground, 5);

    // The feeder stops first, so no new levels come in while the manager is taken down.
    feeder.stop();
    manager.detach();
    expectNoFaults(beside, "beside");
    expectNoFaults(covered, "covered");
    manager.removeRenderer(&beside);
    manager.removeRenderer(&covered);
}

TEST(RenderManagerTextures, BarTexturesAreDeletedOnTheOpenGlThreadWhenRemovedWhileLive)
{
    const auto before = cmn::getNvgImageCounts();
    {
        HarnessWindow window({ 40, 40, 300, 60 }, juce::Colours::darkgrey);
        cmn::RenderManager manager;
        // Transparent, so it draws nothing, but it goes on counting passes after the fader is
        // gone.
        RecordingRenderer frames;
        frames.setBounds(0, 0, 4, 4);
        window.addAndMakeVisible(frames);
        manager.addRenderer(&frames);
        LevelMeasurer::Ptr measurer(new LevelMeasurer(-96.0f));
        auto fader = std::make_unique<cmn::LevelFader>(&manager);
        fader->setBounds(10, 10, 280, 40);
        fader->setMeasurer(measurer);
        window.addAndMakeVisible(*fader);
        obx::test::SignalFeeder feeder(48000.0, 480);
        feeder.addSink(measurer, nullptr, 2, 0.5f, 1000.0f);
        feeder.start();
        manager.attachTo(&window);
        // Two channels make two bars with one texture each. The count has to settle at exactly
        // two, so textures are not made anew with every frame.
        ASSERT_TRUE(
            obx::test::pumpUntil([&] { return cmn::getNvgImageCounts().created - before.created == 2; }, waitMs))
            << cmn::getNvgImageCounts().created - before.created << " textures, " << fader->getNumBars() << " bars";

        feeder.stop();
        // Deleted with the context live, from the message thread, where the textures cannot be
        // freed. They have to wait for a pass on the drawing thread.
        fader.reset();
        // These frames begin after the deletion, so at least one complete pass has had the chance
        // to free what was left.
        ASSERT_TRUE(rendersMore(frames));
        const auto removed = cmn::getNvgImageCounts();
        EXPECT_EQ(removed.deleted - before.deleted, 2) << "the next pass deleted the handed-over textures";
        // The deletions are checked before this detach, so closing the context cannot be what
        // freed the textures.
        manager.detach();
        manager.removeRenderer(&frames);
    }
    const auto after = cmn::getNvgImageCounts();
    EXPECT_EQ(after.created - before.created, after.deleted - before.deleted);
    EXPECT_EQ(after.deletedWithoutContext, before.deletedWithoutContext);
}
