#pragma once

#include <map>
#include <string>
#include <utility>

namespace ORVEX2 {

// Inside the library the two Cyrillic plate letters without a Latin look-alike,
// U+0411 and U+0413, are carried as the placeholders 'a' and 'b'. These tables
// translate between the placeholders and their external forms; they are built
// once when the library is loaded and only read afterwards.
namespace symbolCodeMaps {

// Four hexadecimal code-point digits (as written in the template file) -> placeholder.
inline const std::map<std::string, char> codeToLetter{{"0411", 'a'}, {"0413", 'b'}};

// Placeholder -> four hexadecimal code-point digits.
inline const std::map<char, std::string> letterToCode{{'a', "0411"}, {'b', "0413"}};

// Placeholder -> Windows-1251 byte.
inline const std::map<char, int> letterToCp1251{{'a', 0xC1}, {'b', 0xC3}};

// Placeholder -> its two UTF-8 bytes, in order.
inline const std::map<char, std::pair<int, int>> letterToUtf8{{'a', {0xD0, 0x91}}, {'b', {0xD0, 0x93}}};

}  // namespace symbolCodeMaps
}  // namespace ORVEX2
