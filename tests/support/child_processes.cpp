/*
 * Finds the running children of a process by scanning /proc, taking each process's parent id and
 * name from its stat line and its arguments from cmdline. ChildCommandLine returns the first child
 * that has the given name. ProcessGone asks the kernel whether the id still exists.
 */
#include "tests/support/child_processes.h"

#include <dirent.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace e2e {

std::vector<ChildProcess> RunningChildren(pid_t parent) {
    std::vector<ChildProcess> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        // Only the process directories in /proc have numeric names.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
        if (std::atoi(line.c_str() + close + 4) != parent) continue;
        std::ifstream cmdline("/proc/" + pid + "/cmdline");
        std::string text(std::istreambuf_iterator<char>(cmdline), {});
        // A child that has ended (a zombie) has an empty command line.
        if (text.empty()) continue;
        children.push_back({pid_t(std::atoi(pid.c_str())), line.substr(open + 1, close - open - 1), std::move(text)});
    }
    ::closedir(proc);
    return children;
}

std::optional<std::string> ChildCommandLine(pid_t parent, const std::string& name) {
    for (ChildProcess& child : RunningChildren(parent))
        if (child.Name == name) return std::move(child.CommandLine);
    return std::nullopt;
}

bool ProcessGone(pid_t pid) {
    // Signal 0 only tests the id: ESRCH means no such process, while EPERM means it still exists.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace e2e
