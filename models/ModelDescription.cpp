/*
 * Fills a model description from either a binary record or a JSON object. The binary path reads
 * fields in a fixed order and leaves the reader just after the record, so records can follow one
 * another. The JSON path looks fields up by key through small typed helpers that return false on a
 * missing or unsuitable value. It handles the common fields first and then those of the named
 * architecture. A failed read can leave the description partly filled, so it should be discarded.
 */
#include "models/ModelDescription.h"

#include "models/Activation.h"
#include "models/ByteReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace nmdl
{
namespace
{
//==============================================================================
// Binary record

/** Reads a count and then that many values; refuses negative counts and counts the rest of the
    block cannot hold, so damaged data never asks for more memory than its own size. */
template <typename Value, typename ReadValues>
bool readList(ByteReader& reader, std::vector<Value>& list, ReadValues&& readValues)
{
    const int32_t count = reader.readInt32();
    // Dividing the remaining bytes avoids an overflow that multiplying the count could cause. With
    // 100 bytes left, a list of 4-byte values may hold 25 at most.
    if (count < 0 || static_cast<size_t>(count) > reader.getRemaining() / sizeof(Value))
        return false;
    list.assign(static_cast<size_t>(count), Value {});
    return readValues(list.data(), list.size());
}

bool readDilations(ByteReader& reader, std::vector<int32_t>& dilations)
{
    return readList(reader, dilations, [&reader](int32_t* dest, size_t n) { return reader.readInt32s(dest, n); });
}

std::optional<double> readOptionalDouble(ByteReader& reader)
{
    // The value's eight bytes are present only when the flag is set, so a false flag must consume
    // nothing more.
    if (! reader.readBool())
        return std::nullopt;
    return reader.readDouble();
}

//==============================================================================
// JSON

using Json = nlohmann::json;

// Returns null for a missing key and also when the value is not an object, so callers can search
// an absent or malformed section without checking it first.
const Json* find(const Json& object, const char* key)
{
    if (! object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Accepts booleans as 0 or 1 and cuts fractions towards zero, so 3.7 gives 3 and -3.7 gives -3.
// Values outside the int32 range, such as 3000000000, are refused, not wrapped.
bool toInt(const Json& value, int32_t& out)
{
    if (value.is_boolean())
    {
        out = value.get<bool>() ? 1 : 0;
        return true;
    }
    // This test must precede the next one, because the library also counts unsigned numbers as
    // integers. Reading a huge unsigned value as int64 could turn it negative and slip past the
    // range check.
    if (value.is_number_unsigned())
    {
        const auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    if (value.is_number_integer())
    {
        const auto v = value.get<int64_t>();
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    if (value.is_number_float())
    {
        // Truncating comes before the range check, so 2147483647.5 is still accepted as
        // 2147483647.
        const double v = std::trunc(value.get<double>());
        // Out of range (or not a number) cannot become an int32.
        if (! (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()))
            return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    return false;
}

bool toDouble(const Json& value, double& out)
{
    if (! value.is_number())
        return false;
    out = value.get<double>();
    return true;
}

bool toFloat(const Json& value, float& out)
{
    if (value.is_boolean())
    {
        out = value.get<bool>() ? 1.0f : 0.0f;
        return true;
    }
    double v = 0.0;
    if (! toDouble(value, v))
        return false;
    out = static_cast<float>(v);
    return true;
}

bool readInt(const Json& object, const char* key, int32_t& out)
{
    const auto* value = find(object, key);
    return value != nullptr && toInt(*value, out);
}

bool readBool(const Json& object, const char* key, bool& out)
{
    const auto* value = find(object, key);
    if (value == nullptr || ! value->is_boolean())
        return false;
    out = value->get<bool>();
    return true;
}

bool readString(const Json& object, const char* key, std::string& out)
{
    const auto* value = find(object, key);
    if (value == nullptr || ! value->is_string())
        return false;
    out = value->get<std::string>();
    return true;
}

bool readActivation(const Json& object, int32_t& out)
{
    std::string name;
    if (! readString(object, "activation", name))
        return false;
    out = activationFromName(name);
    return true;
}

/** An absent key leaves the list empty; a present one must be an array of integers. */
bool readIntList(const Json& object, const char* key, std::vector<int32_t>& out)
{
    out.clear();
    const auto* value = find(object, key);
    if (value == nullptr)
        return true;
    if (! value->is_array())
        return false;
    out.reserve(value->size());
    for (const auto& element : *value)
    {
        // One bad element fails the whole list, leaving the elements before it in out.
        int32_t v = 0;
        if (! toInt(element, v))
            return false;
        out.push_back(v);
    }
    return true;
}

// Reads an optional sign and digits after leading blanks and ignores the rest: "12beta" gives 12,
// and text without leading digits gives 0.
int leadingInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';

    int64_t value = 0;
    // Capping at every digit keeps the value within int32 however long the number is, so the
    // multiplication by 10 cannot overflow int64.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), std::numeric_limits<int32_t>::max());
    return static_cast<int>(negative ? -value : value);
}

/** "major.minor.patch...": split at '.' (not inside single quotes), empty and blank parts dropped. */
bool readVersion(const Json& json, ModelDescription& d)
{
    std::string text;
    if (! readString(json, "version", text))
        return false;

    // Starts with one empty part so that back() is valid from the first character.
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (const char c : text)
    {
        if (c == '\'')
            quoted = ! quoted;
        if (c == '.' && ! quoted)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    std::erase_if(parts, [](const std::string& part) {
        return std::all_of(
            part.begin(), part.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    });

    // Blank parts are already gone, so "1..2.3" counts as 1, 2, 3, while "1.2" is refused. Parts
    // after the third are ignored.
    if (parts.size() < 3)
        return false;
    d.versionMajor = leadingInteger(parts[0]);
    d.versionMinor = leadingInteger(parts[1]);
    d.versionPatch = leadingInteger(parts[2]);
    return true;
}

bool readLayerArray(const Json& layer, LayerArrayDescription& array)
{
    array.kind = 1;
    // The chain stops at the first field that is missing or of the wrong type. The separate search
    // for "dilations" makes the key compulsory, since readIntList accepts its absence; an empty
    // array still passes.
    return readInt(layer, "input_size", array.inputSize) && readInt(layer, "condition_size", array.conditionSize)
           && readInt(layer, "head_size", array.headSize) && readInt(layer, "channels", array.channels)
           && readInt(layer, "kernel_size", array.kernelSize) && find(layer, "dilations") != nullptr
           && readIntList(layer, "dilations", array.dilations) && readActivation(layer, array.activation)
           && readBool(layer, "gated", array.gated) && readBool(layer, "head_bias", array.headBias);
}
} // namespace

//==============================================================================
bool ModelDescription::readBinary(ByteReader& reader)
{
    char magic[4];
    if (! reader.read(magic, sizeof(magic)) || std::memcmp(magic, "BVMB", 4) != 0)
        return false;

    // From here the order and width of the reads are the record format itself. Moving, adding or
    // removing one shifts every field after it.
    kind = reader.readUInt8();
    if (! readList(reader, weights, [&reader](float* dest, size_t n) { return reader.readFloats(dest, n); }))
        return false;

    sampleRate = reader.readDouble();
    loudness = readOptionalDouble(reader);
    inputLevelDbu = readOptionalDouble(reader);
    outputLevelDbu = readOptionalDouble(reader);
    architecture = reader.readInt32();
    receptiveField = reader.readInt32();
    bias = reader.readBool();
    channels = reader.readInt32();
    batchnorm = reader.readBool();
    if (! readDilations(reader, dilations))
        return false;
    activation = reader.readInt32();
    numLayers = reader.readInt32();
    inputSize = reader.readInt32();
    hiddenSize = reader.readInt32();
    head = reader.readBool();
    headScale = reader.readFloat();

    const int32_t arrayCount = reader.readInt32();
    // The check comes before the reserve below, so a damaged count cannot ask for more entries
    // than there are bytes left.
    if (arrayCount < 0 || static_cast<size_t>(arrayCount) > reader.getRemaining()) // an entry has one byte at least
        return false;

    layerArrays.clear();
    layerArrays.reserve(static_cast<size_t>(arrayCount));
    for (int32_t i = 0; i < arrayCount; ++i)
    {
        LayerArrayDescription array;
        array.kind = reader.readUInt8();
        // Skipped entries are not stored, so layerArrays can end up shorter than arrayCount.
        if (array.kind > 1)
            continue; // an entry of another kind is just its kind byte

        array.inputSize = reader.readInt32();
        array.conditionSize = reader.readInt32();
        array.headSize = reader.readInt32();
        array.channels = reader.readInt32();
        array.kernelSize = reader.readInt32();
        if (! readDilations(reader, array.dilations))
            return false;
        array.activation = reader.readInt32();
        array.gated = reader.readBool();
        array.headBias = reader.readBool();
        layerArrays.push_back(std::move(array));
    }
    return true;
}

bool ModelDescription::readJson(const Json& json)
{
    if (! readVersion(json, *this))
        return false;

    // Stands in for a missing section. Searches in it find nothing, so required config fields fail
    // in the usual way and no pointer needs checking later.
    static const Json null;
    const auto* configValue = find(json, "config");
    const auto* metadataValue = find(json, "metadata");
    const Json& config = configValue != nullptr ? *configValue : null;
    const Json& metadata = metadataValue != nullptr ? *metadataValue : null;

    weights.clear();
    if (const auto* list = find(json, "weights"))
    {
        if (! list->is_array())
            return false;
        weights.reserve(list->size());
        for (const auto& element : *list)
        {
            float w = 0.0f;
            if (! toFloat(element, w))
                return false;
            weights.push_back(w);
        }
    }
    // Missing and empty weight lists both end here, so every description accepted from JSON has at
    // least one weight.
    if (weights.empty())
        return false;

    // The rate is optional and keeps its earlier value when absent, but one that is present and
    // not a number refuses the model.
    if (const auto* rate = find(json, "sample_rate"))
        if (! toDouble(*rate, sampleRate))
            return false;

    if (! metadata.is_null())
    {
        // An absent or null level counts as success and leaves the optional untouched; only a
        // value of another non-numeric type is an error.
        const auto readLevel = [&metadata](const char* key, std::optional<double>& out) {
            const auto* value = find(metadata, key);
            if (value == nullptr || value->is_null())
                return true;
            double v = 0.0;
            if (! toDouble(*value, v))
                return false;
            out = v;
            return true;
        };
        if (! readLevel("loudness", loudness) || ! readLevel("input_level_dbu", inputLevelDbu)
            || ! readLevel("output_level_dbu", outputLevelDbu))
            return false;
    }

    std::string name;
    if (! readString(json, "architecture", name))
        return false;

    if (name == "WaveNet")
    {
        architecture = architectureId::waveNet;
        const auto* headValue = find(config, "head");
        // Only the presence of a head is recorded, not its contents. An explicit null counts as no
        // head.
        head = headValue != nullptr && ! headValue->is_null();
        const auto* scale = find(config, "head_scale");
        if (scale == nullptr || ! toFloat(*scale, headScale))
            return false;

        layerArrays.clear();
        // Missing layers, or a value that is not an array, give an empty list and still succeed,
        // whereas one bad layer inside an array refuses the model.
        if (const auto* layers = find(config, "layers"); layers != nullptr && layers->is_array())
        {
            layerArrays.reserve(layers->size());
            for (const auto& layer : *layers)
            {
                LayerArrayDescription array;
                if (! readLayerArray(layer, array))
                    return false;
                layerArrays.push_back(std::move(array));
            }
        }
        return true;
    }

    if (name == "ConvNet")
    {
        architecture = architectureId::convNet;
        // Dilations must hold at least one entry here; the extra test is needed because
        // readIntList accepts both an absent key and an empty array.
        return readInt(config, "channels", channels) && readBool(config, "batchnorm", batchnorm)
               && readIntList(config, "dilations", dilations) && ! dilations.empty()
               && readActivation(config, activation);
    }

    if (name == "LSTM")
    {
        architecture = architectureId::lstm;
        // Only presence, type and int32 range are tested. Whether the sizes can run and match the
        // weight count is decided by LSTM::check.
        return readInt(config, "num_layers", numLayers) && readInt(config, "input_size", inputSize)
               && readInt(config, "hidden_size", hiddenSize);
    }

    if (name == "Linear")
    {
        architecture = architectureId::linear;
        // The bias must be a JSON true or false. A 0 or 1 is refused here, although toInt would
        // turn booleans into numbers the other way round.
        return readInt(config, "receptive_field", receptiveField) && readBool(config, "bias", bias);
    }

    // An architecture name that matches none of the above, compared with exact case, refuses the
    // model.
    return false;
}

} // namespace nmdl
