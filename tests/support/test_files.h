// File-system situations the tests set up, on each system in its own terms: fresh directories,
// another holder of a file (an exclusive lock on Linux, a handle open for writing that shares
// nothing on Windows), pipes named like pictures, and the system's error texts.
#pragma once

#include <memory>
#include <string>

namespace testfs {

// A new, empty directory under the system's temporary directory, named after stem.
std::string MakeTemporaryDirectory(const std::string& stem);

// Holds the file the way a process writing it would, until the returned object is released;
// null when the file could not be held.
std::shared_ptr<void> HoldForWriting(const std::string& path);

// True while some holder keeps others from holding the file for writing (a stream reading it).
bool HeldByAnother(const std::string& path);

// A FIFO of that name; false where the system has none in its file system (Windows).
bool MakeFifo(const std::string& path);
#ifdef _WIN32
inline constexpr bool kFileSystemHasFifos = false;
#else
inline constexpr bool kFileSystemHasFifos = true;
#endif

// Takes away the read permission; false where that does not keep this process out (root, Windows).
bool DenyReading(const std::string& path);

// The system's text for the failure an errno value names (ENOENT, EACCES, EISDIR, EBUSY): what
// EFOpenError carries when opening fails that way. On Windows the matching system error's text.
std::string OpenErrorText(int errnoValue);

// The full path of a name in the working directory, with the system's separator.
std::string InWorkingDirectory(const std::string& name);

}  // namespace testfs
