// Exported functions that write a library object's results as JSON text into
// the caller's buffer.
#include "Orvex2.h"
#include "Orvex2.hpp"
#include "results/ResultJson.h"

namespace {

// The handle must point to a live ORVEX2::Orvex2. It is dereferenced at once, so the exported
// functions rule out null first.
const ORVEX2::Orvex2& libraryObject(Orvex2Object handle) { return *static_cast<ORVEX2::Orvex2*>(handle); }

}  // namespace

// An object without results yields an empty text: the buffer then holds just the terminator and
// the call returns OX_OK.
int orvx2GetResultJSON(Orvex2Object handle, char* buffer, int size) {
    if (handle == nullptr) return ORVEX2::OX_OBJECTNULL;
    return ORVEX2::copyJsonToBuffer(ORVEX2::numberResultJson(libraryObject(handle).getResults()), buffer, size);
}

int orvx2GetAddResultJSON(Orvex2Object handle, char* buffer, int size) {
    if (handle == nullptr) return ORVEX2::OX_OBJECTNULL;
    return ORVEX2::copyJsonToBuffer(ORVEX2::objectResultJson(libraryObject(handle).getAddResults()), buffer, size);
}

// process adds frames to this memory only while settings.mem is on, and before convertResultTexts
// runs.
int orvx2GetResultMemJSON(Orvex2Object handle, char* buffer, int size) {
    if (handle == nullptr) return ORVEX2::OX_OBJECTNULL;
    return ORVEX2::copyJsonToBuffer(ORVEX2::numberResultMemJson(libraryObject(handle).getResultMem()), buffer, size);
}
