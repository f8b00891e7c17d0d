#pragma once

#include "editor/settings/AudioSettingsPanels.h"
#include "look/BvLook.h"
#include "look/FrameworkButtons.h"

#include <memory>

namespace cmn
{
class PluginEditor;

// The content of the editor's settings dialog: page buttons over the pages, and a search toggle
// that lays the settings search over the whole dialog. Its one page is "Audio": the device page
// in the stand-alone host, the latency and tail-length page inside a plug-in host.
class SettingsDialog : public juce::Component
{
public:
    static constexpr int dialogWidth = 690, dialogHeight = 500;
    // FNV-1a of "settings_toolbar_button".
    static constexpr int pageButtonRadioGroup = 1321016801;

    explicit SettingsDialog(PluginEditor& editor);
    ~SettingsDialog() override;

    // The page the next dialog opens on.
    static int getLastPageIndex();

    MainToolbarButton& getSearchButton() noexcept { return searchButton; }
    PropertiesSearchPanel* getSearchPanel() const noexcept { return searchPanel.get(); }
    int getNumPages() const noexcept { return pages.size(); }
    ISettingsDialogPanel* getPage(int index) const noexcept { return pages[index]; }
    SettingsToolbarButton* getPageButton(int index) const noexcept { return pageButtons[index]; }
    int getCurrentPage() const noexcept { return currentPage; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void buildPages();
    void toggleSearch();

    std::shared_ptr<BvLook> look;
    juce::AudioProcessor& processor;
    PluginEditor& editor;
    MainToolbarButton searchButton;
    juce::OwnedArray<ISettingsDialogPanel> pages;
    juce::OwnedArray<SettingsToolbarButton> pageButtons;
    std::unique_ptr<PropertiesSearchPanel> searchPanel;
    int currentPage = 0;
};
}
