/*
 * Pins down how the tracker turns plate readings into tracks and when it drops them. A plate joins
 * a track through a shared text, or else through edit distance and predicted position, and
 * otherwise opens a new track. The frame helper drives this whole path, while tracks built by hand
 * isolate one step such as findTrack or updateTracks. Later tests send JSON texts through the
 * exported function into the same tracker. A test must call create before it uses the tracker,
 * because the pointer starts out null.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "results/ResultJson.h"
#include "tracking/Orvex2Trajectory.h"

namespace ORVEX2 {

// Drives a tracker with a clock that the test moves by hand, and reaches its
// inner state where the outside view cannot show a rule.
class TrajectoryNumberTest : public ::testing::Test {
protected:
    using TimePoint = std::chrono::system_clock::time_point;

    // The lambda reads now at each call, so changing that member moves the tracker's time. A
    // second create does not rewind now, while frame still counts from start; tests that check
    // point times therefore create their tracker once.
    void create(int maxAgeMs = 100000, int maxAgeFrames = 1000, int useFrames = 0) {
        tracker = std::make_unique<TrajectoryNumber>(640, 480, maxAgeMs, maxAgeFrames, useFrames,
                                                     [this] { return now; });
    }

    // One frame at elapsedMs after the tracker's creation.
    void frame(uint64_t elapsedMs, const std::vector<NumberResult>& plates,
               const std::vector<ObjectResult>& objects = {}) {
        // The clock has to be set before process, which takes the time of the frame from it.
        now = start + std::chrono::milliseconds(elapsedMs);
        tracker->process(plates, objects);
    }

    // The prefixes T and Z tie a template and a zone to their text, so a test can see whether the
    // right ones follow it. An empty list of strings leaves the other lists empty too.
    static NumberResult plate(const std::vector<std::string>& strings, int x, int y = 100, int width = 40) {
        NumberResult number;
        number.rect = cv::Rect(x, y, width, 12);
        number.strings = strings;
        for (const std::string& text : strings) {
            number.templates.push_back("T" + text);
            number.zones.push_back("Z" + text);
            number.confidence.push_back(0.9f);
        }
        return number;
    }

    // indexNum is the position of the linked plate in the list of the same frame.
    static ObjectResult vehicle(int classId, int indexNum) {
        ObjectResult object;
        object.rect = cv::Rect(0, 0, 200, 150);
        object.classId = classId;
        object.indexNum = indexNum;
        return object;
    }

    // Frame and time keep their defaults, so tests on prediction must set the frame counter to
    // suit.
    static NumberData reading(const std::vector<std::string>& strings, int x, uint64_t weight = 1) {
        NumberData data;
        data.number = plate(strings, x);
        data.weight = weight;
        return data;
    }

    // A track made of the given readings, its text the first one's.
    static MemoryData track(const std::vector<NumberData>& readings) {
        // Needs at least one reading, and that reading needs a text, because front() on an empty
        // vector is undefined. Points are built in step with the readings; the id and the velocity
        // keep their defaults.
        MemoryData data;
        data.readings = readings;
        for (const NumberData& r : readings) data.points.push_back({r.number.rect.tl(), r.weight, 0});
        data.number = readings.front().number.strings.front();
        return data;
    }

    // TEST_F bodies are classes derived from this fixture, and friendship is not inherited, so
    // they reach the tracker's inner state through these forwarders. The references let a test
    // plant tracks or set the frame counter.
    std::vector<MemoryData>& tracks() { return tracker->tracks; }
    uint64_t& frameCount() { return tracker->frameCount; }
    int findTrack(const NumberData& r) { return tracker->findTrack(r); }
    float similarityScore(const MemoryData& t, const NumberData& r) { return tracker->similarityScore(t, r); }
    void updateTracks() { tracker->updateTracks(); }

    // start must be declared before now, because members are initialized in order of declaration
    // and now copies it.
    TimePoint start = std::chrono::system_clock::now();
    TimePoint now = start;
    std::unique_ptr<TrajectoryNumber> tracker;
};

TEST_F(TrajectoryNumberTest, PlateSeenOnceMakesOneUnreportedTrack) {
    create();
    frame(0, {plate({"A123BC"}, 100)});
    ASSERT_EQ(tracks().size(), 1u);
    ASSERT_EQ(tracks()[0].points.size(), 1u);
    EXPECT_EQ(tracks()[0].points[0].weight, 1u);
    EXPECT_EQ(tracks()[0].points[0].point, cv::Point(100, 100));
    EXPECT_TRUE(tracker->getResult().empty());
}

TEST_F(TrajectoryNumberTest, RepeatsAtTheSameSpotMergeFromTheSecondReadingOn) {
    create();
    frame(0, {plate({"A123BC"}, 100)});
    frame(40, {plate({"A123BC"}, 101)});
    frame(80, {plate({"A123BC"}, 102)});
    const std::vector<TrajectoryResult> results = tracker->getResult();
    ASSERT_EQ(results.size(), 1u);
    const TrajectoryResult& result = results[0];
    // The reading at 101 stays separate although it almost covers the first. The one at 102 then
    // merges into it, which gives weights 1 and 2.
    ASSERT_EQ(result.points.size(), 2u);
    EXPECT_EQ(result.points[0].point, cv::Point(100, 100));
    EXPECT_EQ(result.points[0].weight, 1u);
    EXPECT_EQ(result.points[1].point, cv::Point(101, 100));  // position of its first observation
    EXPECT_EQ(result.points[1].weight, 2u);
    EXPECT_EQ(result.points[1].time, 80);  // time of its last
    EXPECT_EQ(result.weights, 3u);
    EXPECT_EQ(result.ID, 0u);
    EXPECT_EQ(result.strNumber, "A123BC");
    EXPECT_EQ(result.templateNumber, "TA123BC");
    EXPECT_EQ(result.zone, "ZA123BC");
}

TEST_F(TrajectoryNumberTest, MovedOrRereadPlatesDoNotMerge) {
    create();
    frame(0, {plate({"A123BC"}, 100)});
    frame(40, {plate({"A123BC"}, 110)});
    frame(80, {plate({"A123BC"}, 120)});             // overlap 30 of 40 pixels
    // The shared second text still leads to the same track, but a merge also needs an equal first
    // text, so a fourth point appears.
    frame(120, {plate({"A123BD", "A123BC"}, 120)});  // same spot, other first text
    ASSERT_EQ(tracks().size(), 1u);
    EXPECT_EQ(tracks()[0].points.size(), 4u);
}

TEST_F(TrajectoryNumberTest, EmptyFramesAgeTracksAndCountFrames) {
    // The plate comes in the first frame, so the three empty frames make the track 1, 2 and 3
    // frames old, and only 3 is above the limit. The counter must also advance on frames without
    // plates.
    create(100000, 2);
    frame(0, {plate({"A123BC"}, 100)});
    frame(10, {});
    frame(20, {});
    EXPECT_EQ(tracks().size(), 1u);  // two frames old
    frame(30, {});
    EXPECT_TRUE(tracks().empty());
    EXPECT_EQ(frameCount(), 4u);
}

TEST_F(TrajectoryNumberTest, AgeLimits) {
    struct Case {
        int maxAgeMs;
        int maxAgeFrames;
        int emptyFrames;  // after the frame that opened the track, 40 ms apart
        bool kept;
    };
    // Both limits are exclusive: at 80 ms a track stays, at 120 ms it goes. A frame limit of 0
    // keeps a track through its own frame and drops it in the next empty one. Negative values
    // differ: an age of 0 ms is already above -1, whereas a negative frame limit switches that
    // check off.
    const Case cases[] = {
        {-1, 1000, 0, false},    // negative time limit: gone at the end of its own frame
        {100000, -1, 50, true},  // negative frame limit never removes
        {80, 1000, 2, true},     // 80 ms old: not above the limit
        {80, 1000, 3, false},   {100000, 0, 0, true}, {100000, 0, 1, false},
    };
    for (const Case& c : cases) {
        create(c.maxAgeMs, c.maxAgeFrames);
        frame(0, {plate({"A123BC"}, 100)});
        for (int i = 1; i <= c.emptyFrames; ++i) frame(40 * i, {});
        EXPECT_EQ(tracks().size(), c.kept ? 1u : 0u) << c.maxAgeMs << " " << c.maxAgeFrames << " " << c.emptyFrames;
    }
}

TEST_F(TrajectoryNumberTest, AgeCountsFromTheLastReading) {
    create(100);
    frame(0, {plate({"A123BC"}, 100)});
    frame(90, {plate({"A123BC"}, 150)});
    // The first reading is 180 ms old here, but the last one only 90, which is within the limit of
    // 100. At 191 it is 101 ms old and the track goes.
    frame(180, {});
    EXPECT_EQ(tracks().size(), 1u);
    frame(191, {});
    EXPECT_TRUE(tracks().empty());
}

TEST_F(TrajectoryNumberTest, IdentifiersGrowAndAreNeverReused) {
    // With a frame limit of 0 one empty frame clears the tracks, so the next plate shows whether
    // the identifier restarts. It must be 2, not 0.
    create(100000, 0);
    frame(0, {plate({"AAAA1111"}, 100), plate({"BBBB2222"}, 300)});
    ASSERT_EQ(tracks().size(), 2u);
    EXPECT_EQ(tracks()[0].id, 0u);
    EXPECT_EQ(tracks()[1].id, 1u);
    frame(10, {});
    ASSERT_TRUE(tracks().empty());
    frame(20, {plate({"AAAA1111"}, 100)});
    ASSERT_EQ(tracks().size(), 1u);
    EXPECT_EQ(tracks()[0].id, 2u);
}

TEST_F(TrajectoryNumberTest, AtMostThousandTracks) {
    // Texts "xxxxyyyy" differ from each other by at least four edits, so no
    // reading resembles another track.
    const std::string symbols = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto text = [&](size_t i) {
        return std::string(4, symbols[i / symbols.size()]) + std::string(4, symbols[i % symbols.size()]);
    };
    std::vector<NumberResult> plates;
    // The loop includes kMaxTracks itself and so offers one plate too many. All plates share a
    // position, which does not join them, since a track with one reading has no velocity to
    // predict from.
    for (size_t i = 0; i <= TrajectoryNumber::kMaxTracks; ++i) plates.push_back(plate({text(i)}, 10));
    create();
    frame(0, plates);
    ASSERT_EQ(tracks().size(), TrajectoryNumber::kMaxTracks);
    EXPECT_EQ(tracks().back().id, 999u);
    // At the limit the unknown text(1000) is dropped without using up an identifier, while text(5)
    // still finds its track.
    frame(10, {plate({text(1000)}, 10), plate({text(5)}, 10)});
    ASSERT_EQ(tracks().size(), TrajectoryNumber::kMaxTracks);
    EXPECT_EQ(tracks()[5].readings.size(), 2u);  // a known text still joins
    EXPECT_EQ(tracks().back().id, 999u);
}

TEST_F(TrajectoryNumberTest, TrackKeepsItsThousandMostRecentReadings) {
    create();
    // The plate jumps between two spots, so no reading merges.
    for (uint64_t i = 0; i <= TrajectoryNumber::kMaxReadings; ++i)
        frame(i, {plate({"A123BC"}, i % 2 == 0 ? 100 : 200)});
    ASSERT_EQ(tracks().size(), 1u);
    const MemoryData& kept = tracks()[0];
    // The loop runs 1001 frames at times 0 to 1000. The reading of time 0 is discarded along with
    // its point, and its weight must leave totalWeight too.
    EXPECT_EQ(kept.readings.size(), TrajectoryNumber::kMaxReadings);
    EXPECT_EQ(kept.points.front().time, 1);
    EXPECT_EQ(kept.points.back().time, 1000);
    EXPECT_EQ(kept.totalWeight, TrajectoryNumber::kMaxReadings);
}

TEST_F(TrajectoryNumberTest, SecondCandidateTextJoinsOlderTrackBeforeSimilarity) {
    create();
    frame(0, {plate({"AAAA1111"}, 100), plate({"B222CC"}, 300)});
    // Its first text is one edit from the second track, its second text is the first track's.
    frame(10, {plate({"B222CD", "AAAA1111"}, 300)});
    ASSERT_EQ(tracks().size(), 2u);
    // Shared texts are looked up across the tracks before similarity is tried. Otherwise the
    // second track would win, with 3 for one edit.
    EXPECT_EQ(tracks()[0].readings.size(), 2u);
    EXPECT_EQ(tracks()[1].readings.size(), 1u);
}

TEST_F(TrajectoryNumberTest, SharedTextPassPrefersLargerWeightAndOlderTrackOnTies) {
    struct Case {
        uint64_t olderWeight;
        uint64_t newerWeight;
        int expected;
    };
    // The match sits in the second reading and, for the older track, in that reading's second
    // text. A search of the track's own number or of first texts would miss it.
    for (const Case& c : {Case{3, 2, 0}, Case{3, 3, 0}, Case{2, 3, 1}}) {
        create();
        tracks().push_back(track({reading({"OLD111"}, 0), reading({"XX22", "SHARED"}, 0, c.olderWeight)}));
        tracks().push_back(track({reading({"NEW333"}, 0), reading({"SHARED"}, 0, c.newerWeight)}));
        EXPECT_EQ(findTrack(reading({"ZZZ999", "SHARED"}, 0)), c.expected) << c.olderWeight << "/" << c.newerWeight;
    }
}

TEST_F(TrajectoryNumberTest, SharedTextCountsEveryPairOfEqualTexts) {
    create();
    tracks().push_back(track({reading({"P1", "P2"}, 0, 2)}));  // three equal pairs, weight 2: 6
    tracks().push_back(track({reading({"P1"}, 0, 3)}));        // one equal pair, weight 3: 3
    // By weight alone the second track would win 3 to 2, so the number of equal pairs has to
    // multiply the weight.
    EXPECT_EQ(findTrack(reading({"P1", "P2", "P2"}, 0)), 0);
}

TEST_F(TrajectoryNumberTest, LevenshteinDistance) {
    struct Case {
        const char* a;
        const char* b;
        size_t distance;
    };
    // AB and BA are 2 apart because a swap is not a single edit. The distance counts bytes, so two
    // differing non-ASCII bytes cost 1. Those literals are split because a hex escape would
    // otherwise swallow the digit after it.
    const Case cases[] = {{"", "", 0},
                          {"", "ABC", 3},
                          {"ABC", "", 3},
                          {"ABC", "ABC", 0},
                          {"ABCD", "ABD", 1},
                          {"AB", "BA", 2},
                          {"KITTEN", "SITTING", 3},
                          {"SITTING", "KITTEN", 3},
                          {"\xC0"
                           "1",
                           "\xC1"
                           "1",
                           1}};
    for (const Case& c : cases)
        EXPECT_EQ(TrajectoryNumber::levenshteinDistance(c.a, c.b), c.distance) << c.a << "|" << c.b;
}

TEST_F(TrajectoryNumberTest, EditDistanceBonus) {
    create();
    const MemoryData known = track({reading({"A123BC"}, 0)});
    // The bonus is 4 minus the distance and does not fall below 0: A12XYZ differs in three places
    // and scores 1, A1WXYZ in four and scores 0.
    const std::pair<const char*, float> cases[] = {
        {"A123BC", 4.0f}, {"A123BD", 3.0f}, {"A123XY", 2.0f}, {"A12XYZ", 1.0f}, {"A1WXYZ", 0.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(similarityScore(known, reading({c.first}, 0)), c.second) << c.first;

    tracks().push_back(known);
    // A score of 1 is enough to join, even 500 pixels away, while 0 means no track, even at the
    // same spot.
    EXPECT_EQ(findTrack(reading({"A12XYZ"}, 500)), 0);
    EXPECT_EQ(findTrack(reading({"A1WXYZ"}, 0)), -1);
}

TEST_F(TrajectoryNumberTest, PredictionPerFrame) {
    create(100000, 1000, 1);
    MemoryData moving = track({reading({"A123BC"}, 95), reading({"A123BC"}, 100)});
    moving.hasVelocity = true;
    moving.vx = 5.0;
    moving.vy = 0.0;
    // Two frames have passed since the last reading at x 100, so the prediction is 100 + 2 * 5 =
    // 110.
    frameCount() = 2;  // last reading in frame 0: predicted x 110
    struct Case {
        int x;
        int y;
        float score;
    };
    // Plate width 40: within 10 pixels in both directions gives 4, within 20 gives 1.5.
    const Case cases[] = {{110, 100, 4.0f}, {119, 109, 4.0f}, {100, 100, 1.5f}, {129, 100, 1.5f},
                          {110, 111, 1.5f}, {130, 100, 0.0f}, {110, 120, 0.0f}};
    // XYZ999 shares no place with A123BC, so the score comes from position alone. The bounds are
    // strict: x 100 is exactly 10 away and drops to 1.5, and x 130 is exactly 20 away and scores
    // 0.
    for (const Case& c : cases) {
        NumberData candidate = reading({"XYZ999"}, c.x);
        candidate.number.rect.y = c.y;
        EXPECT_FLOAT_EQ(similarityScore(moving, candidate), c.score) << c.x << "," << c.y;
    }
}

TEST_F(TrajectoryNumberTest, VelocityFromTheLastTwoReadingsFindsTheMovedPlate) {
    // Both units lead to the same place. By frames it is 120 + 2 * 20 = 160, where the empty frame
    // counts; by time it is 120 + 200 * 0.2 = 160. After joining, the velocity is renewed from 120
    // and 160 and keeps its value.
    for (int useFrames : {0, 1}) {
        create(100000, 1000, useFrames);
        frame(0, {plate({"A123BC"}, 100)});
        frame(100, {plate({"A123BC"}, 120)});  // 20 pixels per frame, 0.2 per millisecond
        frame(200, {});
        // A reading with an unrelated text where the plate should be now.
        frame(300, {plate({"XYZ999"}, 160)});
        ASSERT_EQ(tracks().size(), 1u) << useFrames;
        EXPECT_EQ(tracks()[0].readings.size(), 3u);
        EXPECT_DOUBLE_EQ(tracks()[0].vx, useFrames ? 20.0 : 0.2);
    }
}

TEST_F(TrajectoryNumberTest, VelocityOfPositionsAtTheEndsOfTheIntRange) {
    // Plates read back from a text may lie anywhere in the int range.
    create(100000, 1000, 1);
    // The offsets 20 and 40 leave room for the plate's height and width, so its far edges still
    // fit an int. The difference in x is 4294967255, so it has to be taken in a wider type than
    // int.
    frame(0, {plate({"A123BC"}, INT_MIN, INT_MAX - 20)});
    frame(1, {plate({"A123BC"}, INT_MAX - 40, INT_MIN)});
    ASSERT_EQ(tracks().size(), 1u);
    EXPECT_DOUBLE_EQ(tracks()[0].vx, static_cast<double>(INT_MAX) - 40 - INT_MIN);
    EXPECT_DOUBLE_EQ(tracks()[0].vy, static_cast<double>(INT_MIN) - (INT_MAX - 20));
}

TEST_F(TrajectoryNumberTest, VoteCountsOneForAFirstReadingAndFullWeightLater) {
    struct Case {
        std::vector<std::pair<std::string, uint64_t>> readings;
        std::string winner;
    };
    // In the first row YY gets 1 + 1 against 1. In the third, XX gets 1 + 1 while the weight 3 of
    // YY counts as 1. In the fourth, YY gets 1 + 3.
    const Case cases[] = {
        {{{"XX", 1}, {"YY", 1}, {"YY", 1}}, "YY"},
        {{{"XX", 1}, {"YY", 1}}, "XX"},             // tie: the text seen first
        {{{"XX", 1}, {"YY", 3}, {"XX", 1}}, "XX"},  // YY's only reading counts 1
        {{{"XX", 1}, {"YY", 1}, {"YY", 3}}, "YY"},
    };
    for (const Case& c : cases) {
        create();
        std::vector<NumberData> readings;
        // Readings are planted directly because process would merge equal neighbours at one spot.
        for (const auto& r : c.readings) readings.push_back(reading({r.first}, 0, r.second));
        tracks().push_back(track(readings));
        updateTracks();
        EXPECT_EQ(tracks()[0].number, c.winner);
        EXPECT_EQ(tracks()[0].templateNumber, "T" + c.winner);
        EXPECT_EQ(tracks()[0].zone, "Z" + c.winner);
    }
}

TEST_F(TrajectoryNumberTest, ReadingTakesTheFirstVehicleLinkedToItsPlate) {
    create();
    // Two vehicles name plate 0, and the earlier one in the list, class 3, is taken. Plate 2 has
    // none and keeps class -1 with an empty rect.
    frame(0, {plate({"AAAA1111"}, 100), plate({"BBBB2222"}, 300), plate({"CCCC3333"}, 500)},
          {vehicle(2, 1), vehicle(3, 0), vehicle(4, 0)});
    ASSERT_EQ(tracks().size(), 3u);
    EXPECT_EQ(tracks()[0].readings[0].object.classId, 3);
    EXPECT_EQ(tracks()[1].readings[0].object.classId, 2);
    EXPECT_EQ(tracks()[2].readings[0].object.classId, -1);
    EXPECT_EQ(tracks()[2].readings[0].object.rect, cv::Rect());
}

TEST_F(TrajectoryNumberTest, MergedReadingTakesALaterVehicle) {
    create();
    frame(0, {plate({"A123BC"}, 100)});
    // This second reading is the one later frames merge into. It has no vehicle until frame 20
    // supplies class 4, and class 5 must not replace it afterwards.
    frame(10, {plate({"A123BC"}, 150)});
    frame(20, {plate({"A123BC"}, 150)}, {vehicle(4, 0)});
    frame(30, {plate({"A123BC"}, 150)}, {vehicle(5, 0)});
    ASSERT_EQ(tracks()[0].readings.size(), 2u);
    EXPECT_EQ(tracks()[0].readings[1].object.classId, 4);
    EXPECT_EQ(tracks()[0].readings[1].weight, 3u);
}

TEST_F(TrajectoryNumberTest, PlateWithoutTextIsSkippedAndKeepsLaterLinks) {
    create();
    NumberResult noZone = plate({"AAAA1111"}, 100);
    noZone.zones.clear();
    // The link 2 counts positions in the list as passed in, including the two skipped plates.
    // Numbering the accepted plates instead would make BBBB2222 plate 0 and lose its vehicle.
    frame(0, {plate({}, 50), noZone, plate({"BBBB2222"}, 300)}, {vehicle(2, 2)});
    ASSERT_EQ(tracks().size(), 1u);
    EXPECT_EQ(tracks()[0].number, "BBBB2222");
    EXPECT_EQ(tracks()[0].readings[0].object.classId, 2);
}

TEST_F(TrajectoryNumberTest, ReadsTheLibrarysOwnPlateAndObjectTexts) {
    create();
    ObjectResult car = vehicle(2, 1);
    car.rect = cv::Rect(250, 40, 200, 150);
    ObjectResult person = vehicle(1, -1);
    for (int step = 0; step < 3; ++step) {
        // The exported function takes no time, so the clock is moved by hand here. Each step
        // shifts the plates by 50 pixels, more than their height of 12, so the three readings stay
        // apart.
        now = start + std::chrono::milliseconds(40 * step);
        NumberResult first = plate({"AAAA1111"}, 100, 100 + 50 * step);
        NumberResult second = plate({"B222CC", "B222CG"}, 300, 100 + 50 * step);
        // The texts come from the library's own writers, so a change of format on either side
        // shows up here.
        const std::string plates = numberResultJson({{first, second}});
        const std::string objects = objectResultJson({{person, car}});
        ASSERT_EQ(Orvex2TrajectoryProcessJSON(tracker.get(), plates.c_str(), objects.c_str()), 1) << plates << objects;
    }
    ASSERT_EQ(tracks().size(), 2u);
    EXPECT_EQ(tracks()[0].readings.size(), 3u);
    const NumberData& read = tracks()[1].readings[2];
    EXPECT_EQ(read.number.rect, cv::Rect(300, 200, 40, 12));
    EXPECT_EQ(read.number.strings, (std::vector<std::string>{"B222CC", "B222CG"}));
    EXPECT_EQ(read.number.zones, (std::vector<std::string>{"ZB222CC", "ZB222CG"}));
    EXPECT_FLOAT_EQ(read.number.confidence[1], 0.9f);
    EXPECT_EQ(read.object.classId, 2);
    EXPECT_EQ(read.object.rect, car.rect);
    // The person comes first in the list but has link -1, so it must not be attached to plate 0.
    EXPECT_EQ(tracks()[0].readings[0].object.classId, -1);
    EXPECT_EQ(tracker->getResult().size(), 2u);
}

TEST_F(TrajectoryNumberTest, JsonInputEmptyTextsStillProcessAndBadTextsChangeNothing) {
    // The frame limit of 0 makes a wrongly counted frame visible, since one empty frame would
    // remove the track.
    create(100000, 0);
    frame(0, {plate({"A123BC"}, 100)});
    const std::string plates = numberResultJson({{plate({"A123BC"}, 100)}});
    // The second is an object text whose entry lacks the required "y".
    for (const std::pair<const char*, const char*>& bad :
         {std::make_pair("{\"images\":", ""), std::make_pair(plates.c_str(), "{\"images\":[[{\"x\":1}]]}"),
          std::make_pair("[1]", "")}) {
        // In the second pair the plates are valid and only the objects are bad, so both texts must
        // be read before the tracker is touched. The text [1] is valid JSON but lacks the expected
        // structure.
        EXPECT_EQ(Orvex2TrajectoryProcessJSON(tracker.get(), bad.first, bad.second), 0) << bad.first << bad.second;
    }
    EXPECT_EQ(frameCount(), 1u);
    ASSERT_EQ(tracks().size(), 1u);
    EXPECT_EQ(tracks()[0].readings.size(), 1u);

    EXPECT_EQ(Orvex2TrajectoryProcessJSON(tracker.get(), "", ""), 1);
    EXPECT_EQ(frameCount(), 2u);
    EXPECT_TRUE(tracks().empty());  // aged out by the frame limit 0
    // Null pointers behave like empty texts and still count as a frame.
    EXPECT_EQ(Orvex2TrajectoryProcessJSON(tracker.get(), nullptr, nullptr), 1);
    EXPECT_EQ(frameCount(), 3u);
}

TEST_F(TrajectoryNumberTest, JsonPlateWithoutTextIsSkipped) {
    create();
    const char plates[] =
        "{\"images\":[[{\"x\":1,\"y\":2,\"width\":40,\"height\":12,\"strings\":[],\"templates\":[],"
        "\"zones\":[],\"confidence\":[],\"score\":0.5}]]}";
    // A plate with empty lists is valid input: the call succeeds and the frame counts, but no
    // track is opened.
    EXPECT_EQ(Orvex2TrajectoryProcessJSON(tracker.get(), plates, ""), 1);
    EXPECT_TRUE(tracks().empty());
    EXPECT_EQ(frameCount(), 1u);
}

}  // namespace ORVEX2
