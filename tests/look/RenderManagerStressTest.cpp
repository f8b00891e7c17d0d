// The message thread adds, hides, removes and deletes renderers (recording ones and level faders
// with textured bars) and detaches and re-attaches the manager while unpaced frames run. Built
// and run under AddressSanitizer as well: a renderer touched after its removal or deletion, or a
// draw list outliving the array's storage, shows up there.
#include <gtest/gtest.h>

#include "RecordingRenderer.h"
#include "editor/LevelFader.h"
#include "look/NvgImageFill.h"
#include "look/RenderManager.h"
#include "support/MessagePump.h"
#include "support/RenderHarness.h"

#include <chrono>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
using obx::test::RecordingRenderer;

// Members die in reverse order: faders and renderers first, while the manager they point to still
// exists, then the manager, and the window it was attached to last. Reordering them breaks this.
struct Fixture
{
    obx::test::HarnessWindow window { { 40, 40, 400, 240 }, juce::Colour(0xff303030) };
    cmn::RenderManager manager;
    LevelMeasurer::Ptr measurer { new LevelMeasurer(-96.0f) };
    std::vector<std::unique_ptr<RecordingRenderer>> renderers;
    std::vector<std::unique_ptr<RecordingRenderer>> removed;
    std::vector<std::unique_ptr<cmn::LevelFader>> faders;
    // The fixed seed repeats the same sequence of choices. How many steps fit into the time, and
    // which frame they meet, still differs between runs.
    juce::Random random { 0x5eed };
    int faults = 0;

    juce::Rectangle<int> somewhere()
    {
        // Positions reach 359 by 199 and sizes 8 to 47, so a renderer may stick out of the 400 by
        // 240 window by a few pixels and get clipped.
        return { random.nextInt(360), random.nextInt(200), 8 + random.nextInt(40), 8 + random.nextInt(40) };
    }

    void check(const RecordingRenderer& renderer)
    {
        for (const auto& fault : renderer.getFaults())
        {
            ADD_FAILURE() << fault;
            // Counted besides being reported, because the main loop ends at the first fault.
            ++faults;
        }
    }

    void addRenderer()
    {
        // Half of them remove themselves in their destructor, as renderers must.
        auto renderer = std::make_unique<RecordingRenderer>(
            juce::Colour(random.nextInt()).withAlpha(1.0f), random.nextBool() ? &manager : nullptr);
        renderer->setBounds(somewhere());
        // Registered before it has a parent, so the manager meets a component that is not inside
        // the window yet and has to notice when it arrives.
        manager.addRenderer(renderer.get());
        window.addAndMakeVisible(*renderer);
        renderers.push_back(std::move(renderer));
    }

    void addFader()
    {
        auto fader = std::make_unique<cmn::LevelFader>(&manager);
        // Keeps the random position but replaces the random size.
        fader->setBounds(somewhere().withSize(120, 24));
        fader->setMeasurer(measurer);
        window.addAndMakeVisible(*fader);
        faders.push_back(std::move(fader));
    }

    template <typename Item>
    std::unique_ptr<Item> takeRandom(std::vector<std::unique_ptr<Item>>& items)
    {
        // The list must not be empty, since nextInt needs a positive limit; callers check this
        // first. Ownership goes to the caller and the emptied slot is erased.
        const auto index = static_cast<size_t>(random.nextInt(static_cast<int>(items.size())));
        auto item = std::move(items[index]);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
        return item;
    }

    void step()
    {
        // One change a step, from ten equally likely numbers. Adding renderers has two of them, so
        // the lists tend to be filled while the other cases take items out again.
        switch (random.nextInt(10))
        {
            case 0:
            case 1: addRenderer(); break;
            case 2: addFader(); break;
            case 3:
                if (! renderers.empty())
                {
                    auto& renderer = renderers[static_cast<size_t>(random.nextInt(static_cast<int>(renderers.size())))];
                    renderer->setVisible(! renderer->isVisible());
                }
                break;
            case 4:
                if (! renderers.empty())
                {
                    auto renderer = takeRandom(renderers);
                    manager.removeRenderer(renderer.get());
                    renderer->markRemoved();
                    // Kept alive after the removal, so a late call is recorded as a fault in a
                    // valid object. The default case fetches it later, checks it and lets it go.
                    removed.push_back(std::move(renderer));
                }
                break;
            case 5:
                if (! renderers.empty())
                {
                    // Deleted while registered: its destructor, or the deletion notice, unregisters.
                    auto renderer = takeRandom(renderers);
                    // Read before the deletion, which takes the recorded faults with it.
                    check(*renderer);
                    renderer.reset();
                }
                break;
            case 6:
                // Deletes a fader whose bars may be in the frame being drawn, with no detach
                // before it.
                if (! faders.empty())
                    takeRandom(faders).reset();
                break;
            case 7:
                // One in four of one in ten, so about every fortieth step restarts the context.
                // The registered renderers stay and must be created anew.
                if (random.nextInt(4) == 0)
                {
                    manager.detach();
                    manager.attachTo(&window);
                }
                break;
            case 8:
                // Changes the size under a running frame, to widths of 60 to 179 and heights of 20
                // to 39.
                if (! faders.empty())
                    faders[static_cast<size_t>(random.nextInt(static_cast<int>(faders.size())))]->setSize(
                        60 + random.nextInt(120), 20 + random.nextInt(20));
                break;
            // Reached for 9 alone. The item taken out is destroyed at the end of the block.
            default:
                if (! removed.empty())
                {
                    auto renderer = takeRandom(removed);
                    check(*renderer);
                }
                break;
        }
    }
};
}

TEST(RenderManagerStress, ChangesOnTheMessageThreadWhileUnpacedFramesRun)
{
    // The counters are not tied to one manager, so differences are compared. The block below must
    // end before the second reading, for its destructors still count.
    const auto texturesBefore = cmn::getNvgImageCounts();
    {
        Fixture f;
        f.manager.setFrameInterval(0);
        // Stays registered through the whole run and shows that frames keep coming while
        // everything around it changes.
        RecordingRenderer frames(juce::Colours::white);
        frames.setBounds(0, 0, 4, 4);
        f.window.addAndMakeVisible(frames);
        f.manager.addRenderer(&frames);
        f.manager.attachTo(&f.window);
        ASSERT_TRUE(obx::test::pumpUntil([&] { return frames.renders.load() > 2; }, 20000));

        // Two channels measured, so every fader's timer makes two bars.
        juce::AudioBuffer<float> block(2, 64);
        // A new AudioBuffer is not zeroed, so the other samples would be arbitrary.
        block.clear();
        block.setSample(0, 0, 0.7f);
        block.setSample(1, 0, 0.3f);

        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        int steps = 0;
        while (std::chrono::steady_clock::now() < end && f.faults == 0)
        {
            f.measurer->measure(block, 64);
            f.step();
            ++steps;
            // Pumping just every fourth step lets several changes pile up before any message is
            // delivered. Every sixteenth step adds up to 19 ms more, in which timers can fire.
            if (steps % 4 == 0)
                obx::test::pumpMessages();
            if (steps % 16 == 0)
                obx::test::pumpMessagesFor(f.random.nextInt(20));
        }
        RecordProperty("steps", steps);
        RecordProperty("frames", frames.renders.load());
        EXPECT_GT(frames.renders.load(), 10);

        // Frames stop here, so the lists checked next are final.
        f.manager.detach();
        for (auto& renderer : f.renderers)
            f.check(*renderer);
        for (auto& renderer : f.removed)
            f.check(*renderer);
        f.check(frames);
        f.faders.clear();
        f.renderers.clear();
        // It was built without a manager pointer and dies before the fixture, so it has to be
        // unregistered by hand.
        f.manager.removeRenderer(&frames);
    }
    const auto texturesAfter = cmn::getNvgImageCounts();
    // Without this, the equality below would also hold for a run that made no texture at all.
    EXPECT_GT(texturesAfter.created, texturesBefore.created);
    EXPECT_EQ(texturesAfter.created - texturesBefore.created, texturesAfter.deleted - texturesBefore.deleted)
        << "every texture was deleted explicitly";
    EXPECT_EQ(texturesAfter.deletedWithoutContext, texturesBefore.deletedWithoutContext)
        << "every texture was deleted with the context current";

#if defined(__SANITIZE_ADDRESS__)
    // Leaks are looked for now, while Mesa's driver is still loaded: at exit it is gone, and the
    // frames of its allocations could no longer be named (nor suppressed as Mesa's).
    __lsan_do_leak_check();
#endif
}
