#pragma once

#include <cstdio>
#include <cstdlib>

// A precondition check that stays active in release builds: a broken caller
// contract ends the process with the failed condition, like assert does in
// debug builds, instead of running on into undefined behaviour.
#define ORVEX2_REQUIRE(condition)                                                                    \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                            \
        }                                                                                            \
    } while (false)
