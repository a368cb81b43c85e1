/*
 * Replaces the server's `library` calls with lambdas that record each call under the bytes of the
 * image in work and choose the answer from those bytes. The image is kept per thread, so addImage
 * has to run before inference and getResultJSON, on the same thread. The hold state, delay,
 * settings and call list are shared between worker and test threads under one mutex.
 */
#include "FakeLibrary.h"

#include <cstring>
#include <thread>

namespace {
// The image each worker thread has added last.
thread_local std::string currentImage;
}  // namespace

const char* const FakeLibrary::plateJson =
    "{\"images\":[[{\"x\":10,\"y\":20,\"width\":120,\"height\":30,\"strings\":[\"A123BC77\"],"
    "\"templates\":[\"ru1\"],\"zones\":[\"ru\"],\"confidence\":[0.900000],\"score\":0.800000}]]}";

FakeLibrary::FakeLibrary() {
    library.init = [this](const char* path, int* code) {
        std::lock_guard<std::mutex> lock(mutex_);
        initPath_ = path;
        *code = 0;
        // The address of a member gives a non-null handle; the other lambdas ignore the handle
        // they receive.
        return static_cast<Orvex2Object>(&object_);
    };
    library.settings = [this](Orvex2Object, Orvex2Setting setting) {
        std::lock_guard<std::mutex> lock(mutex_);
        settings_ = setting;
        return 1;
    };
    library.addImage = [this](Orvex2Object, const unsigned char* bytes, size_t count) {
        return addImage(bytes, count);
    };
    library.inference = [this](Orvex2Object) { return inference(); };
    library.getResultJSON = [this](Orvex2Object, char* buffer, int size) { return getResultJSON(buffer, size); };
}

FakeLibrary::~FakeLibrary() {
    // A thread still held in addImage has to be let go before the mutex and the condition variable
    // are destroyed.
    release();
    library = LibraryCalls();
}

void FakeLibrary::record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(currentImage, call);
}

int FakeLibrary::addImage(const unsigned char* bytes, size_t count) {
    currentImage.assign(reinterpret_cast<const char*>(bytes), count);
    record("addImage");
    if (currentImage == "undecodable") return ORVEX2::OX_ADDIMGCANNTDECODE;
    if (currentImage == "hold") {
        std::unique_lock<std::mutex> lock(mutex_);
        if (holding_) {
            ++held_;
            // One condition variable serves both directions: this call wakes waitUntilHeld, and
            // release() ends the wait on the next line.
            released_.notify_all();
            released_.wait(lock, [this] { return !holding_; });
            --held_;
        }
    }
    return 0;
}

int FakeLibrary::inference() {
    record("inference");
    std::chrono::milliseconds delay;
    {
        // The delay is copied under the lock and slept outside it, so other threads can record
        // calls or change it meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        delay = delay_;
    }
    std::this_thread::sleep_for(delay);
    return currentImage == "inference-fails" ? ORVEX2::OX_INFERENCEFAIL : 0;
}

int FakeLibrary::getResultJSON(char* buffer, int size) {
    record("getResultJSON");
    if (currentImage == "json-too-big") return ORVEX2::OX_OUTJSONBUFFERSMALL;
    const std::string text = currentImage == "plates" ? plateJson : "";
    // The terminating zero needs a byte of its own: even the empty result needs a size of 1.
    if (size < static_cast<int>(text.size()) + 1) return ORVEX2::OX_OUTJSONBUFFERSMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

void FakeLibrary::holdImages() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
}

void FakeLibrary::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    released_.notify_all();
}

bool FakeLibrary::waitUntilHeld(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return released_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ >= count; });
}

void FakeLibrary::setInferenceDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ = delay;
}

std::vector<std::string> FakeLibrary::callsFor(const std::string& image) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> calls;
    // Calls are matched by image bytes alone, so two uploads of the same bytes share one list.
    for (const auto& call : calls_)
        if (call.first == image) calls.push_back(call.second);
    return calls;
}

Orvex2Setting FakeLibrary::lastSettings() {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

std::string FakeLibrary::initPath() {
    std::lock_guard<std::mutex> lock(mutex_);
    return initPath_;
}
