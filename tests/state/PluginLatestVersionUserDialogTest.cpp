#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "theme/ThemeColours.h"
#include "platform/DesktopOpener.h"
#include "state/LoopbackHttpServer.h"
#include "state/PluginLatestVersionUserDialog.h"
#include "support/MessagePump.h"

namespace
{
using Checker = cmn::PluginLatestVersionChecker;
using Dialog = cmn::PluginLatestVersionUserDialog;
using Server = obx::test::LoopbackHttpServer;

const juce::String productName = "Brevane-Obsidianox";
// Has to match the notes in the record of runCheck(), since the fixture's test compares the text
// shown by the dialog with it.
const juce::String notes = "Faster start-up.\nNew cabinet.";

// Searches direct children, not deeper ones, and answers nullptr when none has the name.
juce::Component* childNamed(juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return child;
    return nullptr;
}

class ReportCounter final : public Checker::Listener
{
public:
    void versionCheckFinished(Checker&) override { ++reports; }
    int reports = 0;
};

// A bare X server has no window manager, so the window-manager atoms JUCE looks up without
// creating are missing, and it would then set and read window properties on atom 0 (a fatal X
// error in a process that, unlike a host, installs no forgiving error handler). The connection
// stays open: the server forgets its atoms when its last client leaves.
void internWindowManagerAtoms()
{
    static ::Display* const display = [] {
        auto* opened = XOpenDisplay(nullptr);
        // XInternAtom's last argument, only_if_exists, is False, so a missing atom is created.
        // Without a display the step is skipped. The static initialiser runs once, however many
        // editors are made.
        if (opened != nullptr)
            for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                     "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                XInternAtom(opened, name, False);
        return opened;
    }();
    juce::ignoreUnused(display);
}

// Stands for the editor: owns the checker, which has found an update on a loopback server.
class EditorStandIn : public juce::Component
{
public:
    EditorStandIn()
    {
        // Must come before addToDesktop(), which creates the native window whose properties need
        // the atoms.
        internWindowManagerAtoms();
        setSize(300, 200);
        addToDesktop(0);
        setVisible(true);
    }

    bool runCheck()
    {
        // The query "?x=1&y=2" lets a test see that the address reaches the opener unchanged. The
        // host equals that of the loopback server, as the checker demands of a download address.
        const auto record = R"({"Linux": {"version": "1.0.1", "url": "https://127.0.0.1/get?x=1&y=2", )"
                            R"("notes": "Faster start-up.\nNew cabinet.", "size": 12345}})";
        server = std::make_unique<Server>(Server::Reply::http(200, record));
        checker = std::make_unique<Checker>(server->url("/Brevane-Obsidianox.json"), Checker::Timeouts { 1000, 5000 });
        checker->addListenerAndStart(&counter);
        return obx::test::pumpUntil([&] { return counter.reports > 0; }) && checker->isUpdateAvailable();
    }

    std::unique_ptr<Server> server;
    std::unique_ptr<Checker> checker;
    ReportCounter counter;
};

class DialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        obx::platform::setDesktopOpenerForTests([this](const juce::String& url) {
            opened.add(url);
            return true;
        });
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the bodies can rely
        // on an update having been found.
        ASSERT_TRUE(editor.runCheck());
    }

    // Runs before the fixture's members are destroyed, so the opener, which captures this, is
    // taken out while opened still exists.
    void TearDown() override { obx::platform::setDesktopOpenerForTests(nullptr); }

    // Opens the dialog the way the editor does and records how its modal state ends.
    juce::Component::SafePointer<juce::DialogWindow> open()
    {
        // The SafePointer turns null when the window is deleted, which is what waitUntilClosed()
        // watches for.
        juce::Component::SafePointer<juce::DialogWindow> window(Checker::showUpdateDialog(*editor.checker));
        // A callback can be attached only to a component that is already modal, so
        // showUpdateDialog() must have entered the modal state by now. The manager owns the
        // callback and passes it the exit result.
        if (window != nullptr)
            juce::ModalComponentManager::getInstance()->attachCallback(
                window, juce::ModalCallbackFunction::create([this](int result) { results.push_back(result); }));
        return window;
    }

    juce::Button& button(juce::DialogWindow& window, const juce::String& name)
    {
        auto* found = dynamic_cast<juce::Button*>(childNamed(*window.getContentComponent(), name));
        jassert(found != nullptr);
        return *found;
    }

    bool waitUntilClosed(const juce::Component::SafePointer<juce::DialogWindow>& window)
    {
        // Waits for both the deletion and the result, so a caller can compare results right after
        // it returns true.
        return obx::test::pumpUntil([&] { return window == nullptr && ! results.empty(); });
    }

    EditorStandIn editor;
    juce::StringArray opened;
    std::vector<int> results;
};
}

TEST(PluginLatestVersionUserDialog, ContentLayoutTextsAndIcon)
{
    Dialog dialog("https://127.0.0.1/get", productName, notes);
    EXPECT_EQ(dialog.getBounds(), juce::Rectangle<int>(0, 0, 518, 269));

    struct Child
    {
        const char* name;
        juce::Rectangle<int> bounds;
    };
    const Child children[] = {
        { "Content Label", { 88, 40, 397, 51 } },
        { "Change Log Label", { 22, 92, 341, 24 } },
        { "Change Log", { 24, 112, 476, 102 } },
        { "OK Button", { 340, 232, 70, 28 } },
        { "Cancel Button", { 424, 232, 70, 28 } },
    };
    // Exactly five: the icon is no child but is painted by the dialog itself, which is why it is
    // tested by its pixels below.
    ASSERT_EQ(dialog.getNumChildComponents(), 5);
    for (const auto& expected : children)
    {
        auto* child = childNamed(dialog, expected.name);
        ASSERT_NE(child, nullptr) << expected.name;
        EXPECT_EQ(child->getBounds(), expected.bounds) << expected.name;
        EXPECT_TRUE(child->isVisible()) << expected.name;
    }

    auto* content = dynamic_cast<juce::Label*>(childNamed(dialog, "Content Label"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(
        content->getText(), "A new version of 'Brevane-Obsidianox' is available - would you like to download it?");
    EXPECT_FALSE(content->isEditable());
    EXPECT_EQ(content->getJustificationType(), juce::Justification::topLeft);
    EXPECT_FLOAT_EQ(content->getFont().getHeight(), 15.0f);
    auto* changeLogLabel = dynamic_cast<juce::Label*>(childNamed(dialog, "Change Log Label"));
    ASSERT_NE(changeLogLabel, nullptr);
    EXPECT_EQ(changeLogLabel->getText(), "Release Notes:");

    auto* changeLog = dynamic_cast<juce::TextEditor*>(childNamed(dialog, "Change Log"));
    ASSERT_NE(changeLog, nullptr);
    EXPECT_EQ(changeLog->getText(), notes);
    EXPECT_TRUE(changeLog->isReadOnly());
    EXPECT_TRUE(changeLog->isMultiLine());
    EXPECT_FALSE(changeLog->isCaretVisible());
    EXPECT_FALSE(changeLog->isPopupMenuEnabled());
    EXPECT_EQ(dynamic_cast<juce::Button*>(childNamed(dialog, "OK Button"))->getButtonText(), "OK");
    EXPECT_EQ(dynamic_cast<juce::Button*>(childNamed(dialog, "Cancel Button"))->getButtonText(), "Cancel");

    // Background: the theme's dialog colour; the icon's arrow and bar are drawn over it.
    const auto& entry = cmn::themeColourTable().at(23);
    const auto background = juce::Colour::fromString(cmn::themeColourFor(entry, cmn::currentThemeName()));
    EXPECT_EQ(dialog.getBackgroundColour(), background);

    // At scale 1 a pixel's coordinates are the component's own, so the points below can be
    // compared with iconBounds().
    const auto image = dialog.createComponentSnapshot(dialog.getLocalBounds(), true, 1.0f);
    const auto pixel = [&](int x, int y) { return image.getPixelAt(x, y).withAlpha(1.0f); };
    EXPECT_EQ(pixel(10, 10), background);
    EXPECT_EQ(pixel(22, 19), background); // inside the icon's rectangle, beside its shapes
    EXPECT_EQ(pixel(30, 40), background);
    EXPECT_EQ(pixel(10, 250), background);
    // Three points share row 77, in the middle at x 52 and 28 to either side of it (24 and 80);
    // the fourth lies above the middle one. They need only differ from the background, so the test
    // does not fix the icon's colours.
    const juce::Point<int> iconShapes[] = { { 52, 38 }, { 52, 77 }, { 24, 77 }, { 80, 77 } };
    for (const auto point : iconShapes)
    {
        EXPECT_TRUE(dialog.iconBounds().contains(point.toFloat()));
        EXPECT_NE(pixel(point.x, point.y), background) << point.toString();
    }
}

TEST_F(DialogTest, OkOpensExactlyTheDownloadAddressAndEndsWithOne)
{
    auto window = open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "A new version of 'Brevane-Obsidianox' is available");
    EXPECT_TRUE(window->isCurrentlyModal());
    EXPECT_TRUE(window->isOnDesktop());
    EXPECT_FALSE(window->isResizable());
    auto* content = window->getContentComponent();
    ASSERT_NE(dynamic_cast<Dialog*>(content), nullptr);
    EXPECT_EQ(content->getWidth(), 518);
    EXPECT_EQ(content->getHeight(), 269);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Integer centres round down, 269 / 2 to 134 for example, so a distance of 1 is allowed.
    EXPECT_LE(window->getScreenBounds().getCentre().getDistanceFrom(screen.getCentre()), 1);
    EXPECT_EQ(dynamic_cast<juce::TextEditor*>(childNamed(*content, "Change Log"))->getText(), notes);

    // The editor may close while the dialog stays open.
    editor.checker.reset();

    // triggerClick() only posts the click; it is handled while waitUntilClosed() pumps.
    button(*window, "OK Button").triggerClick();
    ASSERT_TRUE(waitUntilClosed(window));
    EXPECT_EQ(results, std::vector<int> { 1 });
    // The checker is gone by now, so the address must come from the dialog itself. A single entry
    // means that it was opened once.
    EXPECT_EQ(opened, juce::StringArray("https://127.0.0.1/get?x=1&y=2"));
}

TEST_F(DialogTest, CancelAndEscapeEndWithZeroAndOpenNothing)
{
    auto window = open();
    ASSERT_NE(window, nullptr);
    button(*window, "Cancel Button").triggerClick();
    ASSERT_TRUE(waitUntilClosed(window));

    window = open();
    ASSERT_NE(window, nullptr);
    // Through the window's peer, as a key event arrives, with the read-only notes focused.
    childNamed(*window->getContentComponent(), "Change Log")->grabKeyboardFocus();
    ASSERT_NE(window->getPeer(), nullptr);
    // A key goes to the focused component first and then up through its parents, so the notes
    // editor has to let Escape pass for the window to close.
    EXPECT_TRUE(window->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(waitUntilClosed(window));

    EXPECT_EQ(results, (std::vector<int> { 0, 0 }));
    EXPECT_TRUE(opened.isEmpty());
}

TEST(PluginLatestVersionUserDialog, ButtonsOutsideADialogWindowDoNothing)
{
    juce::StringArray opened;
    obx::platform::setDesktopOpenerForTests([&](const juce::String& url) {
        opened.add(url);
        return true;
    });
    {
        Dialog dialog("https://127.0.0.1/get", productName, notes);
        dynamic_cast<juce::Button*>(childNamed(dialog, "OK Button"))->triggerClick();
        // Delivers the posted click while the dialog still exists; without it the list would stay
        // empty merely because nothing had happened.
        obx::test::pumpMessages();
    }
    // The opener refers to the local list, so it must be taken out before this function returns.
    obx::platform::setDesktopOpenerForTests(nullptr);
    EXPECT_TRUE(opened.isEmpty());
}
