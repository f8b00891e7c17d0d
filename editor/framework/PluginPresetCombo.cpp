/*
 * Shows the current preset in a self-painted combo box and opens the preset menu from it. The
 * preset manager owns the list and the selection; the box mirrors both and passes the user's
 * choices back to it. A menu opens from a copy of the manager's menu, and that copy travels with
 * the asynchronous result so the chosen id keeps its meaning. Updates from the manager are applied
 * without notification, so they do not come back as user choices. Without a manager the box falls
 * back to its own items.
 */
#include "editor/framework/PluginPresetCombo.h"

#include "editor/framework/PluginEditor.h"
#include "editor/framework/ThemeColour.h"
#include "look/Fonts.h"
#include "state/presets/PluginPresetManager.h"

#include <algorithm>

namespace cmn
{
namespace
{
// Looks at the top level only, so a submenu counts as an item even if it is empty. An empty menu
// gives false.
bool holdsItems(const PresetMenu& menu)
{
    return std::any_of(
        menu.begin(), menu.end(), [](const auto& item) { return item.kind != PresetMenuItem::Kind::separator; });
}

bool holdsItems(const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        if (! it.getItem().isSeparator)
            return true;
    return false;
}

// The combo's own list: every item with an id is ticked when it is the selected one.
void tickSelected(juce::PopupMenu& menu, int selectedId)
{
    // Submenus are searched too. Entries with id 0 cannot be the selection and keep their tick
    // state.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.isTicked = item.itemID == selectedId;
}
}

juce::Font PluginPresetCombo::ComboLnF::getPopupMenuFont()
{
    return Fonts::getStyleFont(Fonts::styleSemiBold).withHeight(14.0f);
}

// The toolbar gets a function rather than a pointer, so it can ask for the manager when it needs
// it. The look is built here by a direct call, since nothing else has triggered it yet.
PluginPresetCombo::PluginPresetCombo(juce::Component* ownerEditorToUse)
    : juce::ComboBox(juce::String())
    , ownerEditor(ownerEditorToUse)
    , actionToolbar(ownerEditorToUse, [this] { return getPresetManager(); })
{
    setOpaque(false);
    lookAndFeelChanged();
    onChange = [this] { selectionChangedByUser(); };
}

PluginPresetCombo::~PluginPresetCombo()
{
    onChange = nullptr;
    // The box refers to the look without owning it, so it is detached before the look is
    // destroyed.
    setLookAndFeel(nullptr);
    look.reset();
}

// Gives null when the owner is not a PluginEditor or the editor has no manager. Callers take that
// as the signal to use the box's own list.
PluginPresetManager* PluginPresetCombo::getPresetManager() const
{
    if (auto* editor = dynamic_cast<PluginEditor*>(ownerEditor))
        return editor->getPresetManager();
    return nullptr;
}

// JUCE's combo box keeps its text in a child label that it creates itself, so it has to be
// searched for. It may be missing.
juce::Label* PluginPresetCombo::findTextLabel() const
{
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

void PluginPresetCombo::lookAndFeelChanged()
{
    // setLookAndFeel calls this method again, and without the guard each rebuild would start
    // another.
    if (inLookChange)
        return;
    const juce::ScopedValueSetter<bool> guard(inLookChange, true);

    // Every look change (a theme change among them) rebuilds the look from the current theme.
    if (look != nullptr)
        setLookAndFeel(nullptr);
    auto fresh = std::make_unique<ComboLnF>();
    if (&getLookAndFeel() != fresh.get())
        setLookAndFeel(fresh.get());
    // The previous look is freed here, after the box has been detached from it and given the new
    // one.
    look = std::move(fresh);

    // The nested notifications stopped above; the box still rebuilds its label for the new look.
    juce::ComboBox::lookAndFeelChanged();
}

// The base version is deliberately not called, since it would give the label its normal place
// again.
void PluginPresetCombo::resized()
{
    // The text is drawn by paint, not by the box's label.
    if (auto* label = findTextLabel())
        label->setBounds(0, 0, 0, 0);
}

void PluginPresetCombo::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto wf = static_cast<float>(w);
    const auto hf = static_cast<float>(h);

    g.setColour(findThemeColour(*this, 0).contrasting(0.05f));
    g.fillRoundedRectangle(0.0f, 0.0f, wf, hf, 5.0f);
    g.setColour(findThemeColour(*this, 5));
    // Half a pixel of inset keeps the one-pixel outline inside the box. The size is held at 0 or
    // above for very small boxes.
    g.drawRoundedRectangle(0.5f, 0.5f, juce::jmax(wf - 1.0f, 0.0f), juce::jmax(hf - 1.0f, 0.0f), 5.0f, 1.0f);

    // The mark occupies the first 20 pixels, and the preset text starts at 20 whether or not it is
    // shown, so the text does not shift.
    if (modifiedMark)
    {
        g.setColour(findThemeColour(*this, 2));
        g.setFont(Fonts::getStyleFont(Fonts::styleBold).withHeight(20.0f));
        g.drawText("*", juce::Rectangle<int>(0, 0, 20, h), juce::Justification::centred, true);
    }

    const auto* label = findTextLabel();
    // While the label is being edited the editor shows the text, so drawing it here as well would
    // double it.
    if (label == nullptr || ! label->isBeingEdited())
    {
        auto text = getText();
        if (text.isEmpty())
            text = getTextWhenNothingSelected();
        if (text.isNotEmpty())
        {
            g.setColour(findThemeColour(*this, 1));
            g.setFont(Fonts::getStyleFont(Fonts::styleSemiBold).withHeight(14.0f));
            g.drawFittedText(text, juce::Rectangle<int>(20, 0, w, h), juce::Justification::centredLeft, 1);
        }
    }

    // The arrow is 14 pixels wide and centred 20 pixels from the right edge. Halving the height as
    // an integer keeps it on whole pixels: a height of 25 gives 12.
    const auto m = static_cast<float>(h / 2);
    juce::Path chevron;
    chevron.startNewSubPath(wf - 27.0f, m - 2.0f);
    chevron.lineTo(wf - 20.0f, m + 3.0f);
    chevron.lineTo(wf - 13.0f, m - 2.0f);
    g.setColour(findThemeColour(*this, 1).withAlpha(isEnabled() ? 0.9f : 0.2f));
    g.strokePath(chevron, juce::PathStrokeType(2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// Builds the JUCE menu by recursion over submenus. The action row is passed by reference and stays
// owned by the caller, so it must outlive the open menu.
juce::PopupMenu PluginPresetCombo::toPopupMenu(const PresetMenu& presetMenu, juce::Component* actionRow)
{
    juce::PopupMenu menu;
    for (const auto& item : presetMenu)
    {
        switch (item.kind)
        {
            case PresetMenuItem::Kind::actionToolbar:
                // Clicking the row outside its buttons neither closes the menu nor chooses anything.
                if (actionRow != nullptr)
                    menu.addCustomItem(PresetMenuItem::actionToolbarResult, *actionRow, PresetActionToolbar::idealWidth,
                        PresetActionToolbar::idealHeight, false);
                break;
            case PresetMenuItem::Kind::preset: menu.addItem(item.itemId, item.text, true, item.ticked); break;
            case PresetMenuItem::Kind::subMenu:
                // Submenus get no action row, because one component cannot appear in two places.
                menu.addSubMenu(item.text, toPopupMenu(item.subItems, nullptr), true, nullptr, item.ticked);
                break;
            case PresetMenuItem::Kind::sectionHeader: menu.addSectionHeader(item.text); break;
            case PresetMenuItem::Kind::separator: menu.addSeparator(); break;
        }
    }
    return menu;
}

// On return, shown holds the manager's menu as displayed, or null when the box's own list was
// used. popupFinished uses this to decide how to read the result.
juce::PopupMenu PluginPresetCombo::createPopupMenu(std::shared_ptr<const PresetMenu>& shown)
{
    auto* manager = getPresetManager();
    const int selected = getSelectedId();

    juce::PopupMenu menu;
    shown.reset();
    if (manager != nullptr && holdsItems(manager->getPopupMenu()))
    {
        // The ticks are set on a copy, which leaves the manager's menu unchanged and survives a
        // rebuild while the popup is open.
        auto copy = std::make_shared<PresetMenu>(manager->getPopupMenu());
        tickSelectedItem(*copy, selected);
        actionToolbar.updateEnabledStates();
        menu = toPopupMenu(*copy, &actionToolbar);
        shown = std::move(copy);
    }
    else
    {
        menu = *getRootMenu();
        tickSelected(menu, selected);
    }
    // The placeholder is disabled, so its id of 1 cannot come back as a choice.
    if (! holdsItems(menu))
        menu.addItem(1, getTextWhenNoChoicesAvailable(), false, false);
    menu.setLookAndFeel(look.get());
    return menu;
}

void PluginPresetCombo::showPopup()
{
    std::shared_ptr<const PresetMenu> shown;
    auto menu = createPopupMenu(shown);

    // Stands in when the box has no label, since the options call needs a reference.
    juce::Label noLabel;
    auto* label = findTextLabel();
    auto options = getLookAndFeel().getOptionsForComboBoxPopupMenu(*this, label != nullptr ? *label : noLabel);
    // With a parent set, the menu is shown inside the editor instead of in a desktop window of its
    // own.
    if (ownerEditor != nullptr)
        options = options.withParentComponent(ownerEditor);

    // The lambda shares ownership of the displayed menu until the result arrives, and the safe
    // pointer covers the box being deleted meanwhile.
    menu.showMenuAsync(options, [safeThis = juce::Component::SafePointer<PluginPresetCombo>(this), shown](
                                    int result) { popupFinished(result, safeThis, shown); });
}

void PluginPresetCombo::popupFinished(
    int result, juce::Component::SafePointer<PluginPresetCombo> combo, std::shared_ptr<const PresetMenu> shownMenu)
{
    if (combo == nullptr)
        return;
    // Comes before the test for 0, which means dismissed without a choice, so the box leaves its
    // open state in both cases.
    combo->hidePopup();
    if (result == 0)
        return;

    // Mapped through the uids the items had when the menu opened: a rescan meanwhile renumbers.
    if (auto* manager = combo->getPresetManager())
    {
        if (shownMenu != nullptr)
            manager->selectPresetFromMenu(*shownMenu, result);
        else
            manager->selectPreset(result);
        return;
    }
    // With no manager the box keeps its own selection and notifies its listeners.
    combo->setSelectedId(result, juce::sendNotificationAsync);
}

void PluginPresetCombo::presetMenusChanged()
{
    auto* manager = getPresetManager();
    if (manager == nullptr)
        return;

    // Clearing also drops the selection, which presetDisplayChanged restores below. With
    // notification it would look like a user's choice.
    clear(juce::dontSendNotification);
    for (const auto& item : manager->getComboItems())
    {
        // JUCE needs a nonzero id for each item and text for each heading. Other kinds, such as
        // submenus and the toolbar, are left out of the box's own list.
        if (item.kind == PresetMenuItem::Kind::preset && item.itemId > 0)
            addItem(item.text, item.itemId);
        else if (item.kind == PresetMenuItem::Kind::sectionHeader && item.text.isNotEmpty())
            addSectionHeading(item.text);
    }
    presetDisplayChanged();
    // Sent even if the same preset is still selected, because the list itself was replaced.
    sendChangeMessage();
}

// Copies the manager's selection and modified mark into the box. The mark can change alone, so the
// repaint is unconditional, while listeners hear only of a new selection.
void PluginPresetCombo::presetDisplayChanged()
{
    auto* manager = getPresetManager();
    if (manager == nullptr)
        return;

    const int selected = manager->getSelectedItemId();
    const bool selectionChanged = getSelectedId() != selected;
    if (selectionChanged)
        setSelectedId(selected, juce::dontSendNotification);
    modifiedMark = manager->isModifiedMarkShown();
    repaint();
    if (selectionChanged)
        sendChangeMessage();
}

void PluginPresetCombo::selectionChangedByUser()
{
    // A selection made on the box itself (keys) goes through the manager, which may ask about
    // unsaved changes first; until then the box shows the manager's selection.
    auto* manager = getPresetManager();
    if (manager == nullptr)
        return;
    // With the manager on 3 and the box moved to 4, the manager is asked for 4. If it stays on 3
    // for now, the refresh below sets the box back to 3. An id of 0 means nothing is selected and
    // is not passed on.
    if (const int id = getSelectedId(); id > 0 && id != manager->getSelectedItemId())
        manager->selectPreset(id);
    presetDisplayChanged();
}
}
