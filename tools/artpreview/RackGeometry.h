#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace obx::art
{
// One control of a rack view as tools/art/rack_geometry.txt places it: the pictures are drawn
// round these rectangles, and the editor's placement tables can be checked against them.
struct RackControl
{
    juce::String section;    // "amp", "cab" or "stomps"
    juce::String parameter;  // parameter id
    juce::String kind;       // knob, switch, lamp, choice, display, disabler
    std::vector<int> images; // image ids in image-index order
    int frameWidth = 0;
    int frameHeight = 0;
    juce::Rectangle<double> view;     // on the section's own photograph, fractions of its size
    juce::Rectangle<double> fullRack; // on the "Full rack" photograph
    juce::String tooltip;
    juce::String label;
};

struct RackGeometry
{
    std::vector<RackControl> controls;
    // Outside these (photograph pixels of 47 and 52) the lit photographs equal the plain ones.
    juce::Rectangle<int> ampGlow;
    juce::Rectangle<int> fullRackGlow;
};

// Reads the geometry file; an unreadable or malformed file gives an error text.
juce::String loadRackGeometry(const juce::File& file, RackGeometry& geometry);

// The geometry file of this source tree.
juce::File rackGeometryFile();

// A control's bounds in a panel of width x height: left and top edges rounded down, right and
// bottom edges rounded up, as the control panels place them.
juce::Rectangle<int> placeRelative(juce::Rectangle<double> relative, int width, int height);
}
