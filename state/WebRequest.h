#pragma once

#include <atomic>
#include <condition_variable>
#include <juce_core/juce_core.h>
#include <mutex>
#include <thread>

namespace cmn
{
class WebRequest;

// Lets one thread stop the web requests another thread is blocked in: cancelling ends the
// request running now and refuses every later one made with this canceller.
class WebRequestCanceller
{
public:
    void cancel();
    bool isCancelled() const;

private:
    friend class WebRequest;
    bool attach(WebRequest& request);
    void detach(WebRequest& request);

    mutable std::mutex lock;
    WebRequest* current = nullptr;
    bool cancelled = false;
};

// One GET over JUCE's web stream (libcurl, with its certificate and host-name checks) that
// blocks the calling thread. Besides the connection time-out it can have an overall deadline,
// kept by a watcher thread that cancels the stream: a server trickling bytes could otherwise
// hold the stream open for as long as it likes.
class WebRequest
{
public:
    struct Options
    {
        int connectionTimeoutMs = 10000;
        int maxRedirects = 0;
        int deadlineMs = 0; // 0: none
    };

    WebRequest(const juce::URL& url, const Options& options, WebRequestCanceller* canceller = nullptr);
    ~WebRequest();

    // Connects and waits for the head of the answer. False on a transport or TLS failure, after
    // a cancel or once the deadline has passed; an error status still counts as an answer.
    bool open();
    int getStatusCode() const noexcept { return statusCode; }

    enum class BodyOutcome
    {
        complete,
        tooLarge,
        failed
    };

    // Reads the rest of the answer in chunks, stopping as soon as it would exceed maxBytes.
    BodyOutcome readBody(size_t maxBytes, juce::MemoryBlock& body);

    // Any thread: makes a blocked open or readBody return soon and fail.
    void cancel();
    bool wasCancelled() const noexcept { return cancelled; }

private:
    void startDeadlineWatch();
    void stopDeadlineWatch();

    juce::WebInputStream stream;
    Options options;
    WebRequestCanceller* canceller = nullptr;
    int statusCode = 0;

    std::mutex cancelLock;
    std::atomic<bool> cancelled { false };

    std::mutex deadlineLock;
    std::condition_variable deadlineWake;
    bool deadlineWatchEnded = false;
    std::thread deadlineWatcher;

    JUCE_DECLARE_NON_COPYABLE(WebRequest)
};
}
