#pragma once

#include <string>

#include <httplib.h>

// Header lines "name: value\n" in the order of the header map.
std::string dump_headers(const httplib::Headers& headers);

// One request-log block: request line, query, request headers, status line,
// answer headers and answer body.
std::string log(const httplib::Request& req, const httplib::Response& res);
