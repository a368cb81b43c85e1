/*
 * Reads a file as raw bytes through the stream's buffer, so line ends and zero bytes arrive in the
 * text unchanged.
 */
#include "service/FileText.h"

#include <fstream>
#include <ios>
#include <iterator>

namespace ORVEX2 {

bool readFileText(const std::string& path, std::string& text) {
    text.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return false;
    // A failed read surfaces as an exception from the stream buffer, not as a short text.
    try {
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        text.clear();
        return false;
    }
    return true;
}

}  // namespace ORVEX2
