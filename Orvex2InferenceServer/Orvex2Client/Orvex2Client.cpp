#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <httplib.h>

namespace {

void printHelp() {
    std::cout << "Orvex2Client - client for Orvex2 Inference Server\n"
              << "Run:\n"
              << " -p   - port of server: Orvex2Client.exe -p <port>\n";
}

// Decimal conversion that skips leading blanks, takes an optional sign and
// stops at the first non-digit. False when there is no digit at all or the
// value does not fit an int.
bool parsePort(const char* text, int& port) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    port = static_cast<int>(value);
    return true;
}

// The bytes of "image2.jpg"; none when it cannot be read (a directory opens but
// does not read).
std::string readImageFile() {
    std::ifstream file("image2.jpg", std::ios::binary);
    try {
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return std::string();
    }
}

// Posts "image2.jpg" of the current directory to the server for ever and
// prints every answer.
[[noreturn]] void runClient(int port) {
    httplib::Client client("localhost", port);
    const httplib::MultipartFormDataItems form = {{"image", readImageFile(), "image", "application/octet-stream"}};
    for (;;) {
        auto answer = client.Post("/ImageInference", form);
        if (answer) {
            std::cout << answer->status << "\n"
                      << answer->get_header_value("Content-Type") << "\n"
                      << answer->body << std::endl;
        } else {
            std::cout << "error code: " << answer.error() << std::endl;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    if (argc == 3 && std::string(argv[1]) == "-p" && parsePort(argv[2], port)) runClient(port);
    printHelp();
    return 0;
}
