#pragma once

#include "tools/host/HostOptions.h"

namespace obx::host
{
// The validate command (see usageText): returns 0 when every check passed, 1 otherwise.
int runValidate(const HostOptions& options);
}
