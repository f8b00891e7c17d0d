/*
 * Checks the "Preset has changes" and "Save Preset As" dialogs, first their contents alone for
 * layout and callbacks, then inside a real editor for the whole course from question to result. A
 * typical flow selects a preset, changes a parameter, asks the manager for another preset, waits
 * for the question and answers it with a mouse click or a key. The outcome is read from the
 * processor's current uid, the star on the box, the parameter's value and the files in the user
 * folder. Messages are pumped after every step that finishes later, and cases that write files run
 * in a preset home of their own. The last tests cover queued dialogs and two editors open side by
 * side.
 */
#include "PresetUiTestSupport.h"

#include "look/Fonts.h"
#include "state/PresetFiles.h"
#include "support/FileSizeLimit.h"

using namespace obx::test;
using Answer = cmn::PresetDialogs::SaveChangesAnswer;

namespace
{
// The home is declared first so that it exists before the processor is built and is removed after
// it.
class PresetDialogs : public testing::Test
{
protected:
    ScopedPresetHome home;
    ObsidianoxProcessor processor;
};

// Lists files in subfolders too, as paths relative to the user folder. A directory is read in no
// fixed order, so the names are sorted to make comparisons stable.
juce::StringArray userFiles(const ScopedPresetHome& home)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator(home.userFolder(), true, "*", juce::File::findFiles))
        names.add(entry.getFile().getRelativePathFrom(home.userFolder()));
    names.sort(false);
    return names;
}

// Returns -1 both when the file is not readable XML and when the attribute is missing. Normalised
// values lie from 0 to 1, so -1 cannot be taken for a stored one.
float storedDrive(const juce::File& file)
{
    const auto xml = juce::parseXML(file);
    return xml != nullptr ? static_cast<float>(xml->getDoubleAttribute("odrv_drive", -1.0)) : -1.0f;
}

void closeAlert(juce::AlertWindow& alert)
{
    alert.exitModalState(0);
    pumpMessages();
}

// How a shown dialog is left without an answer.
enum class WayOut
{
    cancelButton,
    escape,
    dismissButton
};

// Leaves whichever dialog is open without waiting for it to go, so callers pump afterwards. The
// cancel button passed in is used for that one way; the dismiss button belongs to the dialog
// around the content and is searched for there.
void leave(EditorWithPresetCombo& open, WayOut way, juce::Button& cancel)
{
    switch (way)
    {
        case WayOut::cancelButton: open.mouse().click(centreInWindow(cancel)); break;
        // The key goes in through the window's peer, as a real key press would, so focus and
        // modality decide which component receives it.
        case WayOut::escape: open.editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey)); break;
        case WayOut::dismissButton:
        {
            auto* dismiss = findInside<cmn::DismissButton>(open.dialog());
            // An ASSERT in a helper returns from the helper and not from the test, which goes on
            // and fails at its own wait.
            ASSERT_NE(dismiss, nullptr);
            open.mouse().click(centreInWindow(*dismiss));
            break;
        }
    }
}

const char* nameOf(WayOut way)
{
    switch (way)
    {
        case WayOut::cancelButton: return "Cancel";
        case WayOut::escape: return "Escape";
        case WayOut::dismissButton: return "Dismiss";
    }
    return "";
}

// Waits for the question and returns its content, or null with a recorded failure when time runs
// out. EXPECT is used because ASSERT needs a function returning void. The content lives inside the
// dialog, so the pointer must not be used once the dialog has closed.
cmn::AskUserAboutSaveChanges* waitForSaveChanges(EditorWithPresetCombo& open)
{
    cmn::AskUserAboutSaveChanges* content = nullptr;
    EXPECT_TRUE(pumpUntil([&] { return (content = shownContent<cmn::AskUserAboutSaveChanges>(open)) != nullptr; }));
    // Lets the new dialog settle for a moment, so that a click sent straight afterwards meets a
    // finished layout.
    pumpMessagesFor(20);
    return content;
}

// The same wait for the name dialog, with the same null result on a timeout and the same limit on
// how long the pointer is good.
cmn::AskUserAboutPresetName* waitForPresetName(EditorWithPresetCombo& open)
{
    cmn::AskUserAboutPresetName* content = nullptr;
    EXPECT_TRUE(pumpUntil([&] { return (content = shownContent<cmn::AskUserAboutPresetName>(open)) != nullptr; }));
    pumpMessagesFor(20);
    return content;
}

void click(EditorWithPresetCombo& open, juce::Component& button)
{
    open.mouse().click(centreInWindow(button));
}
}

TEST_F(PresetDialogs, SaveAsContentHasTheFourRectanglesAt400By180)
{
    cmn::AskUserAboutPresetName content("Lead(1)", [](const juce::String&) {});
    EXPECT_EQ(content.getWidth(), 400);
    EXPECT_EQ(content.getHeight(), 180);
    // Prompt and editor leave 10 on each side: 10 + 380 + 10 = 400. The buttons below span 86 to
    // 200 and 238 to 352.
    EXPECT_EQ(content.getPrompt().getBounds(), juce::Rectangle<int>(10, 29, 380, 30));
    EXPECT_EQ(content.getNameEditor().getBounds(), juce::Rectangle<int>(10, 74, 380, 30));
    EXPECT_EQ(content.getOkButton().getBounds(), juce::Rectangle<int>(86, 146, 114, 24));
    EXPECT_EQ(content.getCancelButton().getBounds(), juce::Rectangle<int>(238, 146, 114, 24));
    EXPECT_EQ(content.getPrompt().getText(), "Enter name of the preset:");
    EXPECT_EQ(content.getNameEditor().getText(), "Lead(1)");
    EXPECT_EQ(content.getOkButton().getButtonText(), "Ok");
    EXPECT_EQ(content.getCancelButton().getButtonText(), "Cancel");

    // Smaller than it should be, nothing gets a negative size.
    content.setSize(60, 40);
    for (auto* child : content.getChildren())
    {
        EXPECT_GE(child->getWidth(), 0);
        EXPECT_GE(child->getHeight(), 0);
    }
}

TEST_F(PresetDialogs, SaveChangesContentStacksItsButtonsUnderTheTextFrom84)
{
    // The two questions differ in length, so the height is checked as a function of the text and
    // not as one constant.
    for (const auto* question : { "Do you want to save changes?", "Do you want to save changes as a new preset?" })
    {
        SCOPED_TRACE(question);
        cmn::AskUserAboutSaveChanges content(question, [](Answer) {});

        juce::AttributedString text;
        text.append(question, cmn::Fonts::getStyleFont(cmn::Fonts::styleBold).withHeight(14.0f));
        juce::TextLayout layout;
        // Repeats the layout with the same font and width to learn the height to expect; 238 is
        // the width of 270 less a margin of 16 on each side.
        layout.createLayout(text, 238.0f);

        EXPECT_EQ(content.getWidth(), 270);
        // For a text 17 high this is 84 + 17 + 178 = 279. Cancel then sits at 279 - 16 - 28 = 235,
        // "Don't save" at 201 and "Okay" at 167, well under the text's end at 101.
        EXPECT_EQ(content.getHeight(), 3 * 28 + static_cast<int>(layout.getHeight()) + 178);
        EXPECT_EQ(content.getTextArea().getY(), 84.0f);
        EXPECT_EQ(content.getTextArea().getX(), 16.0f);
        auto& okay = content.getOkayButton();
        auto& dontSave = content.getDontSaveButton();
        auto& cancel = content.getCancelButton();
        EXPECT_EQ(okay.getButtonText(), "Okay");
        EXPECT_EQ(dontSave.getButtonText(), "Don't save");
        EXPECT_EQ(cancel.getButtonText(), "Cancel");
        EXPECT_EQ(cancel.getBounds(), juce::Rectangle<int>(16, content.getHeight() - 16 - 28, 238, 28));
        // 34 is a button's height of 28 plus a gap of 6.
        EXPECT_EQ(dontSave.getBounds(), cancel.getBounds().translated(0, -34));
        EXPECT_EQ(okay.getBounds(), dontSave.getBounds().translated(0, -34));
        EXPECT_GE(okay.getY() - 6.0f, content.getTextArea().getY() + layout.getHeight());
    }
}

// A dialog that was not named to its content (one that holds the content directly) still gets
// the close command from each of its buttons, and the answers follow.
TEST_F(PresetDialogs, ContentsCloseTheDialogThatHoldsThem)
{
    // Stands in for a dialog and records the command ids it is sent, so a test can tell that the
    // close command came exactly once.
    struct Holder : juce::Component
    {
        void handleCommandMessage(int id) override { commands.add(id); }
        juce::Array<int> commands;
    };

    std::vector<Answer> answers;
    std::vector<juce::String> names;
    for (int index = 0; index < 3; ++index)
    {
        Holder holder;
        // Declared after the holder, so the content is destroyed first and leaves its parent while
        // that still exists.
        auto content = std::make_unique<cmn::AskUserAboutSaveChanges>(
            "Do you want to save changes?", [&](Answer a) { answers.push_back(a); });
        holder.addAndMakeVisible(*content);
        // triggerClick() posts the click instead of running it, so neither the answer nor the
        // command exists until messages are pumped.
        content->getButton(index).triggerClick();
        pumpMessages();
        EXPECT_EQ(holder.commands, juce::Array<int>(cmn::PresetDialogContent::closeCommandId)) << index;
    }
    // The order also fixes the button indices: 0 is okay, 1 is don't save, 2 is cancel. Cancel is
    // reported as an answer here.
    EXPECT_EQ(answers, (std::vector<Answer> { Answer::okay, Answer::dontSave, Answer::cancel }));

    for (const bool ok : { true, false })
    {
        Holder holder;
        cmn::AskUserAboutPresetName content("Lead", [&](const juce::String& name) { names.push_back(name); });
        holder.addAndMakeVisible(content);
        content.getNameEditor().setText("Lead 2", false);
        (ok ? content.getOkButton() : content.getCancelButton()).triggerClick();
        pumpMessages();
        EXPECT_EQ(holder.commands, juce::Array<int>(cmn::PresetDialogContent::closeCommandId)) << ok;
    }
    // One name after two rounds: Ok passes on the edited text, while Cancel closes without calling
    // back.
    EXPECT_EQ(names, std::vector<juce::String> { "Lead 2" });
}

TEST_F(PresetDialogs, DialogsShowInsideTheEditor)
{
    EditorWithPresetCombo open(processor);
    choose(open, firstFactoryItem(open));
    makeChanges(open);

    // Item 1 is the default entry. With unsaved changes the request leads to the question and not
    // straight to a load.
    open.manager().selectPreset(1);
    auto* question = waitForSaveChanges(open);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(open.dialog()->getParentComponent(), open.editor.get());
    EXPECT_EQ(open.dialog()->getName(), "Preset has changes");
    EXPECT_TRUE(open.dialog()->isCurrentlyModal(false));
    saveScreenshot(*open.editor, "preset-has-changes");
    // A factory preset is not overwritten, so "Okay" leads on to asking for a new name.
    click(open, question->getOkayButton());

    auto* name = waitForPresetName(open);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(open.dialog()->getName(), "Save Preset As");
    saveScreenshot(*open.editor, "preset-save-as");
    click(open, name->getCancelButton());
    ASSERT_TRUE(pumpUntil([&] { return open.dialog() == nullptr; }));
}

// "Preset has changes" and what follows it, each case from a fresh preset folder.
TEST_F(PresetDialogs, FlowsFromPresetHasChanges)
{
    enum class Start
    {
        factory,
        user
    };
    // The check runs with the question already open and gives the answer itself. The target is
    // passed as a uid because item ids can shift when saving adds a preset to the list.
    struct Case
    {
        const char* name;
        Start start;
        bool targetIsCurrent;
        std::function<void(EditorWithPresetCombo&, ScopedPresetHome&, const juce::String& targetUid)> answerAndCheck;
    };

    const Case cases[] = {
        { "factory, Okay, Save As Ok: new file, then the target", Start::factory, false,
            [](EditorWithPresetCombo& open, ScopedPresetHome& home, const juce::String& targetUid) {
                // Read before answering, since loading the target replaces both the parameter's
                // value and the current name.
                const auto changedDrive = normalised(open.processor, "odrv_drive");
                const auto currentName = open.current().presetName;
                click(open, waitForSaveChanges(open)->getOkayButton());
                auto* name = waitForPresetName(open);
                ASSERT_NE(name, nullptr);
                // The suggestion adds a number to the current name: "Lead" would become "Lead(1)".
                EXPECT_EQ(name->getNameEditor().getText(), currentName + "(1)");
                click(open, name->getOkButton());
                ASSERT_TRUE(pumpUntil([&] { return open.processor.getCurrentPresetUid() == targetUid; }));
                const auto file = home.userFolder().getChildFile(currentName + "(1).ox_preset");
                ASSERT_TRUE(file.existsAsFile());
                EXPECT_NEAR(storedDrive(file), changedDrive, 1e-6);
                EXPECT_EQ(open.itemIdOf(currentName + "(1)") > 0, true);
            } },
        { "user, Okay: overwrites, then the target", Start::user, false,
            [](EditorWithPresetCombo& open, ScopedPresetHome& home, const juce::String& targetUid) {
                const auto changedDrive = normalised(open.processor, "odrv_drive");
                click(open, waitForSaveChanges(open)->getOkayButton());
                ASSERT_TRUE(pumpUntil([&] { return open.processor.getCurrentPresetUid() == targetUid; }));
                EXPECT_NEAR(storedDrive(home.userFolder().getChildFile("Mine.ox_preset")), changedDrive, 1e-6);
                // Exactly one file shows that the preset was overwritten in place and no numbered
                // copy was made.
                EXPECT_EQ(userFiles(home), juce::StringArray("Mine.ox_preset"));
            } },
        { "user, Okay, the save fails: no switch, error, * kept", Start::user, false,
            [](EditorWithPresetCombo& open, ScopedPresetHome& home, const juce::String&) {
                const auto uid = open.processor.getCurrentPresetUid();
                const auto before = home.userFolder().getChildFile("Mine.ox_preset").loadFileAsString();
                auto* question = waitForSaveChanges(open);
                juce::AlertWindow* alert = nullptr;
                {
                    // With files limited to 64 bytes the preset cannot be written. The limit is
                    // checked to be active, because otherwise the save would succeed and the wait
                    // for the alert would fail for an unrelated reason. It ends with the block,
                    // before the alert is closed.
                    ScopedFileSizeLimit full(64);
                    ASSERT_TRUE(full.isActive());
                    click(open, question->getOkayButton());
                    ASSERT_TRUE(pumpUntil([&] { return (alert = findAlertWindow("Write error!")) != nullptr; }));
                }
                closeAlert(*alert);
                // A switch that wrongly went ahead would come after the alert, so it is given time
                // to happen before the uid is compared.
                pumpMessagesFor(100);
                EXPECT_EQ(open.processor.getCurrentPresetUid(), uid);
                EXPECT_TRUE(open.combo->isModifiedMarkShown());
                // The earlier contents must survive in full: a failed save may not leave a
                // shortened preset behind.
                EXPECT_EQ(home.userFolder().getChildFile("Mine.ox_preset").loadFileAsString(), before);
                EXPECT_EQ(open.dialog(), nullptr);
            } },
        { "factory, Okay, Save As fails: no switch, error, * kept", Start::factory, false,
            [](EditorWithPresetCombo& open, ScopedPresetHome& home, const juce::String&) {
                const auto uid = open.processor.getCurrentPresetUid();
                click(open, waitForSaveChanges(open)->getOkayButton());
                auto* name = waitForPresetName(open);
                juce::AlertWindow* alert = nullptr;
                {
                    ScopedFileSizeLimit full(64);
                    click(open, name->getOkButton());
                    ASSERT_TRUE(pumpUntil([&] { return (alert = findAlertWindow("Write error!")) != nullptr; }));
                }
                closeAlert(*alert);
                pumpMessagesFor(100);
                EXPECT_EQ(open.processor.getCurrentPresetUid(), uid);
                EXPECT_TRUE(open.combo->isModifiedMarkShown());
                // No file at all may remain, not even a partly written one under the new name.
                EXPECT_TRUE(userFiles(home).isEmpty());
            } },
        { "Don't save on the current preset reloads it", Start::user, true,
            [](EditorWithPresetCombo& open, ScopedPresetHome&, const juce::String& targetUid) {
                click(open, waitForSaveChanges(open)->getDontSaveButton());
                // The uid is the same before and after a reload, so it cannot serve as the signal;
                // the star going away can.
                ASSERT_TRUE(pumpUntil([&] { return ! open.combo->isModifiedMarkShown(); }));
                EXPECT_EQ(open.processor.getCurrentPresetUid(), targetUid);
                // The value must be back to what the file holds, which shows that the preset was
                // read again and not just marked as unchanged.
                EXPECT_NEAR(normalised(open.processor, "odrv_drive"), storedDrive(open.current().presetFile), 1e-6);
            } },
        { "Don't save on another preset loads it and drops the changes", Start::factory, false,
            [](EditorWithPresetCombo& open, ScopedPresetHome& home, const juce::String& targetUid) {
                click(open, waitForSaveChanges(open)->getDontSaveButton());
                ASSERT_TRUE(pumpUntil([&] { return open.processor.getCurrentPresetUid() == targetUid; }));
                EXPECT_FALSE(open.combo->isModifiedMarkShown());
                EXPECT_TRUE(userFiles(home).isEmpty());
            } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Shadows the fixture's home and processor, so files saved by one case cannot change the
        // names or item ids that the next one sees.
        ScopedPresetHome caseHome;
        ObsidianoxProcessor caseProcessor;
        EditorWithPresetCombo open(caseProcessor);
        if (c.start == Start::factory)
            choose(open, firstFactoryItem(open));
        else
            makeUserPresetCurrent(open, "Mine");
        // Taken before the request, to prove below that the question alone does not switch
        // presets.
        const auto startUid = caseProcessor.getCurrentPresetUid();
        makeChanges(open);

        // The target: the current preset itself, or the default entry.
        const int target = c.targetIsCurrent ? open.current().itemId : 1;
        cmn::PluginPresetManager::PresetInfo targetInfo;
        // Turned into a uid now, while the item id is still known to match the list.
        ASSERT_TRUE(open.manager().findPresetByItemId(target, targetInfo));
        open.manager().selectPreset(target);
        ASSERT_NE(waitForSaveChanges(open), nullptr);
        // Nothing is loaded while the question is open.
        EXPECT_EQ(caseProcessor.getCurrentPresetUid(), startUid);
        c.answerAndCheck(open, caseHome, targetInfo.uid);
        pumpMessages();
    }
}

TEST_F(PresetDialogs, WaysOutOfEitherDialogChangeNothing)
{
    // Two dialogs times three ways out gives six cases, each starting from a factory preset so
    // that "Okay" leads to the name dialog.
    for (const bool fromSaveAs : { false, true })
        for (const auto way : { WayOut::cancelButton, WayOut::escape, WayOut::dismissButton })
        {
            SCOPED_TRACE(juce::String(fromSaveAs ? "Save Preset As, " : "Preset has changes, ") + nameOf(way));
            ScopedPresetHome caseHome;
            ObsidianoxProcessor caseProcessor;
            EditorWithPresetCombo open(caseProcessor);
            choose(open, firstFactoryItem(open));
            const auto uid = caseProcessor.getCurrentPresetUid();
            makeChanges(open);
            const auto changedDrive = normalised(caseProcessor, "odrv_drive");

            open.manager().selectPreset(1);
            auto* question = waitForSaveChanges(open);
            ASSERT_NE(question, nullptr);
            if (fromSaveAs)
            {
                click(open, question->getOkayButton());
                auto* name = waitForPresetName(open);
                ASSERT_NE(name, nullptr);
                leave(open, way, name->getCancelButton());
            }
            else
            {
                leave(open, way, question->getCancelButton());
            }
            ASSERT_TRUE(pumpUntil([&] { return open.dialog() == nullptr; }));
            // Pumps on after the dialog has gone, to catch a second dialog or a late load that a
            // mistaken answer would set off.
            pumpMessagesFor(100);
            EXPECT_EQ(open.dialog(), nullptr);
            EXPECT_EQ(caseProcessor.getCurrentPresetUid(), uid);
            // Compared exactly and not within a tolerance: leaving a dialog must not write the
            // parameter at all.
            EXPECT_EQ(normalised(caseProcessor, "odrv_drive"), changedDrive);
            EXPECT_TRUE(open.combo->isModifiedMarkShown());
            EXPECT_TRUE(userFiles(caseHome).isEmpty());
        }
}

TEST_F(PresetDialogs, EscapeDoesNotCloseTheDeleteQuestion)
{
    EditorWithPresetCombo open(processor);
    makeUserPresetCurrent(open, "Mine");
    open.manager().deleteCurrentPreset();
    ASSERT_TRUE(pumpUntil([&] { return open.dialog() != nullptr; }));
    auto* box = open.dialog();
    saveScreenshot(*open.editor, "preset-delete-question");
    // Escape counts as cancel in the two dialogs above, but here the same dialog must still be
    // open afterwards.
    open.editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    pumpMessagesFor(100);
    EXPECT_EQ(open.dialog(), box);

    // "Okay" deletes: the file goes and the neighbour loads.
    auto* okay = findInside<juce::TextButton>(box);
    ASSERT_NE(okay, nullptr);
    ASSERT_EQ(okay->getButtonText(), "Okay");
    click(open, *okay);
    ASSERT_TRUE(pumpUntil([&] { return ! home.userFolder().getChildFile("Mine.ox_preset").exists(); }));
    ASSERT_TRUE(pumpUntil([&] { return open.dialog() == nullptr; }));
    EXPECT_NE(open.combo->getText(), "Mine");
}

TEST_F(PresetDialogs, AMessageAndTheQuestionAfterItAreShownOneAfterTheOther)
{
    EditorWithPresetCombo open(processor);
    choose(open, firstFactoryItem(open));
    makeChanges(open);

    const auto drops = home.folder.getChildFile("drops");
    const auto damaged = drops.getChildFile("damaged.ox_preset");
    drops.createDirectory();
    // Text that is not XML, so the import has to refuse this file while still taking the good one
    // next to it.
    damaged.replaceWithText("not a preset");
    const auto good = writePreset(drops.getChildFile("good.ox_preset"), { { "preset_name", "Dropped" } });

    // The refusal comes first, then the import selects the new preset, which asks about the
    // changes: the question waits behind the message.
    const auto refused = open.manager().importPresetFiles({ damaged.getFullPathName(), good.getFullPathName() });
    EXPECT_EQ(refused, juce::StringArray(damaged.getFullPathName()));
    ASSERT_NE(open.dialog(), nullptr);
    EXPECT_EQ(shownContent<cmn::AskUserAboutSaveChanges>(open), nullptr);
    // The question is queued, not dropped: it counts as one waiting dialog until the message is
    // closed.
    EXPECT_EQ(open.dialogs().getNumWaiting(), 1);
    saveScreenshot(*open.editor, "preset-import-refused");

    auto* okay = findInside<juce::TextButton>(open.dialog());
    ASSERT_NE(okay, nullptr);
    click(open, *okay);
    auto* question = waitForSaveChanges(open);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(open.dialogs().getNumWaiting(), 0);

    click(open, question->getDontSaveButton());
    // The box shows the name stored inside the preset, "Dropped", and not the file's name, "good".
    ASSERT_TRUE(pumpUntil([&] { return open.combo->getText() == "Dropped"; }));
}

TEST_F(PresetDialogs, DialogsOfTwoEditorsAreIndependent)
{
    ObsidianoxProcessor otherProcessor;
    EditorWithPresetCombo a(processor, { 0, 0 });
    // Side by side: the rack is taller than half the screen.
    EditorWithPresetCombo b(otherProcessor, { 960, 0 });
    a.useEditorDialogs();
    b.useEditorDialogs();
    // B asks first; A's question then lies over it in the modal order, as a user clicking in A
    // after B would see it.
    for (auto* open : { &b, &a })
    {
        choose(*open, firstFactoryItem(*open));
        makeChanges(*open);
        open->manager().selectPreset(1);
        ASSERT_NE(waitForSaveChanges(*open), nullptr);
    }
    // Kept so that later checks can tell that this very dialog is still open and was not replaced
    // by a new one.
    auto* dialogB = b.dialog();

    // A's answer is A's: B's question stays and B keeps its changes.
    click(a, shownContent<cmn::AskUserAboutSaveChanges>(a)->getDontSaveButton());
    ASSERT_TRUE(pumpUntil([&] { return a.processor.getCurrentPresetUid() == cmn::defaultPresetUid; }));
    pumpMessagesFor(100);
    EXPECT_EQ(b.dialog(), dialogB);
    EXPECT_TRUE(dialogB->isCurrentlyModal(false));
    EXPECT_TRUE(b.combo->isModifiedMarkShown());

    // Closing editor A while B's dialog is open leaves it too.
    a.combo.reset();
    a.editor.reset();
    pumpMessagesFor(100);
    EXPECT_EQ(b.dialog(), dialogB);
    // B's question must still work after the other editor has gone, and cancelling it keeps B's
    // changes.
    click(b, shownContent<cmn::AskUserAboutSaveChanges>(b)->getCancelButton());
    ASSERT_TRUE(pumpUntil([&] { return b.dialog() == nullptr; }));
    EXPECT_TRUE(b.combo->isModifiedMarkShown());
}
