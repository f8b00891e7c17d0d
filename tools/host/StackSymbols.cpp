/*
 * Turns return addresses into readable stack frames. Each new address is first resolved with
 * dladdr to a library, an offset and perhaps a symbol, and then refined by addr2line, which adds
 * inlined functions and source positions where debug information exists. Results stay in the known
 * cache, so an address is resolved once. The libraries must still be loaded at the first lookup,
 * because dladdr knows only those.
 */
#include "tools/host/StackSymbols.h"

#include <dlfcn.h>

namespace obx::host
{
namespace
{
juce::String hex(std::uintptr_t value)
{
    return "0x" + juce::String::toHexString(static_cast<juce::int64>(value));
}

// Expects the bare file name without directories; the prefix match lets a version suffix follow,
// as in "libc.so.6".
bool isRuntime(const juce::String& library)
{
    for (const char* prefix : { "libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux" })
        if (library.startsWith(prefix))
            return true;
    return false;
}

// The inline chains of offsets into one library, from "addr2line -a -i -f -C": each address
// line is followed by function and location lines, innermost first. Empty where unknown.
std::vector<std::pair<juce::StringArray, juce::StringArray>> addr2line(
    const juce::String& path, const std::vector<std::uintptr_t>& offsets)
{
    // Checked once per process; without the tool, callers get empty chains and keep the names from
    // dladdr.
    static const bool installed = juce::File("/usr/bin/addr2line").existsAsFile();
    // One element per offset from the start, so callers can index the result even after a failure.
    std::vector<std::pair<juce::StringArray, juce::StringArray>> result(offsets.size());
    if (! installed)
        return result;
    juce::StringArray command { "/usr/bin/addr2line", "-a", "-i", "-f", "-C", "-e", path };
    for (auto offset : offsets)
        command.add(hex(offset));
    juce::ChildProcess process;
    if (! process.start(command, juce::ChildProcess::wantStdOut))
        return result;
    // Reads to the end before waiting: a child blocked on a full pipe would never finish.
    const auto lines = juce::StringArray::fromLines(process.readAllProcessOutput().trim());
    process.waitForProcessToFinish(10000);

    int group = -1;
    for (int i = 0; i < lines.size(); ++i)
    {
        // An address line opens the next group, and groups come in the order of the offsets, so
        // the first one belongs to offsets[0].
        if (lines[i].startsWith("0x") && lines[i].substring(2).containsOnly("0123456789abcdef"))
        {
            ++group;
            continue;
        }
        // Stops on output that fits no offset or ends in the middle of a pair.
        if (group < 0 || group >= static_cast<int>(offsets.size()) || i + 1 >= lines.size())
            break;
        // Both lists grow together, so equal indexes belong to the same function. For "foo()" and
        // "/src/a.cpp:12" they receive "foo()" and "a.cpp:12".
        if (lines[i] != "??")
        {
            result[static_cast<size_t>(group)].first.add(lines[i]);
            result[static_cast<size_t>(group)].second.add(lines[i + 1].fromLastOccurrenceOf("/", false, false));
        }
        // Steps over the location line, which was consumed with its function.
        ++i;
    }
    return result;
}
}

// Groups new addresses by library so that addr2line runs once per library and not once per
// address.
void StackSymbols::lookUp(const std::vector<void*>& addresses)
{
    std::map<juce::String, std::vector<std::pair<void*, std::uintptr_t>>> byLibrary;
    for (auto* address : addresses)
    {
        if (known.find(address) != known.end())
            continue;
        Frame frame;
        Dl_info info {};
        if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        {
            frame.functions.add("?");
            frame.locations.add({});
            frame.offset = hex(reinterpret_cast<std::uintptr_t>(address));
            // Unresolved addresses are cached too, with the absolute address as offset, and are
            // not tried again.
            known[address] = frame;
            continue;
        }
        // A return address points after the call: step back into it.
        const auto offset
            = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
        frame.library = juce::String(info.dli_fname).fromLastOccurrenceOf("/", false, false);
        frame.offset = hex(offset);
        frame.runtime = isRuntime(frame.library);
        // A fallback name, still mangled for C++ functions; without it and without a chain the
        // frame has no functions.
        if (info.dli_sname != nullptr)
        {
            frame.functions.add(info.dli_sname);
            frame.locations.add({});
        }
        known[address] = frame;
        byLibrary[info.dli_fname].emplace_back(address, offset);
    }

    for (const auto& [path, entries] : byLibrary)
    {
        std::vector<std::uintptr_t> offsets;
        for (const auto& entry : entries)
            offsets.push_back(entry.second);
        const auto chains = addr2line(path, offsets);
        // Chains have the order of entries. An empty one leaves the dladdr result in place.
        for (size_t i = 0; i < entries.size(); ++i)
            if (! chains[i].first.isEmpty())
            {
                auto& frame = known[entries[i].first];
                frame.functions = chains[i].first;
                frame.locations = chains[i].second;
            }
    }
}

// Returns one frame per address in the same order, cut off after maximumFrames; inlined functions
// do not count towards that limit.
std::vector<StackSymbols::Frame> StackSymbols::frames(const std::vector<void*>& addresses, int maximumFrames)
{
    const std::vector<void*> shown(addresses.begin(),
        addresses.begin() + std::min<std::ptrdiff_t>(maximumFrames, static_cast<std::ptrdiff_t>(addresses.size())));
    lookUp(shown);
    std::vector<Frame> result;
    for (auto* address : shown)
        result.push_back(known[address]);
    return result;
}

juce::StringArray StackSymbols::describe(const std::vector<Frame>& frames, int maximumLines)
{
    // Innermost first, each inlined function as a frame of its own, as a debugger lists them.
    juce::StringArray lines;
    // A frame without functions gives no line.
    for (const auto& frame : frames)
        for (int i = 0; i < frame.functions.size() && lines.size() < maximumLines; ++i)
        {
            auto line = frame.functions[i];
            if (frame.locations[i].isNotEmpty() && ! frame.locations[i].startsWith("?"))
                line << " at " << frame.locations[i];
            // Only the outermost function of a chain has the library and offset: foo inlined into
            // bar gives "foo (inlined)" and then "bar (libx.so+0x1a2b)".
            line << (i + 1 < frame.functions.size() ? juce::String(" (inlined)")
                                                    : " (" + frame.library + "+" + frame.offset + ")");
            lines.add(line);
        }
    return lines;
}
}
