#pragma once

#include <string>

#include "Orvex2.h"

namespace ORVEX2 {

// Reads a settings text into setting. Absent keys keep the record's values,
// except "mem" and "expandedResult", which become false; "templateCountries" is
// required; "turnNumber" is never read. On false the record is left unchanged.
bool parseSettingJSON(const std::string& text, Orvex2Setting& setting);

}  // namespace ORVEX2
