// File access for the streams: the only place that calls the system's file functions.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// Opens an existing file for reading that others may read but not write: read-only, close on
// exec, directories refused, a shared advisory lock held until the handle is closed.
// Returns the handle, or -1 with the errno value in error.
int OpenReadShared(const std::string& path, int& error);

// Reads up to count bytes, retrying on interruption; -1 with errno value in error on failure.
int64_t ReadFile(int handle, void* buffer, int64_t count, int& error);
// Moves the file position (whence: 0 start, 1 current, 2 end); -1 on failure.
int64_t SeekFile(int handle, int64_t offset, int whence);
void CloseFile(int handle);

// The system's text for an errno value.
std::string ErrorText(int error);
// The name made absolute against the current working directory (no symlink resolution).
std::string FullPath(const std::string& name);
// True when the name names an existing regular file (directories and others do not count).
bool IsRegularFile(const std::string& name);
// The directory of the running executable, without a trailing separator.
std::string ExecutableDirectory();

}  // namespace os
