#include "platform/os/window/quit_signal_wait.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace os {

namespace {

// How long an ending call is given before its children are looked for again: a call may start
// another child once the first is gone (SDL tries its X11 box when zenity failed).
constexpr int kChildSweepMilliseconds = 20;

// SIGINT and SIGTERM, those not ignored, held back in this thread and the threads it starts while
// the object lives, and readable from Fd() instead of running their handler. A signal held and not
// taken reaches its handler as usual when the object goes.
class QuitSignalReader {
public:
    QuitSignalReader() {
        sigemptyset(&FSignals);
        for (const int signal : {SIGINT, SIGTERM}) {
            struct sigaction action {};
            if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) sigaddset(&FSignals, signal);
        }
        ::pthread_sigmask(SIG_BLOCK, &FSignals, &FPrevious);
        FFd = ::signalfd(-1, &FSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~QuitSignalReader() {
        if (FFd >= 0) ::close(FFd);
        ::pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
    }
    QuitSignalReader(const QuitSignalReader&) = delete;
    QuitSignalReader& operator=(const QuitSignalReader&) = delete;

    int Fd() const { return FFd; }
    void Take() {
        signalfd_siginfo info;
        if (::read(FFd, &info, sizeof info) < 0) {
            // Nothing pending after all: the wait already ended on it.
        }
    }

private:
    sigset_t FSignals;
    sigset_t FPrevious;
    int FFd = -1;
};

// An eventfd the call's thread rings when the call has returned.
class DoneBell {
public:
    DoneBell() : FFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~DoneBell() {
        if (FFd >= 0) ::close(FFd);
    }
    DoneBell(const DoneBell&) = delete;
    DoneBell& operator=(const DoneBell&) = delete;

    int Fd() const { return FFd; }
    void Ring() {
        const uint64_t one = 1;
        if (::write(FFd, &one, sizeof one) < 0) {
            // The counter is full: it has been rung.
        }
    }

private:
    int FFd;
};

// Waits for the first of the descriptors to become readable (-1 for no limit); its index, or -1
// when the time ran out.
int FirstReadable(std::vector<pollfd> fds, int timeoutMilliseconds) {
    for (;;) {
        const int ready = ::poll(fds.data(), fds.size(), timeoutMilliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents != 0) return int(i);
        return -1;
    }
}

// The processes the thread has started and not yet reaped, as Linux lists them.
std::vector<pid_t> ChildrenOf(pid_t thread) {
    std::ifstream list("/proc/self/task/" + std::to_string(thread) + "/children");
    std::vector<pid_t> children;
    pid_t child = 0;
    while (list >> child) children.push_back(child);
    return children;
}

}  // namespace

BlockingCallEnd RunUnlessQuitSignal(const std::function<void()>& call) {
    // Before the call's thread starts, which then holds the signals back too: they can only be read.
    QuitSignalReader quit;
    DoneBell done;
    if (quit.Fd() < 0 || done.Fd() < 0) {
        call();
        return BlockingCallEnd::Returned;
    }
    std::atomic<pid_t> callThread{0};
    std::exception_ptr failure;
    std::thread thread([&] {
        callThread.store(::gettid());
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        done.Ring();
    });
    const bool signalled = FirstReadable({{quit.Fd(), POLLIN, 0}, {done.Fd(), POLLIN, 0}}, -1) == 0;
    if (signalled) {
        quit.Take();
        while (FirstReadable({{done.Fd(), POLLIN, 0}}, kChildSweepMilliseconds) != 0)
            if (const pid_t tid = callThread.load())
                for (const pid_t child : ChildrenOf(tid)) ::kill(child, SIGKILL);
    }
    thread.join();
    if (failure) std::rethrow_exception(failure);
    return signalled ? BlockingCallEnd::QuitSignal : BlockingCallEnd::Returned;
}

}  // namespace os
