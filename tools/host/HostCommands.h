#pragma once

#include "tools/host/HostOptions.h"
#include "tools/host/PluginLoader.h"

#include <memory>

namespace obx::host
{
// A plug-in file opened for one command: its description and a first instance.
struct PluginSession
{
    PluginLoader loader;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    // Finds the plug-in and creates the instance; returns an error text, empty on success.
    juce::String open(const HostOptions& options);
    juce::String formatAndName() const;
};

// Each command returns the process exit code: 0 success, 1 a failed check or step, 2 bad usage.
int runInfo(const HostOptions& options);
int runRender(const HostOptions& options);
int runState(const HostOptions& options);
int runCheck(const HostOptions& options);
int runEditor(const HostOptions& options);
int runSignal(const HostOptions& options);
}
