#pragma once

#include "look/DraggableNumber.h"
#include "look/SearchEditor.h"
#include "look/ShadowRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{
class PropertiesPanel;

// A labelled row of a settings page: the label on the left half, the row's content on the right
// half (or the whole row when fullWidth). Rows are cloned into the search results, where the
// clone shares the source row's value or callback.
class PropertiesPanelProperty : public juce::PropertyComponent
{
public:
    explicit PropertiesPanelProperty(const juce::String& name, int preferredHeight = 32);

    void paint(juce::Graphics& g) override;
    void refresh() override {}

    // A new row of the same kind bound to the same value or callback; null when it cannot be cloned.
    virtual PropertiesPanelProperty* cloneProperty() = 0;
    virtual void setCornerRounding(bool top, bool bottom);

    // The right part of the row where its content goes.
    int getContentWidth() const;
    juce::Rectangle<int> getContentArea() const;
    bool isEnabledWithParent() const;

    bool fullWidth = false;
    bool roundTop = false, roundBottom = false;
};

// The searchable list of settings: titled sections of rows in a centred column, in a bouncing
// scroll view. Message thread.
class PropertiesPanel : public juce::Component
{
public:
    class SectionComponent;

    // Owns the sections in order; no drawing of its own.
    class PropertyHolderComponent : public juce::Component
    {
    public:
        juce::OwnedArray<SectionComponent> sections;
    };

    class SectionComponent : public juce::Component
    {
    public:
        SectionComponent(
            PropertiesPanel& panel, const juce::String& title, const juce::Array<PropertiesPanelProperty*>& rows);

        int getPreferredHeight() const;
        const juce::OwnedArray<PropertiesPanelProperty>& getRows() const noexcept { return rows; }
        juce::String getTitle() const { return getName(); }

        void paint(juce::Graphics& g) override;
        void paintOverChildren(juce::Graphics& g) override;
        void resized() override;
        void lookAndFeelChanged() override;
        void mouseUp(const juce::MouseEvent&) override {}

        int rowGap = 0;

    private:
        int titleHeight() const;
        int columnX() const;

        PropertiesPanel& panel;
        juce::OwnedArray<PropertiesPanelProperty> rows;
        std::unique_ptr<ShadowRenderer> shadow;
    };

    // On/off row: the state text on a highlight in the content half; a click there toggles.
    class BoolComponent
        : public PropertiesPanelProperty
        , public juce::Value::Listener
    {
    public:
        BoolComponent(const juce::String& name, const juce::StringArray& stateTexts, int preferredHeight = 32);
        ~BoolComponent() override;

        juce::Value& getValue() noexcept { return value; }
        const juce::StringArray& getStateTexts() const noexcept { return stateTexts; }

        PropertiesPanelProperty* cloneProperty() override;
        bool hitTest(int x, int y) override;
        void mouseUp(const juce::MouseEvent&) override;
        void paint(juce::Graphics& g) override;
        void valueChanged(juce::Value&) override;

    protected:
        // The highlight and state text, without the label.
        void paintContent(juce::Graphics& g, juce::Colour textColour);

        juce::StringArray stateTexts;
        juce::Value value;
    };

    // Full-width row with an icon and its name that runs a callback when clicked.
    class ActionComponent : public PropertiesPanelProperty
    {
    public:
        ActionComponent(std::function<void()> callback, const juce::String& icon, const juce::String& name,
            bool highlightRoundTop, bool highlightRoundBottom);

        PropertiesPanelProperty* cloneProperty() override;
        void paint(juce::Graphics& g) override;
        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;

        bool isHovered() const noexcept { return hovered; }

    private:
        std::function<void()> callback;
        juce::String icon;
        bool highlightRoundTop, highlightRoundBottom;
        bool hovered = false;
    };

    // Number row (int or float) on a draggable number field.
    template <typename NumberType>
    class EditableComponent : public PropertiesPanelProperty
    {
    public:
        // A minimum or maximum of 0 means no such limit.
        EditableComponent(const juce::String& name, juce::Value& value, double minimum, double maximum,
            std::function<void(bool)> changeCallback);

        DraggableNumber& getEditor() noexcept { return editor; }
        juce::Value& getValue() noexcept { return value; }

        PropertiesPanelProperty* cloneProperty() override;
        void resized() override;

    private:
        juce::Value value;
        DraggableNumber editor;
    };

    PropertiesPanel();
    ~PropertiesPanel() override;

    void addSection(const juce::String& title, const juce::Array<PropertiesPanelProperty*>& rows);
    void clearSections();
    SectionComponent* findSection(const juce::String& title) const;
    void updateLayout();

    int getNumSections() const { return holder.sections.size(); }
    SectionComponent* getSection(int index) const { return holder.sections[index]; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    PropertyHolderComponent& getHolder() noexcept { return holder; }

    void paint(juce::Graphics& g) override;
    void resized() override;

    int titleStyle = 0;
    int sectionBackgroundColourId = 31;
    int outlineColourId = 5;
    bool framed = true;
    int sectionTitleHeight = 26;
    int maxContentWidth = 600;
    juce::String messageWhenEmpty { "(nothing selected)" };

private:
    void layoutHolder(int width, int height);

    juce::Viewport viewport;
    PropertyHolderComponent holder;
};

// The settings search: a search field over a results panel that shows clones of every matching
// row of the source panels, grouped by their sections.
class PropertiesSearchPanel : public juce::Component
{
public:
    explicit PropertiesSearchPanel(const juce::Array<PropertiesPanel*>& sources);

    SearchEditor& getSearchEditor() noexcept { return searchEditor; }
    PropertiesPanel& getResults() noexcept { return results; }

    void runSearch();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The search panel's and the settings dialog's background: a rounded fill, the top band and
    // its line.
    static void paintPanelBackground(juce::Graphics& g, const juce::Component& component);

private:
    SearchEditor searchEditor;
    PropertiesPanel results;
    juce::Array<PropertiesPanel*> sources;
};

// The rounded rectangle of a row: left corners square, right (or all, when fullRow) corners
// rounded only where asked.
juce::Path makeRowPath(juce::Rectangle<float> area, float corner, bool roundTop, bool roundBottom, bool leftToo);
}
