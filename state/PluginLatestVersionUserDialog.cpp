/*
 * Shows a fixed-size dialog that offers a new version and acts on the button pressed.
 * showNewVersionDialog creates the content, hands it to a window launched asynchronously and
 * returns; later clicks arrive in buttonClicked, which ends the window's modal state. The address
 * and texts are copied in at construction, so nothing here refers back to the checker once the
 * dialog is open.
 */
#include "state/PluginLatestVersionUserDialog.h"

#include "platform/DesktopOpener.h"
#include "state/BinResManager.h"
#include "theme/ThemeColours.h"

namespace cmn
{
namespace
{
// Keys both the look-and-feel and the theme table, so the two look-ups in getBackgroundColour have
// to share it.
constexpr int dialogBackgroundColourId = 23;

void setUpLabel(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(15.0f, juce::Font::plain));
    label.setJustificationType(juce::Justification::topLeft);
    label.setEditable(false, false, false);
}
}

PluginLatestVersionUserDialog::PluginLatestVersionUserDialog(
    const juce::String& url, const juce::String& productName, const juce::String& notes)
    : downloadUrl(url)
    , contentLabel("Content Label")
    , changeLogLabel("Change Log Label")
    , changeLog("Change Log")
    , okButton("OK Button")
    , cancelButton("Cancel Button")
    , icon(BinResManager::loadSvgWithOpacity(1.0f))
{
    setUpLabel(contentLabel, PluginLatestVersionChecker::newVersionMessage(productName));
    setUpLabel(changeLogLabel, "Release Notes:");

    changeLog.setMultiLine(true, true);
    changeLog.setReturnKeyStartsNewLine(true);
    changeLog.setReadOnly(true);
    changeLog.setScrollbarsShown(true);
    changeLog.setCaretVisible(false);
    changeLog.setPopupMenuEnabled(false);
    changeLog.setText(notes, false);

    okButton.setButtonText("OK");
    cancelButton.setButtonText("Cancel");
    okButton.addListener(this);
    cancelButton.addListener(this);

    // The icon is not in this list because paint draws it directly.
    for (auto* child : std::initializer_list<juce::Component*> {
             &contentLabel, &changeLogLabel, &changeLog, &okButton, &cancelButton })
        addAndMakeVisible(child);

    // setSize triggers resized, which gives the children their bounds.
    setSize(width, height);
}

PluginLatestVersionUserDialog::~PluginLatestVersionUserDialog()
{
    okButton.removeListener(this);
    cancelButton.removeListener(this);
}

juce::DialogWindow* PluginLatestVersionUserDialog::showNewVersionDialog(const PluginLatestVersionChecker& checker,
    const PluginLatestVersionChecker::VersionTriple&, const juce::String& productName, const juce::String& notes)
{
    juce::DialogWindow::LaunchOptions options;
    // The window takes ownership of the content, so deleting the window deletes this component
    // too.
    options.content.setOwned(new PluginLatestVersionUserDialog(checker.getDownloadUrl(), productName, notes));
    options.dialogTitle = PluginLatestVersionChecker::newVersionDialogTitle(productName);
    options.dialogBackgroundColour = juce::Colour(0xff0e1621);
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    // Returns at once with the window already modal. The pointer is good for the lines below
    // because a dismissal is handled in a later message.
    auto* window = options.launchAsync();

    // The window was sized for JUCE's own title bar before it took the native one; fit it to the
    // content again and centre it at that size.
    window->setContentComponentSize(width, height);
    window->centreWithSize(window->getWidth(), window->getHeight());
    return window;
}

juce::Colour PluginLatestVersionUserDialog::getBackgroundColour() const
{
    // The look carries the theme's colours once it is installed; until then the theme table.
    const auto& look = getLookAndFeel();
    if (look.isColourSpecified(dialogBackgroundColourId))
        return look.findColour(dialogBackgroundColourId);

    const auto& table = themeColourTable();
    const auto entry = table.find(dialogBackgroundColourId);
    return entry != table.end() ? juce::Colour::fromString(themeColourFor(entry->second, currentThemeName()))
                                : juce::Colours::black;
}

void PluginLatestVersionUserDialog::paint(juce::Graphics& g)
{
    g.fillAll(getBackgroundColour());
    if (icon != nullptr)
        icon->drawWithin(g, iconBounds(), juce::RectanglePlacement::stretchToFit, 1.0f);
}

void PluginLatestVersionUserDialog::resized()
{
    // The buttons are measured from the right and bottom edges: at 518 by 269, OK spans x 340 to
    // 410 and Cancel 424 to 494, both from y 232.
    contentLabel.setBounds(88, 40, 397, 51);
    changeLogLabel.setBounds(22, 92, 341, 24);
    changeLog.setBounds(24, 112, 476, 102);
    okButton.setBounds(getWidth() - 178, getHeight() - 37, 70, 28);
    cancelButton.setBounds(getWidth() - 94, getHeight() - 37, 70, 28);
}

void PluginLatestVersionUserDialog::buttonClicked(juce::Button* button)
{
    // Found through the parents because the content keeps no pointer to its window. Outside a
    // DialogWindow a click does nothing.
    auto* window = findParentComponentOfClass<juce::DialogWindow>();
    if (window == nullptr)
        return;

    if (button == &okButton)
    {
        // Ends the modal state but leaves the deletion to a later message, so downloadUrl is still
        // alive for the call below.
        window->exitModalState(1);
        // Only through the argument-vector opener: the address came from the network.
        obx::platform::openWithDesktop(downloadUrl);
    }
    else if (button == &cancelButton)
    {
        window->exitModalState(0);
    }
}
}
