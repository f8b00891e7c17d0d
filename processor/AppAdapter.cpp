/*
 * Supplies the product's names, links and version through one shared adapter object.
 * getSharedInstance builds the object on demand and remembers it weakly, while getInstance adds a
 * static owner that keeps it alive. Constructing the adapter also fetches the shared settings
 * document.
 */
#include "processor/AppAdapter.h"

#include "state/SettingsFile.h"
#include "state/UserLocations.h"

namespace cmn
{
namespace
{
// Product settings of the adapter.
const char* const websiteUrl = "https://www.brevane.com/";
const char* const contactUrl = "https://www.brevane.com/contact";
const char* const communityUrl = "https://www.brevane.com/community";
const char* const copyrightLine = "Copyright (c) Brevane. All rights reserved.";

std::atomic<int> adapterConstructions { 0 };
}

IAppAdapter::IAppAdapter() : tailLengthSeconds(juce::var()), settingsFile(SettingsFile::getSharedInstance())
{}

IAppAdapter::~IAppAdapter() = default;

IAppAdapter* IAppAdapter::getInstance()
{
    static const std::shared_ptr<IAppAdapter> instance = getSharedInstance();
    return instance.get();
}

std::shared_ptr<IAppAdapter> IAppAdapter::getSharedInstance()
{
    static juce::SpinLock holderLock;
    // The weak pointer keeps nothing alive: if the last owner lets go before getInstance was ever
    // called, the next call builds a new adapter.
    static std::weak_ptr<IAppAdapter> holder;

    // The lock covers both the lookup and the construction, so two threads cannot build two
    // adapters. SpinLock is not re-entrant, so nothing the constructor runs may call
    // getSharedInstance.
    const juce::SpinLock::ScopedLockType scopedLock(holderLock);
    if (auto live = holder.lock())
        return live;

    std::shared_ptr<IAppAdapter> created = std::make_shared<AppAdapterImpl>();
    holder = created;
    ++adapterConstructions;
    return created;
}

juce::String IAppAdapter::getProductName() const
{
    return productFileName;
}

juce::String IAppAdapter::getContactUrl() const
{
    return contactUrl;
}

juce::String IAppAdapter::getCommunityUrl() const
{
    return communityUrl;
}

juce::String IAppAdapter::getNoticeText() const
{
    return getCopyright();
}

juce::URL AppAdapterImpl::getWebsiteUrl() const
{
    return juce::URL(websiteUrl);
}

juce::String AppAdapterImpl::getCopyright() const
{
    return copyrightLine;
}

juce::String AppAdapterImpl::getVersion() const
{
    return "1.0.0";
}

int AppAdapterImpl::getLogoResourceId() const
{
    return 18;
}

juce::String AppAdapterImpl::getPresetExtension() const
{
    return ".ox_preset";
}

int AppAdapterImpl::getNumberOfConstructions()
{
    return adapterConstructions.load();
}
}
