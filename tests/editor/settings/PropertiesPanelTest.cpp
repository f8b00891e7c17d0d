/*
 * Lays out a settings panel, its rows and its search view off screen, then checks bounds, flags,
 * shared values and painted pixels. Painting goes into an image whose dark pixels are counted, so
 * text can be detected without comparing against a stored picture. Clicks are handed straight to a
 * row's mouseUp, and typing goes through the row's inline text editor. Sizes are set before
 * anything is measured or painted. The search test also pumps messages after each change of the
 * search text, before it reads the results.
 */
#include <gtest/gtest.h>

#include "editor/settings/PropertiesPanel.h"
#include "support/MessagePump.h"

using cmn::PropertiesPanel;
using cmn::PropertiesPanelProperty;

namespace
{
struct TestRow : public PropertiesPanelProperty
{
    explicit TestRow(const juce::String& name, int height = 32) : PropertiesPanelProperty(name, height) {}
    PropertiesPanelProperty* cloneProperty() override { return new TestRow(getName(), getPreferredHeight()); }
};

// Brightness is the largest of the three colour channels, so grey 200 (0.78) counts as dark, while
// grey 210 (0.82) or pure red (1.0) does not. The area has to lie inside the image: pixels outside
// it read as transparent black and would be counted.
int darkPixelsIn(const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getBrightness() < 0.8f)
                ++count;
    return count;
}

// The component needs a non-zero size first, because the image takes its dimensions from it.
juce::Image paintOnWhite(juce::Component& component)
{
    juce::Image image(juce::Image::RGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    // A cleared RGB image is black, so without this fill every unpainted pixel would count as
    // dark.
    g.fillAll(juce::Colours::white);
    component.paintEntireComponent(g, false);
    return image;
}

// Builds a single click without a drag, with the press and the current position at the same point.
// Passing it directly to mouseUp bypasses hitTest, which is why the tests check hitTest
// separately.
juce::MouseEvent mouseAt(juce::Component& c, float x, float y)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent(source, { x, y }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
        { x, y }, juce::Time::getCurrentTime(), 1, false);
}
}

TEST(PropertiesPanel, EmptyPanelShowsItsMessageOnlyUntilASectionArrives)
{
    PropertiesPanel panel;
    panel.setSize(640, 200);
    EXPECT_GT(darkPixelsIn(paintOnWhite(panel), { 0, 0, 640, 30 }), 20);

    // Control case: with its message reset, a panel of the same size leaves this band without dark
    // pixels, so those counted above come from the message.
    PropertiesPanel silent;
    silent.messageWhenEmpty = {};
    silent.setSize(640, 200);
    EXPECT_EQ(darkPixelsIn(paintOnWhite(silent), { 0, 0, 640, 30 }), 0);

    panel.addSection({}, { new TestRow("a") });
    // The untitled section's box starts at y 4 + 8: the message band above it stays clean.
    EXPECT_EQ(darkPixelsIn(paintOnWhite(panel), { 0, 0, 640, 4 }), 0);
}

TEST(PropertiesPanel, SectionsStackFromY4WithTitleAndMarginsAndRoundTheirOuterRows)
{
    PropertiesPanel panel;
    panel.setSize(640, 400);
    auto* single = new TestRow("single");
    panel.addSection("One", { single });
    auto* first = new TestRow("first");
    auto* middle = new TestRow("middle", 28);
    auto* last = new TestRow("last", 40);
    panel.addSection("Three", { first, middle, last });
    auto* plain = new TestRow("plain");
    panel.addSection({}, { plain });

    auto* one = panel.findSection("One");
    auto* three = panel.findSection("Three");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(panel.findSection("three"), nullptr);
    // A title and margins add 42 to the rows' heights: this section is 32 + 42 = 74 high and spans
    // y 4 to 78, where the next one starts. The untitled section adds nothing and stays at 32.
    EXPECT_EQ(one->getBounds(), juce::Rectangle<int>(0, 4, panel.getViewport().getMaximumVisibleWidth(), 32 + 42));
    EXPECT_EQ(three->getY(), one->getBottom());
    EXPECT_EQ(three->getHeight(), 32 + 28 + 40 + 42);
    EXPECT_EQ(panel.getSection(2)->getHeight(), 32);

    // Rows sit in the centred 600 px column under the title line.
    const int x = (three->getWidth() - 600) / 2;
    // With a section width of 640, x is 20. The rows begin at y 34 and run 32 + 28 + 40 to y 134,
    // which leaves 8 of the section's 142 below the last one.
    EXPECT_EQ(first->getBounds(), juce::Rectangle<int>(x, 26 + 8, 600, 32));
    EXPECT_EQ(middle->getY(), first->getBottom());
    EXPECT_EQ(plain->getY(), 0);

    // A lone row is both first and last in its section, so it carries both flags.
    EXPECT_TRUE(single->roundTop && single->roundBottom);
    EXPECT_TRUE(first->roundTop && ! first->roundBottom);
    EXPECT_TRUE(! middle->roundTop && ! middle->roundBottom);
    EXPECT_TRUE(! last->roundTop && last->roundBottom);

    panel.clearSections();
    EXPECT_EQ(panel.getNumSections(), 0);
}

TEST(PropertiesPanel, BoolRowTogglesOnlyFromItsEnabledContentHalf)
{
    PropertiesPanel::BoolComponent row("Flag", { "Off", "On" });
    row.setSize(600, 32);
    EXPECT_FALSE(row.hitTest(100, 16)) << "label half";
    EXPECT_TRUE(row.hitTest(450, 16));

    row.mouseUp(mouseAt(row, 450, 16));
    EXPECT_TRUE(static_cast<bool>(row.getValue().getValue()));

    // A clone shares the value: changing it changes the source row's setting.
    std::unique_ptr<PropertiesPanelProperty> clone(row.cloneProperty());
    auto* cloneRow = dynamic_cast<PropertiesPanel::BoolComponent*>(clone.get());
    ASSERT_NE(cloneRow, nullptr);
    EXPECT_EQ(cloneRow->getName(), "Flag");
    cloneRow->mouseUp(mouseAt(*cloneRow, 450, 16));
    EXPECT_FALSE(static_cast<bool>(row.getValue().getValue()));

    row.setEnabled(false);
    EXPECT_FALSE(row.hitTest(450, 16));
    juce::Component parent;
    PropertiesPanel::BoolComponent child("Child", { "Off", "On" });
    parent.addAndMakeVisible(child);
    child.setSize(600, 32);
    parent.setEnabled(false);
    EXPECT_FALSE(child.hitTest(450, 16)) << "a disabled parent disables the row too";
}

TEST(PropertiesPanel, ActionRowRunsItsCallbackAndAnEmptyOneIsInert)
{
    int runs = 0;
    PropertiesPanel::ActionComponent row([&runs] { ++runs; }, ">", "Show more", false, false);
    EXPECT_TRUE(row.fullWidth);
    row.setSize(600, 32);
    row.mouseUp(mouseAt(row, 10, 10));
    std::unique_ptr<PropertiesPanelProperty> clone(row.cloneProperty());
    clone->mouseUp(mouseAt(*clone, 10, 10));
    EXPECT_EQ(runs, 2);

    // Calling an empty std::function throws std::bad_function_call, so the row has to test its
    // callback before running it.
    PropertiesPanel::ActionComponent empty({}, ">", "Nothing", false, false);
    EXPECT_NO_THROW(empty.mouseUp(mouseAt(empty, 10, 10)));
}

TEST(PropertiesPanel, NumberRowsFilterTypingAndApplyLimitsWhileTheirClonesHaveNone)
{
    juce::Value source(juce::var(100));
    PropertiesPanel::EditableComponent<int> row("Latency", source, 64.0, 1000.0, {});
    row.setSize(600, 32);
    auto& editor = row.getEditor();
    EXPECT_EQ(editor.minimum, 64.0);
    EXPECT_EQ(editor.maximum, 1000.0);

    // The text editor exists only between showEditor and hideEditor, so its pointer must be
    // fetched again after each showEditor. Passing false to hideEditor commits the text instead of
    // discarding it.
    editor.showEditor();
    auto* text = editor.getCurrentTextEditor();
    ASSERT_NE(text, nullptr);
    text->setText({});
    // insertTextAtCaret passes through the input filter, which setText skips. Here x and the dot
    // are dropped, leaving 10, which the commit below raises to the minimum of 64.
    text->insertTextAtCaret("1x0.");
    EXPECT_EQ(text->getText(), "10") << "only digits and minus in an integer row";
    editor.hideEditor(false);
    EXPECT_EQ(static_cast<int>(source.getValue()), 64);

    editor.showEditor();
    editor.getCurrentTextEditor()->setText("5000");
    editor.hideEditor(false);
    EXPECT_EQ(static_cast<int>(source.getValue()), 1000);

    std::unique_ptr<PropertiesPanelProperty> clone(row.cloneProperty());
    auto* cloneRow = dynamic_cast<PropertiesPanel::EditableComponent<int>*>(clone.get());
    ASSERT_NE(cloneRow, nullptr);
    EXPECT_FALSE(cloneRow->getEditor().clampToMinimum || cloneRow->getEditor().clampToMaximum);
    cloneRow->setSize(600, 32);
    cloneRow->getEditor().showEditor();
    cloneRow->getEditor().getCurrentTextEditor()->setText("7");
    cloneRow->getEditor().hideEditor(false);
    EXPECT_EQ(static_cast<int>(source.getValue()), 7) << "the clone edits the same value, without limits";

    juce::Value real(juce::var(1.5));
    PropertiesPanel::EditableComponent<float> realRow("Tail", real, 0.0, 0.0, {});
    realRow.setSize(600, 32);
    realRow.getEditor().showEditor();
    auto* realText = realRow.getEditor().getCurrentTextEditor();
    ASSERT_NE(realText, nullptr);
    realText->setText({});
    // The filter for a float row keeps the minus and the dot but drops the e, so an exponent
    // cannot be typed.
    realText->insertTextAtCaret("-2.5e");
    EXPECT_EQ(realText->getText(), "-2.5");
}

TEST(PropertiesSearchPanel, FindsRowsCaseInsensitivelyAndWholeSectionsByTitle)
{
    PropertiesPanel source;
    source.setSize(640, 400);
    source.addSection("Device Configuration", { new TestRow("Sample rate"), new TestRow("Buffer size") });
    source.addSection("Audio Output", { new TestRow("Output Device"), new TestRow("Output 1") });

    juce::Array<PropertiesPanel*> sources;
    sources.add(&source);
    cmn::PropertiesSearchPanel search(sources);
    search.setSize(690, 460);
    auto& results = search.getResults();

    // Flattens the results to section/row pairs in display order, so one comparison covers
    // grouping, order and duplicates.
    const auto rowNames = [&results] {
        juce::StringArray names;
        for (int s = 0; s < results.getNumSections(); ++s)
            for (auto* row : results.getSection(s)->getRows())
                names.add(results.getSection(s)->getTitle() + "/" + row->getName());
        return names.joinIntoString(",");
    };

    // The text editor posts its change notification as a message, so the results are read only
    // after pumping.
    search.getSearchEditor().setText("BUFFER", true);
    obx::test::pumpMessages();
    EXPECT_EQ(rowNames(), juce::String("Device Configuration/Buffer size"));
    // This matches the section title and both row names, yet each row must be listed once.
    search.getSearchEditor().setText("output", true);
    obx::test::pumpMessages();
    EXPECT_EQ(rowNames(), juce::String("Audio Output/Output Device,Audio Output/Output 1"));
    // No row name contains this word; both rows appear because their section's title does.
    search.getSearchEditor().setText("configuration", true);
    obx::test::pumpMessages();
    EXPECT_EQ(rowNames(), juce::String("Device Configuration/Sample rate,Device Configuration/Buffer size"));
    search.getSearchEditor().setText({}, true);
    obx::test::pumpMessages();
    EXPECT_EQ(results.getNumSections(), 0);
    // Unlike a default panel without sections, the results panel must show no message here.
    EXPECT_EQ(darkPixelsIn(paintOnWhite(results), { 0, 0, results.getWidth(), 30 }), 0);
    // The source rows stay where they were.
    EXPECT_EQ(source.getSection(0)->getRows().size(), 2);
}
