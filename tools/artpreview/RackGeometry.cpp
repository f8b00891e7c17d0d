/*
 * Reads a text table of controls and glow rectangles into a RackGeometry, and turns a control's
 * fractional rectangle into whole pixels for a panel of a given size. Loading goes line by line
 * and stops at the first line it rejects. The result is an error text, and an empty one means
 * success.
 */
#include "RackGeometry.h"

namespace obx::art
{
namespace
{
// Empty tokens are dropped when a line is split, so an empty text is written as a lone - to keep
// the field count at 17.
juce::String textField(const juce::String& token)
{
    return token == "-" ? juce::String() : token.unquoted();
}
}

juce::File rackGeometryFile()
{
    return juce::File(OBX_SOURCE_DIR).getChildFile("tools/art/rack_geometry.txt");
}

juce::String loadRackGeometry(const juce::File& file, RackGeometry& geometry)
{
    if (! file.existsAsFile())
        return "missing: " + file.getFullPathName();
    // Old content goes, but a later error leaves the controls read so far, so geometry is complete
    // only after an empty result.
    geometry = {};
    juce::StringArray lines;
    file.readLines(lines);
    int number = 0;
    for (auto line : lines)
    {
        ++number;
        // The cut comes before quotes are looked at, so a # inside a quoted text also ends the
        // line.
        line = line.upToFirstOccurrenceOf("#", false, false).trim();
        if (line.isEmpty())
            continue;
        juce::StringArray f;
        f.addTokens(line, " \t", "\"");
        f.removeEmptyStrings();
        const auto where = "line " + juce::String(number) + ": ";
        if (f[0] == "control")
        {
            if (f.size() != 17)
                return where + "a control has 17 fields";
            RackControl c;
            c.section = f[1];
            c.parameter = f[2];
            c.kind = f[3];
            for (const auto& id : juce::StringArray::fromTokens(f[4], ",", ""))
                c.images.push_back(id.getIntValue());
            c.frameWidth = f[5].getIntValue();
            c.frameHeight = f[6].getIntValue();
            c.view = { f[7].getDoubleValue(), f[8].getDoubleValue(), f[9].getDoubleValue(), f[10].getDoubleValue() };
            c.fullRack
                = { f[11].getDoubleValue(), f[12].getDoubleValue(), f[13].getDoubleValue(), f[14].getDoubleValue() };
            c.tooltip = textField(f[15]);
            c.label = textField(f[16]);
            // Text that is not a number reads as 0, so a mistyped frame size is caught here as
            // well.
            if (c.images.empty() || c.frameWidth <= 0 || c.frameHeight <= 0 || c.view.isEmpty() || c.fullRack.isEmpty())
                return where + "incomplete control " + c.parameter;
            geometry.controls.push_back(std::move(c));
        }
        else if (f[0] == "glow" && f.size() == 6)
        {
            const juce::Rectangle<int> r(
                f[2].getIntValue(), f[3].getIntValue(), f[4].getIntValue(), f[5].getIntValue());
            if (f[1] == "amp")
                geometry.ampGlow = r;
            else if (f[1] == "full")
                geometry.fullRackGlow = r;
            else
                return where + "unknown glow photograph " + f[1];
        }
        else
        {
            return where + "unknown line";
        }
    }
    if (geometry.ampGlow.isEmpty() || geometry.fullRackGlow.isEmpty())
        return "both glow rectangles are needed";
    return {};
}

// Example: x 0.25 and width 0.5 in a panel 101 wide give left floor(25.25) = 25 and right
// ceil(75.75) = 76, so a width of 51.
juce::Rectangle<int> placeRelative(juce::Rectangle<double> relative, int width, int height)
{
    const double w = width, h = height;
    const int left = static_cast<int>(std::floor(w * relative.getX()));
    const int top = static_cast<int>(std::floor(h * relative.getY()));
    const int right = static_cast<int>(std::ceil(w * relative.getX() + w * relative.getWidth()));
    const int bottom = static_cast<int>(std::ceil(h * relative.getY() + h * relative.getHeight()));
    return { left, top, right - left, bottom - top };
}
}
