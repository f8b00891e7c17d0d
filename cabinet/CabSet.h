#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace ircab
{
// A bank of speaker-cabinet impulse responses read from a "BVCB" stream: per microphone type a
// grid of responses recorded at several distances (rows) and positions (responses in a row).
// Samples are mono 32-bit floats kept as read (little-endian) for the life of the set.
class CabSet
{
public:
    struct Response
    {
        int position = 0;         // stored position value; mixing goes by index
        int uncompressedSize = 0; // as stored; below 1 means the data were raw samples
        juce::MemoryBlock samples;
        juce::String name;
    };

    struct Distance
    {
        int distance = 0; // stored distance value; mixing goes by index
        std::vector<Response> responses;
    };

    struct Mic
    {
        int key = 0;
        std::vector<Distance> distances;
    };

    // Reads a whole stream. Returns an empty text on success, otherwise the error message; on
    // failure the set is left exactly as it was. Every size and count in the stream is checked
    // against the bytes that are left, so a damaged stream is refused rather than read past.
    juce::String read(juce::InputStream& stream);
    juce::String read(const void* data, std::size_t numBytes);

    // The sample bytes of one response; a shared empty block when the key is absent or an index
    // is outside its row.
    const juce::MemoryBlock& getResponse(int key, int distanceIndex, int positionIndex) const;

    bool hasMic(int key) const { return mics.count(key) != 0; }
    int getNumDistances(int key) const;
    // Number of responses in the key's first distance row.
    int getNumPositions(int key) const;

    const std::map<int, Mic>& getMics() const noexcept { return mics; }
    const juce::String& getText1() const noexcept { return text1; }
    const juce::String& getText2() const noexcept { return text2; }
    const juce::String& getText3() const noexcept { return text3; }
    int getLongestLength() const noexcept { return longestLength; }
    double getGain() const noexcept { return gain; }

    // Not carried by the stream: the rate at which mixed responses are handed to the convolution.
    double getSampleRate() const noexcept { return sampleRate; }
    void setSampleRate(double rate) noexcept { sampleRate = rate; }

    static int getNumSamples(const juce::MemoryBlock& response) noexcept
    {
        return static_cast<int>(response.getSize() / sizeof(float));
    }

    // Inflates a zlib stream of storedSize bytes into exactly uncompressedSize bytes (a short
    // stream leaves zeros at the end). Refuses sizes that no zlib stream of that length can
    // reach, so a damaged size cannot make us allocate gigabytes.
    static bool inflate(const void* data, std::size_t storedSize, std::size_t uncompressedSize, juce::MemoryBlock& out);

private:
    juce::String text1, text2, text3;
    std::map<int, Mic> mics;
    int longestLength = 0;
    double sampleRate = 44100.0;
    double gain = 0.0;
};
} // namespace ircab
