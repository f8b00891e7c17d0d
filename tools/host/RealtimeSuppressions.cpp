#include "tools/host/RealtimeSuppressions.h"

#include <algorithm>

namespace obx::host
{
juce::String RealtimeSuppressions::load(const juce::File& file)
{
    if (! file.existsAsFile())
        return "no suppression file " + file.getFullPathName();
    int lineNumber = 0;
    for (auto line : juce::StringArray::fromLines(file.loadFileAsString()))
    {
        ++lineNumber;
        line = line.upToFirstOccurrenceOf("#", false, false).trim();
        if (line.isEmpty())
            continue;
        const auto kind = line.upToFirstOccurrenceOf(" ", false, false);
        const auto text = line.fromFirstOccurrenceOf(" ", false, false).trim();
        const std::pair<const char*, realtime::CallKind> kinds[] = { { "heap", realtime::CallKind::heap },
            { "lock", realtime::CallKind::lock }, { "wait", realtime::CallKind::wait } };
        auto known = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return kind == k.first; });
        if (known == std::end(kinds) || text.isEmpty())
            return file.getFileName() + ":" + juce::String(lineNumber)
                   + ": expected \"heap|lock|wait <function text>\"";
        if (text == "within" || text.startsWith("within "))
        {
            const auto component = text.fromFirstOccurrenceOf("within ", false, false).trim();
            if (component.isEmpty() || component.contains(" via "))
                return file.getFileName() + ":" + juce::String(lineNumber)
                       + ": expected \"heap|lock|wait within <component text>\"";
            entries.push_back({ known->second, component, {}, true });
            continue;
        }
        entries.push_back({ known->second, text.upToFirstOccurrenceOf(" via ", false, false).trim(),
            text.fromFirstOccurrenceOf(" via ", false, false).trim(), false });
    }
    return {};
}

namespace
{
// Standard-library templates (containers, allocators, std::mutex) and JUCE's own lock classes
// only forward to the C runtime: seen through like the runtime, so that an entry names the code
// that allocates or locks whether or not these were inlined (debug and optimised builds alike).
bool isLibraryPlumbing(const StackSymbols::Frame& frame)
{
    static const char* const prefixes[]
        = { "std::", "__gnu_cxx::", "__gthread", "void std::", "juce::CriticalSection::", "juce::GenericScopedLock<",
              "juce::GenericScopedUnlock<", "juce::ReadWriteLock::", "juce::ScopedReadLock", "juce::ScopedWriteLock" };
    if (frame.functions.isEmpty())
        return false;
    for (const auto& function : frame.functions)
        if (std::none_of(
                std::begin(prefixes), std::end(prefixes), [&](const char* p) { return function.startsWith(p); }))
            return false;
    return true;
}

// Code of the standard library or of JUCE (its events, threads and locks): between a component of
// ours and the blocking call it makes, whatever was inlined where.
bool isLibraryFunction(const juce::String& function)
{
    static const char* const prefixes[] = { "std::", "__gnu_cxx::", "__gthread", "juce::" };
    const auto name = function.startsWith("void ") || function.startsWith("bool ") || function.startsWith("int ")
                          ? function.fromFirstOccurrenceOf(" ", false, false)
                          : function;
    return std::any_of(std::begin(prefixes), std::end(prefixes), [&](const char* p) { return name.startsWith(p); });
}

// Whether the call was made by the component: walking outward from it, the inlined functions of
// each frame first, a function of the component comes before any code that is neither the
// runtime, the standard library nor JUCE. Code of ours that the component calls (a model its
// job renders) is met first and so is never covered, whether or not it was inlined there.
bool madeWithin(const std::vector<StackSymbols::Frame>& frames, const juce::String& component)
{
    for (const auto& frame : frames)
    {
        if (frame.runtime)
            continue;
        if (frame.functions.isEmpty())
            return false;
        for (const auto& function : frame.functions)
        {
            if (function.contains(component))
                return true;
            if (! isLibraryFunction(function))
                return false;
        }
    }
    return false;
}
}

juce::String RealtimeSuppressions::match(
    const realtime::CallSite& site, const std::vector<StackSymbols::Frame>& frames) const
{
    auto contains = [](const StackSymbols::Frame& frame, const juce::String& text) {
        for (const auto& function : frame.functions)
            if (function.contains(text))
                return true;
        return false;
    };
    for (const auto& entry : entries)
        if (entry.within && entry.kind == site.kind && madeWithin(frames, entry.text))
            return entry.text;

    // The runtime's frames (operator new, the loader's thread-local set-up) and the caller's.
    for (auto frame = frames.begin(); frame != frames.end(); ++frame)
    {
        for (const auto& entry : entries)
            if (! entry.within && entry.kind == site.kind && contains(*frame, entry.text)
                && (entry.via.isEmpty()
                    || std::any_of(frame, frames.end(), [&](const auto& outer) { return contains(outer, entry.via); })))
                return entry.text;
        if (! frame->runtime && ! isLibraryPlumbing(*frame))
            break;
    }
    return {};
}
}
