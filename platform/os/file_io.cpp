#include "file_io.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace os {

namespace {

// A descriptor that is closed on every way out unless it is handed over.
class TOwnedDescriptor {
public:
    explicit TOwnedDescriptor(int fd) : FFd(fd) {}
    ~TOwnedDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    TOwnedDescriptor(const TOwnedDescriptor&) = delete;
    TOwnedDescriptor& operator=(const TOwnedDescriptor&) = delete;
    int Get() const { return FFd; }
    explicit operator bool() const { return FFd >= 0; }
    int Release() { return std::exchange(FFd, -1); }

private:
    int FFd;
};

// Makes a freshly opened descriptor ready for reading a picture; the errno of the step that
// failed, or 0.
int PrepareForSharedReading(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // Regular files read as usual; anything else stays non-blocking, so a read that would wait
    // for data fails instead.
    if (S_ISREG(st.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    }
    // Another process holding an exclusive lock is writing the file: refuse like a share violation.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
    return 0;
}

}  // namespace

int OpenReadShared(const std::string& path, int& error) {
    error = 0;
    if (path.find('\0') != std::string::npos) {
        error = ENOENT;
        return -1;
    }
    // Non-blocking, so that a FIFO with no writer cannot hold the open up forever.
    TOwnedDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        error = errno;
        return -1;
    }
    error = PrepareForSharedReading(fd.Get());
    return error == 0 ? fd.Release() : -1;
}

int64_t ReadFile(int handle, void* buffer, int64_t count, int& error) {
    error = 0;
    int64_t done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(handle, out + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t SeekFile(int handle, int64_t offset, int whence) {
    const int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    return ::lseek(handle, static_cast<off_t>(offset), w);
}

void CloseFile(int handle) {
    if (handle >= 0) ::close(handle);
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

std::string FullPath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return name;
    std::string dir(cwd);
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + name;
}

bool IsRegularFile(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

bool HasDirectoryPart(const std::string& name) { return name.find('/') != std::string::npos; }

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string exe(path, static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : exe.substr(0, slash);
}

}  // namespace os
