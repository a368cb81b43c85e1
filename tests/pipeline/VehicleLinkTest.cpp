/*
 * Checks how a plate is assigned to one of the detected objects around it. Each test builds
 * objects, passes them with a plate and its index to linkToVehicle, and reads the link back from
 * indexNum, where -1 means none. The calls change the objects in place, so earlier links influence
 * later ones.
 */
#include <gtest/gtest.h>

#include "Orvex2.hpp"

using ORVEX2::Orvex2;

namespace {

NumberResult plateAt(int x, int y, int w, int h) {
    NumberResult plate;
    plate.rect = cv::Rect(x, y, w, h);
    return plate;
}

ObjectResult object(int classId, int x, int y, int w, int h) {
    ObjectResult o;
    o.rect = cv::Rect(x, y, w, h);
    o.classId = classId;
    return o;
}

}  // namespace

// The plate's centre is (150, 100), the same as the truck's; the car's is (200, 100), 50 pixels
// away.
TEST(VehicleLink, PicksTheVehicleInWhichThePlateIsMostNearlyCentred) {
    // The plate is centred in the truck (listed second) and off-centre in the car.
    std::vector<ObjectResult> objects = {object(2, 0, 0, 400, 200), object(5, 50, 50, 200, 100)};
    Orvex2::linkToVehicle(plateAt(100, 80, 100, 40), 0, objects);
    EXPECT_EQ(objects[0].indexNum, -1);
    EXPECT_EQ(objects[1].indexNum, 0);
}

TEST(VehicleLink, FirstOfEqualDistancesWins) {
    std::vector<ObjectResult> objects = {object(4, 50, 50, 200, 100), object(3, 50, 50, 200, 100)};
    Orvex2::linkToVehicle(plateAt(100, 80, 100, 40), 3, objects);
    EXPECT_EQ(objects[0].indexNum, 3);
    EXPECT_EQ(objects[1].indexNum, -1);
}

// The person's box encloses the plate completely, so only its class can rule it out.
TEST(VehicleLink, PersonsAndVehiclesThePlateSticksOutOfGetNothing) {
    std::vector<ObjectResult> objects = {object(1, 0, 0, 400, 200),      // person holding the plate
                                         object(2, 101, 80, 200, 100)};  // plate one pixel outside
    Orvex2::linkToVehicle(plateAt(100, 80, 100, 40), 0, objects);
    EXPECT_EQ(objects[0].indexNum, -1);
    EXPECT_EQ(objects[1].indexNum, -1);
}

TEST(VehicleLink, SecondPlateInALinkedCarGoesOnlyToAnotherVehicle) {
    std::vector<ObjectResult> objects = {object(2, 0, 0, 400, 200)};
    Orvex2::linkToVehicle(plateAt(100, 80, 100, 40), 0, objects);
    Orvex2::linkToVehicle(plateAt(150, 90, 100, 40), 1, objects);
    EXPECT_EQ(objects[0].indexNum, 0);

    // The new box is centred on the second plate at (200, 110) and encloses it, while the car
    // keeps index 0.
    objects.push_back(object(5, 100, 50, 200, 120));
    Orvex2::linkToVehicle(plateAt(150, 90, 100, 40), 1, objects);
    EXPECT_EQ(objects[0].indexNum, 0);
    EXPECT_EQ(objects[1].indexNum, 1);
}
