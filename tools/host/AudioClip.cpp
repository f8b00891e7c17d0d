/*
 * Reads and writes audio files, generates test signals, and resamples and measures audio in
 * memory. Reading and generating fill the caller's clip, resampling returns a new one, and writing
 * and measuring take a bare sample buffer. The file functions report failure as text, while
 * generateSignal returns false for a kind that signalNames does not list. Random generators are
 * created per call with fixed seeds, so the same arguments give the same samples.
 */
#include "tools/host/AudioClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace obx::host
{
juce::String readAudioFile(const juce::File& file, AudioClip& clip)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return "cannot read audio from " + file.getFullPathName();
    // AudioBuffer counts samples in int, so this check has to come before the casts below.
    if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels < 1)
        return "unsupported audio file " + file.getFullPathName();

    // From here on the clip is changed: a read error leaves it with new samples but its old rate
    // and description.
    clip.samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    if (! reader->read(&clip.samples, 0, clip.samples.getNumSamples(), 0, true, true))
        return "read error in " + file.getFullPathName();
    clip.sampleRate = reader->sampleRate;
    clip.description = file.getFileName();
    return {};
}

juce::String writeWavFile(
    const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bitsPerSample)
{
    if (! file.getParentDirectory().createDirectory())
        return "cannot create the folder of " + file.getFullPathName();
    // JUCE opens an existing file for appending, so without this the new WAV would land behind the
    // old contents.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return "cannot write " + file.getFullPathName();

    juce::WavAudioFormat wav;
    // The stream stays in its unique_ptr until a writer exists, so a refused format still frees
    // it.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(samples.getNumChannels()), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return "cannot write a WAV with " + juce::String(bitsPerSample) + " bits";
    stream.release(); // the writer owns it now
    if (! writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()))
        return "write error in " + file.getFullPathName();
    return {};
}

juce::StringArray signalNames()
{
    return { "pluck", "sine", "sweep", "noise", "impulse", "silence" };
}

namespace
{
// Karplus-Strong string: a noise burst through a delay line with a damped averaging loop,
// coloured by where it was picked.
void addPluckedNote(
    float* out, int length, double sampleRate, double frequency, float level, double decaySeconds, juce::Random& random)
{
    // The delay line holds one cycle: 82.41 Hz at 48000 Hz gives 582 samples. The minimum of 2
    // keeps the line usable at very high frequencies.
    const int period = juce::jmax(2, static_cast<int>(std::lround(sampleRate / frequency)));
    std::vector<float> line(static_cast<size_t>(period));
    for (auto& s : line)
        s = random.nextFloat() * 2.0f - 1.0f;
    // Picking a fifth of the way along the string cancels some harmonics: a comb on the burst.
    const int pick = juce::jmax(1, period / 5);
    // The comb needs this copy, because its index wraps round to entries of line that are already
    // overwritten.
    std::vector<float> burst(line);
    for (int i = 0; i < period; ++i)
        line[static_cast<size_t>(i)] = burst[static_cast<size_t>(i)] - burst[static_cast<size_t>((i + pick) % period)];

    // Loop gain from the decay time: -60 dB after decaySeconds.
    const double loopGain = std::pow(10.0, -3.0 / (decaySeconds * frequency));
    float previous = 0.0f;
    for (int n = 0, pos = 0; n < length; ++n)
    {
        const float current = line[static_cast<size_t>(pos)];
        // Added rather than assigned, so chord notes and overlapping rings sum.
        out[n] += level * current;
        // Each slot passes here once per period, so the gain acts decaySeconds * frequency times
        // during the decay: 2.5 s at 440 Hz is 1100 passes of about 0.9937. Averaging with the
        // previous sample makes high harmonics fade faster than low ones.
        line[static_cast<size_t>(pos)] = static_cast<float>(loopGain * 0.5 * (current + previous));
        previous = current;
        pos = (pos + 1) % period;
    }
}

// Mixes the bar into out again and again until length is reached. It only adds, so out must be
// cleared first. One generator serves the whole riff, which gives repeated notes different bursts.
void pluckRiff(float* out, int length, double sampleRate)
{
    // E2, G2, A2, then a power chord and some palm-muted eighths, repeating.
    struct Note
    {
        double beat;
        std::vector<double> midi;
        double beats;
        float level;
        bool muted;
    };
    // Keep the notes in order of beat: the loop below leaves the bar at the first one that starts
    // past the end.
    const std::vector<Note> bar = {
        { 0.0, { 40 }, 1.0, 0.5f, false },
        { 1.0, { 43 }, 0.5, 0.45f, false },
        { 1.5, { 45 }, 1.5, 0.5f, false },
        { 3.0, { 40, 47, 52 }, 2.0, 0.35f, false },
        { 5.0, { 40 }, 0.5, 0.3f, true },
        { 5.5, { 40 }, 0.5, 0.3f, true },
        { 6.0, { 40 }, 0.5, 0.3f, true },
        { 6.5, { 43, 50 }, 1.5, 0.4f, false },
    };
    // At 110 beats per minute a bar of 8 beats lasts about 4.36 s.
    const double secondsPerBeat = 60.0 / 110.0;
    const double barSeconds = 8.0 * secondsPerBeat;
    juce::Random random(20240611);
    for (double barStart = 0.0; barStart * sampleRate < length; barStart += barSeconds)
    {
        for (const auto& note : bar)
        {
            const int start = static_cast<int>((barStart + note.beat * secondsPerBeat) * sampleRate);
            if (start >= length)
                break;
            // Open notes ring 2.5 times their written length, so they overlap the next: one beat
            // of 0.545 s rings for 1.36 s. The note is cut 0.05 s after that, or at the end of the
            // buffer.
            const double ring = note.muted ? 0.25 : note.beats * secondsPerBeat * 2.5;
            const int noteLength = juce::jmin(length - start, static_cast<int>((ring + 0.05) * sampleRate));
            // MIDI note 69 is 440 Hz and 12 notes make an octave, so note 40 comes out at 82.41
            // Hz.
            for (double m : note.midi)
                addPluckedNote(out + start, noteLength, sampleRate, 440.0 * std::pow(2.0, (m - 69.0) / 12.0),
                    note.level, note.muted ? 0.12 : 2.5, random);
        }
    }
}
}

bool generateSignal(const juce::String& kind, double seconds, double sampleRate, int channels, AudioClip& clip)
{
    // Checked before the clip is touched, so an unknown kind leaves it as it was.
    if (! signalNames().contains(kind))
        return false;
    // At least one sample, so zero seconds still gives a buffer that can be written to.
    const int length = juce::jmax(1, static_cast<int>(std::lround(seconds * sampleRate)));
    clip.sampleRate = sampleRate;
    clip.samples.setSize(juce::jmax(1, channels), length);
    // "silence" has no branch below and is just this cleared buffer; "pluck" and "impulse" also
    // rely on the zeros.
    clip.samples.clear();
    clip.description = "generated " + kind + " signal";
    float* out = clip.samples.getWritePointer(0);

    if (kind == "pluck")
    {
        pluckRiff(out, length, sampleRate);
        // Peak at -6 dBFS, like a healthy recording of a guitar.
        const auto range = juce::FloatVectorOperations::findMinAndMax(out, length);
        // The larger magnitude of both extremes: a minimum of -0.8 and a maximum of 0.6 give 0.8,
        // hence a gain of 0.625. An all-zero signal is not scaled, which avoids dividing by zero.
        const float peak = juce::jmax(-range.getStart(), range.getEnd());
        if (peak > 0.0f)
            juce::FloatVectorOperations::multiply(out, 0.5f / peak, length);
    }
    else if (kind == "sine")
    {
        for (int n = 0; n < length; ++n)
            out[n] = 0.25f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 440.0 * n / sampleRate));
    }
    else if (kind == "sweep")
    {
        // Exponential sweep: phase = 2 pi f0 T / ln(f1/f0) (e^(t ln(f1/f0) / T) - 1).
        const double f0 = 20.0, f1 = juce::jmin(20000.0, sampleRate * 0.45), T = length / sampleRate;
        // The frequency at time t is f0 * e^(t k / T), running from f0 to f1. The cap on f1 keeps
        // the end below half the sample rate: 44100 Hz stops at 19845 Hz, 48000 Hz reaches the
        // full 20000.
        const double k = std::log(f1 / f0);
        for (int n = 0; n < length; ++n)
        {
            const double t = n / sampleRate;
            out[n] = 0.25f
                     * static_cast<float>(
                         std::sin(juce::MathConstants<double>::twoPi * f0 * T / k * (std::exp(t * k / T) - 1.0)));
        }
    }
    else if (kind == "noise")
    {
        // Uniform values between -a and a have an RMS of a / sqrt(3), hence the root in the scale;
        // peaks stay within about 0.217.
        juce::Random random(7);
        const float scale = 0.125f * std::sqrt(3.0f); // uniform noise of RMS 0.125 (-18 dBFS)
        for (int n = 0; n < length; ++n)
            out[n] = scale * (random.nextFloat() * 2.0f - 1.0f);
    }
    else if (kind == "impulse")
    {
        // The first impulse is at sample 0, so 2.5 s at 48000 Hz has them at 0, 48000 and 96000.
        for (int n = 0; n < length; n += static_cast<int>(sampleRate))
            out[n] = 1.0f;
    }

    for (int ch = 1; ch < clip.samples.getNumChannels(); ++ch)
        clip.samples.copyFrom(ch, 0, clip.samples, 0, 0, length);
    return true;
}

AudioClip resampled(const AudioClip& clip, double newRate)
{
    if (std::abs(clip.sampleRate - newRate) < 1e-6)
        return clip;

    AudioClip result;
    result.sampleRate = newRate;
    result.description = clip.description + " (resampled to " + juce::String(newRate, 0) + " Hz)";
    // Input samples per output sample: 96000 to 48000 Hz gives 2, so 1000 samples become 500.
    const double ratio = clip.sampleRate / newRate;
    const int inLength = clip.samples.getNumSamples();
    const int outLength = static_cast<int>(std::floor(inLength / ratio));
    result.samples.setSize(clip.samples.getNumChannels(), outLength);
    for (int ch = 0; ch < clip.samples.getNumChannels(); ++ch)
    {
        // The interpolator keeps a history of its input, so each channel needs a fresh one or it
        // would start with the previous channel's tail.
        juce::WindowedSincInterpolator interpolator;
        // The interpolator reads ahead; pad the input so the last output samples have data.
        std::vector<float> padded(static_cast<size_t>(inLength) + 256, 0.0f);
        std::copy_n(clip.samples.getReadPointer(ch), inLength, padded.begin());
        interpolator.process(
            ratio, padded.data(), result.samples.getWritePointer(ch), outLength, static_cast<int>(padded.size()), 0);
    }
    return result;
}

// NaN and infinite samples clear the flag and stay out of peak and sum, where they would spread,
// but they still count in the mean: 1.0 and a NaN give an RMS of 0.707.
Levels measureLevels(const juce::AudioBuffer<float>& samples)
{
    Levels levels;
    double sumSquares = 0.0;
    for (int ch = 0; ch < samples.getNumChannels(); ++ch)
    {
        const float* data = samples.getReadPointer(ch);
        for (int n = 0; n < samples.getNumSamples(); ++n)
        {
            const float s = data[n];
            if (! std::isfinite(s))
            {
                levels.finite = false;
                continue;
            }
            levels.peak = juce::jmax(levels.peak, std::abs(s));
            sumSquares += static_cast<double>(s) * s;
        }
    }
    // Multiplied as double so that long clips cannot overflow int; an empty buffer gives 0 and an
    // RMS of 0.
    const double count = static_cast<double>(samples.getNumChannels()) * samples.getNumSamples();
    levels.rms = count > 0 ? static_cast<float>(std::sqrt(sumSquares / count)) : 0.0f;
    return levels;
}
}
