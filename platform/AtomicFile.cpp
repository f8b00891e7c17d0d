/*
 * Replaces a file's contents in one step, so a reader opening the target finds either the old
 * bytes or the new ones. The data goes to a temporary sibling, is flushed and size-checked, and
 * only then renamed over the target. A failure up to and including the rename removes the sibling;
 * the folder flush that follows cannot change the result.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace obx::platform
{
namespace
{
bool writeAll(int fd, const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const char*>(data);
    while (numBytes > 0)
    {
        const auto written = ::write(fd, bytes, numBytes);
        if (written < 0)
        {
            // An interrupted call wrote nothing, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // A zero result makes no progress and could repeat forever.
        if (written == 0)
            return false;
        bytes += written;
        numBytes -= static_cast<size_t>(written);
    }
    return true;
}

// A new, exclusively created file next to target; -1 when none could be made.
int createTemporarySibling(const juce::File& target, juce::File& temporary)
{
    // rename works only within one file system, hence the same folder.
    const auto folder = target.getParentDirectory();
    const auto base = "." + target.getFileName() + ".tmp-";

    // Keep the mode of the file being replaced; a new file gets the usual mode under the umask.
    mode_t mode = 0666;
    struct stat existing
    {};
    if (::stat(target.getFullPathName().toRawUTF8(), &existing) == 0)
        mode = existing.st_mode & 07777;

    juce::Random random;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        temporary = folder.getChildFile(base + juce::String::toHexString(random.nextInt64()));
        const int fd = ::open(temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
        {
            // open applies the umask, so without this a 0664 file would come back as 0644 under
            // umask 022.
            if (mode != 0666)
                ::fchmod(fd, mode);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void syncFolder(const juce::File& folder)
{
    const int fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}
}

bool replaceFileAtomically(const juce::File& target, const void* data, size_t numBytes)
{
    if (target == juce::File() || target.isDirectory() || (data == nullptr && numBytes > 0))
        return false;

    juce::File temporary;
    const int fd = createTemporarySibling(target, temporary);
    if (fd < 0)
        return false;

    struct stat written
    {};
    bool ok = writeAll(fd, data, numBytes) && ::fsync(fd) == 0 && ::fstat(fd, &written) == 0
              && static_cast<size_t>(written.st_size) == numBytes;
    // close stands first so that the descriptor is released even when ok is already false.
    ok = (::close(fd) == 0) && ok;

    if (ok)
        ok = ::rename(temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
    {
        ::unlink(temporary.getFullPathName().toRawUTF8());
        return false;
    }

    // Makes the new directory entry itself durable; after the rename it may still be only in
    // memory.
    syncFolder(target.getParentDirectory());
    return true;
}

// The byte count leaves out the terminating null.
bool replaceFileAtomically(const juce::File& target, const juce::String& utf8Text)
{
    return replaceFileAtomically(target, utf8Text.toRawUTF8(), utf8Text.getNumBytesAsUTF8());
}
}
