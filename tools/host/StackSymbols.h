#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace obx::host
{
// Names code addresses of this process, with the functions inlined at each, from the libraries'
// debug information through addr2line when it is installed, else from the exported symbols.
// Remembers every address it has named.
class StackSymbols
{
public:
    struct Frame
    {
        juce::String library;        // file name only
        juce::String offset;         // "0x1234" into the library
        juce::StringArray functions; // innermost first: the inlined functions, then the real one
        juce::StringArray locations; // "file:line" of each
        bool runtime = false;        // the C or C++ runtime (malloc, operator new, pthread)
    };

    std::vector<Frame> frames(const std::vector<void*>& addresses, int maximumFrames = 32);

    // One line per function, inlined ones indented: "function at file:line (library+offset)".
    static juce::StringArray describe(const std::vector<Frame>& frames, int maximumLines = 20);

private:
    std::map<void*, Frame> known;

    void lookUp(const std::vector<void*>& addresses);
};
}
