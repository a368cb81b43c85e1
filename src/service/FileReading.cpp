#include "service/FileReading.h"

#include <fstream>
#include <iterator>

namespace ORVEX2 {

bool readWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    try {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // the stream buffer raises this itself when the read fails, whatever the
        // stream's exception mask
        bytes.clear();
        return false;
    }
    return true;
}

}  // namespace ORVEX2
