/*
 * Checks internet reachability probing, in its blocking and asynchronous forms, and the settings
 * that supply its URLs, against loopback servers that count who connects. A ConnectivityDouble
 * replaces the platform's connectivity answer and has to exist before probing starts; its call
 * count tells how many probes were considered, the server's how many were sent. Blocking calls go
 * through a helper thread. The asynchronous form works off the message thread but delivers there,
 * so its tests have to pump messages before they can see an answer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/Connectivity.h"
#include "state/LoopbackHttpServer.h"
#include "state/OnlineUtils.h"
#include "state/SettingsFile.h"
#include "state/UpdateSettings.h"
#include "support/MessagePump.h"

namespace
{
using Server = obx::test::LoopbackHttpServer;
using Reply = Server::Reply;

const int shortTimeoutMs = 1000;

// Installs a connectivity answer and records every call and whether one came on the message thread.
class ConnectivityDouble
{
public:
    // The installed query captures this, so the double has to outlive its use; the destructor
    // takes the query out again.
    explicit ConnectivityDouble(bool answerToGive) : answer(answerToGive)
    {
        obx::platform::setConnectivityQueryForTests([this] {
            ++calls;
            if (juce::MessageManager::existsAndIsCurrentThread())
                calledOnMessageThread = true;
            return answer.load();
        });
    }
    ~ConnectivityDouble() { obx::platform::setConnectivityQueryForTests(nullptr); }

    // Atomic because the query runs on the probing thread while the test reads the counts and may
    // switch the answer.
    std::atomic<bool> answer;
    std::atomic<int> calls { 0 };
    std::atomic<bool> calledOnMessageThread { false };
};

// The blocking forms belong on a thread other than the message thread.
bool isInternetAvailableOffMessageThread(const juce::StringArray& probes)
{
    // launch::async forces a separate thread, where the default policy might run the call on this
    // one. get() waits for it, which keeps the captured references valid.
    return std::async(std::launch::async, [&] {
        return cmn::OnlineUtils::isInternetAvailable(probes, shortTimeoutMs);
    }).get();
}

juce::String closedPortUrl()
{
    return "http://127.0.0.1:" + juce::String(Server::closedPort()) + "/";
}
}

TEST(OnlineUtils, NoConnectivityMeansNoAnswerAndNoTraffic)
{
    ConnectivityDouble connectivity(false);
    Server server(Reply::http(200, "hello"));

    EXPECT_FALSE(isInternetAvailableOffMessageThread({ server.url("/"), server.url("/2") }));
    // Two probes, two questions: a connectivity of false skips the one probe and goes on to the
    // next.
    EXPECT_EQ(connectivity.calls, 2);
    EXPECT_EQ(server.getConnectionCount(), 0);
}

TEST(OnlineUtils, FirstAnsweringProbeWinsAndLaterOnesAreNotTried)
{
    ConnectivityDouble connectivity(true);
    Server second(Reply::http(200, "hello"));
    Server third(Reply::http(200, "hello"));
    Server fourth(Reply::http(200, "hello"));

    EXPECT_TRUE(
        isInternetAvailableOffMessageThread({ closedPortUrl(), second.url("/"), third.url("/"), fourth.url("/") }));
    EXPECT_EQ(second.getConnectionCount(), 1);
    EXPECT_EQ(third.getConnectionCount(), 0);
    EXPECT_EQ(fourth.getConnectionCount(), 0);
}

TEST(OnlineUtils, ProbesCountAnyAnswerButNoConnection)
{
    ConnectivityDouble connectivity(true);
    Server notFound(Reply::http(404, ""));
    Server failing(Reply::http(500, "<html>down</html>"));

    // An HTTP status proves that a host was reached, 404 and 500 as much as 200. An empty list
    // reaches nobody and gives false.
    EXPECT_TRUE(isInternetAvailableOffMessageThread({ notFound.url("/") }));
    EXPECT_TRUE(isInternetAvailableOffMessageThread({ failing.url("/") }));
    EXPECT_FALSE(isInternetAvailableOffMessageThread({ closedPortUrl(), closedPortUrl() }));
    EXPECT_FALSE(isInternetAvailableOffMessageThread({}));
}

TEST(OnlineUtils, AsyncFormProbesOffTheMessageThreadAndAnswersOnIt)
{
    ConnectivityDouble connectivity(true);
    Server server(Reply::http(200, "hello"));
    cmn::OnlineUtils::AsyncCheck check({ closedPortUrl(), server.url("/") }, shortTimeoutMs);

    std::vector<bool> answers;
    bool answeredOnMessageThread = false;
    ASSERT_TRUE(check.start([&](bool answer) {
        answers.push_back(answer);
        answeredOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    }));
    // Still running for certain: the answer needs this thread, the message thread, which has not
    // pumped yet.
    EXPECT_TRUE(check.isRunning());
    // A second start is refused while one runs. Its callback would add a false, which the
    // comparison of answers below would catch.
    EXPECT_FALSE(check.start([&](bool) { answers.push_back(false); }));

    ASSERT_TRUE(obx::test::pumpUntil([&] { return ! answers.empty(); }));
    EXPECT_EQ(answers, std::vector<bool> { true });
    EXPECT_TRUE(answeredOnMessageThread);
    EXPECT_FALSE(check.isRunning());
    EXPECT_EQ(connectivity.calls, 2);
    EXPECT_FALSE(connectivity.calledOnMessageThread);
    EXPECT_EQ(server.getConnectionCount(), 1);

    // Once answered it can run again.
    connectivity.answer = false;
    ASSERT_TRUE(check.start([&](bool answer) { answers.push_back(answer); }));
    ASSERT_TRUE(obx::test::pumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<bool> { true, false }));
    EXPECT_FALSE(connectivity.calledOnMessageThread);
}

TEST(OnlineUtils, AsyncAnswerIsDroppedOnceItsReceiverIsDeleted)
{
    ConnectivityDouble connectivity(false);
    bool answered = false;
    // The URL is not contacted, as connectivity is false; the test is about the answer's way back.
    auto check = std::make_unique<cmn::OnlineUtils::AsyncCheck>(juce::StringArray { "http://127.0.0.1:9/" });
    ASSERT_TRUE(check->start([&](bool) { answered = true; }));

    // The answer is on its way to the message thread, which has not run yet.
    for (int i = 0; i < 30000 && connectivity.calls == 0; ++i)
        juce::Thread::sleep(1);
    ASSERT_EQ(connectivity.calls, 1);
    check.reset();

    obx::test::pumpMessages();
    EXPECT_FALSE(answered);
}

TEST(OnlineUtils, DeletingTheAsyncFormCancelsAProbeInFlight)
{
    ConnectivityDouble connectivity(true);
    Server silent(Reply::headersThenSilence());
    bool answered = false;
    // Time-out far beyond the test's patience: only the cancel can end the probe.
    auto check = std::make_unique<cmn::OnlineUtils::AsyncCheck>(juce::StringArray { silent.url("/") }, 600000);
    ASSERT_TRUE(check->start([&](bool) { answered = true; }));
    // The server records a request before it replies, so from here the probe is known to be under
    // way.
    ASSERT_TRUE(silent.waitForRequests(1, 30000));

    check.reset();
    // 15 seconds is far less than the 10 minutes of the time-out, so a hang-up in that span comes
    // from the deletion.
    EXPECT_TRUE(silent.waitForClientHangUp(15000));
    obx::test::pumpMessages();
    EXPECT_FALSE(answered);
}

TEST(UpdateSettings, ProbesFromTheSettingAreTriedInOrderAndOtherSchemesSkipped)
{
    ConnectivityDouble connectivity(true);
    Server skipped(Reply::http(200, "hello"));
    Server answering(Reply::http(200, "hello"));
    Server later(Reply::http(200, "hello"));

    cmn::SettingsFile settings { juce::File() };
    const auto skippedHostPort = skipped.url("/").fromFirstOccurrenceOf("://", false, false);
    settings.setProperty("reachability_probes", "ftp://" + skippedHostPort + "  file:///etc/hostname\n"
                                                    + closedPortUrl() + "\n" + answering.url("/a") + " "
                                                    + later.url("/b"));

    const auto probes = cmn::reachabilityProbesFromSettings(settings);
    // Five URLs go in, split by spaces and line breaks; ftp and file drop out and the other three
    // keep their order.
    ASSERT_EQ(probes.size(), 3);
    EXPECT_EQ(probes[1], answering.url("/a"));

    EXPECT_TRUE(isInternetAvailableOffMessageThread(probes));
    EXPECT_EQ(skipped.getConnectionCount(), 0);
    EXPECT_EQ(answering.getConnectionCount(), 1);
    EXPECT_EQ(later.getConnectionCount(), 0);
    // Skipped URLs are not probed even when handed over directly.
    EXPECT_FALSE(isInternetAvailableOffMessageThread({ "ftp://" + skippedHostPort }));
    EXPECT_EQ(skipped.getConnectionCount(), 0);
}

TEST(UpdateSettings, DefaultsApplyWhenAbsentAndAreNeverWrittenAtLoad)
{
    const auto folder = juce::File::createTempFile("update-settings");
    const auto file = folder.getChildFile("Brevane/Brevane-Obsidianox_plugin.config");
    {
        cmn::SettingsFile settings(file);
        EXPECT_EQ(
            cmn::updateRequestUrlFromSettings(settings), "https://updates.brevane.invalid/Brevane-Obsidianox.json");
        const auto probes = cmn::reachabilityProbesFromSettings(settings);
        ASSERT_EQ(probes.size(), 4);
        EXPECT_EQ(probes, cmn::defaultReachabilityProbes());
        int httpProbes = 0;
        for (const auto& probe : probes)
            httpProbes += probe.startsWith("http://") ? 1 : 0;
        EXPECT_EQ(httpProbes, 3);
        EXPECT_TRUE(probes[3].startsWith("https://"));
    }
    // Read after the settings object is gone, so whatever it writes on closing is in the file too.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.contains("GlobalSettings"));
    EXPECT_FALSE(text.contains("update_site"));
    EXPECT_FALSE(text.contains("reachability_probes"));
    folder.deleteRecursively();
}

TEST(UpdateSettings, RequestUrlNeedsAnHttpsBaseEndingInASlash)
{
    const juce::String product = "Brevane-Obsidianox";
    EXPECT_EQ(cmn::makeUpdateRequestUrl("https://example.test/updates/", product),
        "https://example.test/updates/Brevane-Obsidianox.json");
    // The scheme is matched without regard to case and kept as written, and spaces in the product
    // become underscores.
    EXPECT_EQ(cmn::makeUpdateRequestUrl("HTTPS://example.test/", "Brevane Obsidianox Pro"),
        "HTTPS://example.test/Brevane_Obsidianox_Pro.json");

    // Rejected in turn for plain http, no final slash, a wrong scheme, no host, a wrong scheme, no
    // scheme, nothing at all, and a space in the host.
    for (const char* bad : { "http://example.test/", "https://example.test", "ftp://example.test/", "https:///",
             "file:///tmp/", "example.test/", "", "https://exa mple.test/" })
        EXPECT_TRUE(cmn::makeUpdateRequestUrl(bad, product).isEmpty()) << bad;
}
