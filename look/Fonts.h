#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace cmn
{
// The typefaces all framework text is drawn with, and the text helpers that draw with the
// current table (the most recently constructed one still alive). Slots: 0 default (Inter Regular
// until a family is chosen), 1 Inter Regular, 2 the icon font, 3 Inter Bold, 4 Inter SemiBold,
// 5 Inter Tabular. A slot that did not load, and every helper while no table is alive, falls
// back to JUCE's default sans-serif font. Message thread, except getSharedInstance.
class Fonts
{
public:
    enum Slot
    {
        defaultSlot = 0,
        regularSlot,
        iconSlot,
        boldSlot,
        semiBoldSlot,
        tabularSlot,
        numSlots
    };

    // Text styles of the styled helpers.
    enum TextStyle
    {
        styleDefault = 0,
        styleBold = 1,
        styleSemiBold = 2,
        styleTabular = 3
    };

    Fonts();
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // The shared table, constructed when none is alive; any thread.
    static std::shared_ptr<Fonts> getSharedInstance();
    // The table the helpers draw with, or nullptr.
    static Fonts* getCurrent();

    juce::Typeface::Ptr getTypeface(int slot) const;
    juce::Font getDefaultFont() const { return fontOf(defaultSlot); }
    juce::Font getRegularFont() const { return fontOf(regularSlot); }
    juce::Font getIconFont() const { return fontOf(iconSlot); }
    juce::Font getBoldFont() const { return fontOf(boldSlot); }
    juce::Font getSemiBoldFont() const { return fontOf(semiBoldSlot); }
    juce::Font getTabularFont() const { return fontOf(tabularSlot); }

    // The font's typeface becomes slot 0; returns a font of it.
    juce::Font setDefaultFont(const juce::Font& font);

    // The current table's font of a text style at JUCE's default height; JUCE's default font for
    // any other style.
    static juce::Font getStyleFont(int textStyle);

    // Helpers: each sets the graphics' font and colour and leaves them set.
    // One line in the default font at height 15, with an ellipsis when too long.
    static void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
        int unused, juce::Justification justification);
    static void drawTextSized(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
        juce::Colour colour, float height, juce::Justification justification);
    // As drawTextSized at height 14.
    static void drawSmallText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
        juce::Colour colour, int unused, juce::Justification justification);
    static void drawFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
        juce::Colour colour, int maximumLines, float minimumHorizontalScale, float height,
        juce::Justification justification);
    static void drawStyledText(juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
        juce::Colour colour, int textStyle, float fontHeight, juce::Justification justification);
    static void drawStyledText(juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
        juce::Colour colour, int textStyle, int fontHeight, juce::Justification justification);
    static void applyTextStyle(juce::Graphics& g, juce::Colour colour, int textStyle, float height);
    // One icon glyph, centred, in the icon font at height (area height / 1.2 when negative).
    static void drawIcon(
        juce::Graphics& g, const juce::String& glyph, juce::Rectangle<int> area, juce::Colour colour, int height);

private:
    juce::Font fontOf(int slot) const;
    static juce::Font currentFont(int slot);

    std::unique_ptr<std::array<juce::Typeface::Ptr, numSlots>> table;
};
}
