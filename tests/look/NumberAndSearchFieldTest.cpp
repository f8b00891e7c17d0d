/*
 * Drives the draggable number field, the string width cache and the search field by direct calls
 * on the test thread, with no window on the desktop. Mouse events are built by hand and aimed with
 * the field's own hit test, then passed as press, drag and release in that order. Results are read
 * back from texts, drag and hover indices, listener counts and the pixels of offscreen images. The
 * clear button's click is the one step that needs the message loop pumped.
 */
#include <gtest/gtest.h>

#include "look/BvLook.h"
#include "look/CachedFontStringWidth.h"
#include "look/DraggableNumber.h"
#include "look/SearchEditor.h"
#include "support/MessagePump.h"

using cmn::DraggableNumber;

namespace
{
// The press position is passed apart from the current one because a drag is measured between the
// two. For a release the button flag is false, since the modifiers describe the state after the
// button went up.
juce::MouseEvent mouseEvent(
    juce::Component& c, juce::Point<float> at, juce::Point<float> down, bool shift, bool dragged, bool buttonDown)
{
    auto mods = shift ? juce::ModifierKeys::shiftModifier : 0;
    if (buttonDown)
        mods |= juce::ModifierKeys::leftButtonModifier;
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(mods), 1.0f, 0.0f,
        0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, dragged);
}

// The x of a point inside the given decimal position.
int xOfIndex(const DraggableNumber& field, int index)
{
    // Asks the field's own hit test pixel by pixel, so the tests need no font metrics. The result
    // is the leftmost x of the position, or -1 when the field is too narrow to hold it, which
    // callers with narrow fields must check.
    for (int x = 0; x < field.getWidth(); ++x)
        if (field.digitIndexAt(x) == index)
            return x;
    return -1;
}

struct NotificationCounter : juce::Label::Listener
{
    void labelTextChanged(juce::Label*) override { ++count; }
    int count = 0;
};

class NumberField : public testing::Test
{
protected:
    // Held for the whole test, so the shared look outlives the fields made in the test body.
    std::shared_ptr<cmn::BvLook> look = cmn::BvLook::acquireSharedLook();
};
}

TEST_F(NumberField, DragTable)
{
    struct Row
    {
        const char* text;
        bool integerMode;
        int index;
        bool shift;
        float dy;
        double minimum, maximum;
        bool clamp;
        const char* expected;
    };
    // The results fit seven steps of the dragged place for ten pixels, upwards counting as plus
    // and part steps dropped. Dragging the units of 12.5 by -10 gives 19.5, shown as "19."; one
    // pixel is 0.7 of a step and changes nothing, two are 1.4 and give 6. Shift makes the step ten
    // times finer, so 12 becomes 12.7 even in integer mode. With clamping on, 3 + 70 stops at 10
    // for the range 0 to 10, but an empty range of 0 to 0 limits nothing.
    const Row rows[] = {
        { "12.5", false, 0, false, -10, 0, 0, false, "19." },
        { "0.25", false, 2, false, -10, 0, 0, false, "0.32" },
        { "0.25", false, 2, true, 20, 0, 0, false, "0.24" },
        { "0.5", false, 1, false, 30, 0, 0, false, "-1.6" },
        { "3.", false, 0, false, -100, 0, 10, true, "10." },
        { "3.", false, 0, false, -100, 0, 0, true, "73." },
        { "5.", false, 0, false, -1, 0, 0, false, "5." },
        { "5.", false, 0, false, -2, 0, 0, false, "6." },
        { "12", true, 0, true, -10, 0, 0, false, "12.7" },
        { "12", true, 0, false, 20, 0, 0, false, "-2" },
    };
    for (const auto& row : rows)
    {
        DraggableNumber field(row.integerMode);
        field.setSize(160, 24);
        field.setText(row.text, juce::dontSendNotification);
        field.minimum = row.minimum;
        field.maximum = row.maximum;
        field.clampToMinimum = field.clampToMaximum = row.clamp;
        std::vector<bool> active;
        field.onActiveChange = [&](bool a) { active.push_back(a); };
        NotificationCounter counter;
        field.addListener(&counter);

        // Looked up after size and text are set, because both decide where a position lies.
        const int x = xOfIndex(field, row.index);
        ASSERT_GE(x, 0) << row.text;
        const juce::Point<float> down(float(x), 12.0f);
        field.mouseDown(mouseEvent(field, down, down, row.shift, false, true));
        EXPECT_EQ(field.getDragIndex(), row.index) << row.text;
        const auto to = down.translated(0.0f, row.dy);
        field.mouseDrag(mouseEvent(field, to, down, row.shift, true, true));
        field.mouseUp(mouseEvent(field, to, down, row.shift, true, false));
        EXPECT_EQ(field.getText(), row.expected) << row.text << " dy " << row.dy;
        EXPECT_EQ(field.getHoverIndex(), row.index) << row.text;
        // Press, drag and release together give one notification, or none when the text ends as it
        // began. No messages are pumped before this check, so the notification has to arrive
        // synchronously.
        EXPECT_EQ(counter.count, juce::String(row.text) == row.expected ? 0 : 1) << row.text;
        ASSERT_FALSE(active.empty());
        EXPECT_TRUE(active.front());
        // The counter is declared after the field and dies first, so the field must not keep a
        // pointer to it.
        field.removeListener(&counter);
    }
}

TEST_F(NumberField, PressOutsideTheDigitsDragsNothing)
{
    DraggableNumber field(false);
    field.setSize(200, 24);
    field.setText("1.5", juce::dontSendNotification);
    // The last pixel column inside the field, far to the right of the last position that can be
    // hit.
    const juce::Point<float> down(199.0f, 12.0f);
    field.mouseDown(mouseEvent(field, down, down, false, false, true));
    EXPECT_EQ(field.getDragIndex(), -1);
    field.mouseDrag(mouseEvent(field, down.translated(0, -50), down, false, true, true));
    EXPECT_EQ(field.getText(), "1.5");
}

TEST_F(NumberField, TypedValuesAreClampedAtTheDraggedPosition)
{
    // The pressed position decides how the clamped value is written: 7.25 becomes 5, shown without
    // decimals for index 0 and with two for index 2.
    for (const auto& [index, expected] : { std::pair { 0, "5." }, std::pair { 2, "5.00" } })
    {
        juce::Component parent;
        parent.setSize(200, 40);
        DraggableNumber field(false);
        parent.addAndMakeVisible(field);
        field.setSize(160, 24);
        field.setText("1.25", juce::dontSendNotification);
        field.setEditable(true, true, false);
        field.maximum = 5.0;
        field.clampToMaximum = true;
        NotificationCounter counter;
        field.addListener(&counter);

        const juce::Point<float> at(float(xOfIndex(field, index)), 12.0f);
        field.mouseDown(mouseEvent(field, at, at, false, false, true));
        field.mouseUp(mouseEvent(field, at, at, false, false, false));
        // Off screen the release is never inside the field; open the editor as the click would.
        field.showEditor();
        auto* editor = field.getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText("7.25", false);
        // False means the typed text is kept, not discarded, so this is where it is parsed,
        // clamped and formatted.
        field.hideEditor(false);
        EXPECT_EQ(field.getText(), expected);
        // A plain juce::Label tells its listeners about an edit that changes the text. Here the
        // clamped edit is expected to stay silent, and the drag index to fall back to 0.
        EXPECT_EQ(counter.count, 0);
        EXPECT_EQ(field.getDragIndex(), 0);
        field.removeListener(&counter);
    }
}

TEST_F(NumberField, FormatsAndHoverZeros)
{
    DraggableNumber field(false);
    EXPECT_EQ(field.formatValue(12.5, 2), "12.50");
    EXPECT_EQ(field.formatValue(12.0, 0), "12.");
    EXPECT_EQ(field.formatValue(12.5, -1), "12.5");
    // Guards the zero before the point: trimming trailing zeros too eagerly would turn 20 into 2.
    EXPECT_EQ(field.formatValue(20.0, 0), "20.");

    field.setSize(200, 24);
    field.setText("1.", juce::dontSendNotification);
    field.setColour(juce::Label::textColourId, juce::Colours::white);
    // With the outline transparent, a pixel with any alpha belongs to a glyph, which the scan
    // below relies on.
    field.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    const int x = xOfIndex(field, 6);
    ASSERT_GE(x, 0);
    field.updateHover(x);
    EXPECT_EQ(field.getHoverIndex(), 6);

    const auto image = field.createComponentSnapshot(field.getLocalBounds(), true, 1.0f);
    int right = 0;
    // Columns are visited from left to right, so the last one stored is the rightmost with ink.
    for (int px = 0; px < 200; ++px)
        for (int py = 0; py < 24; ++py)
            if (image.getPixelAt(px, py).getAlpha() > 0)
                right = px;
    const auto font = field.getFont();
    // Index 6 is the sixth decimal, so six zeros follow "1." out to the hovered place. The first
    // width is rounded up, the same rule the cache test checks for the first text of a font.
    const float expectedRight = float(field.getBorderSize().getLeft()) + std::ceil(font.getStringWidthFloat("1."))
                                + 6.0f * font.getStringWidthFloat("0");
    EXPECT_NEAR(float(right), expectedRight, 2.0f);
}

TEST(CachedFontStringWidthTest, FirstWidthWholeThenExact)
{
    auto* cache = cmn::CachedFontStringWidth::getInstance();
    ASSERT_EQ(cache, cmn::CachedFontStringWidth::getInstance());
    // The cache is shared by the process. An unusual size keeps this font new to it, without which
    // "12.5" would not be the first width measured.
    const juce::Font font(juce::Font::getDefaultSansSerifFontName(), 13.37f, juce::Font::plain);
    const float first = cache->getStringWidth(font, "12.5");
    EXPECT_EQ(first, std::ceil(font.getStringWidthFloat("12.5")));
    EXPECT_EQ(cache->getStringWidth(font, "12.5"), first);
    EXPECT_EQ(cache->getStringWidth(font, "0.333"), font.getStringWidthFloat("0.333"));
    EXPECT_EQ(cmn::CachedFontStringWidth::hashText("12.5"), 0xf8903fbbu);
    // Bytes from 0x80 on are sign-extended before they are mixed in.
    EXPECT_EQ(cmn::CachedFontStringWidth::hashText(juce::String::charToString(0xe9)), 0x3cfa68c1u);
}

TEST(SearchEditorTest, ButtonPlaceholderClearAndEscape)
{
    const auto look = cmn::BvLook::acquireSharedLook();
    cmn::SearchEditor narrow;
    narrow.setSize(20, 24);
    // The button wants 30 pixels at the right edge and takes the whole width when there is less:
    // 240 gives x 210, while 20 gives a button 20 wide at x 0.
    EXPECT_EQ(narrow.clearButton.getBounds(), juce::Rectangle<int>(0, 0, 20, 24));

    juce::Component parent;
    parent.setSize(300, 40);
    cmn::SearchEditor field;
    field.setLookAndFeel(look.get());
    parent.addAndMakeVisible(field);
    field.setBounds(0, 0, 240, 28);
    EXPECT_EQ(field.clearButton.getBounds(), juce::Rectangle<int>(210, 0, 30, 28));
    EXPECT_EQ(field.clearButton.getButtonText(), "$");
    field.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    field.setColour(field.backgroundColourId, juce::Colours::black);
    field.setTextToShowWhenEmpty("Type to search for settings", juce::Colours::red);

    // Calls the overlay painting alone on a clear image, so the editor's background cannot count
    // as lit. The scan stops at x 200, short of the button at 210.
    auto litPixels = [&] {
        juce::Image image(juce::Image::ARGB, 240, 28, true);
        juce::Graphics g(image);
        field.paintOverChildren(g);
        int lit = 0;
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 200; ++x)
            {
                const auto p = image.getPixelAt(x, y);
                if (p.getAlpha() > 0)
                {
                    ++lit;
                    EXPECT_EQ(p.getRed(), p.getBlue()); // white at half alpha, not the given red
                }
            }
        return lit;
    };
    EXPECT_GT(litPixels(), 50);
    field.setText("a", false);
    EXPECT_EQ(litPixels(), 0);

    int changes = 0;
    field.onTextChange = [&] { ++changes; };
    field.setText("gain", false);
    // triggerClick posts a message instead of clicking at once, hence the pump before the checks.
    // The silent setText above adds nothing to the count, so the single change comes from the
    // clearing.
    field.clearButton.triggerClick();
    obx::test::pumpMessages();
    EXPECT_TRUE(field.isEmpty());
    EXPECT_EQ(changes, 1);

    EXPECT_FALSE(field.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // Without a parent, the key has nowhere to go and must still be handled without touching one.
    cmn::SearchEditor orphan;
    EXPECT_FALSE(orphan.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    field.setLookAndFeel(nullptr);
}
