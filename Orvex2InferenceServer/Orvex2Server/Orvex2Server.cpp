#include "Orvex2Server.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <vector>

#include "AddFuncsHttp.h"
#include "RequestGuard.h"

const std::string nameServer = "[Orvex2Server]";

LibraryCalls library;
ConfigSetting config;
TSQueue<ELEM>& queueElems = *new TSQueue<ELEM>;
std::atomic<size_t> counter{0};
std::atomic<int> mapImages[maxImages];
ELEM* const resultsElem = new ELEM[maxImages];
Orvex2Object ox2[maxGPUObjects] = {};
std::thread workers[maxGPUObjects];

namespace {

const int jsonBufferSize = 10000;
const int highestPort = 65535;
const int statusNotFound = 404;

// Wakes the submitters waiting for a slot to turn ready (state 1). The state
// changes to 1 under the mutex, so that no wake-up falls between a
// submitter's look at the state and its wait. Never destroyed, like the queue:
// the worker may still be using them when the process ends.
std::mutex& resultMutex = *new std::mutex;
std::condition_variable& resultReady = *new std::condition_variable;

bool queueFull() {
    // The limit counts elements: 0 refuses everything, a negative one never refuses.
    return config.maxImagesInQueue >= 0 && queueElems.size() >= static_cast<size_t>(config.maxImagesInQueue);
}

// Runs the library on one encoded image; the code of the first failing call,
// or 0 with the plate JSON text in `json`.
int recognize(Orvex2Object object, const std::string& image, std::string& json) {
    int code = library.addImage(object, reinterpret_cast<const unsigned char*>(image.data()), image.size());
    if (code != 0) return code;
    code = library.inference(object);
    if (code != 0) return code;
    std::vector<char> buffer(jsonBufferSize, '\0');
    code = library.getResultJSON(object, buffer.data(), jsonBufferSize);
    if (code == 0) json = buffer.data();
    return code;
}

std::string answerText(int status, const std::string& result, unsigned long timePeriod) {
    std::string text = "{\"status\":" + std::to_string(status);
    if (!result.empty()) text += ",\"result\":" + result;
    if (timePeriod != 0) text += ",\"timePeriod\":" + std::to_string(timePeriod);
    return text + "}";
}

}  // namespace

void clearResultSlots() {
    for (int i = 0; i < maxImages; ++i) {
        resultsElem[i].ID = 0;
        resultsElem[i].res = 0;
        mapImages[i].store(0);
    }
}

int pushQueue(std::string data, std::string& result, int& res, unsigned long& timeRes) {
    if (queueFull()) return 1;
    const size_t number = counter.fetch_add(1) + 1;
    const size_t slot = number % maxImages;
    int expected = 0;
    if (!mapImages[slot].compare_exchange_strong(expected, 2, std::memory_order_acq_rel)) return 2;

    ELEM elem;
    elem.ID = number;
    elem.image = std::move(data);
    elem.t1 = std::chrono::system_clock::now();
    queueElems.push(std::move(elem));

    {
        std::unique_lock<std::mutex> lock(resultMutex);
        resultReady.wait(lock, [slot] { return mapImages[slot].load(std::memory_order_acquire) == 1; });
    }

    const ELEM& done = resultsElem[slot];
    result = done.json;
    timeRes =
        static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::nanoseconds>(done.t2 - done.t1).count() /
                                   1000000);
    res = done.res;
    mapImages[slot].store(0, std::memory_order_release);
    return 0;
}

void recognizeNext(int threadNum) {
    ELEM elem = queueElems.pop();
    elem.res = recognize(ox2[threadNum], elem.image, elem.json);
    // Released, not just cleared: a cleared string keeps its capacity, and every
    // one of the 1000 slots would go on holding an uploaded image's memory.
    std::string().swap(elem.image);
    elem.t2 = std::chrono::system_clock::now();
    const size_t slot = elem.ID % maxImages;
    resultsElem[slot] = std::move(elem);
    {
        std::lock_guard<std::mutex> lock(resultMutex);
        mapImages[slot].store(1, std::memory_order_release);
    }
    resultReady.notify_all();
}

void runQueue(int threadNum) {
    for (;;) recognizeNext(threadNum);
}

Orvex2Setting settingsFromConfig(const ConfigSetting& cfg) {
    Orvex2Setting setting;
    setting.detectConfThresh = cfg.detectConfThresh;
    setting.maxSymbolsPlate = cfg.maxSymbolsPlate;
    setting.minSymbolsPlate = cfg.minSymbolsPlate;
    setting.minPlateWidth = cfg.minPlateWidth;
    setting.minPlateHeight = cfg.minPlateHeight;
    setting.templateCountries = cfg.plateTemplates;
    setting.expandedResult = cfg.expandedResult == 1;
    return setting;
}

void handleRoot(const httplib::Request&, httplib::Response& res) { res.set_redirect("/CheckRun"); }

void handleCheckRun(const httplib::Request&, httplib::Response& res) { res.set_content("OK", "text/plain"); }

void handleImageInference(const httplib::Request& req, httplib::Response& res) {
    int status = statusNoImagePart;
    std::string result;
    unsigned long timePeriod = 0;
    if (req.has_file("image")) {
        const int queued = pushQueue(req.get_file_value("image").content, result, status, timePeriod);
        if (queued == 1) status = statusQueueFull;
        if (queued == 2) status = statusSlotInUse;
    }
    res.set_content(answerText(status, result, timePeriod), "application/json");
}

void handleStopServer(Orvex2HttpServer& server, const httplib::Request&, httplib::Response&) {
    server.stopAfterServing();
}

void handleNotFound(const httplib::Request&, httplib::Response& res) { res.status = statusNotFound; }

void handleError(const httplib::Request&, httplib::Response& res) {
    char text[64];
    std::snprintf(text, sizeof(text), "Error %d", res.status);
    res.set_content(text, "text/html");
}

void logRequest(const httplib::Request& req, const httplib::Response& res) { std::cout << log(req, res) << std::flush; }

bool runHttpServer(int port, int mode) {
    // Beyond the TCP range the socket layer would keep the low 16 bits and
    // serve a port nobody asked for; such a port cannot be bound.
    if (port < 0 || port > highestPort) return false;
    Orvex2HttpServer server;
    if (!server.is_valid()) {
        std::cout << nameServer << " has an error...\n";
        return false;
    }
    const RequestGuard guard(port);
    server.Post("/", guard.guarded(handleRoot));
    server.Post("/CheckRun", guard.guarded(handleCheckRun));
    server.Post("/ImageInference", guard.guarded(handleImageInference));
    server.Post("/StopServer", guard.guarded([&server](const httplib::Request& req, httplib::Response& res) {
        handleStopServer(server, req, res);
    }));
    // Every other request with a body is read through the guard as well: the
    // HTTP library would read and inflate it without limit before it answers 404.
    const auto notFound = guard.guarded(handleNotFound);
    server.Post(".*", notFound);
    server.Put(".*", notFound);
    server.Patch(".*", notFound);
    server.Delete(".*", notFound);
    server.set_error_handler(handleError);
    if (mode == 1) server.set_logger(logRequest);
    if (!server.bindListening("localhost", port)) return false;
    server.listen_after_bind();
    return true;
}

bool runServer(const std::string& configPath) {
    if (!loadConfig(configPath, config)) {
        std::cout << nameServer << " config error ...\n";
        return false;
    }
    clearResultSlots();
    for (int i = 0; i < allThreads; ++i) {
        int code = -1;
        ox2[i] = library.init(config.pathToConfigForLibrary.c_str(), &code);
        if (ox2[i] == nullptr || code != 0) {
            std::cout << nameServer << "Cann't init Orvex2Object! Error = " << code << " \n";
            return false;
        }
        library.settings(ox2[i], settingsFromConfig(config));
        // Detached: the worker is never joined; it ends with the process.
        workers[i] = std::thread(runQueue, i);
        workers[i].detach();
    }
    return runHttpServer(config.port, config.mode);
}

void printHelp() {
    std::cout << "Orvex2Server - Orvex2 Inference Server\n"
              << "Run:\n"
              << " Orvex2Server <config json path>\n"
              << "   the port and the request log (mode 1) are set in the config file\n";
}
