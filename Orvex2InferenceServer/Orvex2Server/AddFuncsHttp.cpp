/*
 * Renders one HTTP exchange as a block of log text: log puts the pieces in order, and the query
 * and header helpers build theirs through the bounded format.
 */
#include "AddFuncsHttp.h"

#include <cstdarg>
#include <cstdio>

namespace {

// printf-style formatting into a fixed 8192-byte buffer: longer pieces are cut.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* fmt, ...) {
    char buf[8192];
    va_list args;
    va_start(args, fmt);
    const int written = std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    // A negative count means formatting failed, so the buffer is not used.
    return written < 0 ? std::string() : std::string(buf);
}

std::string dumpQuery(const httplib::Params& params) {
    std::string query;
    for (auto it = params.begin(); it != params.end(); ++it) {
        // Parameters a=1 and b=2 give "?a=1&b=2".
        const char separator = it == params.begin() ? '?' : '&';
        query += format("%c%s=%s", separator, it->first.c_str(), it->second.c_str());
    }
    return format("%s\n", query.c_str());
}

}  // namespace

std::string dump_headers(const httplib::Headers& headers) {
    std::string text;
    for (const auto& header : headers) text += format("%s: %s\n", header.first.c_str(), header.second.c_str());
    return text;
}

std::string log(const httplib::Request& req, const httplib::Response& res) {
    std::string text = "================================\n";
    // No newline here: dumpQuery ends the request line, even without parameters.
    text += format("%s %s %s", req.method.c_str(), req.version.c_str(), req.path.c_str());
    text += dumpQuery(req.params);
    text += dump_headers(req.headers);
    text += "--------------------------------\n";
    text += format("%d %s\n", res.status, res.version.c_str());
    text += dump_headers(res.headers);
    text += "\n";
    // Appended directly, so the body escapes format's length limit and keeps any zero bytes.
    if (!res.body.empty()) text += res.body;
    text += "\n";
    return text;
}
