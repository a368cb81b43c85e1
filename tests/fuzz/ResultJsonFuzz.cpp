// libFuzzer target: the plate and object result readers and the tracker's JSON
// process function over random texts. The input holds the plate text, a zero
// byte and the object text. The tracker takes the pair in three frames, so
// that tracks form, and writes its trajectories as JSON. Any crash, sanitizer
// report or exception leaving the library is a fault.

#include <vector>

#include "FuzzText.h"
#include "Orvex2.h"
#include "service/ParseResultJSON.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_text::silenceStandardError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz_text::asText(data, size);
    const size_t split = input.find('\0');
    const std::string plates = input.substr(0, split);
    const std::string objects = split == std::string::npos ? std::string() : input.substr(split + 1);

    std::vector<NumberResult> numbers;
    ORVEX2::parseNumberResultJSON(plates, numbers);
    std::vector<ObjectResult> objectResults;
    ORVEX2::parseObjectResultJSON(objects, objectResults);

    Orvex2TrajectoryObject tracker = Orvex2Trajectory(1920, 1080, 60000, 10, 1);
    for (int frame = 0; frame < 3; ++frame) {
        Orvex2TrajectoryProcessJSON(tracker, plates.c_str(), objects.c_str());
    }
    std::vector<char> buffer(1 << 16);
    Orvex2TrajectoryGetResultJSON(tracker, buffer.data(), static_cast<int>(buffer.size()));
    Orvex2TrajectoryRelease(tracker);
    return 0;
}
