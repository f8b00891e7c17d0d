#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace obx::host
{
// Audio with its rate and a line saying where it came from.
struct AudioClip
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 48000.0;
    juce::String description;

    double seconds() const { return samples.getNumSamples() / sampleRate; }
};

// Reads a WAV (or any format JUCE's basic formats know); returns an error text, empty on success.
juce::String readAudioFile(const juce::File& file, AudioClip& clip);

// Writes a WAV file with 16, 24 or 32 (float) bits; returns an error text, empty on success.
juce::String writeWavFile(
    const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bitsPerSample);

// The names generateSignal knows, for the usage text.
juce::StringArray signalNames();

// A test signal of the given kind: "pluck" (a riff of plucked-string notes, peak -6 dBFS), "sine"
// (440 Hz at -12 dBFS), "sweep" (20 Hz to 20 kHz, -12 dBFS), "noise" (white, -18 dBFS RMS),
// "impulse" (one full-scale sample every second) or "silence". Every channel gets the same signal.
// Returns false for an unknown kind.
bool generateSignal(const juce::String& kind, double seconds, double sampleRate, int channels, AudioClip& clip);

// The clip at another rate through JUCE's windowed-sinc interpolator (no extra low-pass when the
// rate goes down); the same clip when the rates match.
AudioClip resampled(const AudioClip& clip, double newRate);

struct Levels
{
    float peak = 0.0f;
    float rms = 0.0f;
    bool finite = true;

    static float toDecibels(float gain) { return juce::Decibels::gainToDecibels(gain, -200.0f); }
};

// Peak and RMS over all channels; finite is false when any sample is NaN or infinite.
Levels measureLevels(const juce::AudioBuffer<float>& samples);
}
