#pragma once

#include <csignal>
#include <sys/resource.h>

namespace obx::test
{
// Limits the size of the files this process writes, so a write stops part-way as on a full disk
// (for root too, unlike permissions). The signal the limit raises is ignored meanwhile; limit
// and signal handling are put back on destruction.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) : previousHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        if (::getrlimit(RLIMIT_FSIZE, &previous) != 0)
            return;
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        if (active)
            ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool isActive() const noexcept { return active; }

private:
    void (*previousHandler)(int);
    rlimit previous {};
    bool active = false;
};
}
