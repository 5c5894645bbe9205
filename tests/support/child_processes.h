// A program's helpers seen from outside: the running children of a process as /proc lists them
// (SDL's message box is a process of the viewer's: its own X11 box, or zenity on Wayland).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct ChildProcess {
    pid_t Pid = 0;
    std::string Name;         // the program's name as the kernel keeps it (at most 15 characters)
    std::string CommandLine;  // its arguments, each ended by a zero byte
};

// The children of parent that are running; ended children not yet reaped are left out.
std::vector<ChildProcess> RunningChildren(pid_t parent);

// The command line of a running child of parent named name, or nothing.
std::optional<std::string> ChildCommandLine(pid_t parent, const std::string& name);

// True once no process has the id: it ended and was reaped.
bool ProcessGone(pid_t pid);

}  // namespace e2e
