#pragma once

#include "models/ModelDescription.h"

#include <cstdint>
#include <vector>

namespace nmdl
{

/** Appends the description as one "BVMB" record(the inverse of ModelDescription::readBinary). */
void writeRecord(const ModelDescription& description, std::vector<uint8_t>& out);

/** A "BVFW" container: each description's record followed by its containerValue. */
std::vector<uint8_t> writeContainer(const std::vector<ModelDescription>& descriptions, uint8_t version = 1);

} // namespace nmdl
