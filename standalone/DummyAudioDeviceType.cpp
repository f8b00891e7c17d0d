/*
 * Imitates a sound card with a high-priority thread that calls the audio callback once per buffer
 * period, feeds it silence and discards what it writes. Opening settles channel masks, rate, block
 * size and buffers, starting publishes a callback to the thread, and stopping withdraws it before
 * joining the thread. The callback pointer is the state shared between the controlling thread and
 * the audio thread, and the lock guards it. The device type lists the names from its spec but
 * creates a device for just one of them.
 */
#include "standalone/DummyAudioDeviceType.h"

#include <atomic>

namespace cmn
{
namespace
{
std::atomic<bool> enabledForTests { false };

class DummyAudioIODevice
    : public juce::AudioIODevice
    , private juce::Thread
{
public:
    DummyAudioIODevice(const DummyAudioDeviceType::Spec& specToUse, const juce::String& name)
        : juce::AudioIODevice(name, specToUse.typeName), juce::Thread("Dummy audio device"), spec(specToUse)
    {}

    ~DummyAudioIODevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return channelNames(spec.numOutputs); }
    juce::StringArray getInputChannelNames() override { return channelNames(spec.numInputs); }
    juce::Array<double> getAvailableSampleRates() override { return spec.sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override { return spec.bufferSizes; }
    int getDefaultBufferSize() override { return spec.defaultBufferSize; }

    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int size) override
    {
        // Ends a running thread before the buffers it works on are resized below.
        close();
        activeInputs = inputs;
        // Drops requested channels the device does not have. With 12 inputs and a highest set bit
        // of 15, it clears 4 bits from bit 12 on; a mask already in range gives a count of zero or
        // less, which is raised to 0.
        activeInputs.setRange(spec.numInputs, std::max(0, activeInputs.getHighestBit() + 1 - spec.numInputs), false);
        activeOutputs = outputs;
        activeOutputs.setRange(
            spec.numOutputs, std::max(0, activeOutputs.getHighestBit() + 1 - spec.numOutputs), false);
        // An unsupported rate or size is replaced without an error: with the default spec, 96000
        // Hz becomes 22050 and 300 samples become 512.
        sampleRate = spec.sampleRates.contains(rate) ? rate : spec.sampleRates.getFirst();
        bufferSize = spec.bufferSizes.contains(size) ? size : spec.defaultBufferSize;
        // One channel is allocated even when none is active, while the callback is still told the
        // true count, 0.
        inputBuffer.setSize(std::max(1, activeInputs.countNumberOfSetBits()), bufferSize);
        outputBuffer.setSize(std::max(1, activeOutputs.countNumberOfSetBits()), bufferSize);
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        // Returns before stop(), so a rejected call leaves a callback that is already running in
        // place.
        if (! opened || newCallback == nullptr)
            return;
        stop();
        // Runs before the callback is published and the thread started, so preparation is finished
        // when the first block arrives.
        newCallback->audioDeviceAboutToStart(this);
        {
            const juce::ScopedLock sl(callbackLock);
            callback = newCallback;
        }
        startThread(juce::Thread::Priority::high);
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* old = nullptr;
        {
            // Taking the lock waits for a block in progress; once the pointer is null the thread
            // delivers no further block. The callback hears of the stop after the thread has been
            // joined and outside the lock, and a second stop() finds null and notifies nobody.
            const juce::ScopedLock sl(callbackLock);
            old = callback;
            callback = nullptr;
        }
        stopThread(2000);
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return isThreadRunning(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    static juce::StringArray channelNames(int count)
    {
        juce::StringArray names;
        for (int i = 1; i <= count; ++i)
            names.add(juce::String(i));
        return names;
    }

    void run() override
    {
        // For 512 samples at 44100 Hz this is about 11.61 ms.
        const double periodMs = 1000.0 * bufferSize / sampleRate;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            {
                // Held for the whole callback, which is what makes stop() wait for the block to
                // end.
                const juce::ScopedLock sl(callbackLock);
                if (callback != nullptr)
                {
                    inputBuffer.clear();
                    callback->audioDeviceIOCallbackWithContext(inputBuffer.getArrayOfReadPointers(),
                        activeInputs.countNumberOfSetBits(), outputBuffer.getArrayOfWritePointers(),
                        activeOutputs.countNumberOfSetBits(), bufferSize, {});
                }
            }
            // The deadline advances by the exact period, so truncating the wait to whole
            // milliseconds does not add up to drift: 11.61 waits 11, and the lost part lengthens a
            // later wait. A thread that has fallen behind restarts from the current time instead
            // of firing a burst of late blocks.
            next += periodMs;
            const auto remaining = next - juce::Time::getMillisecondCounterHiRes();
            if (remaining > 0)
                wait(juce::jmax(1, static_cast<int>(remaining)));
            else
                next = juce::Time::getMillisecondCounterHiRes();
        }
    }

    DummyAudioDeviceType::Spec spec;
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioBuffer<float> inputBuffer, outputBuffer;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    bool opened = false;
};
}

DummyAudioDeviceType::DummyAudioDeviceType() : DummyAudioDeviceType(Spec {})
{}

DummyAudioDeviceType::DummyAudioDeviceType(Spec specToUse)
    : juce::AudioIODeviceType(specToUse.typeName), spec(std::move(specToUse))
{}

bool DummyAudioDeviceType::isEnabled()
{
    return enabledForTests.load() || juce::SystemStats::getEnvironmentVariable("OBX_TEST_AUDIO_DEVICE", {}) == "1";
}

void DummyAudioDeviceType::setEnabledForTests(bool enabled)
{
    enabledForTests.store(enabled);
}

juce::StringArray DummyAudioDeviceType::getDeviceNames(bool) const
{
    // The device that opens comes first, which is what makes the default index of 0 right.
    juce::StringArray names { spec.deviceName };
    names.addArray(spec.unopenableDevices);
    return names;
}

int DummyAudioDeviceType::getDefaultDeviceIndex(bool) const
{
    return 0;
}

int DummyAudioDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool) const
{
    return device != nullptr ? getDeviceNames(false).indexOf(device->getName()) : -1;
}

juce::AudioIODevice* DummyAudioDeviceType::createDevice(const juce::String& outputName, const juce::String& inputName)
{
    // The output name decides, and the input name counts only when the output name is empty. Two
    // empty names give the default device; an unknown or unopenable name gives null.
    const auto name = outputName.isNotEmpty() ? outputName : inputName;
    if (spec.unopenableDevices.contains(name))
        return nullptr;
    if (name.isNotEmpty() && name != spec.deviceName)
        return nullptr;
    return new DummyAudioIODevice(spec, spec.deviceName);
}
}
