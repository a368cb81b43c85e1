/*
 * Creates library objects with the fixed test settings, runs recognition on them, and prints or
 * draws the results. setUp comes first, then recognize; the results fetched after that go to
 * printReadings and drawResults. Failed creation and failed recognition are both reported on
 * standard output, but only a failed creation is visible to the caller, as a null object.
 */
#include "TestCommon.h"

#include <iostream>

#include "DrawResults.h"

bool turn = true;

Orvex2Setting testSettings(const std::vector<std::string>& countries, bool mem, bool expandedResult) {
    Orvex2Setting settings;
    settings.detectConfThresh = 0.25f;
    settings.minPlateHeight = 12;
    settings.minPlateWidth = 60;
    settings.templateCountries = countries;
    settings.turnNumber = turn;
    settings.memoryNumberFrames = 4;
    settings.memoryNumberRepeat = 2;
    settings.minSymbolsPlate = 6;
    settings.maxSymbolsPlate = 15;
    settings.mem = mem;
    settings.expandedResult = expandedResult;
    settings.typeResultNumberStr = 3;
    return settings;
}

const std::vector<std::string>& ruCountries() {
    static const std::vector<std::string> countries = {"ru"};
    return countries;
}

bool initSucceeded(Orvex2Object object, int code) {
    if (object != nullptr && code == 0) return true;
    std::cout << "Cann't init Orvex2Object! Error = " << code << " \n";
    return false;
}

Orvex2Object setUp(const std::string& cfgname, const Orvex2Setting& settings) {
    int code = -1;
    Orvex2Object object = Orvex2Init(cfgname.c_str(), &code);
    if (!initSucceeded(object, code)) {
        // initSucceeded also rejects an object that exists but came with an error code, so the
        // handle is released before null is returned.
        Orvex2Release(&object);
        return nullptr;
    }
    Orvex2Settings(object, settings);
    return object;
}

void reportInference(int code) {
    if (code != 0) std::cout << "Inference problem! Error = " << code << " \n";
}

void recognize(Orvex2Object object, const std::vector<cv::Mat>& images) { reportInference(orvx2PLate(object, images)); }

void printReadings(const PlateResults& plates) {
    if (plates.empty()) return;
    for (const NumberResult& number : plates.front())
        if (!number.strings.empty()) std::cout << number.strings.front() << "\n";
}

void drawResults(const std::vector<cv::Mat>& images, const PlateResults& plates, const std::string& outName,
                 const ObjectResults& objects) {
    // Stops at the shorter of the two lists; an image without an object list is drawn with plates
    // only.
    for (size_t k = 0; k < plates.size() && k < images.size(); ++k)
        drawPlate(images[k], plates[k], outName, k < objects.size() ? objects[k] : std::vector<ObjectResult>());
}
