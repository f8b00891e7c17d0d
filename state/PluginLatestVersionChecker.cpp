/*
 * Fetches a version record on a background thread, compares it with the build's own version and
 * reports the outcome to listeners on the message thread. A check runs from addListenerAndStart
 * through run, which stores the raw answer under resultLock, to timerCallback, where evaluate
 * settles the outcome before the listeners are called. The fields that evaluate fills need no lock
 * because they belong to the message thread. The address helpers at the top decide whether a
 * download address may go to the desktop, and that test is made both when the record is judged and
 * again when the page is opened.
 */
#include "state/PluginLatestVersionChecker.h"

#include "platform/DesktopOpener.h"
#include "state/PluginLatestVersionUserDialog.h"
#include "state/PluginVersion.h"
#include "state/UserLocations.h"

#include <limits>
#include <tuple>

namespace cmn
{
namespace
{
juce::int32 leadingNumber(const juce::String& part)
{
    // Summed in 64 bits and clamped after each digit, so a long run of digits cannot overflow:
    // "99999999999" gives 2147483647.
    juce::int64 value = 0;
    for (auto character : part)
    {
        // Stops at the first character that is no digit, so "12beta3" gives 12 and "beta" gives 0.
        if (character < '0' || character > '9')
            break;
        value = std::min<juce::int64>(value * 10 + (character - '0'), std::numeric_limits<juce::int32>::max());
    }
    return static_cast<juce::int32>(value);
}

bool isRequestableUrl(const juce::String& url)
{
    return url.startsWithIgnoreCase("http://") || url.startsWithIgnoreCase("https://");
}

juce::juce_wchar lowerAscii(juce::juce_wchar character)
{
    return character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character;
}

// Host names are compared as ASCII only: Unicode case folding maps some look-alike letters
// (dotless i, long s, the Kelvin sign) onto ASCII ones.
bool equalsIgnoringAsciiCase(const juce::String& a, const juce::String& b)
{
    // The loop below tests only the end of a, so equal lengths keep pb from running past its own
    // end.
    if (a.length() != b.length())
        return false;
    for (auto pa = a.getCharPointer(), pb = b.getCharPointer(); ! pa.isEmpty(); ++pa, ++pb)
        if (lowerAscii(*pa) != lowerAscii(*pb))
            return false;
    return true;
}

bool isDigits(const juce::String& text)
{
    // Five digits at most, so the later getIntValue cannot overflow. Empty text fails, which makes
    // a bare "host:" invalid.
    return text.isNotEmpty() && text.containsOnly("0123456789") && text.length() <= 5;
}

// The other fields count only when valid is true; a failed parse can leave some of them filled.
struct Authority
{
    juce::String scheme;
    juce::String host;
    int port = -1; // the scheme's default when none is written
    bool portWritten = false;
    bool valid = false;
};

Authority parseAuthority(const juce::String& url)
{
    Authority parsed;
    if (! url.contains("://"))
        return parsed;

    parsed.scheme = url.upToFirstOccurrenceOf("://", false, false).toLowerCase();
    const auto rest = url.fromFirstOccurrenceOf("://", false, false);
    const auto authority = rest.substring(0, rest.indexOfAnyOf("/?#") >= 0 ? rest.indexOfAnyOf("/?#") : rest.length());
    // User information is refused: in "a@b" the host is b, although a reader may take it to be a.
    if (authority.isEmpty() || authority.containsChar('@'))
        return parsed;

    juce::String portText;
    auto& hasPort = parsed.portWritten;
    // A bracketed IPv6 host has colons of its own, so the bracket marks its end: "[::1]:8080"
    // gives the host "[::1]", brackets included, and leaves ":8080" for the port.
    if (authority.startsWithChar('['))
    {
        const int close = authority.indexOfChar(']');
        if (close < 0)
            return parsed;
        parsed.host = authority.substring(0, close + 1);
        const auto after = authority.substring(close + 1);
        if (after.isNotEmpty())
        {
            if (! after.startsWithChar(':'))
                return parsed;
            hasPort = true;
            portText = after.substring(1);
        }
    }
    else
    {
        // Everything after the first colon becomes the port text, so an unbracketed host with
        // several colons fails the digit test below.
        parsed.host = authority.upToFirstOccurrenceOf(":", false, false);
        hasPort = authority.containsChar(':');
        portText = authority.fromFirstOccurrenceOf(":", false, false);
    }

    if (parsed.host.isEmpty() || (hasPort && ! isDigits(portText)))
        return parsed;

    // The default is filled in so that a written 443 equals an unwritten one under https. Other
    // schemes without a port keep -1 and still parse.
    if (hasPort)
        parsed.port = portText.getIntValue();
    else if (parsed.scheme == "https")
        parsed.port = 443;
    else if (parsed.scheme == "http")
        parsed.port = 80;

    parsed.valid = true;
    return parsed;
}
}

bool PluginLatestVersionChecker::VersionTriple::parse(const juce::String& text, VersionTriple& out)
{
    juce::StringArray parts;
    parts.addTokens(text, ".", "");
    if (parts.size() != 3)
        return false;

    out = { leadingNumber(parts[0]), leadingNumber(parts[1]), leadingNumber(parts[2]) };
    return true;
}

bool PluginLatestVersionChecker::VersionTriple::isNewerThan(const VersionTriple& other) const
{
    // Tuples compare from left to right, so 1.10.0 is newer than 1.9.9; equal triples are not
    // newer.
    return std::tie(major, minor, patch) > std::tie(other.major, other.minor, other.patch);
}

PluginLatestVersionChecker::PluginLatestVersionChecker(const juce::String& url, Timeouts timeoutsToUse)
    : juce::Thread("VersionCheker"), requestUrl(url), timeouts(timeoutsToUse), latestVersion(getCurrentVersion())
{}

PluginLatestVersionChecker::~PluginLatestVersionChecker()
{
    // Cancelling the stream lets the thread end at once instead of at the network's time-outs.
    signalThreadShouldExit();
    // Comes after the exit flag, so that run, once woken by the cancel, sees the flag and returns
    // without storing an answer.
    canceller.cancel();
    stopThread(20000);
    // Stopped after the thread has ended, because run may already be past its last exit test and
    // still start the timer.
    stopTimer();
}

void PluginLatestVersionChecker::addListenerAndStart(Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (listener != nullptr)
        listeners.add(listener);

    // Also while the answer waits for its timer, so one request gives exactly one report.
    if (isCheckInProgress())
        return;

    // Makes openDownloadPage refuse while the new check runs; the previous outcome stays readable
    // until evaluate replaces it.
    updateAvailable = false;
    {
        const juce::ScopedLock guard(resultLock);
        finished = false;
    }
    startThread();
}

void PluginLatestVersionChecker::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

bool PluginLatestVersionChecker::isCheckInProgress() const
{
    // run starts the timer before its thread ends, so the two phases overlap. The thread must be
    // asked first: the other way round, the timer could start and the thread end between the two
    // tests, and a live check would look idle.
    return isThreadRunning() || isTimerRunning();
}

bool PluginLatestVersionChecker::isFinished() const
{
    const juce::ScopedLock guard(resultLock);
    return finished;
}

int PluginLatestVersionChecker::getStatusCode() const
{
    const juce::ScopedLock guard(resultLock);
    return statusCode;
}

void PluginLatestVersionChecker::run()
{
    // These values stand when no request is sent. They still pass through the timer, so listeners
    // hear of a failed check instead of waiting.
    int status = -1;
    juce::var record;
    bool received = false;

    // Without an http or https address (the settings give none for a refused site) nothing is sent.
    if (isRequestableUrl(requestUrl))
    {
        // The canceller is lent to the request so that the destructor can break off a blocking
        // call from another thread.
        WebRequest request(
            juce::URL(requestUrl), { timeouts.connectionMs, 0, timeouts.deadlineMs, maxRecordBytes }, &canceller);
        const bool opened = request.open();
        status = request.getStatusCode();
        if (threadShouldExit())
            return;

        juce::MemoryBlock body;
        // JSON that fails to parse still counts as received; it gives a void record, which
        // evaluate turns away because it is no object.
        if (opened && status == 200 && request.readBody(body) == WebRequest::BodyOutcome::complete)
        {
            record = juce::JSON::parse(body.toString());
            received = true;
        }
    }

    if (threadShouldExit())
        return;

    {
        // Stored under one lock, so that evaluate cannot pair a new status with an old record.
        const juce::ScopedLock guard(resultLock);
        statusCode = status;
        result = record;
        recordReceived = received;
        finished = true;
    }
    startTimer(resultTimerMs);
}

void PluginLatestVersionChecker::timerCallback()
{
    // Stopped first, so the timer fires once per check and a listener can start the next check
    // from its callback.
    stopTimer();
    evaluate();
    listeners.call(&Listener::versionCheckFinished, *this);
}

void PluginLatestVersionChecker::evaluate()
{
    // The pessimistic outcome is set first, so each early return below reports a failed check.
    outcome = Outcome::couldNotCheck;
    updateAvailable = false;

    juce::var record;
    {
        const juce::ScopedLock guard(resultLock);
        if (! finished || ! recordReceived || statusCode != 200)
            return;
        record = result;
    }

    if (! record.isObject())
        return;
    const auto system = record[juce::Identifier(getOsKey())];
    if (! system.isObject())
        return;

    VersionTriple announced;
    if (! VersionTriple::parse(system["version"].toString(), announced))
        return;
    // Stored before the comparison, so it holds the announced version even when that is not newer
    // or its address is refused.
    latestVersion = announced;

    if (! announced.isNewerThan(getCurrentVersion()))
    {
        outcome = Outcome::upToDate;
        return;
    }

    const auto url = system["url"].toString();
    // A newer version with a refused address ends as couldNotCheck, and the earlier download
    // details stay as they were.
    if (! isAcceptableDownloadUrl(url, requestUrl))
        return;

    updateAvailable = true;
    outcome = Outcome::updateAvailable;
    downloadUrl = url;
    releaseNotes = system["notes"].toString();
    // Read through its text, so the size may be a JSON number or a string; a missing one gives 0.
    downloadSize = system["size"].toString().getLargeIntValue();
}

bool PluginLatestVersionChecker::openDownloadPage() const
{
    if (! updateAvailable || ! isAcceptableDownloadUrl(downloadUrl, requestUrl))
        return false;
    return obx::platform::openWithDesktop(downloadUrl);
}

PluginLatestVersionChecker::VersionTriple PluginLatestVersionChecker::getCurrentVersion()
{
    const PluginVersion version(buildVersionText);
    return { version.major, version.minor, version.patch };
}

juce::String PluginLatestVersionChecker::getOsKey()
{
    // The type combines a family bit with version bits, hence the masks. The returned text is
    // looked up as a key in the record, so its spelling must match.
    const auto type = juce::SystemStats::getOperatingSystemType();
    if ((type & juce::SystemStats::MacOSX) != 0)
        return "OSX";
    if ((type & juce::SystemStats::Windows) != 0)
        return "Windows";
    if ((type & juce::SystemStats::Linux) != 0)
        return "Linux";
    return "Unknown OS";
}

bool PluginLatestVersionChecker::isAcceptableDownloadUrl(const juce::String& url, const juce::String& request)
{
    for (auto character : url)
        if (character <= 0x20 || character == 0x7f || juce::String("\"'`$\\").containsChar(character))
            return false;

    const auto download = parseAuthority(url);
    const auto origin = parseAuthority(request);
    if (! download.valid || ! origin.valid || download.scheme != "https")
        return false;

    // The download host needs no such test, since it must equal this one.
    for (auto character : origin.host)
        if (character > 0x7e)
            return false;

    // A request over https without a port counts as 443, so a download address with ":443" passes
    // and one with ":8443" fails. A download address without a port passes whatever port the
    // request used.
    return equalsIgnoringAsciiCase(download.host, origin.host)
           && (! download.portWritten || download.port == origin.port);
}

juce::DialogWindow* PluginLatestVersionChecker::showUpdateDialog(const PluginLatestVersionChecker& checker)
{
    return PluginLatestVersionUserDialog::showNewVersionDialog(
        checker, checker.getLatestVersion(), productFileName, checker.getReleaseNotes());
}

juce::String PluginLatestVersionChecker::noInternetMessage()
{
    return "No internet sites seem to be accessible from your computer. Before trying again, please check that your "
           "network is working correctly, and make sure that any firewall/security software installed on your "
           "machine isn't blocking your web connection.";
}

juce::String PluginLatestVersionChecker::upToDateMessage(const juce::String& productName)
{
    return juce::String("The current version of \"_APP_\" is up to date.").replace("_APP_", productName);
}

juce::String PluginLatestVersionChecker::couldNotCheckMessage(const juce::String& productName)
{
    return juce::String("Could not check for a newer version of \"_APP_\". Please try again later.")
        .replace("_APP_", productName);
}

juce::String PluginLatestVersionChecker::newVersionMessage(const juce::String& productName)
{
    return juce::String("A new version of '_VER_' is available - would you like to download it?")
        .replace("_VER_", productName);
}

juce::String PluginLatestVersionChecker::newVersionDialogTitle(const juce::String& productName)
{
    return juce::String("A new version of '_VER_' is available").replace("_VER_", productName);
}

juce::String PluginLatestVersionChecker::messageForOutcome(Outcome result, const juce::String& productName)
{
    switch (result)
    {
        case Outcome::upToDate: return upToDateMessage(productName);
        case Outcome::updateAvailable: return newVersionMessage(productName);
        case Outcome::couldNotCheck: break;
    }
    return couldNotCheckMessage(productName);
}
}
