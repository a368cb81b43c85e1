// Exported functions of the trajectory tracker and its counting lines.
#include "Orvex2.h"
#include "results/ResultJson.h"
#include "service/ParseResultJSON.h"
#include "tracking/Orvex2Trajectory.h"

using ORVEX2::TrajectoryNumber;

namespace {

// Casts the handle back to the type that Orvex2Trajectory created; null is left for the callers to
// check.
TrajectoryNumber* asTracker(Orvex2TrajectoryObject tracker) { return static_cast<TrajectoryNumber*>(tracker); }

// Reads a result text into entries; an empty or null text holds no entries.
template <typename Entry>
bool readEntries(const char* text, bool (*reader)(const std::string&, std::vector<Entry>&),
                 std::vector<Entry>& entries) {
    // The order matters: null is tested before the first character is read, and the reader runs
    // only on a text with content. Otherwise entries stays as the caller passed it and the result
    // is true.
    return text == nullptr || *text == '\0' || reader(text, entries);
}

}  // namespace

// The caller owns the returned tracker and must give it back through Orvex2TrajectoryRelease.
Orvex2TrajectoryObject Orvex2Trajectory(int frameWidth, int frameHeight, int maxAgeMs, int maxAgeFrames,
                                        int useFrames) {
    return new TrajectoryNumber(frameWidth, frameHeight, maxAgeMs, maxAgeFrames, useFrames);
}

// After a return of 1 the handle is dangling and must not be passed to any function again.
int Orvex2TrajectoryRelease(Orvex2TrajectoryObject tracker) {
    if (tracker == nullptr) return 0;
    delete asTracker(tracker);
    return 1;
}

int Orvex2TrajectoryProcess(Orvex2TrajectoryObject tracker, std::vector<NumberResult> numbers,
                            std::vector<ObjectResult> objects) {
    if (tracker == nullptr) return 0;
    asTracker(tracker)->process(numbers, objects);
    return 1;
}

int Orvex2TrajectoryProcessJSON(Orvex2TrajectoryObject tracker, const char* platesJson, const char* objectsJson) {
    if (tracker == nullptr) return 0;
    std::vector<NumberResult> numbers;
    // Both texts are read before process is called, so a failure in either one returns 0 and
    // leaves the tracker's state as it was.
    if (!readEntries(platesJson, ORVEX2::parseNumberResultJSON, numbers)) return 0;
    std::vector<ObjectResult> objects;
    if (!readEntries(objectsJson, ORVEX2::parseObjectResultJSON, objects)) return 0;
    asTracker(tracker)->process(numbers, objects);
    return 1;
}

std::vector<TrajectoryResult> Orvex2TrajectoryGetResult(Orvex2TrajectoryObject tracker) {
    if (tracker == nullptr) return {};
    return asTracker(tracker)->getResult();
}

// Null gives OX_OBJECTNULL here, whereas the process functions report it as 0.
int Orvex2TrajectoryGetResultJSON(Orvex2TrajectoryObject tracker, char* buffer, int size) {
    if (tracker == nullptr) return ORVEX2::OX_OBJECTNULL;
    return ORVEX2::copyJsonToBuffer(ORVEX2::trajectoryResultJson(asTracker(tracker)->getResult()), buffer, size);
}

int Orvex2CreateLineIntersection(Orvex2TrajectoryObject tracker, int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                                 int y4) {
    if (tracker == nullptr) return ORVEX2::OX_OBJECTNULL;
    return asTracker(tracker)->createLineIntersection({x1, y1}, {x2, y2}, {x3, y3}, {x4, y4});
}

// index is a position in the list that getResult returns now, not a trajectory's ID; -1 answers a
// null tracker or a position outside that list.
int Orvex2GetLineIntersection(Orvex2TrajectoryObject tracker, int index) {
    if (tracker == nullptr) return -1;
    // The same copy serves the range check and the query, so index means the same entry in both.
    const std::vector<TrajectoryResult> results = asTracker(tracker)->getResult();
    if (index < 0 || static_cast<size_t>(index) >= results.size()) return -1;
    return asTracker(tracker)->getIntersection(index, results);
}
