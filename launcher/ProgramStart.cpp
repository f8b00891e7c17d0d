#include "launcher/ProgramStart.h"

#include <cerrno>
#include <limits.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace obx::launcher
{
juce::File currentExecutableFile()
{
    char path[PATH_MAX + 1];
    const auto length = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (length > 0)
        return juce::File(juce::String::fromUTF8(path, static_cast<int>(length)));
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile);
}

StartedProgram startProgram(const std::vector<std::string>& arguments)
{
    StartedProgram result;
    if (arguments.empty())
    {
        result.error = EINVAL;
        return result;
    }

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // Our X connection and the single-instance lock file must not live on in the target: an
    // inherited X connection keeps this program's X resources alive as long as the target runs.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    if (error == 0)
        error = ::posix_spawn(&result.pid, argv.front(), &actions, nullptr, argv.data(), environ);

    posix_spawn_file_actions_destroy(&actions);

    if (error != 0)
    {
        result.pid = -1;
        result.error = error;
    }
    return result;
}
}
