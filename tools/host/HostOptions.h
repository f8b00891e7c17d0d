#pragma once

#include "tools/host/EditorSession.h"
#include "tools/host/OfflineRenderer.h"
#include "tools/host/ParameterTools.h"

#include <optional>
#include <vector>

namespace obx::host
{
// The command line: obx_host <command> [<plug-in file>] [options].
struct HostOptions
{
    juce::String command;
    juce::String pluginPath;
    juce::String format;   // --format VST3|VST
    RenderSettings render; // --rate, --block, --blocks, --channels
    bool rateGiven = false;
    juce::String inputFile;                 // --in
    juce::String signal = "pluck";          // --signal
    std::optional<double> seconds;          // --seconds
    juce::String outputFile;                // --out
    int bits = 24;                          // --bits 16|24|32
    std::vector<ParameterSetting> settings; // --set, --set-text
    std::optional<juce::int64> randomSeed;  // --randomise
    int minParameters = 0;                  // --min-params

    // editor
    std::vector<juce::Point<int>> resizes;       // --resize WxH,WxH,... (host-driven, in order)
    juce::String snapshotFile;                   // --snapshot FILE (PNG of the window, after the resizes)
    bool reopen = false;                         // --reopen yes|no (close and open the editor again)
    std::vector<StateAttribute> stateAttributes; // --state-attr (set in the state before opening)
    std::vector<StateAttribute> shownAttributes; // --show-state-attr (printed after closing)
    std::vector<ParameterSetting> openSettings;  // --set-open (while the editor is open)
    std::vector<PointerAction> pointerActions;   // --click, --right-click, --drag (in order)

    // validate
    std::vector<double> rates;    // --rates
    std::vector<int> blockSizes;  // --block-sizes
    std::vector<int> layouts;     // --layouts (channel counts)
    bool fullMatrix = false;      // --matrix full|diagonal
    juce::StringArray parts;      // --parts
    int automationInterval = 0;   // --automate (samples between changes; 0 none)
    juce::String presetFolder;    // --presets
    float maxPeak = 1000.0f;      // --max-peak
    juce::String suppressionFile; // --suppressions
    bool damageContainer = false; // --damage-container

    // Parses argv; returns an error text, empty on success.
    juce::String parse(const juce::StringArray& args);
};

const char* usageText();
}
