#pragma once

#include <chrono>
#include <string>

// An image upload to POST /ImageInference over a plain socket that announces
// its body with "Expect: 100-continue" and sends it only after the server's
// interim answer "100 Continue". Once that answer is in, one of the server's
// connection threads is serving the request: a test can order a later step
// after it without guessing how long connecting and posting take on a busy
// machine.
class ContinuedImagePost {
public:
    ContinuedImagePost(int port, const std::string& image);
    ~ContinuedImagePost();
    ContinuedImagePost(const ContinuedImagePost&) = delete;
    ContinuedImagePost& operator=(const ContinuedImagePost&) = delete;

    // Connects to "localhost", sends the request head and reads the interim
    // answer; true when it is "100 Continue".
    bool waitUntilServed(std::chrono::seconds limit);
    // Sends the multipart body; true when all of it was written.
    bool sendBody();
    // Reads the final answer to its end; its body, or "" without a complete
    // status-200 answer.
    std::string answerBody(std::chrono::seconds limit);

private:
    bool connectToServer();
    void setTimeout(std::chrono::seconds limit);
    // Reads until the text received holds the blank line that ends an answer
    // head; false at the end of the stream or on a time-out.
    bool readHead();

    int port_;
    int socket_ = -1;
    std::string body_;
    std::string received_;
};
