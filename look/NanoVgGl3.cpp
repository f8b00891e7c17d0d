// NanoVG's OpenGL 3 back end, compiled against the functions JUCE loads for its contexts rather
// than a system GL loader. Built without our warning flags: the back end is NanoVG's code.
#include "look/NanoVgGl3.h"

#include <juce_opengl/juce_opengl.h>

using namespace juce::gl;

#include "nanovg.h"
#define NANOVG_GL3_IMPLEMENTATION
#include "nanovg_gl.h"

namespace cmn::nanovg
{
NVGcontext* createGL3()
{
    return nvgCreateGL3(NVG_ANTIALIAS);
}

void deleteGL3(NVGcontext* context)
{
    if (context != nullptr)
        nvgDeleteGL3(context);
}
}
