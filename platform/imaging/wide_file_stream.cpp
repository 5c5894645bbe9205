/*
 * Opens the named file for shared reading and hands its handle to the handle stream, raising
 * EFOpenError with the full path when the open fails.
 */
#include "wide_file_stream.h"

#include <cerrno>

#include "platform/framework/exceptions.h"
#include "platform/os/file_io.h"

namespace {

int OpenOrRaise(const std::string& fileName, uint16_t mode) {
    int error = 0;
    int handle = -1;
    // Any other mode fails with EINVAL without touching the file.
    if (mode == kFileOpenReadShareDenyWrite) handle = os::OpenReadShared(fileName, error);
    else error = EINVAL;  // no other open mode is used on this platform
    if (handle < 0) throw EFOpenError(os::FullPath(fileName), os::ErrorText(error));
    return handle;
}

}  // namespace

TIVWideFileStream::TIVWideFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(OpenOrRaise(fileName, mode)), FFileName(fileName) {}
