/*
 * Parses a cab-set held in memory into a map of microphones, each with distance rows of impulse
 * responses, and hands out sample bytes by key and index. The bytes are read in one fixed order:
 * magic, version, three texts, gain, microphone records, longest length, magic again. A bounded
 * cursor passes through nested record readers, and the first read that fails ends the whole parse.
 * Results gather in local variables and move into the set after the closing magic matches, so
 * lookups keep their former contents when a stream is refused.
 */
#include "cabinet/CabSet.h"

#include <bit>
#include <cstring>
#include <limits>

// Counts, sizes and the gain are also copied straight from the stream bytes, so a big-endian build
// would misread the structure as well as the samples.
static_assert(std::endian::native == std::endian::little, "cab-set samples are used in place as little-endian floats");

namespace ircab
{
namespace
{
const juce::String invalidFormat { "Invalid file format" };
const juce::String invalidVersion { "Invalid file version" };
const juce::String invalidCabFile { "Invalid cab file" };

constexpr std::uint32_t magic = 0x42435642; // "BVCB" read as a little-endian 32-bit integer

// Smallest record sizes, used to refuse counts that the bytes left cannot hold.
constexpr std::size_t micHeaderBytes = 8;        // key, distance count
constexpr std::size_t distanceHeaderBytes = 8;   // value, position count
constexpr std::size_t responseMinimumBytes = 13; // position, two sizes, the name's zero byte

// Deflate cannot expand a stream by more than about 1032 to 1.
constexpr std::size_t deflateMaximumRatio = 1032;

// Little-endian reads over a byte range that never run past its end.
class ByteReader
{
public:
    // Holds pointers into the caller's buffer without copying it, so the buffer must outlive the
    // reader and every pointer got from take().
    ByteReader(const char* start, std::size_t size) : end(start + size), position(start) {}

    std::size_t bytesLeft() const noexcept { return static_cast<std::size_t>(end - position); }

    template <typename Value>
    bool read(Value& value) noexcept
    {
        if (bytesLeft() < sizeof(Value))
            return false;
        // Texts and sample blocks of any length come before later fields, so a field may sit at an
        // unaligned address; memcpy allows that where a cast pointer would not.
        std::memcpy(&value, position, sizeof(Value));
        position += sizeof(Value);
        return true;
    }

    bool readText(juce::String& text)
    {
        // The search stops at the end of the buffer, so a text without its zero byte fails and
        // leaves the position where it was.
        const auto* terminator = static_cast<const char*>(std::memchr(position, 0, bytesLeft()));
        if (terminator == nullptr)
            return false;
        text = juce::String::fromUTF8(position, static_cast<int>(terminator - position));
        position = terminator + 1;
        return true;
    }

    const char* take(std::size_t numBytes) noexcept
    {
        // Null means too few bytes. Taking 0 bytes from a non-null buffer still gives a valid
        // pointer, so an empty block is not mistaken for a failure.
        if (bytesLeft() < numBytes)
            return nullptr;
        const auto* taken = position;
        position += numBytes;
        return taken;
    }

    // A count of records that need at least recordBytes each: negative counts read nothing.
    bool readCount(int& count, std::size_t recordBytes) noexcept
    {
        if (! read(count))
            return false;
        count = std::max(count, 0);
        // Dividing the bytes left avoids a product that could overflow. With 20 bytes left and
        // records of at least 8, a count of 2 passes and 3 is refused before anything is allocated
        // for it.
        return static_cast<std::size_t>(count) <= bytesLeft() / recordBytes;
    }

private:
    const char* end;
    const char* position;
};

// Reads position, uncompressed size, stored size, the stored bytes and then the name. The samples
// end up in memory owned by the response, whether inflated or copied.
bool readResponse(ByteReader& reader, CabSet::Response& response)
{
    std::int32_t storedSize = 0;
    if (! reader.read(response.position) || ! reader.read(response.uncompressedSize) || ! reader.read(storedSize)
        || storedSize < 0)
        return false;

    // The name lies behind the sample bytes, so they are stepped over here and unpacked once the
    // name has been read.
    const auto* stored = reader.take(static_cast<std::size_t>(storedSize));
    if (stored == nullptr || ! reader.readText(response.name))
        return false;

    if (response.uncompressedSize >= 1)
        return CabSet::inflate(stored, static_cast<std::size_t>(storedSize),
            static_cast<std::size_t>(response.uncompressedSize), response.samples);

    // An uncompressed size of 0 or below marks raw samples: the stored bytes are the floats
    // themselves.
    response.samples.replaceAll(stored, static_cast<std::size_t>(storedSize));
    return true;
}

bool readMic(ByteReader& reader, CabSet::Mic& mic)
{
    int numDistances = 0;
    if (! reader.read(mic.key) || ! reader.readCount(numDistances, distanceHeaderBytes))
        return false;

    // The count was checked against the bytes left, so this allocation stays in proportion to the
    // input. If a later record fails, the caller drops the half-filled microphone.
    mic.distances.resize(static_cast<std::size_t>(numDistances));
    for (auto& row : mic.distances)
    {
        int numResponses = 0;
        if (! reader.read(row.distance) || ! reader.readCount(numResponses, responseMinimumBytes))
            return false;

        row.responses.resize(static_cast<std::size_t>(numResponses));
        for (auto& response : row.responses)
            if (! readResponse(reader, response))
                return false;
    }
    return true;
}
} // namespace

juce::String CabSet::read(juce::InputStream& stream)
{
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock(bytes);
    // The responses own copies of their samples, so this block may be freed on return.
    return read(bytes.getData(), bytes.getSize());
}

juce::String CabSet::read(const void* bytes, std::size_t numBytes)
{
    // Null input becomes an empty range, which fails at the opening magic and reports an invalid
    // format.
    ByteReader reader(static_cast<const char*>(bytes), bytes == nullptr ? 0 : numBytes);

    std::uint32_t opening = 0;
    if (! reader.read(opening) || opening != magic)
        return invalidFormat;

    std::int16_t version = 0;
    // Every version from 1 up is read with the same layout; 0 and negative values are refused.
    if (! reader.read(version) || version < 1)
        return invalidVersion;

    juce::String newText1, newText2, newText3;
    double newGain = 0.0;
    int numMics = 0;
    if (! reader.readText(newText1) || ! reader.readText(newText2) || ! reader.readText(newText3)
        || ! reader.read(newGain) || ! reader.readCount(numMics, micHeaderBytes))
        return invalidCabFile;

    std::map<int, Mic> newMics;
    for (int i = 0; i < numMics; ++i)
    {
        Mic mic;
        if (! readMic(reader, mic))
            return invalidCabFile;
        const auto key = mic.key;
        newMics.insert_or_assign(key, std::move(mic)); // a key met again replaces the earlier one
    }

    std::int32_t newLongestLength = 0;
    std::uint32_t closing = 0;
    // A matching magic here shows that the variable-length records ended where they should. Bytes
    // after it are ignored.
    if (! reader.read(newLongestLength) || ! reader.read(closing) || closing != magic)
        return invalidCabFile;

    // Nothing below can refuse the stream, so the set changes as a whole. The sample rate is not
    // in the stream and keeps its value.
    text1 = std::move(newText1);
    text2 = std::move(newText2);
    text3 = std::move(newText3);
    gain = newGain;
    longestLength = newLongestLength;
    mics = std::move(newMics);
    return {};
}

const juce::MemoryBlock& CabSet::getResponse(int key, int distanceIndex, int positionIndex) const
{
    // Static, so that a reference to it can be returned. References to real responses last only
    // until the next successful read replaces the map.
    static const juce::MemoryBlock empty;

    const auto mic = mics.find(key);
    if (mic == mics.end() || distanceIndex < 0 || positionIndex < 0)
        return empty;

    const auto& rows = mic->second.distances;
    if (static_cast<std::size_t>(distanceIndex) >= rows.size())
        return empty;

    const auto& responses = rows[static_cast<std::size_t>(distanceIndex)].responses;
    if (static_cast<std::size_t>(positionIndex) >= responses.size())
        return empty;

    return responses[static_cast<std::size_t>(positionIndex)].samples;
}

int CabSet::getNumDistances(int key) const
{
    const auto mic = mics.find(key);
    return mic == mics.end() ? 0 : static_cast<int>(mic->second.distances.size());
}

int CabSet::getNumPositions(int key) const
{
    const auto mic = mics.find(key);
    // Rows may differ in length, so this count holds for row 0 alone; getResponse checks an index
    // against its own row.
    if (mic == mics.end() || mic->second.distances.empty())
        return 0;
    return static_cast<int>(mic->second.distances.front().responses.size());
}

bool CabSet::inflate(const void* data, std::size_t storedSize, std::size_t uncompressedSize, juce::MemoryBlock& out)
{
    if (data == nullptr && storedSize > 0)
        return false;
    // For 100 stored bytes the limit is 100 * 1032 + 1024 = 104224. The int limit is needed
    // because the decompressor takes its byte count as an int.
    if (uncompressedSize > storedSize * deflateMaximumRatio + 1024
        || uncompressedSize > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;

    juce::MemoryInputStream source(data, storedSize, false);
    juce::GZIPDecompressorInputStream zlib(&source, false, juce::GZIPDecompressorInputStream::zlibFormat);

    // setSize zeroes only newly added space, so the block is emptied first; otherwise old bytes
    // could remain behind a short stream.
    out.reset();
    out.setSize(uncompressedSize, true);
    auto* destination = static_cast<char*>(out.getData());
    std::size_t done = 0;
    while (done < uncompressedSize)
    {
        // One call may deliver less than was asked for, so reading goes on from the bytes done
        // until the block is full or the stream gives no more.
        const auto got = zlib.read(destination + done, static_cast<int>(uncompressedSize - done));
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return true;
}
} // namespace ircab
