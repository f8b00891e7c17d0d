/*
 * Draws the gallery scene in each built-in theme and compares named pixels with expected colours,
 * then tries the search field and the combo popup in real windows. The fixture makes the shared
 * look the default for the length of a test. Components are put on the desktop first and given the
 * keyboard focus where a test depends on it. Focus changes and button clicks arrive through the
 * message queue, so the tests pump it before they look at the outcome.
 */
#include <gtest/gtest.h>

#include "look/BvLook.h"
#include "support/MessagePump.h"
#include "theme/ThemeColours.h"
#include "tools/gallery/GalleryScene.h"
#include "tools/gallery/LenientXErrors.h"

#include <juce_audio_processors/juce_audio_processors.h>

using obx::gallery::GalleryScene;

namespace
{
// The name is the key the scene uses to find the pixel. The three colours follow the order of the
// theme trees: default, dark, light.
struct Probe
{
    const char* name;
    juce::uint32 defaultArgb, darkArgb, lightArgb;
};

// Expected colours: theme colours, or their blends where the look draws with alpha.
const Probe probes[] = {
    { "menu.body", 0xff333333, 0xff191919, 0xffe8e8e8 },                // theme colour 36
    { "menu.highlight", 0xff72aedf, 0xff282828, 0xffdcdcdc },           // 37
    { "menu.keycap", 0xffd3d3d3, 0xffcdcdcd, 0xff484848 },              // 38 at 0.9 over 36
    { "combo.default.chevron", 0xffd3d3d3, 0xffcdcdcd, 0xff494949 },    // 32 at 0.9 over the box
    { "combo.disabled.chevron", 0xff565656, 0xff414141, 0xffc7c7c7 },   // 32 at 0.2 over the box
    { "combo.inspector.unfilled", 0xff4d4d4d, 0xff232323, 0xfffafafa }, // no fill: the canvas (7)
    { "tooltip.body", 0xff333333, 0xff191919, 0xffe8e8e8 },             // 36
    { "tooltip.outline", 0xff393939, 0xff393939, 0xffd0d0d0 },          // 16
    { "alert.body", 0xff3b3b3b, 0xff191919, 0xffebebeb },               // 23
    { "editor.focused.outline", 0xff72aedf, 0xff42a2c8, 0xff007aff },   // 42
    { "slider.thumb", 0xff494949, 0xff2e2e2e, 0xffe1e1e1 },             // 28
    { "table.separator", 0xff393939, 0xff393939, 0xffd0d0d0 },          // 16
};

// Compares channel by channel, alpha included, so one channel that is too far off is enough to
// fail. With a tolerance of 2, which absorbs the rounding of alpha blends, 0xff333333 matches
// 0xff353331 but not 0xff363333.
bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getAlpha() - b.getAlpha()) <= tolerance && std::abs(a.getRed() - b.getRed()) <= tolerance
           && std::abs(a.getGreen() - b.getGreen()) <= tolerance && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Runs from 0 to 1, so the shadow margin of 0.005 below is half a percent of the full range.
float luminance(juce::Colour c)
{
    return c.getPerceivedBrightness();
}

// Other processes' windows on the same display may hold the focus for a while: keep asking.
bool takeFocus(juce::Component& c, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (juce::Time::getMillisecondCounter() < end)
    {
        // A component that is not on the desktop has no peer, so there is no window to bring
        // forward.
        if (auto* peer = c.getPeer())
            peer->toFront(true);
        c.grabKeyboardFocus();
        // The window system reports focus changes as events, which have to be delivered before the
        // check. A round takes about 20 ms, so the default time-out allows up to roughly 1000
        // tries.
        obx::test::pumpMessagesFor(20);
        // The false leaves out child components: the component itself must hold the focus.
        if (c.hasKeyboardFocus(false))
            return true;
    }
    return false;
}

void showOnDesktop(juce::Component& c)
{
    c.addToDesktop(0);
    c.setVisible(true);
    c.toFront(true);
    // Set again after the window is made, to replace a handler installed while it was being
    // created. The pumping then delivers the events of the window's appearance.
    obx::gallery::installLenientXErrorHandler();
    obx::test::pumpMessagesFor(100);
}

// The default look is held by JUCE as a plain pointer. The fixture's shared pointer keeps the look
// alive during the test, and TearDown clears the default before that pointer is released.
class Gallery : public testing::Test
{
protected:
    void SetUp() override
    {
        obx::gallery::installLenientXErrorHandler();
        juce::LookAndFeel::setDefaultLookAndFeel(look.get());
    }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }

    std::shared_ptr<cmn::BvLook> look = cmn::BvLook::acquireSharedLook();
};

// An AudioProcessorEditor needs a processor to refer to; this one has no programs to speak of, no
// state and no sound. It must outlive the editor built on it.
struct NullProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "null"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// The combo sits in a panel, one level below the editor. A popup added to the editor itself
// therefore shows up in the editor's own child count, which starts at 1.
struct ComboEditor : juce::AudioProcessorEditor
{
    explicit ComboEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p)
    {
        panel.addAndMakeVisible(combo);
        addAndMakeVisible(panel);
        combo.addItemList({ "One", "Two", "Three" }, 1);
        // The size has to be set before the panel copies the editor's bounds.
        setSize(400, 300);
        panel.setBounds(getLocalBounds());
        combo.setBounds(20, 20, 150, 26);
    }
    juce::Component panel;
    juce::ComboBox combo;
};
}

TEST_F(Gallery, ProbesPerTheme)
{
    GalleryScene scene(*look);
    showOnDesktop(scene);
    auto* focused = scene.part("editor.focused");

    // One snapshot per theme, all taken while the editor holds the focus.
    const auto themes = cmn::BvLook::createThemeTrees();
    std::vector<juce::Image> images;
    // The focused outline is one of the probes, so a set of snapshots counts only if the focus is
    // still there after the last one. Otherwise the set is thrown away and taken anew, up to 20
    // times.
    for (int attempt = 0; attempt < 20 && images.size() < size_t(themes.getNumChildren()); ++attempt)
    {
        ASSERT_TRUE(takeFocus(*focused));
        images.clear();
        for (const auto& theme : themes)
        {
            cmn::BvLook::applyThemeTree(*look, theme);
            // Applying a theme changes the colours in the look; this tells the components, so that
            // those which keep colours of their own take the new ones before the snapshot.
            scene.sendLookAndFeelChange();
            images.push_back(scene.createComponentSnapshot(scene.getLocalBounds(), true, 1.0f));
        }
        if (! focused->hasKeyboardFocus(false))
            images.clear();
    }
    ASSERT_EQ(images.size(), size_t(themes.getNumChildren()));

    for (int t = 0; t < themes.getNumChildren(); ++t)
    {
        const auto theme = themes.getChild(t);
        // The pixels come from the stored image; the theme is applied again so that findColour(7)
        // below gives this theme's canvas colour.
        cmn::BvLook::applyThemeTree(*look, theme);
        const auto& image = images[size_t(t)];
        const auto name = theme["theme_name"].toString();
        for (const auto& probe : probes)
        {
            const juce::Colour expected(t == 0 ? probe.defaultArgb : t == 1 ? probe.darkArgb : probe.lightArgb);
            const auto at = scene.probe(probe.name);
            const auto actual = image.getPixelAt(at.x, at.y);
            EXPECT_TRUE(near(actual, expected, 2))
                << name << " " << probe.name << " at " << at.toString() << ": " << actual.toDisplayString(true)
                << " instead of " << expected.toDisplayString(true);
        }
        // Just outside menus and tooltips the shadow darkens the canvas.
        const auto background = image.getPixelAt(scene.probe("background").x, scene.probe("background").y);
        // The plain canvas must match without tolerance, as it is the reference for the two shadow
        // probes.
        EXPECT_EQ(background, look->findColour(7)) << name;
        for (const auto* shadow : { "menu.shadow", "tooltip.shadow" })
        {
            const auto at = scene.probe(shadow);
            // The shadow must be darker by more than the margin: on a canvas of 0.300 it has to
            // read below 0.295.
            EXPECT_LT(luminance(image.getPixelAt(at.x, at.y)), luminance(background) - 0.005f) << name << " " << shadow;
        }
    }
    scene.removeFromDesktop();
    // The name is held outside the test, so it is put back for the tests that run later in the
    // same process.
    cmn::currentThemeName() = "Default";
}

TEST_F(Gallery, SearchFieldClearsAndKeepsFocus)
{
    GalleryScene scene(*look);
    showOnDesktop(scene);
    auto* search = dynamic_cast<juce::TextEditor*>(scene.part("search"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(takeFocus(*search));
    // The placeholder shows while focused and empty.
    const auto placeholderArea = search->getBounds().withWidth(120).reduced(4);
    // Counts the pixels that differ from the top left one, which is taken for the field's fill;
    // the area is drawn in by 4 so that the border does not count. The area uses the field's
    // bounds in its parent, which fits a field placed directly in the scene.
    auto lit = [&] {
        const auto image = scene.createComponentSnapshot(placeholderArea, true, 1.0f);
        int count = 0;
        const auto fill = image.getPixelAt(0, 0);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt(x, y) != fill;
        return count;
    };
    EXPECT_GT(lit(), 30);

    // The false sets the text without a change notice, and the counter is attached afterwards, so
    // it sees just the change made by the button.
    search->setText("gain", false);
    int changes = 0;
    search->onTextChange = [&] { ++changes; };
    // The clear button is found by its type among the field's children.
    for (auto* child : search->getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            button->triggerClick();
    // triggerClick posts the click as a message, so nothing has happened until the queue is
    // pumped.
    obx::test::pumpMessages();
    EXPECT_TRUE(search->isEmpty());
    EXPECT_EQ(changes, 1);
    // Clicking the button must not take the focus from the field.
    EXPECT_TRUE(search->hasKeyboardFocus(false));

    // Escape hands the focus to the parent (a panel that takes focus) and passes the key on.
    scene.setWantsKeyboardFocus(true);
    ASSERT_TRUE(takeFocus(*search));
    // The key is handed straight to the field, without the window system. False means it was not
    // consumed, so a parent can still act on it.
    EXPECT_FALSE(search->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(search->hasKeyboardFocus(false));
    EXPECT_TRUE(scene.hasKeyboardFocus(false));
    scene.removeFromDesktop();
}

// Covers both homes of the menu: within a plugin editor it becomes a child of the editor and the
// desktop count stays the same; in a plain window it becomes a desktop window of its own and the
// child count stays at 1.
TEST_F(Gallery, ComboPopupOpensInsideThePluginEditor)
{
    // Declared outside the block, so it is still there when the editor is destroyed.
    NullProcessor processor;
    {
        ComboEditor editor(processor);
        showOnDesktop(editor);
        // Both counts are taken before the popup opens, so the checks measure the menu alone,
        // whatever else is on the desktop.
        const int children = editor.getNumChildComponents();
        const int desktop = juce::Desktop::getInstance().getNumComponents();
        // The menu window exists as soon as the popup opens; it closes itself later when this
        // process is not in front, so look at once.
        editor.combo.showPopup();
        EXPECT_TRUE(editor.combo.isPopupActive());
        EXPECT_EQ(editor.getNumChildComponents(), children + 1);
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktop);
        juce::PopupMenu::dismissAllActiveMenus();
        // Gives the dismissed menu time to go through the message queue before the editor it sits
        // in is destroyed.
        obx::test::pumpMessagesFor(100);
        editor.removeFromDesktop();
    }
    {
        juce::Component window;
        juce::ComboBox combo;
        combo.addItemList({ "One", "Two" }, 1);
        window.setSize(300, 200);
        window.addAndMakeVisible(combo);
        combo.setBounds(10, 10, 120, 24);
        showOnDesktop(window);
        const int desktop = juce::Desktop::getInstance().getNumComponents();
        combo.showPopup();
        // The menu has just created a further X window, so the lenient handler is put back in
        // force.
        obx::gallery::installLenientXErrorHandler();
        EXPECT_EQ(window.getNumChildComponents(), 1);
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktop + 1);
        juce::PopupMenu::dismissAllActiveMenus();
        obx::test::pumpMessagesFor(100);
        window.removeFromDesktop();
    }
}
