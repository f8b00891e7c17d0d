#pragma once

#include <atomic>
#include <juce_core/juce_core.h>
#include <mutex>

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

// One GET over libcurl (http and https only, certificate and host-name checks on) that blocks
// the calling thread. libcurl's multi interface is driven here rather than through JUCE's web
// stream because its wait can be woken: a cancel ends the request at once, even while a
// connection attempt hangs at a firewall.
class WebRequest
{
public:
    struct Options
    {
        // Connecting, and also the longest stall once connected.
        int connectionTimeoutMs = 10000;
        int maxRedirects = 0;
        // The whole request, body included; 0 for none.
        int deadlineMs = 0;
        // Larger answers are refused as soon as they pass this; 0 for no limit.
        size_t maxBodyBytes = 0;
    };

    WebRequest(const juce::URL& url, const Options& options, WebRequestCanceller* canceller = nullptr);
    ~WebRequest();

    // Waits until the answer's body begins or the answer is complete. False on a transport or TLS
    // failure, a cancel or the deadline; an error status still counts as an answer.
    bool open();
    int getStatusCode() const noexcept { return statusCode; }

    enum class BodyOutcome
    {
        complete,
        tooLarge,
        failed
    };

    // Receives the rest of the answer.
    BodyOutcome readBody(juce::MemoryBlock& body);

    // Any thread: makes a blocked open or readBody return at once and fail.
    void cancel();
    bool wasCancelled() const noexcept { return cancelled; }

private:
    bool transferUntil(bool (WebRequest::*enough)() const);
    bool hasBodyBytes() const { return received.getSize() > 0; }
    bool never() const { return false; }
    static size_t receive(char* data, size_t size, size_t count, void* request);

    const Options options;
    WebRequestCanceller* canceller = nullptr;
    void* easy = nullptr;
    void* multi = nullptr;
    bool ready = false;

    juce::MemoryBlock received;
    bool tooLarge = false;
    bool transferDone = false;
    bool transferSucceeded = false;
    int statusCode = 0;

    std::mutex cancelLock;
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE(WebRequest)
};
}
