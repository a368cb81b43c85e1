#pragma once

#include <string>
#include <vector>

#include "Orvex2.h"

namespace ORVEX2 {

// Read the plate and object texts of one image (the form the library writes:
// {"images": [[entry, ...], ...]}) and append every entry of the first image
// array. null, no "images", an empty "images" or an empty first image array
// succeed with nothing appended. On false, entries read before the error stay
// appended.
bool parseNumberResultJSON(const std::string& text, std::vector<NumberResult>& numbers);

// An object entry without "x" (or with x -1000) ends the reading successfully.
// Class and plate index are read from "classid"/"imagenum", the keys the library
// writes, or else from "classId"/"indexNum".
bool parseObjectResultJSON(const std::string& text, std::vector<ObjectResult>& objects);

}  // namespace ORVEX2
