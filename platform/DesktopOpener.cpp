/*
 * Opens a URL or path with the desktop's handler by starting xdg-open, after rejecting arguments
 * that fail a basic check. An installed test opener takes the place of the process but not of that
 * check. One mutex guards both the opener and the list of child processes.
 */
#include "platform/DesktopOpener.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace obx::platform
{
namespace
{
std::mutex openerLock;
DesktopOpenerFunction openerForTests;

// Children not yet reaped. They are collected without blocking on each later call, so no thread
// of ours outlives the plug-in while a handler keeps running.
std::vector<pid_t> pendingChildren;

void reapFinishedChildren()
{
    std::erase_if(pendingChildren, [](pid_t child) {
        int status = 0;
        // Zero means the child is still running and keeps the entry; its id or an error drops it.
        return ::waitpid(child, &status, WNOHANG) != 0;
    });
}

bool spawnXdgOpen(const juce::String& argument)
{
    std::string program = "xdg-open";
    std::string value = argument.toStdString();
    char* argv[] = { program.data(), value.data(), nullptr };

    pid_t child = 0;
    if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return false;

    const std::lock_guard<std::mutex> lock(openerLock);
    reapFinishedChildren();
    pendingChildren.push_back(child);
    // The process was started; whether xdg-open managed to open anything is not known here.
    return true;
}
}

bool isAcceptableDesktopArgument(const juce::String& urlOrPath)
{
    // xdg-open would take a leading dash as an option.
    if (urlOrPath.isEmpty() || urlOrPath.startsWithChar('-'))
        return false;

    for (auto character : urlOrPath)
        if (character < 0x20 || character == 0x7f)
            return false;

    return true;
}

bool openWithDesktop(const juce::String& urlOrPath)
{
    if (! isAcceptableDesktopArgument(urlOrPath))
        return false;

    DesktopOpenerFunction opener;
    {
        const std::lock_guard<std::mutex> lock(openerLock);
        // Copied so that the opener runs without the lock, which spawnXdgOpen takes itself.
        opener = openerForTests;
    }
    return opener ? opener(urlOrPath) : spawnXdgOpen(urlOrPath);
}

void setDesktopOpenerForTests(DesktopOpenerFunction opener)
{
    const std::lock_guard<std::mutex> lock(openerLock);
    openerForTests = std::move(opener);
}
}
