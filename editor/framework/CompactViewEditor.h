#pragma once

#include "editor/framework/CompactView.h"
#include "editor/framework/PluginEditor.h"

namespace cmn
{
// The editor base as it stands, showing its compact view: what a product without panels of its
// own gets.
class CompactViewEditor : public PluginEditor
{
public:
    using PluginEditor::PluginEditor;

    std::unique_ptr<PluginControlPanel> createDefaultControlPanel() override
    {
        return std::make_unique<PluginControlPanelCompact>(this, 0.5f);
    }
};
}
