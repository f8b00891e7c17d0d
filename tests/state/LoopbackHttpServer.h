#pragma once

#include <condition_variable>
#include <juce_core/juce_core.h>
#include <mutex>
#include <string>
#include <vector>

namespace obx::test
{
// A small HTTP server on 127.0.0.1 and a free port that answers every connection with one
// scripted reply and records what it was asked.
class LoopbackHttpServer : private juce::Thread
{
public:
    struct Reply
    {
        std::string bytes;
        // Keep the connection open after the reply until the client hangs up.
        bool holdOpen = false;

        static Reply http(int status, const std::string& body, const std::string& extraHeaders = {});
        // A head announcing a body that never comes.
        static Reply headersThenSilence();
    };

    struct Request
    {
        juce::String method;
        juce::String target;
        juce::String head;
    };

    explicit LoopbackHttpServer(Reply reply);
    ~LoopbackHttpServer() override;

    int getPort() const noexcept { return port; }
    juce::String url(const juce::String& path) const;

    int getConnectionCount() const;
    std::vector<Request> getRequests() const;
    bool waitForRequests(size_t count, int timeoutMs) const;
    // True once a held-open connection was closed by the client.
    bool waitForClientHangUp(int timeoutMs) const;

    // A port on 127.0.0.1 that nothing listens on.
    static int closedPort();

private:
    void run() override;
    void serve(juce::StreamingSocket& connection);
    bool sendAll(juce::StreamingSocket& connection, const std::string& bytes);

    const Reply reply;
    juce::StreamingSocket listener;
    int port = 0;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    int connections = 0;
    std::vector<Request> requests;
    bool clientHungUp = false;
};
}
