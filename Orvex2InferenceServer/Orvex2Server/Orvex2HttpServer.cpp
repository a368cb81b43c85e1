#include "Orvex2HttpServer.h"

#include <sys/socket.h>

#include "ConnectionThreads.h"
#include "RequestGuard.h"

Orvex2HttpServer::Orvex2HttpServer() {
    new_task_queue = [] { return new ConnectionThreads(maxConnectionThreads); };
    // The library's default options add SO_REUSEPORT, with which a second
    // server binds the same port and takes part of its connections. Only
    // SO_REUSEADDR stays, so that a restart does not wait for old connections.
    set_socket_options([this](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listeningSocket_.store(socket);
    });
    set_read_timeout(readTimeout);
    set_write_timeout(writeTimeout);
    set_keep_alive_timeout(keepAliveTimeout.count());
    set_payload_max_length(maxRequestBodyBytes);
}

bool Orvex2HttpServer::bindListening(const std::string& host, int port) {
    if (!bind_to_port(host, port)) return false;
    ::listen(listeningSocket_.load(), SOMAXCONN);
    return true;
}

void Orvex2HttpServer::stopAfterServing() {
    // A listening socket shut down makes the waiting accept fail: the library
    // then closes it and leaves its accept loop, while its server socket is
    // still set, so the connection threads go on serving until the queue of
    // accepted connections is empty.
    const int socket = listeningSocket_.exchange(-1);
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}
