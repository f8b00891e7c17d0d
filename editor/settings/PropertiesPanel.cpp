/*
 * Stacks titled sections of setting rows in a scrolling column, and fills a second such column
 * with clones of the rows that match a search. A section owns its rows, the holder owns the
 * sections, and the viewport only shows the holder. Adding or clearing sections and resizing the
 * panel all end in updateLayout, which places the sections by their preferred heights. Sections
 * read widths, title height and colour ids from their panel whenever they lay out or paint, so the
 * panel must outlive them. A cloned value row shares its source's juce::Value, so an edit in the
 * results reaches the setting directly.
 */
#include "editor/settings/PropertiesPanel.h"

#include "editor/framework/ThemeColour.h"
#include "look/Fonts.h"

namespace cmn
{
juce::Path makeRowPath(juce::Rectangle<float> area, float corner, bool roundTop, bool roundBottom, bool leftToo)
{
    juce::Path path;
    // The flags run top left, top right, bottom left, bottom right; a left corner is rounded only
    // when both leftToo and its own flag are set.
    path.addRoundedRectangle(area.getX(), area.getY(), area.getWidth(), area.getHeight(), corner, corner,
        leftToo && roundTop, roundTop, leftToo && roundBottom, roundBottom);
    return path;
}

// ---------------------------------------------------------------------------------------------
PropertiesPanelProperty::PropertiesPanelProperty(const juce::String& name, int preferredHeight)
    : juce::PropertyComponent(name, preferredHeight)
{}

void PropertiesPanelProperty::paint(juce::Graphics& g)
{
    if (fullWidth)
        return;
    // The look gets 85% of the height: a 32-pixel row passes 27, rounded from 27.2.
    getLookAndFeel().drawPropertyComponentLabel(g, getWidth(), juce::roundToInt(getHeight() * 0.85f), *this);
}

void PropertiesPanelProperty::setCornerRounding(bool top, bool bottom)
{
    roundTop = top;
    roundBottom = bottom;
    repaint();
}

int PropertiesPanelProperty::getContentWidth() const
{
    return std::min(getWidth(), getWidth() / (fullWidth ? 1 : 2));
}

juce::Rectangle<int> PropertiesPanelProperty::getContentArea() const
{
    const int cw = getContentWidth();
    // The content is aligned right, so an odd pixel goes to the label: a row 601 wide has content
    // 300 wide starting at x 301.
    return { getWidth() - cw, 0, cw, getHeight() };
}

bool PropertiesPanelProperty::isEnabledWithParent() const
{
    const auto* parent = getParentComponent();
    return isEnabled() && (parent == nullptr || parent->isEnabled());
}

// ---------------------------------------------------------------------------------------------
PropertiesPanel::PropertiesPanel()
{
    viewport.setViewedComponent(&holder, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);
}

PropertiesPanel::~PropertiesPanel()
{
    // The holder is a member that the viewport does not own, so it is detached before the sections
    // are deleted and the members are destroyed.
    viewport.setViewedComponent(nullptr, false);
    holder.sections.clear();
}

// Takes ownership of the rows through the new section, so each must be heap allocated and belong
// to nothing else; null entries are skipped. The repaint for the first section removes the empty
// message.
void PropertiesPanel::addSection(const juce::String& title, const juce::Array<PropertiesPanelProperty*>& rows)
{
    if (holder.sections.isEmpty())
        repaint();
    auto* section = holder.sections.add(new SectionComponent(*this, title, rows));
    holder.addAndMakeVisible(section);
    updateLayout();
}

// Deletes the rows along with their sections, so pointers taken earlier from getSection,
// findSection or getRows dangle afterwards.
void PropertiesPanel::clearSections()
{
    if (holder.sections.isEmpty())
        return;
    holder.sections.clear();
    updateLayout();
    repaint();
}

// Titles need not be unique: the first exact match in order wins, and null means there is none.
PropertiesPanel::SectionComponent* PropertiesPanel::findSection(const juce::String& title) const
{
    for (auto* section : holder.sections)
        if (section->getName() == title)
            return section;
    return nullptr;
}

// Sections start 4 pixels down and follow one another without gaps. Two sections 74 high sit at 4
// and 78 and end at 152, but in a view 500 high the holder is still made 500 high, so it fills the
// view.
void PropertiesPanel::layoutHolder(int width, int height)
{
    int y = 4;
    for (auto* section : holder.sections)
    {
        const int h = section->getPreferredHeight();
        section->setBounds(0, y, width, h);
        y += h;
    }
    holder.setSize(width, std::max(height, y));
    holder.repaint();
}

// Resizing the holder can show or hide the vertical scroll bar, which changes the visible width.
// One more pass is enough, because section heights do not depend on the width.
void PropertiesPanel::updateLayout()
{
    const int width = viewport.getMaximumVisibleWidth();
    layoutHolder(width, viewport.getMaximumVisibleHeight());
    // A scroll bar came or went with the new height.
    if (viewport.getMaximumVisibleWidth() != width)
        layoutHolder(viewport.getMaximumVisibleWidth(), viewport.getMaximumVisibleHeight());
}

void PropertiesPanel::paint(juce::Graphics& g)
{
    if (! holder.sections.isEmpty())
        return;
    // The cast selects the 0 to 255 overload of withAlpha, where 128 is about half opacity.
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(128)));
    g.setFont(14.0f);
    g.drawText(messageWhenEmpty, 0, 0, getWidth(), 30, juce::Justification::centred, true);
}

void PropertiesPanel::resized()
{
    viewport.setBounds(0, 1, getWidth(), getHeight() < 2 ? 0 : getHeight() - 1);
    updateLayout();
}

// ---------------------------------------------------------------------------------------------
PropertiesPanel::SectionComponent::SectionComponent(
    PropertiesPanel& owner, const juce::String& title, const juce::Array<PropertiesPanelProperty*>& newRows)
    : panel(owner)
{
    // The title is kept as the component's name, which findSection, the height calculation and
    // paint read back.
    setName(title);
    resized();
    repaint();
    for (auto* row : newRows)
    {
        if (row == nullptr)
            continue;
        // From here the section deletes the row. Its bounds come later, when the panel's layout
        // sizes the section.
        rows.add(row);
        addAndMakeVisible(row);
        row->refresh();
    }
    // The outer rows follow the box's rounded corners: a lone row gets both ends, otherwise the
    // first gets the top and the last the bottom. Rows between them keep their square default.
    if (rows.size() == 1)
        rows.getFirst()->setCornerRounding(true, true);
    else if (rows.size() > 1)
    {
        rows.getFirst()->setCornerRounding(true, false);
        rows.getLast()->setCornerRounding(false, true);
    }
    // The shadow is created only here, so framed must be set before sections are added; turning it
    // on later gives an outline without a shadow.
    if (panel.framed)
        shadow = std::make_unique<ShadowRenderer>(
            std::vector<ShadowParameters> { ShadowParameters { juce::Colour(0x66000000), 7, {}, 0, false } });
}

int PropertiesPanel::SectionComponent::titleHeight() const
{
    return getName().isNotEmpty() ? panel.sectionTitleHeight : 0;
}

// A panel 690 wide with a 600 column gives 45. A panel narrower than the column gives a negative
// x, so the column overhangs both sides.
int PropertiesPanel::SectionComponent::columnX() const
{
    return (panel.getWidth() - panel.maxContentWidth) / 2;
}

// With the default title height of 26 and no row gap, a titled section of three 32-pixel rows
// needs 26 + 96 + 16 = 138. The 16 is the 8 pixels above and below the rows, which must stay in
// step with the offsets in resized and paint.
int PropertiesPanel::SectionComponent::getPreferredHeight() const
{
    int h = titleHeight();
    for (auto* row : rows)
        h += row->getPreferredHeight();
    // Gaps lie only between rows; without this test an empty section would subtract one.
    if (! rows.isEmpty())
        h += (rows.size() - 1) * rowGap;
    if (getName().isNotEmpty())
        h += 16;
    return h;
}

void PropertiesPanel::SectionComponent::resized()
{
    const int x = (getWidth() - panel.maxContentWidth) / 2;
    int y = getName().isNotEmpty() ? panel.sectionTitleHeight + 8 : 0;
    for (auto* row : rows)
    {
        row->setBounds(x, y, panel.maxContentWidth, row->getPreferredHeight());
        y = row->getBottom() + rowGap;
    }
}

void PropertiesPanel::SectionComponent::lookAndFeelChanged()
{
    resized();
    repaint();
}

void PropertiesPanel::SectionComponent::paint(juce::Graphics& g)
{
    const int d = columnX();
    const int t = titleHeight();
    const int width = panel.maxContentWidth;
    if (getName().isNotEmpty() && panel.sectionTitleHeight > 0)
    {
        Fonts::applyTextStyle(g, findThemeColour(*this, 32), 2, 15.0f);
        g.drawText(getName(), panel.titleStyle == 1 ? d + 8 : d, 0, width - 4, panel.sectionTitleHeight,
            juce::Justification::centredLeft, true);
    }
    // For a titled section 138 high with a title of 26, the box starts at 34 and is 96 high, just
    // enclosing three 32-pixel rows.
    const juce::Rectangle<float> box(static_cast<float>(d), static_cast<float>(t + 8), static_cast<float>(width),
        static_cast<float>(getHeight() - (t + 16)));
    if (panel.framed && shadow != nullptr)
    {
        juce::Path shadowPath;
        shadowPath.addRoundedRectangle(static_cast<float>(d + 3), static_cast<float>(t + 11),
            static_cast<float>(std::max(0, width - 6)), std::max(0.0f, box.getHeight() - 6.0f), 8.0f);
        if (! shadowPath.isEmpty())
            shadow->render(g, shadowPath);
    }
    g.setColour(findThemeColour(*this, panel.sectionBackgroundColourId));
    g.fillRoundedRectangle(box, 8.0f);
    if (panel.framed)
    {
        g.setColour(findThemeColour(*this, panel.outlineColourId));
        g.drawRoundedRectangle(box, 8.0f, 1.0f);
    }
}

// Each separator falls on the top pixel of the next row, where that row's highlight would cover it
// if it were drawn in paint. The last row gets none, so a section with fewer than two rows draws
// nothing.
void PropertiesPanel::SectionComponent::paintOverChildren(juce::Graphics& g)
{
    const int d = columnX();
    g.setColour(findThemeColour(*this, 5));
    for (int i = 0; i + 1 < rows.size(); ++i)
        g.fillRect(d, rows[i]->getBottom() + rowGap, panel.maxContentWidth, 1);
}

// ---------------------------------------------------------------------------------------------
PropertiesPanel::BoolComponent::BoolComponent(
    const juce::String& name, const juce::StringArray& texts, int preferredHeight)
    : PropertiesPanelProperty(name, preferredHeight), stateTexts(texts), value(juce::var(false))
{
    value.addListener(this);
}

PropertiesPanel::BoolComponent::~BoolComponent()
{
    value.removeListener(this);
}

PropertiesPanelProperty* PropertiesPanel::BoolComponent::cloneProperty()
{
    auto* clone = new BoolComponent(getName(), stateTexts, getPreferredHeight());
    // Both rows now listen to one shared value, so a click in either repaints both. Corner
    // rounding is left to the section that receives the clone.
    clone->value.referTo(value);
    return clone;
}

// Rejecting the label half and disabled rows here lets mouseUp toggle without testing anything
// itself.
bool PropertiesPanel::BoolComponent::hitTest(int x, int y)
{
    return isEnabledWithParent() && getContentArea().contains(x, y);
}

void PropertiesPanel::BoolComponent::mouseUp(const juce::MouseEvent&)
{
    value = ! static_cast<bool>(value.getValue());
    // Value listeners are normally called asynchronously, so this repaint does not wait for
    // valueChanged.
    repaint();
}

void PropertiesPanel::BoolComponent::valueChanged(juce::Value&)
{
    repaint();
}

void PropertiesPanel::BoolComponent::paintContent(juce::Graphics& g, juce::Colour textColour)
{
    const auto content = getContentArea();
    const bool on = static_cast<bool>(value.getValue());
    if (on || isMouseOver())
    {
        g.setColour(findColour(juce::TextButton::buttonColourId).withAlpha(static_cast<juce::uint8>(on ? 230 : 178)));
        g.fillPath(makeRowPath(content.toFloat(), 8.0f, roundTop, roundBottom, false));
    }
    // Index 0 is the off text and 1 the on text; a missing entry reads as an empty string.
    Fonts::drawTextSized(g, stateTexts[on ? 1 : 0], content.toFloat(), textColour, 14.0f, juce::Justification::centred);
}

void PropertiesPanel::BoolComponent::paint(juce::Graphics& g)
{
    auto colour = findThemeColour(*this, 32);
    if (! isEnabledWithParent())
        colour = colour.withAlpha(static_cast<juce::uint8>(128));
    paintContent(g, colour);
    PropertiesPanelProperty::paint(g);
}

// ---------------------------------------------------------------------------------------------
PropertiesPanel::ActionComponent::ActionComponent(std::function<void()> callbackToUse, const juce::String& iconToUse,
    const juce::String& name, bool roundTopHighlight, bool roundBottomHighlight)
    : PropertiesPanelProperty(name)
    , callback(std::move(callbackToUse))
    , icon(iconToUse)
    , highlightRoundTop(roundTopHighlight)
    , highlightRoundBottom(roundBottomHighlight)
{
    // Stops the base class from reserving a label half. The highlight takes its corners from the
    // constructor's flags, not from setCornerRounding.
    fullWidth = true;
    repaint();
    resized();
}

PropertiesPanelProperty* PropertiesPanel::ActionComponent::cloneProperty()
{
    // The clone holds its own copy of the callback, so whatever that refers to must live as long
    // as the clone can be clicked.
    return new ActionComponent(callback, icon, getName(), highlightRoundTop, highlightRoundBottom);
}

void PropertiesPanel::ActionComponent::paint(juce::Graphics& g)
{
    const int s = std::min(getWidth(), getHeight());
    if (hovered)
    {
        g.setColour(findThemeColour(*this, 33));
        g.fillPath(makeRowPath(getLocalBounds().toFloat(), 8.0f, highlightRoundTop, highlightRoundBottom, true));
    }
    const auto colour = findThemeColour(*this, 32);
    Fonts::drawIcon(g, icon, { 0, 0, s, getHeight() }, colour, 12);
    Fonts::drawText(g, getName(), { s, 0, getWidth() - s, getHeight() }, colour, 0, juce::Justification::centredLeft);
}

void PropertiesPanel::ActionComponent::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void PropertiesPanel::ActionComponent::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void PropertiesPanel::ActionComponent::mouseUp(const juce::MouseEvent&)
{
    // A row without an action is inert rather than an error that ends the program.
    if (callback)
        callback();
}

// ---------------------------------------------------------------------------------------------
template <typename NumberType>
PropertiesPanel::EditableComponent<NumberType>::EditableComponent(const juce::String& name, juce::Value& source,
    double minimum, double maximum, std::function<void(bool)> changeCallback)
    : PropertiesPanelProperty(name, 32), editor(std::is_integral_v<NumberType>)
{
    value.referTo(source);
    // The text goes in silently while the field still has its own text value. Once the two are
    // joined on the next line, edits in the field write through to the source.
    editor.setText(value.toString(), juce::dontSendNotification);
    editor.getTextValue().referTo(value);
    if (const auto* fonts = Fonts::getCurrent())
        editor.setFont(fonts->getTabularFont().withHeight(14.0f));
    else
        editor.setFont(editor.getFont().withHeight(14.0f));
    editor.setEditable(true, true, false);
    // Zero stands for no limit, so a range of 0 to 127 sets only the maximum.
    if (minimum != 0.0)
    {
        editor.minimum = minimum;
        editor.clampToMinimum = true;
    }
    if (maximum != 0.0)
    {
        editor.maximum = maximum;
        editor.clampToMaximum = true;
    }
    if (changeCallback)
        editor.onActiveChange = std::move(changeCallback);
    const juce::String allowed = std::is_integral_v<NumberType> ? "0123456789-" : "0123456789.-";
    // The text editor exists only during an edit, so its border and permitted characters have to
    // be applied each time it opens.
    editor.onEditorShow = [this, allowed] {
        if (auto* textEditor = editor.getCurrentTextEditor())
        {
            textEditor->setBorder({ 2, 1, 4, 1 });
            textEditor->setJustification(juce::Justification::centredLeft);
            textEditor->setInputRestrictions(0, allowed);
        }
    };
    addAndMakeVisible(editor);
}

template <typename NumberType>
PropertiesPanelProperty* PropertiesPanel::EditableComponent<NumberType>::cloneProperty()
{
    return new EditableComponent<NumberType>(getName(), value, 0.0, 0.0, {});
}

template <typename NumberType>
void PropertiesPanel::EditableComponent<NumberType>::resized()
{
    editor.setBounds(getContentArea());
}

// The template's bodies are in this source file, so a further number type needs its own line here
// or its users will not link.
template class PropertiesPanel::EditableComponent<int>;
template class PropertiesPanel::EditableComponent<float>;

// ---------------------------------------------------------------------------------------------
PropertiesSearchPanel::PropertiesSearchPanel(const juce::Array<PropertiesPanel*>& sourcePanels) : sources(sourcePanels)
{
    searchEditor.setTextToShowWhenEmpty("Type to search for settings",
        searchEditor.findColour(juce::TextEditor::textColourId).withAlpha(static_cast<juce::uint8>(128)));
    searchEditor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    searchEditor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchEditor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    searchEditor.setJustification(juce::Justification::centredLeft);
    searchEditor.setBorder({ 0, 3, 5, 1 });
    searchEditor.onTextChange = [this] { runSearch(); };
    searchEditor.clearButton.iconHeight = 12;
    addAndMakeVisible(searchEditor);

    results.messageWhenEmpty = {};
    addAndMakeVisible(results);
}

// Matching ignores case. A hit in a section's title brings in all its rows that can be cloned,
// otherwise only rows whose own names match. The source panels are held as plain pointers and must
// still exist whenever the text changes.
void PropertiesSearchPanel::runSearch()
{
    results.clearSections();
    const auto query = searchEditor.getText().toLowerCase();
    if (query.isEmpty())
        return;
    for (auto* source : sources)
    {
        if (source == nullptr)
            continue;
        for (int s = 0; s < source->getNumSections(); ++s)
        {
            auto* section = source->getSection(s);
            const bool wholeSection = section->getTitle().toLowerCase().contains(query);
            // The clones have no owner until addSection takes them, which happens whenever there
            // is at least one.
            juce::Array<PropertiesPanelProperty*> clones;
            for (auto* row : section->getRows())
                if (wholeSection || row->getName().toLowerCase().contains(query))
                    if (auto* clone = row->cloneProperty())
                        clones.add(clone);
            if (! clones.isEmpty())
                results.addSection(section->getTitle(), clones);
        }
    }
}

void PropertiesSearchPanel::resized()
{
    // The field keeps 46 pixels free on the left and 50 on the right, so a width of 690 leaves
    // 594.
    searchEditor.setBounds(46, 5, std::max(0, getWidth() - 96), std::max(0, std::min(30, getHeight() - 12)));
    results.setBounds(0, 40, getWidth(), std::max(0, getHeight() - 40));
}

void PropertiesSearchPanel::paintPanelBackground(juce::Graphics& g, const juce::Component& c)
{
    const float w = static_cast<float>(c.getWidth()), h = static_cast<float>(c.getHeight());
    g.setColour(findThemeColour(c, 30));
    g.fillRoundedRectangle(1.0f, 1.0f, std::max(0.0f, w - 2.0f), std::max(0.0f, h - 2.0f), 12.0f);

    // The band and its corner radii shrink with small components: a height of 10 gives a band of
    // 10 and a vertical radius of 5 instead of 12.
    const float band = std::min(h, 40.0f);
    juce::Path top;
    top.addRoundedRectangle(
        0.0f, 0.0f, w, band, std::min(w / 2.0f, 12.0f), std::min(band / 2.0f, 12.0f), true, true, false, false);
    g.setColour(findThemeColour(c, 0));
    g.fillPath(top);
    if (c.getWidth() > 0)
    {
        g.setColour(findThemeColour(c, 5));
        g.fillRect(0, 40, c.getWidth(), 1);
    }
}

void PropertiesSearchPanel::paint(juce::Graphics& g)
{
    paintPanelBackground(g, *this);
}
}
