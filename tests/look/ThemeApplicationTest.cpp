/*
 * Checks how theme trees become look-and-feel colours, how the default font is chosen, how long
 * the shared look lives and which hashes serve as shadow keys. Most theme tests apply a tree to a
 * local BvLook and compare findColour with the theme table or with literal values. Applying a
 * named tree also changes the process-wide currentThemeName, so tests that alter it set it back to
 * "Default" for those that follow. The font and shared-look tests instead work on the one object
 * handed out by acquireSharedLook.
 */
#include <gtest/gtest.h>

#include "look/BvLook.h"
#include "look/StackShadow.h"
#include "state/SettingsFile.h"
#include "theme/ThemeColours.h"

using cmn::BvLook;

namespace
{
// An unknown name yields an invalid tree. The child is reference counted, so it stays usable after
// the temporary root is gone.
juce::ValueTree builtInTheme(const juce::String& name)
{
    return BvLook::createThemeTrees().getChildWithProperty("theme_name", name);
}

// Expected value taken straight from the theme table, without going through a look: the entry's
// text for this theme is parsed as hex ARGB. For "Light" and id 0 that is 0xffebebeb.
juce::Colour themeColour(const juce::String& theme, int themeId)
{
    const auto& entry = cmn::themeColourTable().at(themeId);
    return juce::Colour(static_cast<juce::uint32>(cmn::themeColourFor(entry, theme).getHexValue32()));
}

// Which JUCE colour ids each theme colour fans out to (the popup-menu background carries alpha fc).
struct FanOut
{
    // Key into the theme table; the look also answers to this number directly as a colour id.
    int themeId;
    std::vector<int> juceIds;
};

// The popup-menu background is left out because its alpha differs from the table's colour, and the
// test checks it separately. Several ids share a colour on purpose of the check: normal and
// highlighted file-list text both take 32, while the highlight behind the text takes 33.
const std::vector<FanOut> fanOut {
    { 33, { juce::PopupMenu::highlightedBackgroundColourId,
              juce::DirectoryContentsDisplayComponent::highlightColourId } },
    { 1, { juce::TextButton::textColourOnId } },
    { 29, { juce::Slider::thumbColourId } },
    { 28, { juce::Slider::trackColourId } },
    { 39, { juce::ScrollBar::thumbColourId } },
    { 42, { juce::CaretComponent::caretColourId, juce::TextEditor::focusedOutlineColourId } },
    { 0, { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId, juce::ComboBox::backgroundColourId,
             juce::ListBox::backgroundColourId } },
    { 30, { juce::TooltipWindow::backgroundColourId, juce::FileBrowserComponent::currentPathBoxBackgroundColourId,
              juce::FileBrowserComponent::filenameBoxBackgroundColourId } },
    { 7, { juce::ResizableWindow::backgroundColourId, juce::ScrollBar::backgroundColourId,
             juce::Slider::backgroundColourId, juce::TextEditor::backgroundColourId } },
    { 32, { juce::TooltipWindow::textColourId, juce::TextButton::textColourOffId, juce::ComboBox::textColourId,
              juce::ListBox::textColourId, juce::Label::textColourId, juce::Label::textWhenEditingColourId,
              juce::TextEditor::textColourId, juce::PropertyComponent::labelTextColourId, juce::PopupMenu::textColourId,
              juce::KeyMappingEditorComponent::textColourId, juce::DirectoryContentsDisplayComponent::textColourId,
              juce::Slider::textBoxTextColourId, juce::FileBrowserComponent::currentPathBoxTextColourId,
              juce::FileBrowserComponent::currentPathBoxArrowColourId,
              juce::FileBrowserComponent::filenameBoxTextColourId, juce::FileChooserDialogBox::titleTextColourId,
              juce::AlertWindow::textColourId, juce::DirectoryContentsDisplayComponent::highlightedTextColourId } },
    { 16, { juce::TooltipWindow::outlineColourId, juce::ComboBox::outlineColourId, juce::TextEditor::outlineColourId,
              juce::ListBox::outlineColourId } },
};
}

TEST(ThemeApplication, FansEveryThemeColourOutToItsJuceIds)
{
    // A fresh look per theme keeps colours left by the previous theme from hiding an id that was
    // not set.
    for (const auto& theme : { "Default", "Dark", "Light" })
    {
        BvLook look;
        BvLook::applyThemeTree(look, builtInTheme(theme));
        EXPECT_EQ(cmn::currentThemeName(), theme);
        // First the theme's own ids, then the JUCE ids derived from them.
        for (const auto& row : cmn::themeColourRows())
            EXPECT_EQ(look.findColour(row.colourId), themeColour(theme, row.colourId)) << theme << " " << row.idString;
        for (const auto& [themeId, ids] : fanOut)
            for (const int id : ids)
                EXPECT_EQ(look.findColour(id), themeColour(theme, themeId))
                    << theme << " theme colour " << themeId << " -> " << juce::String::toHexString(id);
        // Colour 30 is used in two ways: the popup menu gets it with alpha fc, while the colour
        // scheme's widget background keeps it unchanged. In "Default" the menu therefore ends up
        // as 0xfc4f4f4f.
        const auto panel = themeColour(theme, 30);
        EXPECT_EQ(
            look.findColour(juce::PopupMenu::backgroundColourId), panel.withAlpha(static_cast<juce::uint8>(0xfc)));
        EXPECT_EQ(
            look.getCurrentColourScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::widgetBackground), panel);
        EXPECT_EQ(look.findColour(juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
        EXPECT_EQ(look.findColour(juce::TreeView::backgroundColourId), juce::Colours::transparentBlack);
    }
    // The name is global and still says "Light" after the loop.
    cmn::currentThemeName() = "Default";
}

// The fan-out test takes its expected values from the same table as the themes, so an edited table
// entry could pass there. The literals here pin a few actual colours.
TEST(ThemeApplication, LiteralColoursOfTheBuiltInThemes)
{
    struct Row
    {
        const char* theme;
        int id;
        juce::uint32 argb;
    };
    const Row rows[] = {
        { "Default", 0, 0xff333333 },
        { "Default", juce::ListBox::backgroundColourId, 0xff333333 },
        { "Default", juce::PopupMenu::backgroundColourId, 0xfc4f4f4f },
        { "Dark", 0, 0xff191919 },
        { "Dark", juce::PopupMenu::backgroundColourId, 0xfc2c2c2c },
        { "Light", 0, 0xffebebeb },
        { "Light", juce::TextEditor::focusedOutlineColourId, 0xff007aff },
        { "Light", juce::PopupMenu::backgroundColourId, 0xfcf7f7f7 },
    };
    for (const auto& row : rows)
    {
        BvLook look;
        BvLook::applyThemeTree(look, builtInTheme(row.theme));
        EXPECT_EQ(look.findColour(row.id).getARGB(), row.argb) << row.theme << " " << juce::String::toHexString(row.id);
    }
    cmn::currentThemeName() = "Default";
}

TEST(ThemeApplication, UpperCaseMissingAndNamelessTrees)
{
    BvLook look;
    // Working on a deep copy keeps the edits below out of the built-in tree.
    auto upper = builtInTheme("Default").createCopy();
    // Property names do not carry the theme id as such: "cr05" sets id 2 and "cr24" sets id 7. The
    // upper-case digits must parse like lower-case ones.
    upper.setProperty("cr05", "FF72AEDF", nullptr);
    upper.removeProperty("cr24", nullptr);
    upper.setProperty("theme_name", "Shouting", nullptr);
    BvLook::applyThemeTree(look, upper);
    EXPECT_EQ(look.findColour(2).getARGB(), 0xff72aedfu);
    EXPECT_EQ(cmn::currentThemeName(), "Shouting");
    // Without "cr24" theme colour 7 and its JUCE ids are transparent black.
    for (const int id : { 7, (int)juce::ResizableWindow::backgroundColourId, (int)juce::ScrollBar::backgroundColourId,
             (int)juce::Slider::backgroundColourId, (int)juce::TextEditor::backgroundColourId })
        EXPECT_EQ(look.findColour(id).getARGB(), 0u) << id;

    auto nameless = builtInTheme("Light").createCopy();
    nameless.removeProperty("theme_name", nullptr);
    // Neither a tree without a name nor an invalid one may change anything. Had the Light copy
    // been applied, id 0 would be 0xffebebeb; it keeps 0xff333333 from the tree applied before,
    // and the name stays too.
    BvLook::applyThemeTree(look, nameless);
    BvLook::applyThemeTree(look, juce::ValueTree());
    EXPECT_EQ(look.findColour(0).getARGB(), 0xff333333u);
    EXPECT_EQ(cmn::currentThemeName(), "Shouting");
    cmn::currentThemeName() = "Default";
}

TEST(ThemeApplication, FreshLookAndComponentColours)
{
    BvLook look;
    // No theme yet: theme ids are unset (opaque black), JUCE ids keep JUCE's colours.
    EXPECT_EQ(look.findColour(16).getARGB(), 0xff000000u);
    // A plain JUCE look supplies the expected value, so the check does not hard-code JUCE's own
    // default.
    juce::LookAndFeel_V4 reference;
    EXPECT_EQ(
        look.findColour(juce::TextButton::buttonColourId), reference.findColour(juce::TextButton::buttonColourId));

    BvLook::applyThemeTree(look, builtInTheme("Default"));
    juce::ComboBox box;
    box.setLookAndFeel(&look);
    box.setColour(juce::ComboBox::outlineColourId, juce::Colours::red);
    // The canvas starts transparent, so the red read back at the middle of the top edge can only
    // come from drawComboBox.
    juce::Image image(juce::Image::ARGB, 100, 20, true);
    {
        juce::Graphics g(image);
        look.drawComboBox(g, 100, 20, false, 0, 0, 0, 0, box);
    }
    // The outline is a component colour: the box's own red wins.
    EXPECT_GT(image.getPixelAt(50, 0).getRed(), 200);
    box.setLookAndFeel(nullptr);
    cmn::currentThemeName() = "Default";
}

TEST(ThemeApplication, LookWithCurrentThemeTakesTheSettingsTheme)
{
    // The name has to be set before the look is constructed, because the constructor is where the
    // theme gets picked.
    cmn::currentThemeName() = "Light";
    {
        cmn::LookWithCurrentTheme look;
        EXPECT_EQ(look.findColour(0).getARGB(), 0xffebebebu);
        EXPECT_EQ(look.findColour(juce::PopupMenu::backgroundColourId).getARGB(), 0xfcf7f7f7u);
    }
    // An unknown name leaves the ids unset, which reads as opaque black. That differs from a
    // colour missing inside an applied theme, which reads as transparent black.
    cmn::currentThemeName() = "No such theme";
    {
        cmn::LookWithCurrentTheme look;
        EXPECT_EQ(look.findColour(0).getARGB(), 0xff000000u);
    }
    cmn::currentThemeName() = "Default";
}

TEST(ThemeApplication, DefaultFontChoosesInterOrASystemFamily)
{
    // The default look is stored by JUCE as a plain pointer, so this holder must outlive its use
    // as the default.
    const auto shared = BvLook::acquireSharedLook();
    juce::LookAndFeel::setDefaultLookAndFeel(shared.get());
    auto* fonts = cmn::Fonts::getCurrent();
    ASSERT_NE(fonts, nullptr);

    // A family other than Inter goes into the default slot only, which makes it differ from the
    // regular slot. The shared look must then resolve a plain font to that typeface.
    BvLook::applyDefaultFont("DejaVu Serif");
    EXPECT_NE(fonts->getTypeface(cmn::Fonts::defaultSlot), fonts->getTypeface(cmn::Fonts::regularSlot));
    EXPECT_EQ(shared->getTypefaceForFont(juce::Font(14.0f))->getName(),
        fonts->getTypeface(cmn::Fonts::defaultSlot)->getName());

    // An empty name means the same as "Inter": the default slot holds the very typeface object of
    // the regular slot, and the look returns that object.
    for (const auto& name : { "", "Inter" })
    {
        BvLook::applyDefaultFont(name);
        EXPECT_EQ(fonts->getTypeface(cmn::Fonts::defaultSlot), fonts->getTypeface(cmn::Fonts::regularSlot)) << name;
        EXPECT_EQ(
            shared->getTypefaceForFont(juce::Font(14.0f)).get(), fonts->getTypeface(cmn::Fonts::regularSlot).get());
    }
    // Unregistered while the shared look is still held, so JUCE is not left pointing at a
    // destroyed object.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);

    // With a plain default look only slot 0 changes.
    BvLook::applyDefaultFont("DejaVu Serif");
    EXPECT_NE(fonts->getTypeface(cmn::Fonts::defaultSlot), fonts->getTypeface(cmn::Fonts::regularSlot));
    // Puts Inter back in the default slot, as the slots outlast the calls made here.
    BvLook::applyDefaultFont("Inter");
}

TEST(SharedLook, OneObjectWhileHeldANewOneAfterRelease)
{
    // Holds only if nothing run earlier in this process still keeps the shared look alive.
    EXPECT_EQ(BvLook::getSharedLook(), nullptr);
    auto first = BvLook::acquireSharedLook();
    auto second = BvLook::getSharedInstance();
    EXPECT_EQ(first, second);
    EXPECT_EQ(BvLook::getSharedLook(), first.get());
    // A weak pointer observes the object without keeping it alive. Both holders must let go before
    // it expires, since getSharedInstance returned a second owner.
    std::weak_ptr<BvLook> watch = first;
    first.reset();
    second.reset();
    EXPECT_TRUE(watch.expired());
    // Nobody holds it: nothing is created on the way.
    EXPECT_EQ(BvLook::getSharedLook(), nullptr);
    auto third = BvLook::acquireSharedLook();
    // An expired weak pointer can never be revived, so this shows that third is a new object.
    // Comparing addresses would not, as the memory may be reused.
    EXPECT_FALSE(watch.lock());
    EXPECT_NE(third, nullptr);
}

// The keys depend on the exact spelling of the names, so renaming a shadow changes its key. The
// expected hashes are written out to catch a change in either the names or the hash.
TEST(ShadowKeys, AreFnv1aOfTheirNames)
{
    struct Row
    {
        const char* name;
        std::uint32_t key;
    };
    for (const auto& row :
        { Row { "bubble", 0x943fda6f }, Row { "tooltip_wnd", 0x69fbd93c }, Row { "popup_menu_background", 0x4fd51fa2 },
            Row { "callout_box_background", 0xa6699b4e }, Row { "about_panel", 0xb6d4727b } })
        EXPECT_EQ(cmn::fnv1aHash(row.name), row.key) << row.name;
    // The look's constants are signed, so hashes with the top bit set turn negative: 0x943fda6f
    // becomes -1807754641. The cast keeps the bits and lets the two be compared.
    EXPECT_EQ(BvLook::bubbleShadowKey, static_cast<int>(0x943fda6fu));
    EXPECT_EQ(BvLook::aboutPanelShadowKey, static_cast<int>(0xb6d4727bu));
}
