#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Upper limit of the request queue length and number of result slots.
const int maxImages = 1000;
// Upper limit of library objects asked for; also the places kept for them.
const int maxGPUObjects = 16;
// The only accepted value of the configuration key "versionKDS".
const int versionConfig = 1;
// Largest configuration file read; a real one is a few hundred bytes.
const size_t maxConfigFileBytes = 1 << 20;

// Everything the server reads from its configuration file.
struct ConfigSetting {
    int versionKDS = 0;
    int maxImagesInQueue = 0;
    std::string pathToConfigForLibrary;
    float detectConfThresh = 0.25f;
    int minPlateHeight = 12;
    int minPlateWidth = 60;
    std::vector<std::string> plateTemplates;
    int minSymbolsPlate = 6;
    int maxSymbolsPlate = 15;
    unsigned int gpuObjects = 1;
    int mode = 0;
    int port = 8080;
    int expandedResult = 0;
};

// Reads the server configuration file at `path` into `res`. Returns false when
// the file cannot be opened (or is not a regular file), is larger than
// maxConfigFileBytes, does not parse or does not hold a usable configuration;
// `res` may then hold part of the values. No exception leaves it.
bool loadConfig(const std::string& path, ConfigSetting& res);

// The reading of loadConfig after the file is in: `text` is the whole file.
bool parseConfig(const std::string& text, ConfigSetting& res);
