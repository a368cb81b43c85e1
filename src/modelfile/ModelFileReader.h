#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ORVEX2 {

// Reads a scrambled model file whole and unscrambles it. Returns the network twice,
// as model text and as weight bytes (the same bytes); a file that cannot be read
// gives an empty text and no bytes. The reader reports nothing itself.
std::pair<std::string, std::vector<uint8_t>> readModelFile(std::string path, std::string modelKey);

// The byte transform of model files: scramble turns a network into a model file,
// unscramble turns it back. Both keep the length.
void scrambleModelBytes(std::vector<uint8_t>& bytes, const std::string& modelKey);
void unscrambleModelBytes(std::vector<uint8_t>& bytes, const std::string& modelKey);

}  // namespace ORVEX2
