/*
 * Gives the render tests a component that witnesses how a render manager treats its renderers.
 * Callbacks arrive on the drawing thread and go through a common check that logs the call and
 * stores violations as text, while the test thread polls atomic counters and fetches copies of the
 * lists. Nothing fails by itself: a test has to read the faults and report them.
 */
#pragma once

#include "look/IRenderer.h"
#include "look/RenderManager.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <nanovg.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace obx::test
{
// A renderer that records the calls it gets and checks each one: contextCreated before any
// render, renders only between contextCreated and contextClosing, one contextClosing per
// contextCreated, the manager's OpenGL context current on the calling thread, and contextCreated
// and render never on the message thread. It fills its whole scissor with its colour.
class RecordingRenderer
    : public juce::Component
    , public cmn::IRenderer
{
public:
    enum class Call
    {
        created,
        render,
        closing
    };

    explicit RecordingRenderer(
        juce::Colour colourToFill = juce::Colours::transparentBlack, cmn::RenderManager* removeOnDestruction = nullptr)
        : colour(colourToFill), manager(removeOnDestruction)
    {
        // Together with the empty paint below this keeps software painting out of the area, so the
        // OpenGL output stays visible there.
        setOpaque(true);
    }

    ~RecordingRenderer() override
    {
        // Must happen in the destructor's body, while the mutex and the lists still exist, because
        // a frame may be calling this object until the removal returns. Without a manager here,
        // somebody else has to unregister it.
        if (manager != nullptr)
            manager->removeRenderer(this);
    }

    // From now on any call is a fault: the manager said it removed this renderer.
    void markRemoved() { removed = true; }

    void paint(juce::Graphics&) override {}

    void contextCreated(cmn::RenderContext& context) override
    {
        note(context, Call::created);
        if (live)
            fault("contextCreated while created");
        live = true;
        ++creates;
    }

    void render(cmn::RenderContext& context, const juce::Rectangle<int>&) override
    {
        note(context, Call::render);
        if (! live)
            fault("render outside contextCreated .. contextClosing");
        {
            // The mutex is not recursive, and note and fault lock it themselves, so this lock
            // covers just the transform.
            const std::lock_guard<std::mutex> lock(mutex);
            nvgCurrentTransform(context.nvg, lastTransform.data());
        }
        if (! colour.isTransparent())
        {
            nvgBeginPath(context.nvg);
            // Spans -1000 to 3000 on both axes, far past the component, and leaves the clipping to
            // the scissor the manager set.
            nvgRect(context.nvg, -1000.0f, -1000.0f, 4000.0f, 4000.0f);
            nvgFillColor(context.nvg,
                nvgRGBAf(colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha()));
            nvgFill(context.nvg);
        }
        // Counted last, so a test that sees the number rise can rely on the transform of that
        // frame being stored.
        ++renders;
    }

    void contextClosing(cmn::RenderContext& context) override
    {
        note(context, Call::closing);
        if (! live)
            fault("contextClosing without contextCreated");
        live = false;
        ++closings;
    }

    std::vector<std::string> getFaults() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return faults;
    }

    std::vector<Call> getCalls() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    std::array<float, 6> getLastTransform() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lastTransform;
    }

    std::atomic<int> creates { 0 };
    std::atomic<int> renders { 0 };
    std::atomic<int> closings { 0 };

private:
    void note(cmn::RenderContext& context, Call call)
    {
        if (removed)
            fault("called after its removal returned");
        // The current context is a property of the calling thread, so this has to be asked here,
        // inside the callback.
        if (context.openGLContext == nullptr || juce::OpenGLContext::getCurrentContext() != context.openGLContext)
            fault("called without the manager's context current");
        // Closing is exempt and may come on either thread.
        if (call != Call::closing && juce::MessageManager::getInstance()->isThisTheMessageThread())
            fault("created or drawn on the message thread");
        const std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }

    void fault(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        faults.push_back(text);
    }

    const juce::Colour colour;
    cmn::RenderManager* const manager;
    // Set by the test and read in callbacks, hence atomic.
    std::atomic<bool> removed { false };
    std::atomic<bool> live { false };
    mutable std::mutex mutex;
    std::vector<Call> calls;
    std::vector<std::string> faults;
    std::array<float, 6> lastTransform {};
};
}
