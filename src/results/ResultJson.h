#pragma once

#include <string>
#include <vector>

#include "Orvex2.h"

namespace ORVEX2 {

// JSON texts of the library's results, built by plain concatenation in a fixed
// key order: no white space, integers in decimal, floats as "%f" writes them,
// strings between quotes with quotes, backslashes and control characters
// escaped and every other byte as it is. An empty result list gives an empty
// text.

// {"images":[[plate,...],...]}
std::string numberResultJson(const std::vector<std::vector<NumberResult>>& images);
// {"images":[[object,...],...]}
std::string objectResultJson(const std::vector<std::vector<ObjectResult>>& images);
// {"numbers":[[entry,...],...]}
std::string numberResultMemJson(const std::vector<std::vector<NumberResultMem>>& images);
// {"trajectories":[trajectory,...]}
std::string trajectoryResultJson(const std::vector<TrajectoryResult>& trajectories);

// Copies the text and its terminating zero byte to the caller's buffer when it
// has room for both: OX_OK; otherwise OX_OUTJSONBUFFERSMALL and the buffer is
// not touched. A null buffer has room for nothing, whatever the size.
int copyJsonToBuffer(const std::string& text, char* buffer, int size);

}  // namespace ORVEX2
