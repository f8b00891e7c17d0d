/*
 * Serialises model descriptions into a flat byte vector, lowest byte first whatever the host's
 * byte order. The container writer puts down a tag, a version and a count, then lets writeRecord
 * append each description to the same vector. Fields carry no names or offsets, so their order and
 * widths are the format, and a reader must take them in exactly this sequence.
 */
#include "models/ModelRecordWriter.h"

#include <bit>
#include <stdexcept>

namespace nmdl
{
namespace
{
class Writer
{
public:
    explicit Writer(std::vector<uint8_t>& target) : out(target) {}

    void bytes(const char* text, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(text[i]));
    }
    void u8(uint8_t v) { out.push_back(v); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void i32(int32_t v) { littleEndian(static_cast<uint32_t>(v)); }
    void f32(float v) { littleEndian(std::bit_cast<uint32_t>(v)); }
    void f64(double v) { littleEndian(std::bit_cast<uint64_t>(v)); }

    // Lengths are stored as a signed 32-bit value, so a longer list throws before its length is
    // written; bytes appended earlier stay in the vector.
    void count(size_t n)
    {
        if (n > static_cast<size_t>(INT32_MAX))
            throw std::length_error("list too long for a model record");
        i32(static_cast<int32_t>(n));
    }

    // Takes one byte when empty and nine when set: the flag, then the value.
    void optionalDouble(const std::optional<double>& v)
    {
        boolean(v.has_value());
        if (v)
            f64(*v);
    }

    void dilations(const std::vector<int32_t>& list)
    {
        count(list.size());
        for (const auto d : list)
            i32(d);
    }

private:
    // Shifting instead of copying memory makes the result independent of the host: 0x12345678 is
    // appended as 78 56 34 12.
    template <typename Unsigned>
    void littleEndian(Unsigned v)
    {
        for (size_t i = 0; i < sizeof(Unsigned); ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    std::vector<uint8_t>& out;
};
} // namespace

void writeRecord(const ModelDescription& d, std::vector<uint8_t>& out)
{
    Writer w(out);
    w.bytes("BVMB", 4);
    w.u8(d.kind);
    w.count(d.weights.size());
    for (const float weight : d.weights)
        w.f32(weight);
    w.f64(d.sampleRate);
    w.optionalDouble(d.loudness);
    w.optionalDouble(d.inputLevelDbu);
    w.optionalDouble(d.outputLevelDbu);
    w.i32(d.architecture);
    w.i32(d.receptiveField);
    w.boolean(d.bias);
    w.i32(d.channels);
    w.boolean(d.batchnorm);
    w.dilations(d.dilations);
    w.i32(d.activation);
    w.i32(d.numLayers);
    w.i32(d.inputSize);
    w.i32(d.hiddenSize);
    w.boolean(d.head);
    w.f32(d.headScale);
    w.count(d.layerArrays.size());
    for (const auto& a : d.layerArrays)
    {
        w.u8(a.kind);
        // An entry with a kind above 1 consists of that single byte, so a reader has to test the
        // kind before expecting more fields.
        if (a.kind > 1)
            continue;
        w.i32(a.inputSize);
        w.i32(a.conditionSize);
        w.i32(a.headSize);
        w.i32(a.channels);
        w.i32(a.kernelSize);
        w.dilations(a.dilations);
        w.i32(a.activation);
        w.boolean(a.gated);
        w.boolean(a.headBias);
    }
}

std::vector<uint8_t> writeContainer(const std::vector<ModelDescription>& descriptions, uint8_t version)
{
    std::vector<uint8_t> out;
    Writer w(out);
    w.bytes("BVFW", 4);
    w.u8(version);
    w.count(descriptions.size());
    for (const auto& d : descriptions)
    {
        writeRecord(d, out);
        w.f32(d.containerValue);
    }
    return out;
}

} // namespace nmdl
