/*
 * Turns a text label into a number that is edited by dragging one of its digits or by typing. A
 * press stores the shown value and the digit under the mouse; a drag works out new values from
 * that stored start, and setValue clamps, formats and writes them into the label's text. The text
 * is the only place where the value is kept, so the next press parses it back. Hover state runs
 * beside this: digitIndexAt finds the digit, updateHover stores it and paint draws it.
 */
#include "look/DraggableNumber.h"

#include "look/CachedFontStringWidth.h"
#include "look/Fonts.h"

#include <cmath>

namespace cmn
{
namespace
{
// The main mouse source: the one JUCE moves and warps on this desktop.
juce::MouseInputSource mainSource()
{
    return juce::Desktop::getInstance().getMainMouseSource();
}
}

DraggableNumber::DraggableNumber(bool integerModeToUse) : juce::Label({}, {}), integerMode(integerModeToUse ? 1 : 0)
{
    addListener(this);
    setWantsKeyboardFocus(true);
    // getCurrent gives null while no font table exists; the default font is then used at the same
    // height.
    const auto* fonts = Fonts::getCurrent();
    setFont((fonts != nullptr ? fonts->getTabularFont() : juce::Font()).withHeight(14.0f));
    // paint reads cached colours, so they must be fetched once before it first runs.
    lookAndFeelChanged();
}

DraggableNumber::~DraggableNumber()
{
    removeListener(this);
}

void DraggableNumber::setActive(bool active)
{
    // An owner may install an empty callable: then nobody is told.
    if (onActiveChange)
        onActiveChange(active);
}

void DraggableNumber::setValue(double value, bool notify)
{
    // Both bounds at 0 mean that no range is set; the clamp flags then have no effect.
    if (minimum != 0.0 || maximum != 0.0)
    {
        if (clampToMinimum)
            value = std::max(value, minimum);
        if (clampToMaximum)
            value = std::min(value, maximum);
    }
    setText(formatValue(value, dragIndex), notify ? juce::sendNotification : juce::dontSendNotification);
}

juce::String DraggableNumber::formatValue(double value, int index) const
{
    auto text = juce::String(value, index == -1 ? 8 : std::max(0, index));
    if (integerMode != 0)
        return text;
    // The point goes in before zeros are trimmed; otherwise "100" would be cut to "1" instead of
    // becoming "100.".
    if (! text.containsChar('.'))
        text << ".";
    // From position 1 on, zeros stay, so a dragged digit does not vanish when it reaches 0: 1.5 at
    // position 2 reads "1.50".
    if (index <= 0)
        text = text.trimCharactersAtEnd("0");
    return text;
}

// Finds the first glyph whose right edge reaches x. Decimals are padded with zeros to six, so
// positions past the written digits can be hit too: "1.5" is laid out as "1.500000". On a miss the
// area is left empty.
int DraggableNumber::digitIndexAt(int x, juce::Rectangle<float>* area) const
{
    if (area != nullptr)
        *area = {};
    const auto text = getText();
    const int dot = text.indexOfChar('.');
    juce::String laidOut;
    if (integerMode != 0)
        laidOut = dot >= 0 ? text.substring(0, dot) : text;
    else
        laidOut = dot >= 0 ? (text + "000000").substring(0, dot + 7) : (text + "000000").substring(0, 6);

    juce::GlyphArrangement glyphs;
    // The huge width keeps the text from being squeezed or shortened, so the glyph boxes keep
    // their natural widths.
    glyphs.addFittedText(getFont(), laidOut, static_cast<float>(getBorderSize().getLeft()), 0.0f, 100000.0f,
        static_cast<float>(getHeight()), juce::Justification::left, 1, 1.0f);
    const float fx = static_cast<float>(x), width = static_cast<float>(getWidth());

    if (integerMode != 0)
    {
        const auto run = glyphs.getBoundingBox(0, -1, true);
        if (glyphs.getNumGlyphs() > 0 && fx < run.getRight() && fx < width)
        {
            if (area != nullptr)
                *area = run;
            return 0;
        }
        return -1;
    }

    const int dotGlyph = laidOut.indexOfChar('.');
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto box = glyphs.getBoundingBox(i, 1, true);
        if (box.getRight() < fx || box.getRight() > width)
            continue;
        if (dotGlyph < 0 || i <= dotGlyph)
        {
            // The integer part and its point are one target.
            if (area != nullptr)
                *area = glyphs.getBoundingBox(0, dotGlyph < 0 ? -1 : dotGlyph + 1, true);
            return 0;
        }
        if (area != nullptr)
            *area = box;
        // Counted from the point: in "12.34" the point is glyph 2, so the 3 at glyph 3 gives
        // position 1.
        return i - dotGlyph;
    }
    return -1;
}

void DraggableNumber::updateHover(int x)
{
    juce::Rectangle<float> area;
    const auto index = static_cast<short>(digitIndexAt(x, &area));
    // Stored even when the index stays the same, because the area can still move, for example when
    // the integer part gets longer.
    hoverBounds = area;
    if (index != hoverIndex)
    {
        hoverIndex = index;
        repaint();
    }
}

void DraggableNumber::mouseMove(const juce::MouseEvent& e)
{
    updateHover(juce::roundToInt(e.position.x));
}

void DraggableNumber::mouseEnter(const juce::MouseEvent& e)
{
    // During a drag the cursor is hidden and has to stay hidden when the mouse crosses the edge.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    setMouseCursor(juce::MouseCursor::NormalCursor);
    updateMouseCursor();
}

void DraggableNumber::mouseExit(const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    setMouseCursor(juce::MouseCursor::NormalCursor);
    updateMouseCursor();
    hoverIndex = -1;
    repaint();
}

void DraggableNumber::mouseDown(const juce::MouseEvent& e)
{
    if (getCurrentTextEditor() != nullptr)
        return;
    setActive(true);
    dragStartValue = getText().getDoubleValue();
    // In integer mode a press anywhere picks position 0. Otherwise a press beyond the digits gives
    // -1, which makes mouseDrag do nothing.
    dragIndex = integerMode != 0 ? 0 : static_cast<short>(digitIndexAt(juce::roundToInt(e.position.x)));
}

void DraggableNumber::mouseDrag(const juce::MouseEvent& e)
{
    if (getCurrentTextEditor() != nullptr || dragIndex < 0)
        return;
    // Takes the press position, so the highlight stays on the dragged digit wherever the mouse
    // goes.
    updateHover(juce::roundToInt(e.mouseDownPosition.x));
    setMouseCursor(juce::MouseCursor::NoCursor);
    // Lets the drag go on when the mouse would otherwise stop at the screen edge.
    mainSource().enableUnboundedMouseMovement(true, true);

    const int k = dragIndex + (e.mods.isShiftDown() ? 1 : 0);
    const double step = k == 0 ? 1.0 : std::pow(10.0, -k);
    // Starts from the pressed value and not from the last one, so cut decimals do not add up
    // during a drag. From 1.25 at position 1, 10 pixels up give 1.25 + 7 * 0.1 = 1.95, which is
    // then cut to 1.9.
    double value = dragStartValue - static_cast<double>(e.position.y - e.mouseDownPosition.y) * 0.7 * step;
    const double scale = std::pow(10.0, k);
    // Cuts toward zero and puts the sign back, so -1.95 becomes -1.9.
    value = std::copysign(std::trunc(std::abs(value) * scale) / scale, value);
    setValue(value, true);
}

void DraggableNumber::mouseUp(const juce::MouseEvent& e)
{
    if (getCurrentTextEditor() != nullptr)
        return;
    // After the release the field stays active only if it holds the keyboard focus.
    setActive(hasKeyboardFocus(false));
    repaint();
    setMouseCursor(juce::MouseCursor::NormalCursor);
    updateMouseCursor();
    auto source = mainSource();
    // Brings the cursor back to the pressed digit, since the hidden mouse may have travelled far.
    source.setScreenPosition(e.getMouseDownScreenPosition().toFloat());
    source.enableUnboundedMouseMovement(false);

    // Only a press and release without a drag counts as a click that opens the editor.
    if (isEditableOnSingleClick() && isEnabled() && contains(e.getPosition())
        && ! (e.mouseWasDraggedSinceMouseDown() || e.mods.isPopupMenu()))
        showEditor();
}

void DraggableNumber::lookAndFeelChanged()
{
    highlightColour = findColour(juce::ComboBox::outlineColourId);
    textColour = findColour(juce::Label::textColourId);
}

void DraggableNumber::colourChanged()
{
    lookAndFeelChanged();
    repaint();
}

void DraggableNumber::paint(juce::Graphics& g)
{
    // Filled before the text so that the digits lie on top of it.
    if (hoverIndex >= 0)
    {
        g.setColour(highlightColour.withAlpha(isMouseButtonDown() ? 0.5f : 0.3f));
        g.fillRoundedRectangle(hoverBounds, 2.5f);
    }
    if (getCurrentTextEditor() != nullptr)
        return;

    const auto area = getBorderSize().subtractedFrom(getLocalBounds());
    const auto text = getText();
    const auto font = getFont();
    g.setFont(font);
    g.setColour(textColour);
    g.drawText(text, area, juce::Justification::centredLeft, true);

    if (integerMode != 0)
        return;
    const int dot = text.indexOfChar('.');
    const int n = dot >= 0 ? text.length() - dot - 1 : 0;
    // Zeros needed to reach the hovered position: "1.5" has n = 1, so hovering over position 3
    // adds two. Without a hover the index is -1 and the result is negative.
    const int zeros = std::min(7 - n, hoverIndex - n);
    if (zeros <= 0)
        return;
    const float textWidth = CachedFontStringWidth::getInstance()->getStringWidth(font, text);
    g.setColour(textColour.withAlpha(static_cast<juce::uint8>(0x66)));
    g.drawText(juce::String::repeatedString("0", zeros), area.toFloat().withTrimmedLeft(textWidth),
        juce::Justification::centredLeft, false);
}

bool DraggableNumber::keyPressed(const juce::KeyPress&)
{
    return false;
}

void DraggableNumber::focusGained(FocusChangeType cause)
{
    if (isEditableOnSingleClick() && isEnabled() && cause == focusChangedByTabKey)
        showEditor();
    // Reported after the editor has opened, so the owner hears true last even if the focus moved
    // on the way.
    setActive(true);
}

void DraggableNumber::focusLost(FocusChangeType)
{
    setActive(false);
}

void DraggableNumber::editorShown(juce::Label*, juce::TextEditor& editor)
{
    setActive(true);
    // Passes on each edit while typing; the value is clamped only when the editor closes.
    editor.onTextChange = [this] {
        if (onTextChange)
            onTextChange();
    };
    editor.setJustification(juce::Justification::centredLeft);
}

void DraggableNumber::editorHidden(juce::Label*, juce::TextEditor& editor)
{
    setActive(hasKeyboardFocus(false));
    // Text that is not a number parses as 0 and is then clamped like other input.
    setValue(editor.getText().getDoubleValue(), false);
    // The label takes the editor's text after this call: give it the clamped, formatted value so
    // the typed text does not come back.
    editor.setText(getText(), false);
    // Reset after setValue has used it for formatting; later values take the short form until a
    // press picks a digit again.
    dragIndex = 0;
}
}
