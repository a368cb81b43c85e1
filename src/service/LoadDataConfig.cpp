/*
 * Turns a configuration text into a DataConfig that is either completely read or completely
 * default. loadDataConfig fetches the text and readDataConfigText parses it through readJsonText,
 * with readConfig filling a local record that replaces the result only after the last field.
 * Callers learn the outcome from the loaded field alone.
 */
#include "service/LoadDataConfig.h"

#include <algorithm>
#include <iostream>

#include "service/FileReading.h"
#include "service/JsonReading.h"

namespace ORVEX2 {

namespace {

const int kConfigVersion = 2;
const int kMaxInferenceThreads = 64;

// Keeps a batch limit within 1 to 128: 0 becomes 1 and 500 becomes 128.
int clampBatchLimit(int value) { return std::max(std::min(value, 128), 1); }

bool readConfig(const nlohmann::json& document, DataConfig& config) {
    // Checked before the other keys. An absent version throws and gives the general read error
    // line, while another number gives the line below.
    if (requireInt(document, "versionconfig") != kConfigVersion) {
        std::cerr << "[ORVEX2] Wrong version config JSON " << std::endl;
        return false;
    }
    // The defaults of this fresh record serve as the fallbacks for absent keys.
    DataConfig read;
    read.detectionmodelpath = readString(document, "detectionmodelpath", read.detectionmodelpath);
    read.classificationmodelpath = readString(document, "classificationmodelpath", read.classificationmodelpath);
    read.symbolsdetectmodelpath = readString(document, "symbolsdetectmodelpath", read.symbolsdetectmodelpath);
    read.batchSize = readInt(document, "batchSize", read.batchSize);
    read.templatesfile = readString(document, "templatesfile", read.templatesfile);
    read.maxBatchClassificationModel =
        clampBatchLimit(readInt(document, "maxBatchClassificationModel", read.maxBatchClassificationModel));
    read.maxBatchSymbolsDetectionModel =
        clampBatchLimit(readInt(document, "maxBatchSymbolsDetectionModel", read.maxBatchSymbolsDetectionModel));
    read.maxBatchDetectionModel =
        clampBatchLimit(readInt(document, "maxBatchDetectionModel", read.maxBatchDetectionModel));
    read.mode = readInt(document, "mode", read.mode);
    read.inferenceThreads = std::clamp(readInt(document, "inferenceThreads", read.inferenceThreads), 1,
                                       kMaxInferenceThreads);
    // Set after the last read that can throw, so true means that every key was accepted.
    read.loaded = true;
    config = read;
    return true;
}

}  // namespace

DataConfig loadDataConfig(const std::string& path) {
    std::string text;
    if (!readWholeFile(path, text, kMaxConfigFileBytes)) return DataConfig();
    return readDataConfigText(text);
}

DataConfig readDataConfigText(const std::string& text) {
    DataConfig config;
    // The returned bool can be dropped, since on failure config is still the default record with
    // loaded false.
    readJsonText(text, "[ORVEX2] loadDataConfig parse error at byte ", "[ORVEX2] loadDataConfig read error ",
                 [&config](const nlohmann::json& document) { return readConfig(document, config); });
    return config;
}

}  // namespace ORVEX2
