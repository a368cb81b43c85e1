#include <cstdlib>

#include <malloc.h>

#include "Orvex2Server.h"

namespace {

// Blocks from this size up are mapped for themselves and given back when freed.
// glibc raises its own threshold to the size of every large block freed, up to
// 32 MiB; request bodies of megabytes then stay in the arenas of the many
// connection threads after they are freed, and the memory of a burst of large
// uploads is kept for good.
const int mappedBlockBytes = 256 << 10;

}  // namespace

int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, mappedBlockBytes);
    if (argc == 2) return runServer(argv[1]) ? EXIT_SUCCESS : EXIT_FAILURE;
    if (argc > 2) printHelp();
    return EXIT_SUCCESS;
}
