// File-system situations the tests set up, on each system in its own terms: fresh directories,
// another holder of a file (an exclusive lock on Linux, a handle open for writing that shares
// nothing on Windows), pipes named like pictures, and the system's error texts.
#pragma once

#include <functional>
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

// Takes away the read permission from everybody; false where files have no such permission bits
// (Windows). Root still reads such a file: run the reading part through RunUnprivileged.
bool DenyReading(const std::string& path);

// Runs body (which answers whether its checks passed) as a process that permission bits apply to:
// this one, or, when this one runs as root, a child that has dropped to the user "nobody" and
// ends when body returns. directory (the test's scratch directory, holding what body reads) is
// opened for others to search, so that the child can reach it.
struct UnprivilegedRun {
    bool Ran = false;
    bool Passed = false;
    std::string WhyNot;  // when it did not run
};
UnprivilegedRun RunUnprivileged(const std::string& directory, const std::function<bool()>& body);

// The system's text for the failure an errno value names (ENOENT, EACCES, EISDIR, EBUSY): what
// EFOpenError carries when opening fails that way. On Windows the matching system error's text.
std::string OpenErrorText(int errnoValue);

// The full path of a name in the working directory, with the system's separator.
std::string InWorkingDirectory(const std::string& name);

}  // namespace testfs
