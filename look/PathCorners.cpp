/*
 * Rounds the corners of a path in place. Paths of open line runs are rebuilt here in one pass that
 * holds each corner back until the point after it is known; anything else is handed to JUCE. The
 * result is built in a per-thread path and then swapped with the caller's.
 */
#include "look/PathCorners.h"

namespace
{
// A close marker counts as something other than a line, so closed shapes take the JUCE route too.
bool hasOnlyLines(const juce::Path& path)
{
    juce::Path::Iterator it(path);
    while (it.next())
        if (it.elementType != juce::Path::Iterator::startNewSubPath && it.elementType != juce::Path::Iterator::lineTo)
            return false;
    return true;
}

juce::Point<float> cutBack(juce::Point<float> corner, juce::Point<float> towards, float radius)
{
    // With radius 4 a segment of length 20 is cut by 0.2 of its length; one of length 6 would give
    // 0.67 and is held at 0.5, so the cuts from its two ends meet in the middle at most.
    const auto proportion = juce::jmin(0.5f, radius / corner.getDistanceFrom(towards));
    return corner + (towards - corner) * proportion;
}
}

void roundPathCorners(juce::Path& path, float radius, int numPoints)
{
    if (path.isEmpty())
        return;
    if (! hasOnlyLines(path))
    {
        path = path.createPathWithRoundedCorners(radius);
        return;
    }

    thread_local juce::Path rounded;
    rounded.clear();
    rounded.preallocateSpace(5 * juce::jmax(0, numPoints));

    juce::Point<float> previous, corner;
    bool hasCorner = false;
    // The last point of a sub-path has no following segment, so it is joined by a plain line and
    // stays sharp.
    const auto finishSubPath = [&] {
        if (hasCorner)
            rounded.lineTo(corner);
        hasCorner = false;
    };

    juce::Path::Iterator it(path);
    while (it.next())
    {
        const juce::Point<float> point { it.x1, it.y1 };
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
        {
            finishSubPath();
            rounded.startNewSubPath(point);
            previous = point;
        }
        else if (! hasCorner)
        {
            corner = point;
            hasCorner = true;
        }
        else
        {
            rounded.lineTo(cutBack(corner, previous, radius));
            // A corner followed by a segment of no length gets no curve, as in JUCE.
            if (point != corner)
                rounded.quadraticTo(corner, cutBack(corner, point, radius));
            // The original corner is kept, not the cut-back point, so the next cut is measured on
            // the full segment.
            previous = corner;
            corner = point;
        }
    }
    finishSubPath();
    // The caller's old storage lands in the per-thread path, where the next call reuses it.
    path.swapWithPath(rounded);
}
