// The imaging layer's file stream: keeps the name it was opened with.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/streams.h"

// Mode 32: read access, others may read but not write, the file must exist.
constexpr uint16_t kFileOpenReadShareDenyWrite = 32;

class TIVWideFileStream : public THandleStream {
public:
    // Raises EFOpenError with the full path and the system's error text when the file cannot be
    // opened (missing, a directory, unreadable, or held under an exclusive lock by another process).
    TIVWideFileStream(const std::string& fileName, uint16_t mode);
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};
