// The stand-alone application as a user starts it: its own process, on a private X server of this
// test process, so that its windows and the pointer moves of these tests touch no other test.
#include <gtest/gtest.h>

#include "editor/framework/ThemeColour.h"
#include "launcher/TestDisplay.h"
#include "look/BvLook.h"
#include "processor/ObsidianoxProcessor.h"
#include "standalone/StandaloneApp.h"
#include "standalone/StandaloneHolder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace
{
const char* const applicationPath = OBX_STANDALONE_APP;

// Started before any test, so DISPLAY points at it for this process and the application.
class PrivateDisplay : public testing::Environment
{
public:
    void SetUp() override { obx::launcher::test::ensureTestDisplay("1920x1600x24"); }
};
testing::Environment* const privateDisplay = testing::AddGlobalTestEnvironment(new PrivateDisplay);

// One run of the application with its stderr in a file.
class AppProcess
{
public:
    explicit AppProcess(bool testDevice, const juce::File& stderrFile)
    {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("OBX_TEST_AUDIO_DEVICE=", 0) != 0)
                environment.emplace_back(*e);
        if (testDevice)
            environment.emplace_back("OBX_TEST_AUDIO_DEVICE=1");
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(
            &actions, 2, stderrFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char* argv[] = { const_cast<char*>(applicationPath), nullptr };
        if (posix_spawn(&pid, applicationPath, &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~AppProcess()
    {
        if (pid > 0 && ! exitCode)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The exit status once the process ended within the time-out.
    std::optional<int> waitForExit(int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
        while (! exitCode && juce::Time::getMillisecondCounter() < end)
        {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                juce::Thread::sleep(20);
        }
        return exitCode;
    }

    void interrupt() const { kill(pid, SIGINT); }
    bool started() const { return pid > 0; }

private:
    pid_t pid = -1;
    std::optional<int> exitCode;
};

struct WindowInfo
{
    juce::Rectangle<int> bounds;
    juce::Rectangle<int> screen;
};

// The application's top-level window, found by its title.
std::optional<WindowInfo> findAppWindow(int timeoutMilliseconds)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    std::optional<WindowInfo> found;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    while (! found && juce::Time::getMillisecondCounter() < end)
    {
        ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && ! found; ++i)
            {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                    continue;
                XTextProperty name {};
                if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr)
                {
                    if (juce::String::fromUTF8(reinterpret_cast<const char*>(name.value), static_cast<int>(name.nitems))
                        == "Brevane-Obsidianox")
                    {
                        int x = 0, y = 0;
                        ::Window child = 0;
                        XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
                        found = WindowInfo { { x, y, attributes.width, attributes.height },
                            { 0, 0, DisplayWidth(display, DefaultScreen(display)),
                                DisplayHeight(display, DefaultScreen(display)) } };
                    }
                    XFree(name.value);
                }
            }
            if (children != nullptr)
                XFree(children);
        }
        if (! found)
            juce::Thread::sleep(50);
    }
    XCloseDisplay(display);
    return found;
}

// The application's properties, as the application finds them under this test's private HOME.
juce::File propertiesFile()
{
    return cmn::StndlPluginApp::propertiesFile();
}

std::unique_ptr<juce::PropertiesFile> readProperties()
{
    return std::make_unique<juce::PropertiesFile>(propertiesFile(), cmn::StndlPluginApp::propertiesOptions());
}

// The input level the processor gets from a stored state text (defaults when it cannot decode).
float inputLevelOf(const juce::String& base64State)
{
    ObsidianoxProcessor processor;
    juce::MemoryOutputStream bytes;
    if (juce::Base64::convertFromBase64(bytes, base64State) && bytes.getDataSize() > 0)
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getDataSize()));
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            if (withId->paramID == "in_level")
                return withId->getValue();
    return -1.0f;
}

juce::String stateWithInputLevel(float level)
{
    ObsidianoxProcessor processor;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            if (withId->paramID == "in_level")
                withId->setValueNotifyingHost(level);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return juce::Base64::toBase64(state.getData(), state.getSize());
}

// A left click at a point of the screen, as the user's mouse gives it.
void clickAt(juce::Point<int> point)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XTestFakeMotionEvent(display, -1, point.x, point.y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, 50);
    XTestFakeButtonEvent(display, 1, False, 50);
    XFlush(display);
    XCloseDisplay(display);
}

// Presses at from, moves to `to` in steps and releases there.
void dragFromTo(juce::Point<int> from, juce::Point<int> to)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XTestFakeMotionEvent(display, -1, from.x, from.y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, 50);
    for (int step = 1; step <= 10; ++step)
    {
        const auto p = from + (to - from) * step / 10;
        XTestFakeMotionEvent(display, -1, p.x, p.y, 20);
    }
    XTestFakeButtonEvent(display, 1, False, 50);
    XFlush(display);
    XCloseDisplay(display);
}

// The whole screen as the X server shows it.
juce::Image captureScreen()
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    const auto root = DefaultRootWindow(display);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    juce::Image result;
    if (auto* image = XGetImage(display, root, 0, 0, static_cast<unsigned int>(width),
            static_cast<unsigned int>(height), AllPlanes, ZPixmap))
    {
        result = juce::Image(juce::Image::RGB, width, height, false);
        juce::Image::BitmapData pixels(result, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto value = XGetPixel(image, x, y);
                pixels.setPixelColour(x, y,
                    juce::Colour(static_cast<juce::uint8>((value >> 16) & 0xff),
                        static_cast<juce::uint8>((value >> 8) & 0xff), static_cast<juce::uint8>(value & 0xff)));
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return result;
}

// Screens until one satisfies the check or the time-out passes; the last one.
template <typename Check>
juce::Image screenOnceTrue(Check&& check, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    auto image = captureScreen();
    while (! check(image) && juce::Time::getMillisecondCounter() < end)
    {
        juce::Thread::sleep(100);
        image = captureScreen();
    }
    return image;
}

void saveScreen(const juce::Image& image, const char* name)
{
    auto file = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// The settings dialog's background: theme colour 30 of the framework look.
juce::Colour dialogBackground()
{
    auto look = cmn::BvLook::acquireSharedLook();
    juce::Component component;
    component.setLookAndFeel(look.get());
    const auto colour = cmn::findThemeColour(component, 30);
    component.setLookAndFeel(nullptr);
    return colour;
}

bool near(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) <= 3 && std::abs(a.getGreen() - b.getGreen()) <= 3
           && std::abs(a.getBlue() - b.getBlue()) <= 3;
}

// The longest row of consecutive pixels of the colour inside the area.
int longestRunOf(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int longest = 0;
    for (int y = area.getY(); y < area.getBottom(); y += 4)
    {
        int run = 0;
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            run = near(image.getPixelAt(x, y), colour) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

float meanBrightness(const juce::Image& image, juce::Rectangle<int> area)
{
    float sum = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt(x, y).getBrightness();
    return sum / static_cast<float>(std::max(1, area.getWidth() * area.getHeight()));
}

juce::File stderrFile(const char* name)
{
    // Under the private HOME: the system's temporary folder is shared with other runs.
    auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("standalone-stderr");
    folder.createDirectory();
    return folder.getChildFile(name);
}

// Runs the application until its window shows, then ends it with SIGINT; the window's place.
std::optional<WindowInfo> runUntilWindowThenInterrupt(bool testDevice, const juce::File& errors)
{
    AppProcess app(testDevice, errors);
    EXPECT_TRUE(app.started());
    auto window = findAppWindow(60000);
    EXPECT_TRUE(window.has_value()) << errors.loadFileAsString();
    // Let the first paint and the device start settle before the quit request.
    juce::Thread::sleep(500);
    app.interrupt();
    EXPECT_EQ(app.waitForExit(60000), std::optional<int>(0)) << errors.loadFileAsString();
    return window;
}
}

TEST(StandaloneApp, StartsCentredStoresItsStateOnSigintAndRestoresIt)
{
    propertiesFile().deleteFile();
    const auto errors = stderrFile("obx_standalone_first.txt");
    const auto window = runUntilWindowThenInterrupt(true, errors);
    ASSERT_TRUE(window.has_value());
    const auto& w = *window;
    EXPECT_GT(w.bounds.getWidth(), 300);
    EXPECT_EQ(w.bounds.getX(), w.screen.getWidth() / 2 - w.bounds.getWidth() / 2);
    EXPECT_EQ(w.bounds.getY(), w.screen.getHeight() / 2 - w.bounds.getHeight() / 2);

    auto properties = readProperties();
    // Nothing chosen yet: the key is there, empty, and the next start takes the defaults again.
    EXPECT_TRUE(properties->containsKey(cmn::StndlPluginHolder::audioSetupKey));
    EXPECT_TRUE(properties->getValue(cmn::StndlPluginHolder::audioSetupKey).isEmpty());
    EXPECT_EQ(properties->getIntValue("windowX", -1), w.bounds.getX());
    EXPECT_EQ(properties->getIntValue("windowY", -1), w.bounds.getY());
    const auto defaultState = properties->getValue(cmn::StndlPluginHolder::filterStateKey);
    ASSERT_TRUE(defaultState.isNotEmpty());
    const float defaultLevel = inputLevelOf(defaultState);

    // A changed input level and 48000 Hz come back from the next start and are written again.
    const float changedLevel = defaultLevel > 0.5f ? 0.2f : 0.8f;
    juce::XmlElement chosen("DEVICESETUP");
    chosen.setAttribute("deviceType", "Test Dummy");
    chosen.setAttribute("audioOutputDeviceName", "Dummy Device");
    chosen.setAttribute("audioInputDeviceName", "Dummy Device");
    chosen.setAttribute("audioDeviceRate", 48000.0);
    chosen.setAttribute("audioDeviceBufferSize", 256);
    properties->setValue(cmn::StndlPluginHolder::audioSetupKey, &chosen);
    properties->setValue(cmn::StndlPluginHolder::filterStateKey, stateWithInputLevel(changedLevel));
    ASSERT_TRUE(properties->save());
    properties.reset();
    ASSERT_TRUE(runUntilWindowThenInterrupt(true, errors).has_value());
    properties = readProperties();
    EXPECT_NEAR(inputLevelOf(properties->getValue(cmn::StndlPluginHolder::filterStateKey)), changedLevel, 1.0e-4f);
    const auto setup = properties->getXmlValue(cmn::StndlPluginHolder::audioSetupKey);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getStringAttribute("deviceType"), "Test Dummy");
    EXPECT_EQ(setup->getStringAttribute("audioOutputDeviceName"), "Dummy Device");
    EXPECT_EQ(setup->getDoubleAttribute("audioDeviceRate"), 48000.0);
    EXPECT_EQ(setup->getIntAttribute("audioDeviceBufferSize"), 256);

    // A damaged state leaves the defaults.
    properties->setValue(cmn::StndlPluginHolder::filterStateKey, "AAAA*damaged*");
    ASSERT_TRUE(properties->save());
    properties.reset();
    ASSERT_TRUE(runUntilWindowThenInterrupt(true, errors).has_value());
    EXPECT_NEAR(
        inputLevelOf(readProperties()->getValue(cmn::StndlPluginHolder::filterStateKey)), defaultLevel, 1.0e-4f);
}

TEST(StandaloneApp, ASecondStartEndsAtOnceWhileTheFirstRuns)
{
    const auto errors = stderrFile("obx_standalone_single.txt");
    AppProcess first(true, errors);
    ASSERT_TRUE(findAppWindow(60000).has_value()) << errors.loadFileAsString();

    AppProcess second(true, stderrFile("obx_standalone_second.txt"));
    EXPECT_TRUE(second.waitForExit(30000).has_value());
    EXPECT_FALSE(first.waitForExit(200).has_value()) << "the first keeps running";

    first.interrupt();
    EXPECT_EQ(first.waitForExit(60000), std::optional<int>(0));
}

TEST(StandaloneApp, StartsQuietlyWithoutSoundHardware)
{
    const auto errors = stderrFile("obx_standalone_real.txt");
    ASSERT_TRUE(runUntilWindowThenInterrupt(false, errors).has_value());
    juce::StringArray lines;
    lines.addLines(errors.loadFileAsString());
    for (const auto& line : lines)
    {
        EXPECT_FALSE(line.containsIgnoreCase("alsa")) << line;
        EXPECT_FALSE(line.containsIgnoreCase("jack")) << line;
    }
}

TEST(StandaloneApp, ItsOwnCloseButtonQuitsAndTheNextStartOpensWhereItWas)
{
    propertiesFile().deleteFile();
    {
        auto properties = readProperties();
        properties->setValue("windowX", 100);
        properties->setValue("windowY", 80);
        ASSERT_TRUE(properties->save());
    }
    const auto errors = stderrFile("obx_standalone_close.txt");
    AppProcess app(true, errors);
    const auto window = findAppWindow(60000);
    ASSERT_TRUE(window.has_value()) << errors.loadFileAsString();
    EXPECT_EQ(window->bounds.getPosition(), juce::Point<int>(100, 80));
    juce::Thread::sleep(500);

    // The close button sits at the right end of the strip 7 to 30 px below the window's top.
    clickAt(window->bounds.getTopRight() + juce::Point<int>(-20, 18));
    EXPECT_EQ(app.waitForExit(60000), std::optional<int>(0)) << errors.loadFileAsString();
    auto properties = readProperties();
    EXPECT_TRUE(properties->getValue(cmn::StndlPluginHolder::filterStateKey).isNotEmpty());
    EXPECT_EQ(properties->getIntValue("windowX", -1), 100);
}

TEST(StandaloneApp, ToolbarDragsTheWindowAndTheMenuOpensTheSettings)
{
    propertiesFile().deleteFile();
    const auto errors = stderrFile("obx_standalone_menu.txt");
    AppProcess app(true, errors);
    const auto start = findAppWindow(60000);
    ASSERT_TRUE(start.has_value()) << errors.loadFileAsString();
    juce::Thread::sleep(500);

    // An empty stretch of the toolbar, right of the preset selector.
    const auto grab = start->bounds.getTopLeft() + juce::Point<int>(start->bounds.getWidth() - 200, 16);
    dragFromTo(grab, grab + juce::Point<int>(40, 30));
    juce::Thread::sleep(300);
    const auto moved = findAppWindow(5000);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->bounds.getPosition(), start->bounds.getPosition() + juce::Point<int>(40, 30));
    const auto w = moved->bounds;
    // The A and B buttons of the toolbar: right of the menu panel, left of the dialog.
    const juce::Rectangle<int> abButtons(w.getX() + 410, w.getY() + 6, 60, 20);
    const auto before = captureScreen();

    // The menu has slid in once its blue header reaches the panel's right end. A click that comes
    // right after the drag can be taken as part of it, so the user clicks again.
    const auto headerEnd = w.getTopLeft() + juce::Point<int>(240, 30);
    const auto menuShown = [&](const juce::Image& image) {
        const auto c = image.getPixelAt(headerEnd.x, headerEnd.y);
        return c.getBlue() > 150 && c.getBlue() > c.getRed() + 40;
    };
    juce::Image menu;
    for (int attempt = 0; attempt < 3 && ! menuShown(menu); ++attempt)
    {
        juce::Thread::sleep(500);
        clickAt(w.getTopLeft() + juce::Point<int>(33, 16));
        menu = screenOnceTrue(menuShown, 4000);
    }
    ASSERT_TRUE(menuShown(menu));
    saveScreen(menu, "standalone-menu.png");
    // "Settings..." is the first row under the menu's header.
    clickAt(w.getTopLeft() + juce::Point<int>(60, 82));

    // The dialog's own background shows in its margins, in runs far longer than any the rack's
    // photographs held before.
    const auto panelColour = dialogBackground();
    const auto area = w.withSize(w.getWidth() + 800, w.getHeight() + 800).getIntersection(moved->screen);
    const auto runBefore = longestRunOf(before, area, panelColour);
    const auto opened = runBefore + 100;
    const auto beforeBrightness = meanBrightness(before, abButtons);
    const auto dimmed
        = [&](const juce::Image& image) { return meanBrightness(image, abButtons) < beforeBrightness * 0.75f; };
    const auto screen = screenOnceTrue(
        [&](const juce::Image& image) { return longestRunOf(image, area, panelColour) >= opened && dimmed(image); },
        10000);
    saveScreen(screen, "standalone-settings-open.png");
    EXPECT_GE(longestRunOf(screen, area, panelColour), opened);
    // The editor outside the dialog is dimmed.
    EXPECT_TRUE(dimmed(screen)) << meanBrightness(screen, abButtons) << " against " << beforeBrightness;

    // A system quit with the dialog open still ends the application and stores its state.

    app.interrupt();
    EXPECT_EQ(app.waitForExit(60000), std::optional<int>(0)) << errors.loadFileAsString();
    EXPECT_TRUE(readProperties()->getValue(cmn::StndlPluginHolder::filterStateKey).isNotEmpty());
}
