#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
class SettingsFile;

// The settings of the update check, two root properties of the settings document read when
// present and never written at load, so a release can change the defaults:
// "update_site", the https base of the version record ending in "/", and
// "reachability_probes", the reachability test's URLs separated by white space.

// Until the project owns a site the base is a reserved name that never resolves.
juce::String defaultUpdateSite();
juce::StringArray defaultReachabilityProbes();

// The version record's address: base, the product file name with spaces as "_", ".json".
// Empty, so that no request is made, when the base is not an https address ending in "/".
juce::String makeUpdateRequestUrl(const juce::String& siteBase, const juce::String& productName);
juce::String updateRequestUrlFromSettings(SettingsFile& settings);

// The probes of the setting in their order, without the URLs that are not http or https.
juce::StringArray parseReachabilityProbes(const juce::String& settingText);
juce::StringArray reachabilityProbesFromSettings(SettingsFile& settings);
}
