/*
 * Replaces the message callbacks of ALSA and JACK with empty functions, and probes the ALSA
 * sequencer by opening and closing its device node.
 */
#include "platform/SoundSystem.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace obx::platform
{
namespace
{
void quietAlsaHandler(const char*, int, const char*, int, const char*, ...)
{}
void quietJackHandler(const char*)
{}

// The setter and the check share this one object through the reference. An empty function means
// the real check runs.
MidiSequencerCheck& checkOverride()
{
    static MidiSequencerCheck check;
    return check;
}

using JackMessageSetter = void (*)(void (*)(const char*));

void silenceJack()
{
    // The handle stays open for the life of the process, as JUCE's own does: the functions set
    // here are called from inside the library.
    static void* const jack = [] {
        void* handle = dlopen("libjack.so.0", RTLD_LAZY);
        if (handle == nullptr)
            handle = dlopen("libjack.so", RTLD_LAZY);
        return handle;
    }();
    if (jack == nullptr)
        return;
    // dlsym answers null for a name the library does not export, and that setter is then skipped.
    for (const char* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* setter = reinterpret_cast<JackMessageSetter>(dlsym(jack, name)))
            setter(quietJackHandler);
}
}

void silenceSoundSystemMessages()
{
    snd_lib_error_set_handler(quietAlsaHandler);
    silenceJack();
}

bool isMidiSequencerOpenable()
{
    if (auto& check = checkOverride())
        return check();
    // O_NONBLOCK keeps a busy device from stalling the caller; O_CLOEXEC keeps the descriptor out
    // of programs started meanwhile.
    const int fd = open("/dev/snd/seq", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

void setMidiSequencerCheckForTests(MidiSequencerCheck check)
{
    checkOverride() = std::move(check);
}
}
