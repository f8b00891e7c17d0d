/*
 * Redirects HOME and the XDG folders to a new temporary folder unless HOME already contains
 * "test-home", which the folder made here does, so a second call changes nothing.
 */
#include "support/TestHome.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace obx::test
{
void ensurePrivateHome()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && std::string(home).find("test-home") != std::string::npos)
        return;

    // mkdtemp writes the final name into this array, so it must be writable. If it fails, the
    // process ends rather than run on the real HOME.
    char pattern[] = "/tmp/obx-test-home-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (dir == nullptr)
        std::abort();

    const std::string base(dir);
    ::setenv("HOME", base.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base + "/.local/share").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (base + "/Documents").c_str(), 1);
}
}
