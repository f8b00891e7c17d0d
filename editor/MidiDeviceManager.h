#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

namespace cmn
{
// The processor's MIDI port manager: the MIDI devices present on the system, the devices opened
// per numbered port, and one message collector per port (port 0 is the host). In the plug-in
// builds no device is opened and only the host's port collects.
class MidiDeviceManager
    : public juce::ChangeListener
    , public juce::AsyncUpdater
    , public juce::MidiInputCallback
{
public:
    static constexpr int hostPort = 0;
    // Bytes of host MIDI the host collector holds between two prepares; it is reserved up front
    // so the audio thread never grows it, and events beyond it are dropped.
    static constexpr int hostQueueCapacityBytes = 4096;

    MidiDeviceManager();
    ~MidiDeviceManager() override;

    void scanDevices();
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() const;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() const;

    // Audio thread: queues the host block's events on port 0.
    void addHostMidi(const juce::MidiBuffer& hostMidi);
    // Number of host events queued since the last prepare.
    int getNumQueuedHostEvents() const noexcept { return hostEventsQueued.load(); }

    // Stores the rate and resets every collector with it (queued messages are forgotten).
    void prepare(double sampleRate);
    double getSampleRate() const noexcept { return sampleRate.load(); }

    // Writes the opened ports into the settings document's port children, where they exist.
    void saveEnabledPorts();

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    juce::MidiMessageCollector& collectorFor(int port);
    static void writePorts(juce::ValueTree parent, const std::map<int, juce::OwnedArray<juce::MidiInput>>& inputs);
    static void writePorts(juce::ValueTree parent, const std::map<int, juce::OwnedArray<juce::MidiOutput>>& outputs);

    std::atomic<double> sampleRate { 44100.0 };
    juce::MidiBuffer midiBuffer;
    std::map<int, juce::MidiBuffer> outBuffers;
    juce::CriticalSection collectorsLock;
    std::map<int, std::unique_ptr<juce::MidiMessageCollector>> collectors;
    juce::MidiMessageCollector* hostCollector = nullptr;
    std::atomic<int> hostBytesQueued { 0 };
    std::atomic<int> hostEventsQueued { 0 };
    std::map<int, juce::OwnedArray<juce::MidiInput>> openInputs;
    std::map<int, juce::OwnedArray<juce::MidiOutput>> openOutputs;
    mutable std::mutex lock;
    juce::Array<juce::MidiDeviceInfo> availableInputs, availableOutputs;
    juce::AudioDeviceManager* listenedDeviceManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiDeviceManager)
};
}
