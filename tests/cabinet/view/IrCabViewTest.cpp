#include "cabinet/CabSetWriter.h"
#include "cabinet/view/IrCabView.h"
#include "state/ImageResampler.h"
#include "support/MessagePump.h"
#include "support/WindowCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using ircab::IrCabFilter;
using ircab::IrCabView;
using obx::test::pumpMessages;

// Stands in for the processor: a listener of the stage that records what it hears.
struct Recorder : IrCabFilter::Listener
{
    void micChanged(IrCabFilter&, int, int) override { ++mics; }
    void distanceChanged(IrCabFilter&, int mic, int distance) override { distances.push_back({ mic, distance }); }
    void positionChanged(IrCabFilter&, int mic, int position) override { positions.push_back({ mic, position }); }

    int mics = 0;
    std::vector<std::pair<int, int>> distances, positions;
};

// A stage with the four microphones the product offers, and a non-opaque view of it as the
// product's cabinet display shows it (the "Cab" view's size), on the desktop for real mouse input.
class CabinetView : public ::testing::Test
{
protected:
    static constexpr int viewWidth = 382, viewHeight = 163;

    void SetUp() override
    {
        obx::test::installLenientXErrorHandler();
        obx::test::CabSetWriter writer;
        for (const int key : { 7, 0, 15, 5 })
            writer.mics.push_back(obx::test::noiseMic(key, 3, 4, 16, 64, static_cast<unsigned>(key + 1)));
        const auto bytes = writer.write();
        ASSERT_EQ(stage->loadCabSet(bytes.getData(), static_cast<int>(bytes.getSize()), 0), "");
        stage->setMic(0, 7, nullptr);
        stage->setMic(1, 0, nullptr);
        stage->addListener(&recorder);
        stage->deliverPendingNotifications();

        view = std::make_unique<IrCabView>(stage);
        view->setOpaque(false);
        view->setBounds(0, 0, viewWidth, viewHeight);
        view->addToDesktop(0);
        view->setVisible(true);
        settle();
    }

    void TearDown() override
    {
        view.reset();
        stage->removeListener(&recorder);
        pumpMessages();
    }

    void settle()
    {
        stage->deliverPendingNotifications();
        pumpMessages();
    }

    IrCabView::SpeakerPane& pane(int index) { return *view->getPane(index); }
    IrCabView::MicComp& mic(int index) { return pane(index).getMic(); }

    // A left-button drag of a microphone picture by (dx, dy) view pixels through the window peer.
    void drag(int index, juce::Point<float> by)
    {
        auto& m = mic(index);
        const auto start = view->getLocalPoint(&m, m.getLocalBounds().getCentre().toFloat());
        send(start, {});
        send(start, juce::ModifierKeys::leftButtonModifier);
        send(start + by * 0.5f, juce::ModifierKeys::leftButtonModifier);
        send(start + by, juce::ModifierKeys::leftButtonModifier);
        send(start + by, {});
        settle();
    }

    void send(juce::Point<float> position, juce::ModifierKeys mods)
    {
        eventTime += 50;
        juce::ModifierKeys::currentModifiers = mods;
        view->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, eventTime);
    }

    void paintMic(int index)
    {
        auto& m = mic(index);
        m.createComponentSnapshot(m.getLocalBounds());
    }

    std::shared_ptr<IrCabFilter> stage = std::make_shared<IrCabFilter>();
    Recorder recorder;
    std::unique_ptr<IrCabView> view;
    juce::int64 eventTime = juce::Time::currentTimeMillis();
};

TEST_F(CabinetView, DraggingSetsPositionSidewaysAndDistanceDownwards)
{
    const struct
    {
        int mic;
        juce::Point<float> by;
        int position; // -1: not looked at
        int distance;
    } cases[] = {
        { 0, { -1000.0f, 0.0f }, 100, -1 }, // left microphone to the far left
        { 0, { 1000.0f, 0.0f }, 0, -1 },    // ... to the speaker's centre
        { 1, { 1000.0f, 0.0f }, 100, -1 },  // right microphone mirrored
        { 1, { -1000.0f, 0.0f }, 0, -1 },
        { 0, { 0.0f, -1000.0f }, -1, 0 }, // to the top: nearest
        { 0, { 0.0f, 1000.0f }, -1, 100 },
        { 1, { 0.0f, 1000.0f }, -1, 100 },
    };
    for (const auto& c : cases)
    {
        drag(c.mic, c.by);
        if (c.position >= 0)
        {
            EXPECT_EQ(stage->getPosition(c.mic), c.position) << "mic " << c.mic << " by " << c.by.toString();
        }
        if (c.distance >= 0)
        {
            EXPECT_EQ(stage->getDistance(c.mic), c.distance) << "mic " << c.mic << " by " << c.by.toString();
        }
        // The picture's centre stays in its drag area.
        const auto centre = mic(c.mic).getBounds().getCentre();
        EXPECT_TRUE(pane(c.mic).getDragArea().expanded(1).contains(centre)) << centre.toString();
    }
    // The other listeners (the processor) heard each change the drags made.
    ASSERT_FALSE(recorder.positions.empty());
    EXPECT_EQ(recorder.positions.back(), std::make_pair(1, 0));
    EXPECT_EQ(recorder.distances.back(), std::make_pair(1, 100));
}

TEST_F(CabinetView, PictureGrowsWithDistanceFromFiveSixthsToFullSize)
{
    for (const auto& [by, distance, scale] :
        { std::tuple { -1000.0f, 0, 1.0f / 1.2f }, std::tuple { 1000.0f, 100, 1.0f } })
    {
        drag(0, { 0.0f, by });
        ASSERT_EQ(stage->getDistance(0), distance);
        paintMic(0);
        const auto& m = mic(0);
        EXPECT_NEAR(m.getRenderedScale(), scale, 1.0e-6f);
        const auto fit = std::min(static_cast<float>(m.getHeight()) / 134.0f,
            static_cast<float>(m.getWidth()) / static_cast<float>(view->getImages().getStripWidth()));
        EXPECT_EQ(m.getRenderedPicture().getHeight(), juce::roundToInt(134.0f * fit * scale));
    }
}

TEST_F(CabinetView, EachKeyShowsItsOwnFrameOfTheStrip)
{
    for (const int key : { 7, 0, 15, 5 })
    {
        stage->setMic(0, key, nullptr);
        settle();
        paintMic(0);
        const auto& m = mic(0);
        ASSERT_EQ(m.getRenderedKey(), key);
        const auto& shown = m.getRenderedPicture();
        ASSERT_TRUE(shown.isValid());
        // The picture is that frame resampled, and no other frame.
        for (const int other : { 7, 0, 15, 5 })
        {
            const auto expected = resampleImage(view->getImages().getFrame(other), shown.getWidth(), shown.getHeight());
            int differing = 0;
            for (int y = 0; y < shown.getHeight(); ++y)
                for (int x = 0; x < shown.getWidth(); ++x)
                    differing += shown.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
            if (other == key)
                EXPECT_EQ(differing, 0) << "key " << key;
            else
                EXPECT_GT(differing, 0) << "key " << key << " looks like frame " << other;
        }
    }
    // A key outside the strip shows nothing.
    stage->setMic(0, 16, nullptr); // not in this set: refused, the picture stays
    settle();
    EXPECT_EQ(stage->getMicKey(0), 5);
}

TEST_F(CabinetView, AutomationMovesThePictureWithoutWritingBack)
{
    const auto before = mic(0).getPosition();
    recorder.positions.clear();
    // As the processor passes a host change on: it leaves itself out of the notices.
    stage->setPosition(0, 80, &recorder);
    settle();

    const auto& area = pane(0).getMicArea();
    const auto mw = mic(0).getWidth();
    EXPECT_EQ(mic(0).getX(), juce::roundToInt(area.getX() + (area.getWidth() - mw) * (1.0 - 0.8)));
    EXPECT_NE(mic(0).getPosition(), before);
    EXPECT_DOUBLE_EQ(pane(0).getPositionFraction(), 0.8);
    // The view wrote nothing back into the stage (whose listeners would have heard it).
    EXPECT_TRUE(recorder.positions.empty());
    EXPECT_EQ(stage->getPosition(0), 80);
}

TEST_F(CabinetView, ResizingKeepsEveryPictureInItsAreaAtItsValues)
{
    stage->setPosition(0, 30, &recorder);
    stage->setDistance(0, 70, &recorder);
    stage->setPosition(1, 90, &recorder);
    stage->setDistance(1, 10, &recorder);
    settle();
    for (const auto& size : { juce::Point<int>(343, 144), juce::Point<int>(572, 244), juce::Point<int>(120, 60),
             juce::Point<int>(viewWidth, viewHeight) })
    {
        view->setSize(size.x, size.y);
        // Inside at once, placed from the values once the posted placement ran.
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(pane(i).getMicArea().contains(mic(i).getBounds()))
                << size.toString() << " mic " << i << " " << mic(i).getBounds().toString();
        settle();
        for (int i = 0; i < 2; ++i)
        {
            const auto& area = pane(i).getMicArea();
            const auto& m = mic(i);
            const auto travel = static_cast<double>(area.getWidth() - m.getWidth());
            const auto p = stage->getPosition(i) / 100.0;
            const auto d = stage->getDistance(i) / 100.0;
            const auto x = i == 0 ? juce::roundToInt(area.getX() + travel - travel * p)
                                  : juce::roundToInt(area.getX() + travel * p);
            EXPECT_EQ(m.getX(), x) << size.toString() << " mic " << i;
            EXPECT_EQ(m.getY(), juce::roundToInt(area.getY() + (area.getHeight() - m.getHeight()) * d));
            EXPECT_TRUE(area.contains(m.getBounds()));
        }
    }
}

TEST_F(CabinetView, PanesListenWhileTheyLive)
{
    auto listeners = stage->getListeners();
    EXPECT_EQ(listeners.size(), 3u);
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(std::find(listeners.begin(), listeners.end(), view->getPane(i)), listeners.end());
    view.reset();
    EXPECT_EQ(stage->getListeners(), std::vector<IrCabFilter::Listener*> { &recorder });
}

TEST_F(CabinetView, OpaqueViewFitsTheSpeakerIntoEachPane)
{
    view->setOpaque(true);
    view->setSize(500, 220);
    // Half the width or the height, less 20, whichever is smaller: 200; the picture keeps its shape.
    const auto& copy = view->getSpeakerCopy();
    EXPECT_EQ(copy.getWidth(), 200);
    EXPECT_EQ(copy.getHeight(), static_cast<int>(200.0 * 159.0 / 183.0));
    const auto speaker = pane(0).getSpeakerArea();
    EXPECT_EQ(speaker.getWidth(), copy.getWidth());
    EXPECT_LE(speaker.getY(), speaker.getX());
    EXPECT_EQ(mic(0).getWidth(), copy.getWidth() / 4);
    EXPECT_EQ(mic(0).getHeight(), 2 * (copy.getWidth() / 4));
}
} // namespace
