/*
 * Cuts the plug-in's own bytes out of a saved host blob, or puts others in their place.
 * componentOf peels off the outer container, a bank or else VST3 XML; pluginSpan then finds the
 * plug-in's range in the result, past an inner bank header and short of JUCE's trailing private
 * data. extract copies that range. replace swaps it, corrects the sizes of an inner bank and hands
 * the component to withComponent, which rebuilds the outer container.
 */
#include "tools/host/HostStateChunk.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace obx::host
{
namespace
{
// A VST2 bank: "CcnK", size, "FBCh", version, id, version, programs, 128 spare bytes, then the
// chunk's size (all big-endian) and the chunk.
constexpr size_t bankSizeField = 4 * 7 + 128;
// The size field lies at 4 * 7 + 128 = 156, so the chunk's bytes start at offset 160.
constexpr size_t bankHeaderSize = bankSizeField + 4;
const char* const jucePrivateDataMark = "JUCEPrivateData";

// Does no bounds check: offset + 4 must not pass the block's end.
juce::uint32 readBigEndian(const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::bigEndianInt(static_cast<const char*>(block.getData()) + offset);
}

void writeBigEndian(juce::MemoryBlock& block, size_t offset, juce::uint32 value)
{
    const auto bigEndian = juce::ByteOrder::swapIfLittleEndian(value);
    block.copyFrom(&bigEndian, static_cast<int>(offset), 4);
}

bool startsWith(const juce::MemoryBlock& block, size_t offset, const char* magic)
{
    return block.getSize() >= offset + 4
           && std::memcmp(static_cast<const char*>(block.getData()) + offset, magic, 4) == 0;
}

// The header's length is tested first so that the size at offset 156 can be read; the chunk it
// announces must then fit in the block. Bytes after the chunk are accepted.
bool isBank(const juce::MemoryBlock& block, size_t offset)
{
    return block.getSize() >= offset + bankHeaderSize && startsWith(block, offset, "CcnK")
           && startsWith(block, offset + 8, "FBCh")
           && offset + bankHeaderSize + readBigEndian(block, offset + bankSizeField) <= block.getSize();
}

std::unique_ptr<juce::XmlElement> vst3State(const juce::MemoryBlock& blob)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    if (xml == nullptr || ! xml->hasTagName("VST3PluginState") || xml->getChildByName("IComponent") == nullptr)
        return nullptr;
    return xml;
}

// Where the plug-in's bytes lie inside a component state or chunk: [begin, end).
struct Span
{
    size_t begin = 0, end = 0;
};

Span pluginSpan(const juce::MemoryBlock& component)
{
    Span span { 0, component.getSize() };
    if (startsWith(component, 0, "VstW") && component.getSize() >= 8)
    {
        // The field at 4 counts the header bytes after the first 8. With 8 there, the bank starts
        // at 16 and the plug-in's bytes at 176.
        const size_t bank = 8 + readBigEndian(component, 4);
        if (! isBank(component, bank))
            return span;
        span.begin = bank + bankHeaderSize;
        span.end = span.begin + readBigEndian(component, bank + bankSizeField);
    }
    // JUCE's private data: 8 zero bytes, the data, its size (64 bits), the mark.
    const size_t markSize = std::strlen(jucePrivateDataMark);
    const auto* bytes = static_cast<const char*>(component.getData());
    // The smallest trailer has no data: 8 zeros, 8 size bytes and the 15-character mark, 31 bytes.
    // With 20 bytes of private data it takes 51, so a 200-byte component without a bank leaves the
    // plug-in [0, 149).
    if (span.end - span.begin >= markSize + 16
        && std::memcmp(bytes + span.end - markSize, jucePrivateDataMark, markSize) == 0)
    {
        const auto privateSize
            = static_cast<size_t>(juce::ByteOrder::littleEndianInt64(bytes + span.end - markSize - 8));
        if (privateSize + markSize + 16 <= span.end - span.begin)
            span.end -= privateSize + markSize + 16;
    }
    return span;
}

juce::MemoryBlock componentOf(const juce::MemoryBlock& hostBlob, bool& found)
{
    found = true;
    if (isBank(hostBlob, 0))
        return juce::MemoryBlock(
            static_cast<const char*>(hostBlob.getData()) + bankHeaderSize, readBigEndian(hostBlob, bankSizeField));
    // MemoryBlock's own base64 form puts the byte count and a dot before the text; without them
    // decoding fails and found becomes false.
    juce::MemoryBlock component;
    if (auto xml = vst3State(hostBlob);
        xml != nullptr && component.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText()))
        return component;
    found = false;
    return {};
}

juce::MemoryBlock withComponent(const juce::MemoryBlock& hostBlob, const juce::MemoryBlock& component)
{
    if (isBank(hostBlob, 0))
    {
        juce::MemoryBlock result(hostBlob.getData(), bankHeaderSize);
        writeBigEndian(result, bankSizeField, static_cast<juce::uint32>(component.getSize()));
        result.append(component.getData(), component.getSize());
        return result;
    }
    // Not null here: replace calls this only after componentOf has read the same blob, and a bank
    // has returned above.
    auto xml = vst3State(hostBlob);
    auto* element = xml->getChildByName("IComponent");
    // The old base64 is a text child and addTextElement appends, so left in place it would precede
    // the new text.
    element->deleteAllChildElements();
    element->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*xml, result);
    return result;
}
}

bool HostStateChunk::extract(const juce::MemoryBlock& hostBlob, Layer layer, juce::MemoryBlock& part)
{
    bool found = false;
    const auto component = componentOf(hostBlob, found);
    if (! found)
        return false;
    if (layer == Layer::component)
    {
        part = component;
        return true;
    }
    const auto span = pluginSpan(component);
    part = juce::MemoryBlock(static_cast<const char*>(component.getData()) + span.begin, span.end - span.begin);
    return true;
}

juce::MemoryBlock HostStateChunk::replace(const juce::MemoryBlock& hostBlob, Layer layer, const juce::MemoryBlock& part)
{
    bool found = false;
    const auto component = componentOf(hostBlob, found);
    if (! found)
        return hostBlob;
    if (layer == Layer::component)
        return withComponent(hostBlob, part);

    const auto span = pluginSpan(component);
    const auto* bytes = static_cast<const char*>(component.getData());
    juce::MemoryBlock rebuilt(bytes, span.begin);
    rebuilt.append(part.getData(), part.getSize());
    rebuilt.append(bytes + span.end, component.getSize() - span.end);
    if (startsWith(component, 0, "VstW"))
    {
        // The bank's sizes cover the plug-in's bytes and the private data after them.
        const size_t bank = 8 + readBigEndian(component, 4);
        // 100 new plug-in bytes followed by 51 of private data give a content of 151. The outer
        // size leaves out the bank's first 8 bytes, so it becomes 152 + 151 = 303.
        const auto content = static_cast<juce::uint32>(rebuilt.getSize() - bank - bankHeaderSize);
        writeBigEndian(rebuilt, bank + 4, static_cast<juce::uint32>(bankHeaderSize - 8) + content);
        writeBigEndian(rebuilt, bank + bankSizeField, content);
    }
    return withComponent(hostBlob, rebuilt);
}
}
