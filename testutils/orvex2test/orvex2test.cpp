// orvex2test: runs the library from the command line over single images, image
// directories and videos, and times recognitions with one or several objects.
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "Modes.h"

namespace {

// Picks a test mode from the command line and runs it. A table pairs each switch with an argument
// count and a lambda that hands the arguments on to a mode function; main runs the first entry
// whose switch and count both fit, then stops. A call without a switch prints the help, and one
// that fits no entry prints an error line first. The help text is separate from the table, so a
// new mode has to be entered in both.
void printHelp() {
    std::cout << "orvex2test - test util for Orvex2\n"
              << "Modes:\n"
              << " -i    - one image test: orvex2test -i <path config> <path to image> [-w]\n"
              << " -i2   - one image test with objects and extended result: orvex2test -i2 <path config> <path "
                 "to image> [-w]\n"
              << " -v    - video test: orvex2test -v <path config> <path to video> \n"
              << " -vI2    - video test: orvex2test -vI2 <path to video> \n"
              << " -vt   - video trajectory test: orvex2test -vt <path config> <path to video> \n"
              << " -p1   - performance 1 batch test: orvex2test -p1 <path config>\n"
              << " -p1inf- performance 1 batch test 100000 cicles: orvex2test -p1inf <path config>\n"
              << " -p1o  - performance 1 batch test with object parallel: orvex2test -p1o <path config>\n"
              << " -p4   - performance 4 batch test: orvex2test -p4 <path config>\n"
              << " -p4o  - performance 4 batch test with object parallel: orvex2test -p4o <path config>\n"
              << " -d    - directory of images test: orvex2test -d <path config> <path to directory> <path to "
                 "output directory>\n";
}

// One row of the command table: the switch, the argument count with the switch,
// and the mode it runs on the arguments after the switch.
struct Command {
    const char* name;
    // The lambdas index their arguments without a bounds check, so this count is what protects
    // them: -d reads a[0] to a[2] and therefore needs 4.
    int count;
    std::function<void(const std::vector<std::string>&)> run;
};

// The table is static, so it is built on the first call and the returned reference stays valid.
const std::vector<Command>& commands() {
    typedef const std::vector<std::string>& Args;
    static const std::vector<Command> table = {
        {"-i", 3, [](Args a) { test1Image(a[0], a[1]); }},
        {"-i2", 3, [](Args a) { test1ImageFull(a[0], a[1]); }},
        {"-v", 3, [](Args a) { videoTest(a[0], a[1]); }},
        {"-vI2", 2, [](Args a) { videoTestInit2(a[0]); }},
        {"-vt", 3, [](Args a) { videoTestTraj(a[0], a[1]); }},
        {"-p1", 2, [](Args a) { performanceTest1Image(a[0], 10, 100); }},
        {"-p1inf", 2, [](Args a) { performanceTest1Image(a[0], 100000, 100); }},
        {"-p1o", 2, [](Args a) { performanceTest1ImageP(a[0], 10, 25); }},
        {"-p4", 2, [](Args a) { performanceTest4Images(a[0], 4, 10, 100); }},
        {"-p4o", 2, [](Args a) { performanceTest4ImagesP(a[0], 4, 10, 25); }},
        {"-d", 4, [](Args a) { testDir(a[0], a[1], a[2]); }},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printHelp();
        return 0;
    }
    // Relies on the argc check above: argv + 2 may not pass argv + argc. A switch alone gives an
    // empty list.
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& command : commands()) {
        // argc - 1 leaves out the program name: "-i cfg img" has argc 4 and fits count 3.
        // Converting argv[1] to std::string compares characters instead of pointers.
        if (command.name == std::string(argv[1]) && command.count == argc - 1) {
            command.run(args);
            return 0;
        }
    }
    std::cout << "Wrong arguments!!!\n\n";
    printHelp();
    return 0;
}
