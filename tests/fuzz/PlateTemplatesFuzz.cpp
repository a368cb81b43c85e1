// libFuzzer target: the plate-template reader over random template texts, then
// the look-ups a recognition makes in the store it built. Any crash, sanitizer
// report or exception leaving the store is a fault, and so is a stored
// template that the store's own rules refuse.

#include <cstdlib>

#include "FuzzText.h"
#include "templates/PlateTemplates.h"

using namespace ORVEX2;

namespace {

const int kMaxTemplateLines = 3;

bool isSound(const PLATETEMPLATE& t) {
    const size_t lines = static_cast<size_t>(t.lines);
    return t.lines >= 1 && t.lines <= kMaxTemplateLines && t.structLines.size() == lines &&
           t.mandatoryLines.size() == lines && t.heightLines.size() == lines && t.alignmentLines.size() == lines &&
           !t.heights.empty() && t.alphabetIndex >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_text::silenceStandardError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PlateTemplates store(templatesFromText, fuzz_text::asText(data, size));
    for (const auto& zoneTemplates : store.getTemplates()) {
        for (const PLATETEMPLATE& t : zoneTemplates) {
            if (!isSound(t) || static_cast<size_t>(t.alphabetIndex) >= store.getAlphabetLetters().size()) std::abort();
        }
    }
    const std::vector<std::string>& zones = store.getZones();
    for (int lines = 1; lines <= 2; ++lines) {
        for (int inverted = 0; inverted <= 1; ++inverted) {
            for (const auto& [zone, name] : store.getNameTemplates(zones, lines, inverted)) {
                store.getCountryForTemplate(zones, name, lines, inverted);
            }
        }
    }
    return 0;
}
