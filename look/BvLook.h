#pragma once

#include "look/Fonts.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <unordered_map>

namespace cmn
{
// The framework's one look-and-feel: JUCE's V4 look with the theme colours, the shared
// typefaces and cached drop shadows on every widget the framework uses. Components choose
// drawing variants through properties on themselves:
//   "Style" on a ComboBox: "Inspector" (chevron only), "InputSelector" / "PresetSelector"
//   (background only while hovered or open, clicks go through the text);
//   "Style" = "SliderObject" on a Slider: flat track and thumb;
//   "NoOutline" / "NoBackground" on a TextEditor; "bold_text" on a TextButton.
// Message thread, except the shared-look getters.
class BvLook : public juce::LookAndFeel_V4
{
public:
    BvLook();
    ~BvLook() override;

    // Themes.
    static juce::ValueTree createThemeTrees();
    static void applyThemeTree(BvLook& look, juce::ValueTree tree);
    void setThemeColours(const std::unordered_map<int, juce::Colour>& colours);
    // "Inter" or empty selects Inter Regular, any other name that system family; it becomes slot 0
    // of the current font table and the default look-and-feel's sans-serif typeface.
    static void applyDefaultFont(const juce::String& familyName);

    // The process-wide shared look, alive while someone holds it; any thread.
    static std::shared_ptr<BvLook> getSharedInstance();
    static std::shared_ptr<BvLook> acquireSharedLook();
    // The live shared look without keeping it alive, or nullptr when nobody holds one.
    static BvLook* getSharedLook();

    // Tooltip glyph codes: "#" plus hexadecimal digits stands for one character.
    static juce::String expandGlyphCodes(const juce::String& text);
    // The tooltip text laid out as the tooltip draws it (markup applied, codes not expanded).
    juce::TextLayout layoutTooltipText(const juce::String& text) const;

    // Named shadow keys of the overrides.
    static const int popupMenuShadowKey, tooltipShadowKey, bubbleShadowKey, calloutShadowKey, aboutPanelShadowKey;

    // ScrollBar
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    // LookAndFeel
    juce::Path getTickShape(float height) override;
    // Button
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    // TextEditor
    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // TreeView
    void drawTreeviewPlusMinusBox(
        juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour, bool isOpen, bool isMouseOver) override;
    int getTreeViewIndentSize(juce::TreeView&) override;
    // BubbleComponent
    void drawBubble(juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
        const juce::Rectangle<float>& body) override;
    // AlertWindow
    void drawAlertBox(
        juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    // PopupMenu
    void drawPopupMenuBackgroundWithOptions(
        juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
        bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
        const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
        int& idealWidth, int& idealHeight) override;
    int getMenuWindowFlags() override;
    int getPopupMenuBorderSize() override;
    // ComboBox
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
        int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox(juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;
    // Label
    void drawLabel(juce::Graphics&, juce::Label&) override;
    // A label as drawLabel draws it, with its text in the given colour.
    void drawLabelWithTextColour(juce::Graphics&, juce::Label&, juce::Colour textColour);
    // Slider
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
        float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawSliderObject(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
        float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&);
    // The thumb rectangle of a "SliderObject" slider.
    static juce::Rectangle<float> sliderObjectThumb(
        int x, int y, int width, int height, float sliderPos, juce::Slider::SliderStyle style);
    // ResizableWindow
    void drawCornerResizer(juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame(juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    void fillResizableWindowBackground(
        juce::Graphics&, int w, int h, const juce::BorderSize<int>&, juce::ResizableWindow&) override;
    void drawResizableWindowBorder(
        juce::Graphics&, int w, int h, const juce::BorderSize<int>&, juce::ResizableWindow&) override;
    // DocumentWindow
    juce::Button* createDocumentWindowButton(int buttonType) override;
    void positionDocumentWindowButtons(juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton, juce::Button* closeButton,
        bool positionTitleBarButtonsOnLeft) override;
    // TooltipWindow
    juce::Rectangle<int> getTooltipBounds(
        const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;
    // TabbedButtonBar
    juce::Font getTabButtonFont(juce::TabBarButton&, float height) override;
    // PropertyComponent
    void drawPropertyPanelSectionHeader(
        juce::Graphics&, const juce::String& name, bool isOpen, int width, int height) override;
    void drawPropertyComponentLabel(juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    // TableHeaderComponent
    void drawTableHeaderBackground(juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
        int columnId, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;
    // CallOutBox
    void drawCallOutBoxBackground(juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize(const juce::CallOutBox&) override;
    // Lasso
    void drawLasso(juce::Graphics&, juce::Component& lassoComp) override;

    // Geometry the overrides draw with, shared with tests and the gallery.
    struct AlertIconLayout
    {
        int iconSize;
        juce::Rectangle<int> iconRect;
        int iconSpace;
    };
    static AlertIconLayout alertIconLayout(
        juce::Rectangle<int> bounds, juce::Rectangle<int> textArea, bool compact, bool hasIcon);
    static juce::Rectangle<float> treeChevronSquare(juce::Rectangle<float> area);
    static juce::Rectangle<int> tooltipBoxFor(
        juce::Rectangle<int> layoutSize, juce::Point<int> screenPos, juce::Rectangle<int> parentArea);
    static float lassoThickness(const juce::Component& lasso);
    static juce::Rectangle<int> propertyLabelArea(int componentWidth, int componentHeight);

    // Key caps of a menu shortcut, right to left in drawing order reversed: one rectangle per
    // "+"-separated token, left to right.
    static juce::Array<juce::Rectangle<int>> shortcutKeyCaps(
        const juce::String& shortcut, int textX, int remaining, int areaY, int height);

private:
    std::shared_ptr<Fonts> fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BvLook)
};

// A look that takes the current theme and the default font from the settings document when
// constructed; the preset combo, toolbar and knob popups derive their looks from it.
class LookWithCurrentTheme : public BvLook
{
public:
    LookWithCurrentTheme();
};
}
