/*
 * Copies a fixed version text, terminator included, into the caller's buffer.
 */
#include <cstring>

#include "Orvex2.h"

namespace {
const char kVersionText[] = "2.6.0.0.CPU";
}

int Orvex2Version(char* buffer, int size) {
    // Eleven characters and the terminator need a size of 12.
    if (buffer == nullptr || size < static_cast<int>(sizeof(kVersionText))) return 0;
    std::memcpy(buffer, kVersionText, sizeof(kVersionText));
    return 1;
}
