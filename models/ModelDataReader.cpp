/*
 * Detects the format of a model data block from its first four bytes and turns it into
 * descriptions. One of three readers fills the list, and readModelData settles the result: any
 * error empties the list, so the caller gets a complete set or nothing.
 */
#include "models/ModelDataReader.h"

#include "models/ByteReader.h"
#include "models/ModelErrors.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <new>

namespace nmdl
{
namespace
{
bool startsWith(const void* data, size_t size, const char (&magic)[5])
{
    return size >= 4 && std::memcmp(data, magic, 4) == 0;
}

std::string readRecord(const void* data, size_t size, std::vector<ModelDescription>& descriptions)
{
    ByteReader reader(data, size);
    ModelDescription description;
    const bool ok = description.readBinary(reader);
    descriptions.push_back(std::move(description));
    return ok ? std::string() : errors::loadFailed;
}

// After the four-byte tag and version byte comes a record count, then each record followed by one
// float. readBinary must stop exactly at a record's end, or that float and all later records would
// be read from the wrong place.
std::string readContainer(const void* data, size_t size, std::vector<ModelDescription>& descriptions)
{
    ByteReader reader(data, size);
    char magic[4];
    reader.read(magic, sizeof(magic));
    reader.readUInt8(); // version: not checked

    // A missing count is taken as 0, and a negative one skips the loop. Both leave the list empty,
    // which readModelData reports as an allocation error.
    const int32_t recordCount = reader.getRemaining() >= 4 ? reader.readInt32() : 0;
    for (int32_t i = 0; i < recordCount; ++i)
    {
        ModelDescription description;
        if (! description.readBinary(reader))
            return errors::loadFailed;
        description.containerValue = reader.readFloat();
        descriptions.push_back(std::move(description));
    }
    return {};
}

std::string readJsonText(const void* data, size_t size, std::vector<ModelDescription>& descriptions)
{
    const auto* text = static_cast<const char*>(data);
    // Text ends at the first zero byte, so a terminator or padding after the JSON does not spoil
    // the parse.
    const auto* zero = size > 0 ? static_cast<const char*>(std::memchr(text, 0, size)) : nullptr;
    const size_t length = zero != nullptr ? static_cast<size_t>(zero - text) : size;

    if (length == 0)
        return errors::parseFailed;

    // With exceptions turned off, bad syntax yields a discarded value instead of a throw.
    const auto json = nlohmann::json::parse(text, text + length, nullptr, false);
    if (json.is_discarded() || json.is_null())
        return errors::parseFailed;

    ModelDescription description;
    const bool ok = description.readJson(json);
    descriptions.push_back(std::move(description));
    return ok ? std::string() : errors::parseFailed;
}
} // namespace

std::string readModelData(const void* data, size_t size, std::vector<ModelDescription>& descriptions)
{
    descriptions.clear();
    // A null block becomes an empty one, matches neither tag and ends as a parse error in
    // readJsonText.
    if (data == nullptr)
        size = 0;

    const bool record = startsWith(data, size, "BVMB");
    const bool container = ! record && startsWith(data, size, "BVFW");
    std::string error;

    try
    {
        if (record)
            error = readRecord(data, size, descriptions);
        else if (container)
            error = readContainer(data, size, descriptions);
        else
            error = readJsonText(data, size, descriptions);
    }
    catch (const std::exception&)
    {
        // An allocation that fails, or a JSON value of an unexpected type.
        error = record || container ? errors::loadFailed : errors::parseFailed;
    }

    if (! error.empty())
    {
        descriptions.clear();
        return error;
    }
    if (descriptions.empty())
        return errors::allocateFailed;
    return {};
}

} // namespace nmdl
