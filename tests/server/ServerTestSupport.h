#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/types.h>

#include <httplib.h>

// Helpers shared by the server tests: loopback ports, HTTP requests, the load
// run and child processes.
namespace servertest {

// The addresses "localhost" resolves to, in the resolver's order, with `port`.
// The server listens on the first of them that it can bind, a client connects
// to the first that answers.
std::vector<sockaddr_storage> localhostAddresses(int port);
socklen_t addressLength(const sockaddr_storage& address);

// A TCP connection to the first address of "localhost" that answers on `port`;
// -1 when none does.
int connectLocalhost(int port);

// Sockets bound to `port` on every address of "localhost" that this machine has;
// port 0 takes one that is free on all of them. Empty when the port is taken
// on one of them.
std::vector<int> bindLocalhost(int port = 0);

// The port a socket is bound to.
int boundPort(int socket);

// A TCP port that was free on every address of "localhost" a moment ago.
int freePort();

// Polls POST /CheckRun until it answers "OK" or `limit` has passed.
bool waitUntilServing(int port, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A client for "localhost" with time-outs long enough for a busy server.
httplib::Client makeClient(int port);

// POSTs one multipart part `partName` holding `bytes` to /ImageInference.
httplib::Result postImage(int port, const std::string& bytes, const std::string& partName = "image");

// The boundary of multipartBody and the body of a form with one part "image"
// holding `image`, as Orvex2Client posts it.
extern const std::string formBoundary;
std::string multipartBody(const std::string& image);

// An encoded JPEG picture of the given size.
std::string jpegBytes(int width, int height);

// Answers of one load run, by kind.
struct LoadCounts {
    int recognised = 0;  // status 200 and "status" 0
    int refused = 0;     // status 200 and "status" 1001
    int other = 0;       // any other answer
    int lost = 0;        // no answer at all
};

// `clients` threads POST `total` images in all, as fast as answers come.
LoadCounts runLoad(int port, int clients, int total, const std::string& bytes);

// Prints the counts and checks that each of the `total` requests was answered,
// recognised or refused with 1001, and that some were recognised.
void expectLoadRunAnswered(const LoadCounts& counts, int total);

// A program started by a test with its output streams in files; killed by its
// own process id when the test leaves it running.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& workDir);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits at most `limit` for the end; the exit status, or -1 when it is
    // still running or did not end normally.
    int waitForExit(std::chrono::milliseconds limit);
    pid_t pid() const { return pid_; }
    void kill();
    std::string output() const;  // standard output so far
    std::string errors() const;  // standard error so far

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string outPath_;
    std::string errPath_;
};

// Runs a program to its end (at most `limit`) and returns its exit status.
int runToEnd(const std::vector<std::string>& argv, const std::string& workDir, std::string& out,
             std::chrono::milliseconds limit = std::chrono::seconds(20));

// A fresh empty directory under the test temp directory, removed with all it
// holds when the test process ends.
std::string makeTempDir(const std::string& name);

void writeFile(const std::string& path, const std::string& text);

}  // namespace servertest
