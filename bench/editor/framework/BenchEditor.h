#pragma once

// A plain editor on the shell with one control panel over a given picture, for the framework's
// benchmarks; and the message pump they run between measurements.
#include "editor/framework/PluginEditor.h"
#include "editor/framework/PluginPanels.h"
#include "support/MessagePump.h"

#include <memory>

namespace obx::bench
{
constexpr auto pump = &obx::test::pumpMessages;

class BenchPanel : public cmn::PluginControlPanel
{
public:
    BenchPanel(cmn::PluginEditor* editor, const juce::Image& picture) : cmn::PluginControlPanel(editor, picture, 0.5f)
    {}
    void initialise() override {}
    void onContextRequest() override {}
    int getExtraHeight() override { return 32; }
};

class BenchEditor : public cmn::PluginEditor
{
public:
    BenchEditor(cmn::PluginProcessor& processor, juce::Image panelPicture)
        : cmn::PluginEditor(processor), picture(std::move(panelPicture))
    {}
    std::unique_ptr<cmn::PluginPanel> createMainPanel() override { return std::make_unique<cmn::PluginPanel>(this); }
    std::unique_ptr<cmn::PluginControlPanel> createControlPanel() override
    {
        return std::make_unique<BenchPanel>(this, picture);
    }
    std::unique_ptr<cmn::PluginControlPanel> createDefaultControlPanel() override { return createControlPanel(); }

private:
    juce::Image picture;
};
}
