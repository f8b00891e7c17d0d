#pragma once

#include "editor/framework/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
// The menu panel's header: logo, maker and product name, and the version with the wrapper.
class PluginEditor::MainMenuHeader : public juce::Component
{
public:
    static constexpr int width = 250, height = 64;
    static constexpr const char* makerName = "Brevane";
    static constexpr const char* productName = "Obsidianox";

    explicit MainMenuHeader(PluginEditor& editor);

    juce::String getTitleText() const;
    juce::String getVersionText() const;
    juce::Rectangle<int> getLogoArea() const;
    juce::Rectangle<int> getTitleArea() const;
    juce::Rectangle<int> getVersionArea() const;

    void paint(juce::Graphics& g) override;

private:
    PluginEditor& editor;
    juce::Image logo;
    bool logoResampled = false;
};

// The menu panel's content: the list of menu items, whose model is the editor.
class PluginEditor::MainMenuContent : public juce::Component
{
public:
    // Keeps the row under the mouse, which JUCE's row painter is not told.
    class MainMenuList : public juce::ListBox
    {
    public:
        explicit MainMenuList(MainMenuContent& content);
        ~MainMenuList() override;

        int getHoveredRow() const noexcept { return hoveredRow; }
        bool transparent = false;

        void paint(juce::Graphics& g) override;
        void lookAndFeelChanged() override;
        void colourChanged() override;

    private:
        // Hears the mouse over the list and its rows.
        class HoverTracker : public juce::MouseListener
        {
        public:
            explicit HoverTracker(MainMenuList& listToUse) : list(listToUse) {}
            void mouseMove(const juce::MouseEvent& e) override { list.hoverAt(e); }
            void mouseEnter(const juce::MouseEvent& e) override { list.hoverAt(e); }
            void mouseExit(const juce::MouseEvent& e) override { list.hoverAt(e); }
            void mouseDrag(const juce::MouseEvent& e) override { list.hoverAt(e); }

        private:
            MainMenuList& list;
        };

        void hoverAt(const juce::MouseEvent& e);
        void setHoveredRow(int row);

        MainMenuContent& content;
        HoverTracker hoverTracker { *this };
        bool contentUpdated = false;
        int hoveredRow = -1;
    };

    MainMenuContent(PluginEditor& editor, int rowHeight);

    MainMenuList& getList() noexcept { return list; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    PluginEditor& editor;
    MainMenuList list;
};
}
