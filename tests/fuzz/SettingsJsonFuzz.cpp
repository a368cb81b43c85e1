// libFuzzer target: the settings text reader over random texts. Any crash,
// sanitizer report or exception leaving the reader is a fault, and so is a
// refused text that changed the caller's record.

#include <cstdlib>
#include <tuple>

#include "FuzzText.h"
#include "service/ParseSettingJSON.h"

namespace {

auto fields(const Orvex2Setting& s) {
    return std::tie(s.detectConfThresh, s.minPlateHeight, s.minPlateWidth, s.templateCountries, s.turnNumber,
                    s.memoryNumberFrames, s.memoryNumberRepeat, s.minSymbolsPlate, s.maxSymbolsPlate, s.mem,
                    s.expandedResult, s.typeResultNumberStr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_text::silenceStandardError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Orvex2Setting setting;
    setting.minPlateWidth = 80;
    setting.templateCountries = {"ru"};
    const Orvex2Setting before = setting;
    if (!ORVEX2::parseSettingJSON(fuzz_text::asText(data, size), setting) && fields(setting) != fields(before)) {
        std::abort();
    }
    return 0;
}
