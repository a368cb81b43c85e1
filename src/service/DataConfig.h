#pragma once

#include <string>

namespace ORVEX2 {

// The library configuration record; copied memberwise by the library object and
// by each network stage.
struct DataConfig {
    std::string detectionmodelpath;
    int batchSize = 1;
    bool loaded = false;
    std::string classificationmodelpath;
    std::string symbolsdetectmodelpath;
    std::string templatesfile;
    int maxBatchDetectionModel = 128;
    int maxBatchClassificationModel = 128;
    int maxBatchSymbolsDetectionModel = 128;
    int mode = 0;
    // How many threads run each of the object's networks, the calling one included.
    int inferenceThreads = 1;
    std::string modelKey;
};

}  // namespace ORVEX2
