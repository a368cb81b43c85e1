// orvex2modelfile: turns an ONNX network into a model file of the library and back,
// with the same keys and byte transform as the library's model-file reader.
//
//   orvex2modelfile scramble   <network.onnx> <model file>
//   orvex2modelfile unscramble <model file> <network.onnx>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "modelfile/ModelFileReader.h"
#include "modelfile/ModelKey.h"

namespace {

int usage() {
    std::cerr << "usage: orvex2modelfile scramble|unscramble <input file> <output file>" << std::endl;
    return 2;
}

bool readWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return usage();
    }
    const std::string mode = argv[1];
    if (mode != "scramble" && mode != "unscramble") {
        return usage();
    }
    std::vector<uint8_t> bytes;
    if (!readWhole(argv[2], bytes)) {
        std::cerr << "cannot read " << argv[2] << std::endl;
        return 1;
    }
    if (mode == "scramble") {
        ORVEX2::scrambleModelBytes(bytes, ORVEX2::modelKeyWorkingValue);
    } else {
        ORVEX2::unscrambleModelBytes(bytes, ORVEX2::modelKeyWorkingValue);
    }
    if (!writeWhole(argv[3], bytes)) {
        std::cerr << "cannot write " << argv[3] << std::endl;
        return 1;
    }
    return 0;
}
