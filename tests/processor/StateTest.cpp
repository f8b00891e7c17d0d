/*
 * Checks how the processor's state is saved to a binary block holding an XML document and restored
 * from one. Blocks come either from a live processor or from handwritten XML, go in through
 * restore, and are judged by the parameters, view fields, A/B slots and undo history that result.
 * View scale and view mode are also kept in a settings document shared between processors, so what
 * one test writes there can reach the next. The last test covers the attribute form, in which one
 * XML element holds the parameters as attributes.
 */
#include <gtest/gtest.h>

#include "processor/ObsidianoxProcessor.h"
#include "state/PresetFiles.h"
#include "state/SettingsFile.h"
#include "support/MessagePump.h"
#include "ProductSupport.h"
#include "TestProduct.h"

namespace
{
juce::MemoryBlock saveState(cmn::PluginProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Malformed text fails the expectation but still returns an empty block, so the test carries on
// without dereferencing null.
juce::MemoryBlock binaryOf(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML(xmlText);
    EXPECT_NE(xml, nullptr) << xmlText;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

void restore(cmn::PluginProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// The processor still processes and reports every parameter within range.
void expectWorking(cmn::PluginProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        // A NaN fails here too, since both comparisons are false for it.
        EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << parameter->getName(50);
    }
    // This prepares the processor anew and wants some octave band to differ from the input by more
    // than 6 dB, so a chain left merely passing audio through would fail.
    obx::test::expectProcessesAudio(processor, 44100.0, 256);
}
}

TEST(StateDocument, RoundTripsByteForByteThroughAFreshInstance)
{
    ObsidianoxProcessor original;
    obx::test::setParameter(original, "amp_gain", 0.73f);
    obx::test::setParameter(original, "cab_mic2", 1.0f);
    obx::test::pumpMessages();
    // Edits on both sides of the switch give each slot changes of its own, so a restore that mixed
    // the slots up would show.
    original.switchABStates("b_state");
    obx::test::setParameter(original, "in_mode", 0.0f);
    obx::test::setParameter(original, "reverb_time", 0.2f);
    original.setCurrentPresetUid(cmn::makePresetUid("/presets/Lead.ox_preset"));
    original.setViewMode(0);
    original.setViewScale(1.25f);
    original.setEditorSize(1200, 1300);
    original.setControlPanelPosition(0.3f, 0.7f);
    original.showMode = 2;
    obx::test::pumpMessages();
    const auto saved = saveState(original);

    ObsidianoxProcessor copy;
    // Runs whatever the constructor posted now, so that it cannot land on top of the restored
    // values.
    obx::test::pumpMessages();
    restore(copy, saved);
    obx::test::pumpMessages();

    // Comparing whole blocks also covers what has no check of its own below, such as reverb_time
    // and ctrl.y, and makes attribute order and number formatting count.
    EXPECT_EQ(saveState(copy), saved);
    EXPECT_EQ(copy.getActiveABIndex(), 1);
    EXPECT_EQ(copy.getCurrentPresetUid(), original.getCurrentPresetUid());
    EXPECT_EQ(copy.getViewMode(), 0);
    EXPECT_FLOAT_EQ(copy.getViewScale(), 1.25f);
    EXPECT_EQ(copy.getEditorWidth(), 1200);
    EXPECT_EQ(copy.getEditorHeight(), 1300);
    EXPECT_FLOAT_EQ(copy.getControlPanelX(), 0.3f);
    EXPECT_EQ(copy.showMode.load(), 2);
    EXPECT_FLOAT_EQ(obx::test::parameterValue(copy, "amp_gain"), obx::test::parameterValue(original, "amp_gain"));
    // The slots carry different tag names here, which shows that they came back in order and were
    // not swapped.
    EXPECT_EQ(copy.copySlot(0)->getTagName(), "ab_state");
    EXPECT_EQ(copy.copySlot(1)->getTagName(), "Brevane-Obsidianox");
    EXPECT_FALSE(copy.canUndo());
}

TEST(StateDocument, DocumentLayout)
{
    obx::test::TestProduct processor;
    obx::test::pumpMessages();
    // Both temporary blocks live until the end of the full expression, so the data pointer stays
    // valid while it is parsed. Size and data come from two separate saves, which must therefore
    // be identical.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(
        saveState(processor).getData(), static_cast<int>(saveState(processor).getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "state");
    ASSERT_EQ(xml->getNumChildElements(), 4);
    EXPECT_EQ(xml->getChildElement(0)->getTagName(), "params");
    EXPECT_EQ(xml->getChildElement(0)->getNumChildElements(), 54);
    const auto* other = xml->getChildElement(1);
    EXPECT_EQ(other->getTagName(), "otherState");
    // Order counts as well as presence. editor_show_mode is not among them, as this document comes
    // from TestProduct; the EditorShowMode test finds it in one saved by ObsidianoxProcessor.
    const char* attributes[]
        = { "preset_uid", "wnd.x", "wnd.y", "ctrl.x", "ctrl.y", "view_mode", "view_scale", "b_state" };
    ASSERT_EQ(other->getNumAttributes(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(other->getAttributeName(i), attributes[i]);
    EXPECT_EQ(other->getStringAttribute("preset_uid"), cmn::defaultPresetUid);
    // wnd.x holds the editor's width, and -1 says that no size has been set.
    EXPECT_EQ(other->getStringAttribute("wnd.x"), "-1");
    EXPECT_EQ(xml->getChildElement(2)->getTagName(), "Brevane-Obsidianox");
    EXPECT_EQ(xml->getChildElement(3)->getStringAttribute("uid"), cmn::defaultPresetUid);
}

TEST(StateDocument, UnreadableOrForeignDataLeavesTheProcessorAsItWas)
{
    ObsidianoxProcessor processor;
    obx::test::setParameter(processor, "amp_gain", 0.9f);
    const auto valid = saveState(processor);
    // The saved document says 0.9 and the live value is now 0.2, so the outcome shows what each
    // blob did: 0.2 means it was refused, 0.9 that it was read as the saved document, and anything
    // else is a failure.
    obx::test::setParameter(processor, "amp_gain", 0.2f);

    std::vector<juce::MemoryBlock> blobs;
    blobs.emplace_back();
    blobs.emplace_back(valid.getData(), valid.getSize() / 2);
    // The binary form starts with eight bytes of header, so nine bytes leave a single character of
    // text.
    blobs.emplace_back(valid.getData(), 9);
    blobs.emplace_back(std::string(500, '\xff').data(), 500);
    // Tag names are case-sensitive, so State is a foreign document. If its 9 were applied, the
    // gain would be neither 0.2 nor 0.9.
    blobs.push_back(binaryOf("<State><params><PARAM id=\"amp_gain\" value=\"9\"/></params></State>"));
    blobs.push_back(binaryOf("<preset amp_gain=\"1.0\"/>"));
    auto lying = valid;
    // Bytes 4 to 7 hold the text length, low byte first. With the first and last set to 0x7f it is
    // at least 0x7f00007f, over two thousand million, yet still positive as a signed int.
    lying[4] = static_cast<char>(0x7f); // claims a far longer text than there is
    lying[7] = static_cast<char>(0x7f);
    blobs.push_back(lying);

    for (const auto& blob : blobs)
    {
        restore(processor, blob);
        // A null pointer with a nonzero size must be turned away before anything is read through
        // it.
        processor.setStateInformation(nullptr, 10);
        if (obx::test::parameterValue(processor, "amp_gain") != 0.2f)
        {
            // A truncated blob may still parse as a shorter document; it must then be the saved one.
            EXPECT_FLOAT_EQ(obx::test::parameterValue(processor, "amp_gain"), 0.9f);
            // Puts the live value back so that the next blob is judged from the same start.
            obx::test::setParameter(processor, "amp_gain", 0.2f);
        }
    }
    expectWorking(processor);
}

TEST(StateDocument, HostileValuesAreSkippedOrClamped)
{
    ObsidianoxProcessor processor;
    obx::test::setParameter(processor, "amp_gain", 0.4f);
    const auto document = binaryOf("<state><params>"
                                   "<PARAM id=\"amp_gain\" value=\"nan\"/><PARAM id=\"amp_bass\" value=\"inf\"/>"
                                   "<PARAM id=\"amp_treble\" value=\"1e30\"/><PARAM id=\"amp_middle\" value=\"-7\"/>"
                                   "<PARAM id=\"no_such\" value=\"1\"/><PARAM value=\"1\"/><PARAM id=\"amp_presence\"/>"
                                   "</params>"
                                   "<otherState wnd.x=\"99999\" wnd.y=\"50\" view_mode=\"7\" view_scale=\"1e9\" "
                                   "ctrl.x=\"nan\" editor_show_mode=\"9\"/>"
                                   "<ab_state amp_gain=\"nan\" amp_level=\"5\" amp_master=\"-inf\"/>"
                                   "<ab_state/>"
                                   "</state>");
    restore(processor, document);

    // Values that are not finite are skipped, so amp_gain keeps the 0.4 set above and amp_bass its
    // initial 0.5. Finite ones are clamped to 0..1: 1e30 becomes 1 and -7 becomes 0.
    EXPECT_FLOAT_EQ(obx::test::parameterValue(processor, "amp_gain"), 0.4f);
    EXPECT_FLOAT_EQ(obx::test::parameterValue(processor, "amp_bass"), 0.5f);
    EXPECT_FLOAT_EQ(obx::test::parameterValue(processor, "amp_treble"), 1.0f);
    EXPECT_FLOAT_EQ(obx::test::parameterValue(processor, "amp_middle"), 0.0f);
    EXPECT_EQ(processor.getEditorWidth(), cmn::PluginProcessor::maxEditorSize);
    EXPECT_EQ(processor.getEditorHeight(), cmn::PluginProcessor::minEditorSize);
    EXPECT_EQ(processor.getViewMode(), cmn::PluginProcessor::maxViewMode);
    EXPECT_FLOAT_EQ(processor.getViewScale(), cmn::PluginProcessor::maxViewScale);
    EXPECT_FLOAT_EQ(processor.getControlPanelX(), 0.5f);
    // Unlike view_mode, where 7 is cut to the maximum, a show mode of 9 falls back to 0.
    EXPECT_EQ(processor.showMode.load(), 0);

    // Slot values that are no number keep the live value; others are clamped.
    processor.readParametersFromXml(*processor.copySlot(0));
    EXPECT_FLOAT_EQ(obx::test::parameterValue(processor, "amp_gain"), 0.4f);
    EXPECT_FLOAT_EQ(obx::test::parameterValue(processor, "amp_level"), 1.0f);
    // -inf counts as no number, not as a very low one: clamping would give 0, but the live 0.5
    // stays.
    EXPECT_FLOAT_EQ(obx::test::parameterValue(processor, "amp_master"), 0.5f);

    restore(processor,
        binaryOf(
            "<state><params/><otherState wnd.x=\"-1\" wnd.y=\"700\" view_mode=\"-3\" view_scale=\"-2\"/></state>"));
    // Width and height stand or fall together: with a width of -1, the height of 700 beside it is
    // dropped too.
    EXPECT_EQ(processor.getEditorWidth(), -1);
    EXPECT_EQ(processor.getEditorHeight(), -1);
    EXPECT_EQ(processor.getViewMode(), 0);
    // Only the sign matters here: a scale of -2 must not survive as zero or less.
    EXPECT_GT(processor.getViewScale(), 0.0f);
    expectWorking(processor);
}

TEST(StateDocument, MissingViewFieldsComeFromTheSettingsDocument)
{
    obx::test::TestProduct processor;
    processor.setViewMode(1);
    auto settings = cmn::SettingsFile::getSharedInstance();
    settings->setProperty("view_scale", 1.5);
    // Has to come after setViewMode(1), which writes the same property. The live mode is then 1
    // and the stored one 0, so a 0 below can only come from the settings.
    settings->setProperty("view_mode", 0);

    restore(processor, binaryOf("<state><params/><otherState/></state>"));
    EXPECT_FLOAT_EQ(processor.getViewScale(), 1.5f);
    EXPECT_EQ(processor.getViewMode(), 0);
    EXPECT_EQ(processor.getEditorWidth(), -1);
    EXPECT_EQ(processor.getCurrentPresetUid(), "");

    // A scale within 0.1 % of the current one changes neither the processor nor the settings.
    restore(processor, binaryOf("<state><params/><otherState view_scale=\"1.5012\" view_mode=\"1\"/></state>"));
    // 1.5012 is 0.08 % above 1.5 and so counts as unchanged. The view_mode in the same document is
    // still applied and passed on to the settings.
    EXPECT_FLOAT_EQ(processor.getViewScale(), 1.5f);
    EXPECT_DOUBLE_EQ(settings->getDouble("view_scale", 0.0), 1.5);
    EXPECT_EQ(static_cast<int>(settings->getProperty("view_mode")), 1);

    processor.setViewScale(2.0f);
    EXPECT_DOUBLE_EQ(settings->getDouble("view_scale", 0.0), 2.0);
    // The settings document is shared, so the scale goes back to 1 for whatever test runs next.
    processor.setViewScale(1.0f);
}

// Only host data is clamped to what the editor can show; the editor itself sets what it likes.
TEST(StateDocument, ViewSettersTakeTheEditorsValuesAsGiven)
{
    obx::test::TestProduct processor;
    auto settings = cmn::SettingsFile::getSharedInstance();

    processor.setViewScale(cmn::PluginProcessor::maxViewScale * 2.0f);
    EXPECT_FLOAT_EQ(processor.getViewScale(), cmn::PluginProcessor::maxViewScale * 2.0f);
    EXPECT_DOUBLE_EQ(settings->getDouble("view_scale", 0.0), cmn::PluginProcessor::maxViewScale * 2.0);
    processor.setViewScale(cmn::PluginProcessor::minViewScale / 2.0f);
    EXPECT_FLOAT_EQ(processor.getViewScale(), cmn::PluginProcessor::minViewScale / 2.0f);

    // The same number in a restored document would be cut to maxViewMode; through the setter it
    // reaches both the processor and the settings unchanged.
    processor.setViewMode(cmn::PluginProcessor::maxViewMode + 2);
    EXPECT_EQ(processor.getViewMode(), cmn::PluginProcessor::maxViewMode + 2);
    EXPECT_EQ(static_cast<int>(settings->getProperty("view_mode")), cmn::PluginProcessor::maxViewMode + 2);

    processor.setViewScale(1.0f);
    processor.setViewMode(1);
}

TEST(StateDocument, RestoreClearsTheUndoHistory)
{
    obx::test::TestProduct processor;
    obx::test::pumpMessages();
    // Taken before the switch and the edit, so it holds the first slot as active and the gain at
    // 0.5, both checked at the end.
    const auto saved = saveState(processor);

    processor.switchABStates("b_state");
    processor.getUndoManager().beginNewTransaction();
    obx::test::setParameter(processor, "amp_gain", 0.1f);
    // Hands the edit over at once instead of waiting for deferred work, so that there is an undo
    // step by the next line.
    processor.flushParameterState();
    // Without a step to clear, the checks after the restore would prove nothing.
    ASSERT_TRUE(processor.canUndo());

    restore(processor, saved);
    EXPECT_FALSE(processor.canUndo());
    // Restoring changes parameters, and updates from that may arrive late. The wait lets them run,
    // to show that they do not turn into undo steps either.
    obx::test::pumpMessagesFor(300);
    EXPECT_FALSE(processor.canUndo());
    EXPECT_EQ(processor.getActiveABIndex(), 0);
    EXPECT_FLOAT_EQ(obx::test::parameterValue(processor, "amp_gain"), 0.5f);
}

TEST(ParameterAttributes, MatchAndReadFollowTheAttributeForm)
{
    obx::test::TestProduct processor;
    juce::XmlElement written("preset");
    processor.writeParametersToXml(written);
    EXPECT_EQ(written.getNumAttributes(), 55);
    EXPECT_TRUE(processor.parametersMatchXml(written));

    written.setAttribute("uid", "{00000000-0000-0000-0000-000000000000}");
    written.setAttribute("preset_name", "ignored");
    // Attributes that name no parameter do not affect the match.
    EXPECT_TRUE(processor.parametersMatchXml(written));

    auto missing = written;
    // Removed from a copy, as written is needed whole below. A parameter with no attribute is a
    // mismatch; it is not taken to be at its default.
    missing.removeAttribute("reverb_drywet");
    EXPECT_FALSE(processor.parametersMatchXml(missing));

    written.setAttribute("amp_gain", 0.25);
    written.setAttribute("uid", "");
    processor.setCurrentPresetUid("{11111111-1111-1111-1111-111111111111}");
    processor.readParametersFromXml(written);
    EXPECT_FLOAT_EQ(obx::test::parameterValue(processor, "amp_gain"), 0.25f);
    EXPECT_EQ(processor.getCurrentPresetUid(), "{11111111-1111-1111-1111-111111111111}");
    // Matching must accept what reading has just applied, or a freshly loaded preset would at once
    // look edited.
    EXPECT_TRUE(processor.parametersMatchXml(written));

    written.setAttribute("uid", "{22222222-2222-2222-2222-222222222222}");
    processor.readParametersFromXml(written);
    // Matching ignores the uid, but reading takes it over along with the parameters.
    EXPECT_EQ(processor.getCurrentPresetUid(), "{22222222-2222-2222-2222-222222222222}");
}
