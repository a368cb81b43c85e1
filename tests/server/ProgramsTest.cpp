/*
 * Starts the built server and client programs as child processes and checks their exit status,
 * their printed text and their HTTP answers. The client is run against a recording server inside
 * the test process, against a port without a server, and against the real server. The Live tests
 * write a configuration into a fresh directory, start the server with it, and mostly wait until it
 * serves before they send requests and stop it through /StopServer.
 */
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ContinuedImagePost.h"
#include "Orvex2.h"
#include "Orvex2Server.h"
#include "ServerTestSupport.h"

namespace {

using namespace servertest;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string serverHelp = "Orvex2Server - Orvex2 Inference Server\nRun:\n";
const std::string clientHelp =
    "Orvex2Client - client for Orvex2 Inference Server\nRun:\n -p   - port of server: Orvex2Client.exe -p <port>\n";

// Puts the JSON together as text. libraryConfig goes in unescaped, so it must hold no quote or
// backslash. For example, (8080, 1, 0, "lib.json") gives port 8080, maxImagesInQueue 1, mode 0 and
// pathToConfigForLibrary "lib.json".
std::string serverConfig(int port, int maxImagesInQueue, int mode, const std::string& libraryConfig) {
    return R"({"versionKDS":1,"plateTemplates":[],"port":)" + std::to_string(port) + R"(,"maxImagesInQueue":)" +
           std::to_string(maxImagesInQueue) + R"(,"mode":)" + std::to_string(mode) + R"(,"pathToConfigForLibrary":")" +
           libraryConfig + "\"}";
}

// ---- the server's command line and start-up failures --------------------

TEST(ServerProgram, CommandLine) {
    const std::string dir = makeTempDir("server_cmdline");
    std::string out;
    EXPECT_EQ(runToEnd({SERVER_BINARY}, dir, out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(runToEnd({SERVER_BINARY, "a.json", "b.json"}, dir, out), 0);
    // rfind with position 0 looks at the start of the text alone, so this is a prefix test: more
    // text may follow the help.
    EXPECT_EQ(out.rfind(serverHelp, 0), 0u) << out;
}

// A start-up that fails ends the program with this status.
const int startupFailed = 1;

TEST(ServerProgram, RefusedConfigurationEndsTheServerWithAFailure) {
    const std::string dir = makeTempDir("server_badconfig");
    writeFile(dir + "/wrong_version.json", R"({"versionKDS":2,"plateTemplates":[]})");
    // 1e309 is beyond the largest double, about 1.8e308, so the number itself cannot be
    // represented, whatever range a port has.
    writeFile(dir + "/overflow.json", R"({"versionKDS":1,"plateTemplates":[],"port":1e309})");
    // A plain open of a FIFO for reading blocks until a writer comes, and none comes here: the
    // server has to refuse the pipe within the 20 seconds allowed below.
    ASSERT_EQ(::mkfifo((dir + "/pipe.json").c_str(), 0600), 0);
    for (const char* config : {"absent.json", ".", "wrong_version.json", "overflow.json", "pipe.json"}) {
        ChildProcess server({SERVER_BINARY, config}, dir);
        EXPECT_EQ(server.waitForExit(seconds(20)), startupFailed) << config;
        EXPECT_EQ(server.output(), "[Orvex2Server] config error ...\n") << config;
    }
    // The loop compares standard output, which is the same for each bad file; the particular
    // reason goes to the error stream and is checked in a run of its own.
    ChildProcess server({SERVER_BINARY, "wrong_version.json"}, dir);
    server.waitForExit(seconds(20));
    EXPECT_EQ(server.errors(), "[loadConfig] Wrong version config JSON \n");
}

// Needs Orvex2Init of the library (any stage of it that refuses a missing file).
TEST(ServerProgram, MissingLibraryConfigurationEndsWithoutServing) {
    const std::string dir = makeTempDir("server_nolib");
    // A directory in place of the file opens but cannot be read.
    for (const std::string& library : {dir + "/absent_library.json", dir}) {
        // The server's own configuration is valid here, so start-up gets past reading it and fails
        // at the library, with another message than in the test above.
        writeFile(dir + "/server.json", serverConfig(freePort(), 1, 0, library));
        ChildProcess server({SERVER_BINARY, "server.json"}, dir);
        EXPECT_EQ(server.waitForExit(seconds(20)), startupFailed) << library;
        EXPECT_EQ(server.output(), "[Orvex2Server]Cann't init Orvex2Object! Error = 5 \n") << library;
    }
}

// ---- the client -----------------------------------------------------------

TEST(ClientProgram, WrongCommandLinesPrintTheHelp) {
    const std::string dir = makeTempDir("client_cmdline");
    // In order: no option, an option without a value, an unknown option, a surplus argument, then
    // three values that give no port. The last one, 99999999999, does not fit a 32-bit int, which
    // ends at 2147483647.
    const std::vector<std::vector<std::string>> lines = {
        {}, {"-p"}, {"-x", "8080"}, {"-p", "8080", "x"}, {"-p", "abc"}, {"-p", ""}, {"-p", "99999999999"}};
    for (const auto& args : lines) {
        std::vector<std::string> argv = {CLIENT_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(runToEnd(argv, dir, out), 0) << argv.size();
        EXPECT_EQ(out, clientHelp) << argv.size();
    }
}

// Reads the child's output until it holds `lines` lines or the limit passes.
std::vector<std::string> waitForLines(ChildProcess& child, size_t lines, milliseconds limit = seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> found;
    while (std::chrono::steady_clock::now() < end) {
        // Each round splits the whole output again, so the lines of the round before are dropped
        // first. When the limit passes, the lines found so far are returned, and the callers check
        // their number.
        found.clear();
        std::istringstream text(child.output());
        for (std::string line; std::getline(text, line);) found.push_back(line);
        if (found.size() >= lines) break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return found;
}

// A stand-in server in the test process that records the uploads.
struct UploadRecorder {
    UploadRecorder() : port(freePort()) {
        server.Post("/ImageInference", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler runs on a thread of the HTTP library while the test may be reading
            // uploads, so both sides take the mutex.
            std::lock_guard<std::mutex> lock(mutex);
            if (req.has_file("image")) uploads.push_back(req.get_file_value("image"));
            res.set_content("{\"status\":0}", "application/json");
        });
        // Binding also puts the socket into the listening state, so a client that connects before
        // the new thread accepts waits in the backlog instead of being refused.
        server.bind_to_port("127.0.0.1", port);
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~UploadRecorder() {
        // stop() makes listen_after_bind return; without it the join would wait forever.
        server.stop();
        thread.join();
    }
    httplib::Server server;
    int port;
    std::thread thread;
    std::mutex mutex;
    std::vector<httplib::MultipartFormData> uploads;
};

TEST(ClientProgram, PostsTheImageFileAgainAndAgainAndPrintsEachAnswer) {
    enum class Image { file, absent, directory };
    struct Case {
        Image image;
        // The bytes the recorder must receive. The file case passes its length, 9, because the
        // zero byte in the middle would otherwise end the string after "fake"; it shows that the
        // client sends the file as binary data.
        std::string content;
    };
    // An absent file and a directory of that name both post zero bytes.
    for (const Case& c :
         {Case{Image::file, std::string("fake\0jpeg", 9)}, Case{Image::absent, ""}, Case{Image::directory, ""}}) {
        const std::string dir = makeTempDir("client_posts");
        if (c.image == Image::file) writeFile(dir + "/image2.jpg", c.content);
        if (c.image == Image::directory) ::mkdir((dir + "/image2.jpg").c_str(), 0755);
        UploadRecorder recorder;
        // Digits followed by other characters still give the port.
        ChildProcess client({CLIENT_BINARY, "-p", std::to_string(recorder.port) + "abc"}, dir);
        const std::vector<std::string> lines = waitForLines(client, 6);
        // The client goes on posting by itself, so the test ends it once it has its lines or the
        // wait is over.
        client.kill();
        ASSERT_GE(lines.size(), 6u);
        // An answer takes three lines: status, content type and body. Six lines therefore hold two
        // answers, which start at 0 and 3.
        for (size_t i = 0; i < 6; i += 3) {
            EXPECT_EQ(lines[i], "200");
            EXPECT_EQ(lines[i + 1], "application/json");
            EXPECT_EQ(lines[i + 2], "{\"status\":0}");
        }
        // Declared after the recorder, the lock is released before the recorder's destructor runs.
        // Otherwise a handler waiting for the mutex would keep the server from stopping.
        std::lock_guard<std::mutex> lock(recorder.mutex);
        ASSERT_GE(recorder.uploads.size(), 2u);
        EXPECT_EQ(recorder.uploads[0].content, c.content);
        EXPECT_EQ(recorder.uploads[0].filename, "image");
        EXPECT_EQ(recorder.uploads[0].content_type, "application/octet-stream");
    }
}

TEST(ClientProgram, ReportsAServerThatIsDown) {
    const std::string dir = makeTempDir("client_down");
    ChildProcess client({CLIENT_BINARY, "-p", std::to_string(freePort())}, dir);
    // Three equal lines show that the client tries again after a failed connection instead of
    // ending.
    const std::vector<std::string> lines = waitForLines(client, 3);
    client.kill();
    ASSERT_GE(lines.size(), 3u);
    for (const std::string& line : lines) EXPECT_EQ(line, "error code: Connection (2)");
}

// ---- the running server with the real library ------------------------------
// These tests need a library that creates objects from
// ORVEX2_SERVER_TEST_LIBRARY_CONFIG (set at configure time); without it they
// are skipped.

std::string liveImage() {
    // The bytes are made on the first call and reused after that, so repeated uploads and the
    // direct library call work on the same image. With an empty LIVE_IMAGE, jpegBytes supplies
    // them.
    static const std::string bytes = [] {
        const std::string path = LIVE_IMAGE;
        if (path.empty()) return jpegBytes(640, 480);
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// Orvex2Server started from a configuration written for the test.
class LiveServer {
public:
    // The configuration has to be on disk before the process starts. The constructor does not wait
    // for the server: a test calls waitServing next, or waits for the exit where the start is
    // meant to fail.
    LiveServer(int maxImagesInQueue, int mode, int port = freePort()) : port_(port), dir_(makeTempDir("live_server")) {
        writeFile(dir_ + "/server.json", serverConfig(port_, maxImagesInQueue, mode, LIVE_LIBRARY_CONFIG));
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{SERVER_BINARY, "server.json"}, dir_);
    }
    bool waitServing() { return waitUntilServing(port_, seconds(60)); }
    int stop() {
        // The answer to the post is not looked at; the exit status of the process is what the
        // callers check.
        makeClient(port_).Post("/StopServer");
        return process_->waitForExit(seconds(30));
    }
    int port() const { return port_; }
    const std::string& dir() const { return dir_; }
    ChildProcess& process() { return *process_; }

private:
    int port_;
    std::string dir_;
    std::unique_ptr<ChildProcess> process_;
};

class Live : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no server is started without a
        // library configuration.
        if (std::string(LIVE_LIBRARY_CONFIG).empty())
            GTEST_SKIP() << "needs the integrated library: configure with "
                            "-DORVEX2_SERVER_TEST_LIBRARY_CONFIG=<library configuration file>";
    }
};

TEST_F(Live, RoutesOfTheRunningServer) {
    LiveServer server(1, 0);
    ASSERT_TRUE(server.waitServing()) << server.process().output();
    httplib::Client client = makeClient(server.port());
    auto check = client.Post("/CheckRun");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->body, "OK");
    // /CheckRun is served for POST; a GET of the same path gets the 404 page.
    auto get = client.Get("/CheckRun");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 404);
    EXPECT_EQ(get->body, "Error 404");
    auto root = client.Post("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 302);
    EXPECT_EQ(root->get_header_value("Location"), "/CheckRun");
    auto noPart = client.Post("/ImageInference", "x", "text/plain");
    ASSERT_TRUE(noPart);
    EXPECT_EQ(noPart->body, "{\"status\":1000}");
    EXPECT_EQ(server.stop(), 0);
    // The server was configured with mode 0, so a run with several requests prints nothing.
    EXPECT_EQ(server.process().output(), "");
}

TEST_F(Live, ImageAnswerEmbedsTheLibraryJsonUnchanged) {
    // The same recognition done here through the exports gives the text the
    // server must embed.
    int code = -1;
    Orvex2Object object = Orvex2Init(LIVE_LIBRARY_CONFIG, &code);
    ASSERT_NE(object, nullptr);
    // The configuration written for the server leaves the recognition thresholds out, so the
    // defaults used here have to match the ones the server applies.
    ConfigSetting defaults;
    Orvex2Settings(object, settingsFromConfig(defaults));
    const std::string image = liveImage();
    ASSERT_EQ(orvx2AddImage(object, reinterpret_cast<const unsigned char*>(image.data()), image.size()), 0);
    ASSERT_EQ(orvx2inference(object), 0);
    std::vector<char> buffer(10000, '\0');
    ASSERT_EQ(orvx2GetResultJSON(object, buffer.data(), 10000), 0);
    const std::string expected = buffer.data();
    Orvex2Release(&object);
    if (!std::string(LIVE_IMAGE).empty()) {
        // the posted image holds a plate that the library reads
        ASSERT_FALSE(expected.empty());
        const nlohmann::json result = nlohmann::json::parse(expected);
        ASSERT_EQ(result["images"].size(), 1u) << expected;
        ASSERT_FALSE(result["images"][0].empty()) << expected;
        EXPECT_FALSE(result["images"][0][0]["strings"].empty()) << expected;
    }

    LiveServer server(1, 0);
    ASSERT_TRUE(server.waitServing());
    // The bad image goes first, so the good one after it also shows that a failed decoding does
    // not spoil the next request.
    auto undecodable = postImage(server.port(), "not an image");
    ASSERT_TRUE(undecodable);
    EXPECT_TRUE(std::regex_match(undecodable->body, std::regex("\\{\"status\":11(,\"timePeriod\":[0-9]+)?\\}")))
        << undecodable->body;
    auto answer = postImage(server.port(), image);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
    // The expected start of the answer, with or without a result. After it the pattern below
    // accepts an optional timePeriod and the closing brace, so a change to the embedded text or an
    // extra field fails the test.
    const std::string head = expected.empty() ? "{\"status\":0" : "{\"status\":0,\"result\":" + expected;
    EXPECT_EQ(answer->body.rfind(head, 0), 0u) << answer->body;
    EXPECT_TRUE(std::regex_match(answer->body.substr(head.size()), std::regex("(,\"timePeriod\":[1-9][0-9]*)?\\}")))
        << answer->body;
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(Live, ModeOneLogsOneBlockPerRequest) {
    LiveServer server(1, 1);
    ASSERT_TRUE(server.waitServing());
    httplib::Client client = makeClient(server.port());
    client.Get("/nowhere");
    client.Post("/");
    postImage(server.port(), "not an image");
    EXPECT_EQ(server.stop(), 0);
    const std::string out = server.process().output();
    size_t blocks = 0;
    // The separator is searched together with its newline, so going on one character further
    // cannot find the same line twice.
    for (size_t at = out.find("================================\n"); at != std::string::npos;
         at = out.find("================================\n", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 5u) << out;  // CheckRun of the start, three requests, StopServer
}

TEST_F(Live, StopEndsTheProcessAfterAnsweringQueuedRequests) {
    // A negative limit switches refusals off; with a small one, some of the six uploads could be
    // turned away instead of queued.
    LiveServer server(-1, 0);
    ASSERT_TRUE(server.waitServing());
    // Every upload has been taken up by a connection thread (its "100 Continue"
    // is in) and its image sent before the stop is posted.
    std::vector<std::unique_ptr<ContinuedImagePost>> posts;
    for (int i = 0; i < 6; ++i) {
        posts.push_back(std::make_unique<ContinuedImagePost>(server.port(), liveImage()));
        ASSERT_TRUE(posts.back()->waitUntilServed(seconds(60))) << i;
        ASSERT_TRUE(posts.back()->sendBody()) << i;
    }
    auto stop = makeClient(server.port()).Post("/StopServer");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->status, 200);
    // The answers are read after the stop has been answered: uploads taken up earlier must still
    // get their complete answer before the process ends.
    for (auto& post : posts) {
        const std::string body = post->answerBody(seconds(120));
        EXPECT_EQ(body.rfind("{\"status\":0", 0), 0u) << body;
    }
    EXPECT_EQ(server.process().waitForExit(seconds(30)), 0);
}

TEST_F(Live, LoadRunOf16ClientsAnd200Images) {
    LiveServer server(4, 0);
    ASSERT_TRUE(server.waitServing());
    // Sixteen clients against a queue limit of 4 can meet refusals, so the run is judged by its
    // counts and not by single answers.
    const LoadCounts counts = runLoad(server.port(), 16, 200, liveImage());
    expectLoadRunAnswered(counts, 200);
    EXPECT_TRUE(waitUntilServing(server.port(), seconds(5)));
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(Live, ClientPrintsTheAnswersOfTheRunningServer) {
    LiveServer server(-1, 0);
    ASSERT_TRUE(server.waitServing());
    // The client reads image2.jpg from its working directory, which is why it is started in the
    // directory of the server.
    writeFile(server.dir() + "/image2.jpg", liveImage());
    ChildProcess client({CLIENT_BINARY, "-p", std::to_string(server.port())}, server.dir());
    const std::vector<std::string> lines = waitForLines(client, 3, seconds(30));
    client.kill();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "200");
    EXPECT_EQ(lines[1], "application/json");
    EXPECT_EQ(lines[2].rfind("{\"status\":0", 0), 0u) << lines[2];
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(Live, PortInUseEndsTheServerSilentlyWithAFailure) {
    // Plain listening sockets on every address of "localhost": the HTTP
    // library's own sockets would share the port with the server through
    // SO_REUSEPORT.
    std::vector<int> occupants = bindLocalhost();
    ASSERT_FALSE(occupants.empty());
    for (int occupant : occupants) ASSERT_EQ(::listen(occupant, 1), 0);
    // The occupants stay open until the server has ended; closing them earlier would free the port
    // and let it start.
    LiveServer server(1, 0, boundPort(occupants.front()));
    EXPECT_EQ(server.process().waitForExit(seconds(60)), startupFailed);
    EXPECT_EQ(server.process().output(), "");
    for (int occupant : occupants) ::close(occupant);
}

TEST_F(Live, SecondServerOnTheSamePortFailsToStart) {
    LiveServer first(1, 0);
    ASSERT_TRUE(first.waitServing());
    LiveServer second(1, 0, first.port());
    EXPECT_EQ(second.process().waitForExit(seconds(60)), startupFailed);
    EXPECT_EQ(second.process().output(), "");
    // The first server must still take the stop and end normally, which shows that the failed
    // start did not disturb it.
    EXPECT_EQ(first.stop(), 0);
}

}  // namespace
