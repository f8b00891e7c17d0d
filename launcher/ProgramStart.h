#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace obx::launcher
{
// This program's own file as the system started it. Unlike a path made from argv[0], it is right
// also when the program was found through PATH.
juce::File currentExecutableFile();

struct StartedProgram
{
    pid_t pid = -1;
    int error = 0; // errno of a failed start, 0 after a start

    bool started() const { return pid > 0; }
};

// Starts arguments[0] as a separate process with exactly these arguments (never through a shell),
// in this process's working folder and environment. The program inherits the standard streams
// and no other descriptor. Failures to execute (missing, no permission, not a program) are
// reported here, not by the child.
StartedProgram startProgram(const std::vector<std::string>& arguments);
}
