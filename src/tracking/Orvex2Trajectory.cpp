/*
 * Turns the plates read in each image into tracks that persist from image to image. Once per
 * image, process stamps the time, attaches each usable reading to a track or opens one, merges
 * repeats at the same spot, rebuilds points, velocity and voted text, and drops tracks unseen for
 * too long. Matching therefore works with the text and velocity left by the previous image.
 * Results are copied out of the tracks on request, and the line crossing is answered from such
 * copied results, not from the tracks themselves.
 */
#include "tracking/Orvex2Trajectory.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace ORVEX2 {
namespace {

// Edit distances from this value on add nothing to a track's similarity.
const size_t kDistanceLimit = 4;
const float kScoreMargin = 0.01f;  // a track must beat the best so far by more than this
const float kNearBonus = 4.0f;     // prediction within kNearShare of the plate width
const float kFarBonus = 1.5f;      // prediction within kFarShare of the plate width
const float kNearShare = 0.25f;
const float kFarShare = 0.5f;
const double kMergeOverlap = 0.9;  // share of a reading's box a repeat must cover in each direction

// The cast cuts off fractions of a millisecond, and process subtracts two values already cut: a
// start at 10.9 ms and a reading at 11.1 ms count as 1 ms apart.
int64_t wholeMilliseconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Difference of two unsigned counters as a signed step, also across a wrap.
double signedStep(uint64_t later, uint64_t earlier) {
    // Unsigned subtraction followed by the signed cast keeps small steps right in both directions:
    // 5 after 8 gives -3, and 1 after the largest 64-bit value gives 2.
    return static_cast<double>(static_cast<int64_t>(later - earlier));
}

// A reading is usable only when it has a first text, template and zone.
bool hasFirstEntries(const NumberResult& number) {
    // Later steps call front() on these three lists without checking, so a reading must pass here
    // before it may enter a track.
    return !number.strings.empty() && !number.templates.empty() && !number.zones.empty();
}

// The second rectangle covers more than kMergeOverlap of the first one in both directions.
bool sameSpot(const cv::Rect& first, const cv::Rect& second) {
    // The test is strict and one-sided: for a first box 100 wide, a common width of 90 is refused
    // and 91 passes, however large the second box is. A box of zero width or height never matches.
    const cv::Rect common = first & second;
    return common.width > kMergeOverlap * first.width && common.height > kMergeOverlap * first.height;
}

}  // namespace

// The start time is read through the member clock because the parameter has been moved from by
// then. This depends on clock being declared before createdAt in the class.
TrajectoryNumber::TrajectoryNumber(int frameWidth, int frameHeight, int maxAgeMsValue, int maxAgeFramesValue,
                                   int useFramesValue, Clock clockSource)
    : maxAgeMs(maxAgeMsValue),
      maxAgeFrames(maxAgeFramesValue),
      frameSize(frameWidth, frameHeight),
      useFrames(useFramesValue),
      clock(std::move(clockSource)),
      createdAt(clock()) {}

void TrajectoryNumber::process(const std::vector<NumberResult>& numbers, const std::vector<ObjectResult>& objects) {
    nowMs = static_cast<uint64_t>(wholeMilliseconds(clock()) - wholeMilliseconds(createdAt));
    // The order matters: merging must see the new readings, points and votes are built from the
    // merged list, and the age check needs the refreshed times. The frame counter moves last, so
    // everything from this image has frame age 0 in removeStale.
    addNumbers(numbers, objects);
    mergeRepeats();
    updateTracks();
    removeStale();
    ++frameCount;
}

void TrajectoryNumber::addNumbers(const std::vector<NumberResult>& numbers, const std::vector<ObjectResult>& objects) {
    for (size_t i = 0; i < numbers.size(); ++i) {
        // A plate without a text cannot be voted on or compared; plates read
        // back from JSON may lack one.
        if (!hasFirstEntries(numbers[i])) continue;
        NumberData reading;
        reading.number = numbers[i];
        reading.object.classId = -1;
        // indexNum refers to the unfiltered list, so i must keep counting skipped plates. If
        // several objects name the same plate, the first one is taken.
        auto vehicle = std::find_if(objects.begin(), objects.end(),
                                    [i](const ObjectResult& object) { return object.indexNum == static_cast<int>(i); });
        if (vehicle != objects.end()) reading.object = *vehicle;
        reading.frame = frameCount;
        reading.timeMs = nowMs;
        // Tracks opened earlier in this loop take part in the search, so two plates of one image
        // with a common text end up in the same track.
        const int track = findTrack(reading);
        if (track >= 0) {
            tracks[track].readings.push_back(reading);
        } else if (tracks.size() < kMaxTracks) {
            // With kMaxTracks tracks open, a reading that matches none of them is discarded;
            // existing tracks still accept readings.
            openTrack(reading);
        }
    }
    ++ingestCount;
}

void TrajectoryNumber::openTrack(const NumberData& reading) {
    MemoryData track;
    track.firstIngest = ingestCount;
    track.readings.push_back(reading);
    track.points.push_back({reading.number.rect.tl(), 1, static_cast<int64_t>(nowMs)});
    // The first reading supplies the text until the next vote, which lets similarityScore compare
    // later plates of the same image with this track.
    track.number = reading.number.strings.front();
    track.templateNumber = reading.number.templates.front();
    track.zone = reading.number.zones.front();
    // The counter only grows, so an id is not given to another track after its own has been
    // removed.
    track.id = nextId++;
    tracks.push_back(std::move(track));
}

int TrajectoryNumber::findTrack(const NumberData& reading) const {
    // A shared text decides first; only without one do text similarity and
    // position count.
    for (auto score : {&TrajectoryNumber::sharedTextScore, &TrajectoryNumber::similarityScore}) {
        int choice = -1;
        float best = 0.0f;
        for (size_t t = 0; t < tracks.size(); ++t) {
            const float trackScore = (this->*score)(tracks[t], reading);
            // Starting from 0, the margin keeps a track without any score from being chosen and
            // gives a tie to the earlier track. With scores 3, 3 and 4 the third track wins; with
            // 3 and 3 the first.
            if (trackScore > best + kScoreMargin) {
                choice = static_cast<int>(t);
                best = trackScore;
            }
        }
        // One shared text is enough to end the search here, even if another track lies much closer
        // to the plate.
        if (choice >= 0) return choice;
    }
    return -1;
}

float TrajectoryNumber::sharedTextScore(const MemoryData& track, const NumberData& reading) const {
    float score = 0.0f;
    for (const NumberData& old : track.readings) {
        for (const std::string& oldText : old.number.strings) {
            for (const std::string& newText : reading.number.strings) {
                // Merged readings count with their full weight: a text held by two readings of
                // weight 3 and 2 scores 5.
                if (oldText == newText) score += static_cast<float>(old.weight);
            }
        }
    }
    return score;
}

float TrajectoryNumber::similarityScore(const MemoryData& track, const NumberData& reading) const {
    float score = 0.0f;
    const size_t distance = levenshteinDistance(track.number, reading.number.strings.front());
    // Distance 1 adds 3 points and distance 3 adds 1. From 4 on nothing is added, and the check
    // also keeps the unsigned subtraction from wrapping.
    if (distance < kDistanceLimit) score += static_cast<float>(kDistanceLimit - distance);
    // Until updateTracks has seen two readings there is no velocity, so a young track is judged by
    // its text alone.
    if (!track.hasVelocity) return score;

    const NumberData& last = track.readings.back();
    const double dt = useFrames == 0 ? signedStep(nowMs, last.timeMs) : signedStep(frameCount, last.frame);
    // The velocity is per millisecond or per frame, so dt must use the same unit that updateTracks
    // divided by. At 0.3 pixels per millisecond, 100 ms move the prediction 30 pixels on from the
    // last point.
    const float predictedX = static_cast<float>(dt * track.vx + track.points.back().point.x);
    const float predictedY = static_cast<float>(dt * track.vy + track.points.back().point.y);
    const cv::Rect& rect = reading.number.rect;
    const float offX = std::fabs(predictedX - static_cast<float>(rect.x));
    const float offY = std::fabs(predictedY - static_cast<float>(rect.y));
    const float width = static_cast<float>(rect.width);
    // Both directions are measured against the plate width: for a plate 100 wide, offsets under 25
    // pixels in x and y earn 4, and under 50 earn 1.5.
    if (offX < kNearShare * width && offY < kNearShare * width) {
        score += kNearBonus;
    } else if (offX < kFarShare * width && offY < kFarShare * width) {
        score += kFarBonus;
    }
    return score;
}

size_t TrajectoryNumber::levenshteinDistance(const std::string& a, const std::string& b) {
    const std::string& shorter = a.size() <= b.size() ? a : b;
    const std::string& longer = a.size() <= b.size() ? b : a;
    // One row suffices: after i characters of the longer text, row[j] is the distance from them to
    // the first j characters of the shorter one. For "A12" and "A2" the row goes 0 1 2, 1 0 1, 2 1
    // 1, 3 2 1, so the answer is 1. An empty shorter text gives the length of the longer one.
    std::vector<size_t> row(shorter.size() + 1);
    for (size_t j = 0; j < row.size(); ++j) row[j] = j;
    for (size_t i = 0; i < longer.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i + 1;
        for (size_t j = 1; j < row.size(); ++j) {
            const size_t above = row[j];
            const size_t substitution = diagonal + (longer[i] == shorter[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            // The old value of row[j] was overwritten above, but the next column still needs it as
            // its diagonal neighbour.
            diagonal = above;
        }
    }
    return row.back();
}

void TrajectoryNumber::mergeRepeats() {
    for (MemoryData& track : tracks) {
        std::vector<NumberData>& readings = track.readings;
        // The first reading never merges, so a track keeps its starting point.
        size_t k = 1;
        while (k + 1 < readings.size()) {
            NumberData& kept = readings[k];
            const NumberData& next = readings[k + 1];
            if (kept.number.strings.front() != next.number.strings.front() ||
                !sameSpot(kept.number.rect, next.number.rect)) {
                // Only neighbours in the list are compared; the same text at the same spot stays
                // separate if another reading lies between.
                ++k;
                continue;
            }
            kept.weight += 1;
            // Taking over the newer time and frame keeps a standing plate from expiring. The box
            // stays that of the kept reading, so slow drift is measured from a fixed place and at
            // some point starts a new point.
            kept.timeMs = next.timeMs;
            kept.frame = next.frame;
            if (kept.object.classId == -1 && next.object.classId >= 0) kept.object = next.object;
            // k stays where it is, so the kept reading is compared with the following one as well.
            // The reference next is invalid after this erase.
            readings.erase(readings.begin() + static_cast<std::ptrdiff_t>(k + 1));
        }
    }
}

void TrajectoryNumber::dropOldestReadings(MemoryData& track) {
    if (track.readings.size() <= kMaxReadings) return;
    const auto excess = static_cast<std::ptrdiff_t>(track.readings.size() - kMaxReadings);
    track.readings.erase(track.readings.begin(), track.readings.begin() + excess);
}

void TrajectoryNumber::updateTracks() {
    for (MemoryData& track : tracks) {
        // A plate that stays in view for hours must not grow memory without bound.
        dropOldestReadings(track);
        track.points.clear();
        std::vector<CANDNUMBER> candidates;
        uint64_t sum = 0;
        for (const NumberData& reading : track.readings) {
            track.points.push_back({reading.number.rect.tl(), reading.weight, static_cast<int64_t>(reading.timeMs)});
            sum += reading.weight;
            const std::string& text = reading.number.strings.front();
            auto known = std::find_if(candidates.begin(), candidates.end(),
                                      [&text](const CANDNUMBER& candidate) { return candidate.number == text; });
            if (known != candidates.end()) {
                known->weight += static_cast<int>(reading.weight);
                known->lastTotal = sum;
            } else {
                candidates.push_back({text, reading.number.templates.front(), reading.number.zones.front(), 1, 0});
            }
        }
        if (track.readings.size() > 1) {
            const NumberData& last = track.readings.back();
            const NumberData& before = track.readings[track.readings.size() - 2];
            const double dt = useFrames == 0 ? signedStep(last.timeMs, before.timeMs)
                                             : signedStep(last.frame, before.frame);
            const cv::Point lastPoint = track.points.back().point;
            const cv::Point beforePoint = track.points[track.points.size() - 2].point;
            // Readings from the same image have no time between them; their velocity is set to 0
            // instead of dividing by zero, and the prediction then stays at the last point.
            track.hasVelocity = true;
            // In double: positions read back from a text may lie at the ends of the int range.
            track.vx = dt == 0.0 ? 0.0 : (static_cast<double>(lastPoint.x) - beforePoint.x) / dt;
            track.vy = dt == 0.0 ? 0.0 : (static_cast<double>(lastPoint.y) - beforePoint.y) / dt;
        }
        // Candidates stand in order of first appearance and the sort is stable, so equal weights
        // favour the text seen earliest. The list is never empty, because a track starts with one
        // reading and trimming leaves kMaxReadings.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const CANDNUMBER& a, const CANDNUMBER& b) { return a.weight > b.weight; });
        track.number = candidates.front().number;
        track.templateNumber = candidates.front().templateNumber;
        track.zone = candidates.front().zone;
        track.totalWeight = sum;
    }
}

void TrajectoryNumber::removeStale() {
    // A negative limit turns into a huge unsigned number, so -1 in effect switches the frame limit
    // off. With 0, a track not read in the current image is removed.
    const uint64_t frameLimit = static_cast<uint64_t>(static_cast<int64_t>(maxAgeFrames));
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                                [&](const MemoryData& track) {
                                    const NumberData& last = track.readings.back();
                                    // The age is signed, so a clock that was set back gives a
                                    // negative age and does not expire the track. An age equal to
                                    // the limit still stays.
                                    const auto ageMs = static_cast<int64_t>(nowMs - last.timeMs);
                                    return ageMs > maxAgeMs || frameCount - last.frame > frameLimit;
                                }),
                 tracks.end());
}

std::vector<TrajectoryResult> TrajectoryNumber::getResult() const {
    std::vector<TrajectoryResult> results;
    for (const MemoryData& track : tracks) {
        uint64_t weights = 0;
        for (const PointTrajectory& point : track.points) weights += point.weight;
        // A plate observed just once is withheld as unconfirmed; one point of weight 2 or two
        // points of weight 1 are enough.
        if (weights <= 1) continue;
        results.push_back({track.points, track.number, track.templateNumber, track.zone, track.totalWeight, track.id});
    }
    return results;
}

int TrajectoryNumber::createLineIntersection(cv::Point p1, cv::Point p2, cv::Point p3, cv::Point p4) {
    // The new lines replace the old ones even when they are refused. getIntersection then answers
    // 0 rather than -1, since the object exists but holds no points.
    lines = std::make_unique<LineIntersection>(p1, p2, p3, p4);
    switch (lines->getStatus()) {
        case LineIntersection::LINES_STEEP: return OX_TRAJECTORYVERTICALLINES;
        case LineIntersection::LINES_NOT_PARALLEL: return OX_TRAJECTORYNOTPARALLELLINES;
        default: return OX_OK;
    }
}

int TrajectoryNumber::getIntersection(int index, const std::vector<TrajectoryResult>& results) const {
    // The check disappears when NDEBUG is defined, so the caller must keep index within results.
    assert(index >= 0 && static_cast<size_t>(index) < results.size());
    if (!lines) return -1;
    return lines->getSide(results[static_cast<size_t>(index)].points);
}

}  // namespace ORVEX2
