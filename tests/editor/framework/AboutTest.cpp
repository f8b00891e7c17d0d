/*
 * Tests the about panel, an older about box and the handler for file chooser results. The panel is
 * checked by its layout figures, by pixels from snapshots and by mouse input sent through a real
 * window and dialog. The wrapper type, the desktop opener, the settings and the current file
 * chooser are shared by the whole process, so the tests replace them through scoped helpers or set
 * them anew for each case. Clicks and dialog closing are posted as messages and take effect only
 * once messages are pumped.
 */
#include "FrameTestSupport.h"

#include "editor/framework/AboutPanel.h"
#include "editor/framework/FileChooserHandlers.h"
#include "editor/framework/PluginAboutBox.h"
#include "platform/DesktopOpener.h"
#include "processor/AppAdapter.h"
#include "state/BinaryResources.h"

using namespace obx::test;

namespace
{
struct ScopedWrapperType
{
    // exchange sets the new type and returns the old one in a single step; the destructor puts the
    // old one back, so the change lasts for one scope.
    explicit ScopedWrapperType(int type) : previous(cmn::IAppAdapter::getInstance()->wrapperType.exchange(type)) {}
    ~ScopedWrapperType() { cmn::IAppAdapter::getInstance()->wrapperType.store(previous); }
    int previous;
};

int occurrences(const juce::String& text, const juce::String& token)
{
    int count = 0;
    // The search goes on after the end of each match, so overlapping matches are not counted: "aa"
    // occurs twice in "aaaa".
    for (int at = text.indexOf(token); at >= 0; at = text.indexOf(at + token.length(), token))
        ++count;
    return count;
}

// While it exists, addresses are recorded here and reported as opened. The installed function
// holds a pointer to this object, so the destructor has to remove it.
struct OpenerLog
{
    OpenerLog()
    {
        obx::platform::setDesktopOpenerForTests([this](const juce::String& url) {
            opened.add(url);
            return true;
        });
    }
    ~OpenerLog() { obx::platform::setDesktopOpenerForTests(nullptr); }
    juce::StringArray opened;
};
}

TEST(About, PanelLayoutMatchesItsFigures)
{
    cmn::AboutPanel panel;
    EXPECT_EQ(panel.getWidth(), 360);
    EXPECT_EQ(panel.getHeight(), 420);
    // Centred: (360 - 84) / 2 = 138. The version pill follows the same rule with (360 - 64) / 2 =
    // 148.
    EXPECT_EQ(panel.getLogoArea(), juce::Rectangle<int>(138, 18, 84, 84));
    EXPECT_EQ(panel.getVersionPillArea(), juce::Rectangle<int>(148, 166, 64, 24));
    // The three link buttons are 38 high but only 36 apart, so neighbours overlap by two pixels
    // and read as one block.
    EXPECT_EQ(panel.getWebsiteButton().getBounds(), juce::Rectangle<int>(20, 219, 320, 38));
    EXPECT_EQ(panel.getCommunityButton().getBounds(), juce::Rectangle<int>(20, 255, 320, 38));
    EXPECT_EQ(panel.getContactButton().getBounds(), juce::Rectangle<int>(20, 291, 320, 38));
    EXPECT_EQ(panel.getLicenseButton().getBounds(), juce::Rectangle<int>(20, 340, 320, 36));
    EXPECT_EQ(panel.getLicensePanel().getBounds(), panel.getLocalBounds());
    // The text starts at y 40, below the row that the Back button takes when the licence is open.
    EXPECT_EQ(panel.getLicensePanel().getTextEditor().getBounds(), juce::Rectangle<int>(16, 40, 328, 372));
    EXPECT_EQ(panel.getWebsiteButton().getButtonText(), "Website");
    EXPECT_EQ(panel.getCommunityButton().getButtonText(), "Community");
    EXPECT_EQ(panel.getContactButton().getButtonText(), "Contact Us");
    EXPECT_EQ(panel.getLicenseButton().getButtonText(), "License");
    // The middle button joins its neighbours on both sides.
    EXPECT_EQ(panel.getCommunityButton().getConnectedEdgeFlags(),
        juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
}

TEST(About, PanelDrawsLogoPillAndTextsOverItsBackground)
{
    ThemedSharedLook themed;
    PlainWindow window(800, 700);
    auto* panel = new cmn::AboutPanel();
    // A SafePointer turns null when the dialog is deleted, so it does not dangle after the close
    // command.
    juce::Component::SafePointer<cmn::FullClientDialog> dialog
        = cmn::FullClientDialog::show(&window.component, "About", panel, true, true, 0.5f);
    ASSERT_NE(dialog, nullptr);
    saveScreenshot(window.component, "about");
    // Taken from the panel itself at scale 1, so the layout figures can be used as pixel positions
    // directly.
    const auto image = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
    const auto background = cmn::findThemeColour(*panel, 23);
    const auto pill = cmn::findThemeColour(*panel, 2);
    EXPECT_TRUE(near(image.getPixelAt(10, 60), background));
    // Four pixels in from the pill's left edge at half its height, clear of the version text.
    EXPECT_TRUE(near(image.getPixelAt(152, 178), pill));
    // The logo covers most of its square with something other than the background.
    int logoInk = 0;
    const auto logoArea = panel->getLogoArea();
    for (int y = logoArea.getY(); y < logoArea.getBottom(); y += 2)
        for (int x = logoArea.getX(); x < logoArea.getRight(); x += 2)
            logoInk += near(image.getPixelAt(x, y), background, 6) ? 0 : 1;
    // Steps of two in both directions give 42 * 42 = 1764 samples, and the limit 84 * 84 / 8 = 882
    // is half of them.
    EXPECT_GT(logoInk, logoArea.getWidth() * logoArea.getHeight() / 4 / 2);
    // The link buttons in the panel foreground colour, with their labels.
    const auto& website = panel->getWebsiteButton().getBounds();
    // Probes near the right end of the button, away from the label at the left.
    EXPECT_TRUE(
        near(image.getPixelAt(website.getRight() - 60, website.getCentreY()), cmn::findThemeColour(*panel, 31)));
    int labelInk = 0;
    for (int x = website.getX() + 12; x < website.getX() + 80; ++x)
        labelInk += near(image.getPixelAt(x, website.getCentreY()), cmn::findThemeColour(*panel, 31), 20) ? 0 : 1;
    // Text is checked by counting pixels that differ from the fill, which does not depend on exact
    // glyph shapes.
    EXPECT_GT(labelInk, 5);
    // The product name sits on its row.
    int inkOnNameRow = 0;
    // Row 115 lies between the logo, which ends at y 102, and the pill, which starts at 166.
    for (int x = 60; x < 300; ++x)
        inkOnNameRow += near(image.getPixelAt(x, 115), background, 20) ? 0 : 1;
    EXPECT_GT(inkOnNameRow, 10);
    // Closing is only posted here; the messages have to run before the window goes out of scope.
    cmn::FullClientDialog::postCloseCommand(dialog);
    pumpMessages();
}

TEST(About, LicenceShowsTheQuotedNameForEveryTokenAndBackRestoresTheView)
{
    // Each token becomes the product name in single quotes, and a text without tokens comes back
    // unchanged.
    EXPECT_EQ(cmn::AboutPanel::licenceText("%(PRODUCT)% and %(PRODUCT)%.", "Brevane-Obsidianox"),
        "'Brevane-Obsidianox' and 'Brevane-Obsidianox'.");
    EXPECT_EQ(cmn::AboutPanel::licenceText("none", "X"), "none");

    PlainWindow window(800, 700);
    auto* panel = new cmn::AboutPanel();
    juce::Component::SafePointer<cmn::FullClientDialog> dialog
        = cmn::FullClientDialog::show(&window.component, "About", panel, true, true, 0.5f);
    const auto text = panel->getLicensePanel().getTextEditor().getText();
    const auto agreement = loadTextResource(cmn::IAppAdapter::getInstance()->getAgreementResourceId());
    const auto tokens = occurrences(agreement, "%(PRODUCT)%");
    // More than one token is required, otherwise replacing only the first would pass unnoticed.
    ASSERT_GT(tokens, 1);
    EXPECT_EQ(occurrences(text, "'Brevane-Obsidianox'"), tokens);
    EXPECT_FALSE(text.contains("%(PRODUCT)%"));

    EXPECT_FALSE(panel->getLicensePanel().isVisible());
    // Kept as the reference for the view after going back.
    const auto before = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
    PeerMouse mouse(window.component);
    mouse.click(centreInWindow(panel->getLicenseButton()));
    EXPECT_TRUE(panel->getLicensePanel().isVisible());
    EXPECT_TRUE(panel->getBackButton().isVisible());
    EXPECT_EQ(panel->getBackButton().getBounds(), juce::Rectangle<int>(2, 0, 40, 40));
    // The dialog's Dismiss button stays on top of the licence.
    EXPECT_EQ(window.component.getComponentAt(centreInWindow(*dialog->getDismissButton()).toInt()),
        dialog->getDismissButton());
    saveScreenshot(window.component, "about-licence");

    mouse.click(centreInWindow(panel->getBackButton()));
    EXPECT_FALSE(panel->getLicensePanel().isVisible());
    EXPECT_FALSE(panel->getBackButton().isVisible());
    const auto after = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
    // One point each on the logo, the product name row, the version pill, the website button and
    // the licence button.
    for (const auto& at : { juce::Point<int>(180, 60), juce::Point<int>(180, 115), juce::Point<int>(160, 178),
             juce::Point<int>(100, 238), juce::Point<int>(100, 358) })
        EXPECT_EQ(before.getPixelAt(at.x, at.y), after.getPixelAt(at.x, at.y)) << at.toString();

    // The background lets presses through: the dialog drags the panel by them.
    const auto start = panel->getPosition();
    mouse.down(inWindow(*panel, { 30, 150 }));
    // The panel has not moved when this point is worked out, so the drag is exactly (-40, -30)
    // from the press.
    mouse.drag(inWindow(*panel, { 30, 150 }) + juce::Point<float>(-40.0f, -30.0f));
    // The panel has moved by now, so the same panel point lands where the drag ended and the
    // release adds no movement.
    mouse.up(inWindow(*panel, { 30, 150 }));
    EXPECT_EQ(panel->getPosition(), start + juce::Point<int>(-40, -30));
    cmn::FullClientDialog::postCloseCommand(dialog);
    pumpMessages();
}

TEST(About, LinksGoToTheOpenerAndTheCreditFollowsTheWrapper)
{
    OpenerLog opener;
    cmn::AboutPanel panel;
    panel.getWebsiteButton().triggerClick();
    panel.getCommunityButton().triggerClick();
    panel.getContactButton().triggerClick();
    // triggerClick only posts the click, so the opener is called while messages are pumped.
    pumpMessages();
    auto* adapter = cmn::IAppAdapter::getInstance();
    juce::StringArray expected;
    expected.add(adapter->getWebsiteUrl().toString(true));
    expected.add(adapter->getCommunityUrl());
    expected.add(adapter->getContactUrl());
    // Compares the order as well: website, community, contact.
    EXPECT_EQ(opener.opened, expected);
    for (const auto& address : opener.opened)
        EXPECT_TRUE(address.startsWith("https://")) << address;

    struct Case
    {
        int wrapperType;
        juce::String credit;
    };
    for (const auto& c :
        { Case { 1, "VST Plugin Technology by Steinberg" }, Case { 2, "VST3 Plugin Technology by Steinberg" },
            Case { 3, "AU Plugin Technology by Apple" }, Case { 6, "" } })
    {
        SCOPED_TRACE(c.wrapperType);
        // Set before the panel is built and restored at the end of each round.
        ScopedWrapperType wrapper(c.wrapperType);
        EXPECT_EQ(cmn::AboutPanel().getTechnologyCredit(), c.credit);
    }
}

TEST(About, OlderAboutBoxReadsVersionAndWrapperWithoutASpace)
{
    // The type is passed in as an argument here, so these lines do not depend on the adapter's
    // current wrapper type.
    EXPECT_EQ(cmn::PluginAboutBox::versionLine(2), "ver. 1.0.0(VST3)");
    EXPECT_EQ(cmn::PluginAboutBox::versionLine(1), "ver. 1.0.0(VST)");
    EXPECT_EQ(cmn::PluginAboutBox::versionLine(6), "ver. 1.0.0");

    ScopedWrapperType wrapper(2);
    EditorTestProcessor processor;
    OpenEditor open(processor, {}, 1.0f, false);
    cmn::PluginAboutBox box(*open.editor);
    box.setSize(400, 400);
    // 20 pixels from the sides, and 400 - 340 - 30 = 30 pixels above the bottom edge.
    EXPECT_EQ(box.getButton().getBounds(), juce::Rectangle<int>(20, 340, 360, 30));
    const auto image = box.createComponentSnapshot(box.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE(near(image.getPixelAt(5, 5), cmn::findThemeColour(box, 23)));
}

TEST(FileChooserHandlers, EachVariantRemembersTheFolderHandsOnTheChoiceAndReleasesTheChooser)
{
    const auto temp = juce::File::createTempFile("chooser");
    const auto folder = temp.getChildFile("Folder");
    const auto file = folder.getChildFile("chosen.ox_preset");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(file.replaceWithText("x"));
    // Neither this file nor its folder is created, so it stands for a choice that does not exist.
    const auto missing = temp.getChildFile("Missing/absent.ox_preset");

    using Kind = cmn::FileChooserCompletion::Kind;
    struct Case
    {
        const char* name;
        Kind kind;
        juce::Array<juce::File> results;
        juce::String remembered; // empty: nothing stored
        juce::File handedOn;     // none: no completion
        bool chooserKept;
    };
    // With folderOrFile a chosen folder is remembered itself and a file by its parent. A missing
    // path still stores its parent and releases the chooser, but is not handed on. With file, a
    // missing folder or an empty choice changes nothing and the chooser stays.
    const std::vector<Case> cases {
        { "folder", Kind::folderOrFile, { folder }, folder.getFullPathName(), folder, false },
        { "file", Kind::folderOrFile, { file }, folder.getFullPathName(), file, false },
        { "missing", Kind::folderOrFile, { missing }, missing.getParentDirectory().getFullPathName(), {}, false },
        { "file in folder", Kind::file, { file }, folder.getFullPathName(), file, false },
        { "file in missing folder", Kind::file, { missing }, {}, {}, true },
        { "nothing chosen", Kind::file, {}, {}, {}, true },
    };

    auto settings = cmn::SettingsFile::getSharedInstance();
    const auto recent = [&] { return settings->getRoot().getChildWithName("RecentPaths").getProperty("chooser_test"); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Writes a marker first, so a round that stores nothing can be told from one that does,
        // and no earlier path carries over.
        settings->setRecentPath("chooser_test", "unset");
        // Each round needs a chooser in the shared slot, since most cases release it.
        cmn::processFileChooser() = std::make_unique<juce::FileChooser>("Choose");
        juce::Array<juce::File> handed;
        cmn::FileChooserCompletion completion(c.kind, "chooser_test", [&](const juce::File& f) { handed.add(f); });
        completion.handleResults(c.results);

        EXPECT_EQ(recent().toString(), c.remembered.isEmpty() ? juce::String("unset") : c.remembered);
        // A default File in the table means the callback must not have run at all.
        if (c.handedOn == juce::File())
            EXPECT_TRUE(handed.isEmpty());
        else
            EXPECT_EQ(handed, juce::Array<juce::File>({ c.handedOn }));
        EXPECT_EQ(cmn::processFileChooser() != nullptr, c.chooserKept);
    }
    // The last cases leave their chooser in the shared slot, so it is cleared here.
    cmn::processFileChooser().reset();
    temp.deleteRecursively();
}
