/*
 * Builds the messages of the library's exceptions: fixed texts, a formatted result code, and a
 * file-open message naming the path.
 */
#include "exceptions.h"

#include <cstdio>
#include <utility>

Exception::Exception(std::string message) : FMessage(std::move(message)) {}
Exception::~Exception() = default;

EAbort::EAbort() : Exception("Operation aborted") {}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}

static std::string ComErrorText(int32_t code) {
    char text[64];
    // The code is reinterpreted as unsigned, so a negative result code prints as eight hex digits.
    std::snprintf(text, sizeof text, "COM error 0x%08X", static_cast<uint32_t>(code));
    return text;
}

EComError::EComError(int32_t errorCode) : Exception(ComErrorText(errorCode)), FErrorCode(errorCode) {}

EFOpenError::EFOpenError(const std::string& fullPath, const std::string& systemText)
    : EStreamError("Cannot open file \"" + fullPath + "\". " + systemText) {}
