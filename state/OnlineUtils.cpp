/*
 * Tests whether the internet can be reached by opening probe URLs in turn until one answers. The
 * blocking functions belong on a background thread; the asynchronous check runs them on its worker
 * and posts the answer to the message thread. Worker and owner share a small state object that
 * outlives both if a message is still queued, so a late answer finds the owner gone and does
 * nothing.
 */
#include "state/OnlineUtils.h"

#include <juce_events/juce_events.h>

#include "platform/Connectivity.h"

namespace cmn
{
bool OnlineUtils::isInternetAvailable(const juce::StringArray& probeUrls, int timeoutMs, WebRequestCanceller* canceller)
{
    // These wait for the network, which would freeze the host's interface.
    jassert(! juce::MessageManager::existsAndIsCurrentThread());

    for (const auto& url : probeUrls)
    {
        // Cancelling gives the same false as an unreachable network.
        if (canceller != nullptr && canceller->isCancelled())
            return false;
        // Entries that are not web addresses are skipped without a request; a list with no usable
        // entry gives false.
        if (isProbeUrl(url) && probeSite(juce::URL(url), timeoutMs, canceller))
            return true;
    }
    return false;
}

bool OnlineUtils::probeSite(const juce::URL& site, int timeoutMs, WebRequestCanceller* canceller)
{
    jassert(! juce::MessageManager::existsAndIsCurrentThread());

    // Asked first, so a machine without a network does not wait for the request to time out.
    if (! isConnectedToInternet())
        return false;

    WebRequest request(site, { timeoutMs, probeRedirects, 0, 0 }, canceller);
    return request.open();
}

bool OnlineUtils::isConnectedToInternet()
{
    return obx::platform::isConnectedToNetwork();
}

bool OnlineUtils::isProbeUrl(const juce::String& url)
{
    const auto scheme = url.upToFirstOccurrenceOf("://", false, false);
    return url.contains("://") && (scheme.equalsIgnoreCase("http") || scheme.equalsIgnoreCase("https"))
           && url.fromFirstOccurrenceOf("://", false, false).isNotEmpty();
}

// Touched on the message thread only: the worker reaches it through a posted message.
struct OnlineUtils::AsyncCheck::Delivery
{
    bool ownerAlive = true;
    // Stays true until the answer is handled on the message thread, not just until the worker
    // finishes.
    bool running = false;
    std::function<void(bool)> onAnswer;
};

class OnlineUtils::AsyncCheck::Worker : public juce::Thread
{
public:
    Worker(const juce::StringArray& urls, int timeout)
        : juce::Thread("Reachability test"), probeUrls(urls), timeoutMs(timeout)
    {}

    ~Worker() override
    {
        // Cancelling comes first so that a pending request can give up before the wait for the
        // thread begins.
        canceller.cancel();
        stopThread(20000);
    }

    void begin(std::shared_ptr<Delivery> target)
    {
        // A finished run has only its return left; wait for it before starting again.
        waitForThreadToExit(-1);
        // Replaced only while the thread is stopped, so run can read it without a lock.
        delivery = std::move(target);
        startThread();
    }

private:
    void run() override
    {
        const bool answer = isInternetAvailable(probeUrls, timeoutMs, &canceller);
        if (threadShouldExit())
            return;

        // Captures the shared state rather than the worker, which may be destroyed before the
        // message runs.
        juce::MessageManager::callAsync([target = delivery, answer] {
            if (! target->ownerAlive)
                return;
            // Cleared before the callback, so the callback may call start again.
            target->running = false;
            // Calls a local copy, because a new start inside the callback replaces the stored
            // function.
            if (auto onAnswer = target->onAnswer)
                onAnswer(answer);
        });
    }

    const juce::StringArray probeUrls;
    const int timeoutMs;
    WebRequestCanceller canceller;
    std::shared_ptr<Delivery> delivery;
};

OnlineUtils::AsyncCheck::AsyncCheck(const juce::StringArray& probeUrls, int timeoutMs)
    : delivery(std::make_shared<Delivery>()), worker(std::make_unique<Worker>(probeUrls, timeoutMs))
{}

OnlineUtils::AsyncCheck::~AsyncCheck()
{
    // Set before the worker is stopped, so an answer already posted is dropped.
    delivery->ownerAlive = false;
    worker.reset();
}

// While a check is running, a second call returns false and its callback is discarded; the first
// one stays in place.
bool OnlineUtils::AsyncCheck::start(std::function<void(bool)> onAnswer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (delivery->running)
        return false;

    delivery->running = true;
    delivery->onAnswer = std::move(onAnswer);
    worker->begin(delivery);
    return true;
}

bool OnlineUtils::AsyncCheck::isRunning() const
{
    return delivery->running;
}
}
