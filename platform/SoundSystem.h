#pragma once

#include <functional>

namespace obx::platform
{
// Quiets the sound libraries' own diagnostics: ALSA's error handler and JACK's error and info
// functions become no-ops, so probing for devices on a machine without sound hardware or a
// running JACK server prints nothing. JACK is loaded at run time by JUCE; this loads the same
// library (when present) so the functions are in place before the first scan. Safe to call
// more than once; message thread.
void silenceSoundSystemMessages();

// Whether the ALSA sequencer device can be opened, checked without ALSA (which reports a failed
// open on stderr). MIDI devices are scanned only when this holds.
bool isMidiSequencerOpenable();

using MidiSequencerCheck = std::function<bool()>;
// Replaces the check (pass nullptr to restore the real one).
void setMidiSequencerCheckForTests(MidiSequencerCheck check);
}
