/*
 * Keeps the system's MIDI device lists and routes incoming MIDI into one collector per port. Host
 * events go from addHostMidi() straight to the collector made in the constructor; device messages
 * go through handleIncomingMidiMessage(), which finds the port holding the source and then its
 * collector. collectorsLock guards the collector map and the port lookup, a separate mutex the
 * device lists. The open ports are written to the settings on an async update and once more in the
 * destructor.
 */
#include "editor/MidiDeviceManager.h"

#include "platform/SoundSystem.h"
#include "processor/AppAdapter.h"
#include "state/SettingsFile.h"

namespace cmn
{
namespace
{
// One MIDI event as a MidiBuffer stores it: position, size, then the bytes.
constexpr int eventHeaderBytes = static_cast<int>(sizeof(int32_t) + sizeof(uint16_t));
// Longer events would make juce::MidiMessage allocate.
constexpr int largestInlineEvent = 8;
}

MidiDeviceManager::MidiDeviceManager()
{
    if (auto* adapter = IAppAdapter::getInstance(); adapter != nullptr && adapter->standaloneDeviceManager != nullptr)
    {
        listenedDeviceManager = adapter->standaloneDeviceManager;
        listenedDeviceManager->addChangeListener(this);
    }

    scanDevices();

    midiBuffer.ensureSize(3080);
    outBuffers[0].ensureSize(3080);

    // The host's collector exists from the start, so the audio thread never creates it, and its
    // queue is grown once here, so queuing host events never allocates.
    auto& host = collectorFor(hostPort);
    host.reset(sampleRate.load());
    const juce::MidiMessage filler(0xf8);
    // Each filler takes 6 + 1 = 7 bytes, so 586 of them reach 4102 bytes, just over the 4096 that
    // addHostMidi() lets in.
    for (int queued = 0; queued <= hostQueueCapacityBytes; queued += eventHeaderBytes + filler.getRawDataSize())
        host.addMessageToQueue(filler.withTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001));
    // Drops the fillers but keeps the storage they made the queue allocate.
    host.reset(sampleRate.load());
    hostCollector = &host;
}

MidiDeviceManager::~MidiDeviceManager()
{
    // The pending update is cancelled first so it cannot fire during teardown, and the ports are
    // saved while the device maps are still filled.
    cancelPendingUpdate();
    saveEnabledPorts();

    if (listenedDeviceManager != nullptr)
        listenedDeviceManager->removeChangeListener(this);

    for (auto& [port, outputs] : openOutputs)
        for (auto* output : outputs)
            output->stopBackgroundThread();
    openOutputs.clear();

    for (auto& [port, inputs] : openInputs)
        for (auto* input : inputs)
            input->stop();
    openInputs.clear();
}

void MidiDeviceManager::scanDevices()
{
    // Without an openable sequencer ALSA would only report its failed open on stderr, on every
    // processor construction; the lists then stay empty.
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    if (obx::platform::isMidiSequencerOpenable())
    {
        inputs = juce::MidiInput::getAvailableDevices();
        outputs = juce::MidiOutput::getAvailableDevices();
    }

    // The devices are queried before locking, so readers wait only while the two lists are
    // replaced.
    const std::lock_guard<std::mutex> scopedLock(lock);
    availableInputs = std::move(inputs);
    availableOutputs = std::move(outputs);
}

juce::Array<juce::MidiDeviceInfo> MidiDeviceManager::getAvailableInputs() const
{
    const std::lock_guard<std::mutex> scopedLock(lock);
    return availableInputs;
}

juce::Array<juce::MidiDeviceInfo> MidiDeviceManager::getAvailableOutputs() const
{
    const std::lock_guard<std::mutex> scopedLock(lock);
    return availableOutputs;
}

// Creates a port's collector on first use, already reset to the current rate. Map entries are not
// erased while the manager lives, so the reference stays valid after the lock is released.
juce::MidiMessageCollector& MidiDeviceManager::collectorFor(int port)
{
    const juce::ScopedLock scopedLock(collectorsLock);
    auto& collector = collectors[port];
    if (collector == nullptr)
    {
        collector = std::make_unique<juce::MidiMessageCollector>();
        collector->reset(sampleRate.load());
    }
    return *collector;
}

void MidiDeviceManager::addHostMidi(const juce::MidiBuffer& hostMidi)
{
    for (const auto metadata : hostMidi)
    {
        if (metadata.numBytes <= 0 || metadata.numBytes > largestInlineEvent)
            continue;

        const int bytes = eventHeaderBytes + metadata.numBytes;
        // A three-byte note costs 9 bytes, so 455 of them fit (4095 bytes). The first event that
        // does not fit ends the block, even if a shorter one follows.
        if (hostBytesQueued.load(std::memory_order_relaxed) + bytes > hostQueueCapacityBytes)
            return;
        hostBytesQueued.fetch_add(bytes, std::memory_order_relaxed);
        hostEventsQueued.fetch_add(1, std::memory_order_relaxed);

        // Stamped on the same clock as device messages: now, plus the event's offset in the block.
        const auto timeStamp = juce::Time::getMillisecondCounterHiRes() * 0.001
                               + static_cast<double>(metadata.samplePosition) / sampleRate.load();
        // Uses the stored pointer, so the audio thread does not take collectorsLock. At 44100 Hz
        // an event at sample 441 is stamped 10 ms ahead.
        hostCollector->addMessageToQueue(juce::MidiMessage(metadata.data, metadata.numBytes, timeStamp));
    }
}

void MidiDeviceManager::prepare(double newSampleRate)
{
    // Stored before the loop, so a collector that another thread creates after it also starts at
    // the new rate.
    sampleRate.store(newSampleRate);

    const juce::ScopedLock scopedLock(collectorsLock);
    for (auto& [port, collector] : collectors)
        collector->reset(newSampleRate);
    hostBytesQueued.store(0);
    hostEventsQueued.store(0);
}

void MidiDeviceManager::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    int port = -1;
    {
        const juce::ScopedLock scopedLock(collectorsLock);
        for (auto& [id, inputs] : openInputs)
            if (inputs.contains(source))
                port = id;
    }
    // Messages from a source that no port holds are dropped. Port 0 is left to the host, so device
    // traffic cannot use up its reserved queue.
    if (port < 0 || port == hostPort)
        return;

    collectorFor(port).addMessageToQueue(message);
}

void MidiDeviceManager::changeListenerCallback(juce::ChangeBroadcaster*)
{
    scanDevices();
}

void MidiDeviceManager::handleAsyncUpdate()
{
    saveEnabledPorts();
}

// The tree is passed by value but shares its node, so the children land in the caller's tree.
// Negative port numbers are not saved.
void MidiDeviceManager::writePorts(
    juce::ValueTree parent, const std::map<int, juce::OwnedArray<juce::MidiInput>>& inputs)
{
    for (const auto& [port, devices] : inputs)
        if (port >= 0)
            for (const auto* device : devices)
                parent.appendChild(
                    juce::ValueTree("MidiPort", { { "Name", device->getName() }, { "Port", port } }), nullptr);
}

void MidiDeviceManager::writePorts(
    juce::ValueTree parent, const std::map<int, juce::OwnedArray<juce::MidiOutput>>& outputs)
{
    for (const auto& [port, devices] : outputs)
        if (port >= 0)
            for (const auto* device : devices)
                parent.appendChild(
                    juce::ValueTree("MidiPort", { { "Name", device->getName() }, { "Port", port } }), nullptr);
}

void MidiDeviceManager::saveEnabledPorts()
{
    const auto settings = SettingsFile::getSharedInstance();
    auto root = settings->getRoot();

    // Replaces the whole list, so a closed device disappears from it; a missing child is not
    // created.
    if (auto outputsTree = root.getChildWithName("EnabledMidiOutputPorts"); outputsTree.isValid())
    {
        outputsTree.removeAllChildren(nullptr);
        writePorts(outputsTree, openOutputs);
    }

    if (auto inputsTree = root.getChildWithName("EnabledMidiInputPorts"); inputsTree.isValid())
    {
        inputsTree.removeAllChildren(nullptr);
        writePorts(inputsTree, openInputs);
    }
}
}
