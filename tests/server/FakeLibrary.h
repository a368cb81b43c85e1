#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Orvex2Server.h"

// Stand-in for the recognition library behind the server's LibraryCalls. The
// image bytes choose what happens:
//   "undecodable"      orvx2AddImage answers 11
//   "inference-fails"  orvx2inference answers 3
//   "json-too-big"     orvx2GetResultJSON answers 14
//   "plates"           the plate JSON is plateJson
//   "hold"             orvx2AddImage waits until release()
//   anything else      recognised without plates (empty JSON)
class FakeLibrary {
public:
    static const char* const plateJson;

    FakeLibrary();   // installs itself as the server's library
    ~FakeLibrary();  // puts the library's exports back

    void holdImages();              // "hold" images wait from now on
    void release();                 // lets every held image go on
    bool waitUntilHeld(int count);  // bounded wait for `count` held images
    void setInferenceDelay(std::chrono::milliseconds delay);
    std::vector<std::string> callsFor(const std::string& image);  // call names in order
    Orvex2Setting lastSettings();
    std::string initPath();

private:
    int addImage(const unsigned char* bytes, size_t count);
    int inference();
    int getResultJSON(char* buffer, int size);
    void record(const std::string& call);

    std::mutex mutex_;
    std::condition_variable released_;
    bool holding_ = false;
    int held_ = 0;
    std::chrono::milliseconds delay_{0};
    std::vector<std::pair<std::string, std::string>> calls_;  // image, call
    Orvex2Setting settings_;
    std::string initPath_;
    int object_ = 0;
};
