/*
 * Walks the nested menu rows recursively, to set ticks or to find a preset by item id.
 */
#include "state/presets/PresetMenu.h"

namespace cmn
{
bool tickSelectedItem(PresetMenu& menu, int selectedItemId)
{
    bool anyTicked = false;
    for (auto& item : menu)
    {
        if (item.kind == PresetMenuItem::Kind::subMenu)
            item.ticked = tickSelectedItem(item.subItems, selectedItemId);
        else
            item.ticked
                = item.kind == PresetMenuItem::Kind::preset && selectedItemId > 0 && item.itemId == selectedItemId;
        // The row's tick is already set by now, so old ticks are cleared even after a match. An id
        // of 0 or less ticks nothing.
        anyTicked = anyTicked || item.ticked;
    }
    return anyTicked;
}

const PresetMenuItem* findMenuItem(const PresetMenu& menu, int itemId)
{
    for (const auto& item : menu)
    {
        if (item.kind == PresetMenuItem::Kind::preset && item.itemId == itemId)
            return &item;
        if (item.kind == PresetMenuItem::Kind::subMenu)
            if (const auto* found = findMenuItem(item.subItems, itemId))
                return found;
    }
    return nullptr;
}
}
