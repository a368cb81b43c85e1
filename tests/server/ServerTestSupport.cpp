#include "ServerTestSupport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace servertest {

int freePort() {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = -1;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(sock);
    return port;
}

httplib::Client makeClient(int port) {
    httplib::Client client("localhost", port);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(120));
    return client;
}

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

httplib::Result postImage(int port, const std::string& bytes, const std::string& partName) {
    httplib::MultipartFormDataItems form = {{partName, bytes, "image", "application/octet-stream"}};
    return makeClient(port).Post("/ImageInference", form);
}

std::string jpegBytes(int width, int height) {
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(90, 120, 150));
    cv::rectangle(image, cv::Rect(width / 4, height / 3, width / 2, height / 6), cv::Scalar(255, 255, 255), -1);
    std::vector<uchar> encoded;
    cv::imencode(".jpg", image, encoded);
    return std::string(encoded.begin(), encoded.end());
}

LoadCounts runLoad(int port, int clients, int total, const std::string& bytes) {
    std::atomic<int> next{0};
    LoadCounts counts;
    std::mutex countsMutex;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            httplib::Client client = makeClient(port);
            const httplib::MultipartFormDataItems form = {{"image", bytes, "image", "application/octet-stream"}};
            while (next.fetch_add(1) < total) {
                auto answer = client.Post("/ImageInference", form);
                std::lock_guard<std::mutex> lock(countsMutex);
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
    EXPECT_EQ(counts.recognised + counts.refused, total);
    EXPECT_GT(counts.recognised, 0);
    EXPECT_EQ(counts.other, 0);
    EXPECT_EQ(counts.lost, 0);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workDir)
    : outPath_(workDir + "/child.out"), errPath_(workDir + "/child.err") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(127);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() { kill(); }

int ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
        int status = 0;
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

std::string ChildProcess::output() const { return readFile(outPath_); }
std::string ChildProcess::errors() const { return readFile(errPath_); }

int runToEnd(const std::vector<std::string>& argv, const std::string& workDir, std::string& out,
             std::chrono::milliseconds limit) {
    ChildProcess child(argv, workDir);
    const int status = child.waitForExit(limit);
    out = child.output();
    return status;
}

namespace {

// Removes the directories made for the tests when the test process ends, after
// the programs and servers run in them have been stopped.
struct TempDirs {
    ~TempDirs() {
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
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return std::string();
    std::lock_guard<std::mutex> lock(tempDirs.mutex);
    tempDirs.dirs.emplace_back(buffer.data());
    return tempDirs.dirs.back();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace servertest
