/*
 * Compares roundPathCorners, which changes a path in place, with JUCE's
 * createPathWithRoundedCorners, which returns a new one. Point lists become open paths, both
 * results are flattened into plain elements, and these are matched one by one. The shapes cover
 * short segments, repeated points and a path with no corner at all, each with and without a second
 * sub-path.
 */
#include <gtest/gtest.h>

#include "look/PathCorners.h"

#include <vector>

namespace
{
struct Element
{
    int type;
    float x1, y1, x2, y2;
};

std::vector<Element> elementsOf(const juce::Path& path)
{
    std::vector<Element> elements;
    for (juce::Path::Iterator it(path); it.next();)
    {
        // The iterator sets the second point for curves, so for starts and lines it is replaced by
        // zero; otherwise leftover values would be compared.
        const bool quadratic = it.elementType == juce::Path::Iterator::quadraticTo;
        elements.push_back(
            { static_cast<int>(it.elementType), it.x1, it.y1, quadratic ? it.x2 : 0.0f, quadratic ? it.y2 : 0.0f });
    }
    return elements;
}

// Needs at least one point. n points give n elements, one start and n - 1 lines, which is the
// count later handed to roundPathCorners.
juce::Path polyline(const std::vector<juce::Point<float>>& points)
{
    juce::Path path;
    path.startNewSubPath(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}
}

// The spectrum's curves and histories are polylines; their rounding must be JUCE's own.
TEST(PathCorners, PolylinesRoundExactlyAsJuceRoundsThem)
{
    const std::vector<std::vector<juce::Point<float>>> shapes = {
        { { 0, 100 }, { 0, 40 }, { 10, 42 }, { 11, 5 }, { 40, 60 }, { 300, 61 }, { 300, 100 } },
        { { 5, 5 }, { 6, 5 }, { 6, 6 }, { 6, 6 }, { 100, 6 } },
        { { 0, 0 }, { 50, 0 } },
        { { 0, 0 }, { 10, 10 }, { 20, 0 } },
        { { 0, 0 }, { 0, 0 }, { 10, 0 }, { 10, 0 }, { 10, 0 }, { 10, 10 } },
    };
    // The largest radius exceeds the one unit segments many times over, so the limit set by the
    // segment length is tested too.
    for (const float radius : { 1.0f, 2.0f, 8.0f })
    {
        for (size_t s = 0; s < shapes.size(); ++s)
        {
            auto path = polyline(shapes[s]);
            // The count passed below still covers just the first sub-path: the fourth shape has 4
            // points but 7 elements here. The second sub-path must come out rounded all the same.
            auto twoSubPaths = path;
            twoSubPaths.startNewSubPath(400, 0);
            twoSubPaths.lineTo(420, 30);
            twoSubPaths.lineTo(440, 0);
            for (auto* original : { &path, &twoSubPaths })
            {
                const auto expected = elementsOf(original->createPathWithRoundedCorners(radius));
                auto rounded = *original;
                roundPathCorners(rounded, radius, static_cast<int>(shapes[s].size()));
                const auto actual = elementsOf(rounded);
                // Stops before the loop, which indexes both lists by the same i.
                ASSERT_EQ(actual.size(), expected.size()) << "shape " << s << " radius " << radius;
                for (size_t i = 0; i < actual.size(); ++i)
                {
                    EXPECT_EQ(actual[i].type, expected[i].type) << "shape " << s << " element " << i;
                    EXPECT_FLOAT_EQ(actual[i].x1, expected[i].x1) << "shape " << s << " element " << i;
                    EXPECT_FLOAT_EQ(actual[i].y1, expected[i].y1) << "shape " << s << " element " << i;
                    EXPECT_FLOAT_EQ(actual[i].x2, expected[i].x2) << "shape " << s << " element " << i;
                    EXPECT_FLOAT_EQ(actual[i].y2, expected[i].y2) << "shape " << s << " element " << i;
                }
            }
        }
    }

    juce::Path empty;
    roundPathCorners(empty, 4.0f, 0);
    EXPECT_TRUE(empty.isEmpty());

    juce::Path withCurve;
    withCurve.startNewSubPath(0, 0);
    withCurve.quadraticTo(10, 10, 20, 0);
    withCurve.lineTo(40, 40);
    const auto expected = elementsOf(withCurve.createPathWithRoundedCorners(3.0f));
    // The count of 3 is in elements: start, curve and line. Just the number of resulting elements
    // is compared for a path with a curve.
    roundPathCorners(withCurve, 3.0f, 3);
    EXPECT_EQ(elementsOf(withCurve).size(), expected.size());
}
