#include "RequestGuard.h"

#include <algorithm>

namespace {

const int statusForbidden = 403;
const int statusTooLarge = 413;
const int statusBadRequest = 400;

enum class BodyRead { complete, tooLarge, broken };

// Reads the body into `req` as the HTTP library would (the parts of a
// multipart form into `files`, any other body into `body`), refusing it once
// more than maxRequestBodyBytes have come in.
BodyRead readBody(httplib::Request& req, const httplib::ContentReader& reader) {
    size_t total = 0;
    auto fits = [&total](size_t count) {
        total += count;
        return total <= maxRequestBodyBytes;
    };
    bool read = false;
    if (req.is_multipart_form_data()) {
        httplib::MultipartFormDataMap::iterator part;
        read = reader(
            [&](const httplib::MultipartFormData& header) {
                part = req.files.emplace(header.name, header);
                return true;
            },
            [&](const char* data, size_t count) {
                if (!fits(count)) return false;
                part->second.content.append(data, count);
                return true;
            });
    } else {
        read = reader([&](const char* data, size_t count) {
            if (!fits(count)) return false;
            req.body.append(data, count);
            return true;
        });
    }
    if (read) return BodyRead::complete;
    return total > maxRequestBodyBytes ? BodyRead::tooLarge : BodyRead::broken;
}

void refuseBody(BodyRead read, httplib::Response& res) {
    // The HTTP library has already set 413 for a declared length beyond the
    // limit, and 400 for anything it could not read.
    if (read == BodyRead::tooLarge) res.status = statusTooLarge;
    if (res.status == -1) res.status = statusBadRequest;
    res.set_header("Connection", "close");
}

}  // namespace

RequestGuard::RequestGuard(int port) {
    const std::string suffix = port == 80 ? "" : ":" + std::to_string(port);
    for (const char* host : {"localhost", "127.0.0.1", "[::1]"})
        ownOrigins_.push_back(std::string("http://") + host + suffix);
}

bool RequestGuard::fromOwnOrigin(const httplib::Request& req) const {
    if (!req.has_header("Origin")) return true;
    const std::string origin = req.get_header_value("Origin");
    return std::find(ownOrigins_.begin(), ownOrigins_.end(), origin) != ownOrigins_.end();
}

httplib::Server::HandlerWithContentReader RequestGuard::guarded(httplib::Server::Handler handler) const {
    return [this, handler](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        httplib::Request whole = req;
        const BodyRead read = readBody(whole, reader);
        if (read != BodyRead::complete) {
            refuseBody(read, res);
        } else if (!fromOwnOrigin(whole)) {
            res.status = statusForbidden;
        } else {
            handler(whole, res);
        }
    };
}
