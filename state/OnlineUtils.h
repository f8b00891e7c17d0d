#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <memory>

#include "state/WebRequest.h"

namespace cmn
{
// The reachability test run before an update check: is the machine connected at all, and does
// any of a short list of well-known sites answer? The static operations block their thread and
// are never called on the message thread; AsyncCheck runs them on a thread of its own.
class OnlineUtils
{
public:
    static constexpr int probeTimeoutMs = 2000;
    static constexpr int probeRedirects = 5;

    // The given probes in order (the editor reads them from the settings document on the
    // message thread); true at the first that answers. URLs other than http and https are skipped.
    static bool isInternetAvailable(
        const juce::StringArray& probeUrls, int timeoutMs = probeTimeoutMs, WebRequestCanceller* canceller = nullptr);

    // True when the machine is connected and a stream to site could be opened, whatever its status.
    static bool probeSite(
        const juce::URL& site, int timeoutMs = probeTimeoutMs, WebRequestCanceller* canceller = nullptr);

    static bool isConnectedToInternet();

    static bool isProbeUrl(const juce::String& url);

    // The test off the message thread. The answer reaches the message thread, or nobody once this
    // object has been deleted; deleting it cancels the probe in flight instead of waiting for it.
    class AsyncCheck
    {
    public:
        explicit AsyncCheck(const juce::StringArray& probeUrls, int timeoutMs = probeTimeoutMs);
        ~AsyncCheck();

        // Message thread. Starts the test unless one is still running (false then).
        bool start(std::function<void(bool)> onAnswer);
        // Message thread: true from start until the answer has been delivered.
        bool isRunning() const;

    private:
        class Worker;
        struct Delivery;

        std::shared_ptr<Delivery> delivery;
        std::unique_ptr<Worker> worker;

        JUCE_DECLARE_NON_COPYABLE(AsyncCheck)
    };

    OnlineUtils() = delete;
};
}
