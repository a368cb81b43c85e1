#pragma once

#include <string>

// Path of a scrambled test network in the build tree (see make_test_networks.py).
inline std::string testNetwork(const std::string& name) {
    return std::string(ORVEX2_TEST_NETWORK_DIR) + "/" + name + ".model";
}
