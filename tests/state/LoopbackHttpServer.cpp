/*
 * Runs a scripted HTTP server on a background thread that handles one connection at a time. An
 * accepted connection is counted, its request head read and recorded, and the fixed reply sent; a
 * reply marked holdOpen then keeps the thread there until the client leaves or the server stops.
 * Thread and test share the counter, the request list and the hang-up flag under one lock, and a
 * change wakes the waiting methods. Socket waits last 20 ms at a time, so a stop request is
 * noticed soon.
 */
#include "state/LoopbackHttpServer.h"

#include <chrono>
#include <sys/socket.h>

namespace obx::test
{
namespace
{
const char* reasonFor(int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}
}

// extraHeaders is placed right before the blank line that ends the head, so each header in it
// needs its own closing CRLF.
LoopbackHttpServer::Reply LoopbackHttpServer::Reply::http(
    int status, const std::string& body, const std::string& extraHeaders)
{
    Reply reply;
    reply.bytes = "HTTP/1.1 " + std::to_string(status) + " " + reasonFor(status)
                  + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
                  + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    return reply;
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::headersThenSilence()
{
    Reply reply;
    reply.bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n";
    reply.holdOpen = true;
    return reply;
}

LoopbackHttpServer::LoopbackHttpServer(Reply replyToSend)
    : juce::Thread("Loopback HTTP server"), reply(std::move(replyToSend))
{
    // Port 0 lets the system choose a free port. The listener is set up before the thread starts,
    // as run() uses it at once.
    if (listener.createListener(0, "127.0.0.1"))
        port = listener.getBoundPort();
    jassert(port > 0);
    startThread();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The thread has to end before the listener closes, since run() still waits on it.
    stopThread(10000);
    listener.close();
}

juce::String LoopbackHttpServer::url(const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String(port) + path;
}

int LoopbackHttpServer::getConnectionCount() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return connections;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return requests;
}

bool LoopbackHttpServer::waitForRequests(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(lock);
    // The condition is checked before waiting, so a count already reached returns at once; on
    // time-out the result is whether it holds by then.
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return requests.size() >= count; });
}

bool LoopbackHttpServer::waitForClientHangUp(int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return clientHungUp; });
}

int LoopbackHttpServer::closedPort()
{
    juce::StreamingSocket probe;
    if (! probe.createListener(0, "127.0.0.1"))
        return 0;
    const int freePort = probe.getBoundPort();
    probe.close();
    return freePort;
}

void LoopbackHttpServer::run()
{
    while (! threadShouldExit())
    {
        const int ready = listener.waitUntilReady(true, 20);
        if (ready < 0)
            wait(20);
        if (ready != 1)
            continue;

        // The connection closes when this goes out of scope, which is the end the Connection:
        // close header announces.
        std::unique_ptr<juce::StreamingSocket> connection(listener.waitForNextConnection());
        if (connection == nullptr)
            continue;

        {
            const std::lock_guard<std::mutex> guard(lock);
            ++connections;
        }
        changed.notify_all();
        serve(*connection);
    }
}

void LoopbackHttpServer::serve(juce::StreamingSocket& connection)
{
    std::string head;
    char buffer[4096];
    // Searches all bytes so far, because the blank line may be split over two reads.
    while (head.find("\r\n\r\n") == std::string::npos && ! threadShouldExit())
    {
        const int ready = connection.waitUntilReady(true, 20);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        const int received = connection.read(buffer, sizeof(buffer), false);
        if (received <= 0)
            return;
        head.append(buffer, static_cast<size_t>(received));
    }
    if (threadShouldExit())
        return;

    const auto headText = juce::String(head.substr(0, head.find("\r\n\r\n")));
    // "GET /a HTTP/1.1" splits into GET, /a and HTTP/1.1; a missing part reads as an empty string.
    const auto requestLine
        = juce::StringArray::fromTokens(headText.upToFirstOccurrenceOf("\r\n", false, false), " ", "");
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Recorded before the reply goes out, so a client that has its answer finds its request in
        // the list.
        requests.push_back({ requestLine[0], requestLine[1], headText });
    }
    changed.notify_all();

    if (! sendAll(connection, reply.bytes) || ! reply.holdOpen)
        return;

    while (! threadShouldExit())
    {
        const int ready = connection.waitUntilReady(true, 20);
        if (ready == 0)
            continue;
        // Bytes that still arrive are read and dropped; a read of 0 or less means the client has
        // gone.
        if (ready < 0 || connection.read(buffer, sizeof(buffer), false) <= 0)
        {
            {
                const std::lock_guard<std::mutex> guard(lock);
                clientHungUp = true;
            }
            changed.notify_all();
            return;
        }
    }
}

bool LoopbackHttpServer::sendAll(juce::StreamingSocket& connection, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        if (threadShouldExit())
            return false;
        const int ready = connection.waitUntilReady(false, 20);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        // A client that stops reading and hangs up must not raise SIGPIPE here.
        const auto written = ::send(
            connection.getRawSocketHandle(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }
        // send may take only part of the bytes; the next round goes on from there.
        sent += static_cast<size_t>(written);
    }
    return true;
}
}
