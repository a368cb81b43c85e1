#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Orvex2.h"
#include "tracking/LineIntersection.h"

// One text of a track's vote.
struct CANDNUMBER {
    std::string number;
    std::string templateNumber;
    std::string zone;
    int weight = 0;
    uint64_t lastTotal = 0;  // running weight total at the latest repeat of the text
};

namespace ORVEX2 {

// One plate reading inside a track.
struct NumberData {
    NumberResult number;
    ObjectResult object;  // the vehicle carrying the plate; classId -1 when none
    uint64_t frame = 0;
    uint64_t timeMs = 0;
    uint64_t weight = 1;  // observations merged into this reading
};

// One track: the readings of one plate and what is derived from them.
struct MemoryData {
    uint64_t firstIngest = 0;
    std::vector<NumberData> readings;
    std::vector<PointTrajectory> points;  // one per reading, rebuilt every frame
    std::string number;
    std::string templateNumber;
    std::string zone;
    double vx = 0.0;  // pixels per millisecond or per frame
    double vy = 0.0;
    bool hasVelocity = false;
    uint64_t totalWeight = 0;
    uint64_t id = 0;
};

// Follows plates from frame to frame: every reading joins the track that shares a
// text with it, or the track whose text is closest and whose predicted position
// fits; repeats at the same place merge into one weighted point; each track's
// text is a weighted vote; tracks unseen for too long are dropped.
class TrajectoryNumber {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr size_t kMaxTracks = 1000;
    static constexpr size_t kMaxReadings = 1000;

    // The clock is read at creation and at every process; the product uses the
    // system clock, tests pass a clock of their own.
    TrajectoryNumber(int frameWidth, int frameHeight, int maxAgeMs, int maxAgeFrames, int useFrames,
                     Clock clock = std::chrono::system_clock::now);

    // One image's plates and objects; an object's indexNum is the position of
    // its plate in numbers.
    void process(const std::vector<NumberResult>& numbers, const std::vector<ObjectResult>& objects);
    std::vector<TrajectoryResult> getResult() const;

    int createLineIntersection(cv::Point p1, cv::Point p2, cv::Point p3, cv::Point p4);
    // -1 without lines, else the side answer for trajectory index of results.
    int getIntersection(int index, const std::vector<TrajectoryResult>& results) const;

    static size_t levenshteinDistance(const std::string& a, const std::string& b);

private:
    friend class TrajectoryNumberTest;

    void addNumbers(const std::vector<NumberResult>& numbers, const std::vector<ObjectResult>& objects);
    int findTrack(const NumberData& reading) const;
    float sharedTextScore(const MemoryData& track, const NumberData& reading) const;
    float similarityScore(const MemoryData& track, const NumberData& reading) const;
    void openTrack(const NumberData& reading);
    static void dropOldestReadings(MemoryData& track);
    void mergeRepeats();
    void updateTracks();
    void removeStale();

    uint64_t frameCount = 0;
    uint64_t ingestCount = 0;
    uint64_t nextId = 0;
    int maxAgeMs;
    int maxAgeFrames;
    cv::Size frameSize;
    std::vector<MemoryData> tracks;
    int useFrames;
    uint64_t nowMs = 0;
    std::unique_ptr<LineIntersection> lines;
    Clock clock;
    std::chrono::system_clock::time_point createdAt;
};

}  // namespace ORVEX2
