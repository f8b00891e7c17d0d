#pragma once

#include <atomic>
#include <memory>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

namespace cmn
{
class SettingsFile;

// The process-wide source of the product's identity (name, links, version, logo, preset
// extension) and of a few values several subsystems share: the wrapper type of the running
// build and the stand-alone host's device manager. One per process, kept until the library
// unloads; it holds the settings document alive for as long.
class IAppAdapter
{
public:
    virtual ~IAppAdapter();

    static IAppAdapter* getInstance();
    static std::shared_ptr<IAppAdapter> getSharedInstance();

    virtual juce::String getProductName() const;
    virtual juce::URL getWebsiteUrl() const = 0;
    virtual juce::String getCopyright() const = 0;
    virtual juce::String getVersion() const = 0;
    virtual int getLogoResourceId() const = 0;
    virtual juce::String getContactUrl() const;
    virtual juce::String getCommunityUrl() const;
    // The line under the product name on the About panel.
    virtual juce::String getNoticeText() const;
    // The embedded licence agreement the About panel's "License" view shows.
    virtual int getAgreementResourceId() const { return 14; }
    virtual juce::String getPresetExtension() const = 0;

    // The stand-alone value of wrapperType.
    static constexpr int standaloneWrapperType = 6;

    juce::Value tailLengthSeconds;
    juce::CriticalSection lock;
    std::shared_ptr<SettingsFile> settingsFile;
    // juce::AudioProcessor::WrapperType as an integer: 0 until a processor has been built.
    std::atomic<int32_t> wrapperType { 0 };
    // Set by the stand-alone host while it runs (message thread); null in the plug-in builds.
    juce::AudioDeviceManager* standaloneDeviceManager = nullptr;

protected:
    IAppAdapter();

private:
    JUCE_DECLARE_NON_COPYABLE(IAppAdapter)
};

// This product's answers.
class AppAdapterImpl final : public IAppAdapter
{
public:
    AppAdapterImpl() = default;

    juce::URL getWebsiteUrl() const override;
    juce::String getCopyright() const override;
    juce::String getVersion() const override;
    int getLogoResourceId() const override;
    juce::String getPresetExtension() const override;

    // Counts constructions, so tests can check the process builds exactly one.
    static int getNumberOfConstructions();
};
}
