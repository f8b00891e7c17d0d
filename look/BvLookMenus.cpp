// Popup menus and combo boxes of the framework look.
#include "look/BvLook.h"

#include "look/StackShadow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace cmn
{
namespace
{
// shortcutKeyCaps measures with this font and drawPopupMenuItem draws with it, so both must keep
// using it or the key names stop fitting their caps. Without a current font table it falls back to
// the default JUCE font at the same height.
juce::Font keyCapFont()
{
    const auto* fonts = Fonts::getCurrent();
    return (fonts != nullptr ? fonts->getSemiBoldFont() : juce::Font()).withHeight(10.5f);
}

// The match is exact and case-sensitive. A box without a "Style" property yields an empty string
// and so counts as an ordinary box.
bool isSelectorStyle(const juce::String& style)
{
    return style == "InputSelector" || style == "PresetSelector";
}
}

// The shadow has to be painted before the body, which then covers its inner part. The shadow's
// path is inset by 10 px while the body is inset by 5 px at the sides and 6 px above and below, so
// only what spreads beyond the body stays visible. For a width of 200 the path spans x 10 to 190
// and the body 5 to 195.
void BvLook::drawPopupMenuBackgroundWithOptions(
    juce::Graphics& g, int width, int height, const juce::PopupMenu::Options&)
{
    juce::Path panel;
    panel.addRoundedRectangle(
        10.0f, 10.0f, static_cast<float>(std::max(0, width - 20)), static_cast<float>(std::max(0, height - 20)), 5.0f);
    StackShadow::drawShadow(popupMenuShadowKey, g, panel, juce::Colour(0x99000000), 11, { 0, 1 });

    const juce::Rectangle<float> body(5.0f, 6.0f, static_cast<float>(width - 10), static_cast<float>(height - 12));
    g.setColour(findColour(36));
    g.fillRoundedRectangle(body, 8.0f);
    g.setColour(findColour(16));
    g.drawRoundedRectangle(body, 8.0f, 1.0f);
}

// Places one rectangle per "+"-separated token, working from the right edge of the free space to
// the left. With textX 100, remaining 80 and "Ctrl+S" measuring 20 and 7 px, S gets a key width of
// 15 and a cap at x 162, 13 px wide. That leaves 65, so Ctrl gets 28 and a cap at x 134, 26 px
// wide, ending 2 px before S.
juce::Array<juce::Rectangle<int>> BvLook::shortcutKeyCaps(
    const juce::String& shortcut, int textX, int remaining, int areaY, int height)
{
    juce::StringArray tokens;
    tokens.addTokens(shortcut, "+", "");
    const auto font = keyCapFont();
    juce::Array<juce::Rectangle<int>> caps;
    for (int i = tokens.size(); --i >= 0;)
    {
        const auto measured = static_cast<int>(std::ceil(font.getStringWidthFloat(tokens[i].trim())));
        // A key is at least 15 px wide but can't exceed the space left. Once that is used up, the
        // tokens further left get caps of zero width instead of being dropped, so the array still
        // has one entry per token.
        const int keyWidth = std::min(std::max(15, measured + 8), remaining);
        // Inserting at the front restores token order although the loop runs backwards; the caller
        // relies on caps[i] belonging to tokens[i].
        caps.insert(0,
            { textX - 4 + remaining - keyWidth + 1, areaY + 5, std::max(0, keyWidth - 2), std::max(0, height - 10) });
        remaining -= keyWidth;
    }
    return caps;
}

// Space is handed out from the left by the icon, tick or gap, then from the right by the submenu
// arrow. Through the three branches that set textX, textX + remaining stays equal to x + w, the
// right edge of the content, and the arrow and key caps are positioned from that sum.
void BvLook::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
    bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
    const juce::Drawable* icon, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour(findColour(0).contrasting(0.1f));
        g.fillRect(juce::Rectangle<float>(static_cast<float>(area.getX() + 15),
            static_cast<float>(area.getY()) + static_cast<float>(std::max(0, area.getHeight()) - 1) / 2.0f,
            static_cast<float>(std::max(0, area.getWidth() - 30)), 1.0f));
        return;
    }

    const int h = std::max(0, area.getHeight());
    int x = area.getX() + 7;
    int w = std::max(0, area.getWidth() - 14);
    const auto textColour = findColour(juce::PopupMenu::textColourId).withMultipliedAlpha(isActive ? 1.0f : 0.5f);

    // An inactive item gets no highlight even when the mouse is on it. The fill begins 11 px
    // inside the item area, 7 from the margin above and 4 added here.
    if (isHighlighted && isActive)
    {
        g.setColour(findColour(37));
        g.fillRoundedRectangle(juce::Rectangle<int>(x + 4, area.getY(), std::max(0, w - 8), h).toFloat(), 5.0f);
    }

    g.setColour(textColour);
    auto font = getPopupMenuFont();
    // The factor 1.3 mirrors getIdealPopupMenuItemSize, so a row sized there fits its font here. A
    // 22 px row allows a font height of about 16.9.
    const float maxFontHeight = static_cast<float>(h) / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight(maxFontHeight);
    g.setFont(font);

    // Narrow items give up less margin: an area 200 px wide is inset by 5, one 60 px wide by 3.
    const int inset = std::min(5, area.getWidth() / 20);
    x += inset;
    w = std::max(0, w - 2 * inset);
    const int iconWidth = std::min(w, juce::roundToInt(maxFontHeight));
    int remaining = w - iconWidth;
    int textX;
    if (icon != nullptr)
    {
        icon->drawWithin(g, juce::Rectangle<int>(x, area.getY(), iconWidth, h).toFloat(),
            juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        const int gap = std::min(remaining, juce::roundToInt(maxFontHeight * 0.5f));
        textX = x + iconWidth + gap;
        remaining -= gap;
    }
    else if (isTicked)
    {
        const auto tick = getTickShape(1.0f);
        g.fillPath(tick, tick.getTransformToScaleToFit(juce::Rectangle<float>(static_cast<float>(x + iconWidth / 5),
                                                           static_cast<float>(area.getY()),
                                                           static_cast<float>(iconWidth) * 0.6f, static_cast<float>(h)),
                             true));
        textX = x + iconWidth;
    }
    else
    {
        // Without icon or tick the text starts after 8 px, not after the icon column, so remaining
        // is computed afresh from w. In a 22 px row the icon column is 17 px wide, which puts
        // ticked text 9 px further right.
        const int gap = std::min(w, 8);
        textX = x + gap;
        remaining = w - gap;
    }

    if (hasSubMenu)
    {
        // The ascent comes from a fresh menu font, not from the possibly reduced one above, so a
        // low row doesn't shrink the arrow.
        const float a = 0.6f * getPopupMenuFont().getAscent();
        const int arrowWidth = std::min(remaining, static_cast<int>(a) + 3);
        const float ax = static_cast<float>(textX + remaining - arrowWidth);
        // Taking the arrow's width off here keeps both the text and the key caps to its left.
        remaining -= arrowWidth;
        const float cy = static_cast<float>(area.getY() + h / 2);
        juce::Path arrow;
        arrow.startNewSubPath(ax, cy - a / 2.0f);
        arrow.lineTo(ax + a / 2.0f, cy);
        arrow.lineTo(ax, cy + a / 2.0f);
        g.strokePath(arrow, juce::PathStrokeType(1.5f));
    }

    remaining -= std::min(remaining, 3);
    g.drawFittedText(text, textX, area.getY(), remaining, h, juce::Justification::centredLeft, 1, 1.0f);

    if (shortcutKeyText.isEmpty())
        return;
    juce::StringArray tokens;
    tokens.addTokens(shortcutKeyText, "+", "");
    // Both splits use the same string and separator, which is what lets one index address a token
    // and its cap.
    const auto caps = shortcutKeyCaps(shortcutKeyText, textX, remaining, area.getY(), h);
    const auto capColour = findColour(38).withAlpha(isActive ? 0.9f : 0.35f);
    const auto capTextColour = findColour(36);
    g.setFont(keyCapFont());
    for (int i = tokens.size(); --i >= 0;)
    {
        const auto cap = caps[i].toFloat();
        g.setColour(capColour);
        g.fillRoundedRectangle(cap, 3.0f);
        g.setColour(capTextColour);
        g.drawText(tokens[i], cap, juce::Justification::centred, true);
    }
}

// A separator takes a tenth of the standard height, so 22 gives 2 px, or 10 px when no standard
// height is set. For other items the width is the measured text plus one row height, which leaves
// room for the margins and the icon column.
void BvLook::getIdealPopupMenuItemSize(
    const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 10 : 10;
        return;
    }
    auto font = getPopupMenuFont();
    if (standardMenuItemHeight > 0 && font.getHeight() > static_cast<float>(standardMenuItemHeight) / 1.3f)
        font.setHeight(static_cast<float>(standardMenuItemHeight) / 1.3f);
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : juce::roundToInt(font.getHeight() * 1.3f);
    idealWidth = static_cast<int>(std::ceil(font.getStringWidthFloat(text))) + idealHeight;
    // Two consecutive spaces mark text that carries a shortcut: JUCE measures such an item as its
    // text, some spaces and the shortcut description joined together.
    if (text.contains("  "))
        idealWidth -= 46;
}

int BvLook::getMenuWindowFlags()
{
    // Temporary only: no native drop shadow, ours lies inside the border.
    return juce::ComponentPeer::windowIsTemporary;
}

// Must stay larger than the 5 and 6 px insets of the body in drawPopupMenuBackgroundWithOptions,
// or items would spill over its outline into the shadow.
int BvLook::getPopupMenuBorderSize()
{
    return 12;
}

// The "Style" property picks the look. "Inspector" gets just the chevron, selector styles are
// filled only while hovered or open, and other boxes use their own background colour.
void BvLook::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto style = box.getProperties()["Style"].toString();
    if (style != "Inspector")
    {
        juce::Colour fill;
        // isMouseOver(false) leaves out child components. It still works over the text because
        // createComboBoxTextBox makes the label of a selector style ignore the mouse.
        if (isSelectorStyle(style))
            fill = box.isMouseOver(false) || box.isPopupActive() ? findColour(4) : juce::Colours::transparentBlack;
        else
            fill = box.findColour(juce::ComboBox::backgroundColourId);
        g.setColour(fill);
        g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 5.0f);
        g.setColour(box.findColour(juce::ComboBox::outlineColourId));
        // The half-pixel offset centres the 1 px line on pixel centres, which keeps it sharp and
        // inside the component.
        g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(std::max(0, width - 1)),
            static_cast<float>(std::max(0, height - 1)), 5.0f, 1.0f);
    }

    // Integer division keeps the centre on a whole pixel: heights 24 and 25 both give 12.
    const float cy = static_cast<float>((height - 18) / 2 + 9);
    const float w = static_cast<float>(width);
    juce::Path chevron;
    chevron.startNewSubPath(w - 19.0f, cy - 2.0f);
    chevron.lineTo(w - 15.0f, cy + 2.0f);
    chevron.lineTo(w - 11.0f, cy - 2.0f);
    g.setColour(box.findColour(32).withAlpha(box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath(chevron, juce::PathStrokeType(2.0f));
}

// The font follows the box height within limits: 16 px gives 13.6, while 18 px would give 15.3 and
// is held at 15.
juce::Font BvLook::getComboBoxFont(juce::ComboBox& box)
{
    const auto* table = Fonts::getCurrent();
    const float height = juce::jlimit(13.5f, 15.0f, 0.85f * static_cast<float>(box.getHeight()));
    return (table != nullptr ? table->getRegularFont() : juce::Font()).withHeight(height);
}

// The combo box takes ownership of the returned label. The style is read only at this point, so a
// "Style" set later has no effect on the label's mouse handling until a new label is created.
juce::Label* BvLook::createComboBoxTextBox(juce::ComboBox& box)
{
    auto* label = new juce::Label();
    // Clicks then fall through the label to the box itself, which opens the popup.
    if (isSelectorStyle(box.getProperties()["Style"].toString()))
        label->setInterceptsMouseClicks(false, false);
    return label;
}

// The menu is at least as wide as the box and scrolls to the selected item. One column is the
// limit, so a long list scrolls instead of spreading sideways.
juce::PopupMenu::Options BvLook::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label&)
{
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent(&box)
                       .withItemThatMustBeVisible(box.getSelectedId())
                       .withInitiallySelectedItem(box.getSelectedId())
                       .withMinimumWidth(box.getWidth())
                       .withMaximumNumColumns(1)
                       .withStandardItemHeight(22);
    // Inside a plug-in editor the popup is its child, not a separate desktop window.
    if (auto* editor = box.findParentComponentOfClass<juce::AudioProcessorEditor>())
        options = options.withParentComponent(editor);
    return options;
}
}
