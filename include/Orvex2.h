/*
 * Declares the exported calls, settings and result structs of a library that finds number plates
 * in images, reads their texts and follows them as trajectories. A recognition object comes from
 * one of the two init calls, takes settings, is given images directly or through its own buffer,
 * and holds the results of its last run until they are fetched. Trajectory objects are separate
 * handles, fed with the plates and objects of a run. Recognition objects carry no lock, so a
 * caller uses each from one thread at a time.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Orvex2Errors.h"

#define ORVEX2_API __attribute__((visibility("default")))

// Text forms of the returned plate texts (Orvex2Setting::typeResultNumberStr).
#define Orvex2_RESULT_NUMBER_FULL 0
#define Orvex2_RESULT_NUMBER_UTF8 1
#define Orvex2_RESULT_NUMBER_1251 2
#define Orvex2_RESULT_NUMBER_LATIN 3

// Both handle types are plain void pointers, so the compiler accepts one in place of the other.
typedef void* Orvex2Object;
typedef void* Orvex2TrajectoryObject;

// Recognition settings of one library object.
struct Orvex2Setting {
    float detectConfThresh = 0.25f;
    int minPlateHeight = 12;
    int minPlateWidth = 50;
    std::vector<std::string> templateCountries;
    bool turnNumber = true;
    // Limit of a memory stream. Lowered from 4 to 2, a full stream shrinks gradually: the next run
    // makes it 5 and drops two, leaving 3, and the run after that leaves 2.
    int memoryNumberFrames = 4;
    int memoryNumberRepeat = 2;
    int minSymbolsPlate = 6;
    int maxSymbolsPlate = 15;
    bool mem = false;
    bool expandedResult = false;
    // Memory streams keep the internal form and convert on fetching, so a change here also affects
    // texts already remembered.
    int typeResultNumberStr = Orvex2_RESULT_NUMBER_LATIN;
};

// One read plate: parallel lists of candidate texts, the preferred one first.
struct NumberResult {
    cv::Rect rect;
    // Entry i of strings, templates, zones and confidence describes the same candidate; a reading
    // without a template has the template "none" and an empty zone.
    std::vector<std::string> strings;
    std::vector<std::string> templates;
    std::vector<std::string> zones;
    std::vector<float> confidence;
    // Probability of the plate detection, not of the reading.
    float score = 0.0f;
};

// One detected object other than a plate.
struct ObjectResult {
    cv::Rect rect;
    float score = 0.0f;
    int classId = 0;
    int indexNum = -1;
};

// One text that repeated in a memory stream.
struct NumberResultMem {
    // Template and zone come from the first plate that gave this text; later readings only raise
    // its count.
    std::string numberString;
    std::string numberTemplate;
    std::string numberZone;
};

// One point of a trajectory.
struct PointTrajectory {
    cv::Point point;
    uint64_t weight = 0;
    int64_t time = 0;
};

// One trajectory.
struct TrajectoryResult {
    std::vector<PointTrajectory> points;
    std::string strNumber;
    std::string templateNumber;
    std::string zone;
    uint64_t weights = 0;
    uint64_t ID = 0;
};

extern "C" {

ORVEX2_API Orvex2Object Orvex2Init(const char* configPath, int* code);
ORVEX2_API Orvex2Object Orvex2Init2(const char* detectionModelPath, int batchSize, const char* symbolsModelPath,
                                    const char* classificationModelPath, const char* templatesText, int* code);
ORVEX2_API void Orvex2Release(Orvex2Object* object);
ORVEX2_API int Orvex2ReleaseP(Orvex2Object object);
ORVEX2_API int Orvex2Settings(Orvex2Object object, Orvex2Setting setting);
ORVEX2_API int Orvex2SettingsJSON(Orvex2Object object, const char* settingsJson);
// C linkage fixes only the exported name: the vector parameter still ties callers to C++ and to
// the library's standard library.
ORVEX2_API int orvx2PLate(Orvex2Object object, std::vector<cv::Mat> images);
ORVEX2_API int orvx2AddImage(Orvex2Object object, const unsigned char* bytes, size_t count);
ORVEX2_API int orvx2inference(Orvex2Object object);
ORVEX2_API int orvx2GetResultJSON(Orvex2Object object, char* buffer, int size);
ORVEX2_API int orvx2GetAddResultJSON(Orvex2Object object, char* buffer, int size);
ORVEX2_API int orvx2GetResultMemJSON(Orvex2Object object, char* buffer, int size);
ORVEX2_API Orvex2TrajectoryObject Orvex2Trajectory(int frameWidth, int frameHeight, int maxAgeMs, int maxAgeFrames,
                                                   int useFrames);
ORVEX2_API int Orvex2TrajectoryRelease(Orvex2TrajectoryObject tracker);
ORVEX2_API int Orvex2TrajectoryProcessJSON(Orvex2TrajectoryObject tracker, const char* platesJson,
                                           const char* objectsJson);
ORVEX2_API int Orvex2TrajectoryGetResultJSON(Orvex2TrajectoryObject tracker, char* buffer, int size);
ORVEX2_API int Orvex2Version(char* buffer, int size);
ORVEX2_API int Orvex2EmergencyServicesInit(Orvex2Object object, const char* path, int type);
ORVEX2_API int Orvex2CreateLineIntersection(Orvex2TrajectoryObject tracker, int x1, int y1, int x2, int y2, int x3,
                                            int y3, int x4, int y4);
ORVEX2_API int Orvex2GetLineIntersection(Orvex2TrajectoryObject tracker, int index);
ORVEX2_API int orvx2SetMemStream(Orvex2Object object, int stream);

}  // extern "C"

// These return standard-library containers and are exported under their mangled
// names, so callers must use the same standard library as the library itself.
ORVEX2_API std::vector<std::vector<NumberResult>> orvx2GetResult(Orvex2Object object);
ORVEX2_API std::vector<std::vector<ObjectResult>> orvx2GetAddResult(Orvex2Object object);
ORVEX2_API std::vector<std::vector<NumberResultMem>> orvx2GetResultMem(Orvex2Object object);
ORVEX2_API int Orvex2TrajectoryProcess(Orvex2TrajectoryObject tracker, std::vector<NumberResult> numbers,
                                       std::vector<ObjectResult> objects);
ORVEX2_API std::vector<TrajectoryResult> Orvex2TrajectoryGetResult(Orvex2TrajectoryObject tracker);
