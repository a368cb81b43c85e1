#pragma once

#include <string>

#include "service/DataConfig.h"

namespace ORVEX2 {

// Reads the library configuration file. Never fails outward: a file that cannot
// be opened, does not parse, has a "versionconfig" other than 2 or a key of the
// wrong type gives the default record with loaded false.
DataConfig loadDataConfig(const std::string& path);

// The same reading over the text of a configuration file.
DataConfig readDataConfigText(const std::string& text);

}  // namespace ORVEX2
