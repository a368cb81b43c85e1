#pragma once

#include <fstream>
#include <string>

namespace ORVEX2 {

// The number of threads of this process, from /proc/self/status; -1 when unknown.
inline int processThreads() {
    std::ifstream status("/proc/self/status");
    const std::string key = "Threads:";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, key.size(), key) == 0) {
            return std::stoi(line.substr(key.size()));
        }
    }
    return -1;
}

}  // namespace ORVEX2
