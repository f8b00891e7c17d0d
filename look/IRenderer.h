#pragma once

#include <juce_opengl/juce_opengl.h>

struct NVGcontext;

namespace cmn
{
// What every renderer call gets: the manager's NanoVG context and its OpenGL context.
struct RenderContext
{
    NVGcontext* nvg = nullptr;
    juce::OpenGLContext* openGLContext = nullptr;
};

// A component that draws itself through NanoVG on the OpenGL thread. The render manager calls
// all three operations with the OpenGL context current, never on two threads at once.
class IRenderer
{
public:
    virtual ~IRenderer() = default;

    // The context became usable for this renderer: make NanoVG resources (images) here.
    virtual void contextCreated(RenderContext& context) = 0;
    // Draws in the component's own logical coordinates; the caller has saved, scissored and
    // transformed the NanoVG state.
    virtual void render(RenderContext& context, const juce::Rectangle<int>& clip) = 0;
    // Releases what contextCreated made.
    virtual void contextClosing(RenderContext& context) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(IRenderer)
};
}
