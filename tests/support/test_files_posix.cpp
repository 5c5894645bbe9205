/*
 * POSIX side of the test file-system helpers. It makes temporary directories with mkdtemp and
 * stands in for another writer with an exclusive flock held on an open descriptor. It also makes
 * FIFOs, removes read permission, and runs a check as an unprivileged child when the test process
 * is root. The functions share no state; only RunUnprivileged forks, and its child reports back
 * through its exit code.
 */
#include "tests/support/test_files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace testfs {

std::string MakeTemporaryDirectory(const std::string& stem) {
    // mkdtemp fills in the trailing six X characters in place, so the pattern is copied into a
    // writable, null-terminated buffer; on failure the empty result makes TScratchDir throw.
    const std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return {};
    return buffer.data();
}

std::shared_ptr<void> HoldForWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // LOCK_NB makes the call fail at once, rather than wait, when another descriptor already holds
    // a lock; the descriptor is then closed so that it does not stay open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The descriptor lives in a heap int so that the shared_ptr<void> deleter can close it, which
    // drops the lock, and free the int when the last copy goes.
    return std::shared_ptr<void>(new int(fd), [](void* held) {
        ::close(*static_cast<int*>(held));
        delete static_cast<int*>(held);
    });
}

bool HeldByAnother(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The probe's own exclusive lock fails only while some other descriptor holds a lock; when it
    // succeeds, closing fd releases it again.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool DenyReading(const std::string& path) { return ::chmod(path.c_str(), 0) == 0; }

UnprivilegedRun RunUnprivileged(const std::string& directory, const std::function<bool()>& body) {
    // Not root: permission bits already apply here, so body runs in this process and Ran is true.
    if (::geteuid() != 0) return {true, body(), {}};
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) return {false, false, "there is no user \"nobody\" to drop to"};
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // 0711 lets others search the directory, though not list it.
    if (::chmod(directory.c_str(), 0711) != 0) return {false, false, "the scratch directory cannot be opened to others"};

    // Exit codes of the child besides passed (0) and failed (1).
    constexpr int kCannotDrop = 3, kCannotReach = 4;
    // Flushing before fork keeps buffered stdio output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return {false, false, std::string("fork: ") + std::strerror(errno)};
    if (child == 0) {
        int code = kCannotDrop;
        // Groups and gid are dropped before uid, because after setuid the process can no longer
        // change them.
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
            // Everything on the way to the directory must be searchable, or body would fail for
            // the wrong reason.
            code = ::access(directory.c_str(), X_OK) == 0 ? (body() ? 0 : 1) : kCannotReach;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return {false, false, std::string("waitpid: ") + std::strerror(errno)};
    }
    // A child ended by a signal, such as a crash inside body, counts as run and failed.
    if (!WIFEXITED(status)) return {true, false, {}};
    switch (WEXITSTATUS(status)) {
    case 0: return {true, true, {}};
    case kCannotDrop: return {false, false, "this process cannot drop to the user \"nobody\""};
    case kCannotReach: return {false, false, "the user \"nobody\" cannot reach " + directory};
    default: return {true, false, {}};
    }
}

std::string OpenErrorText(int errnoValue) { return std::strerror(errnoValue); }

std::string InWorkingDirectory(const std::string& name) {
    return std::filesystem::current_path().string() + "/" + name;
}

}  // namespace testfs
