/*
 * Plays an HTTP client that posts an image in two steps over a plain socket: first the head with
 * "Expect: 100-continue", later the body. Between the steps a test can hold a request that the
 * server has begun to serve but cannot finish. The calls belong in the order waitUntilServed,
 * sendBody, answerBody, and they share the socket and the bytes received so far.
 */
#include "ContinuedImagePost.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "ServerTestSupport.h"

namespace {

const std::string headEnd = "\r\n\r\n";

bool sendAll(int socket, const std::string& text) {
    for (size_t sent = 0; sent < text.size();) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error result instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ContinuedImagePost::ContinuedImagePost(int port, const std::string& image)
    : port_(port), body_(servertest::multipartBody(image)) {}

ContinuedImagePost::~ContinuedImagePost() {
    if (socket_ >= 0) ::close(socket_);
}

bool ContinuedImagePost::connectToServer() {
    socket_ = servertest::connectLocalhost(port_);
    return socket_ >= 0;
}

void ContinuedImagePost::setTimeout(std::chrono::seconds limit) {
    // The limit applies to each single send or receive, not to the exchange as a whole.
    timeval time{};
    time.tv_sec = static_cast<time_t>(limit.count());
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof(time));
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof(time));
}

bool ContinuedImagePost::readHead() {
    char buffer[4096];
    // The blank line may arrive split over two reads, so the collected text is searched, not the
    // latest piece. Bytes behind the head stay in received_.
    while (received_.find(headEnd) == std::string::npos) {
        const ssize_t n = ::recv(socket_, buffer, sizeof(buffer), 0);
        if (n <= 0) return false;
        received_.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool ContinuedImagePost::waitUntilServed(std::chrono::seconds limit) {
    if (!connectToServer()) return false;
    setTimeout(limit);
    const std::string head =
        "POST /ImageInference HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
        "Content-Type: multipart/form-data; boundary=" +
        servertest::formBoundary + "\r\nContent-Length: " + std::to_string(body_.size()) +
        "\r\nExpect: 100-continue\r\n\r\n";
    if (!sendAll(socket_, head) || !readHead()) return false;
    const bool served = received_.rfind("HTTP/1.1 100 ", 0) == 0;
    // Drops the interim answer; otherwise the next readHead would find its end at once and take it
    // for the final head.
    received_.erase(0, received_.find(headEnd) + headEnd.size());
    return served;
}

bool ContinuedImagePost::sendBody() { return socket_ >= 0 && sendAll(socket_, body_); }

std::string ContinuedImagePost::answerBody(std::chrono::seconds limit) {
    if (socket_ < 0) return "";
    setTimeout(limit);
    if (!readHead() || received_.rfind("HTTP/1.1 200 ", 0) != 0) return "";
    // The server closes the connection after the answer.
    char buffer[4096];
    for (ssize_t n; (n = ::recv(socket_, buffer, sizeof(buffer), 0)) > 0;)
        received_.append(buffer, static_cast<size_t>(n));
    // "Connection: close" in the request makes the end of the stream mark the end of the body, so
    // no length has to be parsed.
    return received_.substr(received_.find(headEnd) + headEnd.size());
}
