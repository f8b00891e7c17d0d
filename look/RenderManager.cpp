#include "look/RenderManager.h"

#include "look/NanoVgGl3.h"
#include "look/NvgImageFill.h"

#include <nanovg.h>

#include <cmath>
#include <limits>

namespace cmn
{
using namespace juce::gl;

// Triggers the paced frames on the message thread; the render thread itself never sleeps.
class RenderManager::PacingTimer : public juce::Timer
{
public:
    explicit PacingTimer(RenderManager& ownerToUse) : owner(ownerToUse) {}
    void timerCallback() override { owner.triggerPacedFrame(); }

private:
    RenderManager& owner;
};

RenderManager::RenderManager(ContextCreatedCallback onContextCreated)
    : contextCreatedCallback(std::move(onContextCreated)), pacingTimer(std::make_unique<PacingTimer>(*this))
{
    // RGBA 8 bits each, depth 16, stencil 8 (NanoVG fills through it); no accumulation buffer and
    // no multisampling, as the format's defaults have it.
    openGLContext.setPixelFormat(juce::OpenGLPixelFormat(8, 8, 16, 8));
    openGLContext.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
    enableContinuousRepainting();
    enableComponentPainting();
}

RenderManager::~RenderManager()
{
    detach();
    pacingTimer->stopTimer();
    const juce::ScopedLock registrationLock(entries.getLock());
    for (auto& entry : entries)
        if (entry.component != nullptr)
            entry.component->removeComponentListener(this);
    entries.clear();
}

NVGcontext* RenderManager::createNanoVg()
{
    return nanovg::createGL3();
}

juce::Rectangle<int> RenderManager::toPixelRectangle(juce::Rectangle<float> area, float scale)
{
    const auto saturate = [](double v) {
        return static_cast<int>(juce::jlimit(static_cast<double>(std::numeric_limits<int>::min()),
            static_cast<double>(std::numeric_limits<int>::max()), v));
    };
    const double s = scale;
    const int left = saturate(std::floor(area.getX() * s));
    const int top = saturate(std::floor(area.getY() * s));
    const int right = saturate(std::ceil(static_cast<double>(area.getRight()) * s));
    const int bottom = saturate(std::ceil(static_cast<double>(area.getBottom()) * s));
    return juce::Rectangle<int>::leftTopRightBottom(left, top, right, bottom);
}

//==============================================================================
int RenderManager::indexOfLocked(const juce::Component* component) const
{
    if (component == nullptr)
        return -1;
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference(i).component == component)
            return i;
    return -1;
}

int RenderManager::indexOfRenderer(juce::Component* component) const
{
    const juce::ScopedLock registrationLock(entries.getLock());
    return indexOfLocked(component);
}

void RenderManager::addRenderer(juce::Component* component)
{
    auto* renderer = dynamic_cast<IRenderer*>(component);
    if (renderer == nullptr)
        return;

    auto* target = attached.load();
    {
        const juce::ScopedLock registrationLock(entries.getLock());
        if (indexOfLocked(component) >= 0)
            return;
        // While attached, the hierarchy decides at once, so a component outside the attached one
        // is never drawn; while detached, attachTo decides.
        const int enabled = target == nullptr || target->isParentOf(component) ? 1 : 0;
        entries.add({ component, renderer, 0, enabled });
    }
    // Listened to for as long as it is registered, attached or not: a registered component
    // deleted while the manager is detached must leave the array too.
    component->addComponentListener(this);
    requestFrame();
}

void RenderManager::removeRenderer(juce::Component* component)
{
    if (component == nullptr || indexOfRenderer(component) < 0)
        return;
    component->removeComponentListener(this);
    unregister(*component);
}

void RenderManager::componentBeingDeleted(juce::Component& component)
{
    component.removeComponentListener(this);
    unregister(component);
}

void RenderManager::unregister(juce::Component& component)
{
    // Disabled under the state lock, no later pass puts the entry on a list; a pass already
    // outside the locks may still be calling it, and that pass alone is waited for.
    bool passInFlight = false;
    uint64_t passToFinish = 0;
    {
        const juce::ScopedLock registrationLock(entries.getLock());
        const int index = indexOfLocked(&component);
        if (index < 0)
            return;
        const juce::ScopedLock lock(stateLock);
        entries.getReference(index).enabled = 0;
        const std::lock_guard<std::mutex> passes(passMutex);
        passInFlight = passesStarted != passesFinished;
        passToFinish = passesStarted;
    }

    if (passInFlight)
    {
        std::unique_lock<std::mutex> passes(passMutex);
        passFinished.wait(passes, [&] { return passesFinished >= passToFinish; });
    }

    const juce::ScopedLock registrationLock(entries.getLock());
    const int index = indexOfLocked(&component);
    if (index < 0)
        return;
    const juce::ScopedLock lock(stateLock);
    entries.getReference(index).component = nullptr;
    entries.remove(index);
}

void RenderManager::releaseImageLater(int image)
{
    if (image < 0 || ! contextLive.load())
        return;
    {
        const std::lock_guard<std::mutex> lock(releasedLock);
        releasedImages.push_back(image);
    }
    openGLContext.triggerRepaint();
}

//==============================================================================
void RenderManager::attachTo(juce::Component* target)
{
    auto* current = attached.load();
    if (current == target)
        return;
    if (current != nullptr)
        detach();
    if (target == nullptr)
        return;

    attached = target;
    {
        // Flags first: the context may start creating renderers as soon as it is attached.
        const juce::ScopedLock registrationLock(entries.getLock());
        const juce::ScopedLock lock(stateLock);
        for (auto& entry : entries)
            if (entry.component != nullptr)
                entry.enabled = target->isParentOf(entry.component) ? 1 : 0;
    }
    openGLContext.setRenderer(this);
    openGLContext.attachTo(*target);
    requestFrame();
    updatePacing();
}

void RenderManager::detach()
{
    if (attached.load() == nullptr)
        return;

    {
        const juce::ScopedLock registrationLock(entries.getLock());
        const juce::ScopedLock lock(stateLock);
        for (auto& entry : entries)
            if (entry.component != nullptr)
                entry.enabled = 0;
    }
    pacingTimer->stopTimer();
    // The context's shutdown runs the closing pass, which takes both locks: none may be held here.
    openGLContext.detach();
    openGLContext.setRenderer(nullptr);
    attached = nullptr;
}

void RenderManager::componentVisibilityChanged(juce::Component& component)
{
    updateEnabledFromHierarchy(component);
}

void RenderManager::componentParentHierarchyChanged(juce::Component& component)
{
    updateEnabledFromHierarchy(component);
}

void RenderManager::updateEnabledFromHierarchy(juce::Component& component)
{
    const juce::ScopedLock registrationLock(entries.getLock());
    const int index = indexOfLocked(&component);
    if (index < 0)
        return;
    auto* target = attached.load();
    const juce::ScopedLock lock(stateLock);
    entries.getReference(index).enabled
        = target != nullptr && target->isParentOf(&component) && component.isVisible() ? 1 : 0;
    requestFrame();
}

bool RenderManager::isInsideAttachedComponent(juce::Component* component) const
{
    auto* target = attached.load();
    return target != nullptr && component != nullptr && target->isParentOf(component);
}

void RenderManager::repaintRenderers()
{
    const juce::ScopedLock registrationLock(entries.getLock());
    const juce::ScopedLock lock(stateLock);
    for (auto& entry : entries)
        if (entry.component != nullptr)
            entry.component->repaint();
}

//==============================================================================
void RenderManager::enableContinuousRepainting()
{
    continuousRepainting = true;
    updatePacing();
}

void RenderManager::enableComponentPainting()
{
    openGLContext.setComponentPaintingEnabled(true);
}

void RenderManager::setFrameInterval(int intervalMs)
{
    frameIntervalMs = juce::jmax(0, intervalMs);
    updatePacing();
}

void RenderManager::setFramesOnlyWhenRequested(bool onlyWhenRequested)
{
    framesOnlyWhenRequested = onlyWhenRequested;
    requestFrame();
    updatePacing();
}

void RenderManager::updatePacing()
{
    if (! continuousRepainting || attached.load() == nullptr)
    {
        pacingTimer->stopTimer();
        return;
    }
    // Requests come from any thread and only set a flag, so on request a tick always looks for them.
    if (const int interval = frameIntervalMs.load(); interval > 0 || framesOnlyWhenRequested.load())
    {
        pacingTimer->startTimer(juce::jmax(1, interval));
    }
    else
    {
        pacingTimer->stopTimer();
        triggerPacedFrame();
    }
}

void RenderManager::triggerPacedFrame()
{
    // A request stands until a frame has drawn: frames triggered before the context is up are lost.
    if (framePending.load() || ! framesOnlyWhenRequested.load())
        triggerFrame();
}

void RenderManager::triggerFrame()
{
    // A triggered frame also repaints components, so the context holds the message-manager lock
    // while it draws: the renderers' geometry cannot change under the pass.
    openGLContext.triggerRepaint();
}

//==============================================================================
void RenderManager::newOpenGLContextCreated()
{
    contextLive = true;
    nvg = createNanoVg();
    if (nvg == nullptr)
        return;
    RenderContext context { nvg, &openGLContext };
    if (contextCreatedCallback)
        contextCreatedCallback(context);
    // The renderers are created by the first frame's pass instead of here: the context calls this
    // before it takes the message-manager lock, and a renderer's own code must never run beside
    // the message thread, which may be destroying it.
}

void RenderManager::renderOpenGL()
{
    if (nvg == nullptr)
        return;

    auto* target = attached.load();
    const double scale = openGLContext.getRenderingScale();
    const auto viewport
        = target != nullptr ? (target->getLocalBounds() * scale).withZeroOrigin() : juce::Rectangle<int>();

    framePending = false;
    nvgBeginFrame(nvg, static_cast<float>(viewport.getWidth()), static_cast<float>(viewport.getHeight()),
        static_cast<float>(scale));
    const juce::ScopeGuard endFrame { [this] { nvgEndFrame(nvg); } };

    glViewport(viewport.getX(), viewport.getY(), viewport.getWidth(), viewport.getHeight());
    glClearColor(backgroundColour.getFloatRed(), backgroundColour.getFloatGreen(), backgroundColour.getFloatBlue(),
        backgroundColour.getFloatAlpha());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    processRenderers(false, true, viewport);

    if (continuousRepainting && frameIntervalMs.load() == 0 && ! framesOnlyWhenRequested.load())
        triggerFrame();
}

void RenderManager::openGLContextClosing()
{
    processRenderers(true, false);
    if (nvg != nullptr)
    {
        deleteReleasedImages();
        nanovg::deleteGL3(nvg);
    }
    nvg = nullptr;
    contextLive = false;
}

void RenderManager::deleteReleasedImages()
{
    const std::lock_guard<std::mutex> lock(releasedLock);
    for (const int image : releasedImages)
        deleteNvgImage(nvg, image);
    releasedImages.clear();
}

void RenderManager::processRenderers(bool closing, bool draw, juce::Rectangle<int> viewport)
{
    if (nvg == nullptr)
        return;

    deleteReleasedImages();
    RenderContext context { nvg, &openGLContext };
    drawItems.clear();
    createItems.clear();

    {
        const juce::ScopedLock registrationLock(entries.getLock());
        const juce::ScopedLock lock(stateLock);
        const auto count = static_cast<size_t>(entries.size());
        if (drawItems.capacity() < count)
            drawItems.reserve(count * 2);
        if (createItems.capacity() < count)
            createItems.reserve(count * 2);

        for (auto& entry : entries)
        {
            if (entry.component == nullptr)
                continue;
            const int target = closing ? 0 : entry.enabled;
            if (entry.state == 1 && target == 1)
            {
                if (draw)
                    drawItems.push_back({ entry.component, entry.renderer });
            }
            else if (entry.state == 1 && target == 0)
            {
                entry.renderer->contextClosing(context);
            }
            else if (entry.state == 0 && target == 1)
            {
                createItems.push_back(entry.renderer);
            }
            entry.state = target;
        }

        if (createItems.empty() && drawItems.empty())
            return;
        const std::lock_guard<std::mutex> passes(passMutex);
        ++passesStarted;
    }

    const juce::ScopeGuard passDone { [this] {
        {
            const std::lock_guard<std::mutex> passes(passMutex);
            ++passesFinished;
        }
        passFinished.notify_all();
    } };

    for (auto* renderer : createItems)
        renderer->contextCreated(context);
    // Renderers created now draw from the next frame on.
    if (! createItems.empty())
        requestFrame();
    if (! drawItems.empty())
        drawRenderers(context, viewport);
}

void RenderManager::drawRenderers(RenderContext& context, juce::Rectangle<int> viewport)
{
    auto* target = attached.load();
    if (target == nullptr)
        return;

    const auto scale = static_cast<float>(openGLContext.getRenderingScale());
    for (const auto& item : drawItems)
    {
        auto* component = item.component;
        const auto area = target->getLocalArea(component, component->getLocalBounds().toFloat());
        const auto pixels = toPixelRectangle(area, scale);
        const auto position = target->getLocalPoint(component, juce::Point<int>());
        const auto clip = pixels.getIntersection(viewport).translated(-position.x, -position.y);

        nvgSave(nvg);
        nvgScissor(nvg, static_cast<float>(pixels.getX()), static_cast<float>(pixels.getY()),
            static_cast<float>(pixels.getWidth()), static_cast<float>(pixels.getHeight()));
        // The component's own transform turns about the origin, which lands on the pixel
        // rectangle's whole-pixel corner; its translation is already in that corner.
        const auto m = component->getTransform();
        nvgTransform(nvg, m.mat00, m.mat10, m.mat01, m.mat11, static_cast<float>(pixels.getX()),
            static_cast<float>(pixels.getY()));
        nvgScale(nvg, scale, scale);
        item.renderer->render(context, clip);
        nvgRestore(nvg);
    }
}
}
