#include "state/WebRequest.h"

#include <chrono>

namespace cmn
{
void WebRequestCanceller::cancel()
{
    const std::lock_guard<std::mutex> guard(lock);
    cancelled = true;
    if (current != nullptr)
        current->cancel();
}

bool WebRequestCanceller::isCancelled() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return cancelled;
}

bool WebRequestCanceller::attach(WebRequest& request)
{
    const std::lock_guard<std::mutex> guard(lock);
    if (cancelled)
        return false;
    current = &request;
    return true;
}

void WebRequestCanceller::detach(WebRequest& request)
{
    const std::lock_guard<std::mutex> guard(lock);
    if (current == &request)
        current = nullptr;
}

WebRequest::WebRequest(const juce::URL& url, const Options& optionsToUse, WebRequestCanceller* cancellerToUse)
    : stream(url, false), options(optionsToUse)
{
    stream.withConnectionTimeout(options.connectionTimeoutMs).withNumRedirectsToFollow(options.maxRedirects);

    if (cancellerToUse != nullptr)
    {
        if (cancellerToUse->attach(*this))
            canceller = cancellerToUse;
        else
            cancelled = true;
    }
}

WebRequest::~WebRequest()
{
    // Detached first, so no other thread can reach this request while it goes.
    if (canceller != nullptr)
        canceller->detach(*this);
    stopDeadlineWatch();
}

void WebRequest::cancel()
{
    const std::lock_guard<std::mutex> guard(cancelLock);
    cancelled = true;
    stream.cancel();
}

bool WebRequest::open()
{
    if (cancelled)
        return false;

    startDeadlineWatch();
    const bool connected = stream.connect(nullptr);
    statusCode = stream.getStatusCode();
    return connected && ! stream.isError() && ! cancelled;
}

WebRequest::BodyOutcome WebRequest::readBody(size_t maxBytes, juce::MemoryBlock& body)
{
    body.reset();
    const auto announcedLength = stream.getTotalLength();
    if (announcedLength > 0 && static_cast<juce::uint64>(announcedLength) > maxBytes)
        return BodyOutcome::tooLarge;

    // Small chunks, so a cancel or the deadline is noticed between them.
    char chunk[4096];
    while (! cancelled)
    {
        const int bytesRead = stream.read(chunk, static_cast<int>(sizeof(chunk)));
        if (bytesRead <= 0)
            break;
        if (body.getSize() + static_cast<size_t>(bytesRead) > maxBytes)
            return BodyOutcome::tooLarge;
        body.append(chunk, static_cast<size_t>(bytesRead));
    }

    return cancelled || stream.isError() ? BodyOutcome::failed : BodyOutcome::complete;
}

void WebRequest::startDeadlineWatch()
{
    if (options.deadlineMs <= 0 || deadlineWatcher.joinable())
        return;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.deadlineMs);
    deadlineWatcher = std::thread([this, deadline] {
        std::unique_lock<std::mutex> guard(deadlineLock);
        if (deadlineWake.wait_until(guard, deadline, [this] { return deadlineWatchEnded; }))
            return;
        guard.unlock();
        cancel();
    });
}

void WebRequest::stopDeadlineWatch()
{
    {
        const std::lock_guard<std::mutex> guard(deadlineLock);
        deadlineWatchEnded = true;
    }
    deadlineWake.notify_all();
    if (deadlineWatcher.joinable())
        deadlineWatcher.join();
}
}
