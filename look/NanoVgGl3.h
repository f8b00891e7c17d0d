#pragma once

struct NVGcontext;

namespace cmn::nanovg
{
// NanoVG's OpenGL 3 back end on JUCE's OpenGL entry points, with geometry anti-aliasing only (no
// stencil strokes, no debug checks): call with a JUCE OpenGL context current on this thread (its
// functions loaded). Null when the back end cannot start.
NVGcontext* createGL3();
void deleteGL3(NVGcontext* context);
}
