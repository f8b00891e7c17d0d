/*
 * Shows the product's about page with its links, version and licence text. The constructor reads
 * the application adapter, which must exist by then, and builds the buttons; resized() places
 * them, and paint() draws the texts, the logo and the shadows around them. The licence page is a
 * child laid over the whole panel: the licence button shows it together with the back button, and
 * the back button hides both.
 */
#include "editor/framework/AboutPanel.h"

#include "editor/framework/FullClientDialog.h"
#include "editor/framework/ThemeColour.h"
#include "look/Fonts.h"
#include "look/IconGlyphs.h"
#include "look/StackShadow.h"
#include "platform/DesktopOpener.h"
#include "processor/AppAdapter.h"
#include "state/BinaryResources.h"
#include "state/ImageResampler.h"

namespace cmn
{
namespace
{
juce::Font plainFont(float height)
{
    const auto* fonts = Fonts::getCurrent();
    return (fonts != nullptr ? fonts->getDefaultFont() : juce::Font()).withHeight(height);
}

void openLink(const juce::String& address)
{
    obx::platform::openWithDesktop(address);
}
}

AboutPanel::LicensePanel::LicensePanel()
{
    text.setMultiLine(true, true);
    text.setReadOnly(true);
    // The font has to be set before the text, since a TextEditor applies it only to text inserted
    // later.
    text.setFont(plainFont(15.0f));
    text.setLineSpacing(1.1f);
    text.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    text.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    text.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    auto* adapter = IAppAdapter::getInstance();
    text.setText(licenceText(loadTextResource(adapter->getAgreementResourceId()), adapter->getProductName()), false);
    addAndMakeVisible(text);
}

void AboutPanel::LicensePanel::resized()
{
    // The top 40 px stay free for the back button, which lies over this page; with 8 px at the
    // bottom that makes the 48.
    text.setBounds(16, 40, juce::jmax(getWidth() - 32, 0), juce::jmax(getHeight() - 48, 0));
}

void AboutPanel::LicensePanel::paint(juce::Graphics& g)
{
    // Same colour and corner radius as AboutPanel::paint(), so the page covers the panel with
    // matching corners.
    g.setColour(findThemeColour(*this, 23));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 12.0f);
}

AboutPanel::AboutPanel()
    : websiteButton(IconGlyphs::webLink, 13, 32)
    , communityButton(IconGlyphs::webLink, 13, 32)
    , contactButton(IconGlyphs::webLink, 13, 32)
    , licenseButton(IconGlyphs::next, 15, 32)
    , logo(IAppAdapter::getInstance()->getLogoResourceId())
    , technologyCredit(technologyCreditFor(IAppAdapter::getInstance()->wrapperType.load()))
    , look(BvLook::acquireSharedLook())
{
    setLookAndFeel(look.get());
    // Clicks on the bare panel pass through to whatever lies behind it; the buttons still get
    // theirs.
    setInterceptsMouseClicks(false, true);

    websiteButton.setButtonText("Website");
    communityButton.setButtonText("Community");
    contactButton.setButtonText("Contact Us");
    websiteButton.setConnectedEdges(juce::Button::ConnectedOnBottom);
    communityButton.setConnectedEdges(juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    contactButton.setConnectedEdges(juce::Button::ConnectedOnTop);
    websiteButton.onClick = [] { openLink(IAppAdapter::getInstance()->getWebsiteUrl().toString(true)); };
    communityButton.onClick = [] { openLink(IAppAdapter::getInstance()->getCommunityUrl()); };
    contactButton.onClick = [] { openLink(IAppAdapter::getInstance()->getContactUrl()); };
    for (auto* button : { &websiteButton, &communityButton, &contactButton })
        addAndMakeVisible(*button);

    licenseButton.setButtonText("License");
    backButton.setButtonText(IconGlyphs::previous);
    backButton.onClick = [this] {
        licensePanel.setVisible(false);
        backButton.setVisible(false);
    };
    // The licence page is added later and would otherwise cover this button.
    backButton.setAlwaysOnTop(true);
    addChildComponent(backButton);
    addAndMakeVisible(licenseButton);
    addChildComponent(licensePanel);
    licenseButton.onClick = [this] {
        licensePanel.setVisible(true);
        backButton.setVisible(true);
    };

    setSize(width, height);
}

AboutPanel::~AboutPanel()
{
    logo.release();
    // JUCE needs a look detached from its components before it is destroyed, and the look member
    // lets go of it right after this body.
    setLookAndFeel(nullptr);
}

void AboutPanel::showAbout(juce::Component* parent)
{
    FullClientDialog::show(parent, "About", new AboutPanel(), true, true, 0.5f);
}

// Replaces each occurrence of the token with the name in single quotes: a product called Demo
// appears as 'Demo'.
juce::String AboutPanel::licenceText(const juce::String& agreement, const juce::String& productName)
{
    return agreement.replace(productToken, "'" + productName + "'");
}

// The numbers match JUCE's wrapper types. Any other type, such as standalone, gives an empty
// credit, which paint() skips.
juce::String AboutPanel::technologyCreditFor(int wrapperType)
{
    switch (wrapperType)
    {
        case 1: return "VST Plugin Technology by Steinberg";
        case 2: return "VST3 Plugin Technology by Steinberg";
        case 3: return "AU Plugin Technology by Apple";
        default: return {};
    }
}

// Centres a 64 x 24 pill in a band of up to 32 px that starts at 162: from a panel height of 194
// its top is 162 + (32 - 24) / 2 = 166.
juce::Rectangle<int> AboutPanel::getVersionPillArea() const
{
    const auto h = getHeight();
    return { (getWidth() - 64) / 2, 162 + (juce::jmin(juce::jmax(h - 162, 0), 32) - 24) / 2, 64, 24 };
}

juce::Rectangle<int> AboutPanel::getLogoArea() const
{
    return { (getWidth() - 84) / 2, (juce::jmin(getHeight(), 120) - 84) / 2, 84, 84 };
}

void AboutPanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    licensePanel.setBounds(getLocalBounds());

    const auto columnWidth = w <= 40 ? 0 : w - 40;
    // The lower buttons shrink first when space runs out. At height 400, 170 px remain: the links
    // take 36 each from y = 220, and a 12 px gap puts the licence button at 340. At height 300 the
    // 70 px are used up by 36 + 34, so the third link's slot is 0.
    auto remaining = juce::jmax(h - 230, 0);
    auto y = 220;
    for (auto* button : { &websiteButton, &communityButton, &contactButton })
    {
        const auto slot = juce::jmin(36, remaining);
        // One extra pixel above and below makes neighbouring buttons overlap by 2 px, so the
        // joined column shows no gap.
        button->setBounds(20, y - 1, columnWidth, slot + 2);
        y += slot;
        remaining -= slot;
    }
    const auto gap = juce::jmin(12, remaining);
    y += gap;
    remaining -= gap;
    licenseButton.setBounds(20, y, columnWidth, juce::jmin(remaining, 36));
    backButton.setBounds(2, 0, 40, 40);
}

void AboutPanel::paint(juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setColour(findThemeColour(*this, 23));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 12.0f);

    const auto text = findThemeColour(*this, 32);
    auto* adapter = IAppAdapter::getInstance();
    Fonts::drawStyledText(
        g, adapter->getProductName(), 0, 100, w, 30, text, Fonts::styleBold, 30.0f, juce::Justification::centred);

    g.setColour(text);
    g.setFont(plainFont(16.0f));
    g.drawFittedText(adapter->getNoticeText(), { 0, 132, w, 30 }, juce::Justification::centred, 1);

    const auto pill = getVersionPillArea();
    const auto pillColour = findThemeColour(*this, 2);
    g.setColour(pillColour);
    g.fillRoundedRectangle(pill.toFloat(), 12.0f);
    Fonts::drawStyledText(g, "v" + adapter->getVersion(), pill.getX(), pill.getY(), pill.getWidth(),
        pill.getHeight(), pillColour.contrasting(1.0f), Fonts::styleSemiBold, 16.0f, juce::Justification::centred);

    if (logo.hasImage())
    {
        // The logo is resampled only while the kept copy is not 84 px square; later paints reuse
        // it.
        if (scaledLogo.getWidth() != 84 || scaledLogo.getHeight() != 84)
            scaledLogo = resampleImage(logo.getImage(), 84, 84);
        g.drawImage(scaledLogo, getLogoArea().toFloat());
    }

    if (technologyCredit.isNotEmpty())
    {
        g.setColour(text);
        g.setFont(plainFont(12.0f));
        const auto band = juce::jmin(h, 20);
        g.drawFittedText(technologyCredit, { 10, h - band + 4, juce::jmax(w - 20, 0), juce::jmax(band - 8, 0) },
            juce::Justification::centred, 1);
    }

    // The three joined links get one shadow as a single shape. A parent paints before its
    // children, so the buttons are drawn on top of it. Each shape is inset by 4 px a side: 260 px
    // wide becomes 252.
    const auto links = websiteButton.getBounds().getUnion(communityButton.getBounds()).getUnion(contactButton.getBounds());
    for (const auto& area : { links, licenseButton.getBounds() })
    {
        juce::Path shape;
        shape.addRoundedRectangle(static_cast<float>(area.getX() + 4), static_cast<float>(area.getY() + 4),
            static_cast<float>(juce::jmax(area.getWidth() - 8, 0)), static_cast<float>(juce::jmax(area.getHeight() - 8, 0)),
            8.0f);
        StackShadow::drawShadow(BvLook::aboutPanelShadowKey, g, shape, juce::Colour(0x52000000), 8, { 0, 0 });
    }

    backButton.setBounds(2, 0, 40, 40);
}
}
