// File access for the streams: the only place that calls the system's file functions. Names are
// UTF-8; on Windows they become UTF-16 at the system call and handles are C runtime descriptors
// over the system's file handles.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// Opens an existing file for reading that others may read but not write: read-only, close on
// exec, directories refused, a shared advisory lock held until the handle is closed (Windows:
// share mode read, so a file open for writing elsewhere fails with a sharing violation).
// Returns the handle, or -1 with the system's error code (errno; Windows: GetLastError) in error.
int OpenReadShared(const std::string& path, int& error);

// Reads up to count bytes, retrying on interruption; -1 with errno value in error on failure.
int64_t ReadFile(int handle, void* buffer, int64_t count, int& error);
// Moves the file position (whence: 0 start, 1 current, 2 end); -1 on failure.
int64_t SeekFile(int handle, int64_t offset, int whence);
void CloseFile(int handle);

// The system's text for an error code of the functions above.
std::string ErrorText(int error);
// The name made absolute against the current working directory (no symlink resolution).
std::string FullPath(const std::string& name);
// True when the name names an existing regular file (directories and others do not count).
bool IsRegularFile(const std::string& name);
// True when the name names an existing directory (followed through symbolic links).
bool IsDirectory(const std::string& name);
// The directory of the running executable, without a trailing separator.
std::string ExecutableDirectory();

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif
// True for a path that does not depend on the working directory ("/x"; Windows: "C:\x", "\\server\x").
bool IsAbsolutePath(const std::string& path);
// True when the name holds a directory part (any separator, or a Windows drive).
bool HasDirectoryPart(const std::string& name);

}  // namespace os
