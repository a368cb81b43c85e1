#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include <httplib.h>

#include "ConfigServer.h"
#include "Orvex2.h"
#include "Orvex2HttpServer.h"
#include "ThreadSafeQueue.h"

// Prefix of the server's console messages.
extern const std::string nameServer;
// Number of library objects and worker threads that start-up creates.
const int allThreads = 1;

// Server codes answered in "status" besides the library's result codes.
const int statusNoImagePart = 1000;
const int statusQueueFull = 1001;
const int statusSlotInUse = 1002;

// One request and, once the worker has finished it, its result.
struct ELEM {
    std::string image;
    size_t ID = 0;
    int res = 0;
    std::string json;
    std::chrono::system_clock::time_point t1;
    std::chrono::system_clock::time_point t2;
};

// The library calls the server makes. They default to the library's exports;
// tests put stand-ins in their place.
struct LibraryCalls {
    std::function<Orvex2Object(const char*, int*)> init = Orvex2Init;
    std::function<int(Orvex2Object, Orvex2Setting)> settings = Orvex2Settings;
    std::function<int(Orvex2Object, const unsigned char*, size_t)> addImage = orvx2AddImage;
    std::function<int(Orvex2Object)> inference = orvx2inference;
    std::function<int(Orvex2Object, char*, int)> getResultJSON = orvx2GetResultJSON;
};

// Shared state. The queue and the result slots live on the heap and are never
// destroyed, so a worker still blocked in the queue at process end never sees
// them go away under it.
extern LibraryCalls library;
extern ConfigSetting config;
extern TSQueue<ELEM>& queueElems;
extern std::atomic<size_t> counter;
extern std::atomic<int> mapImages[maxImages];  // 0 free, 2 queued or in work, 1 result ready
extern ELEM* const resultsElem;                // maxImages slots
extern Orvex2Object ox2[maxGPUObjects];
extern std::thread workers[maxGPUObjects];

// Queues `data` and waits, on a condition variable, for its result. Returns 0 with the outputs written,
// 1 when the queue is full, 2 when the request's result slot is in use.
int pushQueue(std::string data, std::string& result, int& res, unsigned long& timeRes);

// Sets every slot to free with ID and code 0.
void clearResultSlots();

// Takes the oldest request, recognises it with object `threadNum` and stores
// the result in its slot.
void recognizeNext(int threadNum);

// Body of worker thread `threadNum`; never returns.
void runQueue(int threadNum);

// The settings applied to every library object, taken from `config`.
Orvex2Setting settingsFromConfig(const ConfigSetting& cfg);

void handleRoot(const httplib::Request& req, httplib::Response& res);
void handleCheckRun(const httplib::Request& req, httplib::Response& res);
void handleImageInference(const httplib::Request& req, httplib::Response& res);
// Ends listening; the requests already accepted are answered before
// runHttpServer returns.
void handleStopServer(Orvex2HttpServer& server, const httplib::Request& req, httplib::Response& res);
// Every request with a body to a route the server does not have.
void handleNotFound(const httplib::Request& req, httplib::Response& res);
void handleError(const httplib::Request& req, httplib::Response& res);
void logRequest(const httplib::Request& req, const httplib::Response& res);

// Serves HTTP on "localhost" and `port` until stopped; `mode` 1 logs every
// request. False when it could not start: a port outside the TCP range, an
// invalid server object, or a port that cannot be bound (one that another
// server holds included).
bool runHttpServer(int port, int mode);

// Reads the configuration, creates the library object and its worker, then
// serves. False when the start-up failed.
bool runServer(const std::string& configPath);

void printHelp();
