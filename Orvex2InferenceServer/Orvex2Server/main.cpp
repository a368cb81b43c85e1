#include <cstdlib>

#include "Orvex2Server.h"

int main(int argc, char** argv) {
    if (argc == 2) return runServer(argv[1]) ? EXIT_SUCCESS : EXIT_FAILURE;
    if (argc > 2) printHelp();
    return EXIT_SUCCESS;
}
