#pragma once

#include <juce_events/juce_events.h>

#include "state/WebRequest.h"

namespace juce
{
class DialogWindow;
}

namespace cmn
{
// Asks the maker's site for the version record on its own thread ("VersionCheker"), hands the
// answer to the message thread through a timer and tells its listeners there. A check ends in
// one of three outcomes; anything that is not a valid, usable record means "could not check".
class PluginLatestVersionChecker
    : private juce::Thread
    , private juce::Timer
{
public:
    struct VersionTriple
    {
        juce::int32 major = 0;
        juce::int32 minor = 0;
        juce::int32 patch = 0;

        // True when text has exactly three parts separated by "."; each part's leading digits
        // give its number (0 when it has none).
        static bool parse(const juce::String& text, VersionTriple& out);
        bool isNewerThan(const VersionTriple& other) const;
        bool operator==(const VersionTriple&) const = default;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void versionCheckFinished(PluginLatestVersionChecker& checker) = 0;
    };

    enum class Outcome
    {
        couldNotCheck,
        upToDate,
        updateAvailable
    };

    struct Timeouts
    {
        int connectionMs;
        // The whole request, body included.
        int deadlineMs;
    };
    // The deadline stays below the destructor's 20000 ms stop.
    static constexpr Timeouts defaultTimeouts { 10000, 15000 };

    static constexpr int resultTimerMs = 1000;
    static constexpr size_t maxRecordBytes = 64 * 1024;

    explicit PluginLatestVersionChecker(const juce::String& requestUrl, Timeouts timeouts = defaultTimeouts);
    // Cancels a request in flight; no listener is called afterwards.
    ~PluginLatestVersionChecker() override;

    // Message thread. Adds the listener (once; null ignored) and starts a check unless one is in
    // progress.
    void addListenerAndStart(Listener* listener);
    void removeListener(Listener* listener);
    // The request is running or its answer has not been handed over yet.
    bool isCheckInProgress() const;

    // The last finished check, read on the message thread.
    Outcome getOutcome() const noexcept { return outcome; }
    bool isFinished() const;
    bool isUpdateAvailable() const noexcept { return updateAvailable; }
    int getStatusCode() const;
    const juce::String& getRequestUrl() const noexcept { return requestUrl; }
    const juce::String& getDownloadUrl() const noexcept { return downloadUrl; }
    const juce::String& getReleaseNotes() const noexcept { return releaseNotes; }
    juce::int64 getDownloadSize() const noexcept { return downloadSize; }
    VersionTriple getLatestVersion() const noexcept { return latestVersion; }

    // Opens the announced download page in the desktop's browser; false when no update with an
    // acceptable address was found or the opener refused it.
    bool openDownloadPage() const;

    static VersionTriple getCurrentVersion();
    static juce::String getOsKey();

    // A download address from the record is outside input: only https on the request's own host
    // (and its port when one is given), with nothing a shell or a browser could misread.
    static bool isAcceptableDownloadUrl(const juce::String& url, const juce::String& requestUrl);

    // Opens the new-version dialog for a check that found an update; the window owns itself.
    static juce::DialogWindow* showUpdateDialog(const PluginLatestVersionChecker& checker);

    // The texts the editor shows.
    static juce::String noInternetMessage();
    static juce::String upToDateMessage(const juce::String& productName);
    static juce::String couldNotCheckMessage(const juce::String& productName);
    static juce::String newVersionMessage(const juce::String& productName);
    static juce::String newVersionDialogTitle(const juce::String& productName);
    // The text that reports a finished check with this outcome.
    static juce::String messageForOutcome(Outcome outcome, const juce::String& productName);

private:
    void run() override;
    void timerCallback() override;
    void evaluate();

    const juce::String requestUrl;
    const Timeouts timeouts;
    WebRequestCanceller canceller;

    // Written by the thread, read in the timer callback.
    mutable juce::CriticalSection resultLock;
    int statusCode = -1;
    juce::var result;
    bool recordReceived = false;
    bool finished = false;

    // Message thread.
    bool updateAvailable = false;
    Outcome outcome = Outcome::couldNotCheck;
    juce::String downloadUrl;
    juce::String releaseNotes;
    juce::int64 downloadSize = 0;
    VersionTriple latestVersion;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginLatestVersionChecker)
};
}
