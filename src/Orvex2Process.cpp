#include "Orvex2.hpp"

#include "TextForms.h"

namespace ORVEX2 {

int Orvex2::process(std::vector<cv::Mat> images) {
    results.clear();
    addResults.clear();
    if (images.empty()) return OX_NOIMAGES;
    for (const cv::Mat& image : images)
        if (image.depth() != CV_8U || image.channels() != 3) return OX_IMAGENOT8U;

    // Recognition stages (detection, plate cutting, symbol detection and
    // classification, text building, length filter and vehicle links) go here.

    if (settings.mem) addMemoryFrame(results);
    convertResultTexts();
    return OX_OK;
}

void Orvex2::convertResultTexts() {
    for (std::vector<NumberResult>& image : results)
        for (NumberResult& plate : image)
            for (std::string& text : plate.strings) text = convertNumberString(text, settings.typeResultNumberStr);
}

}  // namespace ORVEX2
