#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <httplib.h>

// Largest request body taken in, counted after a compressed body is inflated.
const size_t maxRequestBodyBytes = 8u << 20;

// Stands before every route handler of the server. It reads the body itself,
// so that the size limit holds for what the body becomes: the HTTP library
// checks only a declared Content-Length and inflates a gzip or deflate body, or
// takes a chunked one, without any limit. A body beyond the limit is answered
// 413, a body that cannot be read 400, and the connection is closed after
// either, as the rest of the body is left unread. A request carrying an Origin
// other than the server's own, which is what a web page in a browser on this
// machine sends, is answered 403; requests without Origin (programs such as
// Orvex2Client) are served.
class RequestGuard {
public:
    explicit RequestGuard(int port);

    // `handler` behind the checks, as a route handler that reads the body.
    httplib::Server::HandlerWithContentReader guarded(httplib::Server::Handler handler) const;

    bool fromOwnOrigin(const httplib::Request& req) const;

private:
    std::vector<std::string> ownOrigins_;
};
