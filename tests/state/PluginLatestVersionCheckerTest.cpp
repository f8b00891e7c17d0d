/*
 * Runs the version checker against replies served on the loopback interface and checks what it
 * decides, reports and hands to the desktop opener. A check starts with addListenerAndStart(), its
 * request runs while the test goes on, and the listener is told from a timer on the message loop,
 * so a test has to pump messages before it can see a report. The first tests need no server: they
 * fix the version parsing, the message texts and the rule for download addresses. The later ones
 * cover the possible replies, repeated starts, destruction in mid-request, the deadline and TLS.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/DesktopOpener.h"
#include "state/LoopbackHttpServer.h"
#include "state/PluginLatestVersionChecker.h"
#include "state/PluginVersion.h"
#include "state/SettingsFile.h"
#include "state/UpdateSettings.h"
#include "support/MessagePump.h"

namespace
{
using Checker = cmn::PluginLatestVersionChecker;
using Outcome = Checker::Outcome;
using Server = obx::test::LoopbackHttpServer;
using Reply = Server::Reply;

const juce::String recordPath = "/Brevane-Obsidianox.json";
const std::string downloadUrl = "https://127.0.0.1/downloads/Brevane-Obsidianox-1.0.1.deb";
const Checker::Timeouts shortTimeouts { 1000, 5000 };

std::string linuxMember(const std::string& version, const std::string& url = downloadUrl)
{
    // In a raw string \n stays a backslash and an n, which is the JSON escape; parsing turns it
    // into the line break expected of getReleaseNotes(). The version and url are pasted in
    // unescaped, so they must not contain quotes or backslashes.
    return R"({"version": ")" + version + R"(", "url": ")" + url
           + R"(", "notes": "Faster start-up.\nNew cabinet.", "size": "12345"})";
}

// A record that announces an update for every system, Linux included.
std::string updateRecord(const std::string& padding = {})
{
    return R"({"Windows": )" + linuxMember("1.0.1") + R"(, "Linux": )" + linuxMember("1.0.1") + R"(, "padding": ")"
           + padding + "\"}";
}

std::string recordWithLinux(const std::string& member)
{
    // The Windows member keeps announcing 1.0.1, so a checker that read the wrong system's member
    // would report an update where the case expects something else.
    return R"({"Windows": )" + linuxMember("1.0.1") + R"(, "Linux": )" + member + "}";
}

// A port on 127.0.0.1 whose listener never accepts and whose queue is full, so a new
// connection attempt hangs as it would at a firewall that drops it.
class UnansweredPort
{
public:
    UnansweredPort()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // sin_port is still 0, so bind() picks a free port and getsockname() reads it back. If a
        // step fails, port stays 0, which the test checks before it goes on.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 0) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);

        for (auto& filler : fillers)
        {
            // Non-blocking, so connect() returns at once even for fillers that no longer fit in
            // the queue; a blocking one would hang the constructor itself.
            filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
        }
    }

    ~UnansweredPort()
    {
        for (int filler : fillers)
            ::close(filler);
        ::close(listener);
    }

    int port = 0;

private:
    int listener = -1;
    int fillers[4] {};
};

// Destroys the checker and answers whether that returned within a generous time, far below the
// request's own time-outs. (A stop that has to kill the thread takes 20 s.)
bool destroyPromptly(std::unique_ptr<Checker>& checker)
{
    // The future from std::async waits for its task when it is destroyed, so this function returns
    // only after reset() has finished, even when the answer is false. The caller finds checker
    // empty either way.
    auto destroyed = std::async(std::launch::async, [&] { checker.reset(); });
    return destroyed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

class ReportCounter final : public Checker::Listener
{
public:
    void versionCheckFinished(Checker& checker) override
    {
        ++reports;
        lastOutcome = checker.getOutcome();
        if (onReport)
            onReport();
    }

    int reports = 0;
    Outcome lastOutcome = Outcome::couldNotCheck;
    std::function<void()> onReport;
};

// Records every address handed to the desktop opener.
class OpenerDouble
{
public:
    // The replacement opener captures this, so the double must stay alive while anything may still
    // open an address; the destructor takes the replacement out again.
    OpenerDouble()
    {
        obx::platform::setDesktopOpenerForTests([this](const juce::String& url) {
            const juce::ScopedLock guard(lock);
            opened.add(url);
            return true;
        });
    }
    ~OpenerDouble() { obx::platform::setDesktopOpenerForTests(nullptr); }

    juce::StringArray getOpened() const
    {
        const juce::ScopedLock guard(lock);
        return opened;
    }

private:
    juce::CriticalSection lock;
    juce::StringArray opened;
};
}

TEST(PluginVersion, SplitsAtDotsAndCommasAndFillsMissingNumbersWithZero)
{
    const cmn::PluginVersion build(cmn::buildVersionText);
    EXPECT_EQ(build.text, "1.0.0");
    EXPECT_EQ(std::tie(build.major, build.minor, build.patch), std::make_tuple(1, 0, 0));
    EXPECT_EQ(build.makerName, "Brevane");

    // The blank between the two dots is skipped, not counted as zero: the result is 2, 7, 3,
    // whereas counting it would give 2, 7, 0.
    const cmn::PluginVersion spaced(" 2 , 7. .3");
    EXPECT_EQ(std::tie(spaced.major, spaced.minor, spaced.patch), std::make_tuple(2, 7, 3));
    const cmn::PluginVersion shortOne("4");
    EXPECT_EQ(std::tie(shortOne.major, shortOne.minor, shortOne.patch), std::make_tuple(4, 0, 0));

    // The records in the tests below are chosen around this version: 1.0.1 is newer, 1.0.0 equal
    // and 0.9.9 older. They have to move along when the build's version changes.
    EXPECT_EQ(Checker::getCurrentVersion(), (Checker::VersionTriple { 1, 0, 0 }));
    EXPECT_EQ(Checker::getOsKey(), "Linux");
}

TEST(PluginLatestVersionChecker, VersionTriplesNeedThreePartsAndCompareMajorFirst)
{
    Checker::VersionTriple parsed;
    EXPECT_TRUE(Checker::VersionTriple::parse("1.0.1", parsed));
    EXPECT_EQ(parsed, (Checker::VersionTriple { 1, 0, 1 }));
    // A part is read by its leading digits: "x" has none and becomes 0, "10b" becomes 10.
    EXPECT_TRUE(Checker::VersionTriple::parse("2.x.10b", parsed));
    EXPECT_EQ(parsed, (Checker::VersionTriple { 2, 0, 10 }));
    // 99999999999 does not fit in 32 bits and is clamped to the largest int32 instead of wrapping
    // round to a smaller version.
    EXPECT_TRUE(Checker::VersionTriple::parse("99999999999.0.0", parsed));
    EXPECT_EQ(parsed.major, std::numeric_limits<juce::int32>::max());

    // Unlike in PluginVersion, missing parts are not filled in: "1.1" is refused. So is anything
    // after the third part, even a lone trailing dot.
    for (const char* bad : { "1.1", "1.0.0.1", "", "1.0.0." })
        EXPECT_FALSE(Checker::VersionTriple::parse(bad, parsed)) << bad;

    const Checker::VersionTriple current { 1, 0, 0 };
    EXPECT_TRUE((Checker::VersionTriple { 1, 0, 1 }).isNewerThan(current));
    EXPECT_TRUE((Checker::VersionTriple { 2, 0, 0 }).isNewerThan({ 1, 9, 9 }));
    EXPECT_FALSE((Checker::VersionTriple { 0, 9, 9 }).isNewerThan(current));
    EXPECT_FALSE(current.isNewerThan(current));
}

TEST(PluginLatestVersionChecker, MessageTextsForEveryOutcome)
{
    const juce::String product = "Brevane-Obsidianox";
    EXPECT_EQ(Checker::noInternetMessage(),
        "No internet sites seem to be accessible from your computer. Before trying again, please check that your "
        "network is working correctly, and make sure that any firewall/security software installed on your machine "
        "isn't blocking your web connection.");
    EXPECT_EQ(Checker::messageForOutcome(Outcome::upToDate, product),
        "The current version of \"Brevane-Obsidianox\" is up to date.");
    EXPECT_EQ(Checker::messageForOutcome(Outcome::couldNotCheck, product),
        "Could not check for a newer version of \"Brevane-Obsidianox\". Please try again later.");
    EXPECT_EQ(Checker::messageForOutcome(Outcome::updateAvailable, product),
        "A new version of 'Brevane-Obsidianox' is available - would you like to download it?");
    EXPECT_EQ(Checker::newVersionDialogTitle(product), "A new version of 'Brevane-Obsidianox' is available");
}

TEST(PluginLatestVersionChecker, DownloadAddressesOnlyHttpsOnTheRequestHost)
{
    const juce::String request = "https://updates.brevane.test/Brevane-Obsidianox.json";
    // An address that names a port must name the request's port, while one without a port is
    // accepted too. So against 8443, ":8443" and no port pass and ":8444" fails.
    const juce::String requestWithPort = "https://updates.brevane.test:8443/Brevane-Obsidianox.json";

    struct Case
    {
        juce::String url;
        juce::String request;
        bool accepted;
    };
    // The host must match as a whole, ignoring letter case: a longer name that starts with it, or
    // the name in the query or before an @, is refused, and so is user info in front of the right
    // host. Quotes, backticks, $(), blanks, backslashes and line breaks are refused even when the
    // host is right. Long s becomes a plain s under Unicode case folding, so the comparison must
    // not fold that way. The last row's empty request leaves no host to match.
    const Case cases[] = {
        { "https://updates.brevane.test/path?x=1", request, true },
        { "HTTPS://UPDATES.Brevane.TEST/path?x=1", request, true },
        { "https://updates.brevane.test:8443/get", requestWithPort, true },
        { "https://updates.brevane.test/get", requestWithPort, true },
        { "http://updates.brevane.test/", request, false },
        { "https://evil/", request, false },
        { "https://updates.brevane.test.evil/", request, false },
        { "https://evil/?updates.brevane.test", request, false },
        { "https://updates.brevane.test@evil/", request, false },
        { "https://user@updates.brevane.test/", request, false },
        { "https://updates.brevane.test:8444/get", requestWithPort, false },
        { "https://updates.brevane.test:444/get", request, false },
        { "https://updates.brevane.test:/get", request, false },
        { "javascript:alert(1)", request, false },
        { "file:///etc/passwd", request, false },
        { "data:text/html,hi", request, false },
        { "-https://updates.brevane.test/", request, false },
        { "https://updates.brevane.test/\"a", request, false },
        { "https://updates.brevane.test/'a", request, false },
        { "https://updates.brevane.test/`id`", request, false },
        { "https://updates.brevane.test/$(id)", request, false },
        { "https://updates.brevane.test/a b", request, false },
        { "https://updates.brevane.test/a\\b", request, false },
        { "https://updates.brevane.test/a\nb", request, false },
        { "https://updates.brevane.test/a\tb", request, false },
        { juce::String::fromUTF8("https://updates.brevane.t\xd0\xb5st/"), request, false },      // Cyrillic e
        { juce::String::fromUTF8("https://updates.brevane.te\xc5\xbft/"), request, false },      // long s
        { juce::String::fromUTF8("https://updates.brevane.\xe2\x80\x8btest/"), request, false }, // zero width
        { "", request, false },
        { "https://updates.brevane.test/", "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ(Checker::isAcceptableDownloadUrl(c.url, c.request), c.accepted) << c.url << " for " << c.request;
}

// Every reply of the table is served by its own server and checked at the same time.
TEST(PluginLatestVersionChecker, EachReplyGivesItsOutcome)
{
    struct Case
    {
        const char* name;
        Reply reply;
        Outcome outcome;
        bool portClosed = false;
    };

    // The spaces alone are 1048576 bytes, so the whole record is larger than 1 MiB. They sit
    // inside a JSON string, so the record stays valid and its size is the one reason to refuse it.
    const std::string oneMiB(1024 * 1024, ' ');
    // "update" must stay the first row, since the checks after the loop read checkers[0]. The 404,
    // 500 and redirect rows carry the full update record, so a checker that ignored the status
    // would show up as updateAvailable.
    const std::vector<Case> cases {
        { "update", Reply::http(200, updateRecord()), Outcome::updateAvailable },
        { "same version", Reply::http(200, recordWithLinux(linuxMember("1.0.0"))), Outcome::upToDate },
        { "older version", Reply::http(200, recordWithLinux(linuxMember("0.9.9"))), Outcome::upToDate },
        { "two parts", Reply::http(200, recordWithLinux(linuxMember("1.1"))), Outcome::couldNotCheck },
        { "four parts", Reply::http(200, recordWithLinux(linuxMember("1.0.0.1"))), Outcome::couldNotCheck },
        { "empty url", Reply::http(200, recordWithLinux(linuxMember("1.0.1", ""))), Outcome::couldNotCheck },
        { "refused url", Reply::http(200, recordWithLinux(linuxMember("1.0.1", "https://evil.example/setup"))),
            Outcome::couldNotCheck },
        { "only Windows", Reply::http(200, R"({"Windows": )" + linuxMember("1.0.1") + "}"), Outcome::couldNotCheck },
        { "array", Reply::http(200, "[" + updateRecord() + "]"), Outcome::couldNotCheck },
        { "not JSON", Reply::http(200, "<html>Linux 1.0.1</html>"), Outcome::couldNotCheck },
        { "1 MiB", Reply::http(200, updateRecord(oneMiB)), Outcome::couldNotCheck },
        { "404", Reply::http(404, updateRecord()), Outcome::couldNotCheck },
        { "500", Reply::http(500, updateRecord()), Outcome::couldNotCheck },
        { "redirect", Reply::http(302, updateRecord(), "Location: /Brevane-Obsidianox-moved.json\r\n"),
            Outcome::couldNotCheck },
        { "silence", Reply::headersThenSilence(), Outcome::couldNotCheck },
        { "port closed", Reply::http(200, updateRecord()), Outcome::couldNotCheck, true },
    };

    OpenerDouble opener;
    std::vector<std::unique_ptr<Server>> servers;
    std::vector<std::unique_ptr<Checker>> checkers;
    // Sized once and not grown later, because the checkers are given pointers to the elements.
    std::vector<ReportCounter> counters(cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        servers.push_back(std::make_unique<Server>(cases[i].reply));
        const auto url = cases[i].portClosed ? "http://127.0.0.1:" + juce::String(Server::closedPort()) + recordPath
                                             : servers.back()->url(recordPath);
        checkers.push_back(std::make_unique<Checker>(url, shortTimeouts));
    }
    // Started after all servers and checkers exist, so the requests overlap and the wait is close
    // to that of the slowest row, not the sum of them.
    for (size_t i = 0; i < cases.size(); ++i)
        checkers[i]->addListenerAndStart(&counters[i]);

    ASSERT_TRUE(obx::test::pumpUntil(
        [&] { return std::all_of(counters.begin(), counters.end(), [](const auto& c) { return c.reports > 0; }); }));

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        const auto& checker = *checkers[i];
        EXPECT_EQ(counters[i].reports, 1);
        EXPECT_EQ(checker.getOutcome(), cases[i].outcome);
        EXPECT_EQ(checker.isUpdateAvailable(), cases[i].outcome == Outcome::updateAvailable);
        EXPECT_TRUE(checker.isFinished());

        const auto requests = servers[i]->getRequests();
        if (cases[i].portClosed)
        {
            EXPECT_TRUE(requests.empty());
        }
        else
        {
            // A single request also shows that the redirect was not followed and the 500 not tried
            // again. The ASSERT guards the [0] below.
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].method, "GET");
            EXPECT_EQ(requests[0].target, recordPath);
        }

        if (cases[i].outcome != Outcome::updateAvailable)
        {
            EXPECT_TRUE(checker.getDownloadUrl().isEmpty());
            EXPECT_FALSE(checker.openDownloadPage());
        }
    }

    const auto& update = *checkers[0];
    EXPECT_EQ(update.getDownloadUrl(), juce::String(downloadUrl));
    EXPECT_EQ(update.getReleaseNotes(), "Faster start-up.\nNew cabinet.");
    // The record gives the size as the string "12345", so it is converted here; the record in the
    // dialog tests uses a bare number.
    EXPECT_EQ(update.getDownloadSize(), 12345);
    EXPECT_EQ(update.getLatestVersion(), (Checker::VersionTriple { 1, 0, 1 }));
    EXPECT_EQ(update.getStatusCode(), 200);
    EXPECT_TRUE(opener.getOpened().isEmpty());

    EXPECT_TRUE(update.openDownloadPage());
    EXPECT_EQ(opener.getOpened(), juce::StringArray(juce::String(downloadUrl)));
}

TEST(PluginLatestVersionChecker, ASecondStartDuringACheckStartsNothing)
{
    Server server(Reply::http(200, recordWithLinux(linuxMember("1.0.0"))));
    Checker checker(server.url(recordPath), shortTimeouts);
    ReportCounter counter;

    checker.addListenerAndStart(&counter);
    EXPECT_TRUE(checker.isCheckInProgress());
    checker.addListenerAndStart(&counter);

    // The request is done but its answer still waits for the timer, which needs the message loop.
    ASSERT_TRUE(server.waitForRequests(1, 30000));
    // Sleeps instead of pumping: pumping would let the result timer fire and deliver the report,
    // and the state between the two would be missed. Gives up after 30000 rounds of at least 1 ms.
    for (int i = 0; i < 30000 && ! checker.isFinished(); ++i)
        juce::Thread::sleep(1);
    ASSERT_TRUE(checker.isFinished());
    // isFinished() turns true when the request ends, but isCheckInProgress() stays true until the
    // report is delivered, and a start in between must be ignored too.
    EXPECT_TRUE(checker.isCheckInProgress());
    checker.addListenerAndStart(&counter);

    ASSERT_TRUE(obx::test::pumpUntil([&] { return counter.reports > 0; }));
    // Pumps past one more timer period, so that a second report would have time to appear. The
    // counter has been passed in three times by now and must still be told once.
    obx::test::pumpMessagesFor(Checker::resultTimerMs + 200);
    EXPECT_EQ(counter.reports, 1);
    EXPECT_EQ(counter.lastOutcome, Outcome::upToDate);
    EXPECT_EQ(server.getRequests().size(), 1u);
    EXPECT_FALSE(checker.isCheckInProgress());

    // After the report a new check can start.
    checker.addListenerAndStart(&counter);
    ASSERT_TRUE(obx::test::pumpUntil([&] { return counter.reports == 2; }));
    EXPECT_EQ(server.getRequests().size(), 2u);
}

TEST(PluginLatestVersionChecker, DestroyingDuringASilentAnswerCancelsTheRequest)
{
    Server server(Reply::headersThenSilence());
    ReportCounter counter;
    // Time-outs far beyond the test's patience: only the cancel can end the request.
    auto checker = std::make_unique<Checker>(server.url(recordPath), Checker::Timeouts { 600000, 600000 });
    checker->addListenerAndStart(&counter);
    // Without this wait the checker could be destroyed before its request was sent, and the
    // cancelling of a running answer would not be tested.
    ASSERT_TRUE(server.waitForRequests(1, 30000));

    EXPECT_TRUE(destroyPromptly(checker));
    // An abandoned (killed) thread would leave the connection open.
    EXPECT_TRUE(server.waitForClientHangUp(15000));
    // A timer or message left behind by the destroyed checker would fire in this time and be
    // counted.
    obx::test::pumpMessagesFor(Checker::resultTimerMs + 200);
    EXPECT_EQ(counter.reports, 0);
}

TEST(PluginLatestVersionChecker, DestroyingDuringAHangingConnectionAttemptDoesNotWait)
{
    UnansweredPort unanswered;
    ASSERT_GT(unanswered.port, 0);
    ReportCounter counter;
    auto checker = std::make_unique<Checker>(
        "http://127.0.0.1:" + juce::String(unanswered.port) + recordPath, Checker::Timeouts { 600000, 600000 });
    checker->addListenerAndStart(&counter);
    // No server tells here how far the request has got, so this pause gives it time to enter the
    // connection attempt.
    obx::test::pumpMessagesFor(200);

    EXPECT_TRUE(destroyPromptly(checker));
    obx::test::pumpMessagesFor(Checker::resultTimerMs + 200);
    EXPECT_EQ(counter.reports, 0);
}

TEST(PluginLatestVersionChecker, TheDeadlineEndsARequestThatTheTimeOutsWouldNot)
{
    Server server(Reply::headersThenSilence());
    ReportCounter counter;
    Checker checker(server.url(recordPath), Checker::Timeouts { 600000, 1000 });
    checker.addListenerAndStart(&counter);

    // The limit of 60000 lies far below the first time-out of 600000, so a report in time has to
    // come from the deadline of 1000.
    ASSERT_TRUE(obx::test::pumpUntil([&] { return counter.reports > 0; }, 60000));
    EXPECT_EQ(checker.getOutcome(), Outcome::couldNotCheck);
    EXPECT_TRUE(server.waitForClientHangUp(15000));
}

TEST(UpdateSettings, AnHttpSiteBaseSendsNothing)
{
    Server server(Reply::http(200, updateRecord()));
    cmn::SettingsFile settings { juce::File() };
    settings.setProperty("update_site", "http://127.0.0.1:" + juce::String(server.getPort()) + "/");

    const auto url = cmn::updateRequestUrlFromSettings(settings);
    EXPECT_TRUE(url.isEmpty());

    // Even an empty address ends in an ordinary report, so a listener is not left waiting.
    Checker checker(url, shortTimeouts);
    ReportCounter counter;
    checker.addListenerAndStart(&counter);
    ASSERT_TRUE(obx::test::pumpUntil([&] { return counter.reports > 0; }));
    EXPECT_EQ(checker.getOutcome(), Outcome::couldNotCheck);
    // Counts connections, not requests, so one that was opened without sending anything would show
    // too.
    EXPECT_EQ(server.getConnectionCount(), 0);
}

// A self-signed certificate must fail the check even though the server would serve an update.
TEST(PluginLatestVersionChecker, AnUntrustedCertificateGivesCouldNotCheck)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getNonexistentChildFile("tls-site", "");
    ASSERT_TRUE(folder.createDirectory());
    const auto cleanUp = [&] { folder.deleteRecursively(); };

    const auto key = folder.getChildFile("key.pem").getFullPathName();
    const auto certificate = folder.getChildFile("certificate.pem").getFullPathName();
    juce::ChildProcess makeCertificate;
    ASSERT_TRUE(makeCertificate.start(juce::StringArray { "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
        "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
        "-days", "1", "-keyout", key, "-out", certificate }));
    makeCertificate.readAllProcessOutput();
    ASSERT_EQ(makeCertificate.getExitCode(), 0u);
    ASSERT_TRUE(folder.getChildFile("Brevane-Obsidianox.json").replaceWithText(updateRecord()));

    // The server serves files relative to the working directory.
    const int port = Server::closedPort();
    juce::ChildProcess tlsServer;
    ASSERT_TRUE(tlsServer.start(juce::StringArray { "openssl", "s_server", "-accept", "127.0.0.1:" + juce::String(port),
        "-cert", certificate, "-key", key, "-WWW" }));

    bool listening = false;
    for (int attempt = 0; attempt < 1000 && ! listening; ++attempt)
    {
        juce::StreamingSocket socket;
        listening = socket.connect("127.0.0.1", port, 100);
        if (! listening)
            juce::Thread::sleep(10);
    }
    ASSERT_TRUE(listening);

    cmn::SettingsFile settings { juce::File() };
    // The folder's name is part of the base because s_server looks the path up from the working
    // directory, where the record lies inside that folder.
    settings.setProperty("update_site", "https://127.0.0.1:" + juce::String(port) + "/" + folder.getFileName() + "/");
    Checker checker(cmn::updateRequestUrlFromSettings(settings), shortTimeouts);
    ReportCounter counter;
    checker.addListenerAndStart(&counter);
    ASSERT_TRUE(obx::test::pumpUntil([&] { return counter.reports > 0; }));

    // Killed before its output is read: readAllProcessOutput() returns when the stream ends, which
    // a running server would put off.
    tlsServer.kill();
    const auto serverLog = tlsServer.readAllProcessOutput();
    cleanUp();

    EXPECT_EQ(checker.getOutcome(), Outcome::couldNotCheck);
    // The client itself refused the certificate.
    EXPECT_TRUE(serverLog.contains("unknown ca")) << serverLog;
    // With -WWW, s_server logs "FILE:" and the name when it serves a file, so its absence shows
    // that the record was not sent.
    EXPECT_FALSE(serverLog.contains("FILE:")) << serverLog;
}
