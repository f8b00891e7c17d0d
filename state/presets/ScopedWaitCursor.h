#pragma once

namespace cmn
{
// Shows the wait cursor while at least one busy operation is under way. Operations nest: the
// cursor goes on when the first one starts and back when the last one ends. Message thread.
class ScopedWaitCursor
{
public:
    ScopedWaitCursor();
    ~ScopedWaitCursor();

    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;

    // How many operations are under way.
    static int getBusyCount() noexcept;
};
}
