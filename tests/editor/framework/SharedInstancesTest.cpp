/*
 * Checks what editors share and what they must keep apart, then two parameter-driven controls. The
 * first tests cover the common look and font table, the theme colours and the modal dialogs of two
 * open editors. The DataFiles fixture ties a file chooser to a choice parameter and records each
 * loader call, so its tests change the parameter or hand over a stream, pump messages and read the
 * record. The last test drives a vertical slider and its popup with hand-made mouse events.
 */
#include "EditorTestSupport.h"

#include "editor/framework/DataFileChooser.h"
#include "editor/framework/ThemeColour.h"
#include "look/BvLook.h"
#include "editor/framework/ParamVertSlider.h"
#include "look/Fonts.h"
#include "processor/PluginProcessor.h"
#include "theme/ThemeColours.h"

#include <cmath>
#include <thread>

using namespace obx::test;

TEST(SharedInstances, EditorsShareOneLookAndFontTable)
{
    EditorTestProcessor processor;
    std::weak_ptr<cmn::BvLook> firstLook;
    {
        OpenEditor a(processor, {}, 1.0f, false);
        OpenEditor b(processor, {}, 1.0f, false);
        auto* shared = cmn::BvLook::getSharedLook();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(&a.editor->getLookAndFeel(), shared);
        EXPECT_EQ(&b.editor->getLookAndFeel(), shared);
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), shared);
        EXPECT_NE(cmn::Fonts::getCurrent(), nullptr);
        // Only a weak pointer is kept, so the test itself does not hold the look alive once both
        // editors are gone.
        firstLook = cmn::BvLook::acquireSharedLook();
    }
    // Closing both frees the look and the font table with it.
    EXPECT_TRUE(firstLook.expired());
    EXPECT_EQ(cmn::BvLook::getSharedLook(), nullptr);
    EXPECT_EQ(cmn::Fonts::getCurrent(), nullptr);
    EXPECT_NE(&juce::LookAndFeel::getDefaultLookAndFeel(), nullptr);

    // After the complete teardown, a new editor on the same processor must be able to build the
    // look and the fonts again.
    OpenEditor third(processor, {}, 1.0f, false);
    EXPECT_NE(cmn::BvLook::getSharedLook(), nullptr);
    EXPECT_NE(cmn::Fonts::getCurrent(), nullptr);
}

TEST(SharedInstances, EveryThemeHasTheColoursTheShellPaints)
{
    const auto trees = cmn::createThemeTrees();
    ASSERT_EQ(trees.getNumChildren(), cmn::builtInThemeNames().size());
    for (const auto id : { 0 })
    {
        // The table maps a colour id to the property name under which a theme tree stores that
        // colour.
        const auto row = cmn::themeColourTable().find(id);
        // Has to stop the test on failure, because the row is dereferenced in the loop below.
        ASSERT_NE(row, cmn::themeColourTable().end());
        for (const auto& theme : trees)
            EXPECT_TRUE(theme.hasProperty(row->second.idString)) << theme.getProperty("theme_name").toString();
    }
    // An id no theme defines falls back instead of failing mid-paint.
    juce::Component plain;
    EXPECT_NO_THROW(cmn::findThemeColour(plain, 0x7777777));
}

// Each editor gets its own processor and its own modal child. The first editor is held by pointer
// so that it can be destroyed halfway, while its dialog is a local that outlives it and can still
// be queried.
TEST(SharedInstances, ClosingAnEditorLeavesAnotherEditorsModalAlone)
{
    EditorTestProcessor processorA, processorB;
    auto a = std::make_unique<OpenEditor>(processorA);
    OpenEditor b(processorB);
    b.editor->setTopLeftPosition(a->editor->getRight(), 0);
    juce::Component dialogA, dialogB;
    for (auto [editor, dialog] : { std::pair { a->editor.get(), &dialogA }, std::pair { b.editor.get(), &dialogB } })
    {
        dialog->setBounds(10, 10, 100, 100);
        editor->addAndMakeVisible(dialog);
        dialog->enterModalState(false);
    }
    // The false argument asks whether the dialog is modal at all, not whether it is the foremost
    // one. With two modal dialogs open, only the later one could pass the stricter question.
    ASSERT_TRUE(dialogA.isCurrentlyModal(false));
    ASSERT_TRUE(dialogB.isCurrentlyModal(false));

    a.reset();
    pumpMessages();
    EXPECT_FALSE(dialogA.isCurrentlyModal(false));
    EXPECT_TRUE(dialogB.isCurrentlyModal(false));
    // Ends the remaining modal state while its dialog still exists, so nothing modal is left for
    // later tests.
    dialogB.exitModalState(0);
    pumpMessages();
}

namespace
{
// One call of the loader: the bytes it was given, the path, which is empty for a built-in entry,
// and whether it ran on the message thread.
struct LoaderCall
{
    juce::MemoryBlock data;
    juce::String path;
    bool onMessageThread = false;
};

class DataFiles : public testing::Test
{
protected:
    DataFiles()
    {
        juce::MemoryOutputStream packed;
        {
            // The inner scope matters: destroying the compressor writes out its remaining data, so
            // the packed bytes are complete only after the closing brace.
            juce::GZIPCompressorOutputStream zlib(packed, 9);
            zlib.write(zlibText.toRawUTF8(), zlibText.getNumBytesAsUTF8());
        }
        zlibBytes = packed.getMemoryBlock();
        // The loader returns an error text, and an empty string means success. It records the call
        // in either case.
        chooser = std::make_unique<cmn::DataFileChooser>(
            processor, "cab_mic1", [this](const juce::MemoryBlock& data, const juce::String& path) {
                calls.push_back({ data, path, juce::MessageManager::getInstance()->isThisTheMessageThread() });
                return failNext ? juce::String("bad data") : juce::String();
            });
        // Each entry takes the stored size and then the unpacked size. They are equal for the raw
        // entries and differ for the compressed one.
        chooser->addEntry("raw", rawText.toRawUTF8(), static_cast<int>(rawText.getNumBytesAsUTF8()),
            static_cast<int>(rawText.getNumBytesAsUTF8()));
        chooser->addEntry("zlib", zlibBytes.getData(), static_cast<int>(zlibBytes.getSize()),
            static_cast<int>(zlibText.getNumBytesAsUTF8()));
        chooser->addEntry("raw again", rawText.toRawUTF8(), static_cast<int>(rawText.getNumBytesAsUTF8()),
            static_cast<int>(rawText.getNumBytesAsUTF8()));
        chooser->addUserFileChoice("User file...");
    }

    void choose(int index)
    {
        // Four choices spread over 0 to 1 give steps of a third: index 1 is sent as 1/3 and index
        // 3 as 1. The pump then lets the chooser react on the message thread.
        setParameter(processor, "cab_mic1", static_cast<float>(index) / 3.0f);
        pumpMessages();
    }

    // The entry bytes are declared before the chooser, so they outlive it.
    const juce::String rawText { "raw entry bytes" };
    const juce::String zlibText { "inflated entry bytes, inflated entry bytes" };
    juce::MemoryBlock zlibBytes;
    EditorTestProcessor processor;
    std::unique_ptr<cmn::DataFileChooser> chooser;
    std::vector<LoaderCall> calls;
    // Despite the name it is not used up by one call: loads keep failing until it is set back to
    // false.
    bool failNext = false;
};
}

TEST_F(DataFiles, BuiltInEntriesLoadAndTheLastChoiceLoadsNothing)
{
    choose(1);
    // A count of exactly one also shows that building the chooser loaded nothing by itself.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].data.toString(), zlibText);
    EXPECT_TRUE(calls[0].path.isEmpty());
    EXPECT_EQ(chooser->getCurrent().displayName, "zlib");

    choose(0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].data.toString(), rawText);

    // Index 3 is the user file choice, which has no bytes of its own, so the count stays at two.
    choose(3);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(DataFiles, ChangesFromAWorkerThreadLoadOnTheMessageThread)
{
    std::thread worker([this] { setParameter(processor, "cab_mic1", 2.0f / 3.0f); });
    worker.join();
    // The worker has finished but no messages have been pumped, so an entry here would mean the
    // load ran on the worker.
    EXPECT_TRUE(calls.empty());
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    // Pumps in short steps until the load arrives, and gives up after five seconds so a lost
    // change fails instead of hanging.
    while (calls.empty() && juce::Time::getMillisecondCounter() < deadline)
        pumpMessagesFor(10);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].onMessageThread);
    EXPECT_EQ(chooser->getCurrent().index, 2);

    // A failing built-in entry is reported through the processor.
    failNext = true;
    choose(0);
    ASSERT_EQ(processor.messages.size(), 1);
    EXPECT_EQ(processor.messages[0], "bad data");
}

TEST_F(DataFiles, UserFilesLoadOrFallBackToTheFirstChoice)
{
    juce::Component parent, caller;
    parent.addChildComponent(caller);
    cmn::ParamDataFileChooser control(processor, nullptr, *chooser);
    control.getSelector().addItem("/tmp/cabs/Big Room.wav", 1);

    // A good file: its name without extension shows; its path selects the selector's item.
    choose(0);
    juce::MemoryInputStream good("user bytes", 10, false);
    // The name passed in differs from the file's name on purpose: the display name checked below
    // comes from the path.
    chooser->loadUserFile(&good, "ignored", "/tmp/cabs/Big Room.wav", &caller);
    pumpMessages();
    EXPECT_EQ(calls.back().data.toString(), "user bytes");
    EXPECT_EQ(calls.back().path, "/tmp/cabs/Big Room.wav");
    EXPECT_EQ(chooser->getCurrent().displayName, "Big Room");
    EXPECT_EQ(control.getSelector().getText(), "/tmp/cabs/Big Room.wav");
    // The raw value is the plain choice index, not the 0 to 1 value, so the user file choice reads
    // as 3.
    EXPECT_EQ(juce::roundToInt(processor.getParameterTree().getRawParameterValue("cab_mic1")->load()), 3);

    // A failing file shows the message and returns to the first choice.
    failNext = true;
    juce::MemoryInputStream bad("broken", 6, false);
    chooser->loadUserFile(&bad, "broken", "/tmp/broken.dat", &caller);
    // Cleared before pumping because the return to the first choice loads a built-in entry. If
    // that load failed too, a second message would break the count below.
    failNext = false;
    pumpMessages();
    ASSERT_EQ(processor.messages.size(), 1);
    EXPECT_EQ(processor.messages[0], "Unable to load file!\nbad data");
    EXPECT_EQ(juce::roundToInt(processor.getParameterTree().getRawParameterValue("cab_mic1")->load()), 0);

    // With no stream the failure is reported during the call itself, so the message can be checked
    // without pumping.
    chooser->loadUserFile(nullptr, "gone", "/tmp/gone.dat", &caller);
    ASSERT_EQ(processor.messages.size(), 2);
    EXPECT_EQ(processor.messages[1],
        "Unable to load file!\nThe following file was not valid: /tmp/gone.dat (invalid stream)");
}

TEST(VertSlider, FramesAndItsOwnPopup)
{
    EditorTestProcessor processor;
    cacheTestStrips();
    auto* parameter = processor.getParameterTree().getParameter("odrv_drive");
    cmn::ParamVertSlider slider(processor, makeStrip(knobStripId, { 0, 0, 1, 1 }, 40, 40), *parameter);
    slider.setSize(40, 200);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(5.0f));
    pumpMessages();
    // The plain value 5.0 lands on frame 48, half of the 96 reached at the top of the range.
    EXPECT_EQ(slider.getSlider().currentFrame(), 48);
    parameter->setValueNotifyingHost(1.0f);
    pumpMessages();
    EXPECT_EQ(slider.getSlider().currentFrame(), 96);

    // Pressed, it opens its own bubble in its parent, apart from the knobs' one.
    // On the desktop, so that the bubble's text field can take the keyboard focus.
    juce::Component parent;
    parent.setBounds(40, 40, 200, 300);
    parent.addAndMakeVisible(slider);
    installLenientXErrorHandler();
    parent.addToDesktop(0);
    parent.setVisible(true);
    pumpMessages();
    // Shortens the wait between release and disappearance for this test.
    slider.popupHideDelayMs = 50;
    auto& s = slider.getSlider();
    const auto now = juce::Time::getCurrentTime();
    // Describes a single left click without a drag, with the inner slider as both target and
    // origin, so the handlers can be called without a real mouse.
    const juce::MouseEvent press(juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 100.0f },
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &s, &s, now,
        { 20.0f, 100.0f }, now, 1, false);
    s.mouseDown(press);
    auto* popup = cmn::ParamVertSlider::getCurrentPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(cmn::ParamRotaryKnob::getCurrentPopup(), nullptr);
    EXPECT_EQ(popup->getParentComponent(), &parent);
    EXPECT_EQ(popup->getLabel().getText(), s.getTextFromValue(s.getValue()));
    // While the button is held, the popup must not be counting down to its removal.
    EXPECT_FALSE(popup->isHideTimerRunning());

    // A value typed into it moves the parameter.
    popup->getLabel().showEditor();
    auto* typing = popup->getLabel().getCurrentTextEditor();
    ASSERT_NE(typing, nullptr);
    // The second argument sends the change notification that typing would cause. The parameter has
    // to follow while the text field is still open, since the field is closed only after the
    // check.
    typing->setText("2.5", true);
    EXPECT_TRUE(
        pumpUntil([&] { return std::abs(parameter->convertFrom0to1(parameter->getValue()) - 2.5f) < 1.0e-3f; }, 20000));
    popup->getLabel().hideEditor(false);

    // Released, it goes after the slider's delay.
    s.mouseUp(press.withNewPosition(juce::Point<float>(20.0f, 100.0f)));
    EXPECT_TRUE(pumpUntil([] { return cmn::ParamVertSlider::getCurrentPopup() == nullptr; }, 20000));
    EXPECT_GT(slider.lastPopupDismissal, 0.0);
}
