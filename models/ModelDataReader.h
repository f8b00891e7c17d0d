#pragma once

#include "models/ModelDescription.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nmdl
{

/**
    Reads a block of model data into descriptions. The block is a single "BVMB" record, a "BVFW"
    container of records, or anything else as JSON text. A container is used whole or not at all.

    Returns the error text, empty on success:
    - "Unable to load firmware": a record of a container does not begin with "BVMB", or a record is
      damaged(a count it cannot hold);
    - "Unable to parse firmware": the JSON text is not valid, is null, or is refused;
    - "Unable to allocate firmware": the block holds no description(a container with no records).
*/
std::string readModelData(const void* data, size_t size, std::vector<ModelDescription>& descriptions);

} // namespace nmdl
