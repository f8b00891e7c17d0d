// The preset combo at the size of a large collection (the factory presets plus 1,000 user presets
// in 50 folders): refilling its item list after a rescan, and building the ticked popup it opens
// (menu data copied and ticked, turned into JUCE's popup menu with its sub-menus). Both run on
// the message thread on every rescan and every click. Run under a display (Xvfb will do).
#include "editor/framework/PluginEditor.h"
#include "editor/framework/PluginPresetCombo.h"
#include "processor/ObsidianoxProcessor.h"
#include "state/UserLocations.h"
#include "state/presets/PluginPresetManager.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr int userFolders = 50;
constexpr int presetsPerFolder = 20;

void writeUserPresets(ObsidianoxProcessor& processor)
{
    juce::XmlElement preset("Brevane-Obsidianox");
    processor.writeParametersToXml(preset);
    preset.setAttribute("is_user", "1");
    preset.removeAttribute("uid");
    const auto user = cmn::getPresetRootFolder().getChildFile("User");
    for (int folder = 0; folder < userFolders; ++folder)
        for (int i = 0; i < presetsPerFolder; ++i)
        {
            const auto name = "Preset " + juce::String(folder * presetsPerFolder + i);
            preset.setAttribute("preset_name", name);
            const auto file = user.getChildFile("Folder " + juce::String(folder)).getChildFile(name + ".ox_preset");
            file.getParentDirectory().createDirectory();
            preset.writeTo(file);
        }
}

struct OpenCombo
{
    OpenCombo()
    {
        writeUserPresets(processor);
        editor.reset(dynamic_cast<cmn::PluginEditor*>(processor.createEditor()));
        combo = std::make_unique<cmn::PluginPresetCombo>(editor.get());
        combo->setBounds(0, 0, 396, 28);
        manager().rescan();
        manager().setView(combo.get());
        // The current preset is the last one listed, in the deepest ticked path.
        manager().selectPreset(manager().getPresetCount());
    }

    cmn::PluginPresetManager& manager() { return *editor->getPresetManager(); }

    ObsidianoxProcessor processor;
    std::unique_ptr<cmn::PluginEditor> editor;
    std::unique_ptr<cmn::PluginPresetCombo> combo;
};

OpenCombo& openCombo()
{
    static OpenCombo instance;
    return instance;
}

void BM_ComboListRefill(benchmark::State& state)
{
    auto& open = openCombo();
    for (auto _ : state)
        open.combo->presetMenusChanged();
    state.counters["items"] = open.combo->getNumItems();
}
BENCHMARK(BM_ComboListRefill)->Unit(benchmark::kMicrosecond);

void BM_ComboPopupBuild(benchmark::State& state)
{
    auto& open = openCombo();
    for (auto _ : state)
    {
        std::shared_ptr<const cmn::PresetMenu> shown;
        auto menu = open.combo->createPopupMenu(shown);
        benchmark::DoNotOptimize(menu.getNumItems());
    }
    state.counters["presets"] = open.manager().getPresetCount();
}
BENCHMARK(BM_ComboPopupBuild)->Unit(benchmark::kMicrosecond);
}
