// The single-image modes -i and -i2 and the directory mode -d.
#include <filesystem>
#include <iostream>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "DrawResults.h"
#include "Modes.h"
#include "TestCommon.h"

namespace {

void oneImage(const std::string& cfgname, const std::string& name, bool withObjects) {
    Orvex2Object object = setUp(cfgname, testSettings(ruCountries(), false, withObjects));
    if (object == nullptr) return;
    std::vector<cv::Mat> images = {cv::imread(name, cv::IMREAD_COLOR)};
    recognize(object, images);
    PlateResults plates = orvx2GetResult(object);
    printReadings(plates);
    ObjectResults objects = withObjects ? orvx2GetAddResult(object) : ObjectResults();
    drawResults(images, plates, name + "_out.png", objects);
    Orvex2Release(&object);
}

// Recognises one directory entry and writes its drawn copy, under the same name
// in pathout (an empty pathout being the working directory), when a plate was
// cut out. Only regular files are read: opening a pipe would wait for a writer.
void dirEntry(Orvex2Object object, const std::filesystem::directory_entry& entry,
              const std::filesystem::path& pathout) {
    std::cout << entry.path().filename().string() << "\n";
    std::error_code error;
    if (!entry.is_regular_file(error)) return;
    cv::Mat image = cv::imread(entry.path().string(), cv::IMREAD_COLOR);
    if (image.empty()) return;
    recognize(object, {image});
    PlateResults plates = orvx2GetResult(object);
    if (!plates.empty()) drawPlate(image, plates.front(), (pathout / entry.path().filename()).string(), {});
}

}  // namespace

void test1Image(const std::string& cfgname, const std::string& name) { oneImage(cfgname, name, false); }

void test1ImageFull(const std::string& cfgname, const std::string& name) { oneImage(cfgname, name, true); }

void testDir(const std::string& cfgname, const std::string& path, const std::string& pathout) {
    Orvex2Object object = setUp(cfgname, testSettings(ruCountries(), false, false));
    if (object == nullptr) return;
    std::error_code error;
    std::filesystem::directory_iterator entry(path, error), end;
    for (; !error && entry != end; entry.increment(error)) dirEntry(object, *entry, pathout);
    if (error) std::cout << "Cann't read directory " << path << " \n";
    Orvex2Release(&object);
}
