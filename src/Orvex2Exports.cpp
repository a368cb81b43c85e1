// Exported functions that take an Orvex2Object: each checks the handle first and
// hands the work to the library object.
#include <string>
#include <utility>

#include "Orvex2.h"
#include "Orvex2.hpp"
#include "service/LoadDataConfig.h"
#include "service/ParseSettingJSON.h"

using ORVEX2::DataConfig;

namespace {

// The cast checks nothing: the handle must come from an init call and not have been released.
ORVEX2::Orvex2* object(Orvex2Object handle) { return static_cast<ORVEX2::Orvex2*>(handle); }

// Building a std::string from a null pointer is undefined, so null is turned into an empty text
// here.
std::string text(const char* chars) { return chars ? std::string(chars) : std::string(); }

void storeCode(int* code, int value) {
    if (code) *code = value;
}

// Hands out the object when its construction status is OX_OK, else frees it.
Orvex2Object finishInit(ORVEX2::Orvex2* created, int* code) {
    // Besides reporting the status, getStatus stores the input size of the symbol network on
    // success, so it has to run before the object is handed out.
    int status = created->getStatus();
    storeCode(code, status);
    if (status != ORVEX2::OX_OK) {
        delete created;
        return nullptr;
    }
    return created;
}

}  // namespace

Orvex2Object Orvex2Init(const char* configPath, int* code) {
    storeCode(code, -1);
    DataConfig config = ORVEX2::loadDataConfig(text(configPath));
    // Without a detection model path there is nothing to build, so this is reported like an
    // unreadable configuration.
    if (!config.loaded || config.detectionmodelpath.empty()) {
        storeCode(code, ORVEX2::OX_CONFIGNOTFOUNDORDAMAGED);
        return nullptr;
    }
    return finishInit(new ORVEX2::Orvex2(config), code);
}

Orvex2Object Orvex2Init2(const char* detectionModelPath, int batchSize, const char* symbolsModelPath,
                         const char* classificationModelPath, const char* templatesText, int* code) {
    storeCode(code, -1);
    DataConfig config;
    // Any value but 1 makes the constructor skip the network stages, and finishInit then returns
    // null with OX_NEEDONLYBATCHSIZE1.
    config.batchSize = batchSize;
    config.classificationmodelpath = text(classificationModelPath);
    config.symbolsdetectmodelpath = text(symbolsModelPath);
    config.detectionmodelpath = text(detectionModelPath);
    config.loaded = true;
    return finishInit(new ORVEX2::Orvex2(config, text(templatesText)), code);
}

void Orvex2Release(Orvex2Object* handle) {
    if (handle == nullptr) return;
    // Clearing the caller's variable makes a second release through it harmless, as deleting null
    // does nothing.
    delete object(*handle);
    *handle = nullptr;
}

// The handle comes by value, so the caller's copy keeps the old address and must not be used
// again. Returns 1 when an object was freed, 0 for null.
int Orvex2ReleaseP(Orvex2Object handle) {
    if (handle == nullptr) return 0;
    delete object(handle);
    return 1;
}

int Orvex2Settings(Orvex2Object handle, Orvex2Setting setting) {
    if (handle == nullptr) return 0;
    object(handle)->setSettings(setting);
    return 1;
}

int Orvex2SettingsJSON(Orvex2Object handle, const char* settingsJson) {
    if (handle == nullptr) return 0;
    // Parsing fills a fresh struct that then replaces all settings, so earlier values of the
    // object are not carried over. On a failed parse the object keeps its settings.
    Orvex2Setting setting;
    if (!ORVEX2::parseSettingJSON(text(settingsJson), setting)) return 0;
    object(handle)->setSettings(setting);
    return 1;
}

int orvx2PLate(Orvex2Object handle, std::vector<cv::Mat> images) {
    if (handle == nullptr) return ORVEX2::OX_OBJECTNULL;
    return object(handle)->process(std::move(images));
}

int orvx2AddImage(Orvex2Object handle, const unsigned char* bytes, size_t count) {
    if (handle == nullptr) return ORVEX2::OX_OBJECTNULL;
    // The buffer holds one batch, which is one image: a second image before orvx2inference gets
    // OX_ADDIMGBUFFERFULL.
    return object(handle)->addImage(bytes, count);
}

int orvx2inference(Orvex2Object handle) {
    if (handle == nullptr) return ORVEX2::OX_OBJECTNULL;
    // The buffer is emptied before the run starts, so a failed run needs its image added again.
    return object(handle)->inference();
}

int orvx2SetMemStream(Orvex2Object handle, int stream) {
    if (handle == nullptr) return ORVEX2::OX_OBJECTNULL;
    return object(handle)->setMemStream(stream);
}

std::vector<std::vector<NumberResult>> orvx2GetResult(Orvex2Object handle) {
    // A null handle gives the same empty list as a run without results.
    if (handle == nullptr) return {};
    return object(handle)->getResults();
}

std::vector<std::vector<ObjectResult>> orvx2GetAddResult(Orvex2Object handle) {
    if (handle == nullptr) return {};
    return object(handle)->getAddResults();
}

std::vector<std::vector<NumberResultMem>> orvx2GetResultMem(Orvex2Object handle) {
    if (handle == nullptr) return {};
    return object(handle)->getResultMem();
}

int Orvex2EmergencyServicesInit(Orvex2Object handle, const char* path, int type) {
    if (handle == nullptr) return ORVEX2::OX_OBJECTNULL;
    // The previous component is replaced even when the new one reports an error.
    return object(handle)->initEmergencyServices(path, type);
}
