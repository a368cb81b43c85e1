/*
 * Runs the server's HTTP side inside the test process over loopback connections, with FakeLibrary
 * giving the recognition results. One runServer thread lives for the whole suite, and its port,
 * configuration and worker are shared by the Routes tests. A test that needs logging or a stop of
 * its own starts an ExtraServer, whose uploads go to the same queue and worker. The RequestLog
 * tests at the end call the formatting functions directly, without a server.
 */
#include <algorithm>
#include <atomic>
#include <future>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AddFuncsHttp.h"
#include "FakeLibrary.h"
#include "Orvex2Server.h"
#include "RequestGuard.h"
#include "ServerTestSupport.h"

namespace {

using namespace servertest;

// The whole server started by runServer, over real loopback HTTP, with the
// stand-in library. One server (and so one worker) serves the whole suite;
// tests that need other HTTP settings start a further runHttpServer that hands
// its requests to the same worker.
class Routes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fake = new FakeLibrary;
        port = freePort();
        dir = makeTempDir("routes");
        writeFile(dir + "/server.json", R"({"versionKDS":1,"maxImagesInQueue":-1,"port":)" + std::to_string(port) +
                                            R"(,"pathToConfigForLibrary":"lib.json",
            "minPlateWidth":70,"detectConfThresh":0.4,"expandedResult":2,"plateTemplates":["by","kz"]})");
        server = std::thread([] { runServer(dir + "/server.json"); });
        // The outcome is stored here and asserted in SetUp, so a server that did not come up fails
        // each test at its start.
        serving = waitUntilServing(port);
    }

    static void TearDownTestSuite() {
        makeClient(port).Post("/StopServer");
        // The worker uses the fake, so the server thread has to end before the fake is deleted.
        server.join();
        delete fake;
    }

    void SetUp() override {
        ASSERT_TRUE(serving);
        // Some tests set this global to 0 or 4; the reset keeps them from affecting the next one.
        config.maxImagesInQueue = -1;
    }

    // Runs a second HTTP server with `mode` on its own port until stop().
    struct ExtraServer {
        // The thread keeps a pointer to this object, and destroying a joinable std::thread
        // terminates the program. The object therefore has to stay in place until stop() or a join
        // of the thread.
        explicit ExtraServer(int mode) : port(freePort()) {
            thread = std::thread([this, mode] { runHttpServer(port, mode); });
            ready = waitUntilServing(port);
        }
        void stop() {
            makeClient(port).Post("/StopServer");
            thread.join();
        }
        int port;
        std::thread thread;
        bool ready = false;
    };

    static FakeLibrary* fake;
    static int port;
    static std::string dir;
    static std::thread server;
    static bool serving;
};

FakeLibrary* Routes::fake = nullptr;
int Routes::port = 0;
std::string Routes::dir;
std::thread Routes::server;
bool Routes::serving = false;

// {"status":S} or {"status":S,"timePeriod":T}, the form of an answer without plates.
::testing::AssertionResult isBareAnswer(const std::string& body, int status) {
    // A time of 0 does not fit the form: for status 11, both {"status":11} and
    // {"status":11,"timePeriod":3} match, but a timePeriod of 0 does not.
    const std::regex form("\\{\"status\":" + std::to_string(status) + "(,\"timePeriod\":[1-9][0-9]*)?\\}");
    if (std::regex_match(body, form)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << body;
}

TEST_F(Routes, StartUpAppliesTheConfiguredSettings) {
    EXPECT_EQ(fake->initPath(), "lib.json");
    const Orvex2Setting s = fake->lastSettings();
    EXPECT_FLOAT_EQ(s.detectConfThresh, 0.4f);
    EXPECT_EQ(s.minPlateWidth, 70);
    // The suite's server.json sets neither this value nor the two symbol counts below, so they
    // show the defaults.
    EXPECT_EQ(s.minPlateHeight, 12);
    EXPECT_EQ(s.minSymbolsPlate, 6);
    EXPECT_EQ(s.maxSymbolsPlate, 15);
    EXPECT_EQ(s.templateCountries, (std::vector<std::string>{"by", "kz"}));
    EXPECT_FALSE(s.expandedResult);  // only 1 switches it on
    EXPECT_TRUE(s.turnNumber);
    EXPECT_FALSE(s.mem);
    EXPECT_EQ(s.memoryNumberFrames, 4);
    EXPECT_EQ(s.memoryNumberRepeat, 2);
    EXPECT_EQ(s.typeResultNumberStr, Orvex2_RESULT_NUMBER_LATIN);
}

TEST_F(Routes, FixedRoutesAndErrors) {
    httplib::Client client = makeClient(port);
    auto check = client.Post("/CheckRun");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->status, 200);
    EXPECT_EQ(check->body, "OK");
    EXPECT_EQ(check->get_header_value("Content-Type"), "text/plain");

    auto root = client.Post("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 302);
    EXPECT_EQ(root->get_header_value("Location"), "/CheckRun");

    // Two of these paths exist for POST; asked for with GET they get the same 404 page as an
    // unknown path.
    httplib::Result unknown[] = {client.Get("/CheckRun"), client.Post("/Unknown"), client.Get("/ImageInference")};
    for (const httplib::Result& answer : unknown) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404);
        EXPECT_EQ(answer->body, "Error 404");
        EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html");
    }
}

TEST_F(Routes, ImageRouteWithoutAnImagePartAnswers1000) {
    httplib::Client client = makeClient(port);
    // Three ways to send no part named "image": a raw body, a form whose part is called "file",
    // and no body at all.
    auto plain = client.Post("/ImageInference", "plates", "application/octet-stream");
    auto otherName = postImage(port, "plates", "file");
    auto empty = client.Post("/ImageInference");
    for (auto answer : {&plain, &otherName, &empty}) {
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->status, 200);
        EXPECT_EQ((*answer)->body, "{\"status\":1000}");
        EXPECT_EQ((*answer)->get_header_value("Content-Type"), "application/json");
    }
}

TEST_F(Routes, ImageRouteAnswersTheLibraryResult) {
    auto undecodable = postImage(port, "undecodable");
    ASSERT_TRUE(undecodable);
    EXPECT_EQ(undecodable->status, 200);
    EXPECT_TRUE(isBareAnswer(undecodable->body, ORVEX2::OX_ADDIMGCANNTDECODE));

    auto plates = postImage(port, "plates");
    ASSERT_TRUE(plates);
    // The first group is lazy so that a timePeriod falls to the optional second group. A greedy
    // one would take it in as well, and the comparison with plateJson would fail.
    const std::regex withPlates("\\{\"status\":0,\"result\":(.*?)(,\"timePeriod\":[1-9][0-9]*)?\\}");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(plates->body, parts, withPlates)) << plates->body;
    EXPECT_EQ(parts[1].str(), FakeLibrary::plateJson);

    auto noPlates = postImage(port, "no plates");
    ASSERT_TRUE(noPlates);
    EXPECT_TRUE(isBareAnswer(noPlates->body, 0));

    // With 25 ms of inference the measured time cannot be 0, so this answer has to carry a
    // timePeriod.
    fake->setInferenceDelay(std::chrono::milliseconds(25));
    auto slow = postImage(port, "no plates");
    // Put back before the assertions, so a failure here does not leave the later tests with a slow
    // library.
    fake->setInferenceDelay(std::chrono::milliseconds(0));
    ASSERT_TRUE(slow);
    EXPECT_TRUE(std::regex_match(slow->body, std::regex("\\{\"status\":0,\"timePeriod\":[0-9]+\\}"))) << slow->body;
}

TEST_F(Routes, QueueLimitZeroAnswers1001) {
    // The running server reads the same global, so the new limit holds for the next upload without
    // a restart.
    config.maxImagesInQueue = 0;
    auto answer = postImage(port, "plates");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "{\"status\":1001}");
}

TEST_F(Routes, LogWritesOneBlockPerRequestOnlyInModeOne) {
    auto countBlocks = [](const std::string& text) {
        size_t blocks = 0;
        for (size_t at = text.find("================================\n"); at != std::string::npos;
             at = text.find("================================\n", at + 1))
            ++blocks;
        return blocks;
    };
    ::testing::internal::CaptureStdout();
    // The extra server runs in this process, so its log lands in the captured standard output.
    ExtraServer logged(1);
    ASSERT_TRUE(logged.ready);
    httplib::Client client = makeClient(logged.port);
    client.Post("/CheckRun");
    client.Get("/nowhere");
    postImage(logged.port, "undecodable");
    config.maxImagesInQueue = 0;
    postImage(logged.port, "plates");
    // Stopping joins the server thread before the output is fetched, so the block of /StopServer
    // is in it too.
    logged.stop();
    postImage(port, "plates");  // mode 0 server: not logged
    const std::string out = ::testing::internal::GetCapturedStdout();
    // waitUntilServing's CheckRun, the four requests and StopServer
    EXPECT_EQ(countBlocks(out), 6u) << out;
    EXPECT_NE(out.find("POST HTTP/1.1 /ImageInference\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n\n{\"status\":1001}\n"), std::string::npos) << out;
    EXPECT_NE(out.find("404 HTTP/1.1\n"), std::string::npos) << out;
}

TEST_F(Routes, LoadRunAnswersEveryRequest) {
    config.maxImagesInQueue = 4;
    // Two milliseconds for each image slow the worker down, so sixteen clients can fill a queue
    // limited to 4.
    fake->setInferenceDelay(std::chrono::milliseconds(2));
    const LoadCounts counts = runLoad(port, 16, 200, "no plates");
    fake->setInferenceDelay(std::chrono::milliseconds(0));
    expectLoadRunAnswered(counts, 200);
    EXPECT_TRUE(waitUntilServing(port, std::chrono::seconds(5)));
}

TEST_F(Routes, PortBeyondTheTcpRangeIsNotServed) {
    // The socket layer would keep only the low 16 bits and serve another port.
    const int wrapped = freePort();
    auto run = std::async(std::launch::async, [wrapped] { return runHttpServer(wrapped + 65536, 0); });
    const bool ended = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // If the server does run, it has to be stopped: the destructor of a future from std::async
    // waits for its task, and the test would hang.
    if (!ended) makeClient(wrapped).Post("/StopServer");
    ASSERT_TRUE(ended);
    EXPECT_FALSE(run.get());
    EXPECT_FALSE(waitUntilServing(wrapped, std::chrono::milliseconds(300)));
}

TEST_F(Routes, APortAnotherServerHoldsIsNotShared) {
    // With SO_REUSEPORT a second server would bind it and take part of the
    // connections; it must fail to start instead.
    auto second = std::async(std::launch::async, [] { return runHttpServer(port, 0); });
    const bool ended = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ASSERT_TRUE(ended) << "a second server is serving the port";
    EXPECT_FALSE(second.get());
    // The suite's own server must still answer after the failed attempt.
    EXPECT_TRUE(waitUntilServing(port, std::chrono::seconds(5)));
}

// ---- hostile requests ---------------------------------------------------------

::testing::AssertionResult isErrorAnswer(const httplib::Result& answer, int status) {
    // A request without an answer is told apart from a wrong one, because reading the status of an
    // empty result is not allowed.
    if (!answer) return ::testing::AssertionFailure() << "no answer: " << answer.error();
    if (answer->status == status && answer->body == "Error " + std::to_string(status))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << answer->status << " " << answer->body;
}

// The fields are part name, content, file name and content type. The route looks for the part
// name, here "image".
httplib::MultipartFormDataItems imageForm(const std::string& bytes) {
    return {{"image", bytes, "image", "application/octet-stream"}};
}

TEST_F(Routes, BodiesBeyondTheLimitAreAnswered413) {
    // One byte more than allowed. It is sent raw, as a form and to an unknown path, since the
    // limit has to hold whatever the body looks like and wherever it goes.
    const std::string tooLarge(maxRequestBodyBytes + 1, '\0');
    httplib::Client client = makeClient(port);
    EXPECT_TRUE(isErrorAnswer(client.Post("/ImageInference", tooLarge, "application/octet-stream"), 413));
    EXPECT_TRUE(isErrorAnswer(client.Post("/ImageInference", imageForm(tooLarge)), 413));
    EXPECT_TRUE(isErrorAnswer(client.Post("/Unknown", tooLarge, "application/octet-stream"), 413));
    EXPECT_TRUE(waitUntilServing(port, std::chrono::seconds(5)));
}

TEST_F(Routes, ChunkedBodyBeyondTheLimitIsAnswered413) {
    // A chunked body declares no length: the limit holds for what comes in.
    const std::string piece(1 << 16, 'x');
    // The division rounds down, so one more piece is sure to pass the limit. With a limit of
    // 1000000 bytes, 1000000 / 65536 is 15, and 16 pieces make 1048576 bytes.
    const size_t pieces = maxRequestBodyBytes / piece.size() + 1;
    httplib::Client client = makeClient(port);
    auto answer = client.Post(
        "/ImageInference",
        [&](size_t offset, httplib::DataSink& sink) {
            // The HTTP library calls this function again and again, with the number of bytes sent
            // so far as offset, until done() ends the body.
            if (offset >= pieces * piece.size()) {
                sink.done();
                return true;
            }
            return sink.write(piece.data(), piece.size());
        },
        "application/octet-stream");
    EXPECT_TRUE(isErrorAnswer(answer, 413));
}

TEST_F(Routes, CompressedBodiesAreInflatedOnlyUpToTheLimit) {
    httplib::Client client = makeClient(port);
    client.set_compress(true);  // gzip, with the Content-Length of the compressed body
    // A few kilobytes that inflate to twice the limit.
    EXPECT_TRUE(isErrorAnswer(client.Post("/ImageInference", imageForm(std::string(2 * maxRequestBodyBytes, '\0'))),
                              413));
    // A plain body to a path without a route: inflating has to stop at the limit here as well, not
    // just for image forms.
    EXPECT_TRUE(isErrorAnswer(client.Put("/Unknown", std::string(2 * maxRequestBodyBytes, '\0'), "text/plain"), 413));
    // Within the limit a compressed upload is served like any other.
    auto plates = client.Post("/ImageInference", imageForm("plates"));
    ASSERT_TRUE(plates);
    EXPECT_EQ(plates->status, 200);
    EXPECT_EQ(plates->body.rfind(std::string("{\"status\":0,\"result\":") + FakeLibrary::plateJson, 0), 0u)
        << plates->body;
}

TEST_F(Routes, RequestsFromAnotherOriginAreRefused) {
    const std::string own = "http://localhost:" + std::to_string(port);
    struct Case {
        std::string origin;  // empty: no Origin header
        bool served;
    };
    // The first three are served. Of the refused ones, own + "0" adds a digit to the port, so
    // comparing just the beginning of the text would let it through. The last has the right host
    // and port but another scheme, and "null" is what browsers send for an origin they do not
    // reveal.
    const Case cases[] = {{"", true},
                          {own, true},
                          {"http://127.0.0.1:" + std::to_string(port), true},
                          {"http://evil.example", false},
                          {"null", false},
                          {own + "0", false},
                          {"https://localhost:" + std::to_string(port), false}};
    for (const Case& c : cases) {
        httplib::Client client = makeClient(port);
        httplib::Headers headers;
        if (!c.origin.empty()) headers.emplace("Origin", c.origin);
        auto check = client.Post("/CheckRun", headers, "", "text/plain");
        auto image = client.Post("/ImageInference", headers, imageForm("plates"));
        if (c.served) {
            ASSERT_TRUE(check) << c.origin;
            EXPECT_EQ(check->body, "OK") << c.origin;
            ASSERT_TRUE(image) << c.origin;
            EXPECT_EQ(image->status, 200) << c.origin;
        } else {
            EXPECT_TRUE(isErrorAnswer(check, 403)) << c.origin;
            EXPECT_TRUE(isErrorAnswer(image, 403)) << c.origin;
        }
    }
    // A web page cannot stop the server either.
    EXPECT_TRUE(isErrorAnswer(makeClient(port).Post("/StopServer", {{"Origin", "http://evil.example"}}, "",
                                                    "text/plain"),
                              403));
    // The refused stop must have left the server running.
    EXPECT_TRUE(waitUntilServing(port, std::chrono::seconds(5)));
}

// Connections that hold a connection thread: idle ones that never send a
// byte, and slow senders whose upload trickles in a byte at a time, each byte
// well within the read time-out.
class HeldConnections {
public:
    // The idle sockets come first in the list and the slow senders after them: with 200 and 8,
    // indexes 0 to 199 stay silent and 200 to 207 send.
    HeldConnections(int port, int idle, int slow) {
        for (int i = 0; i < idle + slow; ++i) sockets_.push_back(connectLocalhost(port));
        // The head announces 100000 bytes. At one byte every 500 ms they would take 50000 seconds,
        // so these uploads stay unfinished for the whole test.
        for (int i = idle; i < idle + slow; ++i)
            send(sockets_[i], "POST /ImageInference HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\n");
        trickle_ = std::thread([this, idle] {
            while (!stopping_.load()) {
                for (size_t i = idle; i < sockets_.size(); ++i) send(sockets_[i], "x");
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
    }
    ~HeldConnections() {
        // The order matters: the sending thread has to end before the sockets are closed, or it
        // could write to a descriptor number that has been given to another connection.
        stopping_.store(true);
        trickle_.join();
        for (int socket : sockets_) ::close(socket);
    }
    // A failed connection is stored as -1.
    bool allConnected() const { return std::find(sockets_.begin(), sockets_.end(), -1) == sockets_.end(); }

private:
    // MSG_NOSIGNAL keeps a write to a connection the server has closed from raising SIGPIPE, which
    // would end the test process. The result is ignored, since the server may drop these
    // connections.
    static void send(int socket, const std::string& text) { ::send(socket, text.data(), text.size(), MSG_NOSIGNAL); }

    std::vector<int> sockets_;
    std::atomic<bool> stopping_{false};
    std::thread trickle_;
};

TEST_F(Routes, IdleAndSlowConnectionsDoNotStarveARequest) {
    HeldConnections held(port, 200, 8);
    ASSERT_TRUE(held.allConnected());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the server take them up first
    httplib::Client client("localhost", port);
    // Bounds the wait, so a starved request comes back as a missing answer instead of blocking the
    // test.
    client.set_read_timeout(std::chrono::seconds(20));
    auto answer = client.Post("/CheckRun");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->body, "OK");
}

TEST_F(Routes, StopAnswersTheRequestsAlreadyQueued) {
    // More uploads than the HTTP library's own pool has threads, all accepted
    // and waiting for the held worker when the stop comes.
    const int uploads = 20;
    ExtraServer stopping(0);
    ASSERT_TRUE(stopping.ready);
    // The hold has to be on before the first upload, or the worker would answer images right away
    // and the queue would not fill.
    fake->holdImages();
    std::vector<std::future<httplib::Result>> answers;
    for (int i = 0; i < uploads; ++i)
        answers.push_back(std::async(std::launch::async, [&stopping] { return postImage(stopping.port, "hold"); }));
    ASSERT_TRUE(fake->waitUntilHeld(1));
    // One image is held in the worker, so 19 of the 20 uploads should be waiting in the queue. The
    // loop gives them at least 20 seconds to arrive.
    for (int i = 0; i < 20000 && queueElems.size() < uploads - 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(queueElems.size(), uploads - 1u);

    auto stop = makeClient(stopping.port).Post("/StopServer");
    // The release comes after the answer to the stop, which therefore has to arrive while the
    // worker is still held. It also comes before the assertions, so a failure does not leave the
    // worker waiting.
    fake->release();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->status, 200);
    EXPECT_EQ(stop->body, "");
    for (auto& answer : answers) {
        auto a = answer.get();
        ASSERT_TRUE(a) << a.error();
        EXPECT_TRUE(isBareAnswer(a->body, 0));
    }
    // The stop was posted above, so the thread is joined directly instead of through stop().
    stopping.thread.join();
    EXPECT_FALSE(waitUntilServing(stopping.port, std::chrono::milliseconds(300)));
}

TEST(RequestLog, BlockFormat) {
    httplib::Request req;
    req.method = "POST";
    req.version = "HTTP/1.1";
    req.path = "/ImageInference";
    // The path holds no query, so the "?a=1&b=2" in the expected text has to be put together from
    // these.
    req.params = {{"a", "1"}, {"b", "2"}};
    req.headers = {{"Host", "localhost"}};
    httplib::Response res;
    res.status = 200;
    res.version = "HTTP/1.1";
    res.headers = {{"Content-Type", "application/json"}};
    res.body = "{\"status\":0}";
    EXPECT_EQ(log(req, res),
              "================================\n"
              "POST HTTP/1.1 /ImageInference?a=1&b=2\n"
              "Host: localhost\n"
              "--------------------------------\n"
              "200 HTTP/1.1\n"
              "Content-Type: application/json\n"
              "\n{\"status\":0}\n");

    // Without parameters the "?" disappears too. Without headers and body, the blank line and the
    // final newline of the block remain.
    req.params.clear();
    res.body.clear();
    res.headers.clear();
    EXPECT_EQ(log(req, res),
              "================================\n"
              "POST HTTP/1.1 /ImageInference\n"
              "Host: localhost\n"
              "--------------------------------\n"
              "200 HTTP/1.1\n"
              "\n\n");
}

TEST(RequestLog, FormattedPiecesAreCutAt8191Characters) {
    httplib::Headers headers = {{"X-Long", std::string(9000, 'v')}};
    // The whole line would have 9009 characters: 8 for "X-Long: ", 9000 for the value and 1 for
    // the newline. Cut to 8191, it keeps 8183 of the v's and loses the newline.
    const std::string line = dump_headers(headers);
    EXPECT_EQ(line.size(), 8191u);
    EXPECT_EQ(line.rfind("X-Long: vvv", 0), 0u);
}

}  // namespace
