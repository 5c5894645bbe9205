// A blocking call that the session's quit signals can still end. SDL's message box waits for a
// child process of ours (its own X11 box, or zenity on Wayland) and lets no signal end that wait, so
// a logout's SIGTERM or a Ctrl+C would otherwise wait for someone to close the box.
#pragma once

#include <functional>

namespace os {

enum class BlockingCallEnd {
    Returned,    // the call returned by itself
    QuitSignal,  // SIGINT or SIGTERM arrived first; the call was ended
};

// Runs call on a thread of its own while this thread waits for it or for SIGINT or SIGTERM (those
// the process does not ignore). On a quit signal the child processes the call's thread started are
// killed, so that a call waiting for them returns, and the thread is joined; the signal is taken
// here instead of reaching its handler. Where signals cannot be watched so, the call runs here.
BlockingCallEnd RunUnlessQuitSignal(const std::function<void()>& call);

}  // namespace os
