// Tooltips of the framework look: a shadowed rounded box with a small markup.
#include "look/BvLook.h"

#include "look/StackShadow.h"

#include <cstdlib>

namespace cmn
{
// A line with a bracketed part is split into a bold heading and plain text: "(Gain) Sets the
// level" becomes "Gain:" in bold followed by " Sets the level". Anything before the opening
// bracket is not shown. getTooltipBounds and drawTooltip both lay out through this method, so
// fonts and line breaking stay the same for measuring and painting.
juce::TextLayout BvLook::layoutTooltipText(const juce::String& text) const
{
    const auto colour = findColour(38);
    const auto* table = Fonts::getCurrent();
    const auto bold = (table != nullptr ? table->getSemiBoldFont() : juce::Font()).withHeight(14.0f);
    const juce::Font plain(14.0f);

    juce::AttributedString string;
    string.setJustification(juce::Justification::centredLeft);
    string.setLineSpacing(0.0f);
    juce::StringArray lines;
    lines.addLines(text);
    for (const auto& line : lines)
    {
        if (line.containsChar('(') && line.containsChar(')'))
        {
            const auto name = line.fromFirstOccurrenceOf("(", false, false).upToFirstOccurrenceOf(")", false, false);
            const auto rest = line.fromFirstOccurrenceOf(")", false, false);
            string.append(name + ":", bold, colour);
            string.append(rest + "\n", plain, colour);
        }
        else
            string.append(line, plain, colour);
    }
    juce::TextLayout layout;
    // Lines wrap at 1000 px at most, and wrapped text is broken into lines of similar length.
    layout.createLayoutWithBalancedLineLengths(string, 1000.0f);
    return layout;
}

// Works on space-separated tokens and turns "#" plus hex digits into the character with that code,
// so "#41" becomes "A". Single spaces go back between the tokens, and trailing whitespace is
// trimmed at the end.
juce::String BvLook::expandGlyphCodes(const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens(text, " ", "");
    juce::String result;
    for (int i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];
        if (token.startsWithChar('#'))
        {
            const std::string digits = token.substring(1).toStdString();
            char* end = nullptr;
            const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
            // The conversion must have consumed the whole token; otherwise, as with "#xyz", it is
            // ordinary text and kept unchanged.
            if (end != digits.c_str() + digits.size())
                result += token;
            else
            {
                auto code = static_cast<juce::juce_wchar>(value & 0xffffu);
                // A lone surrogate cannot stand in a string: show the replacement character.
                if (code >= 0xd800 && code <= 0xdfff)
                    code = 0xfffd;
                // A zero code adds nothing, because a null character would end the string.
                if (code != 0)
                    result += juce::String::charToString(code);
                result += token.substring(3);
            }
        }
        else
            result += token;
        if (i < tokens.size() - 1)
            result += " ";
    }
    return result.trimEnd();
}

// Puts the box on the side of the pointer that faces the middle of the parent area. In an area of
// 1000 by 800 at the origin, a 120 by 30 box for a pointer at (900, 100) goes left to x 768 and
// down to y 106.
juce::Rectangle<int> BvLook::tooltipBoxFor(
    juce::Rectangle<int> layoutSize, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    const int w = layoutSize.getWidth(), h = layoutSize.getHeight();
    const int x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - w - 12 : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - h - 6 : screenPos.y + 6;
    return { x, y, w, h };
}

// Text padding is added first, then a 6 px margin on each side for the shadow. A layout of 100 by
// 18 gives a box of 117 by 28 and bounds of 129 by 40. The bounds are fitted into the parent area
// last, once the margin is included.
juce::Rectangle<int> BvLook::getTooltipBounds(
    const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText(tipText);
    const int w = static_cast<int>(layout.getWidth() + 17.0f);
    const int h = static_cast<int>(layout.getHeight() + 10.0f);
    const auto box = tooltipBoxFor({ 0, 0, w, h }, screenPos, parentArea);
    return juce::Rectangle<int>(
        box.getX() - 6, box.getY() - 6, std::max(0, box.getWidth() + 12), std::max(0, box.getHeight() + 12))
        .constrainedWithin(parentArea);
}

void BvLook::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    // Removes the 6 px margin that getTooltipBounds added on each side, so the two figures must
    // change together.
    const int w = std::max(0, width - 12), h = std::max(0, height - 12);
    juce::Path box;
    box.addRoundedRectangle(
        8.0f, 8.0f, static_cast<float>(std::max(0, w - 4)), static_cast<float>(std::max(0, h - 4)), 5.0f);
    StackShadow::drawShadow(tooltipShadowKey, g, box, juce::Colour(0x70000000), 8, { 0, 0 });

    g.setColour(findColour(36));
    g.fillRoundedRectangle(6.0f, 6.0f, static_cast<float>(w), static_cast<float>(h), 5.0f);
    g.setColour(findColour(16));
    g.drawRoundedRectangle(
        6.5f, 6.5f, static_cast<float>(std::max(0, w - 1)), static_cast<float>(std::max(0, h - 1)), 5.0f, 1.0f);

    const auto layout = layoutTooltipText(expandGlyphCodes(text));
    // The text area is centred on the box, which puts it 15 px in from the left and right edges of
    // the component.
    layout.draw(
        g, { static_cast<float>(w - (width - 30)) * 0.5f + 6.0f, static_cast<float>(h - (height - 12)) * 0.5f + 6.0f,
               static_cast<float>(width - 30), static_cast<float>(height - 12) });
}
}
