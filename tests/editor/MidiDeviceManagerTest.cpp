/*
 * Checks which host MIDI events a MidiDeviceManager queues and what it does to the stored port
 * lists. Blocks go in through addHostMidi after prepare, and a second prepare starts again with an
 * empty queue.
 */
#include <gtest/gtest.h>

#include "editor/MidiDeviceManager.h"
#include "state/SettingsFile.h"

TEST(MidiDeviceManager, HostMidiQueuesOnThePreparedHostPortWithinItsBudget)
{
    cmn::MidiDeviceManager manager;
    manager.prepare(48000.0);

    juce::MidiBuffer block;
    block.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 3);
    block.addEvent(juce::MidiMessage::noteOff(1, 60), 40);
    const juce::uint8 sysex[] = { 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xf7 };
    block.addEvent(sysex, static_cast<int>(sizeof(sysex)), 50);
    manager.addHostMidi(block);
    // Three events went in and two are queued: the sysex message is left out.
    EXPECT_EQ(manager.getNumQueuedHostEvents(), 2);

    // A flood is cut at the reserved size instead of growing the queue on the audio thread.
    for (int i = 0; i < 1000; ++i)
        manager.addHostMidi(block);
    // A three-byte message takes 9 bytes in a juce::MidiBuffer: 4 for the position, 2 for the size
    // and 3 of data. The queue must fill to within 20 bytes of its capacity without passing it.
    const auto capped = manager.getNumQueuedHostEvents();
    EXPECT_LE(capped * 9, cmn::MidiDeviceManager::hostQueueCapacityBytes);
    EXPECT_GT(capped * 9, cmn::MidiDeviceManager::hostQueueCapacityBytes - 20);

    manager.prepare(44100.0);
    EXPECT_EQ(manager.getNumQueuedHostEvents(), 0);
    EXPECT_DOUBLE_EQ(manager.getSampleRate(), 44100.0);
}

TEST(MidiDeviceManager, SavingEmptiesExistingPortListsAndCreatesNone)
{
    auto settings = cmn::SettingsFile::getSharedInstance();
    // A ValueTree is a reference to shared data, so this root sees whatever the manager changes in
    // the settings.
    auto root = settings->getRoot();
    juce::ValueTree inputs("EnabledMidiInputPorts");
    inputs.appendChild(juce::ValueTree("MidiPort", { { "Name", "Old" }, { "Port", 1 } }), nullptr);
    root.appendChild(inputs, nullptr);

    {
        cmn::MidiDeviceManager manager;
    }

    EXPECT_EQ(root.getChildWithName("EnabledMidiInputPorts").getNumChildren(), 0);
    EXPECT_FALSE(root.getChildWithName("EnabledMidiOutputPorts").isValid());
    // The settings instance is shared by the whole process, so the added list is taken out again
    // for later tests.
    root.removeChild(inputs, nullptr);
}
