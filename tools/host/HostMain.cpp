// obx_host: a headless plug-in host for tests, demos and measurements. See usageText().

#include "tools/host/HostCommands.h"
#include "tools/host/PluginValidator.h"
#include "tools/host/XErrorHandler.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char** argv)
{
    // Goes before the JUCE initialiser so that the handler is in place when JUCE starts up.
    // runEditor installs it again later.
    obx::host::installLenientXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        std::cout << obx::host::usageText();
        // Both cases print the usage, but a call without arguments counts as bad usage, while
        // asking for help succeeds.
        return args.isEmpty() ? 2 : 0;
    }

    obx::host::HostOptions options;
    if (auto error = options.parse(args); error.isNotEmpty())
    {
        std::cerr << "obx_host: " << error << "\n\n" << obx::host::usageText();
        return 2;
    }

    using Command = int (*)(const obx::host::HostOptions&);
    // A new command needs an entry here and its lines in usageText(). The chosen function's return
    // value becomes the exit code.
    const std::pair<const char*, Command> commands[] = {
        { "info", obx::host::runInfo },
        { "render", obx::host::runRender },
        { "state", obx::host::runState },
        { "check", obx::host::runCheck },
        { "editor", obx::host::runEditor },
        { "signal", obx::host::runSignal },
        { "validate", obx::host::runValidate },
    };
    for (const auto& [name, run] : commands)
        if (options.command == name)
            return run(options);

    // Parsing comes first, so an unknown command without a plug-in path is reported as lacking the
    // path and does not get here.
    std::cerr << "obx_host: unknown command " << options.command << "\n\n" << obx::host::usageText();
    return 2;
}
