/*
 * Builds one fixed-size canvas of sample widgets in set states, so that a snapshot shows how the
 * look draws them. The constructor fills Parts, then sets ready and triggers a look change and a
 * layout; before that, lookAndFeelChanged and resized return at once. lookAndFeelChanged copies
 * theme colours into widgets that keep their own, while resized places the parts that depend on
 * the look and records named probe points in scene coordinates. Widgets are reached by name
 * through Parts::named, which owns nothing. The destructor takes apart the parts that refer to
 * others before the rest goes.
 */
#include "tools/gallery/GalleryScene.h"

#include "look/BvLook.h"
#include "look/DraggableNumber.h"
#include "look/Fonts.h"
#include "look/FrameworkButtons.h"
#include "look/IconGlyphs.h"
#include "look/SearchEditor.h"
#include "tools/gallery/LenientXErrors.h"

namespace obx::gallery
{
namespace
{
// A popup menu drawn as JUCE's menu window draws it: background, then each item at the border.
class MenuSample : public juce::Component
{
public:
    struct Item
    {
        juce::String text, shortcut;
        bool separator = false, ticked = false, icon = false, subMenu = false, highlighted = false, active = true;
    };

    MenuSample()
    {
        // The entries are filled by position, and resized takes its probe points from rows 0
        // (shortcut), 1 (highlighted) and 2 (separator), so these three have to keep their places.
        items = {
            { "Redo", "Ctrl+Shift+Z" },
            { "Highlighted item", {}, false, false, false, false, true },
            { {}, {}, true },
            { "Ticked item", {}, false, true },
            { "Item with icon", {}, false, false, true },
            { "Sub-menu", {}, false, false, false, true },
            { "Inactive item", "Ctrl+D", false, false, false, false, false, false },
        };
        juce::Path dot;
        dot.addEllipse(0.0f, 0.0f, 10.0f, 10.0f);
        iconDrawable.setPath(dot);
    }

    int border() { return getLookAndFeel().getPopupMenuBorderSize(); }

    // Works in two passes: the first stacks the rows and finds the widest, the second gives every
    // row that width. A shortcut adds 90 to an item's ideal width, and the rows are at least 230
    // wide. An item of 150 with a shortcut asks for 240; with a border of 8 the component becomes
    // 256 wide. row and paint rely on the rectangles made here.
    void layout()
    {
        auto& lf = getLookAndFeel();
        int width = 0, y = border();
        rows.clear();
        for (const auto& item : items)
        {
            int w = 0, h = 0;
            lf.getIdealPopupMenuItemSize(item.text, item.separator, 0, w, h);
            width = std::max(width, w + (item.shortcut.isNotEmpty() ? 90 : 0));
            rows.push_back({ 0, y, 0, h });
            y += h;
        }
        width = std::max(width, 230);
        for (auto& row : rows)
            row = row.withX(border()).withWidth(width);
        setSize(width + 2 * border(), y + border());
    }

    juce::Rectangle<int> row(int index) const { return rows[static_cast<size_t>(index)]; }

    void paint(juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        lf.drawPopupMenuBackgroundWithOptions(g, getWidth(), getHeight(), juce::PopupMenu::Options());
        iconDrawable.setFill(findColour(2));
        for (size_t i = 0; i < items.size(); ++i)
        {
            const auto& item = items[i];
            // The flags go in a different order from Item's. The last null leaves the text colour
            // to the look.
            lf.drawPopupMenuItem(g, rows[i], item.separator, item.active, item.highlighted, item.ticked, item.subMenu,
                item.text, item.shortcut, item.icon ? &iconDrawable : nullptr, nullptr);
        }
    }

private:
    std::vector<Item> items;
    std::vector<juce::Rectangle<int>> rows;
    juce::DrawablePath iconDrawable;
};

// A tooltip window's content without the window: bounds and drawing come from the look.
class TooltipSample : public juce::Component
{
public:
    explicit TooltipSample(juce::String textToShow) : text(std::move(textToShow)) {}

    void layout()
    {
        // Only the size is used; the position is dropped. The 4000 x 4000 area leaves room, so
        // that no screen edge limits the box.
        const auto bounds = getLookAndFeel().getTooltipBounds(text, { 0, 0 }, { 0, 0, 4000, 4000 });
        setSize(bounds.getWidth(), bounds.getHeight());
    }

    void paint(juce::Graphics& g) override { getLookAndFeel().drawTooltip(g, text, getWidth(), getHeight()); }

private:
    juce::String text;
};

// Four fixed rows: the count in getNumRows has to match the two text arrays in paintCell, which
// are indexed by row.
class TableModel : public juce::TableListBoxModel
{
public:
    int getNumRows() override { return 4; }
    void paintRowBackground(juce::Graphics& g, int row, int, int, bool selected) override
    {
        // withAlpha replaces the alpha of the constant, so this is black at 15 percent. Selection
        // is tested first, so with row 1 selected only row 3 shows the grey stripe.
        if (selected)
            g.fillAll(juce::Colour(0x40000000).withAlpha(0.15f));
        else if (row % 2 == 1)
            g.fillAll(juce::Colours::grey.withAlpha(0.08f));
    }
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool) override
    {
        static const char* names[] = { "Gate", "Overdrive", "Booster", "Chorus" };
        static const char* values[] = { "-60 dB", "0.42", "+6 dB", "1.2 Hz" };
        g.setColour(owner != nullptr ? owner->findColour(juce::ListBox::textColourId) : juce::Colours::grey);
        g.setFont(14.0f);
        // column is the id given to addColumn, not a position counted from 0: 1 is the name, 2 the
        // value, and the remaining column alternates On and Off by row.
        const juce::String text = column == 1 ? names[row] : column == 2 ? values[row] : (row % 2 == 0 ? "On" : "Off");
        g.drawText(text, 6, 0, width - 12, height, juce::Justification::centredLeft, true);
    }
    juce::Component* owner = nullptr;
};

// One text row of the sample tree. A non-leaf says it might have sub-items even while it has none,
// as the User item does, so the tree treats it as a folder.
class TreeItem : public juce::TreeViewItem
{
public:
    TreeItem(juce::String nameToShow, bool leaf) : name(std::move(nameToShow)), isLeaf(leaf) {}
    bool mightContainSubItems() override { return ! isLeaf; }
    int getItemHeight() const override { return 22; }
    void paintItem(juce::Graphics& g, int width, int height) override
    {
        g.setColour(getOwnerView()->findColour(juce::Label::textColourId));
        g.setFont(14.0f);
        g.drawText(name, 4, 0, width - 8, height, juce::Justification::centredLeft, true);
    }

private:
    juce::String name;
    bool isLeaf;
};

void addCaption(
    juce::Array<std::pair<juce::String, juce::Rectangle<int>>>& captions, const juce::String& text, int x, int y)
{
    captions.add({ text, { x, y, 400, 18 } });
}
}

// Holds the widgets and their data. Those made through add belong to owned, the others are members
// or held by members, and named points into both kinds. Members are destroyed in reverse order, so
// tableModel stands before table and calloutContent before callout: each outlives the part that
// refers to it.
struct GalleryScene::Parts
{
    juce::OwnedArray<juce::Component> owned;
    std::map<juce::String, juce::Component*> named;
    MenuSample menu;
    TooltipSample tooltip { "(Gain) Input level before the amplifier\n(Shift) Finer steps of #B1 0.1 dB" };
    TableModel tableModel;
    juce::TableListBox table { "table", &tableModel };
    juce::TreeView tree;
    std::unique_ptr<TreeItem> treeRoot;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::LassoComponent<int> lasso;
    juce::PropertyPanel properties;
    juce::Value textValue { juce::var("Bright") }, boolValue { juce::var(true) }, choiceValue { juce::var(2) },
        sliderValue { juce::var(0.35) };
    juce::Component bubbleTarget, calloutTarget, lassoArea;
    juce::Label calloutContent { {}, "Call-out box content" };
    std::unique_ptr<juce::BubbleMessageComponent> bubble;
    std::unique_ptr<juce::CallOutBox> callout;
    juce::OwnedArray<juce::AlertWindow> alerts;

    // Puts a widget on the scene under a name and takes over its ownership; the reference stays
    // valid until owned is cleared. A repeated name would keep both widgets on the scene but let
    // named find just the later one.
    template <typename ComponentType>
    ComponentType& add(GalleryScene& scene, const juce::String& name, std::unique_ptr<ComponentType> component)
    {
        auto& c = *component;
        c.setName(name);
        named[name] = &c;
        scene.addAndMakeVisible(c);
        owned.add(component.release());
        return c;
    }
};

// setLookAndFeel and setSize can call back into lookAndFeelChanged and resized while Parts has no
// named widgets yet. Both check ready first, so nothing is touched too early.
GalleryScene::GalleryScene(juce::LookAndFeel& look) : parts(std::make_unique<Parts>())
{
    setLookAndFeel(&look);
    setSize(sceneWidth, sceneHeight);
    auto& p = *parts;

    // Buttons in named states.
    const char* states[] = { "Normal", "Hover", "Down", "Toggled", "Disabled", "Bold" };
    for (int i = 0; i < 6; ++i)
    {
        auto& b = p.add(*this, juce::String("button.") + states[i], std::make_unique<juce::TextButton>(states[i]));
        b.setBounds(16 + i * 118, 34, 110, 28);
        // Hover and pressed are forced, as no mouse acts on the scene.
        if (i == 1)
            b.setState(juce::Button::buttonOver);
        if (i == 2)
            b.setState(juce::Button::buttonDown);
        if (i == 3)
        {
            b.setClickingTogglesState(true);
            b.setToggleState(true, juce::dontSendNotification);
        }
        if (i == 4)
            b.setEnabled(false);
        if (i == 5)
            b.getProperties().set("bold_text", true);
    }
    auto& close = p.add(*this, "shape.close", std::make_unique<cmn::AppShapeButton>());
    close.setBounds(16, 76, 24, 24);
    auto& closeDisabled = p.add(*this, "shape.disabled", std::make_unique<cmn::AppShapeButton>());
    closeDisabled.setBounds(48, 76, 24, 24);
    closeDisabled.setEnabled(false);
    for (int type : { 1, 2, 4 })
    {
        auto& b = p.add(*this, "window." + juce::String(type), std::make_unique<cmn::AppDocumentWindowButton>(type));
        // Type 4 takes the third slot: types 1, 2 and 4 land at x 84, 122 and 160.
        b.setBounds(84 + (type == 4 ? 2 : type - 1) * 38, 73, 36, 30);
    }
    const std::pair<const juce::String*, bool> toolbarGlyphs[]
        = { { &cmn::IconGlyphs::undo, false }, { &cmn::IconGlyphs::redo, false },
              { &cmn::IconGlyphs::windowScale, true }, { &cmn::IconGlyphs::mainMenu, false } };
    int tx = 206;
    for (const auto& [glyph, toggled] : toolbarGlyphs)
    {
        // The x position is part of the name, so the parts are toolbar.206, .244, .282 and .320,
        // and moving the row renames them.
        auto& b = p.add(*this, "toolbar." + juce::String(tx), std::make_unique<cmn::MainToolbarButton>());
        b.setButtonText(*glyph);
        b.setToggleState(toggled, juce::dontSendNotification);
        b.setBounds(tx, 72, 36, 32);
        tx += 38;
    }
    auto& small = p.add(*this, "small.icon", std::make_unique<cmn::SmallIconButton>());
    small.setButtonText(cmn::IconGlyphs::search);
    small.setBounds(370, 76, 24, 24);
    auto& wide = p.add(*this, "wide.panel", std::make_unique<cmn::WidePanelButton>(cmn::IconGlyphs::webLink, 16, 2));
    wide.setButtonText("Website");
    wide.setBounds(406, 70, 200, 36);
    const std::pair<const juce::String*, const char*> pages[]
        = { { &cmn::IconGlyphs::audioSettings, "Audio" }, { &cmn::IconGlyphs::settingsToggle, "Settings" } };
    int px = 620;
    for (const auto& [glyph, label] : pages)
    {
        auto& b
            = p.add(*this, juce::String("page.") + label, std::make_unique<cmn::SettingsToolbarButton>(*glyph, label));
        // True for the first page button only, whose x is still the start value 620; a new start
        // value has to be changed here too.
        b.setToggleState(px == 620, juce::dontSendNotification);
        b.setBounds(px, 70, 120, 36);
        px += 124;
    }
    addCaption(captions,
        "Buttons: normal, hover, down, toggled, disabled, bold; close, window, toolbar, icon, panel, page", 16, 10);

    // Combo boxes by style, editors and labels.
    const char* comboStyles[] = { "", "Inspector", "InputSelector", "PresetSelector", "" };
    const char* comboNames[] = { "combo.default", "combo.inspector", "combo.input", "combo.preset", "combo.disabled" };
    for (int i = 0; i < 5; ++i)
    {
        auto combo = std::make_unique<juce::ComboBox>();
        if (juce::String(comboStyles[i]).isNotEmpty())
            combo->getProperties().set("Style", comboStyles[i]);
        auto& c = p.add(*this, comboNames[i], std::move(combo));
        c.addItemList({ "Amp 1", "Amp 2", "Cab 4x12" }, 1);
        c.setSelectedId(i == 1 ? 2 : 1, juce::dontSendNotification);
        c.setBounds(16 + i * 160, 156, 150, 26);
        c.setEnabled(i != 4);
        // Makes the combo rebuild its text label through the look, now that the style, selection
        // and enabled state are set.
        c.lookAndFeelChanged();
    }
    const char* editorNames[] = { "editor.normal", "editor.focused", "editor.nooutline", "editor.disabled" };
    for (int i = 0; i < 4; ++i)
    {
        auto& e = p.add(*this, editorNames[i], std::make_unique<juce::TextEditor>());
        e.setText(i == 1 ? "Focused" : i == 2 ? "No outline" : i == 3 ? "Disabled" : "Text editor", false);
        e.setBounds(16 + i * 190, 196, 180, 30);
        e.setJustification(juce::Justification::centredLeft);
        if (i == 2)
            e.getProperties().set("NoOutline", true);
        e.setEnabled(i != 3);
    }
    auto& label = p.add(*this, "label.normal", std::make_unique<juce::Label>("label", "Label"));
    label.setBounds(786, 196, 120, 30);
    auto& labelDisabled = p.add(*this, "label.disabled", std::make_unique<juce::Label>("label", "Disabled label"));
    labelDisabled.setBounds(916, 196, 140, 30);
    labelDisabled.setEnabled(false);
    addCaption(
        captions, "Combo boxes: plain, Inspector, InputSelector, PresetSelector, disabled; editors; labels", 16, 132);

    // Sliders, scroll bar, number field and search field.
    auto& objectSlider = p.add(*this, "slider.object",
        std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox));
    objectSlider.getProperties().set("Style", "SliderObject");
    objectSlider.setRange(0.0, 1.0);
    // The slider.thumb probe follows this value, because resized computes the thumb from it.
    objectSlider.setValue(0.6, juce::dontSendNotification);
    objectSlider.setBounds(16, 272, 200, 24);
    auto& linear = p.add(*this, "slider.linear",
        std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight));
    linear.setRange(0.0, 10.0, 0.1);
    linear.setValue(3.5, juce::dontSendNotification);
    linear.setBounds(232, 266, 260, 36);
    auto& rotary = p.add(*this, "slider.rotary",
        std::make_unique<juce::Slider>(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
    rotary.setValue(0.7, juce::dontSendNotification);
    rotary.setRange(0.0, 1.0);
    rotary.setValue(0.7, juce::dontSendNotification);
    rotary.setBounds(506, 258, 52, 52);
    auto& scroll = p.add(*this, "scrollbar", std::make_unique<juce::ScrollBar>(true));
    scroll.setRangeLimits(0.0, 100.0);
    // The arguments are start and size, so the thumb covers 20 to 50 of 100.
    scroll.setCurrentRange(20.0, 30.0);
    scroll.setAutoHide(false);
    scroll.setBounds(576, 250, 12, 70);
    auto& number = p.add(*this, "number", std::make_unique<cmn::DraggableNumber>(false));
    number.setText("12.5", juce::dontSendNotification);
    number.setBounds(606, 272, 120, 24);
    auto& search = p.add(*this, "search", std::make_unique<cmn::SearchEditor>());
    search.setTextToShowWhenEmpty("Type to search for settings", juce::Colours::grey);
    search.setBounds(746, 270, 260, 28);
    addCaption(captions,
        "SliderObject, linear and rotary sliders, scroll bar, number field hovering a decimal, search field", 16, 236);

    // Menu, tooltip, bubble and call-out box.
    addAndMakeVisible(p.menu);
    p.menu.setName("menu");
    p.named["menu"] = &p.menu;
    addAndMakeVisible(p.tooltip);
    p.named["tooltip"] = &p.tooltip;
    // Plain components draw nothing; this one and calloutTarget only mark where the bubble and the
    // call-out box point.
    p.bubbleTarget.setBounds(640, 470, 10, 10);
    addAndMakeVisible(p.bubbleTarget);
    p.calloutTarget.setBounds(1090, 470, 10, 10);
    addAndMakeVisible(p.calloutTarget);
    addCaption(captions, "Popup menu, tooltip with markup, bubble, call-out box", 16, 330);

    // Property panel, table, tree, tabs and lasso.
    juce::Array<juce::PropertyComponent*> rows;
    // The property panel takes ownership of the rows handed to addSection.
    rows.add(new juce::TextPropertyComponent(p.textValue, "Preset name", 64, false));
    rows.add(new juce::BooleanPropertyComponent(p.boolValue, "Bright switch", "On"));
    auto* choice = new juce::ChoicePropertyComponent(p.choiceValue, "Cabinet", { "1x12", "2x12", "4x12" }, { 1, 2, 3 });
    // The property keeps its combo box private, so it is found among the children to give it the
    // Inspector style.
    for (auto* child : choice->getChildren())
        if (auto* combo = dynamic_cast<juce::ComboBox*>(child))
            combo->getProperties().set("Style", "Inspector");
    rows.add(choice);
    rows.add(new juce::SliderPropertyComponent(p.sliderValue, "Mix", 0.0, 1.0, 0.01));
    p.properties.addSection("Amplifier", rows, true);
    juce::Array<juce::PropertyComponent*> closedRows;
    closedRows.add(new juce::TextPropertyComponent(juce::Value(juce::var("x")), "Hidden", 16, false));
    p.properties.addSection("Closed section", closedRows, false);
    addAndMakeVisible(p.properties);
    p.named["properties"] = &p.properties;

    auto& header = p.table.getHeader();
    // The ids 1, 2 and 3 are what TableModel::paintCell goes by, and the table.separator probe
    // reads the width of column 1. The widths add up to 290 in a table 292 wide.
    header.addColumn("Stage", 1, 120);
    header.addColumn("Value", 2, 100);
    header.addColumn("State", 3, 70);
    p.tableModel.owner = &p.table;
    p.table.setHeaderHeight(24);
    p.table.setRowHeight(22);
    p.table.selectRow(1);
    addAndMakeVisible(p.table);
    p.named["table"] = &p.table;

    // treeRoot keeps the root, since a TreeView does not own it, while sub-items belong to the
    // item they are added to. With Presets and Factory open, five rows of 22 take 110 of the
    // tree's 150 pixels.
    p.treeRoot = std::make_unique<TreeItem>("Presets", false);
    auto* factory = new TreeItem("Factory", false);
    factory->addSubItem(new TreeItem("Clean", true));
    factory->addSubItem(new TreeItem("Crunch", true));
    p.treeRoot->addSubItem(factory);
    p.treeRoot->addSubItem(new TreeItem("User", false));
    p.tree.setRootItem(p.treeRoot.get());
    p.treeRoot->setOpen(true);
    factory->setOpen(true);
    addAndMakeVisible(p.tree);
    p.named["tree"] = &p.tree;

    // The final true lets the tabs delete their empty pages. The transparent colours are replaced
    // when lookAndFeelChanged runs.
    p.tabs.addTab("Audio", juce::Colours::transparentBlack, new juce::Component(), true);
    p.tabs.addTab("MIDI", juce::Colours::transparentBlack, new juce::Component(), true);
    p.tabs.addTab("Look", juce::Colours::transparentBlack, new juce::Component(), true);
    p.tabs.setCurrentTabIndex(0);
    addAndMakeVisible(p.tabs);
    p.named["tabs"] = &p.tabs;

    addAndMakeVisible(p.lassoArea);
    p.lassoArea.addAndMakeVisible(p.lasso);
    p.named["lasso"] = &p.lasso;
    addCaption(captions, "Property panel, table, tree, tabs, lasso", 16, 756);

    // Alert boxes, one per icon; JUCE makes them desktop windows, the scene adopts them.
    const std::pair<juce::MessageBoxIconType, const char*> alertKinds[]
        = { { juce::MessageBoxIconType::WarningIcon, "Warning" }, { juce::MessageBoxIconType::InfoIcon, "Information" },
              { juce::MessageBoxIconType::QuestionIcon, "Question" }, { juce::MessageBoxIconType::NoIcon, "No icon" } };
    for (const auto& [icon, title] : alertKinds)
    {
        installLenientXErrorHandler();
        auto* alert = p.alerts.add(new juce::AlertWindow(title, "The preset has unsaved changes.", icon));
        alert->addButton("OK", 1);
        alert->addButton("Cancel", 0);
        installLenientXErrorHandler();
        // Takes the box out of its own window so that it can be a child of the scene and show up
        // in its snapshot.
        alert->removeFromDesktop();
        // Top-level windows claim to be opaque; the rounded box leaves its corners to the canvas.
        alert->setOpaque(false);
        addAndMakeVisible(alert);
        p.named[juce::String("alert.") + title] = alert;
    }
    addCaption(captions, "Alert boxes: warning, information, question, no icon", 16, 568);

    // From here on the two callbacks do their work. resized looks up several parts by name and
    // uses them without a null check, so they have to exist before this. bubble is still null at
    // this point, which lookAndFeelChanged allows for.
    ready = true;
    sendLookAndFeelChange();
    resized();

    // Floating boxes need the scene laid out first.
    p.bubble = std::make_unique<juce::BubbleMessageComponent>(0);
    addChildComponent(*p.bubble);
    p.named["bubble"] = p.bubble.get();
    // Called directly to show the bubble for the first time, now that it exists and its target is
    // placed.
    lookAndFeelChanged();
    p.calloutContent.setSize(170, 40);
    p.calloutContent.setJustificationType(juce::Justification::centred);
    // The box is laid out round its content, so the content gets its size first. Given a parent,
    // the box becomes a child of the scene instead of a window; it refers to the content without
    // owning it.
    p.callout = std::make_unique<juce::CallOutBox>(p.calloutContent, p.calloutTarget.getBounds(), this);
    p.named["callout"] = p.callout.get();
    // Hovering the third decimal shows faded zeros behind the text.
    number.updateHover(number.getWidth() - 1);
    // Looks for the first pixel that falls on digit index 3. The text 12.5 has one decimal, two
    // short of that place. If no pixel matches, the hover at the right edge stays.
    for (int x = 0; x < number.getWidth(); ++x)
        if (number.digitIndexAt(x) == 3)
        {
            number.updateHover(x);
            break;
        }
}

// The order matters. setLookAndFeel(nullptr) runs lookAndFeelChanged once more, which then skips
// the bubble because reset has made it null. Once alerts and owned are cleared, named still holds
// pointers to the deleted widgets, so nothing may look parts up by name from there on.
GalleryScene::~GalleryScene()
{
    parts->callout.reset();
    parts->bubble.reset();
    // The root item belongs to treeRoot, which is destroyed before tree, so the tree has to let go
    // of it here.
    parts->tree.setRootItem(nullptr);
    for (auto* alert : parts->alerts)
        removeChildComponent(alert);
    parts->alerts.clear();
    parts->owned.clear();
    setLookAndFeel(nullptr);
}

// Runs on each theme change and refreshes colours that were set on widgets directly. A colour set
// with setColour wins over the look's, so without this the widgets would keep the previous
// theme's. The walk goes through nested children because property rows hold their toggles and
// editors inside.
void GalleryScene::lookAndFeelChanged()
{
    if (! ready)
        return;
    auto& p = *parts;
    // Text editors keep the colour their text was typed in.
    std::function<void(juce::Component&)> recolour = [&](juce::Component& c) {
        auto& lf = c.getLookAndFeel();
        if (auto* editor = dynamic_cast<juce::TextEditor*>(&c))
            editor->applyColourToAllText(lf.findColour(juce::TextEditor::textColourId));
        if (auto* toggle = dynamic_cast<juce::ToggleButton*>(&c))
        {
            toggle->setColour(juce::ToggleButton::textColourId, lf.findColour(32));
            toggle->setColour(juce::ToggleButton::tickColourId, lf.findColour(32));
        }
        if (auto* property = dynamic_cast<juce::PropertyComponent*>(&c))
        {
            property->setColour(juce::PropertyComponent::backgroundColourId, findColour(31));
            property->setColour(juce::TextPropertyComponent::backgroundColourId, findColour(30));
            property->setColour(juce::TextPropertyComponent::textColourId, findColour(32));
            property->setColour(juce::TextPropertyComponent::outlineColourId, findColour(16));
            property->setColour(juce::BooleanPropertyComponent::backgroundColourId, findColour(30));
            property->setColour(juce::BooleanPropertyComponent::outlineColourId, findColour(16));
        }
        for (auto* child : c.getChildren())
            recolour(*child);
    };
    recolour(*this);

    auto& bar = p.tabs.getTabbedButtonBar();
    bar.setColour(juce::TabbedButtonBar::tabTextColourId, findColour(32).withAlpha(0.7f));
    bar.setColour(juce::TabbedButtonBar::frontTextColourId, findColour(32));
    bar.setColour(juce::TabbedButtonBar::tabOutlineColourId, findColour(16));
    bar.setColour(juce::TabbedButtonBar::frontOutlineColourId, findColour(16));
    // The current tab gets colour 6 and the others 31. The choice is made when this runs, so
    // selecting another tab does not by itself move the highlight.
    for (int i = 0; i < p.tabs.getNumTabs(); ++i)
        p.tabs.setTabBackgroundColour(i, i == p.tabs.getCurrentTabIndex() ? findColour(6) : findColour(31));
    p.tabs.setColour(juce::TabbedComponent::outlineColourId, findColour(16));
    p.tabs.setColour(juce::TabbedComponent::backgroundColourId, findColour(31));
    p.lasso.setColour(juce::LassoComponent<int>::lassoFillColourId, findColour(2).withAlpha(0.2f));
    p.lasso.setColour(juce::LassoComponent<int>::lassoOutlineColourId, findColour(2));

    // The colour is part of the attributed text, so the bubble is shown again with new text for
    // each theme. The 0 and the two false arguments keep it up: no timeout, no removal on a click,
    // and no self-deletion, as the unique_ptr owns it.
    if (p.bubble != nullptr)
    {
        juce::AttributedString bubbleText;
        bubbleText.append("Bubble message", juce::Font(14.0f), findColour(38));
        p.bubble->showAt(&p.bubbleTarget, bubbleText, 0, false, false);
    }
    repaint();
}

// Sizes come first and probes last, as the probes read the finished bounds. The menu and tooltip
// size themselves through the look, so the tooltip's place depends on the menu: one 256 wide at x
// 16 ends at 272 and puts the tooltip at 296.
void GalleryScene::resized()
{
    if (! ready)
        return;
    auto& p = *parts;
    p.menu.layout();
    p.menu.setTopLeftPosition(16, 352);
    p.tooltip.layout();
    p.tooltip.setTopLeftPosition(p.menu.getRight() + 24, 358);

    int ax = 16;
    // The widths come from the boxes themselves, so each starts 14 after the one before: a first
    // box 350 wide puts the second at x 380.
    for (auto* alert : p.alerts)
    {
        alert->setTopLeftPosition(ax, 592);
        ax += alert->getWidth() + 14;
    }

    p.properties.setBounds(16, 784, 320, 180);
    p.table.setBounds(352, 784, 292, 124);
    p.tree.setBounds(660, 784, 220, 150);
    p.tabs.setBounds(896, 784, 220, 100);
    p.lassoArea.setBounds(1132, 784, 130, 130);
    // In lassoArea's coordinates, which puts it at 1146, 804 on the scene.
    p.lasso.setBounds(14, 20, 96, 80);

    // Named probe points, read from the laid-out parts.
    probes.clear();
    // A probe is the part's position plus an offset inside it. That gives scene coordinates
    // because these parts are direct children of the scene.
    const auto menuAt = p.menu.getPosition();
    const auto separator = p.menu.row(2);
    probes["menu.body"] = menuAt + juce::Point<int>(separator.getX() + 5, separator.getY() + 1);
    const auto highlighted = p.menu.row(1);
    probes["menu.highlight"] = menuAt + juce::Point<int>(highlighted.getX() + 14, highlighted.getCentreY());
    {
        // Narrows the row step by step to the space handed to shortcutKeyCaps. For a row 230 wide
        // at x r, 7 off each side leaves 216, the inset min(5, 11) = 5 leaves 206, a gap of 8 puts
        // the text at r + 20 with 198 left, and 3 more off gives 195. The min and max calls keep a
        // very narrow row from going negative.
        const auto redo = p.menu.row(0);
        const int h = redo.getHeight();
        int x = redo.getX() + 7, w = std::max(0, redo.getWidth() - 14);
        const int inset = std::min(5, redo.getWidth() / 20);
        x += inset;
        w = std::max(0, w - 2 * inset);
        const int gap = std::min(w, 8);
        const int textX = x + gap;
        int remaining = w - gap;
        remaining -= std::min(remaining, 3);
        // Has to be the same shortcut text as in row 0 of the menu. The last cap is the Z, and the
        // probe sits 2 pixels inside its right edge.
        const auto caps = cmn::BvLook::shortcutKeyCaps("Ctrl+Shift+Z", textX, remaining, redo.getY(), h);
        const auto z = caps.getLast();
        probes["menu.keycap"] = menuAt + juce::Point<int>(z.getRight() - 2, z.getCentreY());
    }
    probes["menu.shadow"] = menuAt + juce::Point<int>(p.menu.getWidth() / 2, p.menu.getHeight() - 3);

    for (const auto* name : { "combo.default", "combo.disabled" })
    {
        const auto* combo = p.named[name];
        // For a combo 26 high and 150 wide this is (26 - 18) / 2 + 9 = 13 down and 133 across, so
        // combo.default at 16, 156 gives the probe 149, 169.
        const int cy = (combo->getHeight() - 18) / 2 + 9;
        probes[juce::String(name) + ".chevron"] = combo->getPosition() + juce::Point<int>(combo->getWidth() - 17, cy);
    }
    const auto* inspector = p.named["combo.inspector"];
    probes["combo.inspector.unfilled"] = inspector->getPosition() + juce::Point<int>(inspector->getWidth() - 5, 2);

    const auto tip = p.tooltip.getBounds();
    probes["tooltip.body"] = tip.getPosition() + juce::Point<int>(10, tip.getHeight() / 2);
    probes["tooltip.outline"] = tip.getPosition() + juce::Point<int>(6, tip.getHeight() / 2);
    probes["tooltip.shadow"] = tip.getPosition() + juce::Point<int>(tip.getWidth() / 2, tip.getHeight() - 3);

    if (! p.alerts.isEmpty())
    {
        const auto* alert = p.alerts.getFirst();
        probes["alert.body"] = alert->getPosition() + juce::Point<int>(alert->getWidth() - 12, 12);
    }
    const auto* focused = p.named["editor.focused"];
    probes["editor.focused.outline"] = focused->getPosition() + juce::Point<int>(2, focused->getHeight() / 2);

    if (auto* slider = dynamic_cast<juce::Slider*>(p.named["slider.object"]))
    {
        // Starts from the slider's own layout and value: getPositionOfValue turns the value 0.6
        // into a pixel along the track, and sliderObjectThumb turns that into the thumb rectangle.
        const auto bounds = slider->getLookAndFeel().getSliderLayout(*slider).sliderBounds;
        const auto thumb
            = cmn::BvLook::sliderObjectThumb(bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                static_cast<float>(slider->getPositionOfValue(slider->getValue())), slider->getSliderStyle());
        probes["slider.thumb"] = slider->getPosition() + thumb.getCentre().toInt();
    }
    // Last pixel of column 1 at half the header's height: 352 + 119 and 784 + 12, so 471, 796.
    probes["table.separator"]
        = p.table.getPosition()
          + juce::Point<int>(p.table.getHeader().getColumnWidth(1) - 1, p.table.getHeaderHeight() / 2);
    probes["background"] = { sceneWidth - 20, 330 };
}

// Gives the point recorded by the last full resized. An unknown name stops a debug build at the
// assertion and otherwise gives 0, 0, which is also a place on the canvas, so the result alone
// does not show a misspelt name.
juce::Point<int> GalleryScene::probe(const juce::String& name) const
{
    const auto found = probes.find(name);
    jassert(found != probes.end());
    return found != probes.end() ? found->second : juce::Point<int>();
}

juce::StringArray GalleryScene::probeNames() const
{
    juce::StringArray names;
    for (const auto& [name, point] : probes)
        names.add(name);
    return names;
}

// Returns null for an unknown name; find is used because [] would add an empty entry. The widget
// still belongs to the scene.
juce::Component* GalleryScene::part(const juce::String& name) const
{
    const auto found = parts->named.find(name);
    return found != parts->named.end() ? found->second : nullptr;
}

// Needs the scene to be showing in a window, since JUCE gives keyboard focus to showing
// components.
void GalleryScene::focusEditor()
{
    if (auto* editor = part("editor.focused"))
        editor->grabKeyboardFocus();
}

// Runs before the children are drawn, so the panels end up behind them. The colours are looked up
// at each paint and follow the theme without help from lookAndFeelChanged.
void GalleryScene::paint(juce::Graphics& g)
{
    g.fillAll(findColour(7));
    const auto captionColour = findColour(8).withAlpha(0.75f);
    for (const auto& [text, area] : captions)
        cmn::Fonts::drawStyledText(g, text, area.getX(), area.getY(), 1000, area.getHeight(), captionColour,
            cmn::Fonts::styleSemiBold, 13.0f, juce::Justification::centredLeft);
    // Panel backgrounds behind the list-like widgets, as the settings pages draw them.
    g.setColour(findColour(30));
    // Each panel reaches 4 pixels past its widget: the table's is 300 x 132 at 348, 780 behind 292
    // x 124.
    for (const auto* name : { "properties", "table", "tree", "tabs" })
        if (const auto* c = parts->named[name])
            g.fillRoundedRectangle(c->getBounds().toFloat().expanded(4.0f), 6.0f);
    g.setColour(findColour(31));
    g.fillRoundedRectangle(parts->lassoArea.getBounds().toFloat(), 6.0f);
}
}
