#include "templates/TextForms.h"

#include <cstring>

#include "Orvex2.h"

namespace ORVEX2 {

namespace {

const int kUtf8BufferSize = 256;  // bytes of the buffer a UTF-8 text is built in
const int kUtf8StopLength = 253;  // longer texts stop here: two more bytes still leave the last one zero

}  // namespace

std::string convertNumberString(const std::string& text, int form) {
    if (form == Orvex2_RESULT_NUMBER_UTF8) return toUtf8String(text);
    if (form == Orvex2_RESULT_NUMBER_LATIN) return toLatinString(text);
    if (form != Orvex2_RESULT_NUMBER_FULL) return to1251String(text);
    return toCodeString(text);
}

std::string toCodeString(const std::string& text) {
    std::string out;
    for (char c : text) {
        auto code = symbolCodeMaps::letterToCode.find(c);
        if (code == symbolCodeMaps::letterToCode.end()) {
            out += c;
        } else {
            out += '&';
            out += code->second;
        }
    }
    return out;
}

std::string toUtf8String(const std::string& text) {
    // The result is built in a fixed buffer whose last byte is never written, so
    // it always ends the text; a zero byte in the input ends it earlier.
    char buffer[kUtf8BufferSize];
    std::memset(buffer, 0, sizeof(buffer));
    int length = 0;
    for (char c : text) {
        char next = c;
        auto utf8 = symbolCodeMaps::letterToUtf8.find(c);
        if (utf8 != symbolCodeMaps::letterToUtf8.end()) {
            buffer[length++] = static_cast<char>(utf8->second.first);
            next = static_cast<char>(utf8->second.second);
        }
        buffer[length++] = next;
        if (length > kUtf8StopLength) break;
    }
    return std::string(buffer);
}

std::string to1251String(const std::string& text) {
    std::string out;
    for (char c : text) {
        auto cp1251 = symbolCodeMaps::letterToCp1251.find(c);
        out += cp1251 == symbolCodeMaps::letterToCp1251.end() ? c : static_cast<char>(cp1251->second & 0xFF);
    }
    return out;
}

std::string toLatinString(const std::string& text) {
    std::string out;
    for (char c : text) out += symbolCodeMaps::letterToCp1251.count(c) ? '?' : c;
    return out;
}

}  // namespace ORVEX2
