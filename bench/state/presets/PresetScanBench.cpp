// The preset manager at the size of a large collection: the factory presets plus 1,000 user
// presets in 50 folders. The rescan runs side by side with a plain walk-and-parse of the same
// files (JUCE's directory iterator and XML parser, nothing else) in the same iterations, in
// alternating order, and the ratio of the best times is reported. A refresh (lookup of the
// current preset and comparison of all parameters) and a rebuild of the menus are timed alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/ObsidianoxProcessor.h"
#include "state/UserLocations.h"
#include "state/presets/PluginPresetManager.h"

namespace
{
constexpr int userFolders = 50;
constexpr int presetsPerFolder = 20;

struct Collection
{
    Collection()
    {
        // Every user preset holds a full parameter set, as Save preset as writes it.
        juce::XmlElement preset("Brevane-Obsidianox");
        processor.writeParametersToXml(preset);
        preset.setAttribute("is_user", "1");
        const auto user = cmn::getPresetRootFolder().getChildFile("User");
        juce::Random random(1);
        for (int folder = 0; folder < userFolders; ++folder)
            for (int i = 0; i < presetsPerFolder; ++i)
            {
                const auto name = "Preset " + juce::String(folder * presetsPerFolder + i);
                preset.setAttribute("preset_name", name);
                preset.setAttribute("amp_gain", random.nextDouble());
                preset.removeAttribute("uid");
                const auto file = user.getChildFile("Folder " + juce::String(folder)).getChildFile(name + ".ox_preset");
                file.getParentDirectory().createDirectory();
                preset.writeTo(file);
            }
        manager = std::make_unique<cmn::PluginPresetManager>(processor);
    }

    ObsidianoxProcessor processor;
    std::unique_ptr<cmn::PluginPresetManager> manager;
};

Collection& collection()
{
    static Collection instance;
    return instance;
}

// What any reader of the folder must do at least: list it and parse every preset file.
int walkAndParse(const juce::File& root)
{
    int attributes = 0;
    for (const auto& entry : juce::RangedDirectoryIterator(root, true, "*", juce::File::findFiles))
    {
        if (! entry.getFile().getFileName().endsWithIgnoreCase(".ox_preset"))
            continue;
        if (const auto xml = juce::XmlDocument::parse(entry.getFile()))
            attributes += xml->getNumAttributes();
    }
    return attributes;
}

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RescanBesideWalkAndParse(benchmark::State& state)
{
    auto& presets = collection();
    const auto root = cmn::getPresetRootFolder();
    double bestRescan = 1e9, bestReference = 1e9;
    bool rescanFirst = true;
    for (auto _ : state)
    {
        const auto rescan = [&] { presets.manager->rescan(); };
        const auto reference = [&] { benchmark::DoNotOptimize(walkAndParse(root)); };
        if (rescanFirst)
        {
            bestRescan = std::min(bestRescan, secondsOf(rescan));
            bestReference = std::min(bestReference, secondsOf(reference));
        }
        else
        {
            bestReference = std::min(bestReference, secondsOf(reference));
            bestRescan = std::min(bestRescan, secondsOf(rescan));
        }
        rescanFirst = ! rescanFirst;
    }
    state.counters["presets"] = presets.manager->getPresetCount();
    state.counters["rescan_ms"] = bestRescan * 1e3;
    state.counters["walk_parse_ms"] = bestReference * 1e3;
    state.counters["ratio"] = bestRescan / bestReference;
}
BENCHMARK(BM_RescanBesideWalkAndParse)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The current preset is the last one listed, the longest lookup.
void BM_Refresh(benchmark::State& state)
{
    auto& presets = collection();
    presets.manager->selectPreset(presets.manager->getPresetCount());
    for (auto _ : state)
        presets.manager->updateComboSelection();
    state.counters["selected"] = presets.manager->getSelectedItemId();
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMicrosecond);

// The item list and popup menu rebuilt from the tree, then the copy the combo ticks when it opens.
void BM_MenuRebuild(benchmark::State& state)
{
    auto& presets = collection();
    for (auto _ : state)
    {
        presets.manager->rebuildMenus();
        auto shown = presets.manager->getPopupMenu();
        benchmark::DoNotOptimize(cmn::tickSelectedItem(shown, presets.manager->getSelectedItemId()));
    }
    state.counters["items"] = static_cast<double>(presets.manager->getComboItems().size());
}
BENCHMARK(BM_MenuRebuild)->Unit(benchmark::kMicrosecond);
}
