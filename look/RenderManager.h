#pragma once

#include "look/IRenderer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace cmn
{
// Owns the editor's OpenGL context and lets registered components that are also IRenderers draw
// themselves with NanoVG on the OpenGL thread: every frame clears to the background colour and
// gives each enabled component its own scissored, translated and scaled bracket. Software-painted
// components are composited over that output by the context.
//
// Threads: registration, removal, attach and detach on the message thread; frames and passes on
// the OpenGL thread (the context's closing on the thread that detaches it, with the context
// current). Lock order: registration lock (the array's own), then the state lock. contextClosing
// runs with both held, contextCreated and render with neither. Renderers are created and drawn
// only by frame passes, which run while the context holds the message-manager lock (the manager
// only ever triggers frames that repaint components): their code never runs beside the message
// thread.
class RenderManager
    : public juce::ComponentListener
    , public juce::OpenGLRenderer
{
public:
    using ContextCreatedCallback = std::function<void(RenderContext&)>;

    // About 60 frames a second at most while repainting continuously.
    static constexpr int defaultFrameIntervalMs = 17;

    explicit RenderManager(ContextCreatedCallback onContextCreated = {});
    ~RenderManager() override;

    // Ignored unless the component is an IRenderer and not registered yet.
    void addRenderer(juce::Component* component);
    // Returns once no pass can touch the component any more; it never sleeps and waits only for
    // a pass that is already drawing or creating. A renderer removed while created gets no
    // contextClosing: it hands its images over with releaseImageLater.
    void removeRenderer(juce::Component* component);

    void attachTo(juce::Component* target);
    void detach();

    void enableContinuousRepainting();
    void enableComponentPainting();
    // The pacing of continuous repainting; 0 lets every frame trigger the next one at once.
    void setFrameInterval(int intervalMs);
    // With this on, a paced frame is drawn only when something asked for one since the last
    // frame: requestFrame, a new renderer or an attach. The software layer's own repaints still
    // draw at once. An idle view then costs no frames, and the message-manager lock each frame
    // holds is taken only when there is something to show.
    void setFramesOnlyWhenRequested(bool onlyWhenRequested);
    // Any thread: the next paced frame draws.
    void requestFrame() noexcept { framePending = true; }

    bool isAttached() const noexcept { return attached.load() != nullptr; }
    bool isInsideAttachedComponent(juce::Component* component) const;
    void repaintRenderers();
    int indexOfRenderer(juce::Component* component) const;

    // A NanoVG image of the live context whose renderer was removed before its contextClosing:
    // the next pass, or the context's closing, deletes it. Message thread, right after the
    // renderer's removal.
    void releaseImageLater(int image);

    bool isContextLive() const noexcept { return contextLive.load(); }
    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }

    // The smallest whole-pixel rectangle holding a logical area drawn at a rendering scale.
    static juce::Rectangle<int> toPixelRectangle(juce::Rectangle<float> area, float scale);

    // juce::OpenGLRenderer
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // juce::ComponentListener
    void componentVisibilityChanged(juce::Component& component) override;
    void componentParentHierarchyChanged(juce::Component& component) override;
    void componentBeingDeleted(juce::Component& component) override;

protected:
    // The NanoVG context for a new OpenGL context, null on failure.
    virtual NVGcontext* createNanoVg();
    // Draws the pass's draw list: each renderer in its own saved, scissored, transformed bracket.
    virtual void drawRenderers(RenderContext& context, juce::Rectangle<int> viewport);

private:
    struct Entry
    {
        juce::Component* component = nullptr;
        IRenderer* renderer = nullptr;
        int32_t state = 0;
        int32_t enabled = 1;
    };

    // Copies, so that the array may grow or shrink while a pass draws outside the locks.
    struct DrawItem
    {
        juce::Component* component;
        IRenderer* renderer;
    };

    class PacingTimer;

    int indexOfLocked(const juce::Component* component) const;
    void unregister(juce::Component& component);
    void updateEnabledFromHierarchy(juce::Component& component);
    void processRenderers(bool closing, bool draw, juce::Rectangle<int> viewport = {});
    void deleteReleasedImages();
    void updatePacing();
    void triggerFrame();
    void triggerPacedFrame();

    NVGcontext* nvg = nullptr;
    ContextCreatedCallback contextCreatedCallback;
    juce::OpenGLContext openGLContext;
    std::atomic<bool> contextLive { false };
    std::atomic<juce::Component*> attached { nullptr };
    juce::CriticalSection stateLock;
    juce::Array<Entry, juce::CriticalSection> entries;
    const juce::Colour backgroundColour { 0xff555555 };

    // Passes that run renderer calls outside the locks; removal waits for the one in flight.
    std::mutex passMutex;
    std::condition_variable passFinished;
    uint64_t passesStarted = 0;
    uint64_t passesFinished = 0;

    // Reused by every pass, so steady frames allocate nothing.
    std::vector<DrawItem> drawItems;
    std::vector<IRenderer*> createItems;

    std::mutex releasedLock;
    std::vector<int> releasedImages;

    std::unique_ptr<PacingTimer> pacingTimer;
    std::atomic<bool> continuousRepainting { false };
    std::atomic<int> frameIntervalMs { defaultFrameIntervalMs };
    std::atomic<bool> framesOnlyWhenRequested { false };
    std::atomic<bool> framePending { true };

    JUCE_DECLARE_NON_COPYABLE(RenderManager)
};
}
