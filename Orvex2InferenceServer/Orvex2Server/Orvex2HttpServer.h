#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>

// The HTTP server object of Orvex2Server: the HTTP library's server with
// connection threads that grow with the connections (ConnectionThreads), read,
// write and keep-alive time-outs, the body limit, a port of its own and a stop
// that answers every accepted request first.
class Orvex2HttpServer : public httplib::Server {
public:
    static constexpr size_t maxConnectionThreads = 256;
    static constexpr std::chrono::seconds readTimeout{5};
    static constexpr std::chrono::seconds writeTimeout{5};
    static constexpr std::chrono::seconds keepAliveTimeout{2};

    Orvex2HttpServer();

    // bind_to_port of the library, with a listen backlog that holds a burst
    // of connections: the library listens with a backlog of 5, and the
    // connections beyond it wait for the kernel to retry their handshake.
    bool bindListening(const std::string& host, int port);

    // Ends listening: no connection is accepted any more, and listen_after_bind
    // returns once the connection threads have served every connection that
    // was accepted, those still waiting for a thread included. (The library's
    // own stop() makes a connection that has not been taken up yet close
    // unanswered.)
    void stopAfterServing();

private:
    // The listening socket, taken over by the first stop.
    std::atomic<int> listeningSocket_{-1};
};
