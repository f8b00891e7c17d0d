/*
 * Runs the standalone holder, its window and the settings dialog against a test audio device and a
 * real X display, and checks what they store, show and draw. A fixture builds the holder over an
 * in-memory property set, with the window on top when asked, and takes both down in the reverse
 * order. Destroying the holder leaves its state in that property set, so a stop followed by a
 * start acts as an application restart. Much of the behaviour arrives through the message queue,
 * so tests pump messages between an action and its check. Window placement is tested without the
 * fixture, because it is a static calculation.
 */
#include <gtest/gtest.h>

#include "editor/framework/PluginEditor.h"
#include "editor/framework/ThemeColour.h"
#include "editor/settings/SettingsDialog.h"
#include "platform/SoundSystem.h"
#include "platform/WindowCorners.h"
#include "processor/AppAdapter.h"
#include "processor/ObsidianoxProcessor.h"
#include "standalone/DummyAudioDeviceType.h"
#include "standalone/StandaloneHolder.h"
#include "standalone/StandaloneWindow.h"
#include "state/SettingsFile.h"
#include "support/MessagePump.h"
#include "support/WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

using cmn::StndlPluginFrameWnd;
using cmn::StndlPluginHolder;

namespace
{
// The holder on the test device type, with its settings in memory.
class StandaloneHost : public testing::Test
{
protected:
    // The test device type and the sequencer hook have to be in place before start(), because the
    // holder opens its device and the processor scans MIDI while they come up.
    void SetUp() override
    {
        cmn::DummyAudioDeviceType::setEnabledForTests(true);
        obx::platform::setMidiSequencerCheckForTests([] { return false; });
        // Xvfb has no window manager: some window requests fail there.
        obx::test::installLenientXErrorHandler();
    }
    // The window was built from a raw holder pointer, so it goes first. The hooks are cleared only
    // after both are gone, so shutdown still runs under test conditions. The settings document is
    // a shared instance, so native_window is put back to keep it from reaching the next test.
    void TearDown() override
    {
        window.reset();
        holder.reset();
        obx::platform::setMidiSequencerCheckForTests(nullptr);
        obx::platform::setWindowCornerSetterForTests(nullptr);
        cmn::DummyAudioDeviceType::setEnabledForTests(false);
        settingsDocument->setProperty("native_window", false);
    }

    // Call stop() before a second start(): assigning over a live holder would build the new one
    // before the old one is destroyed, and an open window would keep its pointer to the old one.
    void start(bool withWindow = false)
    {
        holder = std::make_unique<StndlPluginHolder>(&appSettings, false);
        if (withWindow)
        {
            window = std::make_unique<StndlPluginFrameWnd>(holder.get());
            window->setVisible(true);
            obx::test::pumpMessages();
        }
    }
    // appSettings is left alone here, which is what lets the next start() find the stored state.
    void stop()
    {
        window.reset();
        holder.reset();
    }
    // Gives null without a window, without a client, or when the editor is of another type, so
    // callers assert on the result before using it.
    cmn::PluginEditor* editor() const
    {
        return window != nullptr && window->getClient() != nullptr
                   ? dynamic_cast<cmn::PluginEditor*>(window->getClient()->getEditor())
                   : nullptr;
    }

    // Members are destroyed from the bottom up, so the property set outlives the holder that was
    // given its address.
    std::shared_ptr<cmn::SettingsFile> settingsDocument = cmn::SettingsFile::getSharedInstance();
    juce::PropertySet appSettings;
    std::unique_ptr<StndlPluginHolder> holder;
    std::unique_ptr<StndlPluginFrameWnd> window;
};

// Parameter values are normalised to 0..1, so the -1 for an unknown id cannot be mistaken for a
// real one. The failure is non-fatal and the test carries on.
float parameterValue(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
            withId && withId->paramID == id)
            return withId->getValue();
    ADD_FAILURE() << "no parameter " << id;
    return -1.0f;
}

// Takes a normalised value and notifies listeners as a host's change would. An unknown id changes
// nothing.
void setParameter(juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
            withId && withId->paramID == id)
            withId->setValueNotifyingHost(value);
}

// Everything written to descriptor 2 while it lives.
class StderrCapture
{
public:
    // Redirecting the descriptor instead of a C++ stream also catches text that C libraries print.
    // The flush comes first so that text buffered earlier still goes to the old target.
    StderrCapture()
    {
        std::fflush(stderr);
        saved = dup(2);
        file = std::tmpfile();
        dup2(fileno(file), 2);
    }
    // Call this exactly once: it ends the redirection and closes both the saved descriptor and the
    // temporary file.
    std::string finish()
    {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::string text;
        // The duplicated descriptor shares its file offset with the stream, so after the writes
        // the position is at the end and reading would find nothing.
        std::rewind(file);
        // An int is needed because EOF must stay distinct from the byte 0xFF.
        for (int c; (c = std::fgetc(file)) != EOF;)
            text.push_back(static_cast<char>(c));
        std::fclose(file);
        return text;
    }

private:
    int saved = -1;
    std::FILE* file = nullptr;
};
}

TEST_F(StandaloneHost, HolderRunsTheProcessorAsStandaloneOnTheTestDevice)
{
    start();
    auto* adapter = cmn::IAppAdapter::getInstance();
    EXPECT_EQ(adapter->wrapperType.load(), cmn::IAppAdapter::standaloneWrapperType);
    EXPECT_EQ(adapter->standaloneDeviceManager, &holder->getDeviceManager());
    auto* device = holder->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getTypeName(), "Test Dummy");
    EXPECT_TRUE(obx::test::pumpUntil([&] { return device->isPlaying(); }, 10000));

    // The adapter outlives the holder, so its raw device manager pointer has to be cleared when
    // the holder goes.
    stop();
    EXPECT_EQ(adapter->standaloneDeviceManager, nullptr);
}

TEST_F(StandaloneHost, StateAndDeviceSetupSurviveARestartAndDamagedStateLeavesDefaults)
{
    start();
    auto& manager = holder->getDeviceManager();
    auto setup = manager.getAudioDeviceSetup();
    setup.sampleRate = 48000.0;
    // Passing true marks the setup as explicitly chosen; without that, JUCE's device manager does
    // not include it in the state it saves.
    ASSERT_TRUE(manager.setAudioDeviceSetup(setup, true).isEmpty());
    const float defaultLevel = parameterValue(*holder->getProcessor(), "in_level");
    setParameter(*holder->getProcessor(), "in_level", 0.25f);
    stop();

    auto xml = appSettings.getXmlValue(StndlPluginHolder::audioSetupKey);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("DEVICESETUP"));
    EXPECT_EQ(xml->getStringAttribute("deviceType"), "Test Dummy");
    EXPECT_EQ(xml->getDoubleAttribute("audioDeviceRate"), 48000.0);
    const auto state = appSettings.getValue(StndlPluginHolder::filterStateKey);
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE(juce::Base64::convertFromBase64(decoded, state));
    EXPECT_GT(decoded.getDataSize(), 0u);

    start();
    EXPECT_NEAR(parameterValue(*holder->getProcessor(), "in_level"), 0.25f, 1.0e-4f);
    EXPECT_EQ(holder->getDeviceManager().getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
    stop();
    // Loading and saving again must give the identical text, so a restart on its own does not
    // alter the stored state.
    EXPECT_EQ(appSettings.getValue(StndlPluginHolder::filterStateKey), state) << "written back unchanged";

    // A cut text decodes partly; the processor must not get those bytes.
    appSettings.setValue(StndlPluginHolder::filterStateKey, state.substring(0, state.length() / 2) + "!#");
    start();
    // The stored level was 0.25, so finding the default again shows that nothing from the damaged
    // text was applied.
    EXPECT_NEAR(parameterValue(*holder->getProcessor(), "in_level"), defaultLevel, 1.0e-4f);
}

TEST_F(StandaloneHost, MidiScanIsSilentWithoutSequencerAndFollowsTheDeviceManager)
{
    int checks = 0;
    obx::platform::setMidiSequencerCheckForTests([&checks] {
        ++checks;
        return false;
    });

    StderrCapture capture;
    {
        // The inner block ends the processor before finish(), so anything printed during its
        // destruction is captured as well.
        ObsidianoxProcessor processor;
        EXPECT_TRUE(processor.getMidiDevices().getAvailableInputs().isEmpty());
        EXPECT_TRUE(processor.getMidiDevices().getAvailableOutputs().isEmpty());
    }
    EXPECT_EQ(capture.finish(), "");
    // Silence alone would also result from a scan that never ran; the count shows that the hook
    // was consulted.
    EXPECT_GE(checks, 1);

    // The holder's device manager is known before the processor exists, so its MIDI manager
    // rescans when the devices change.
    start();
    // Messages left over from start() are delivered first, so a rescan they cause is not counted
    // as the answer to the change message below.
    obx::test::pumpMessages();
    const int before = checks;
    holder->getDeviceManager().sendChangeMessage();
    EXPECT_TRUE(obx::test::pumpUntil([&] { return checks > before; }, 5000));
}

TEST_F(StandaloneHost, WindowIsTheEditorsSizeWithStyleFromTheNativeWindowSetting)
{
    start(true);
    auto* e = editor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(window->getWidth(), e->getWidth());
    EXPECT_EQ(window->getHeight(), e->getHeight());
    ASSERT_NE(window->getPeer(), nullptr);
    // The desktop keeps the flags but the semi-transparent one for an opaque window.
    constexpr int semiTransparent = juce::ComponentPeer::windowIsSemiTransparent;
    EXPECT_EQ(window->getDesktopWindowStyleFlags(), 0x400001f1);
    // Setting the semi-transparent bit on the peer's flags makes the comparison hold whether or
    // not the desktop kept it.
    EXPECT_EQ(window->getPeer()->getStyleFlags() | semiTransparent, 0x400001f1);
    EXPECT_EQ(window->getBorderThickness(), juce::BorderSize<int>());

    // The open window has to follow the setting without a restart. The two expected values differ
    // only in bit 0x8, which is set while native_window is on. The peer is fetched again after
    // each change instead of being held in a variable.
    settingsDocument->setProperty("native_window", true);
    obx::test::pumpMessages();
    ASSERT_NE(window->getPeer(), nullptr);
    EXPECT_EQ(window->getDesktopWindowStyleFlags(), 0x400001f9);
    EXPECT_EQ(window->getPeer()->getStyleFlags() | semiTransparent, 0x400001f9);
    EXPECT_TRUE(window->isOnDesktop());

    settingsDocument->setProperty("native_window", false);
    obx::test::pumpMessages();
    EXPECT_EQ(window->getPeer()->getStyleFlags() | semiTransparent, 0x400001f1);

    // Its own minimise and close buttons sit at the top right, above the editor.
    auto* close = window->getCloseButton();
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_GT(close->getX(), window->getWidth() / 2);
    EXPECT_LT(close->getY(), 40);
    ASSERT_NE(window->getMinimiseButton(), nullptr);
    EXPECT_LT(window->getMinimiseButton()->getX(), close->getX());
}

TEST_F(StandaloneHost, CornersAreSquareWhileMaximisedAndRoundAgainAfter)
{
    std::vector<int> recorded;
    // The setter is replaced by a recorder, so the test sees each requested preference as a
    // number: 1 while maximised, 2 otherwise.
    obx::platform::setWindowCornerSetterForTests([&recorded](void*, obx::platform::WindowCornerPreference preference) {
        recorded.push_back(static_cast<int>(preference));
    });
    start(true);
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back(), 2);

    // The same call maximises and then restores. No messages are pumped before the checks, so the
    // corner request must be made within the call.
    window->maximiseButtonPressed();
    EXPECT_EQ(recorded.back(), 1);
    window->maximiseButtonPressed();
    EXPECT_EQ(recorded.back(), 2);
}

TEST(StandaloneWindowPlacement, CentresWithoutAPositionAndPullsAStoredOneOnScreen)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr);
    const auto u = display->userArea;
    const int w = 800, h = 500;
    // For a user area of 1280 x 720 at 0,0 this gives x = 640 - 400 = 240 and y = 360 - 250 = 110.
    const juce::Rectangle<int> centred(u.getX() + u.getWidth() / 2 - w / 2, u.getY() + u.getHeight() / 2 - h / 2, w, h);

    struct Case
    {
        const char* name;
        std::optional<juce::Point<int>> stored;
        juce::Rectangle<int> expected;
    };
    // A stored -100,-100 counts as no position and is centred, not moved to the nearest corner. A
    // position beyond the far edges keeps the size and is pulled back until the window's right and
    // bottom edges meet those of the user area: 5000,5000 on 1280 x 720 becomes 480,220.
    const Case cases[] = {
        { "absent", std::nullopt, centred },
        { "-100", juce::Point<int>(-100, -100), centred },
        { "on screen", juce::Point<int>(u.getX() + 10, u.getY() + 20), { u.getX() + 10, u.getY() + 20, w, h } },
        { "far off", juce::Point<int>(5000, 5000), { u.getRight() - w, u.getBottom() - h, w, h } },
    };
    for (const auto& c : cases)
    {
        juce::PropertySet settings;
        if (c.stored)
        {
            settings.setValue(StndlPluginFrameWnd::windowXKey, c.stored->x);
            settings.setValue(StndlPluginFrameWnd::windowYKey, c.stored->y);
        }
        EXPECT_EQ(StndlPluginFrameWnd::initialBounds(w, h, &settings), c.expected) << c.name;
    }
    // No settings at all must behave like settings without a position.
    EXPECT_EQ(StndlPluginFrameWnd::initialBounds(w, h, nullptr), centred);
}

TEST_F(StandaloneHost, SettingsDialogShowsTheDevicePageAndSearchesIt)
{
    start(true);
    auto* e = editor();
    ASSERT_NE(e, nullptr);
    {
        cmn::SettingsDialog dialog(*e);
        EXPECT_EQ(dialog.getBounds(), juce::Rectangle<int>(0, 0, 690, 500));
        ASSERT_EQ(dialog.getNumPages(), 1);
        EXPECT_NE(dynamic_cast<cmn::StandaloneAudioSettingsPanel*>(dialog.getPage(0)), nullptr);
        // The 40 px header and the 460 px page together fill the dialog's height of 500.
        EXPECT_EQ(dialog.getPage(0)->getBounds(), juce::Rectangle<int>(0, 40, 690, 460));
        EXPECT_EQ(dialog.getPageButton(0)->getBounds(), juce::Rectangle<int>(44, 1, 690 - 96, 38));
        EXPECT_EQ(dialog.getSearchButton().getBounds(), juce::Rectangle<int>(4, 1, 38, 38));
        EXPECT_TRUE(dialog.getPage(0)->isVisible());
        EXPECT_TRUE(dialog.getPageButton(0)->getToggleState());

        // The synchronous notification runs the button's handler before the next line, so the
        // panel can be fetched at once.
        dialog.getSearchButton().setToggleState(true, juce::sendNotificationSync);
        auto* search = dialog.getSearchPanel();
        ASSERT_NE(search, nullptr);
        EXPECT_TRUE(search->isVisible());
        // Capitals are typed on purpose: the row is named "Buffer size", so the match must ignore
        // case.
        search->getSearchEditor().setText("BUFFER", true);
        obx::test::pumpMessages();
        auto& results = search->getResults();
        ASSERT_EQ(results.getNumSections(), 1);
        EXPECT_EQ(results.getSection(0)->getRows()[0]->getName(), "Buffer size");

        dialog.getSearchButton().setToggleState(false, juce::sendNotificationSync);
        obx::test::pumpMessages();
        ASSERT_NE(dialog.getSearchPanel(), nullptr);
        // The old pointer is only compared here; after the rebuild it must not be dereferenced.
        EXPECT_NE(dialog.getSearchPanel(), search) << "the pages and the search are rebuilt";
        EXPECT_FALSE(dialog.getSearchPanel()->isVisible());
        EXPECT_TRUE(dialog.getSearchPanel()->getSearchEditor().getText().isEmpty());
        EXPECT_TRUE(dialog.getPage(0)->isVisible());
    }

    // Closing writes the settings document even when nothing changed.
    const auto file = settingsDocument->getFile();
    // With the file removed first, its presence afterwards can only come from the dialog below.
    ASSERT_TRUE(file.deleteFile());
    {
        cmn::SettingsDialog dialog(*e);
    }
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(cmn::SettingsDialog::getLastPageIndex(), 0);

    // Inside a plug-in host there is no device manager: the latency and tail-length page.
    auto* adapter = cmn::IAppAdapter::getInstance();
    // The dialog chooses its page by this shared pointer, so it is cleared just for this block and
    // restored while the holder is still alive.
    adapter->standaloneDeviceManager = nullptr;
    {
        cmn::SettingsDialog dialog(*e);
        EXPECT_NE(dynamic_cast<cmn::DAWAudioSettingsPanel*>(dialog.getPage(0)), nullptr);
    }
    adapter->standaloneDeviceManager = &holder->getDeviceManager();
}

TEST_F(StandaloneHost, WindowAndSettingsDialogDrawOnScreen)
{
    start(true);
    auto* e = editor();
    ASSERT_NE(e, nullptr);
    window->toFront(true);
    // Painting happens from the message loop, so the capture has to wait for it.
    obx::test::pumpMessagesFor(300);
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    auto shot = obx::test::captureWindow(*window);
    ASSERT_TRUE(shot.isValid());
    EXPECT_EQ(shot.getWidth(), window->getWidth());
    // The pictures are kept for looking at; the checks use the captured image in memory.
    obx::test::savePng(shot, home.getChildFile("standalone-window.png"));
    // The 1 px outline in theme colour 16 around the frameless window.
    EXPECT_EQ(shot.getPixelAt(0, window->getHeight() / 2).getARGB(),
        cmn::findThemeColour(*window, 16).withAlpha(1.0f).getARGB());

    // The dialog is a local that the editor only shows and does not own. It ends with the test
    // body, before TearDown destroys the editor.
    cmn::SettingsDialog dialog(*e);
    e->addAndMakeVisible(dialog);
    dialog.setCentrePosition(e->getLocalBounds().getCentre());
    obx::test::pumpMessagesFor(300);
    shot = obx::test::captureWindow(*window);
    obx::test::savePng(shot, home.getChildFile("standalone-settings.png"));
    obx::test::savePng(
        dialog.createComponentSnapshot(dialog.getLocalBounds()), home.getChildFile("settings-dialog.png"));
    // Between the page's sections, left of their column: the dialog's own background.
    const auto probe = e->getLocalPoint(&dialog, juce::Point<int>(20, 300));
    const auto expected = cmn::findThemeColour(dialog, 30);
    const auto pixel = shot.getPixelAt(probe.x, probe.y);
    EXPECT_NEAR(pixel.getRed(), expected.getRed(), 3);
    EXPECT_NEAR(pixel.getGreen(), expected.getGreen(), 3);
    EXPECT_NEAR(pixel.getBlue(), expected.getBlue(), 3);
    e->removeChildComponent(&dialog);
}

TEST_F(StandaloneHost, CtrlWIsReportedHandledOnlyWhileHeld)
{
    start(true);
    // Faked keys go to whichever window has the focus, as real ones do, so the window is brought
    // forward first.
    window->toFront(true);
    obx::test::pumpMessagesFor(200);
    auto* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto control = XKeysymToKeycode(display, XK_Control_L);
    const auto w = XKeysymToKeycode(display, XK_w);
    const auto send = [display](unsigned int key, bool down) {
        XTestFakeKeyEvent(display, key, down ? True : False, CurrentTime);
        // Xlib buffers requests; without the flush the key event could stay in this connection
        // while the test waits for it.
        XFlush(display);
    };

    send(w, true);
    obx::test::pumpMessagesFor(200);
    // That nothing is reported can only be checked after a fixed wait, while the positive checks
    // below poll until they succeed.
    EXPECT_FALSE(window->keyStateChanged(true)) << "W alone";
    send(w, false);
    send(control, true);
    send(w, true);
    EXPECT_TRUE(obx::test::pumpUntil([&] { return window->keyStateChanged(true); }, 5000));
    // Key state belongs to the X server, not to this window, so keys left down would still be held
    // in later tests.
    send(w, false);
    send(control, false);
    EXPECT_TRUE(obx::test::pumpUntil([&] { return ! window->keyStateChanged(false); }, 5000));
    XCloseDisplay(display);
}
