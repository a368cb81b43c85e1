#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "modelfile/ModelFileReader.h"
#include "modelfile/ModelKey.h"

namespace orvex2test {

// Writes the bytes of an ONNX network to path as a model file, scrambled as the
// library reads it.
inline void writeModelFile(const std::string& path, const std::string& network) {
    std::vector<uint8_t> bytes(network.begin(), network.end());
    ORVEX2::scrambleModelBytes(bytes, ORVEX2::modelKeyWorkingValue);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orvex2test
