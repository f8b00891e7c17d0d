#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace cmn
{
// A sound device that needs no hardware, for tests of the stand-alone host: a thread calls the
// audio callback once per buffer period with silent inputs. Never listed outside tests.
class DummyAudioDeviceType : public juce::AudioIODeviceType
{
public:
    struct Spec
    {
        juce::String typeName { "Test Dummy" };
        juce::String deviceName { "Dummy Device" };
        juce::Array<double> sampleRates { 22050.0, 44100.0, 48000.0 };
        juce::Array<int> bufferSizes { 64, 128, 256, 512, 1000 };
        int numInputs = 12;
        int numOutputs = 4;
        int defaultBufferSize = 512;
        // Names of devices the type lists but cannot open, for tests of rejected set-ups.
        juce::StringArray unopenableDevices;
    };

    DummyAudioDeviceType();
    explicit DummyAudioDeviceType(Spec spec);

    // Whether the stand-alone host lists the dummy type first: the environment variable
    // OBX_TEST_AUDIO_DEVICE set to 1, or the switch below. Only tests set either.
    static bool isEnabled();
    static void setEnabledForTests(bool enabled);

    const Spec& getSpec() const noexcept { return spec; }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(
        const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    Spec spec;
};
}
