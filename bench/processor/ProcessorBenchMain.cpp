#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <juce_events/juce_events.h>

// The processor benchmarks' entry point: a JUCE message manager (processors post to it) and a
// private HOME, since processors create their preset folder and settings file.
int main(int argc, char** argv)
{
    char pattern[] = "/tmp/obx-bench-home-XXXXXX";
    if (const char* home = ::mkdtemp(pattern))
    {
        ::setenv("HOME", home, 1);
        ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (std::string(home) + "/Documents").c_str(), 1);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    juce::File(pattern).deleteRecursively();
    return 0;
}
