#pragma once

#include "tools/host/RealtimeProbe.h"
#include "tools/host/StackSymbols.h"

namespace obx::host
{
// Known audio-thread calls that are not ours to mend (code of a library we call, such as JUCE's
// plug-in wrappers), read from a file: one entry a line, "<kind> <text>", kind heap, lock or
// wait. A call site is suppressed when the function that made the call (seen through standard-library
// templates and JUCE's lock wrappers), one inlined into it there, or a runtime function it called contains the text:
// frames further out never count, so a library function that called our code never hides what
// our code did.
// An entry may add "via <text>": then some frame further out must contain that text as well, so a
// known path through a library can be named without accepting every other path into it.
// An entry "<kind> within <text>" names a component of ours instead (its functions contain the
// text): its calls are suppressed wherever the compiler inlined them, that is when walking outward
// from the call a function of the component comes before any code that is neither the runtime,
// the standard library nor JUCE. Code of ours that the component calls is never covered.
// Text after '#' is a comment. Each entry should say why it is there.
class RealtimeSuppressions
{
public:
    // Returns an error text, empty on success.
    juce::String load(const juce::File& file);

    // The entry that suppresses the site, or empty.
    juce::String match(const realtime::CallSite& site, const std::vector<StackSymbols::Frame>& frames) const;

private:
    struct Entry
    {
        realtime::CallKind kind;
        juce::String text;
        juce::String via; // empty: any path
        bool within = false;
    };
    std::vector<Entry> entries;
};
}
