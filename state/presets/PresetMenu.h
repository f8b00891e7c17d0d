#pragma once

#include <vector>
#include <juce_core/juce_core.h>

namespace cmn
{
// One row of the preset combo's item list or popup menu, as plain data: the combo turns it into
// JUCE menus when it opens, so the preset manager needs no user interface to build it.
struct PresetMenuItem
{
    enum class Kind
    {
        actionToolbar, // the row of preset actions at the top of the popup; never a result
        preset,
        subMenu,
        sectionHeader,
        separator
    };

    static constexpr int actionToolbarResult = -1;

    Kind kind = Kind::preset;
    // A preset's item id, which is also its menu result; actionToolbarResult for the toolbar row.
    int itemId = 0;
    // A preset's shown name; a sub-menu's or section header's folder name.
    juce::String text;
    // The uid a preset had when the menu was built: a result that arrives after a rescan is
    // mapped back through it, since item ids change with every rescan.
    juce::String uid;
    bool ticked = false;
    std::vector<PresetMenuItem> subItems;
};

using PresetMenu = std::vector<PresetMenuItem>;

// Ticks the preset with this id and every sub-menu that leads to it, and clears every other
// tick. Returns whether anything ended up ticked.
bool tickSelectedItem(PresetMenu& menu, int selectedItemId);

// The preset with this item id at any depth, or null.
const PresetMenuItem* findMenuItem(const PresetMenu& menu, int itemId);

// The preset combo's side of the manager: told when the lists or the selection change.
class PresetListView
{
public:
    virtual ~PresetListView() { masterReference.clear(); }

    // After every rescan: the item list and the popup menu were rebuilt.
    virtual void presetMenusChanged() = 0;
    // After every refresh: the selected item or the "*" mark may have changed.
    virtual void presetDisplayChanged() = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(PresetListView)
};
}
