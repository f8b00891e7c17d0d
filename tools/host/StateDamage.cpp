/*
 * Turns one good plug-in state chunk into a list of damaged ones, each paired with a line that
 * describes the damage. The byte-level forms come first and work for any chunk: cuts, noise, noise
 * behind a binary XML header, and overwritten bytes. If the chunk then parses as JUCE binary XML,
 * a second group edits copies of the parsed document and packs each one again, so the container
 * stays well formed while its content is wrong. All randomness comes from the caller's generator,
 * so the same seed and chunk give the same list.
 */
#include "tools/host/StateDamage.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace obx::host
{
namespace
{
// Draws each byte from 0 to 255 in turn, so the generator moves on by size steps and later damage
// depends on this length.
juce::MemoryBlock randomBytes(juce::Random& random, size_t size)
{
    juce::MemoryBlock block(size);
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<char>(random.nextInt(256));
    return block;
}

// The result is 8 bytes long. On any host the magic number is stored as 56 43 32 21, followed by
// the claimed length, which need not match what the caller appends.
juce::MemoryBlock binaryXmlHeader(juce::uint32 claimedLength)
{
    // JUCE's binary XML: the magic number, then the text's length, both little-endian.
    const juce::uint32 words[] = { juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(0x21324356)),
        juce::ByteOrder::swapIfBigEndian(claimedLength) };
    return juce::MemoryBlock(words, sizeof(words));
}

// Copies the document with every attribute value passed through change.
void rewriteAttributes(juce::XmlElement& element, const std::function<juce::String(const juce::String&)>& change)
{
    // Setting an attribute that exists replaces its value in place, so the count and the indices
    // hold during the loop. The element itself is changed, so callers pass a copy of the parsed
    // document.
    for (int i = 0; i < element.getNumAttributes(); ++i)
        element.setAttribute(element.getAttributeName(i), change(element.getAttributeValue(i)));
    for (auto* child : element.getChildIterator())
        rewriteAttributes(*child, change);
}

// A test of characters, not a parse: "-0.5" and "1e-3" pass, "440 Hz" and "-" do not, and "1.2.3"
// passes too.
bool looksNumeric(const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly("0123456789.-+eE") && text.containsAnyOf("0123456789");
}
}

std::vector<DamagedState> damagedStates(const juce::MemoryBlock& good, juce::Random& random)
{
    std::vector<DamagedState> states;
    const size_t size = good.getSize();

    // Cut short: nothing, inside a header, at a quarter steps, one byte short.
    std::vector<size_t> cuts { 0, 1, 3, 4, 7, 8, 9, size / 8, size / 4, size / 2, (3 * size) / 4, size - 2, size - 1 };
    // The upper bound of nextInt must be positive, hence the 1 for an empty chunk. For 100 bytes
    // this adds four cuts between 0 and 99.
    for (int i = 0; i < 4; ++i)
        cuts.push_back(static_cast<size_t>(random.nextInt(juce::jmax(1, static_cast<int>(size)))));
    // unique drops only neighbouring duplicates, so the sort has to come first. Small chunks
    // repeat many cuts: with 8 bytes, size / 8 is 1 and size / 2 is 4, both already listed. For
    // sizes below 2 the subtractions wrap to huge values, which the cut < size test below
    // discards.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (auto cut : cuts)
        if (cut < size)
            states.push_back({ "cut to " + juce::String(static_cast<juce::int64>(cut)) + " of "
                                   + juce::String(static_cast<juce::int64>(size)) + " bytes",
                juce::MemoryBlock(good.getData(), cut) });

    // Noise, and noise behind a header that claims more or less than there is.
    std::vector<size_t> lengths { 1, 16, size, size * 4 + 3 };
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    for (size_t length : lengths)
        if (length > 0)
            states.push_back(
                { juce::String(static_cast<juce::int64>(length)) + " random bytes", randomBytes(random, length) });
    // With 64 bytes following, 16 claims too little and the two large values far too much;
    // 0xffffffff is also -1 when read as a signed 32-bit integer.
    for (juce::uint32 claimed : { 0u, 16u, 0x7fffffffu, 0xffffffffu })
    {
        auto block = binaryXmlHeader(claimed);
        block.append(randomBytes(random, 64).getData(), 64);
        states.push_back({ "binary XML header claiming " + juce::String(static_cast<juce::int64>(claimed))
                               + " bytes, then 64 random bytes",
            block });
    }
    if (size > 8)
    {
        auto block = good;
        // The first 8 bytes stay, so a binary XML header would survive. Positions may repeat, so
        // at most 32 bytes change.
        for (int i = 0; i < 32; ++i)
            block[8 + static_cast<size_t>(random.nextInt(static_cast<int>(size - 8)))]
                = static_cast<char>(random.nextInt(256));
        states.push_back({ "32 bytes after the first 8 overwritten at random", block });
    }

    // A JUCE XML state: keep the container, spoil what it holds.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(good.getData(), static_cast<int>(size));
    // A chunk in another format ends here with the byte-level forms only.
    if (xml == nullptr)
        return states;
    const auto textLength
        = static_cast<size_t>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(good.getData()) + 4));
    // Binary XML takes 8 header bytes, the text and one terminating zero, hence textLength + 9. A
    // 120-byte chunk with 100 bytes of text has an 11-byte trailer from offset 109. The jmin
    // leaves the trailer empty when the claimed length reaches past the end.
    const juce::MemoryBlock trailer(static_cast<const char*>(good.getData()) + juce::jmin(size, textLength + 9),
        size - juce::jmin(size, textLength + 9));
    auto wrap = [&](const juce::XmlElement& document) {
        juce::MemoryBlock block;
        // Writes a fresh header whose length fits the edited text, so a reader gets past the
        // container and meets the damage inside.
        juce::AudioProcessor::copyXmlToBinary(document, block);
        block.append(trailer.getData(), trailer.getSize()); // a wrapper's own data after the XML
        return block;
    };

    for (const juce::String replacement : { "nan", "-nan", "inf", "-inf", "1e30", "-1e30", "1e-45", "", "text" })
    {
        // Each form starts from its own copy, so damage never adds up. Only numeric values change:
        // 1e30 still fits a float but overflows when squared, and 1e-45 is at the very bottom of
        // the float range.
        juce::XmlElement copy(*xml);
        rewriteAttributes(copy, [&](const juce::String& v) { return looksNumeric(v) ? replacement : v; });
        states.push_back({ "every number replaced by \"" + replacement + "\"", wrap(copy) });
    }
    {
        juce::XmlElement copy(*xml);
        copy.setTagName(copy.getTagName() + "X");
        states.push_back({ "root renamed", wrap(copy) });
    }
    {
        juce::XmlElement copy(xml->getTagName());
        states.push_back({ "root without children or attributes", wrap(copy) });
    }
    {
        juce::XmlElement copy(*xml);
        // Removes what lies below the root's children; the children keep their own attributes.
        for (auto* child : copy.getChildIterator())
            child->deleteAllChildElements();
        states.push_back({ "children emptied", wrap(copy) });
    }
    {
        juce::XmlElement copy(*xml);
        // The chain hangs from an extra child at the end that reuses the first child's tag, so a
        // reader that looks for that tag also meets it. It goes 200 levels down.
        auto* extra
            = copy.createNewChildElement(xml->getNumChildElements() > 0 ? xml->getChildElement(0)->getTagName() : "x");
        for (int i = 0; i < 200; ++i)
            extra = extra->createNewChildElement("nested");
        states.push_back({ "a deep chain of unknown children", wrap(copy) });
    }
    return states;
}
}
