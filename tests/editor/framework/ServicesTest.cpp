/*
 * Checks editor services on a live plug-in window: theme switching, the update check and its
 * reports, dropped preset files, and the clipping around renderer components. The Services fixture
 * opens one editor per test and shuts its dialogs before closing it. The update tests give that
 * editor a checker aimed at a loopback server, then read the message box on top. The connectivity
 * answer, the probe addresses and the theme name are shared beyond one editor, so they are set for
 * a test and then put back. Update reports arrive through the message loop, so the tests wait for
 * them before looking.
 */
#include "FrameTestSupport.h"

#include "editor/framework/PluginToolbar.h"
#include "look/IRenderer.h"
#include "look/IconGlyphs.h"
#include "platform/Connectivity.h"
#include "processor/AppAdapter.h"
#include "state/LoopbackHttpServer.h"
#include "state/PluginLatestVersionChecker.h"
#include "state/presets/PresetTestSupport.h"
#include "theme/ThemeColours.h"

using namespace obx::test;
using Checker = cmn::PluginLatestVersionChecker;
using Server = obx::test::LoopbackHttpServer;
using Reply = Server::Reply;

namespace
{
const juce::String recordPath = "/Brevane-Obsidianox.json";

// Both platform entries carry the same version, so the outcome does not depend on which one the
// checker reads. The text goes in unescaped and must hold no quotes or backslashes.
std::string record(const std::string& linuxVersion)
{
    // The quote just before each closing parenthesis belongs to the JSON, not to the C++ literal:
    // "1.0.1" yields {"version": "1.0.1", "url": and so on.
    const std::string member
        = R"({"version": ")" + linuxVersion
          + R"(", "url": "https://127.0.0.1/downloads/Brevane-Obsidianox.deb", "notes": "Notes."})";
    return R"({"Windows": )" + member + R"(, "Linux": )" + member + "}";
}

// Fixes the answer to the connectivity query for the life of the object. The destructor clears the
// query instead of bringing back an earlier one, so two of these must not be nested: the end of
// the inner one would also end the outer one's effect.
struct ConnectivityStub
{
    explicit ConnectivityStub(bool connected)
    {
        obx::platform::setConnectivityQueryForTests([connected] { return connected; });
    }
    ~ConnectivityStub() { obx::platform::setConnectivityQueryForTests(nullptr); }
};

// Points the reachability test at a server of its own for the life of the object.
struct ScopedProbes
{
    // The old value is read in the initialiser, before the body overwrites it, and the destructor
    // writes it back.
    explicit ScopedProbes(const juce::String& urls)
        : previous(cmn::SettingsFile::getSharedInstance()->getProperty("reachability_probes"))
    {
        cmn::SettingsFile::getSharedInstance()->setProperty("reachability_probes", urls);
    }
    ~ScopedProbes() { cmn::SettingsFile::getSharedInstance()->setProperty("reachability_probes", previous); }
    juce::var previous;
};

// Counts look-and-feel notifications. JUCE passes these down from parent to child, so the counter
// has to be a child of the editor, but it need not be visible.
struct LookChangeCounter : public juce::Component
{
    void lookAndFeelChanged() override { ++count; }
    int count = 0;
};

// Looks only at components that are themselves on the desktop, so a dialog placed inside an editor
// is not found. Returns null when there is none.
juce::DialogWindow* findDialogWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(desktop.getComponent(i)))
            return window;
    return nullptr;
}

class Services : public testing::Test
{
protected:
    void SetUp() override
    {
        open = std::make_unique<OpenEditor>(processor);
        pumpMessages();
    }
    void TearDown() override
    {
        // The close is posted, not carried out here, so the pump below must deliver it while the
        // editor still exists.
        for (auto* dialog : dialogsOver(editor()))
            cmn::FullClientDialog::postCloseCommand(dialog);
        pumpMessages();
        open.reset();
    }

    cmn::PluginEditor& editor() { return *open->editor; }

    // The text of the message box that the editor shows next.
    juce::String nextMessage()
    {
        // A timeout gives a text that matches no expected message, so the caller's comparison
        // fails readably and no missing box is dereferenced.
        if (! waitFor([&] { return boxOf(topDialog(editor())) != nullptr; }))
            return "(none)";
        return boxOf(topDialog(editor()))->getText();
    }

    // Declared before the editor holder, so the processor is destroyed after the editor that uses
    // it.
    EditorTestProcessor processor;
    std::unique_ptr<OpenEditor> open;
};
}

TEST_F(Services, ThemeNameChangesRepaintInTheNewThemeAndTheSameNameChangesNothing)
{
    auto settings = cmn::SettingsFile::getSharedInstance();
    const auto stored = settings->getString("theme_name");
    auto& toolbar = editor().getToolbar();
    // The point must stay on bare toolbar background; a control placed there would give its own
    // colour to the probe.
    const juce::Point<int> empty { toolbar.getWidth() - 40, 12 };
    LookChangeCounter counter;
    editor().addChildComponent(counter);
    const auto colour0 = [&](const char* theme) {
        return juce::Colour::fromString(cmn::themeColourFor(cmn::themeColourTable().at(0), theme));
    };

    EXPECT_TRUE(near(probe(toolbar, empty), colour0("Default"), 2));
    settings->setProperty("theme_name", "Light");
    EXPECT_TRUE(near(probe(toolbar, empty), colour0("Light"), 2));
    EXPECT_GT(counter.count, 0);

    // The theme that shows already: no look-and-feel change.
    const auto changes = counter.count;
    // Calls the editor directly with the name it already shows, so the test reaches the editor's
    // own handling even if storing an equal value sends no notification.
    editor().settingChanged("theme_name", "Light");
    EXPECT_EQ(counter.count, changes);

    // A name without a theme shows the first built-in one and leaves the setting alone.
    settings->setProperty("theme_name", "No such theme");
    EXPECT_TRUE(near(probe(toolbar, empty), colour0("Default"), 2));
    EXPECT_EQ(settings->getString("theme_name"), "No such theme");

    // The settings object is shared, so a theme left behind would colour later tests. The checks
    // above are EXPECTs, which do not leave the function on failure, so the old name is still
    // restored.
    settings->setProperty("theme_name", stored);
    editor().removeChildComponent(&counter);
}

TEST_F(Services, AnOfflineMachineIsToldSoWithoutAnyRequest)
{
    ConnectivityStub offline(false);
    // The server would give a valid answer, so a connection count of zero shows that the check
    // stopped before any request.
    Server server(Reply::http(200, record("1.0.0")));
    editor().replaceUpdateChecker(std::make_unique<Checker>(server.url(recordPath)));
    editor().checkForUpdate();
    EXPECT_EQ(nextMessage(), "No internet sites seem to be accessible from your computer. Before trying again, please "
                             "check that your network is working correctly, and make sure that any firewall/security "
                             "software installed on your machine isn't blocking your web connection.");
    EXPECT_FALSE(topDialog(editor())->isArmed());
    EXPECT_EQ(server.getConnectionCount(), 0);
}

TEST_F(Services, EachCheckOutcomeHasItsOwnReportAndAQuickSecondRequestAddsNoCheck)
{
    ConnectivityStub online(true);
    // Answers the reachability test locally, so the checks get past it without depending on an
    // outside site.
    Server probeSite(Reply::http(200, "hello"));
    ScopedProbes probes(probeSite.url("/"));
    const auto product = cmn::IAppAdapter::getInstance()->getProductName();

    {
        SCOPED_TRACE("up to date, asked twice");
        Server server(Reply::http(200, record("1.0.0")));
        editor().replaceUpdateChecker(std::make_unique<Checker>(server.url(recordPath)));
        editor().checkForUpdate();
        EXPECT_TRUE(editor().isUpdateCheckRunning());
        // No messages are pumped between the two requests, so this one arrives while the first is
        // still running.
        editor().checkForUpdate();
        EXPECT_EQ(nextMessage(), Checker::upToDateMessage(product));
        ASSERT_TRUE(waitFor([&] { return ! editor().isUpdateCheckRunning(); }));
        // Gives a wrongly queued second check time to connect or open another box before both are
        // counted.
        pumpMessagesFor(100);
        EXPECT_EQ(server.getConnectionCount(), 1);
        EXPECT_EQ(dialogsOver(editor()).size(), 1u);
        EXPECT_EQ(boxOf(topDialog(editor()))->getIconGlyph(), cmn::IconGlyphs::information);
        // Closes this report so that the next block cannot read it as its own.
        cmn::FullClientDialog::postCloseCommand(topDialog(editor()));
        pumpMessages();
    }
    {
        SCOPED_TRACE("failed request");
        // The body announces a newer version on purpose: the 404 status has to win over what the
        // body says.
        Server server(Reply::http(404, record("1.0.1")));
        editor().replaceUpdateChecker(std::make_unique<Checker>(server.url(recordPath)));
        editor().checkForUpdate();
        EXPECT_EQ(nextMessage(), Checker::couldNotCheckMessage(product));
        // If both texts were equal, the check above could not tell a failure from an up-to-date
        // report.
        EXPECT_NE(Checker::couldNotCheckMessage(product), Checker::upToDateMessage(product));
        cmn::FullClientDialog::postCloseCommand(topDialog(editor()));
        pumpMessages();
    }
    {
        SCOPED_TRACE("newer version");
        // The records bracket the running version: 1.0.0 counts as up to date and 1.0.1 as newer.
        // Both need adjusting when the product version moves past that range.
        Server server(Reply::http(200, record("1.0.1")));
        editor().replaceUpdateChecker(std::make_unique<Checker>(server.url(recordPath)));
        editor().checkForUpdate();
        ASSERT_TRUE(waitFor([] { return findDialogWindow() != nullptr; }));
        EXPECT_TRUE(dialogsOver(editor()).empty());
        // The window goes away some time after the modal state ends. The safe pointer turns null
        // at that moment, so the test can wait for the deletion without touching a dead window.
        juce::Component::SafePointer<juce::DialogWindow> window(findDialogWindow());
        window->exitModalState(0);
        ASSERT_TRUE(waitFor([&] { return window == nullptr; }));
    }
}

TEST(ServicesDrop, PresetFilesAreWantedByTheirExtensionInAnyCaseAndImported)
{
    // Comes first so that the processor and editor are created after the preset home and destroyed
    // before it.
    ScopedPresetHome home;
    EditorTestProcessor processor;
    OpenEditor open(processor);
    auto& editor = *open.editor;
    auto* manager = editor.getPresetManager();
    ASSERT_NE(manager, nullptr);
    manager->rescan();
    const auto before = manager->getPresetCount();

    struct Case
    {
        juce::StringArray files;
        bool wanted;
    };
    const auto dir = home.folder.getChildFile("Dropped");
    // One match in the list is enough: notes.txt with c.Ox_Preset is wanted, notes.txt with
    // clip.wav is not. None of these files has been written, so the answer rests on names alone.
    const std::vector<Case> cases {
        { { dir.getChildFile("a.ox_preset").getFullPathName() }, true },
        { { dir.getChildFile("B.OX_PRESET").getFullPathName() }, true },
        { { dir.getChildFile("notes.txt").getFullPathName(), dir.getChildFile("c.Ox_Preset").getFullPathName() },
            true },
        { { dir.getChildFile("notes.txt").getFullPathName(), dir.getChildFile("clip.wav").getFullPathName() }, false },
        { {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor.isInterestedInFileDrag(c.files), c.wanted) << c.files.joinIntoString(", ");

    writePreset(dir.getChildFile("Dropped One.ox_preset"), { { "preset_name", "Dropped One" }, { "is_user", "1" } });
    writePreset(dir.getChildFile("Dropped Two.OX_PRESET"), { { "preset_name", "Dropped Two" }, { "is_user", "1" } });
    dir.getChildFile("notes.txt").replaceWithText("not a preset");
    // The text file sits between the two presets, so skipping it must not end the import.
    editor.filesDropped(
        { dir.getChildFile("Dropped One.ox_preset").getFullPathName(), dir.getChildFile("notes.txt").getFullPathName(),
            dir.getChildFile("Dropped Two.OX_PRESET").getFullPathName() },
        10, 10);
    ASSERT_TRUE(waitFor([&] { return manager->getPresetCount() == before + 2; }));
    // Counts files of any extension, so a stray copy would show. The figure is absolute and relies
    // on the user folder being empty at the start.
    EXPECT_EQ(home.userFolder().getNumberOfChildFiles(juce::File::findFiles, "*"), 2);
    EXPECT_FALSE(home.userFolder().getChildFile("notes.txt").exists());
}

// Fills a clear image after the exclusion, so a pixel that stays transparent marks an excluded
// area.
TEST(ServicesClip, RendererAreasAreExcludedBelowTheRootsChildrenOnly)
{
    struct Renderer
        : public juce::Component
        , public cmn::IRenderer
    {
        void contextCreated(cmn::RenderContext&) override {}
        void render(cmn::RenderContext&, const juce::Rectangle<int>&) override {}
        void contextClosing(cmn::RenderContext&) override {}
    };

    PlainWindow window(100, 100);
    auto& root = window.component;
    Renderer direct, nested, hidden, selfRenderer;
    juce::Component panel, inner;
    direct.setBounds(0, 0, 20, 20);
    panel.setBounds(20, 20, 80, 80);
    inner.setBounds(0, 0, 80, 80);
    nested.setBounds(10, 10, 20, 20); // (30, 30) in the root; two levels below the panel
    // Covers (60, 20) to (70, 30) in the root, around the point (65, 25) tested below. It is added
    // without being made visible.
    hidden.setBounds(40, 0, 10, 10);
    selfRenderer.setBounds(40, 40, 20, 20);
    root.addAndMakeVisible(direct);
    root.addAndMakeVisible(panel);
    panel.addAndMakeVisible(inner);
    inner.addAndMakeVisible(nested);
    panel.addChildComponent(hidden);
    panel.addAndMakeVisible(selfRenderer);

    // Painted as selfRenderer would paint: its own coordinates, origin at (60, 60) of the root.
    juce::Image image(juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g(image);
        g.setOrigin(60, 60);
        // Areas have to be converted to the painter's coordinates: nested, at (30, 30) in the
        // root, starts at (-30, -30) from this origin.
        cmn::PluginEditor::excludeRendererAreas(root, g, &selfRenderer);
        g.fillAll(juce::Colours::red);
    }
    const auto painted = [&](int x, int y) { return image.getPixelAt(x, y).getAlpha() > 0; };
    EXPECT_TRUE(painted(5, 5));    // the root's direct child is not tested
    EXPECT_FALSE(painted(35, 35)); // a renderer below a child is excluded
    EXPECT_TRUE(painted(65, 25));  // hidden: not excluded
    EXPECT_TRUE(painted(65, 65));  // self: not excluded
    EXPECT_TRUE(painted(90, 90));
}
