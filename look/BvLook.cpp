/*
 * Manages the look's shared instance, its theme colours and the default font. A theme flows one
 * way: applyThemeTree turns a tree's hex strings into colours keyed by number, and setThemeColours
 * stores these and copies them onto JUCE's own colour ids. applyDefaultFont works on the current
 * font table and the default look-and-feel instead of on a given look. Callers own the shared look
 * through shared_ptr while the static holder merely observes it, so it ends with its last owner
 * and a later request builds another.
 */
#include "look/BvLook.h"

#include "concurrency/YieldingSpinLock.h"
#include "look/StackShadow.h"
#include "state/SettingsFile.h"
#include "theme/ThemeColours.h"

#include <mutex>

namespace cmn
{
namespace
{
// The shared look's holder: a raw pointer and a weak reference under a spin lock.
struct SharedLookHolder
{
    // Guards both fields below, since the shared-look getters may run on any thread.
    obx::concurrency::YieldingSpinLock lock;
    // Not owned and not cleared when the look dies, so use it only after weak has shown that the
    // look is alive.
    BvLook* look = nullptr;
    std::weak_ptr<BvLook> weak;
};

SharedLookHolder& sharedLookHolder()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static SharedLookHolder holder;
    return holder;
}
}

const int BvLook::popupMenuShadowKey = shadowKey("popup_menu_background");
const int BvLook::tooltipShadowKey = shadowKey("tooltip_wnd");
const int BvLook::bubbleShadowKey = shadowKey("bubble");
const int BvLook::calloutShadowKey = shadowKey("callout_box_background");
const int BvLook::aboutPanelShadowKey = shadowKey("about_panel");

BvLook::BvLook() : fonts(Fonts::getSharedInstance())
{}

BvLook::~BvLook()
{
    fonts.reset();
}

juce::ValueTree BvLook::createThemeTrees()
{
    // The cmn:: qualifier is needed: a plain call would find this member first and recurse without
    // end.
    return cmn::createThemeTrees();
}

void BvLook::applyThemeTree(BvLook& look, juce::ValueTree tree)
{
    // A tree without a theme name changes nothing, neither the colours nor the current theme's
    // name.
    if (! tree.isValid() || ! tree.hasProperty("theme_name"))
        return;
    std::unordered_map<int, juce::Colour> colours;
    // The text is read as hex in the order alpha, red, green, blue: "ff102030" is opaque with red
    // 0x10. A missing property reads as 0, which is transparent black.
    for (const auto& row : themeColourRows())
        colours[row.colourId] = juce::Colour(
            static_cast<juce::uint32>(tree.getProperty(juce::Identifier(row.idString)).toString().getHexValue32()));
    look.setThemeColours(colours);
    // The name is shared state that LookWithCurrentTheme reads later, while the colours went to
    // this one look only.
    currentThemeName() = tree.getProperty("theme_name").toString();
}

void BvLook::setThemeColours(const std::unordered_map<int, juce::Colour>& colours)
{
    for (const auto& [id, colour] : colours)
        setColour(id, colour);

    // A number missing from the map yields transparent black, so a partial map blanks the widgets
    // that depend on it instead of keeping their former colours.
    auto themed = [&](int id) {
        const auto found = colours.find(id);
        return found != colours.end() ? found->second : juce::Colour();
    };
    auto fan = [&](int themeId, std::initializer_list<int> ids) {
        for (const int id : ids)
            setColour(id, themed(themeId));
    };

    fan(33,
        { juce::PopupMenu::highlightedBackgroundColourId, juce::DirectoryContentsDisplayComponent::highlightColourId });
    fan(1, { juce::TextButton::textColourOnId });
    fan(29, { juce::Slider::thumbColourId });
    fan(28, { juce::Slider::trackColourId });
    fan(39, { juce::ScrollBar::thumbColourId });
    fan(42, { juce::CaretComponent::caretColourId, juce::TextEditor::focusedOutlineColourId });
    fan(0, { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId, juce::ComboBox::backgroundColourId,
               juce::ListBox::backgroundColourId });
    // The V4 look keeps its colour scheme apart from the colour ids, so setColour alone would not
    // reach it.
    getCurrentColourScheme().setUIColour(ColourScheme::UIColour::widgetBackground, themed(30));
    setColour(juce::TooltipWindow::backgroundColourId, themed(30));
    // Replaces the theme's own alpha. JUCE makes a menu window opaque when this colour is, so 252
    // of 255 keeps the window translucent.
    setColour(juce::PopupMenu::backgroundColourId, themed(30).withAlpha(static_cast<juce::uint8>(0xfc)));
    fan(30, { juce::FileBrowserComponent::currentPathBoxBackgroundColourId,
                juce::FileBrowserComponent::filenameBoxBackgroundColourId });
    fan(7, { juce::ResizableWindow::backgroundColourId, juce::ScrollBar::backgroundColourId,
               juce::Slider::backgroundColourId, juce::TextEditor::backgroundColourId });
    fan(32,
        { juce::TooltipWindow::textColourId, juce::TextButton::textColourOffId, juce::ComboBox::textColourId,
            juce::ListBox::textColourId, juce::Label::textColourId, juce::Label::textWhenEditingColourId,
            juce::TextEditor::textColourId, juce::PropertyComponent::labelTextColourId, juce::PopupMenu::textColourId,
            juce::KeyMappingEditorComponent::textColourId, juce::DirectoryContentsDisplayComponent::textColourId,
            juce::Slider::textBoxTextColourId, juce::FileBrowserComponent::currentPathBoxTextColourId,
            juce::FileBrowserComponent::currentPathBoxArrowColourId,
            juce::FileBrowserComponent::filenameBoxTextColourId, juce::FileChooserDialogBox::titleTextColourId,
            juce::AlertWindow::textColourId, juce::DirectoryContentsDisplayComponent::highlightedTextColourId });
    fan(16, { juce::TooltipWindow::outlineColourId, juce::ComboBox::outlineColourId, juce::TextEditor::outlineColourId,
                juce::ListBox::outlineColourId });
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour(juce::TreeView::backgroundColourId, juce::Colours::transparentBlack);
}

void BvLook::applyDefaultFont(const juce::String& familyName)
{
    auto* table = Fonts::getCurrent();
    if (table == nullptr)
        return;
    auto* look = dynamic_cast<BvLook*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    juce::Typeface::Ptr typeface;
    if (familyName.isNotEmpty() && familyName != "Inter")
    {
        const juce::Font font(familyName, "Regular", 15.0f);
        typeface = font.getTypefacePtr();
        table->setDefaultFont(font);
    }
    else
    {
        // If this slot has no typeface, the table and the look both keep the font they had.
        typeface = table->getTypeface(Fonts::regularSlot);
        if (typeface != nullptr)
            table->setDefaultFont(juce::Font(typeface));
    }
    // Without a framework look as the default, only the font table's slot 0 changes.
    if (look != nullptr && typeface != nullptr)
        look->setDefaultSansSerifTypeface(typeface);
}

std::shared_ptr<BvLook> BvLook::getSharedInstance()
{
    auto& holder = sharedLookHolder();
    const std::lock_guard<obx::concurrency::YieldingSpinLock> guard(holder.lock);
    // Locking the weak reference tests it and takes a share in one step, so the look cannot die
    // between the check and the return.
    if (auto live = holder.weak.lock(); live != nullptr && holder.look != nullptr)
        return live;
    // Created with the lock still held, so two threads asking at once get the same look.
    auto created = std::make_shared<BvLook>();
    holder.look = created.get();
    holder.weak = created;
    return created;
}

std::shared_ptr<BvLook> BvLook::acquireSharedLook()
{
    return getSharedInstance();
}

BvLook* BvLook::getSharedLook()
{
    // Never creates: a look made here would die on return.
    auto& holder = sharedLookHolder();
    const std::lock_guard<obx::concurrency::YieldingSpinLock> guard(holder.lock);
    // The lock covers this check only; the caller must know that some owner outlives its use of
    // the pointer.
    return holder.weak.expired() ? nullptr : holder.look;
}

juce::Path BvLook::getTickShape(float height)
{
    juce::Path line;
    // The points scale with the height: for 20 they are (8, 12), (9.5, 14) and (13, 9.5), with a
    // stroke about 1.3 wide. The stroke is turned into an outline, so the result is meant to be
    // filled.
    line.startNewSubPath(0.4f * height, 0.6f * height);
    line.lineTo(0.475f * height, 0.7f * height);
    line.lineTo(0.65f * height, 0.475f * height);
    juce::Path tick;
    juce::PathStrokeType(height / 15.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(tick, line, juce::AffineTransform(), 5.0f);
    return tick;
}

LookWithCurrentTheme::LookWithCurrentTheme()
{
    const auto settings = SettingsFile::getSharedInstance();
    // If the settings return no valid tree for this name, the colours set by the base constructors
    // stay.
    applyThemeTree(*this, settings->getThemeTree(currentThemeName()));
    // This reaches beyond the new object: it changes the current font table and the default
    // look-and-feel, not this look.
    applyDefaultFont(settings->getString("default_font"));
}
}
