#pragma once

#include <cstddef>
#include <string>

namespace ORVEX2 {

// Largest files of each kind the library reads. The shipped files are far
// smaller (networks under 10 MB, configuration and templates under 100 KB); the
// limits only keep a wrong path (a device, a huge file) from exhausting memory.
constexpr std::size_t kMaxModelFileBytes = 256u << 20;
constexpr std::size_t kMaxConfigFileBytes = 1u << 20;
constexpr std::size_t kMaxTemplateFileBytes = 16u << 20;

// Reads the whole regular file at path into bytes. False, with bytes empty, when
// the file cannot be opened or read, is not a regular file (a directory, a FIFO, a
// device) or holds more than maxBytes. The file is opened non-blocking, so a FIFO
// cannot stall the caller.
bool readWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes);

}  // namespace ORVEX2
