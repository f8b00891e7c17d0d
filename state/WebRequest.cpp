/*
 * Runs one blocking GET by turning libcurl's multi interface in a loop on the calling thread. The
 * constructor sets up the handles and registers with the canceller; open and readBody then share
 * that loop with different stop conditions, while the write callback gathers the body in memory. A
 * cancel from another thread sets a flag and wakes the poll. The canceller's lock is taken before
 * the request's own, an order that must stay.
 */
#include "state/WebRequest.h"

#include <curl/curl.h>

namespace cmn
{
namespace
{
void initialiseCurlOnce()
{
    // The function-local static makes concurrent first requests wait until the one global
    // initialisation is finished.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    juce::ignoreUnused(initialised);
}

CURL* asEasy(void* handle)
{
    return static_cast<CURL*>(handle);
}

CURLM* asMulti(void* handle)
{
    return static_cast<CURLM*>(handle);
}
}

void WebRequestCanceller::cancel()
{
    // Held during the request's cancel, so detach in its destructor waits and the request cannot
    // vanish meanwhile.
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
    // Test and registration share one lock: a cancel comes either before, and refuses the request,
    // or after, and finds it in current.
    const std::lock_guard<std::mutex> guard(lock);
    if (cancelled)
        return false;
    current = &request;
    return true;
}

void WebRequestCanceller::detach(WebRequest& request)
{
    const std::lock_guard<std::mutex> guard(lock);
    // A request attached later stays registered when an earlier one goes.
    if (current == &request)
        current = nullptr;
}

WebRequest::WebRequest(const juce::URL& url, const Options& optionsToUse, WebRequestCanceller* cancellerToUse)
    : options(optionsToUse)
{
    initialiseCurlOnce();
    easy = curl_easy_init();
    multi = curl_multi_init();

    if (easy != nullptr && multi != nullptr)
    {
        auto* handle = asEasy(easy);
        const auto address = url.toString(true);
        // Rounded up, as libcurl takes whole seconds here: 1500 ms gives 2, and 1 ms gives 1
        // rather than 0, which would switch the stall check off.
        const long stallSeconds = (options.connectionTimeoutMs + 999) / 1000;

        // The chain stops at the first refused option and leaves ready false, so the transfer loop
        // fails at once.
        ready = curl_easy_setopt(handle, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L) == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects)) == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectionTimeoutMs))
                       == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(0, options.deadlineMs)))
                       == CURLE_OK
                // Leaving must not wait for a name lookup that hangs.
                && curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WebRequest::receive) == CURLE_OK
                && curl_easy_setopt(handle, CURLOPT_WRITEDATA, this) == CURLE_OK
                && curl_multi_add_handle(asMulti(multi), handle) == CURLM_OK;
    }

    if (cancellerToUse != nullptr)
    {
        // Attached last, because another thread may cancel from this moment on. A refused request
        // keeps a null canceller and so never detaches.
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

    const std::lock_guard<std::mutex> guard(cancelLock);
    if (multi != nullptr && easy != nullptr)
        curl_multi_remove_handle(asMulti(multi), asEasy(easy));
    if (easy != nullptr)
        curl_easy_cleanup(asEasy(easy));
    if (multi != nullptr)
        curl_multi_cleanup(asMulti(multi));
    easy = nullptr;
    multi = nullptr;
}

void WebRequest::cancel()
{
    const std::lock_guard<std::mutex> guard(cancelLock);
    // Set before the wake-up, so the woken loop finds it.
    cancelled = true;
    if (multi != nullptr)
        curl_multi_wakeup(asMulti(multi));
}

size_t WebRequest::receive(char* data, size_t size, size_t count, void* target)
{
    auto& request = *static_cast<WebRequest*>(target);
    const auto bytes = size * count;
    const auto limit = request.options.maxBodyBytes;
    // With a limit of 1000 and 900 bytes held, a chunk of 100 is taken and one of 101 refused.
    if (request.cancelled || (limit > 0 && request.received.getSize() + bytes > limit))
    {
        // A cancel also ends the transfer here but must not be reported as an oversized answer.
        request.tooLarge = ! request.cancelled;
        return 0; // ends the transfer
    }
    request.received.append(data, bytes);
    return bytes;
}

bool WebRequest::transferUntil(bool (WebRequest::*enough)() const)
{
    if (! ready)
        return false;

    // One turn per wake-up; a cancel wakes the wait, so the flag is seen at once.
    while (! cancelled)
    {
        int running = 0;
        if (curl_multi_perform(asMulti(multi), &running) != CURLM_OK)
            return false;

        int queued = 0;
        while (auto* message = curl_multi_info_read(asMulti(multi), &queued))
        {
            if (message->msg == CURLMSG_DONE)
            {
                transferDone = true;
                transferSucceeded = message->data.result == CURLE_OK;
            }
        }

        long status = 0;
        if (curl_easy_getinfo(asEasy(easy), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
            statusCode = static_cast<int>(status);

        // Remembered between calls: if open already finished the transfer, readBody gets the same
        // result. Tested before the stop condition, so a failed transfer is not passed off as
        // success because some bytes arrived.
        if (transferDone)
            return transferSucceeded;
        if ((this->*enough)())
            return true;

        if (curl_multi_poll(asMulti(multi), nullptr, 0, 1000, nullptr) != CURLM_OK)
            return false;
    }
    return false;
}

bool WebRequest::open()
{
    // Catches a cancel that arrives after the loop's last look at the flag.
    return transferUntil(&WebRequest::hasBodyBytes) && ! cancelled;
}

WebRequest::BodyOutcome WebRequest::readBody(juce::MemoryBlock& body)
{
    body.reset();
    // This condition never holds, so the loop runs until the transfer ends, fails or is cancelled.
    const bool complete = transferUntil(&WebRequest::never);
    if (tooLarge)
        return BodyOutcome::tooLarge;
    if (! complete || cancelled)
        return BodyOutcome::failed;

    // Includes the bytes that open had already gathered.
    body = received;
    return BodyOutcome::complete;
}
}
