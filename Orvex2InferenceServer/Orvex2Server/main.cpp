#include "Orvex2Server.h"

int main(int argc, char** argv) {
    if (argc == 2) runServer(argv[1]);
    if (argc > 2) printHelp();
    return 0;
}
