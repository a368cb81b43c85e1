/*
 * Finds free ports, runs programs as child processes and sends them HTTP requests, so that tests
 * can work against a live server. A typical test takes a port from freePort, writes its
 * configuration into a directory from makeTempDir, starts a ChildProcess there and calls
 * waitUntilServing before the first request. The socket helpers go through every address of
 * localhost, since it may resolve to both IPv6 and IPv4. Child output goes to files in the working
 * directory and is read back from there. Children are killed by their destructor, and temporary
 * directories are removed when the process ends.
 */
#include "ServerTestSupport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace servertest {

std::vector<sockaddr_storage> localhostAddresses(int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once per type, and bindLocalhost
    // would then try to bind it twice.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<sockaddr_storage> addresses;
    // A failed lookup gives an empty list, which callers see as no connection or no bound sockets.
    if (::getaddrinfo("localhost", std::to_string(port).c_str(), &hints, &found) != 0) return addresses;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, a->ai_addr, a->ai_addrlen);
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

// Gives the size of the real address type rather than of the larger storage; a family other than
// IPv6 is taken as IPv4.
socklen_t addressLength(const sockaddr_storage& address) {
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Tries the addresses in resolver order and returns the first socket that connects, so a server
// listening on only one family is still reached. The caller owns the socket and must close it; -1
// means no address accepted.
int connectLocalhost(int port) {
    for (const sockaddr_storage& address : localhostAddresses(port)) {
        const int socket = ::socket(address.ss_family, SOCK_STREAM, 0);
        if (socket < 0) continue;
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), addressLength(address)) == 0) return socket;
        ::close(socket);
    }
    return -1;
}

namespace {

// Returns a reference so that the port can be both read and set. The value is in network byte
// order, hence the ntohs and htons in the callers.
in_port_t& portField(sockaddr_storage& address) {
    return address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                         : reinterpret_cast<sockaddr_in&>(address).sin_port;
}

void closeAll(std::vector<int>& sockets) {
    for (int socket : sockets) ::close(socket);
    sockets.clear();
}

}  // namespace

// Asks the kernel for the port really in use, the only way to learn it after binding to port 0.
int boundPort(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    return ntohs(portField(address));
}

// Holds one port on all usable localhost addresses. With port 0 the kernel may give the first
// address 40123, and the next is then asked for 40123 as well; if that is taken there, the result
// is empty. The sockets are bound but do not listen, and the caller must close them.
std::vector<int> bindLocalhost(int port) {
    std::vector<int> sockets;
    // Each address is taken by value because its port may be rewritten before the bind.
    for (sockaddr_storage address : localhostAddresses(port)) {
        // The addresses after the first take the port the first was given.
        if (!sockets.empty()) portField(address) = htons(static_cast<in_port_t>(boundPort(sockets.front())));
        const int socket = ::socket(address.ss_family, SOCK_STREAM, 0);
        if (socket >= 0 && ::bind(socket, reinterpret_cast<const sockaddr*>(&address), addressLength(address)) == 0) {
            sockets.push_back(socket);
            continue;
        }
        // An address this machine does not have is passed over, as the server
        // passes over it; one whose port is taken makes the whole set fail.
        const bool inUse = errno == EADDRINUSE;
        // errno is read before this close, which could overwrite it.
        if (socket >= 0) ::close(socket);
        if (inUse) {
            closeAll(sockets);
            break;
        }
    }
    return sockets;
}

// A port the kernel picks for one address may be taken on the other, in which case bindLocalhost
// returns nothing and a new port is tried, up to 100 times. The sockets are closed before
// returning so that the server can bind the port itself.
int freePort() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::vector<int> sockets = bindLocalhost(0);
        const int port = sockets.empty() ? -1 : boundPort(sockets.front());
        closeAll(sockets);
        if (port > 0) return port;
    }
    return -1;
}

httplib::Client makeClient(int port) {
    httplib::Client client("localhost", port);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(120));
    return client;
}

// Polls until the server gives its exact ready answer, 200 with the body OK; a refused connection
// or any other answer counts as not ready yet. The limit is checked between attempts, so the call
// can last somewhat longer than asked.
bool waitUntilServing(int port, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    httplib::Client client("localhost", port);
    client.set_connection_timeout(std::chrono::milliseconds(200));
    while (std::chrono::steady_clock::now() < end) {
        auto answer = client.Post("/CheckRun");
        if (answer && answer->status == 200 && answer->body == "OK") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The part name is a parameter so that a test can also send the image under another field name;
// the file name stays the same.
httplib::Result postImage(int port, const std::string& bytes, const std::string& partName) {
    httplib::MultipartFormDataItems form = {{partName, bytes, "image", "application/octet-stream"}};
    return makeClient(port).Post("/ImageInference", form);
}

// The Content-Type header of a raw request must name the same boundary as multipartBody, or the
// server cannot find the parts.
const std::string formBoundary = "orvex2-test-boundary";

// The image bytes go in unescaped, so they must not contain the boundary line. The line break
// before the closing boundary belongs to the framing and not to the image.
std::string multipartBody(const std::string& image) {
    return "--" + formBoundary + "\r\n" +
           "Content-Disposition: form-data; name=\"image\"; filename=\"image\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           image + "\r\n--" + formBoundary + "--\r\n";
}

std::string jpegBytes(int width, int height) {
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(90, 120, 150));
    // A thickness of -1 fills the rectangle. For a 400 by 300 image it starts at (100, 100) and is
    // 200 wide and 50 high, a light plate on a darker ground.
    cv::rectangle(image, cv::Rect(width / 4, height / 3, width / 2, height / 6), cv::Scalar(255, 255, 255), -1);
    std::vector<uchar> encoded;
    cv::imencode(".jpg", image, encoded);
    return std::string(encoded.begin(), encoded.end());
}

// Sends exactly total requests, shared among the clients through one counter: each thread stops at
// the first number that is not below total, so faster threads simply take more of them.
LoadCounts runLoad(int port, int clients, int total, const std::string& bytes) {
    std::atomic<int> next{0};
    LoadCounts counts;
    std::mutex countsMutex;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            // Each thread has its own client, so the requests run side by side on separate
            // connections.
            httplib::Client client = makeClient(port);
            const httplib::MultipartFormDataItems form = {{"image", bytes, "image", "application/octet-stream"}};
            while (next.fetch_add(1) < total) {
                auto answer = client.Post("/ImageInference", form);
                std::lock_guard<std::mutex> lock(countsMutex);
                // A missing answer must be tested first, since the later branches read its status
                // and body. A recognised body is matched by its start because more fields may
                // follow, a refusal by its whole text.
                if (!answer)
                    ++counts.lost;
                else if (answer->status == 200 && answer->body.rfind("{\"status\":0", 0) == 0)
                    ++counts.recognised;
                else if (answer->status == 200 && answer->body == "{\"status\":1001}")
                    ++counts.refused;
                else
                    ++counts.other;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    return counts;
}

void expectLoadRunAnswered(const LoadCounts& counts, int total) {
    std::cout << "load run: " << counts.recognised << " recognised, " << counts.refused << " refused with 1001, "
              << counts.other << " other, " << counts.lost << " lost\n";
    // Refusals are allowed under load, but the next check wants at least one recognised image, so
    // a server that refuses everything fails. EXPECT lets all four checks report instead of
    // stopping at the first.
    EXPECT_EQ(counts.recognised + counts.refused, total);
    EXPECT_GT(counts.recognised, 0);
    EXPECT_EQ(counts.other, 0);
    EXPECT_EQ(counts.lost, 0);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workDir)
    : outPath_(workDir + "/child.out"), errPath_(workDir + "/child.err") {
    // The argument list is built before the fork because allocating memory is not allowed in the
    // child. It points into the strings of argv and ends with the null pointer execv needs.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both files are opened before chdir, so a relative workDir still leads to the right
        // place.
        const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(127);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() { kill(); }

// Returns the exit code, or -1 if the child was ended by a signal, the limit passed or it had been
// reaped already. On a timeout the child keeps running until kill or the destructor ends it. The
// code is not stored, so only the call that reaps the child can return it.
int ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
        int status = 0;
        // WNOHANG returns at once while the child still runs, which lets the loop watch the time
        // limit; a plain waitpid would block past it.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            ended_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void ChildProcess::kill() {
    // A pid of -1 from a failed fork must not reach ::kill, where it means every process the
    // caller may signal. After reaping, the number may belong to another process, so ended_ blocks
    // a second kill.
    if (pid_ <= 0 || ended_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ended_ = true;
}

namespace {
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
}  // namespace

// May be called while the child still runs, and then gives what it has written so far.
std::string ChildProcess::output() const { return readFile(outPath_); }
std::string ChildProcess::errors() const { return readFile(errPath_); }

int runToEnd(const std::vector<std::string>& argv, const std::string& workDir, std::string& out,
             std::chrono::milliseconds limit) {
    ChildProcess child(argv, workDir);
    const int status = child.waitForExit(limit);
    // The output is read before child goes out of scope. After a timeout it may be partial, and
    // the destructor then kills the program on return.
    out = child.output();
    return status;
}

namespace {

// Removes the directories made for the tests when the test process ends, after
// the programs and servers run in them have been stopped.
struct TempDirs {
    ~TempDirs() {
        // The overload taking an error code is used so that a directory that cannot be removed
        // does not throw out of the destructor, which would end the process.
        std::error_code error;
        for (const std::string& dir : dirs) std::filesystem::remove_all(dir, error);
    }
    std::mutex mutex;
    std::vector<std::string> dirs;
};

TempDirs tempDirs;

}  // namespace

std::string makeTempDir(const std::string& name) {
    std::string pattern = ::testing::TempDir() + name + "XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated copy
    // of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // An empty string tells the caller that no directory was made, and nothing is registered for
    // removal.
    if (!::mkdtemp(buffer.data())) return std::string();
    std::lock_guard<std::mutex> lock(tempDirs.mutex);
    tempDirs.dirs.emplace_back(buffer.data());
    // The returned copy is made while the lock is held, since another thread adding a directory
    // could move the vector's strings.
    return tempDirs.dirs.back();
}

// The temporary stream is closed at the end of the statement, so the text has been flushed before
// a program started next opens the file.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace servertest
