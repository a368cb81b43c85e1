// Reads one image with the installed library and prints the preferred text of
// each plate found, one a line.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Orvex2.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: outside_program <library configuration> <image> <country>\n";
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that can't be opened gives an empty vector, which goes on to
    // orvx2AddImage.
    const std::vector<unsigned char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int code = -1;
    Orvex2Object object = Orvex2Init(argv[1], &code);
    if (object == nullptr) {
        std::cerr << "Orvex2Init failed with " << code << "\n";
        return 1;
    }
    Orvex2Setting setting;
    setting.templateCountries = {argv[3]};
    Orvex2Settings(object, setting);
    code = orvx2AddImage(object, image.data(), image.size());
    // Each step runs only if the one before gave 0, so code keeps the first failure for the
    // message and the exit status.
    if (code == 0) code = orvx2inference(object);
    if (code == 0)
        for (const std::vector<NumberResult>& plates : orvx2GetResult(object))
            for (const NumberResult& plate : plates)
                if (!plate.strings.empty()) std::cout << plate.strings.front() << "\n";
    // Released after the results are printed and on the failure path too; from here on only code
    // is used.
    Orvex2Release(&object);
    if (code != 0) std::cerr << "recognition failed with " << code << "\n";
    return code == 0 ? 0 : 1;
}
