#include "ConfigServer.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <iostream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A refusal of the file for a reason the reader explains in its message.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const json& requireKey(const json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end()) throw ConfigError(std::string("required key ") + key + " is missing");
    return *it;
}

// Numeric keys take any JSON number, and true as 1, false as 0.
double numberOf(const json& value, const char* key) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (!value.is_number()) throw ConfigError(std::string("key ") + key + " must be a number");
    return value.get<double>();
}

// A plain numeric cast (fractions cut toward zero); a value beyond the range
// of an int is clamped to it first, so the conversion stays defined.
int toInt(const json& value, const char* key) {
    const double number = numberOf(value, key);
    return static_cast<int>(std::max(std::min(number, double(INT_MAX)), double(INT_MIN)));
}

int readInt(const json& doc, const char* key, int absent) {
    auto it = doc.find(key);
    return it == doc.end() ? absent : toInt(*it, key);
}

float readFloat(const json& doc, const char* key, float absent) {
    auto it = doc.find(key);
    if (it == doc.end()) return absent;
    return static_cast<float>(std::max(std::min(numberOf(*it, key), double(FLT_MAX)), -double(FLT_MAX)));
}

std::string readString(const json& doc, const char* key, const std::string& absent) {
    auto it = doc.find(key);
    if (it == doc.end()) return absent;
    if (!it->is_string()) throw ConfigError(std::string("key ") + key + " must be a string");
    return it->get<std::string>();
}

std::vector<std::string> readStringList(const json& doc, const char* key) {
    const json& value = requireKey(doc, key);
    std::vector<std::string> list;
    bool allStrings = value.is_array();
    if (allStrings)
        for (const json& item : value) allStrings = allStrings && item.is_string();
    if (!allStrings) throw ConfigError(std::string("key ") + key + " must be an array of strings");
    for (const json& item : value) list.push_back(item.get<std::string>());
    return list;
}

unsigned int limitObjects(int asked) {
    const unsigned int objects = static_cast<unsigned int>(asked);
    if (objects == 0) return 1;
    return objects > unsigned(maxGPUObjects) ? unsigned(maxGPUObjects) : objects;
}

// Reads every key after the version check, each stored as soon as it is read.
void readSettings(const json& doc, ConfigSetting& res) {
    res.maxImagesInQueue = readInt(doc, "maxImagesInQueue", 1);
    if (res.maxImagesInQueue > maxImages) res.maxImagesInQueue = maxImages;
    res.gpuObjects = limitObjects(readInt(doc, "gpuObjects", 1));
    res.pathToConfigForLibrary = readString(doc, "pathToConfigForLibrary", "");
    res.detectConfThresh = readFloat(doc, "detectConfThresh", res.detectConfThresh);
    res.minPlateHeight = readInt(doc, "minPlateHeight", res.minPlateHeight);
    res.minPlateWidth = readInt(doc, "minPlateWidth", res.minPlateWidth);
    res.minSymbolsPlate = readInt(doc, "minSymbolsPlate", res.minSymbolsPlate);
    res.maxSymbolsPlate = readInt(doc, "maxSymbolsPlate", res.maxSymbolsPlate);
    res.expandedResult = readInt(doc, "expandedResult", res.expandedResult);
    res.plateTemplates = readStringList(doc, "plateTemplates");
    res.port = readInt(doc, "port", res.port);
    res.mode = readInt(doc, "mode", res.mode);
}

// Reads the whole file into `text`. Only a regular file is read: a directory,
// a pipe or a device counts as a file that cannot be opened (a pipe opened
// without O_NONBLOCK would block the start-up, a device may never end). A file
// beyond maxConfigFileBytes is refused with a message.
bool readConfigFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[4096];
    while (ok && text.size() <= maxConfigFileBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (ok && text.size() > maxConfigFileBytes) {
        std::cerr << "[loadConfig] the file is larger than " << maxConfigFileBytes << " bytes" << std::endl;
        return false;
    }
    return ok;
}

}  // namespace

bool parseConfig(const std::string& text, ConfigSetting& res) {
    try {
        const json doc = json::parse(text, nullptr, true, false);
        if (!doc.is_object()) throw ConfigError("the file does not hold a JSON object");
        res.versionKDS = toInt(requireKey(doc, "versionKDS"), "versionKDS");
        if (res.versionKDS != versionConfig) {
            std::cerr << "[loadConfig] Wrong version config JSON " << std::endl;
            return false;
        }
        readSettings(doc, res);
    } catch (const json::parse_error& e) {
        std::cerr << "[loadConfig] parse error at byte " << e.byte << std::endl;
        return false;
    } catch (const std::exception& e) {
        // A ConfigError, or a number the parser cannot hold (1e309 is out of
        // the range of a double): one reader line, never an abort.
        std::cerr << "[loadConfig] " << e.what() << std::endl;
        return false;
    }
    return true;
}

bool loadConfig(const std::string& path, ConfigSetting& res) {
    std::string text;
    return readConfigFile(path, text) && parseConfig(text, res);
}
