#include "service/FileReading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ORVEX2 {

namespace {

// Closes the descriptor on every return path.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads until end of file or until more than maxBytes were read.
bool readAll(int fd, std::string& bytes, std::size_t maxBytes) {
    constexpr std::size_t kChunkBytes = 1u << 16;
    char chunk[kChunkBytes];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) return false;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace

bool readWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return false;
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (static_cast<unsigned long long>(status.st_size) > maxBytes) return false;
    // The size is checked again while reading: the file may grow after fstat.
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    if (!readAll(file.fd, bytes, maxBytes)) {
        bytes.clear();
        return false;
    }
    return true;
}

}  // namespace ORVEX2
