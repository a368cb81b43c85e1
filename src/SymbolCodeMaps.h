#pragma once

#include <map>
#include <string>
#include <utility>

namespace ORVEX2 {

// Inside the library the two Cyrillic plate letters without a Latin look-alike
// are carried as placeholders: "a" for U+0411 and "b" for U+0413. These tables
// translate between the placeholders and their code points and output bytes.
// Each source unit that includes this header holds its own read-only copy.
namespace {
const std::map<std::string, char> codeToLetter = {{"0411", 'a'}, {"0413", 'b'}};
const std::map<char, std::string> letterToCode = {{'a', "0411"}, {'b', "0413"}};
const std::map<char, int> letterToCp1251 = {{'a', 0xC1}, {'b', 0xC3}};
const std::map<char, std::pair<int, int>> letterToUtf8 = {{'a', {0xD0, 0x91}}, {'b', {0xD0, 0x93}}};
}  // namespace

}  // namespace ORVEX2
