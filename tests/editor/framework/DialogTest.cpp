/*
 * Tests modal dialogs over plain windows and over plugin editors: the layout of message boxes, the
 * ways they close, their callbacks, the veil, dragging, and the enlarging of a parent too small
 * for the content. A dialog is deleted when it closes, so the tests hold it in a SafePointer and
 * read null as closed. Closing is posted: a test posts the command or sends a click or a key,
 * pumps the message loop and then looks. Later tests reach dialogs through a processor and its
 * active editor, and the last one covers a second overlay dialog class with closing rules of its
 * own.
 */
#include "FrameTestSupport.h"

#include "editor/framework/AboutPanel.h"
#include "editor/framework/Dialog.h"
#include "look/IconGlyphs.h"
#include "processor/AppAdapter.h"

#include <thread>

using namespace obx::test;
using Dialog = cmn::FullClientDialog;

namespace
{
// Gives a test two separate windows, so that two dialogs can be open at once without covering one
// another. The first spans y 0 to 500 and the second starts at 540, both at x 1000.
class Dialogs : public testing::Test
{
protected:
    // GoogleTest runs this after a failed ASSERT too, so a dialog left open by an aborted test is
    // still closed while its window exists; the windows go later, with the fixture. Dialogs over a
    // test's own editors are not reached from here.
    void TearDown() override
    {
        for (auto* c : { &first.component, &second.component })
            for (auto* dialog : dialogsOver(*c))
                Dialog::postCloseCommand(dialog);
        // The loops above just post the close commands. One run of the message loop after both
        // windows delivers them.
        pumpMessages();
    }

    // Side by side, right of where the editors open: a window under another gets no clicks.
    PlainWindow first { 600, 500, { 1000, 0 } }, second { 600, 500, { 1000, 540 } };
};

// An About dialog over a 960 x 408 editor: the content needs 410 x 470.
PanelSpec shortPanel()
{
    PanelSpec spec;
    // The background is drawn at half size: 624 gives a panel 312 high, and the bars and strip add
    // 96, which makes 408. That is less than the 470 the About content needs, so opening it has to
    // enlarge the editor.
    spec.backgroundHeight = 624;
    return spec;
}
}

TEST_F(Dialogs, MessageBoxesStackTheirButtonsUnderTheTextFirstSpecHighest)
{
    for (int count = 1; count <= 3; ++count)
    {
        SCOPED_TRACE(count);
        std::vector<cmn::MessageBoxButtonSpec> specs;
        for (int i = 0; i < count; ++i)
            specs.push_back({ "Button " + juce::String(i), 10 + i });
        Dialog::MessageBox box("A message long enough to wrap onto a second line inside the box.", specs, "G");
        // The box is not put into a window here, so its layout is run by hand before the bounds
        // are read.
        box.resized();

        const auto textHeight = static_cast<int>(box.getTextHeight());
        EXPECT_GT(textHeight, 14); // wrapped
        EXPECT_EQ(box.getWidth(), 270);
        // Worked for two buttons and a text height t: the box is t + 228 high, the first button
        // starts at t + 228 - 16 - 28 - 34 = t + 150 and the second at t + 184. A further button
        // adds 34 at the bottom and leaves the first at t + 150.
        EXPECT_EQ(box.getHeight(), textHeight + 160 + 34 * count);

        const auto buttons = box.getButtonsInSpecOrder();
        ASSERT_EQ(buttons.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            const auto* b = buttons[static_cast<size_t>(i)];
            EXPECT_EQ(b->getButtonText(), "Button " + juce::String(i));
            EXPECT_EQ(b->result, 10 + i);
            // Full inner width, 28 high, one under the other, the last spec at the bottom.
            EXPECT_EQ(
                b->getBounds(), juce::Rectangle<int>(16, box.getHeight() - 16 - 28 - 34 * (count - 1 - i), 238, 28));
        }
        // The buttons come in spec order, so front() is the highest one and the text has to end
        // above it.
        EXPECT_LE(box.getTextArea().getBottom(), static_cast<float>(buttons.front()->getY()));
        EXPECT_FLOAT_EQ(box.getTextArea().getY(), 16.0f + 56.0f + 12.0f);
    }
}

// Runs one table through two passes. The first opens the dialogs one after the other over the same
// window and checks what they contain. The second opens all five together, over separate windows,
// so that the two second arming delay is waited for once and not five times.
TEST_F(Dialogs, EachHelperHasItsIconButtonsAndClosingRules)
{
    struct Case
    {
        const char* name;
        // The helpers take different arguments; wrapping them in one signature lets both passes
        // share the table.
        std::function<juce::Component::SafePointer<Dialog>(juce::Component*)> open;
        juce::String glyph;
        juce::StringArray buttons;
        // Doubles as the expected armed state: a dialog that ignores outside clicks does not arm,
        // however long it has been open.
        bool closesOnOutsideClick;
    };
    const std::vector<Case> cases {
        { "showInfo", [](auto* p) { return Dialog::showInfo(p, "Info", "Okay"); }, cmn::IconGlyphs::information,
            { "Okay" }, true },
        { "showMessage", [](auto* p) { return Dialog::showMessage(p, "Message", nullptr, "Okay"); },
            cmn::IconGlyphs::message, { "Okay" }, false },
        { "askOkCancel", [](auto* p) { return Dialog::askOkCancel(p, "Question", nullptr, "Go"); },
            cmn::IconGlyphs::question, { "Go", "Cancel" }, false },
        { "askWithButtons",
            [](auto* p) {
                return Dialog::askWithButtons(p, "Question", { { "One", 1 }, { "Two", 2 } }, nullptr);
            },
            cmn::IconGlyphs::question, { "One", "Two" }, false },
        { "showMessageWithButtons",
            [](auto* p) {
                return Dialog::showMessageWithButtons(p, "Message", { { "One", 1 }, { "Two", 2 } }, nullptr);
            },
            cmn::IconGlyphs::message, { "One", "Two" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto dialog = c.open(&first.component);
        ASSERT_NE(dialog, nullptr);
        auto* box = boxOf(dialog);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(dialog->getName(), cmn::IAppAdapter::getInstance()->getProductName());
        EXPECT_EQ(box->getIconGlyph(), c.glyph);
        juce::StringArray texts;
        for (auto* b : box->getButtonsInSpecOrder())
            texts.add(b->getButtonText());
        EXPECT_EQ(texts, c.buttons);
        EXPECT_NE(dialog->getDismissButton(), nullptr);
        EXPECT_FLOAT_EQ(dialog->getOptions().dimAlpha, 0.5f);
        // Disarmed at first; the rule shows once the arming time has come.
        EXPECT_FALSE(dialog->isArmed());
        // The close command does not depend on arming, so a dialog that has just opened can be
        // closed at once.
        Dialog::postCloseCommand(dialog);
        pumpMessages();
        EXPECT_EQ(dialog, nullptr);
    }
    // Without content no dialog is made: the result is null and nothing is added to the parent.
    EXPECT_EQ(Dialog::show(&first.component, "Nothing", nullptr, true, true, 0.5f), nullptr);
    EXPECT_TRUE(dialogsOver(first.component).empty());

    // One arming wait for all of them, each over a window of its own.
    std::vector<std::unique_ptr<PlainWindow>> windows;
    std::vector<juce::Component::SafePointer<Dialog>> opened;
    for (const auto& c : cases)
    {
        // The position is worked out before the new window is in the vector, so size() is its
        // index: x is 0, 380, 760 and so on. That sets the 380 wide windows edge to edge, with
        // none covering the click point of another.
        windows.push_back(
            std::make_unique<PlainWindow>(380, 400, juce::Point<int>(380 * static_cast<int>(windows.size()), 560)));
        // The wait below watches the last dialog opened, so the last row of the table has to be
        // one that arms. With a row that never arms the wait could not succeed.
        opened.push_back(c.open(&windows.back()->component));
    }
    // Each armed (or never to be) once the last one's time has come.
    ASSERT_TRUE(waitFor([&] { return opened.back() != nullptr && opened.back()->isArmed(); }));
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(opened[i]->isArmed(), cases[i].closesOnOutsideClick);
        // A box is 270 wide with a margin of 20 on both sides, 310 in a window of 380, so x 3
        // falls on the veil and not on the panel.
        PeerMouse(windows[i]->component).click({ 3.0f, 3.0f });
    }
    pumpMessages();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(opened[i] == nullptr, cases[i].closesOnOutsideClick);
        if (opened[i] != nullptr)
            Dialog::postCloseCommand(opened[i]);
    }
    pumpMessages();
}

TEST_F(Dialogs, OutsideClicksCloseOnlyOnceArmedAndEscapeOnlyTheClosableOnes)
{
    // Taken before the dialog opens, so the time measured from it is never shorter than the
    // dialog's real age. Less than 2000 on this clock therefore proves that the dialog is younger
    // than 2 s. The unsigned subtraction stays right if the counter wraps to 0 in between.
    const auto opened = juce::Time::getMillisecondCounter();
    auto info = Dialog::showInfo(&first.component, "Info", "Okay");
    // Opened now but tried last. By then it has been up for longer than both waits of the info
    // boxes, so its staying open comes from its own rule and not from a delay still running.
    auto message = Dialog::showMessage(&second.component, "Message", nullptr, "Okay");
    ASSERT_NE(info, nullptr);

    // Until the arming timer has run a click outside does nothing: at once, and 1.9 s after
    // opening (the timer cannot have run before 2 s; a machine too busy to click within that
    // time only skips the second probe).
    PeerMouse(first.component).click({ 3.0f, 3.0f });
    pumpMessages();
    ASSERT_NE(info, nullptr);
    pumpMessagesFor(1900);
    if (juce::Time::getMillisecondCounter() - opened < 2000u)
    {
        EXPECT_FALSE(info->isArmed());
        PeerMouse(first.component).click({ 3.0f, 3.0f });
        pumpMessages();
        ASSERT_NE(info, nullptr);
    }
    // Past 2 s it is armed and the click closes.
    ASSERT_TRUE(waitFor([&] { return info->isArmed(); }));
    EXPECT_GE(juce::Time::getMillisecondCounter() - opened, 2000u);
    PeerMouse(first.component).click({ 3.0f, 3.0f });
    ASSERT_TRUE(waitFor([&] { return info == nullptr; }));

    // Escape: a second info box closes; the message box never does.
    info = Dialog::showInfo(&first.component, "Info", "Okay");
    ASSERT_TRUE(waitFor([&] { return info->isArmed(); }));
    // Key presses go to the component with the keyboard focus, so the content has to hold it
    // before Escape is sent.
    ASSERT_TRUE(takeFocus(*info->getContent()));
    EXPECT_TRUE(pressKey(first.component, juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(waitFor([&] { return info == nullptr; }));

    ASSERT_TRUE(takeFocus(*message->getContent()));
    // The key counts as handled although the dialog stays open: refusing to close is not the same
    // as passing Escape on.
    EXPECT_TRUE(pressKey(second.component, juce::KeyPress(juce::KeyPress::escapeKey)));
    PeerMouse(second.component).click({ 3.0f, 3.0f });
    pumpMessagesFor(50);
    EXPECT_NE(message, nullptr);
}

// The third case sends a double click, whose second half must not report again. The callback
// object has to be deleted along with the dialog in both situations, after it was called and when
// no choice was made.
TEST_F(Dialogs, ButtonsReportTheirResultOnceAndClose)
{
    struct Case
    {
        const char* button;
        int result;
        bool doubleClick;
    };
    for (const auto& c : { Case { "Sure", 1, false }, Case { "Cancel", 0, false }, Case { "Sure", 1, true } })
    {
        SCOPED_TRACE(juce::String(c.button) + (c.doubleClick ? " twice" : ""));
        CallbackLog log;
        auto dialog = Dialog::askOkCancel(&first.component, "Really?", log.make(), "Sure");
        auto* box = boxOf(dialog);
        ASSERT_NE(box, nullptr);
        // askOkCancel puts the ok text above "Cancel".
        EXPECT_LT(buttonNamed(*box, "Sure")->getY(), buttonNamed(*box, "Cancel")->getY());

        PeerMouse mouse(first.component);
        // Worked out while the button exists, since the click can delete the dialog together with
        // its buttons.
        const auto at = centreInWindow(*buttonNamed(*box, c.button));
        if (c.doubleClick)
            mouse.doubleClick(at);
        else
            mouse.click(at);
        ASSERT_TRUE(waitFor([&] { return dialog == nullptr; }));
        pumpMessages();
        // Comparing the whole vector checks the value and the number of calls together: a second
        // report from the double click would give { 1, 1 } and fail.
        EXPECT_EQ(log.results, std::vector<int> { c.result });
        EXPECT_TRUE(log.deleted);
    }

    // Closed without a choice: the callback goes uncalled.
    CallbackLog log;
    auto dialog = Dialog::showMessage(&first.component, "Gone", log.make(), "Okay");
    Dialog::postCloseCommand(dialog);
    ASSERT_TRUE(waitFor([&] { return dialog == nullptr; }));
    EXPECT_TRUE(log.results.empty());
    EXPECT_TRUE(log.deleted);
}

TEST_F(Dialogs, TheVeilDimsThePanelIsDrawnAndItsShadowIsKept)
{
    auto dialog = Dialog::showInfo(&first.component, "Probe", "Okay");
    ASSERT_NE(dialog, nullptr);
    // Painting the parent with its children gives the veil and the panel as they appear together.
    // At scale 1 a pixel of the image has the same coordinates as a point in the component.
    const auto snapshot = first.component.createComponentSnapshot(first.component.getLocalBounds(), true, 1.0f);
    // The channels are 64, 128 and 192, so the half black veil should leave about 32, 64 and 96.
    // The tolerance of 3 takes up rounding in the blending.
    const auto base = juce::Colour(0xff4080c0);
    // Half of black over the window's colour.
    EXPECT_TRUE(near(snapshot.getPixelAt(3, 3),
        juce::Colour::fromRGB(static_cast<juce::uint8>(base.getRed() / 2),
            static_cast<juce::uint8>(base.getGreen() / 2), static_cast<juce::uint8>(base.getBlue() / 2)),
        3));
    // Between the content's edge and the panel's outline the panel colour shows.
    const auto content = dialog->getContent()->getBounds();
    EXPECT_TRUE(near(snapshot.getPixelAt(content.getX() - 2, content.getCentreY()), cmn::findThemeColour(*dialog, 23)));
    EXPECT_EQ(dialog->getFrame(), content.expanded(20));
    EXPECT_TRUE(dialog->hasCachedShadow());
    saveScreenshot(first.component, "dialog-info");

    // A dialog left alone is not painted again and again.
    struct PaintCounter : public juce::Component
    {
        void paint(juce::Graphics&) override { ++paints; }
        int paints = 0;
    };
    auto* counter = new PaintCounter();
    counter->setSize(200, 100);
    auto still = Dialog::show(&second.component, "Still", counter, true, true, 0.5f);
    ASSERT_TRUE(waitFor([&] { return counter->paints > 0; }));
    // The first 300 ms let the paints caused by opening die down, and the next 300 ms must add
    // none. Comparing two readings avoids assuming how many paints opening takes.
    pumpMessagesFor(300);
    const auto settled = counter->paints;
    pumpMessagesFor(300);
    EXPECT_EQ(counter->paints, settled);
    // Comes after the last read of the counter, which is the content of this dialog. Nothing is
    // pumped here; TearDown delivers the command.
    Dialog::postCloseCommand(still);
}

TEST_F(Dialogs, DraggedContentStaysInsideAndAResizeRecentresIt)
{
    auto dialog = Dialog::showInfo(&first.component, "Drag me", "Okay");
    ASSERT_NE(dialog, nullptr);
    auto* content = dialog->getContent();
    const auto start = content->getBounds();
    EXPECT_EQ(start.getCentre(), first.component.getLocalBounds().getCentre());

    // Pressed in the margin around the content, dragged far beyond each edge.
    PeerMouse mouse(first.component);
    // The panel reaches 20 beyond the content, so a point 10 to the left of it is on the panel but
    // off the content.
    const auto grip = juce::Point<float>(static_cast<float>(start.getX() - 10), static_cast<float>(start.getCentreY()));
    mouse.down(grip);
    // Both drag positions are measured from the grip, not from one another. The limits differ by
    // side: at the top left the content stops at 20, 20 and keeps the panel's margin in view,
    // while at the bottom right the content's own edge may reach 600 and 500.
    mouse.drag(grip + juce::Point<float>(-2000.0f, -2000.0f));
    EXPECT_EQ(content->getPosition(), juce::Point<int>(20, 20));
    mouse.drag(grip + juce::Point<float>(2000.0f, 2000.0f));
    EXPECT_EQ(content->getRight(), first.component.getWidth());
    EXPECT_EQ(content->getBottom(), first.component.getHeight());
    mouse.up(grip + juce::Point<float>(2000.0f, 2000.0f));
    EXPECT_NE(dialog, nullptr);

    // A new parent size discards the dragged position and puts the content back in the centre,
    // here 350, 280.
    first.component.setSize(700, 560);
    EXPECT_EQ(dialog->getBounds(), first.component.getLocalBounds());
    EXPECT_EQ(content->getBounds().getCentre(), first.component.getLocalBounds().getCentre());
}

TEST_F(Dialogs, AnEnlargingDialogGivesTheSizeBackAndLeavesTheScaleAlone)
{
    EditorTestProcessor processor;
    OpenEditor open(processor, shortPanel());
    auto& editor = *open.editor;
    ASSERT_EQ(editor.getBounds().getWidth(), 960);
    ASSERT_EQ(editor.getHeight(), 408);
    const auto scale = processor.getViewScale();
    // Counts from here, after the editor has opened, so that writes made by opening it do not mix
    // into the 0 expected at the end. An enlarged size saved as a view scale would make the editor
    // reopen too large.
    SettingWrites scaleWrites("view_scale");

    // Width from the editor's proportions: round(470 x 960 / 408).
    cmn::AboutPanel::showAbout(&editor);
    auto about = topDialog(editor);
    ASSERT_NE(about, nullptr);
    pumpMessages();
    EXPECT_EQ(editor.getWidth(), 1106);
    EXPECT_EQ(editor.getHeight(), 470);
    // The flag marks a size lent to a dialog. It stays set while the nested dialog comes and goes
    // and clears once the old size is back.
    EXPECT_TRUE(editor.dialogResizeFlag);
    EXPECT_EQ(processor.getViewScale(), scale);
    saveScreenshot(editor, "about-enlarged");

    // A nested dialog is not dimmed; closing it first changes nothing.
    juce::Component::SafePointer<Dialog> inner = Dialog::showMessage(&editor, "Inner", nullptr, "Okay");
    // The outer dialog's veil already covers the editor; a second one would darken it further.
    EXPECT_FLOAT_EQ(inner->getOptions().dimAlpha, 0.0f);
    Dialog::postCloseCommand(inner);
    ASSERT_TRUE(waitFor([&] { return inner == nullptr; }));
    EXPECT_EQ(editor.getWidth(), 1106);
    EXPECT_TRUE(editor.dialogResizeFlag);

    // The outer one gives the size back.
    juce::Component::SafePointer<Dialog> outer(about);
    Dialog::postCloseCommand(outer);
    ASSERT_TRUE(waitFor([&] { return outer == nullptr; }));
    pumpMessages();
    EXPECT_EQ(editor.getWidth(), 960);
    EXPECT_EQ(editor.getHeight(), 408);
    EXPECT_FALSE(editor.dialogResizeFlag);
    EXPECT_EQ(processor.getViewScale(), scale);
    EXPECT_EQ(scaleWrites.count, 0);
}

// The saved size is handed on, not lost. The inner dialog starts with -1, -1, which stands for
// none, because the editor was already large enough when it opened. When the outer one closes, its
// 960 x 408 moves to the inner one and the editor stays 1106 wide. The size comes back with the
// last dialog, in either order of closing.
TEST_F(Dialogs, WhenTheEnlargingDialogClosesFirstTheOneLeftGivesTheSizeBack)
{
    EditorTestProcessor processor;
    OpenEditor open(processor, shortPanel());
    auto& editor = *open.editor;

    cmn::AboutPanel::showAbout(&editor);
    juce::Component::SafePointer<Dialog> outer(topDialog(editor));
    juce::Component::SafePointer<Dialog> inner = Dialog::showMessage(&editor, "Inner", nullptr, "Okay");
    ASSERT_EQ(editor.getWidth(), 1106);
    EXPECT_EQ(inner->getSavedParentSize(), juce::Point<int>(-1, -1));

    Dialog::postCloseCommand(outer);
    ASSERT_TRUE(waitFor([&] { return outer == nullptr; }));
    EXPECT_EQ(editor.getWidth(), 1106);
    EXPECT_TRUE(editor.dialogResizeFlag);
    EXPECT_EQ(inner->getSavedParentSize(), juce::Point<int>(960, 408));

    Dialog::postCloseCommand(inner);
    ASSERT_TRUE(waitFor([&] { return inner == nullptr; }));
    pumpMessages();
    EXPECT_EQ(editor.getWidth(), 960);
    EXPECT_EQ(editor.getHeight(), 408);
    EXPECT_FALSE(editor.dialogResizeFlag);
}

TEST_F(Dialogs, AnEditorWithoutProportionsGrowsToTheContentPlusTheMargin)
{
    // A plain parent: both sides grow to what the content needs, no more.
    first.component.setSize(300, 300);
    // The proportional rule of the plugin editor would make this square parent 470 x 300 / 300 =
    // 470 wide. A plain component gets 410, just the width needed.
    auto* about = new cmn::AboutPanel();
    juce::Component::SafePointer<Dialog> dialog = Dialog::show(&first.component, "About", about, true, true, 0.5f);
    EXPECT_EQ(first.component.getWidth(), 410);
    EXPECT_EQ(first.component.getHeight(), 470);
    Dialog::postCloseCommand(dialog);
    ASSERT_TRUE(waitFor([&] { return dialog == nullptr; }));
    EXPECT_EQ(first.component.getWidth(), 300);
    EXPECT_EQ(first.component.getHeight(), 300);
}

namespace
{
// A processor whose editor is the test editor, made the way a host makes it.
class ProcessorWithEditor : public TestProduct
{
public:
    // Ownership passes to the caller. JUCE expects the editor to have a size by the time this
    // returns, and the view is built last, on top of that size.
    juce::AudioProcessorEditor* createEditor() override
    {
        auto* editor = new TestEditor(*this, shortPanel());
        editor->setSize(960, 408);
        editor->initialiseView();
        return editor;
    }
    bool hasEditor() const override { return true; }
};

// createEditorIfNeeded(), unlike a direct createEditor(), records the result as the processor's
// active editor, over which the messages are shown. The caller owns the editor and must destroy it
// before the processor; declaring it after the processor gives that order.
std::unique_ptr<juce::AudioProcessorEditor> openEditorOf(ProcessorWithEditor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible(true);
    pumpMessages();
    return editor;
}
}

TEST_F(Dialogs, ProcessorMessagesShowOverTheActiveEditorOnly)
{
    ProcessorWithEditor processor;

    // Without an editor nothing shows, the callback goes uncalled and the content stays with the
    // caller.
    CallbackLog orphan;
    processor.showMessage("Nobody sees this", orphan.make());
    pumpMessages();
    EXPECT_TRUE(orphan.deleted);
    EXPECT_TRUE(orphan.results.empty());
    // A local on purpose: a dialog that took ownership in spite of the false result would try to
    // delete an object on the stack.
    juce::Component content;
    content.setSize(100, 100);
    EXPECT_FALSE(processor.showDialog("Title", &content, true, true));

    auto editor = openEditorOf(processor);
    ASSERT_EQ(processor.getActiveEditor(), editor.get());

    // From a worker thread: one box, later, over the editor.
    CallbackLog log;
    // The join comes before the loop is pumped, so a showMessage() that waited for the message
    // thread would hang here. It has to post its work and return.
    std::thread worker([&] { processor.showMessage("From a worker", log.make()); });
    worker.join();
    ASSERT_TRUE(waitFor([&] { return topDialog(*editor) != nullptr; }));
    // Pumped once more before counting, so that a second box posted by mistake would show up.
    pumpMessages();
    ASSERT_EQ(dialogsOver(*editor).size(), 1u);
    auto* box = boxOf(topDialog(*editor));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getIconGlyph(), cmn::IconGlyphs::message);
    ASSERT_NE(buttonNamed(*box, "Okay"), nullptr);
    PeerMouse(*editor).click(centreInWindow(*buttonNamed(*box, "Okay")));
    ASSERT_TRUE(waitFor([&] { return dialogsOver(*editor).empty(); }));
    EXPECT_EQ(log.results, std::vector<int> { 1 });

    // The question, with its own ok text above "Cancel".
    CallbackLog asked;
    processor.showMessageBox("Go on?", asked.make(), "Go");
    ASSERT_TRUE(waitFor([&] { return topDialog(*editor) != nullptr; }));
    // The earlier pointer went with the first box, so the new box has to be looked up.
    box = boxOf(topDialog(*editor));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getIconGlyph(), cmn::IconGlyphs::question);
    PeerMouse(*editor).click(centreInWindow(*buttonNamed(*box, "Cancel")));
    ASSERT_TRUE(waitFor([&] { return dialogsOver(*editor).empty(); }));
    EXPECT_EQ(asked.results, std::vector<int> { 0 });

    // Empty text shows nothing.
    processor.showMessage({}, nullptr);
    pumpMessages();
    EXPECT_TRUE(dialogsOver(*editor).empty());

    // A dialog of the processor's, dimmed 0.25.
    auto* shown = new juce::Component();
    shown->setSize(200, 100);
    // Unlike showMessage(), this has the dialog up before it returns, so it is found below without
    // pumping. True also means that the dialog has taken the content.
    EXPECT_TRUE(processor.showDialog("Title", shown, true, false));
    auto* dialog = topDialog(*editor);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getContent(), shown);
    EXPECT_EQ(dialog->getName(), "Title");
    EXPECT_FLOAT_EQ(dialog->getOptions().dimAlpha, 0.25f);
    Dialog::postCloseCommand(dialog);
    pumpMessages();

    // A message posted while the editor is open but shown after it closed shows nothing.
    CallbackLog late;
    processor.showMessage("Too late", late.make());
    editor.reset();
    pumpMessages();
    EXPECT_TRUE(late.deleted);
    EXPECT_TRUE(late.results.empty());
}

// Two processors with one editor and one log apiece, so that a close reaching across editors would
// show in the second dialog or its log.
TEST_F(Dialogs, ClosingOneEditorLeavesTheOtherEditorsDialogOpen)
{
    ProcessorWithEditor firstProcessor, secondProcessor;
    auto firstEditor = openEditorOf(firstProcessor);
    auto secondEditor = openEditorOf(secondProcessor);

    CallbackLog firstLog, secondLog;
    juce::Component::SafePointer<Dialog> firstDialog
        = Dialog::askOkCancel(firstEditor.get(), "First", firstLog.make(), "Okay");
    juce::Component::SafePointer<Dialog> secondDialog
        = Dialog::askOkCancel(secondEditor.get(), "Second", secondLog.make(), "Okay");
    // The About panel's content refers to nothing of the editor, a message box neither: both go
    // with the first editor at once.
    firstEditor.reset();
    pumpMessages();

    EXPECT_TRUE(firstLog.deleted);
    EXPECT_TRUE(firstLog.results.empty());
    ASSERT_NE(secondDialog, nullptr);
    EXPECT_TRUE(secondDialog->isShowing());
    EXPECT_FALSE(secondLog.deleted);
    EXPECT_TRUE(secondLog.results.empty());
    // With false, JUCE looks for the component anywhere in the stack of modal components and not
    // just at the front.
    EXPECT_TRUE(secondDialog->isCurrentlyModal(false));

    secondEditor.reset();
    pumpMessages();
    EXPECT_TRUE(secondLog.deleted);
    EXPECT_TRUE(secondLog.results.empty());
}

// cmn::Dialog is spelled out because the plain name Dialog in these tests is an alias for
// cmn::FullClientDialog. This one does not wait to be armed, and its flag for outside clicks has
// no effect on Escape.
TEST(OverlayDialog, ClosesOnceWithZeroRestoresItsOwnerAndKeepsOpenWhenAsked)
{
    PlainWindow window(800, 700);
    auto& owner = window.component;

    for (const bool keepOpen : { false, true })
    {
        SCOPED_TRACE(keepOpen ? "kept open" : "closes on outside clicks");
        // Closing shrinks the owner to 640 x 480, so the second round has to restore the size that
        // the bounds below are worked out from.
        owner.setSize(800, 700);
        auto content = std::make_unique<juce::Component>();
        auto* dialog = new cmn::Dialog(&owner, std::move(content), 300, 200);
        juce::Component::SafePointer<cmn::Dialog> safe(dialog);
        dialog->keepOpenOnOutsideClick = keepOpen;
        dialog->savedOwnerSize = { 640, 480 };
        std::vector<int> closes;
        dialog->onClose = [&](int result) { closes.push_back(result); };
        EXPECT_EQ(dialog->getBounds(), owner.getLocalBounds());
        // Centred: (800 - 300) / 2 and (700 - 200) / 2 are both 250. The close button ends at 515
        // + 28 = 543, 7 short of the content's right edge at 550, and starts 8 below its top.
        EXPECT_EQ(dialog->getContent()->getBounds(), juce::Rectangle<int>(250, 250, 300, 200));
        EXPECT_EQ(dialog->getCloseButton().getBounds(), juce::Rectangle<int>(515, 258, 28, 28));

        PeerMouse(owner).click({ 5.0f, 5.0f });
        pumpMessages();
        if (keepOpen)
        {
            ASSERT_NE(safe, nullptr);
            // Escape twice: one close, result 0.
            EXPECT_TRUE(dialog->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
            // Nothing is pumped between the two presses, so the second reaches a dialog that is
            // closing but not yet deleted. It is handled as well, yet must not call onClose again.
            EXPECT_TRUE(dialog->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
            // Escape with Shift held is a different key press and is passed on unhandled.
            EXPECT_FALSE(
                dialog->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
            pumpMessages();
        }
        EXPECT_EQ(safe, nullptr);
        EXPECT_EQ(closes, std::vector<int> { 0 });
        EXPECT_EQ(owner.getWidth(), 640);
        EXPECT_EQ(owner.getHeight(), 480);
    }

    // The editor's helper deletes overlay dialogs anywhere below a component.
    juce::Component holder;
    owner.addAndMakeVisible(holder);
    holder.setBounds(0, 0, 400, 400);
    juce::Component::SafePointer<cmn::Dialog> nested(new cmn::Dialog(&holder, nullptr, 100, 100));
    // The dialog sits on a child of the owner, not on the owner itself, so the search has to go
    // deeper than one level. Deletion is immediate: the check follows without pumping.
    cmn::closeChildDialogs(owner);
    EXPECT_EQ(nested, nullptr);
}
