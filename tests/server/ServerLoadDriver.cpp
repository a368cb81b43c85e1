// Load driver of Orvex2Server (not run by ctest: it takes minutes). It starts
// the server with the real library, sends it a bounded number of requests
// from many clients at once, mixing the sample images with bad, huge,
// compressed, bomb and slow bodies, opens 200 idle connections in the middle
// of the run and times a request made while they are open, then stops the
// server and prints what it saw, the server's peak memory included.
//
// Usage: server_load_driver [clients (64)] [requests (20000)]

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <zlib.h>

#include "RequestGuard.h"
#include "ServerTestSupport.h"

namespace {

using namespace servertest;
using Clock = std::chrono::steady_clock;

const int defaultClients = 64;
const int defaultRequests = 20000;
const int idleConnections = 200;
const auto idleCheckAfter = std::chrono::seconds(3);
// The exchange function copies count() into tv_sec, so the unit has to stay seconds; in
// milliseconds the same wait would become 120000 seconds.
const auto answerWait = std::chrono::seconds(120);
// The bomb is measured by its inflated size, 1 GiB. makeMix builds it from whole 1 MiB blocks, so
// a value that is not a multiple of 1 MiB would be rounded down.
const size_t bombInflatedBytes = size_t(1) << 30;
const int slowPieces = 10;
const auto slowPause = std::chrono::milliseconds(100);

long elapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// gzip of `pieces` in order, each repeated `times[i]` times, streamed so that
// a bomb never stands whole in memory.
std::string gzipOf(const std::vector<std::string>& pieces, const std::vector<size_t>& times) {
    z_stream stream{};
    // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of its own
    // format, which is what the Content-Encoding header sent by gzipRequest announces.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    auto pump = [&](const std::string& input, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        // A full output buffer means deflate may still hold output for this input, so it is called
        // again until it leaves room. Stopping earlier would lose compressed bytes, because the
        // next pump replaces next_in.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    for (size_t i = 0; i < pieces.size(); ++i)
        for (size_t t = 0; t < times[i]; ++t) pump(pieces[i], Z_NO_FLUSH);
    // Z_NO_FLUSH lets zlib keep data back, so the stream is complete only after this call with no
    // input writes the rest and the gzip trailer.
    pump(std::string(), Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// One request over a socket of its own, sent in `pieces` parts with `pause`
// between them. The HTTP status of the answer with, for a 200, its "status"
// ("200/0", "200/1001", "413" ...); "lost" when no answer came.
std::string exchange(int port, const std::string& request, int pieces = 1,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    const int socket = connectLocalhost(port);
    if (socket < 0) return "lost";
    timeval limit{};
    // The limit applies to each send or recv call, not to the whole exchange, so a slow but steady
    // answer may take longer than answerWait in total.
    limit.tv_sec = answerWait.count();
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    // Adding one keeps the part size above zero and stops the rounding from creating an extra
    // part. For 1000 bytes in 10 pieces it gives 101, so nine parts of 101 bytes and a last one of
    // 91, with nine pauses between them.
    const size_t piece = request.size() / pieces + 1;
    for (size_t sent = 0; sent < request.size();) {
        const size_t end = std::min(request.size(), sent + piece);
        for (; sent < end;) {
            // MSG_NOSIGNAL turns a connection closed by the server into an error return. Without
            // it SIGPIPE would end the whole driver when a body is refused midway.
            const ssize_t n = ::send(socket, request.data() + sent, end - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        if (sent < end) break;  // refused while sending: the answer may still be there
        if (sent < request.size()) std::this_thread::sleep_for(pause);
    }
    std::string answer;
    char buffer[4096];
    // Reading goes on until the server closes, which is why head asks for Connection: close. A
    // timeout or an error also ends the loop, and what has arrived by then is still parsed.
    for (ssize_t n; (n = ::recv(socket, buffer, sizeof(buffer), 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(socket);
    if (answer.rfind("HTTP/1.1 ", 0) != 0) return "lost";
    // The prefix is 9 characters long, so the three digits of the status code start at offset 9.
    std::string status = answer.substr(9, 3);
    const size_t json = answer.find("{\"status\":");
    if (status == "200" && json != std::string::npos) {
        // The searched key is 10 characters long, so the value starts right after it and runs to
        // the next comma or brace. A body of {"status":1001} gives "200/1001", while a 200 without
        // that key stays "200".
        const size_t from = json + 10;
        status += "/" + answer.substr(from, answer.find_first_of(",}", from) - from);
    }
    return status;
}

// The length must be the exact number of body bytes that follow, counted after compression when
// gzip is set, since the server learns from it where the body ends.
std::string head(const std::string& path, size_t length, const std::string& contentType, bool gzip) {
    return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Type: " + contentType +
           "\r\n" + (gzip ? "Content-Encoding: gzip\r\n" : "") + "Content-Length: " + std::to_string(length) +
           "\r\n\r\n";
}

std::string formType() { return "multipart/form-data; boundary=" + formBoundary; }

std::string formRequest(const std::string& image) {
    const std::string body = multipartBody(image);
    return head("/ImageInference", body.size(), formType(), false) + body;
}

std::string gzipRequest(const std::string& compressed) {
    return head("/ImageInference", compressed.size(), formType(), true) + compressed;
}

// The requests of the run by kind; request i is of kind i mod the count.
struct Mix {
    std::vector<std::string> samples;  // one request per sample image
    std::string badImage, notMultipart, huge, compressed, bomb, slow;
};

// All requests are built once before the run, so the client threads only read them and need no
// lock, and compression time does not count towards the measured run.
Mix makeMix(const std::string& samplesDir) {
    Mix mix;
    std::vector<std::string> images;
    for (const auto& entry : std::filesystem::directory_iterator(samplesDir))
        if (entry.path().extension() == ".jpg") images.push_back(readFile(entry.path().string()));
    for (const std::string& image : images) mix.samples.push_back(formRequest(image));
    mix.badImage = formRequest("these bytes are no image at all");
    mix.notMultipart = head("/ImageInference", 7, "application/octet-stream", false) + "garbage";
    // One MiB above maxRequestBodyBytes, and the multipart framing adds a little more, so the body
    // is over that limit whatever its value.
    mix.huge = formRequest(std::string(maxRequestBodyBytes + (1 << 20), 'h'));
    mix.compressed = gzipRequest(gzipOf({multipartBody(images.front())}, {1}));
    const std::string body = multipartBody("");
    // With an empty image the closing boundary follows the blank line of the part headers
    // directly. Cutting there lets the zero blocks take the place of the image, so the inflated
    // body is still well-formed multipart.
    const size_t split = body.find("\r\n--", body.find("\r\n\r\n") + 4);
    // The middle piece is 1 MiB and is repeated 1024 times (2^30 >> 20), while the framing before
    // and after it is written once.
    mix.bomb = gzipRequest(gzipOf({body.substr(0, split), std::string(1 << 20, '\0'), body.substr(split)},
                                  {1, bombInflatedBytes >> 20, 1}));
    mix.slow = formRequest(images.back());
    return mix;
}

const char* const kindNames[] = {"sample", "bad image", "not multipart", "huge", "compressed", "bomb", "slow"};
const int kinds = 8;  // two of every eight are sample images

// Slots 0 and 1 both map to kind 0, and each later slot moves down by one. Request 17 has slot 1
// and is a sample; request 15 has slot 7 and is kind 6, slow. The results index kindNames and the
// counts array in main, and send switches on them, so all of these must change together.
int kindOf(int request) {
    const int slot = request % kinds;
    return slot <= 1 ? 0 : slot - 1;
}

std::string send(const Mix& mix, int port, int request) {
    switch (kindOf(request)) {
        case 0: return exchange(port, mix.samples[request % mix.samples.size()]);
        case 1: return exchange(port, mix.badImage);
        case 2: return exchange(port, mix.notMultipart);
        case 3: return exchange(port, mix.huge);
        case 4: return exchange(port, mix.compressed);
        case 5: return exchange(port, mix.bomb);
        default: return exchange(port, mix.slow, slowPieces, slowPause);
    }
}

// VmHWM is the highest resident size the kernel has recorded for the process, in kB. The entry
// goes away with the process, so it must be read while the server still runs; -1 means it was not
// found.
long peakRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Opens the idle connections, then times one request made while they are open.
long idleCheck(int port) {
    std::vector<int> idle;
    // A failed connection is kept as -1 and skipped when the sockets are closed.
    for (int i = 0; i < idleConnections; ++i) idle.push_back(connectLocalhost(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    const std::string answer = exchange(port, head("/CheckRun", 0, "text/plain", false));
    // Any answer but a plain 200 gives -1, so a quick refusal is not reported as a good time. The
    // clock starts after the connections are opened and the settling pause is over.
    const long ms = answer == "200" ? elapsedMs(start) : -1;
    for (int socket : idle)
        if (socket >= 0) ::close(socket);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : defaultClients;
    const int requests = argc > 2 ? std::atoi(argv[2]) : defaultRequests;
    const Mix mix = makeMix(SAMPLES_DIR);
    const int port = freePort();
    const std::string dir = makeTempDir("server_load");
    // LIVE_LIBRARY_CONFIG has to be a string literal macro, because it is joined to the literals
    // on both sides by the compiler.
    writeFile(dir + "/server.json", R"({"versionKDS":1,"plateTemplates":[],"maxImagesInQueue":16,"port":)" +
                                        std::to_string(port) +
                                        R"(,"pathToConfigForLibrary":")" LIVE_LIBRARY_CONFIG "\"}");
    // The child changes into dir before it starts the program, so the relative name server.json
    // resolves to the file just written.
    ChildProcess server({SERVER_BINARY, "server.json"}, dir);
    if (!waitUntilServing(port, std::chrono::seconds(60))) {
        std::cerr << "the server did not start: " << server.output() << "\n";
        return 1;
    }

    // Shared by all clients: fetch_add hands out each request number once, so the mix of kinds
    // does not depend on the number of threads or on their speed.
    std::atomic<int> next{0};
    std::mutex countsMutex;
    // One map per kind, seven in all, since two of the eight slots share the sample kind.
    std::map<std::string, int> counts[kinds - 1];
    const auto start = Clock::now();
    std::thread idle;
    long idleAnswerMs = -1;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            for (int request; (request = next.fetch_add(1)) < requests;) {
                const std::string outcome = send(mix, port, request);
                // The lock is taken after the exchange has ended, so clients wait for each other
                // only while counting and never while talking to the server.
                std::lock_guard<std::mutex> lock(countsMutex);
                ++counts[kindOf(request)][outcome];
            }
        });
    // Runs beside the clients so that the timed request competes with the load. It sleeps first,
    // so even a very short run lasts at least idleCheckAfter.
    idle = std::thread([&] {
        std::this_thread::sleep_for(idleCheckAfter);
        idleAnswerMs = idleCheck(port);
    });
    // Both joins must come before the printing below, which reads the counts and idleAnswerMs
    // without a lock.
    for (std::thread& t : threads) t.join();
    idle.join();
    const long runMs = elapsedMs(start);
    // Has to precede the stop request, after which the server's /proc entry may be gone.
    const long peakKb = peakRssKb(server.pid());
    makeClient(port).Post("/StopServer");
    const int exitStatus = server.waitForExit(std::chrono::seconds(60));

    int lost = 0;
    std::cout << clients << " clients, " << requests << " requests in " << runMs << " ms\n";
    for (int k = 0; k < kinds - 1; ++k) {
        std::cout << "  " << kindNames[k] << ":";
        for (const auto& outcome : counts[k]) {
            std::cout << " " << outcome.first << " x" << outcome.second;
            if (outcome.first == "lost") lost += outcome.second;
        }
        std::cout << "\n";
    }
    std::cout << "unanswered: " << lost << "\n"
              << "server peak RSS: " << peakKb / 1024 << " MiB\n"
              << "/CheckRun with " << idleConnections << " idle connections open: " << idleAnswerMs << " ms\n"
              << "server exit status after /StopServer: " << exitStatus << "\n";
    // Only unanswered requests and the exit status decide the result. Refusals such as 413 count
    // as answers, and the times and memory are printed for the reader to judge.
    return lost == 0 && exitStatus == 0 ? 0 : 1;
}
