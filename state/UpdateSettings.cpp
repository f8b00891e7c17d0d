/*
 * Turns two root properties of the settings document into the version record's address and the
 * list of probe URLs. A property that is absent yields the built-in default; one that is present
 * replaces it, even when the outcome is then empty. Nothing is cached, so each call sees the
 * document's present values.
 */
#include "state/UpdateSettings.h"

#include "state/OnlineUtils.h"
#include "state/SettingsFile.h"
#include "state/UserLocations.h"

namespace cmn
{
namespace
{
const char* const updateSiteKey = "update_site";
const char* const reachabilityProbesKey = "reachability_probes";
}

juce::String defaultUpdateSite()
{
    return "https://updates.brevane.invalid/";
}

juce::StringArray defaultReachabilityProbes()
{
    return { "http://www.google.com/", "http://www.microsoft.com/", "http://www.apple.com/",
        "https://www.wikipedia.org/" };
}

juce::String makeUpdateRequestUrl(const juce::String& siteBase, const juce::String& productName)
{
    const auto host = siteBase.fromFirstOccurrenceOf("://", false, false).upToFirstOccurrenceOf("/", false, false);
    const bool httpsBase = siteBase.startsWithIgnoreCase("https://") && host.isNotEmpty() && siteBase.endsWith("/");
    if (! httpsBase || siteBase.containsAnyOf(" \t\r\n"))
        return {};

    return siteBase + productName.replace(" ", "_") + ".json";
}

juce::String updateRequestUrlFromSettings(SettingsFile& settings)
{
    const auto stored = settings.getProperty(updateSiteKey);
    // A stored empty string is not void: it yields no address rather than the default one.
    const auto base = stored.isVoid() ? defaultUpdateSite() : stored.toString();
    return makeUpdateRequestUrl(base, productFileName);
}

juce::StringArray parseReachabilityProbes(const juce::String& settingText)
{
    juce::StringArray probes;
    for (const auto& token : juce::StringArray::fromTokens(settingText, " \t\r\n", ""))
        if (OnlineUtils::isProbeUrl(token))
            probes.add(token);
    return probes;
}

juce::StringArray reachabilityProbesFromSettings(SettingsFile& settings)
{
    const auto stored = settings.getProperty(reachabilityProbesKey);
    return stored.isVoid() ? defaultReachabilityProbes() : parseReachabilityProbes(stored.toString());
}
}
